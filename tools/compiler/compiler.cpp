// compiler.cpp: the compile pipeline. Project file, then every script is lexed and parsed (all
// syntax errors of all files are collected), then code generation runs over all of them, and
// only a project without errors is turned into files.
#include "compiler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "codegen.h"
#include "lexer.h"
#include "parser.h"
#include "project.h"

namespace fs = std::filesystem;

namespace {

// Looks at the last three bytes only and ignores case, so "a/Intro.QS" counts as a script too.
bool EndsWithQs(const std::string& path) {
  if (path.size() < 3) return false;
  std::string tail = path.substr(path.size() - 3);
  std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
  return tail == ".qs";
}

// Returns a source even when the text is bad: the error goes to diags and the caller carries on
// with whatever text is left.
std::unique_ptr<SourceFile> MakeSource(const ProjectSources& sources, const std::string& rel,
                                       const std::string& text, Diagnostics* diags) {
  auto f = std::make_unique<SourceFile>();
  f->relPath = rel;
  f->displayPath = sources.displayDir.empty() ? rel : sources.displayDir + "/" + rel;
  f->text = text;
  if (f->text.compare(0, 3, "\xEF\xBB\xBF") == 0) f->text.erase(0, 3);  // byte-order mark
  long bad = FindInvalidUtf8(f->text);
  if (bad >= 0) {
    int line = 1 + int(std::count(f->text.begin(), f->text.begin() + bad, '\n'));
    size_t lineStart = f->text.rfind('\n', size_t(bad));
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    diags->ErrorAt(f->displayPath, line, int(size_t(bad) - lineStart) + 1,
                   "the file is not valid UTF-8 here");
    f->text.resize(lineStart);  // keep the lines before it, so that they are still checked
  }
  SplitLines(f.get());
  return f;
}

}  // namespace

bool CompileProject(const ProjectSources& sources, const CompileOptions& options,
                    std::vector<OutputFile>* out, Diagnostics* diags) {
  out->clear();
  CompiledGame game;
  // Owns every source until the function returns. The units keep plain pointers to them, which
  // stay valid as this vector grows because each source has its own heap allocation.
  std::vector<std::unique_ptr<SourceFile>> files;

  auto project = sources.files.find(kProjectFileName);
  std::string projectPath =
      sources.displayDir.empty() ? kProjectFileName : sources.displayDir + "/" + kProjectFileName;
  if (project != sources.files.end()) {
    files.push_back(MakeSource(sources, kProjectFileName, project->second, diags));
    ParseProjectFile(*files.back(), &game.config, *diags);
  }

  // Scripts: the start script is program 0, the others follow in path order.
  std::vector<std::string> scripts;
  // The map iterates in key order, so program numbers don't depend on the order in which the files
  // were read.
  for (const auto& [path, text] : sources.files)
    if (EndsWithQs(path)) scripts.push_back(path);
  auto start = std::find(scripts.begin(), scripts.end(), game.config.start);
  int startProgram = -1;
  if (start != scripts.end()) {
    // Moves the start script to the front and keeps the order of the rest: a, b, main, z becomes
    // main, a, b, z. A swap would disturb that order.
    std::rotate(scripts.begin(), start, start + 1);
    startProgram = 0;
  }
  if (scripts.empty()) {
    diags->ErrorAt(sources.displayDir.empty() ? "." : sources.displayDir, 0, 0,
                   "the project has no scripts (*.qs files)");
    return false;
  }
  if (scripts.size() > 99999) {
    diags->ErrorAt(projectPath, 0, 0, "a project has at most 99999 scripts");
    return false;
  }

  std::vector<ScriptUnit> units;
  for (size_t n = 0; n < scripts.size(); ++n) {
    files.push_back(MakeSource(sources, scripts[n], sources.files.at(scripts[n]), diags));
    const SourceFile& f = *files.back();
    Program p;
    p.number = int(n);
    std::string name = scripts[n];
    // The stored program name uses backslashes, while messages keep the path with '/'.
    std::replace(name.begin(), name.end(), '/', '\\');
    size_t bad = 0;
    if (!ToSjis(name, &p.nameSjis, &bad))
      diags->ErrorAt(f.displayPath, 0, 0, "the file name has a character without a Shift-JIS form");
    // Added even when the name could not be converted, so that a program's index always equals its
    // number.
    game.programs.push_back(p);
    ScriptUnit u;
    u.file = &f;
    u.program = int(n);
    u.statements = ParseFile(f, LexFile(f, *diags), *diags);
    units.push_back(std::move(u));
  }

  bool explicitStart = false;
  for (const ScriptUnit& u : units)
    for (const StmtPtr& s : u.statements)
      explicitStart = explicitStart || (s->kind == StmtKind::Label && s->name == "SYSTEM_START");
  // A start script named in the project file must exist even if some script defines SYSTEM_START;
  // without such a line, the label alone is enough. files.front() is the project file because it
  // was pushed before the scripts.
  if (startProgram < 0 && game.config.startLine > 0)  // named in the project file: must exist
    diags->Error(*files.front(), game.config.startLine, game.config.startOffset,
                 "start script " + game.config.start + " does not exist" +
                     DidYouMean(game.config.start, scripts, false));
  else if (!explicitStart && startProgram < 0)
    diags->ErrorAt(projectPath, 0, 0,
                   "the start script '" + game.config.start +
                       "' does not exist and no script defines the label SYSTEM_START");

  // Runs despite earlier errors, so that one compile reports as many as possible. With no start
  // script, -1 is passed as 0; by then either a label marks the start or an error is already
  // recorded.
  CodeGenerator gen(&game, *diags);
  gen.Run(units, std::max(startProgram, 0));

  // The totals are known only after Run has filled the game; exactly 65535 still passes.
  if (game.labels.size() > 65535)
    diags->ErrorAt(projectPath, 0, 0, "a project has at most 65535 labels");
  if (game.values.size() > 65535)
    diags->ErrorAt(projectPath, 0, 0, "a project has at most 65535 variables in all");
  // Catches the errors of every stage above; out is still empty from the clear at the top.
  if (!diags->Empty()) return false;

  uint8_t key[4];
  ScriptKeyFromText(options.keyText, key);
  *out = WriteGame(game, key);
  return true;
}

// Adds to sources->files without clearing it, and files read before a failure stay there.
bool ReadProjectFolder(const std::string& dir, ProjectSources* sources, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    *error = dir + " is not a folder";
    return false;
  }
  fs::path root(dir);
  auto read = [&](const fs::path& path, const std::string& rel) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, not the text stream: inserting an empty file sets the fail bit on
    // text only, so an empty script is accepted while a file that can't be opened is reported.
    if (!in) {
      *error = "cannot read " + path.string();
      return false;
    }
    sources->files[rel] = text.str();
    return true;
  };
  // Sub-folders without read permission are passed over silently instead of ending the walk.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) {
    *error = "cannot read the folder " + dir + ": " + ec.message();
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      *error = "cannot read the folder " + dir + ": " + ec.message();
      return false;
    }
    std::string name = it->path().filename().string();
    if (it->is_directory(ec)) {
      // Hidden folders are skipped at any depth, but qsbin only directly under the root, so
      // scripts/qsbin is still read.
      if (name.empty() || name[0] == '.' || (it.depth() == 0 && name == "qsbin"))
        it.disable_recursion_pending();
      continue;
    }
    std::string rel = fs::relative(it->path(), root, ec).generic_string();
    // rel is the path from the root, so a project.qsp in a sub-folder is ignored.
    if ((EndsWithQs(rel) || rel == kProjectFileName) && !read(it->path(), rel)) return false;
  }
  return true;
}
