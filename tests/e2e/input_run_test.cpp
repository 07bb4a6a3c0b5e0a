// Input as a player or author meets it: a replayed input file traced by --trace-input, a bad
// input file refused, and a real SDL window under Xvfb driven by X input events (xdotool).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_folder.h"
#include "support/required_program.h"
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

// A game waits for a click, a key, a maximise request and a drop, reads each through its system
// variable and answers it (scripts log through message boxes).
TEST(InputRun, AGameReadsWhatThePlayerDidThroughItsSystemVariables) {
  TempDir source, game, files;
  WriteFile(source / "main.qs",
            "*SYSTEM_START\n"
            "while @last_click == 0\n  Wait frames=1\nend\n"
            "InputDialog caption=\"log\" message=str(@last_click)\n"
            "while @last_key == 0\n  Wait frames=1\nend\n"
            "InputDialog caption=\"log\" message=str(@last_key)\n"
            "while @maximize_request == 0\n  Wait frames=1\nend\n"
            "InputDialog caption=\"log\" message=str(@maximize_request)\n"
            "@maximize_request = 0\n"
            "InputDialog caption=\"log\" message=str(@maximize_request)\n"
            "while @drop_count == 0\n  Wait frames=1\nend\n"
            "InputDialog caption=\"log\" message=str(@drop_count)\n"
            "InputDialog caption=\"log\" message=@drop_file[0]\n"
            "InputDialog caption=\"log\" message=@drop_file[1]\n"
            "Quit\n");
  ProgramResult compiled =
      RunProgram({BinPath("qalmir-compile"), "--pack", game / "game.qpf", source.path});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  WriteFile(files / "input.txt",
            "3 move 10 10\n4 button-down right\n5 button-up right\n"
            "8 key-down 0x41\n9 key-up 0x41\n"
            "12 syscommand maximize\n"
            "15 drop " + files / "a.png" + " " + files / "b.png\n");
  ProgramResult run = RunProgram({kEngine, "--headless", "--fixed-step", "--frames", "60",
                                  "--input", files / "input.txt", game.path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> logged = MessageBoxTexts(run.err);
  ASSERT_EQ(logged.size(), 7u) << run.err;
  EXPECT_EQ(logged[0], "2") << "the right button";
  EXPECT_EQ(logged[1], "65") << "the A key";
  EXPECT_EQ(logged[2], "1") << "window 0 asked to be maximised";
  EXPECT_EQ(logged[3], "0") << "the script answered the request";
  EXPECT_EQ(logged[4], "2");
  EXPECT_EQ(logged[5], files / "a.png");
  EXPECT_EQ(logged[6], files / "b.png") << "every dropped file, not only the first";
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
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  QALMIR_REQUIRE_PROGRAM(xdotool, "xdotool");
  TempDir game;
  GameConfigFields config;
  config.width = 400;
  config.height = 300;
  config.title = "\x83\x65\x83\x58\x83\x67 window";  // "テスト window" in Shift-JIS
  WriteGameConfig(game.path, config);
  // xdotool waits for the visible window, reads its title and size, gives it the focus, holds a
  // key and the left button, then closes the window with Alt+F4. Every step waits for the one
  // before to arrive: xdotool's --sync waits for the window, the focus and the pointer, and
  // `seen` waits for the engine's --trace-input line of a focus change, key or button edge. A
  // line that does not come within 30 s, or an engine that ends early, stops the steps and
  // the run fails with the missing line.
  XvfbEngineRun drive;
  drive.xvfbRun = xvfbRun;
  drive.xdotool = xdotool;
  drive.engineArgs = {"--trace-input", "--frames", "3000", game.path};
  drive.waitForEngine = true;
  drive.timeoutSeconds = 90;
  drive.script =
      " steps() {"
      "   id=$(\"$xdo\" search --sync --onlyvisible --pid $pid | head -n 1) &&"
      "   \"$xdo\" getwindowname \"$id\" && \"$xdo\" getwindowgeometry \"$id\" &&"
      "   \"$xdo\" windowfocus --sync \"$id\" && seen 'window 0 active' &&"
      "   \"$xdo\" keydown a && seen 'key 0x41 down' &&"
      "   \"$xdo\" keyup a && seen 'key 0x41 up' &&"
      "   \"$xdo\" mousemove --sync --window \"$id\" 100 60 &&"
      "   \"$xdo\" mousedown 1 && seen 'button 1 down' &&"
      "   \"$xdo\" mouseup 1 && seen 'button 1 up' &&"
      "   \"$xdo\" key alt+F4;"
      " }";
  ProgramResult run = RunEngineUnderXvfb(drive);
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
