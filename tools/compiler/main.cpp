// main.cpp: the qalmir-compile program. Compiles a project folder into GAME_DIR/qsbin/ (the
// project folder itself unless -o names another); with "qs" it is the engine's development
// compiler (dev_link.h). Exit status: 0 compiled, 1 errors in the project (nothing written),
// 2 bad command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "compiler.h"
#include "dev_link.h"
#include "output.h"

namespace {

// Turns the command line into one of three jobs: running the development link, preparing a
// development folder, or compiling a project. For a compile, main reads the options, resolves the
// project argument to a folder, has it compiled into a list of files in memory, and passes that
// list to a folder or pack writer. The writer runs only after compiling has succeeded.
const char kUsage[] =
    "Usage: qalmir-compile [options] PROJECT\n"
    "       qalmir-compile qs\n"
    "       qalmir-compile --init-dev FOLDER\n"
    "\n"
    "Compiles the scripts of PROJECT (a folder holding project.qsp and *.qs files, or the\n"
    "project.qsp file itself) into the files the engine reads, under GAME_DIR/qsbin/.\n"
    "(A project folder named qs is given as ./qs.)\n"
    "\n"
    "qs: the development compiler. The engine, started in a game folder that is not a release\n"
    "game, runs FOLDER/system/DAZuv/DAZuv.exe qs; the compiler compiles the project the engine\n"
    "names and hands the files over in shared memory, writing nothing to disk. The script key\n"
    "text comes from QALMIR_SCRIPT_KEY (default QALMIR). Without a waiting engine it fails.\n"
    "--init-dev FOLDER makes FOLDER/system/DAZuv/DAZuv.exe a link to this program, so that the\n"
    "engine started in FOLDER compiles the project there at every start.\n"
    "\n"
    "Options:\n"
    "  -o, --output GAME_DIR  write the game into GAME_DIR (default: the project folder)\n"
    "  --pack FILE.qpf        write the game's files into the pack FILE.qpf instead (a game\n"
    "                         folder holding that pack starts as a release game)\n"
    "  --key TEXT             script key text, six characters (default: QALMIR)\n"
    "  --init-dev FOLDER      make FOLDER a development folder (see above)\n"
    "  -h, --help             show this help\n"
    "  --version              show the version\n"
    "\n"
    "Errors are printed as FILE:LINE:COLUMN: MESSAGE; nothing is written when there are any.\n";

// Returns the exit status for a bad command line, so that main can report and leave in one
// statement.
int Usage(const char* message) {
  fprintf(stderr, "qalmir-compile: %s\nTry 'qalmir-compile --help'.\n", message);
  return 2;
}

// Ignores ASCII case, so "Game.QSP" matches too and gets the message about the required name
// instead of being taken for a folder.
bool EndsWithQsp(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return tail == ".qsp";
}

// The project folder PROJECT names: the folder itself, or the folder of its project.qsp. A
// project file goes by that exact name (the folder is read for it), so another *.qsp name would
// be compiled without its settings: it is refused, as is a project.qsp that does not exist.
// False after a message.
bool ProjectFolder(const std::string& project, std::string* dir, std::string* display) {
  namespace fs = std::filesystem;
  // With an error code passed in, the filesystem tests answer false on failure instead of
  // throwing.
  std::error_code ec;
  fs::path path(project);
  std::string name = path.filename().string();
  bool isFolder = fs::is_directory(path, ec);
  // The folder test comes first, so a folder whose own name ends in .qsp is accepted as a project
  // folder.
  if (!isFolder && (name == kProjectFileName || EndsWithQsp(name))) {
    if (!fs::is_regular_file(path, ec)) {
      fprintf(stderr, "qalmir-compile: %s does not exist\n", project.c_str());
      return false;
    }
    if (name != kProjectFileName) {
      fprintf(stderr,
              "qalmir-compile: %s: a project file must be named %s; rename it, then give the "
              "file or its folder\n",
              project.c_str(), kProjectFileName);
      return false;
    }
    // A bare "project.qsp" has an empty parent path, which has to become "." to name the current
    // folder.
    path = path.parent_path();
    if (path.empty()) path = ".";
  } else if (!isFolder && fs::exists(path, ec)) {
    fprintf(stderr, "qalmir-compile: %s is not a folder: give the project folder or its %s\n",
            project.c_str(), kProjectFileName);
    return false;
  }
  *dir = path.string();
  *display = *dir;
  while (display->size() > 1 && display->back() == '/') display->pop_back();
  // A path that does not exist and does not look like a project file also gets here and is passed
  // on as a folder. display has lost its trailing slashes, so "game//" reads "game", but a lone
  // "/" is kept.
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Only a sole "qs" selects the development compiler; with further arguments it is read as a
  // project name.
  if (argc == 2 && strcmp(argv[1], "qs") == 0) return RunDevelopmentLink();
  std::string project, outDir, packPath, initDev, key = "QALMIR";
  bool options = false;  // any option but --init-dev
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      printf("qalmir-compile %s\n", QALMIR_VERSION);
      return 0;
    }
    if (a == "-o" || a == "--output" || a == "--key" || a == "--pack" || a == "--init-dev") {
      // The next argument is taken as the value whatever it looks like, even when it starts with
      // '-'.
      if (i + 1 >= argc) return Usage((a + " needs a value").c_str());
      // The reference selects the variable to fill, so when an option is repeated the last value
      // wins.
      std::string& value = a == "--key"        ? key
                           : a == "--pack"     ? packPath
                           : a == "--init-dev" ? initDev
                                               : outDir;
      value = argv[++i];
      options = options || a != "--init-dev";
      continue;
    }
    // A lone "-" is not an option and falls through as a project name.
    if (a.size() > 1 && a[0] == '-') return Usage(("unknown option " + a).c_str());
    if (!project.empty()) return Usage("give one project");
    project = a;
  }
  // This comes before the project checks because --init-dev needs no project and refuses to be
  // combined with one.
  if (!initDev.empty()) {
    if (options || !project.empty()) return Usage("--init-dev takes nothing but its folder");
    return InitDevelopmentFolder(initDev);
  }
  if (project.empty()) return Usage("no project given");
  // size() counts bytes, so a character outside ASCII in UTF-8 counts as two or more.
  if (key.size() != 6) return Usage("the key text must have six characters");
  if (!packPath.empty() && !outDir.empty()) return Usage("give either -o or --pack");

  std::string dir, display;
  // A project path that cannot be used ends with status 1, not the 2 of a bad command line.
  if (!ProjectFolder(project, &dir, &display)) return 1;

  std::vector<OutputFile> files;
  if (!CompileProjectFolder(dir, display, key, &files)) return 1;
  std::string error;
  // Both writers are constructed, but their constructors only store a path; nothing is touched
  // until WriteAll is called on the chosen one.
  FolderWriter folder(outDir.empty() ? dir : outDir);
  PackOutputWriter pack(packPath);
  // The cast gives both arms of the conditional the common type OutputWriter&, since the two
  // writer classes are otherwise unrelated types.
  OutputWriter& writer = packPath.empty() ? static_cast<OutputWriter&>(folder) : pack;
  if (!writer.WriteAll(files, &error)) {
    fprintf(stderr, "qalmir-compile: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
