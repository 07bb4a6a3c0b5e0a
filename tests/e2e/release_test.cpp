// A game made the way an author ships it: compiled into a pack, then released as one binary with
// its data appended, and run with nothing else beside it.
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

}  // namespace
