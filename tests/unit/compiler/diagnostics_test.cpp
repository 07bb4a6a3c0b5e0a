// The qalmir-compile program as an author runs it: the files it writes, its errors, its
// options and exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "compile_support.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace fs = std::filesystem;

namespace {

// Runs the built compiler as a separate program on projects written to temporary folders, and
// checks exit codes, messages and the files left on disk. WriteProject lays out the sources,
// RunProgram starts the compiler, and the results are read back from the qsbin folder. Two tests
// also use the in-process helpers of compile_support.h, to compare with the library's output and
// to unscramble programs. Exit code 0 means built, 1 that the project could not be compiled, and 2
// that the command line was wrong.
const std::string kCompiler = BinPath("qalmir-compile");

void WriteProject(const TempDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, text] : files) {
    fs::create_directories(fs::path(dir / name).parent_path());
    WriteFile(dir / name, text);
  }
}

// main.qs calls a label that lives in lib/sub.qs, so the project builds as two programs, numbers 0
// and 1.
const std::map<std::string, std::string> kGood = {
    {"project.qsp", "title = \"Test\"\n"},
    {"main.qs", "int a = 1\n> Hello {a}\ncall sub\nQuit\n"},
    {"lib/sub.qs", "*sub\nreturn\n"},
};

