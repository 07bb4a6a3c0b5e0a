// desktop_apps.cpp: the program the desktop opens a file with, worked out from the XDG folders
// alone (no process is started): the file's MIME type from the shared MIME database, the default
// desktop entry for that type from the mimeapps.list and mimeinfo.cache files, and the program
// of that entry's Exec line found along PATH. Every file read here is the user's or the
// system's text and is taken as untrusted.
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace {

// The files read here are small generated or hand-written texts; larger ones are not theirs.
constexpr size_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxLineBytes = 64u << 10;  // longer lines are skipped
constexpr size_t kMaxDesktopIdBytes = 255;   // a file name
constexpr int kMaxTypeChain = 16;            // a type and its parents, cycles cut off
constexpr int kIdFolderBudget = 64;          // folders looked into for one desktop id

struct XdgFolders {
  std::vector<std::string> data;      // $XDG_DATA_HOME first, then $XDG_DATA_DIRS
  std::vector<std::string> config;    // $XDG_CONFIG_HOME first, then $XDG_CONFIG_DIRS
  std::vector<std::string> desktops;  // $XDG_CURRENT_DESKTOP's names, lowercase
};

struct KeyEntry {
  std::string group, key, value;
};
typedef std::vector<KeyEntry> KeyFile;

struct AssociationList {
  KeyFile file;
  bool desktopSpecific;  // such files may only name defaults
};

struct MimeDatabase {
  std::vector<std::pair<std::string, std::string>> aliases;  // alias, canonical type
  std::vector<std::pair<std::string, std::string>> parents;  // type, parent type
};

// ---------------------------------------------------------------------------------------------
// Text

// Takes the next line off `text`, trimmed; an over-long line comes back empty. False at the end.
bool NextLine(std::string_view* text, std::string_view* line) {
  if (text->empty()) return false;
  size_t newline = text->find('\n');
  size_t length = newline == std::string_view::npos ? text->size() : newline;
  *line = length > kMaxLineBytes ? std::string_view() : PosixTrimBlanks(text->substr(0, length));
  text->remove_prefix(newline == std::string_view::npos ? text->size() : newline + 1);
  return true;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

// MIME type names compare without regard to ASCII case.
bool SameType(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::vector<std::string> SplitList(std::string_view text, char separator) {
  std::vector<std::string> items;
  while (!text.empty()) {
    size_t end = text.find(separator);
    std::string_view item = PosixTrimBlanks(text.substr(0, end));
    if (!item.empty()) items.emplace_back(item);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return items;
}

// An INI-style file of [groups] and key=value lines ('#' starts a comment line).
KeyFile ReadKeyFile(const std::string& path) {
  KeyFile entries;
  std::string file;
  if (!PosixReadSmallFile(path, kMaxFileBytes, &file)) return entries;
  std::string_view text = file, line;
  std::string group;
  while (NextLine(&text, &line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      group = close == std::string_view::npos ? "" : std::string(line.substr(1, close - 1));
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || group.empty()) continue;
    entries.push_back({group, std::string(PosixTrimBlanks(line.substr(0, equals))),
                       std::string(PosixTrimBlanks(line.substr(equals + 1)))});
  }
  return entries;
}

const std::string* FindKey(const KeyFile& file, std::string_view group, std::string_view key) {
  for (const KeyEntry& entry : file)
    if (entry.group == group && entry.key == key) return &entry.value;
  return nullptr;
}

// A desktop entry's string value: \s \n \t \r \\ stand for their characters; other backslashes
// stay for the Exec quoting to read.
std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char next = i + 1 < value.size() ? value[i + 1] : '\0';
    char plain = '\0';
    if (value[i] == '\\') {
      switch (next) {
        case 's': plain = ' '; break;
        case 'n': plain = '\n'; break;
        case 't': plain = '\t'; break;
        case 'r': plain = '\r'; break;
        case '\\': plain = '\\'; break;
      }
    }
    if (plain) ++i;
    out += plain ? plain : value[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Folders

// Relative folders in the XDG variables are invalid and ignored, as the base directory rules say;
// an unset or empty list takes its default.
void AddFolders(const char* value, const char* fallback, std::vector<std::string>* out) {
  for (const std::string& folder : SplitList(value && *value ? value : fallback, ':'))
    if (folder[0] == '/') out->push_back(folder);
}

// The user's own folder of a kind: the variable when it holds an absolute path, else the default.
std::string HomeFolder(const char* variable, const char* underHome) {
  const char* value = getenv(variable);
  return value && value[0] == '/' ? std::string(value) : PosixHomeFolder() + underHome;
}

XdgFolders FindXdgFolders() {
  XdgFolders folders;
  folders.data.push_back(HomeFolder("XDG_DATA_HOME", "/.local/share"));
  AddFolders(getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share", &folders.data);
  folders.config.push_back(HomeFolder("XDG_CONFIG_HOME", "/.config"));
  AddFolders(getenv("XDG_CONFIG_DIRS"), "/etc/xdg", &folders.config);
  const char* desktop = getenv("XDG_CURRENT_DESKTOP");
  for (const std::string& name : SplitList(desktop ? desktop : "", ':'))
    if (name.find('/') == std::string::npos) folders.desktops.push_back(LowerAscii(name));
  return folders;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---------------------------------------------------------------------------------------------
// The MIME type of a file name

struct Glob {
  int weight;
  std::string type, pattern;
  bool caseSensitive;
};

// One line of a globs2 file: "weight:type:pattern[:flags]", weight 0..100, flag "cs" for a
// pattern that keeps its case.
bool ParseGlobLine(std::string_view line, Glob* glob) {
  std::string fields[3];
  for (std::string& field : fields) {
    size_t colon = line.find(':');
    field = line.substr(0, colon);
    line.remove_prefix(colon == std::string_view::npos ? line.size() : colon + 1);
  }
  if (fields[0].empty() || fields[0].size() > 3 || fields[1].find('/') == std::string::npos ||
      fields[2].empty())
    return false;
  glob->weight = 0;
  for (char c : fields[0]) {
    if (c < '0' || c > '9') return false;
    glob->weight = glob->weight * 10 + (c - '0');
  }
  glob->type = fields[1];
  glob->pattern = fields[2];
  glob->caseSensitive = false;
  for (const std::string& flag : SplitList(line, ',')) glob->caseSensitive |= flag == "cs";
  return glob->weight <= 100;
}

bool GlobMatches(const Glob& glob, const std::string& name, const std::string& lowerName) {
  return glob.caseSensitive ? fnmatch(glob.pattern.c_str(), name.c_str(), 0) == 0
                            : fnmatch(LowerAscii(glob.pattern).c_str(), lowerName.c_str(), 0) == 0;
}

bool ListedType(const std::vector<std::string>& types, const std::string& type) {
  for (const std::string& other : types)
    if (SameType(other, type)) return true;
  return false;
}

// The type whose patterns in the folders' mime/globs2 fit the name best: a higher weight wins,
// then a longer pattern; ties keep the more important folder's. A type that a folder marks
// "__NOGLOBS__" loses the patterns of the less important folders.
std::string MimeTypeOfName(const XdgFolders& folders, const std::string& name) {
  std::string lowerName = LowerAscii(name), bestType;
  int bestWeight = -1;
  size_t bestLength = 0;
  std::vector<std::string> overridden;
  for (const std::string& folder : folders.data) {
    std::string file;
    if (!PosixReadSmallFile(folder + "/mime/globs2", kMaxFileBytes, &file)) continue;
    std::vector<std::string> cleared;
    std::string_view text = file, line;
    Glob glob;
    while (NextLine(&text, &line)) {
      if (line.empty() || line[0] == '#' || !ParseGlobLine(line, &glob)) continue;
      if (glob.pattern == "__NOGLOBS__") cleared.push_back(glob.type);
      if (glob.pattern == "__NOGLOBS__" || ListedType(overridden, glob.type) ||
          !GlobMatches(glob, name, lowerName))
        continue;
      if (glob.weight > bestWeight ||
          (glob.weight == bestWeight && glob.pattern.size() > bestLength)) {
        bestWeight = glob.weight;
        bestLength = glob.pattern.size();
        bestType = glob.type;
      }
    }
    overridden.insert(overridden.end(), cleared.begin(), cleared.end());
  }
  return bestType;
}

// Pairs of names from a database file of "first second" lines (aliases, subclasses).
void ReadTypePairs(const std::string& path, std::vector<std::pair<std::string, std::string>>* out) {
  std::string file;
  if (!PosixReadSmallFile(path, kMaxFileBytes, &file)) return;
  std::string_view text = file, line;
  while (NextLine(&text, &line)) {
    std::vector<std::string> names = SplitList(line, ' ');
    if (names.size() == 2 && line[0] != '#') out->emplace_back(names[0], names[1]);
  }
}

std::string Unalias(const MimeDatabase& db, const std::string& type) {
  for (const auto& [alias, canonical] : db.aliases)
    if (SameType(alias, type)) return canonical;
  return type;
}

void AddParent(std::vector<std::string>* chain, const std::string& parent) {
  if (!ListedType(*chain, parent) && int(chain->size()) < kMaxTypeChain) chain->push_back(parent);
}

// The type and its parents, nearest first. Every text/* type is also plain text; the generic
// application/octet-stream parent is left out: a program for any bytes is not this file's.
std::vector<std::string> TypeAndParents(const MimeDatabase& db, const std::string& type) {
  std::vector<std::string> chain = {Unalias(db, type)};
  for (size_t i = 0; i < chain.size(); ++i) {
    for (const auto& [child, parent] : db.parents)
      if (SameType(child, chain[i])) AddParent(&chain, Unalias(db, parent));
    if (LowerAscii(chain[i]).starts_with("text/")) AddParent(&chain, "text/plain");
  }
  return chain;
}

// The names a list may give the type under: its own and its aliases.
std::vector<std::string> NamesOfType(const MimeDatabase& db, const std::string& type) {
  std::vector<std::string> names = {type};
  for (const auto& [alias, canonical] : db.aliases)
    if (SameType(canonical, type)) names.push_back(alias);
  return names;
}

// ---------------------------------------------------------------------------------------------
// Desktop entries and their programs

// A bare program name is looked for along PATH (absolute folders only); a path must be absolute.
bool FindProgram(const std::string& name, std::string* path) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name.find('/') != std::string::npos) {
    if (name[0] != '/' || !PlatIsProgramFile(name.c_str())) return false;
    *path = name;
    return true;
  }
  const char* searchPath = getenv("PATH");
  for (const std::string& folder : SplitList(searchPath ? searchPath : "/usr/bin:/bin", ':')) {
    std::string candidate = folder + "/" + name;
    if (folder[0] == '/' && PlatIsProgramFile(candidate.c_str())) {
      *path = candidate;
      return true;
    }
  }
  return false;
}

// The first argument of an Exec line: either double-quoted (\" \` \$ \\ stand for the character)
// or a plain word in which "%%" is a '%' and other field codes drop out.
bool ExecProgram(std::string_view exec, std::string* program) {
  program->clear();
  size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      *program += exec[i];
    }
    if (i >= exec.size()) return false;  // the quote is never closed
    ++i;
    if (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') return false;
  } else {
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) {
      if (exec[i] != '%') *program += exec[i];
      else if (++i < exec.size() && exec[i] == '%') *program += '%';
    }
  }
  return !program->empty();
}

// Finds the file of desktop id `rest` under `folder`: "foo-bar.desktop" may also be
// foo/bar.desktop, each '-' standing for a subfolder that exists.
bool FindIdUnder(const std::string& folder, std::string_view rest, int* budget, std::string* path) {
  if (IsRegularFile(folder + "/" + std::string(rest))) {
    *path = folder + "/" + std::string(rest);
    return true;
  }
  for (size_t dash = rest.find('-'); dash != std::string_view::npos;
       dash = rest.find('-', dash + 1)) {
    std::string_view sub = rest.substr(0, dash);
    if (sub.empty() || sub == "." || sub == "..") continue;
    if (--*budget < 0) return false;
    std::string subFolder = folder + "/" + std::string(sub);
    if (PlatIsDirectory(subFolder.c_str()) && FindIdUnder(subFolder, rest.substr(dash + 1), budget, path))
      return true;
  }
  return false;
}

// The program of the desktop entry `id`, from the most important applications folder that has
// it. A hidden entry hides the less important ones too; so does a TryExec program that is missing.
bool ProgramOfEntry(const XdgFolders& folders, const std::string& id, std::string* program) {
  if (id.size() > kMaxDesktopIdBytes || !id.ends_with(".desktop") ||
      id.find_first_of(std::string_view("/\0", 2)) != std::string::npos || id[0] == '.')
    return false;
  std::string path;
  int budget = kIdFolderBudget;
  bool found = false;
  for (size_t i = 0; i < folders.data.size() && !found; ++i)
    found = FindIdUnder(folders.data[i] + "/applications", id, &budget, &path);
  if (!found) return false;
  KeyFile entry = ReadKeyFile(path);
  const char* group = "Desktop Entry";
  const std::string* type = FindKey(entry, group, "Type");
  const std::string* hidden = FindKey(entry, group, "Hidden");
  const std::string* tryExec = FindKey(entry, group, "TryExec");
  const std::string* exec = FindKey(entry, group, "Exec");
  std::string name, unused;
  if (!type || *type != "Application" || (hidden && *hidden == "true") || !exec) return false;
  if (tryExec && !FindProgram(UnescapeValue(*tryExec), &unused)) return false;
  return ExecProgram(UnescapeValue(*exec), &name) && FindProgram(name, program);
}

// ---------------------------------------------------------------------------------------------
// Associations

std::vector<AssociationList> ReadAssociationLists(const XdgFolders& folders) {
  std::vector<std::string> places = folders.config;
  for (const std::string& data : folders.data) places.push_back(data + "/applications");
  std::vector<AssociationList> lists;
  for (const std::string& place : places) {
    for (const std::string& desktop : folders.desktops)
      lists.push_back({ReadKeyFile(place + "/" + desktop + "-mimeapps.list"), true});
    lists.push_back({ReadKeyFile(place + "/mimeapps.list"), false});
  }
  return lists;
}

// The desktop ids a file lists in `group` for the type (known by any of `names`).
std::vector<std::string> IdsFor(const KeyFile& file, std::string_view group,
                                const std::vector<std::string>& names) {
  for (const KeyEntry& entry : file)
    if (entry.group == group && ListedType(names, entry.key)) return SplitList(entry.value, ';');
  return {};
}

bool ListedId(const std::vector<std::string>& ids, const std::string& id) {
  for (const std::string& other : ids)
    if (other == id) return true;
  return false;
}

// The first usable program among `ids` that a more important list did not remove.
bool FirstProgram(const XdgFolders& folders, const std::vector<std::string>& ids,
                  const std::vector<std::string>& removed, std::string* program) {
  for (const std::string& id : ids)
    if (!ListedId(removed, id) && ProgramOfEntry(folders, id, program)) return true;
  return false;
}

// Walks the lists in order for the first usable program in `group`, gathering into `removed`
// what each list's [Removed Associations] takes away from the type for the lists after it.
bool ProgramFromLists(const XdgFolders& folders, const std::vector<AssociationList>& lists,
                      const char* group, const std::vector<std::string>& names,
                      std::vector<std::string>* removed, std::string* program) {
  bool defaults = std::string_view(group) == "Default Applications";
  for (const AssociationList& list : lists) {
    if (list.desktopSpecific && !defaults) continue;
    if (FirstProgram(folders, IdsFor(list.file, group, names), *removed, program)) return true;
    if (list.desktopSpecific) continue;
    std::vector<std::string> more = IdsFor(list.file, "Removed Associations", names);
    removed->insert(removed->end(), more.begin(), more.end());
  }
  return false;
}

// The program for one MIME type: the defaults of the lists in order, then their added
// associations, then the entries that declare the type (each folder's mimeinfo.cache), passing
// over what the lists remove.
bool ProgramForType(const XdgFolders& folders, const std::vector<AssociationList>& lists,
                    const std::vector<std::string>& names, std::string* program) {
  std::vector<std::string> removed;
  if (ProgramFromLists(folders, lists, "Default Applications", names, &removed, program))
    return true;
  removed.clear();
  if (ProgramFromLists(folders, lists, "Added Associations", names, &removed, program))
    return true;
  for (const std::string& data : folders.data) {
    KeyFile cache = ReadKeyFile(data + "/applications/mimeinfo.cache");
    if (FirstProgram(folders, IdsFor(cache, "MIME Cache", names), removed, program)) return true;
  }
  return false;
}

}  // namespace

std::string PlatAssociatedProgram(const char* nativePath) {
  if (!nativePath || !*nativePath) return "";
  if (PlatIsProgramFile(nativePath)) return PlatAbsolutePath(nativePath);
  XdgFolders folders = FindXdgFolders();
  std::string path = nativePath;
  std::string name = path.substr(path.rfind('/') + 1);
  std::string type = PlatIsDirectory(nativePath) ? "inode/directory"
                     : name.empty() ? ""
                                    : MimeTypeOfName(folders, name);
  if (type.empty()) return "";
  MimeDatabase db;
  for (const std::string& data : folders.data) {
    ReadTypePairs(data + "/mime/aliases", &db.aliases);
    ReadTypePairs(data + "/mime/subclasses", &db.parents);
  }
  std::vector<AssociationList> lists = ReadAssociationLists(folders);
  std::string program;
  for (const std::string& candidate : TypeAndParents(db, type))
    if (ProgramForType(folders, lists, NamesOfType(db, candidate), &program)) return program;
  return "";
}
