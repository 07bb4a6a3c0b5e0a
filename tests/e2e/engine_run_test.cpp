// The qalmir program run as a player runs it: headless frames and captures, one engine per game
// folder, the restart request, data appended to a release binary, and a real SDL window under
// Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/game_folder.h"
#include "support/required_program.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kEngine = BinPath("qalmir");

// An empty game: only its configuration file (640 x 480).
struct TestGame : TempDir {
  TestGame() { WriteGameConfig(path); }
};

std::string Le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST(EngineRun, HeadlessRunsTheRequestedFramesAndWritesThePictures) {
  TestGame game;
  TempDir frames, shots;
  ProgramResult run = RunProgram({kEngine, "--headless", "--frames", "120", "--fixed-step",
                                  "--verbose", "--dump-frames", frames.path, "--screenshot",
                                  shots / "last.png", game.path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("after 120 frames"), std::string::npos) << run.err;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(frames.path)) count += entry.path().extension() == ".png";
  // A frame blits window 0 only when its picture changed, and every blit is dumped.
  EXPECT_GE(count, 1) << "the first frame is always shown";
  EXPECT_LE(count, 120) << "at most one picture per frame";
  std::string png = ReadFile(shots / "last.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  uint32_t width = 0, height = 0;
  for (int i = 0; i < 4; ++i) {
    width = width << 8 | uint8_t(png[16 + i]);
    height = height << 8 | uint8_t(png[20 + i]);
  }
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
}

TEST(EngineRun, CapturePathsAreRelativeToTheStartingFolderAndAFailedOneFailsTheRun) {
  TestGame game;
  TempDir work;
  std::string script = "cd \"" + work.path + "\" && \"" + kEngine +
                       "\" --headless --fixed-step --frames 2 --screenshot shot.png \"" + game.path + "\"";
  ProgramResult run = RunProgram({"/bin/sh", "-c", script});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(ReadFile(work / "shot.png").size(), 24u);

  ProgramResult failed = RunProgram({kEngine, "--headless", "--fixed-step", "--frames", "2",
                                     "--screenshot", work / "missing/shot.png", game.path});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("cannot write"), std::string::npos);
}

