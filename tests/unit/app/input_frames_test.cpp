// The input state frame by frame, driven by replayed input files: hold counters and press counts,
// presses inside one frame, clicks beside the picture, the cursor in picture coordinates, the
// wheel and movement slots, controllers, dropped files, activation and cursor hiding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unit/app/replay_engine.h"

namespace {

using InputFrames = ReplayEngine;

TEST_F(InputFrames, AKeyHeldForThreeFramesCountsUpThenCountsTheFramesSinceRelease) {
  Start("2 key-down 0x41\n"
        "5 key-up 0x41\n");
  Frames(1);  // the first frame shows the window; it is active from frame 2
  EXPECT_EQ(HeldOver(0x41, 5), (std::vector<int64_t>{1, 2, 3, -1, -2}));
  EXPECT_EQ(gInput.keyPressCount[0x41], 1u);
  EXPECT_EQ(gInput.keyHeld[0], -2) << "slot 0 follows any keyboard key";
  EXPECT_EQ(gInput.keyPressCount[0], 1u);
  EXPECT_EQ(gInput.lastKeyDown, 0x41);
}

TEST_F(InputFrames, APressAndReleaseInsideOneFrameIsNotSeen) {
  Start("3 key-down 0x42\n"
        "3 key-up 0x42\n");
  Frames(1);
  for (int64_t held : HeldOver(0x42, 4)) EXPECT_LT(held, 0);
  EXPECT_EQ(gInput.keyPressCount[0x42], 0u);
  EXPECT_EQ(gInput.lastKeyDown, 0x42) << "the key message itself did arrive";
}

TEST_F(InputFrames, AClickBesideThePictureStartsNoPressButAPressFromInsideStaysHeld) {
  // The cursor goes beyond the right edge of the 640 x 480 client area; the button goes down
  // out there, where the window gets no message for it.
  Start("3 move 700 100\n"
        "4 button-down left\n"
        "6 button-up left\n"
        "8 move 100 100\n"
        "9 button-down left\n"
        "10 move 700 100\n"
        "12 button-up left\n");
  Frames(3);
  DisplayWindow* main = gEngine.windows[0];
  EXPECT_TRUE(main->cursorOutside);
  EXPECT_EQ(HeldOver(1, 4), (std::vector<int64_t>{-4, -5, -6, -7})) << "frames 4 to 7";
  EXPECT_EQ(gInput.keyPressCount[1], 0u);
  EXPECT_EQ(gInput.lastClick, 0) << "the press went to whatever lies outside the window";
  EXPECT_EQ(HeldOver(1, 5), (std::vector<int64_t>{-8, 1, 2, 3, -1})) << "frames 8 to 12";
  EXPECT_TRUE(main->cursorOutside);
  EXPECT_EQ(gInput.keyPressCount[1], 1u);
}

TEST_F(InputFrames, TheCursorIsReadInPictureCoordinatesWithTheWheelAndMovementSlots) {
  // A 640 x 480 game on a 600 x 400 desktop is shown at half the desktop, 300 x 200.
  PlatOptions options;
  options.monitors = "600x400";
  Start("2 move 150 100\n"
        "3 wheel 120\n"
        "5 wheel -240\n"
        "6 move 299 199\n"
        "7 move 300 10\n",
        options);
  ASSERT_EQ(gEngine.displayWidth, 300);
  Frames(2);
  DisplayWindow* main = gEngine.windows[0];
  EXPECT_EQ(main->cursorX, 320);
  EXPECT_EQ(main->cursorY, 240);
  EXPECT_FALSE(main->cursorOutside);
  EXPECT_EQ(gInput.keyHeld[7], 1) << "movement";
  Frames(1);
  EXPECT_EQ(gInput.keyHeld[5], 1) << "wheel up";
  EXPECT_EQ(gInput.keyHeld[7], -1) << "no movement in frame 3";
  Frames(1);
  EXPECT_EQ(gInput.keyHeld[5], -1) << "a notch lasts one frame";
  Frames(1);
  EXPECT_EQ(gInput.keyHeld[6], 1) << "wheel down";
  Frames(1);
  EXPECT_EQ(main->cursorX, 637);
  EXPECT_EQ(main->cursorY, 477);
  EXPECT_FALSE(main->cursorOutside);
  Frames(1);
  EXPECT_EQ(main->cursorX, 640);
  EXPECT_TRUE(main->cursorOutside) << "the picture ends at 639";
}

TEST_F(InputFrames, ControllersFeedTheirDeviceSlotsAndAreCountedAtStart) {
  Start("2 pad-down 1 left\n"
        "2 pad-down 1 button3\n"
        "3 pad-up 1 left\n");
  EXPECT_EQ(gInput.joystickCount, 2) << "devices 0 and 1";
  Frames(2);
  const int left = kControllerBase + 36 * 1 + 0, button3 = kControllerBase + 4 + 36 * 1 + 3;
  EXPECT_EQ(left, 292);
  EXPECT_EQ(button3, 299);
  EXPECT_EQ(gInput.keyHeld[left], 1);
  EXPECT_EQ(gInput.keyHeld[button3], 1);
  Frames(1);
  EXPECT_EQ(gInput.keyHeld[left], -1);
  EXPECT_EQ(gInput.keyHeld[button3], 2);
  EXPECT_EQ(gInput.keyPressCount[button3], 1u);
  EXPECT_EQ(gInput.keyHeld[0], -3) << "controllers are not keyboard keys";
}

TEST_F(InputFrames, WithNoActiveWindowEveryInputReadsUp) {
  Start("2 move 100 100\n"
        "2 key-down 0x41\n"
        "2 button-down left\n"
        "2 pad-down 0 button0\n"
        "4 deactivate\n"
        "6 activate\n");
  Frames(3);
  EXPECT_EQ(gInput.keyHeld[0x41], 2);
  EXPECT_EQ(gInput.keyHeld[1], 2);
  EXPECT_EQ(gInput.keyHeld[kControllerBase + 4], 2);
  for (int frame = 4; frame <= 5; ++frame) {
    Frames(1);
    EXPECT_EQ(gInput.activeWindow, -1);
    for (int slot = 0; slot < kInputSlotCount; ++slot)
      ASSERT_EQ(gInput.keyboardState[slot], 0) << "slot " << slot << " in frame " << frame;
    EXPECT_EQ(gInput.keyHeld[0x41], 3 - frame);
    EXPECT_EQ(gInput.keyHeld[1], 3 - frame);
    EXPECT_EQ(gInput.keyHeld[kControllerBase + 4], 3 - frame);
  }
  Frames(1);
  EXPECT_EQ(gInput.activeWindow, 0);
  EXPECT_EQ(gInput.keyHeld[0x41], -3) << "a key held while away is not remembered as held";
}

TEST_F(InputFrames, ScriptsWriteOnlyStatesThatAgreeWithTheInput) {
  Start("2 key-down 0x41\n");
  Frames(2);
  struct Case {
    int code;
    int64_t written, stored;
  } cases[] = {
      {0x41, -3, 0},    // down: a negative value stores 0
      {0x41, 5, 5},     // down: a positive one is kept
      {0x42, -7, -7},   // up: a negative value is kept
      {0x42, 4, 0},     // up: a positive one stores 0
      {831, -2, -2},    // the last button of controller 15
      {832, -2, 0},     // past the input codes: nothing is stored, 0 is read
  };
  for (const Case& c : cases) {
    WriteInputState(c.code, c.written);
    EXPECT_EQ(ReadInputState(c.code), c.stored) << c.code << " " << c.written;
  }
  WritePressCount(0x41, 9);
  EXPECT_EQ(ReadPressCount(0x41), 9);
  Frames(1);
  EXPECT_EQ(ReadInputState(0x41), 6) << "the hold counter goes on from the written value";
}

TEST_F(InputFrames, DroppingThreeFilesReplacesAnEarlierListOfTen) {
  std::string longName(300, 'n');
  Start("2 drop /d/a0 /d/a1 /d/a2 /d/a3 /d/a4 /d/a5 /d/a6 /d/a7 /d/a8 /d/a9\n"
        "3 drop /d/b.png \"/d/with space.png\" /d/日本語.png\n"
        "4 drop /d/" + longName + "\n");
  Frames(2);
  ASSERT_EQ(gInput.droppedFiles.size(), 10u);
  EXPECT_EQ(gInput.droppedFiles[9], "/d/a9");
  Frames(1);
  std::string japanese;
  PlatUtf8ToSjis("/d/日本語.png", strlen("/d/日本語.png"), &japanese);
  std::vector<std::string> expected = {"/d/b.png", "/d/with space.png", japanese};
  EXPECT_EQ(gInput.droppedFiles, expected) << "Shift-JIS paths of the latest drop only";
  Frames(1);
  ASSERT_EQ(gInput.droppedFiles.size(), 1u);
  EXPECT_EQ(gInput.droppedFiles[0], "/d/" + longName) << "a long path arrives whole";
}

TEST_F(InputFrames, KeysHideTheCursorAfterTheDelayAndTheMouseShowsItAgain) {
  // 2500 ms at 60 frames per second are 150 frames.
  Start("1 move 100 100\n"
        "2 key-down 0x20\n"
        "3 key-up 0x20\n"
        "180 move 10 10\n");
  Frames(100);
  EXPECT_EQ(gInput.cursorVisible, 1);
  EXPECT_TRUE(gEngine.windows[0]->cursorHidden) << "marked, not yet hidden";
  Frames(60);
  EXPECT_EQ(gInput.cursorVisible, 0);
  EXPECT_FALSE(PlatIsCursorShown());
  Frames(20);
  EXPECT_EQ(gInput.cursorVisible, 1) << "frame 180 moved the mouse";
  EXPECT_TRUE(PlatIsCursorShown());
  EXPECT_FALSE(gEngine.windows[0]->cursorHidden);
}

}  // namespace
