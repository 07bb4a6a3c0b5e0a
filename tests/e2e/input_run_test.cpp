// Input as a player or author meets it: a replayed input file traced by --trace-input, a bad
// input file refused, and a real SDL window under Xvfb driven by X input events (xdotool).
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/game_folder.h"
#include "support/run_program.h"

namespace {

const std::string kEngine = BinPath("qalmir");

TEST(InputRun, TheTraceShowsReplayedInputAsTheFramesSeeIt) {
  TempDir game, files;
  WriteGameConfig(game.path);
  WriteFile(files / "input.txt",
            "2 key-down 0x41\n"
            "5 key-up 0x41\n"
            "6 move 100 50\n"
            "7 button-down left\n"
            "8 button-up left\n"
            "9 drop a.png b.png\n");
  ProgramResult run = RunProgram({kEngine, "--headless", "--fixed-step", "--frames", "12",
                                  "--input", files / "input.txt", "--trace-input", game.path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line : {"input: frame 2 window 0 active\n", "input: frame 2 key 0x41 down\n",
                           "input: frame 5 key 0x41 up\n", "input: frame 7 button 1 down at 100,50\n",
                           "input: frame 8 button 1 up at 100,50\n",
                           "input: frame 9 drop of 2 files\n"})
    EXPECT_EQ(CountOf(run.err, line), 1) << line << run.err;
}

TEST(InputRun, ABadInputFileIsRefusedWithItsLine) {
  TempDir game, files;
  WriteGameConfig(game.path);
  WriteFile(files / "input.txt", "2 key-down 0x41\n3 wheel sideways\n");
  ProgramResult run = RunProgram({kEngine, "--headless", "--frames", "5", "--input",
                                  files / "input.txt", game.path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("input.txt:2: the wheel delta is a nonzero number"), std::string::npos)
      << run.err;
  EXPECT_EQ(RunProgram({kEngine, "--headless", "--input"}).exitCode, 2) << "no file named";
}

TEST(InputRun, RealXInputReachesTheSdlWindowUnderXvfb) {
  if (!HaveProgram("xvfb-run") || !HaveProgram("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool missing";
  TempDir game;
  GameConfigFields config;
  config.width = 400;
  config.height = 300;
  config.title = "\x83\x65\x83\x58\x83\x67 window";  // "テスト window" in Shift-JIS
  WriteGameConfig(game.path, config);
  // xdotool waits for the visible window, reads its title and size, gives it the focus, holds a
  // key and the left button for a few frames each, then closes the window with Alt+F4.
  std::string script =
      "\"" + kEngine + "\" --trace-input --frames 3000 \"" + game.path + "\" & pid=$!;"
      " id=$(xdotool search --sync --onlyvisible --pid $pid | head -n 1);"
      " xdotool getwindowname \"$id\"; xdotool getwindowgeometry \"$id\";"
      " xdotool windowfocus --sync \"$id\"; sleep 0.3;"
      " xdotool keydown a; sleep 0.3; xdotool keyup a; sleep 0.2;"
      " xdotool mousemove --window \"$id\" 100 60; sleep 0.2;"
      " xdotool mousedown 1; sleep 0.3; xdotool mouseup 1; sleep 0.2;"
      " xdotool key alt+F4; wait $pid";
  ProgramResult run = RunProgram({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                  "/bin/sh", "-c", script},
                                 {"ASAN_OPTIONS=detect_leaks=0", "QALMIR_PLATFORM=sdl"}, 90);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("テスト window\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Geometry: 400x300"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("window 0 active"), std::string::npos) << run.err;
  EXPECT_EQ(CountOf(run.err, "key 0x41 down"), 1) << run.err;
  EXPECT_EQ(CountOf(run.err, "key 0x41 up"), 1) << run.err;
  EXPECT_EQ(CountOf(run.err, "button 1 down at 100,60"), 1) << run.err;
  EXPECT_EQ(CountOf(run.err, "button 1 up"), 1) << run.err;
}

}  // namespace
