// editor_launch.cpp: see editor_launch.h. Patterns use %s for the file, %d for the line and %c
// for a quote that groups words; they are split into argv words before anything is substituted,
// so no file name can add or change words of the command (nothing goes through a shell).
#include "core/text_bytes.h"
#include "core/editor_launch.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/platform.h"

namespace {

// Finds the user's text editor and starts it on a file at a given line. OpenInEditor takes a
// setting from FindEditorProgram, which asks the desktop's text/plain default first and the
// environment second, and splits it into a program and its options. EditorCommandLine then picks
// the table row matching the program's base name, and Expand turns that row's pattern into argv
// words. Lookup failures travel as empty strings, so each stage can fall through to the next
// source, and OpenInEditor returns false when none gives a program.
struct EditorPattern {
  const char* program;
  // The leading space in the patterns adds no empty argument, because Expand pushes a word only
  // once one has begun.
  const char* parameters;
};

// Windows editors authors may run through a compatibility layer, then the usual Linux editors.
const EditorPattern kPatterns[] = {
    {"apsaly.exe", " /j%d %s"},
    {"EmEditor.exe", " %c%s%c /l %d"},
    {"Ginnie.exe", " %c%s%c /r%d"},
    {"GinnieFE.exe", " %c%s%c /r%d"},
    {"Jcref.exe", " %c%s%c /r%d"},
    {"JmEdit2.exe", " %c%s%c/%d"},
    {"K2Editor.exe", " %s /j%d"},
    {"MIW.exe", " %c%s+%d%c"},
    {"oseditor2.exe", " /j%d %s"},
    {"otbedit.exe", " %s /r%d"},
    {"QXW32.exe", " -J%d %c%s%c"},
    {"tepa.exe", " /j%d %c%s%c"},
    {"TeraPad.exe", " /jl=%d %s"},
    {"whinny.exe", " %c%s/%d%c"},
    {"WZEDITOR.exe", " %s /j%d"},
    {"sakura.exe", " %c%s%c -Y=%d"},
    {"hidemaru.exe", " /j%d %c%s%c"},
    {"vi", " +%d %c%s%c"},
    {"vim", " +%d %c%s%c"},
    {"gvim", " +%d %c%s%c"},
    {"nvim", " +%d %c%s%c"},
    {"nano", " +%d %c%s%c"},
    {"emacs", " +%d %c%s%c"},
    {"emacsclient", " +%d %c%s%c"},
    {"gedit", " +%d %c%s%c"},
    {"gnome-text-editor", " +%d %c%s%c"},
    {"xed", " +%d %c%s%c"},
    {"pluma", " +%d %c%s%c"},
    {"micro", " %c%s:%d%c"},
    {"kate", " --line %d %c%s%c"},
    {"kwrite", " --line %d %c%s%c"},
    {"geany", " --line=%d %c%s%c"},
    {"mousepad", " --line=%d %c%s%c"},
    {"code", " --goto %c%s:%d%c"},
    {"codium", " --goto %c%s:%d%c"},
    {"subl", " %c%s:%d%c"},
};
// Used for a program with no row: the file is passed alone and the line number is dropped.
const char kDefaultPattern[] = " %c%s%c";

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is kept.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Splits a pattern into words at spaces outside %c quotes, then fills each word.
std::vector<std::string> Expand(const char* pattern, const std::string& file, int line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (const char* p = pattern; *p; ++p) {
    if (*p == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // Set even for a bare %c, so a quoted empty value still yields an (empty) word. For example, "
    // --goto %c%s:%d%c" with "a b.txt" and 12 gives "--goto" and "a b.txt:12".
    inWord = true;
    if (*p != '%' || !p[1]) {
      word += *p;
      continue;
    }
    switch (*++p) {
      case 'c': quoted = !quoted; break;
      case 's': word += file; break;
      case 'd': word += std::to_string(line); break;
      // An unknown escape is kept as written, both characters; a lone % at the end is kept by the
      // test above.
      default: word += '%'; word += *p; break;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Strips the end only; getline leaves the '\r' of a CRLF file, which would otherwise break the
// section comparison.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The user's folder comes first, so its entries win over the system ones. A variable set to an
// empty string counts as unset.
std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  const char* home = getenv("HOME");
  const char* dataHome = getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) folders.push_back(dataHome);
  else if (home) folders.push_back(std::string(home) + "/.local/share");
  const char* dirs = getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // Empty items, as in "/a::/b" or after a trailing colon, are skipped.
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// The desktop entry named for text/plain in the first mimeapps.list that has one.
std::string DefaultTextEntry() {
  std::vector<std::string> lists;
  const char* home = getenv("HOME");
  const char* configHome = getenv("XDG_CONFIG_HOME");
  if (configHome && *configHome) lists.push_back(std::string(configHome) + "/mimeapps.list");
  else if (home) lists.push_back(std::string(home) + "/.config/mimeapps.list");
  lists.push_back("/etc/xdg/mimeapps.list");
  for (const std::string& folder : DataFolders())
    lists.push_back(folder + "/applications/mimeapps.list");
  for (const std::string& path : lists) {
    std::ifstream in(path);
    std::string line;
    bool defaults = false;
    while (std::getline(in, line)) {
      line = Trim(line);
      // Each section header switches this on or off, so text/plain lines in other sections are
      // ignored.
      if (!line.empty() && line[0] == '[') defaults = line == "[Default Applications]";
      if (defaults && line.rfind("text/plain=", 0) == 0) {
        std::string entry = line.substr(strlen("text/plain="));
        // The value may list several entries split by semicolons; the first is taken:
        // "a.desktop;b.desktop;" gives "a.desktop".
        return entry.substr(0, entry.find(';'));
      }
    }
  }
  return std::string();
}

// The program of a desktop entry: the first word of its Exec line.
std::string ProgramOfEntry(const std::string& entry) {
  for (const std::string& folder : DataFolders()) {
    std::ifstream in(folder + "/applications/" + entry);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Exec=", 0) != 0) continue;
      std::string command = Trim(line.substr(5));
      // Cutting at the first space also drops field codes: "gedit %U" gives "gedit".
      return command.substr(0, command.find(' '));
    }
  }
  return std::string();
}

}  // namespace

std::vector<std::string> EditorCommandLine(const std::string& program, const std::string& file,
                                           int line) {
  std::string name = BaseName(program);
  const char* pattern = kDefaultPattern;
  for (const EditorPattern& row : kPatterns) {
    if (AsciiEqualNoCase(row.program, name.c_str())) {
      pattern = row.parameters;
      break;
    }
  }
  std::vector<std::string> words = {program};
  for (const std::string& word : Expand(pattern, file, line)) words.push_back(word);
  return words;
}

std::string FindEditorProgram() {
  std::string entry = DefaultTextEntry();
  if (!entry.empty()) {
    std::string program = ProgramOfEntry(entry);
    if (!program.empty()) return program;
  }
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = getenv(variable);
    if (value && *value) return value;
  }
  return std::string();
}

bool OpenInEditor(const char* file, int line) {
  // $EDITOR may carry options ("code --wait"): the first word is the program.
  std::string setting = FindEditorProgram();
  std::vector<std::string> options = Expand(setting.c_str(), "", 0);
  if (options.empty()) return false;
  std::string program = options[0];
  std::vector<std::string> words = EditorCommandLine(program, file, line);
  // Options go between the program and the pattern's words: "code --wait" gives code, --wait,
  // --goto, file:line.
  words.insert(words.begin() + 1, options.begin() + 1, options.end());
  std::vector<const char*> argv;
  // These pointers borrow from words, which must stay unchanged until the process has been
  // started.
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return PlatStartProcess(program.c_str(), argv.data()) >= 0;
}
