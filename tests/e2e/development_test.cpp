// A development start: the engine run on a project folder compiles it first, so an author edits
// scripts and starts the engine again with no build step of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

TEST(Development, TheDemoProjectRunsStraightFromItsSources) {
  TempDir work;
  fs::copy(std::string(QALMIR_SOURCE_DIR) + "/demo", work / "demo", fs::copy_options::recursive);
  fs::remove_all(work / "demo/qsbin");
  ProgramResult run = RunProgram({BinPath("qalmir"), "--headless", "--frames", "120",
                                  "--fixed-step", "--verbose", work / "demo"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("engine stopped"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("after 120 frames"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("msgbox:"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(work / "demo/qsbin/qscfg.qbn")) << "compiled into the project folder";
}

TEST(Development, AProjectThatDoesNotCompileStopsTheStart) {
  TempDir work;
  WriteFile(work / "project.qsp", "title = \"broken\"\nwidth = 640\nheight = 480\nstart = main.qs\n");
  WriteFile(work / "main.qs", "*SYSTEM_START\nif\n");
  ProgramResult run = RunProgram({BinPath("qalmir"), "--headless", "--frames", "5", work.path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("main.qs:2:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("msgbox:"), std::string::npos) << run.err;
}

// ---- the compiler link, against a compiler that speaks it wrongly on purpose ---------------

constexpr char kCommunicationError[] = "QALMIRコンパイラとデータ通信が出来ませんでした。";
constexpr char kCannotStart[] = "QALMIRコンパイラを起動できませんでした。";

// A development folder whose system/DAZuv/DAZuv.exe is `compiler`.
void LinkCompiler(const TempDir& game, const std::string& compiler) {
  fs::create_directories(game / "system/DAZuv");
  fs::create_symlink(compiler, game / "system/DAZuv/DAZuv.exe");
}

ProgramResult RunWithFake(const TempDir& game, const std::string& mode,
                          std::vector<std::string> options = {}) {
  std::vector<std::string> argv = {BinPath("qalmir"), "--headless", "--frames", "5"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(game.path);
  return RunProgram(argv, {"QALMIR_FAKE_COMPILER=" + mode}, 60);
}

// Every way the exchange can fail ends the start: silently where the compiler has said (or had)
// its say, with the link's message where the engine cannot go on.
TEST(CompilerLink, EveryFailureEndsTheStartCleanly) {
  const struct {
    const char* mode;
    const char* message;  // null: nothing shown
    std::vector<std::string> options;
  } cases[] = {
      {"exit-early", nullptr, {}},
      {"no-start", nullptr, {}},
      {"huge", kCommunicationError, {}},
      {"overrun", kCommunicationError, {}},
      {"die-in-transfer", kCommunicationError, {}},
      {"hang", kCommunicationError, {"--compiler-timeout", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir game;
    LinkCompiler(game, BinPath("fake_compiler"));
    ProgramResult run = RunWithFake(game, c.mode, c.options);
    EXPECT_NE(run.exitCode, 0) << run.err;
    if (c.message)
      EXPECT_NE(run.err.find(std::string("msgbox:  | ") + c.message), std::string::npos) << run.err;
    else
      EXPECT_EQ(run.err.find("msgbox:"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(game / "qsbin")) << "nothing is written to the folder";
  }
}

TEST(CompilerLink, ACompilerThatCannotBeStartedIsReported) {
  TempDir game;
  fs::create_directories(game / "system/DAZuv");
  WriteFile(game / "system/DAZuv/DAZuv.exe", "not a program");
  fs::permissions(game / "system/DAZuv/DAZuv.exe", fs::perms::owner_read | fs::perms::owner_write);
  ProgramResult run = RunWithFake(game, "no-start");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find(kCannotStart), std::string::npos) << run.err;
}

// The folder the compiler names becomes the data folder: the game's loose files come from there.
TEST(CompilerLink, TheFolderTheCompilerNamesIsWhereTheGameRuns) {
  TempDir project, other, game;
  WriteFile(project / "project.qsp", "title = \"elsewhere\"\nwidth = 320\nheight = 240\nstart = main.qs\n");
  WriteFile(project / "main.qs",
            "*SYSTEM_START\nInputDialog caption=\"log\" message=\"from the other folder\"\nWait frames=100000\n");
  ProgramResult compiled =
      RunProgram({BinPath("qalmir-compile"), "-o", other.path, project.path});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
  LinkCompiler(game, BinPath("fake_compiler"));
  ProgramResult run = RunWithFake(game, "folder:" + other.path + "/");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), std::vector<std::string>{"from the other folder"});
}

// ---- the compiler link with qalmir-compile -------------------------------------------------

// A project made a development folder by `qalmir-compile --init-dev`: `main.qs` logs `text`.
struct DevelopmentFolder {
  TempDir dir;
  explicit DevelopmentFolder(const std::string& text, const std::string& more = "") {
    WriteFile(dir / "project.qsp",
              "title = \"dev\"\nwidth = 320\nheight = 240\nstart = main.qs\ndebug = yes\n");
    Script(text, more);
    ProgramResult init = RunProgram({BinPath("qalmir-compile"), "--init-dev", dir.path});
    EXPECT_EQ(init.exitCode, 0) << init.err;
  }
  void Script(const std::string& text, const std::string& more = "") {
    WriteFile(dir / "main.qs", "*SYSTEM_START\nInputDialog caption=\"log\" message=\"" + text +
                                   "\"\n" + more + "Wait frames=100000\n");
  }
  ProgramResult Run(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                     "40"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.path);
    return RunProgram(argv, {}, 60);
  }
};

// The game runs from the files handed over in memory: nothing is written to the folder, and an
// edit shows on the next start.
TEST(CompilerLink, TheGameRunsFromTheCompilersFilesAndAnEditShowsOnTheNextStart) {
  DevelopmentFolder project("first");
  EXPECT_TRUE(fs::is_symlink(project.dir / "system/DAZuv/DAZuv.exe"));
  ProgramResult run = project.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), std::vector<std::string>{"first"});
  EXPECT_FALSE(fs::exists(project.dir / "qsbin")) << "no qsbin written";
  project.Script("second");
  run = project.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), std::vector<std::string>{"second"});
}

TEST(CompilerLink, ACompileErrorEndsTheStartWithTheCompilersMessages) {
  DevelopmentFolder project("unused");
  WriteFile(project.dir / "main.qs", "*SYSTEM_START\nif\n");
  ProgramResult run = project.Run();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("main.qs:2:"), std::string::npos) << run.err;
  EXPECT_TRUE(MessageBoxTexts(run.err).empty()) << "the game did not run";
  EXPECT_FALSE(fs::exists(project.dir / "qsbin"));
}

// Ctrl+R in debug mode: the game copies its next version over main.qs (as an author's editor
// would), the key restarts the engine, and the new start runs the edit.
TEST(CompilerLink, CtrlRRecompilesAndRestarts) {
  DevelopmentFolder project("before", "FileOp file=\"next.txt\" dest=\"main.qs\" copy=1\n");
  WriteFile(project.dir / "next.txt",
            "*SYSTEM_START\nInputDialog caption=\"log\" message=\"after\"\nWait frames=100000\n");
  TempDir work;
  WriteFile(work / "input.txt", "10 key-down 0x11\n11 key-down 0x52\n12 key-up 0x52\n13 key-up 0x11\n");
  ProgramResult run = project.Run({"--input", work / "input.txt"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (std::vector<std::string>{"before", "after"}));
}

// Neither a compiler link in the folder nor a compiler beside the engine: the start can only show
// what the engine is (an engine copied alone into a folder of its own).
TEST(CompilerLink, WithoutAnyCompilerTheStartShowsTheEngineInformation) {
  TempDir bin, project;
  fs::copy_file(BinPath("qalmir"), bin / "qalmir");
  fs::permissions(bin / "qalmir", fs::perms::owner_all);
  WriteFile(project / "project.qsp", "title = \"dev\"\nwidth = 320\nheight = 240\nstart = main.qs\n");
  WriteFile(project / "main.qs", "*SYSTEM_START\nWait frames=100000\n");
  ProgramResult run = RunProgram({bin / "qalmir", "--headless", "--frames", "5", project.path});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("msgbox: License Information |"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(project / "qsbin"));
}

}  // namespace
