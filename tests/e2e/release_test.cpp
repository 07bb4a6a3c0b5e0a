// A game made the way an author ships it: compiled into a pack (or into its own project folder),
// then released as one binary with its data appended, and run with nothing else beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

TEST(Release, TheCompiledDemoRunsAsASingleBinary) {
  TempDir work;
  fs::create_directories(work / "game");
  fs::create_directories(work / "dist");
  ProgramResult compile = RunProgram({BinPath("qalmir-compile"), "--pack", work / "game/demo.qpf",
                                      std::string(QALMIR_SOURCE_DIR) + "/demo"});
  ASSERT_EQ(compile.exitCode, 0) << compile.err;
  fs::copy(std::string(QALMIR_SOURCE_DIR) + "/demo/images", work / "game/images");
  ProgramResult release = RunProgram({BinPath("qalmir-pack"), "release", BinPath("qalmir"),
                                      work / "game", work / "dist/demo"});
  ASSERT_EQ(release.exitCode, 0) << release.err;
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(work / "dist")) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"demo"}) << "nothing but the binary";

  ProgramResult run = RunProgram({work / "dist/demo", "--headless", "--fixed-step", "--frames",
                                  "30", "--verbose"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("msgbox:"), std::string::npos) << run.err;
  EXPECT_EQ(CountOf(run.err, "engine stopped"), 1) << run.err;
}

// The author's shortest way: compile the project in place and release the project folder. The
// release carries the compiled game and the pictures, but not the scripts or the project file.
TEST(Release, AProjectFolderReleasesWithoutItsSources) {
  TempDir work;
  fs::copy(std::string(QALMIR_SOURCE_DIR) + "/demo", work / "demo", fs::copy_options::recursive);
  ProgramResult compile = RunProgram({BinPath("qalmir-compile"), work / "demo/project.qsp"});
  ASSERT_EQ(compile.exitCode, 0) << compile.err;
  ProgramResult release = RunProgram({BinPath("qalmir-pack"), "release", BinPath("qalmir"),
                                      work / "demo", work / "game"});
  ASSERT_EQ(release.exitCode, 0) << release.err;
  EXPECT_NE(release.out.find("left out: project.qsp\n"), std::string::npos) << release.out;

  ProgramResult list = RunProgram({BinPath("qalmir-pack"), "list", work / "game"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("qsbin\\qscfg.qbn"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(".qs\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(".qsp\n"), std::string::npos) << list.out;
  ProgramResult verify = RunProgram({BinPath("qalmir-pack"), "verify", work / "game"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

  ProgramResult run = RunProgram({work / "game", "--headless", "--fixed-step", "--frames", "30",
                                  "--verbose"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("msgbox:"), std::string::npos) << run.err;
}

}  // namespace
