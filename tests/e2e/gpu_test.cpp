// The engine drawing window 0 through the GPU presenter under Xvfb with Mesa's software OpenGL:
// the run ends normally (a failed presenter would stop at the CPU-fallback message box), with
// the frames on the main thread and on a thread of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/game_folder.h"
#include "support/required_program.h"
#include "support/run_program.h"

namespace {

void RunWithGpu(const char* render, int frameOnOwnThread) {
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  TempDir game, shots;
  GameConfigFields config;
  config.frameOnOwnThread = frameOnOwnThread;
  WriteGameConfig(game.path, config);
  ProgramResult set = RunProgram({BinPath("qalmir-config"), game.path, "set", "render", render});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  ProgramResult run = RunProgram(
      XvfbCommand(xvfbRun, "1280x1024x24",
                  {BinPath("qalmir"), "--verbose", "--frames", "60", "--screenshot",
                   shots / "gpu.png", game.path}),
      {"ASAN_OPTIONS=detect_leaks=0", "QALMIR_PLATFORM=sdl", "LIBGL_ALWAYS_SOFTWARE=1"}, 90);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("platform sdl"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("after 60 frames"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("msgbox"), std::string::npos) << run.err;
  EXPECT_GT(ReadFile(shots / "gpu.png").size(), 24u) << "the presented picture was captured";
}

TEST(GpuRun, BicubicOnTheMainThread) { RunWithGpu("gpu-bicubic", 0); }
TEST(GpuRun, SharpenedBilinearWithFramesOnTheirOwnThread) { RunWithGpu("gpu-bilinear", 1); }

}  // namespace