TEST(CompileProgram, WritesAllEightKindsOfFilesIntoQsbin) {
  TempDir project;
  WriteProject(project, kGood);
  ProgramResult r = RunProgram({kCompiler, project.path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Nine names for eight kinds: qst00000 and qst00001 are the same kind, one for each script.
  for (const char* name : {"qsc.qbn", "qst.qbn", "qst_list.qbn", "qst00000.qbn", "qst00001.qbn",
                           "qsl.qbn", "qsv.qbn", "qse.qbn", "qscfg.qbn"})
    EXPECT_TRUE(fs::is_regular_file(project / ("qsbin/" + std::string(name)))) << name;

  // The files on disk are the ones the compiler library makes.
  Compiled c = CompileFiles(kGood);
  ASSERT_TRUE(c.ok) << c.errors;
  // Goes through the library's own list, so a file the program failed to write shows up here even
  // if the names above leave it out.
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(ReadFile(project / name), bytes) << name;
}

TEST(CompileProgram, OutputFolderAndProjectFileArgument) {
  TempDir project, game;
  WriteProject(project, kGood);
  // Gives the project by its project.qsp and the later build gives it by its folder; both forms
  // must work with an output folder, as must -o and --output.
  ProgramResult r = RunProgram({kCompiler, "-o", game.path, project / "project.qsp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(game / "qsbin/qscfg.qbn"));
  EXPECT_FALSE(fs::exists(project / "qsbin")) << "only the output folder is written";

  // A later build with fewer scripts leaves no program file of the earlier one behind.
  fs::remove(project / "lib/sub.qs");
  WriteFile(project / "main.qs", "Quit\n");
  r = RunProgram({kCompiler, "--output", game.path, project.path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(game / "qsbin/qst00000.qbn"));
  // The first build made this file for lib/sub.qs, which no longer exists.
  EXPECT_FALSE(fs::exists(game / "qsbin/qst00001.qbn"));
}

TEST(CompileProgram, ReportsEveryErrorWithItsPlaceAndWritesNothing) {
  TempDir project;
  WriteProject(project, {{"main.qs", "int a\n"
                                     "a = \"text\"\n"
                                     "LayerSet paht=\"x\"\n"
                                     "if a\n"},
                         {"second.qs", "> \xE3\x82\xAB\xE3\x83\x95\xE3\x82\xA7 \xF0\x9F\x8D\xB0\n"
                                       "goto nowhere\n"}});
  ProgramResult r = RunProgram({kCompiler, project.path});
  EXPECT_EQ(r.exitCode, 1);
  std::string p = project.path + "/";
  // Errors of both scripts come from a single run, in file and line order. Columns count
  // characters, not bytes: in second.qs the refused character is the 7th, after "> ", three kana
  // and a space, though it starts at byte 13. The unclosed 'if' is reported where it opens, not at
  // the end of the file.
  EXPECT_EQ(r.err,
            p + "main.qs:2:5: 'a' holds numbers; convert the string with val(...)\n" +
                p + "main.qs:3:10: 'LayerSet' has no argument 'paht' (did you mean 'path'?)\n" +
                p + "main.qs:4:1: 'if' is not closed with 'end'\n" +
                p + "second.qs:1:7: character '\xF0\x9F\x8D\xB0' has no Shift-JIS form\n" +
                p + "second.qs:2:6: no label named 'nowhere'\n" +
                "qalmir-compile: 5 errors; nothing written\n");
  EXPECT_FALSE(fs::exists(project / "qsbin"));

  // A failed build leaves the files of the last good one alone.
  TempDir good;
  WriteProject(good, kGood);
  ASSERT_EQ(RunProgram({kCompiler, good.path}).exitCode, 0);
  // Kept from the good build, so the comparison at the end can tell an untouched file from one
  // rewritten by the failed build.
  std::string before = ReadFile(good / "qsbin/qst00000.qbn");
  WriteFile(good / "main.qs", "Quit now\n");
  r = RunProgram({kCompiler, good.path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("main.qs:1:6: 'Quit' has no argument 'now'"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(good / "qsbin/qst00000.qbn"), before);
}

TEST(CompileProgram, BadBytesInASourceFileAreAnError) {
  TempDir project;
  // The stray byte follows the five characters of "int a" on the second line, hence 2:6.
  WriteProject(project, {{"main.qs", "Quit\nint a\x80\n"}});
  ProgramResult r = RunProgram({kCompiler, project.path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("main.qs:2:6: the file is not valid UTF-8 here"), std::string::npos)
      << r.err;
}

// Builds one project under two keys. The raw program files must differ, yet unscrambled with their
// own keys they must list the same instructions.
TEST(CompileProgram, KeyOptionScramblesWithAnotherKey) {
  TempDir project, a, b;
  WriteProject(project, kGood);
  ASSERT_EQ(RunProgram({kCompiler, "-o", a.path, project.path}).exitCode, 0);
  ProgramResult r = RunProgram({kCompiler, "--key", "SECRET", "-o", b.path, project.path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string plain = ReadFile(a / "qsbin/qst00000.qbn");
  std::string keyed = ReadFile(b / "qsbin/qst00000.qbn");
  EXPECT_NE(plain, keyed);
  // The reader takes a 4-byte key, which KeyFromText derives from the six-character text.
  uint8_t keyA[4], keyB[4];
  qbn::KeyFromText("QALMIR", keyA);
  qbn::KeyFromText("SECRET", keyB);
  qbn::ProgramFile pa, pb;
  std::string why;
  ASSERT_TRUE(qbn::ReadProgram(plain, keyA, &pa, &why)) << why;
  ASSERT_TRUE(qbn::ReadProgram(keyed, keyB, &pb, &why)) << why;
  // The final Return is included, so the whole programs are compared.
  EXPECT_EQ(Listing(pa, true), Listing(pb, true));
  EXPECT_EQ(ReadFile(a / "qsbin/qsc.qbn"), ReadFile(b / "qsbin/qsc.qbn")) << "only programs change";
}

TEST(CompileProgram, HelpVersionAndBadUse) {
  ProgramResult help = RunProgram({kCompiler, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: qalmir-compile", 0), 0u) << help.out;
  ProgramResult version = RunProgram({kCompiler, "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("qalmir-compile ", 0), 0u) << version.out;

  TempDir project;
  WriteProject(project, kGood);
  // In order: no project, an unknown option, -o without its value, a key text of five characters,
  // and two projects. Each is refused for the command line alone, although the project itself
  // would build.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--frobnicate", project.path},
      {"-o"},
      {"--key", "SHORT", project.path},
      {project.path, project.path},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {kCompiler};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "no arguments" : args[0]);
    EXPECT_NE(r.err.find("qalmir-compile: "), std::string::npos);
  }
  // From here on the command line is well formed and the project is at fault, so the exit code
  // changes from 2 to 1.
  ProgramResult missing = RunProgram({kCompiler, project / "no-such-folder"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("is not a folder"), std::string::npos) << missing.err;
  TempDir empty;
  ProgramResult none = RunProgram({kCompiler, empty.path});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("the project has no scripts"), std::string::npos) << none.err;
}

// PROJECT may name the project file: project.qsp stands for its folder, given absolute or
// relative; any other name would be compiled without its settings, so it is refused by name.
TEST(CompileProgram, TheProjectFileStandsForItsFolder) {
  TempDir work;
  fs::create_directories(work / "game");
  WriteProject(work, {{"game/project.qsp", "title = \"Test\"\n"}, {"game/main.qs", "Quit\n"},
                      {"game/Other.QSP", "title = \"Other\"\n"}});
  ProgramResult absolute = RunProgram({kCompiler, work / "game/project.qsp"});
  ASSERT_EQ(absolute.exitCode, 0) << absolute.err;
  EXPECT_TRUE(fs::is_regular_file(work / "game/qsbin/qscfg.qbn"));
  // Cleared so that the check after the relative run proves that run wrote the file, not the one
  // before it.
  fs::remove_all(work / "game/qsbin");
  {
    // The bare name project.qsp can be found only from inside the game folder; the braces limit
    // the change of folder to this one run.
    ScopedCurrentFolder inGame(work / "game");
    ASSERT_TRUE(inGame.entered());
    ProgramResult relative = RunProgram({kCompiler, "project.qsp"});
    ASSERT_EQ(relative.exitCode, 0) << relative.err;
  }
  EXPECT_TRUE(fs::is_regular_file(work / "game/qsbin/qscfg.qbn"));

  // Other.QSP exists and holds valid settings, so it is refused for its name. The other three are
  // a script, a missing file in a folder that exists, and a missing folder.
  struct {
    std::string project, message;
  } refused[] = {
      {work / "game/Other.QSP", ": a project file must be named project.qsp"},
      {work / "game/main.qs", "main.qs is not a folder: give the project folder or its project.qsp"},
      {work / "game/missing.qsp", "missing.qsp does not exist"},
      {work / "nowhere/project.qsp", "nowhere/project.qsp does not exist"},
  };
  for (const auto& c : refused) {
    // The four runs share one output folder, so a single check after the loop covers them all.
    ProgramResult r = RunProgram({kCompiler, "-o", work / "out", c.project});
    EXPECT_EQ(r.exitCode, 1) << c.project;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(work / "out")) << "nothing written";
}

}  // namespace
