// A development start: the engine run on a project folder compiles it first, so an author edits
// scripts and starts the engine again with no build step of their own.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
