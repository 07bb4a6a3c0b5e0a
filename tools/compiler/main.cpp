// main.cpp: the qalmir-compile program. Compiles a project folder into GAME_DIR/qsbin/ (the
// project folder itself unless -o names another). Exit status: 0 compiled, 1 errors in the
// project (nothing written), 2 bad command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "compiler.h"
#include "output.h"

namespace {

const char kUsage[] =
    "Usage: qalmir-compile [options] PROJECT\n"
    "\n"
    "Compiles the scripts of PROJECT (a folder holding project.qsp and *.qs files, or the\n"
    "project.qsp file itself) into the files the engine reads, under GAME_DIR/qsbin/.\n"
    "\n"
    "Options:\n"
    "  -o, --output GAME_DIR  write the game into GAME_DIR (default: the project folder)\n"
    "  --pack FILE.qpf        write the game's files into the pack FILE.qpf instead (a game\n"
    "                         folder holding that pack starts as a release game)\n"
    "  --key TEXT             script key text, six characters (default: QALMIR)\n"
    "  -h, --help             show this help\n"
    "  --version              show the version\n"
    "\n"
    "Errors are printed as FILE:LINE:COLUMN: MESSAGE; nothing is written when there are any.\n";

int Usage(const char* message) {
  fprintf(stderr, "qalmir-compile: %s\nTry 'qalmir-compile --help'.\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string project, outDir, packPath, key = "QALMIR";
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
    if (a == "-o" || a == "--output" || a == "--key" || a == "--pack") {
      if (i + 1 >= argc) return Usage((a + " needs a value").c_str());
      (a == "--key" ? key : a == "--pack" ? packPath : outDir) = argv[++i];
      continue;
    }
    if (a.size() > 1 && a[0] == '-') return Usage(("unknown option " + a).c_str());
    if (!project.empty()) return Usage("give one project");
    project = a;
  }
  if (project.empty()) return Usage("no project given");
  if (key.size() != 6) return Usage("the key text must have six characters");
  if (!packPath.empty() && !outDir.empty()) return Usage("give either -o or --pack");

  std::filesystem::path dir(project);
  if (dir.filename() == kProjectFileName) dir = dir.parent_path();
  if (dir.empty()) dir = ".";
  std::string display = project;
  if (std::filesystem::path(project).filename() == kProjectFileName)
    display = dir.string();
  while (display.size() > 1 && display.back() == '/') display.pop_back();

  ProjectSources sources;
  sources.displayDir = display;
  std::string error;
  if (!ReadProjectFolder(dir.string(), &sources, &error)) {
    fprintf(stderr, "qalmir-compile: %s\n", error.c_str());
    return 1;
  }
  CompileOptions options;
  options.keyText = key;
  std::vector<OutputFile> files;
  Diagnostics diags;
  if (!CompileProject(sources, options, &files, &diags)) {
    fputs(diags.Format().c_str(), stderr);
    size_t n = diags.List().size();
    fprintf(stderr, "qalmir-compile: %zu error%s; nothing written\n", n, n == 1 ? "" : "s");
    return 1;
  }
  FolderWriter folder(outDir.empty() ? dir.string() : outDir);
  PackOutputWriter pack(packPath);
  OutputWriter& writer = packPath.empty() ? static_cast<OutputWriter&>(folder) : pack;
  if (!writer.WriteAll(files, &error)) {
    fprintf(stderr, "qalmir-compile: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