TEST(EngineRun, BadUseExitsWithTwo) {
  EXPECT_EQ(RunProgram({kEngine, "--frames", "zero"}).exitCode, 2);
  EXPECT_EQ(RunProgram({kEngine, "--no-such-option"}).exitCode, 2);
  ProgramResult help = RunProgram({kEngine, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: qalmir"), std::string::npos);
}

TEST(EngineRun, OneEnginePerGameFolder) {
  TestGame game, other;
  // The first engine runs on the real clock for about four seconds. It reports its start once
  // it holds the game folder's instance lock; the second engine starts only after that.
  RunningProgram first = StartProgram({kEngine, "--headless", "--verbose", "--frames", "240", game.path});
  if (!WaitForOutput(&first, "qalmir: engine started", 60)) {
    ProgramResult failed = FinishProgram(first, 0);
    FAIL() << "the first engine did not report its start within 60 s (exit code "
           << failed.exitCode << "):\n" << failed.err;
  }

  ProgramResult second = RunProgram({kEngine, "--headless", "--verbose", "--frames", "5", game.path});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(second.err.find("is running already"), std::string::npos) << second.err;
  EXPECT_EQ(CountOf(second.err, "engine started"), 0);

  ProgramResult beside = RunProgram({kEngine, "--headless", "--verbose", "--frames", "5", other.path});
  EXPECT_EQ(beside.exitCode, 0);
  EXPECT_EQ(CountOf(beside.err, "engine started"), 1) << "another folder runs side by side";

  ProgramResult firstResult = FinishProgram(first);
  EXPECT_EQ(firstResult.exitCode, 0);
  EXPECT_EQ(CountOf(firstResult.err, "engine stopped"), 1) << firstResult.err;
}

TEST(EngineRun, TheRestartRequestStartsTheEngineAgain) {
  TestGame game;
  // The output is read until every process writing it has ended, so the restarted engine is
  // waited for too; it does not ask for another restart.
  ProgramResult run = RunProgram({kEngine, "--headless", "--fixed-step", "--verbose",
                                  "--frames", "3", "--restart-on-exit", game.path});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(CountOf(run.err, "engine started"), 2) << run.err;
  EXPECT_EQ(CountOf(run.err, "engine stopped"), 2) << run.err;
}

// A copy of the engine with a "QSER" block appended and its size stamped, as a release tool
// makes it. The block carries a screen-saver preview when `preview` is not empty.
std::string MakeStampedEngine(const TempDir& dir, const std::string& preview) {
  std::string image = ReadFile(kEngine);
  std::string marker = std::string("QALMIR:") + "STAMPSLOT";
  size_t at = image.find(marker);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(image.find(marker, at + 1), std::string::npos) << "the marker is unique";
  uint32_t size = uint32_t(image.size());
  image.replace(at + marker.size(), 4, Le32(size));
  image += "QSER" + Le32(uint32_t(16 + preview.size())) + Le32(uint32_t(preview.size())) + Le32(0);
  image += preview;
  std::string path = dir / "game-engine";
  WriteFile(path, image);
  chmod(path.c_str(), 0755);
  return path;
}

std::string TinyBitmap(int width, int height) {
  std::string pixels(size_t(width) * height * 3, char(0x40));
  std::string file = "BM" + Le32(uint32_t(54 + pixels.size())) + Le32(0) + Le32(54) + Le32(40) +
                     Le32(uint32_t(width)) + Le32(uint32_t(height)) + std::string{1, 0, 24, 0} +
                     std::string(24, '\0');
  return file + pixels;
}

TEST(EngineRun, AStampedEngineFindsItsAppendedBlockAndAnUnstampedOneNeverLooks) {
  TempDir dir;
  TestGame game;
  std::string stamped = MakeStampedEngine(dir, TinyBitmap(8, 4));
  const std::string box = "msgbox: 情報 | スクリーンセーバー\\n\\nVersion 1.00";

  ProgramResult about = RunProgram({stamped, "--headless", game.path, "--", "/c"});
  EXPECT_EQ(about.exitCode, 0);
  EXPECT_NE(about.err.find(box), std::string::npos) << about.err;

  ProgramResult preview = RunProgram({stamped, "--headless", "--screenshot", dir / "preview.png",
                                      game.path, "--", "/p", "12345"});
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  std::string png = ReadFile(dir / "preview.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(uint8_t(png[19]), 8) << "the preview picture's width";

  ProgramResult plain = RunProgram({kEngine, "--headless", "--fixed-step", "--frames", "2",
                                    "--verbose", game.path, "--", "/c"});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.err.find("msgbox:"), std::string::npos) << "an unstamped engine is no screen saver";
  EXPECT_EQ(CountOf(plain.err, "engine started"), 1);
}

TEST(EngineRun, TheSdlBackendOpensARealWindowUnderXvfb) {
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  QALMIR_REQUIRE_PROGRAM(xdotool, "xdotool");
  TestGame game;
  TempDir shots;
  // xdotool waits for the engine's visible window and reports its size; the engine then runs
  // out its frames.
  XvfbEngineRun drive;
  drive.xvfbRun = xvfbRun;
  drive.xdotool = xdotool;
  drive.engineArgs = {"--verbose", "--frames", "150", "--screenshot", shots / "sdl.png", game.path};
  drive.waitForEngine = true;
  drive.timeoutSeconds = 60;
  drive.script =
      " steps() { id=$(\"$xdo\" search --sync --onlyvisible --pid $pid | head -n 1) &&"
      " \"$xdo\" getwindowgeometry \"$id\"; }";
  ProgramResult run = RunEngineUnderXvfb(drive);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("platform sdl"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Geometry: 640x480"), std::string::npos) << run.out;
  EXPECT_GT(ReadFile(shots / "sdl.png").size(), 24u) << "the presented picture was captured";
}

}  // namespace
