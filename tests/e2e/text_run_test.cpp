// A compiled game types a two-page Japanese message into a layer: screenshots of headless runs
// stopped at chosen frames show the characters appearing over time, the page staying whole while the game waits for the
// reader, a click from --input clearing it for the second page, and the script going on only
// after the last page was read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/png_file.h"
#include "support/run_program.h"

namespace {

constexpr int kAreaWidth = 300, kAreaHeight = 60;

// Bright pixels of the message area in a screenshot.
int TextPixels(const std::string& path) {
  PngPicture picture;
  if (!ReadPngFile(path, &picture)) return -1;
  int n = 0;
  for (int y = 0; y < kAreaHeight; ++y)
    for (int x = 0; x < kAreaWidth; ++x) n += (picture.pixels[size_t(y) * picture.width + x] & 0xFF) > 128;
  return n;
}

class TextRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(source / "main.qs",
              "*SYSTEM_START\n"
              "LayerSet path=\"msg\" image=\"none\" width=300 height=60 priority=1\n"
              "TextTarget layer=\"msg\" charDelay=50 newPage=1\n"
              "> あいうえおかきくけこ\n"
              "> さしすせそ\n"
              "\n"
              "> たちつてと\n"
              "\n"
              "InputDialog caption=\"log\" message=\"read\"\n"
              "Quit\n");
    ProgramResult compiled =
        RunProgram({BinPath("qalmir-compile"), "--pack", game / "game.qpf", source.path});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  }

  // Runs the game for `frames` frames with the replayed input; the text pixels of its last
  // picture, or -1 when the run failed.
  int Shot(const std::string& input, int frames, ProgramResult* result = nullptr) {
    WriteFile(source / "input.txt", input);
    const std::string shot = shots / ("frame" + std::to_string(frames) + ".png");
    ProgramResult run = RunProgram({BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                    std::to_string(frames), "--input", source / "input.txt",
                                    "--screenshot", shot, game.path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (result) *result = run;
    return run.exitCode == 0 ? TextPixels(shot) : -1;
  }

  TempDir source, game, shots;
};

constexpr const char* kStart = "1 activate\n1 move 100 100\n";
constexpr const char* kFirstClick = "110 button-down left\n111 button-up left\n";
constexpr const char* kSecondClick = "160 button-down left\n161 button-up left\n";

TEST_F(TextRun, ThePageIsTypedOverTimeAndAClickTurnsIt) {
  const std::string oneClick = std::string(kStart) + kFirstClick;
  const int early = Shot(kStart, 8), middle = Shot(kStart, 30), whole = Shot(kStart, 80),
            waiting = Shot(kStart, 105), secondPage = Shot(oneClick, 140);
  EXPECT_GT(early, 0) << "the first characters are shown";
  EXPECT_LT(early, middle) << "more characters come with time";
  EXPECT_LT(middle, whole);
  EXPECT_EQ(whole, waiting) << "the whole page stays while the game waits for the reader";
  EXPECT_GT(secondPage, 0);
  EXPECT_LT(secondPage, waiting) << "the click cleared the page for the shorter second one";
  ProgramResult read;
  Shot(oneClick + kSecondClick, 200, &read);
  EXPECT_NE(read.err.find("msgbox: log | read"), std::string::npos)
      << "the script goes on after the last page";
}

TEST_F(TextRun, WithoutTheSecondClickTheScriptStillWaits) {
  ProgramResult run;
  const std::string oneClick = std::string(kStart) + kFirstClick;
  EXPECT_EQ(Shot(oneClick, 200, &run), Shot(oneClick, 150)) << "the second page waits";
  EXPECT_EQ(run.err.find("msgbox: log"), std::string::npos) << run.err;
}

}  // namespace
