// Window 0's screen modes on the headless desktop (one 1920 x 1080 monitor unless a test names
// others; a captioned window has a frame of 3, 26, 3, 3 pixels, 4 more each side when
// resizable): full screen with and without a change of display mode under every scaling mode,
// the way back, the mouse in picture coordinates, maximise and restore, the aspect-keeping
// resizable window, a game larger than the monitor, and the menu strip of full screen.
#include <gtest/gtest.h>

#include <string>

#include "app/screen_modes.h"
#include "gfx/renderer.h"
#include "services/menus.h"
#include "unit/app/replay_engine.h"

namespace {

PlatWindow* Main() { return gEngine.windows[0]->hwnd; }

PlatDisplayMode CurrentMode() {
  PlatDisplayMode mode{};
  EXPECT_TRUE(PlatGetCurrentDisplayMode(0, &mode));
  return mode;
}

void ExpectClientSize(int width, int height) {
  int w = 0, h = 0;
  PlatGetClientSize(Main(), &w, &h);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
}

class ScreenModes : public ReplayEngine {
 protected:
  // Puts the cursor at a screen position; the next frame's input reads it.
  void CursorAtScreen(int x, int y) {
    PlatSetCursorPos(x, y);
    Frames(1);
  }
};

struct FullscreenCase {
  const char* what;
  uint8_t changesMode, scaling;
  int modeWidth, modeHeight;        // the display mode in full screen
  // May be larger than the mode: cover fills 1280 x 720 with a picture of 1280 x 960 and lets the
  // top and bottom run off the screen.
  int displayWidth, displayHeight;  // the picture's size on the screen
  // Numbered differently from `scaling`: fit is scaling 1 but fitKind 2, and cover is scaling 2
  // but fitKind 1.
  uint8_t fitKind;
};

// gtest finds this by argument-dependent lookup and prints the case's text in its messages instead
// of the raw bytes of the struct.
void PrintTo(const FullscreenCase& c, std::ostream* out) { *out << c.what; }

class FullscreenModes : public ScreenModes,
                        public testing::WithParamInterface<FullscreenCase> {};

// An 800 x 600 game on a 1920 x 1080 monitor: the smallest 16:9 mode that holds it is 1280 x 720.
const FullscreenCase kFullscreenCases[] = {
    {"fit in a changed mode", 1, 1, 1280, 720, 960, 720, 2},
    {"unscaled in a changed mode", 1, 0, 1280, 720, 800, 600, 0},
    {"cover in a changed mode", 1, 2, 1280, 720, 1280, 960, 1},
    {"stretched in a changed mode", 1, 3, 1280, 720, 1280, 720, 3},
    {"fit at the desktop's resolution", 0, 1, 1920, 1080, 1440, 1080, 2},
};

// Fit takes the smaller of the two ratios and cover the larger. For 800 x 600 in 1280 x 720 these
// are 1.2 and 1.6, giving 960 x 720 and 1280 x 960; at 1920 x 1080 the smaller is 1.8, giving 1440
// x 1080.
TEST_P(FullscreenModes, FitThePictureAndComeBack) {
  const FullscreenCase& c = GetParam();
  GameConfigFields config;
  config.width = 800;
  config.height = 600;
  Start("", {}, config);
  Frames(1);
  // Both settings must be in place before SetScreenMode(1), the call that chooses the display mode
  // and fits the picture.
  gEngine.fullscreenChangesMode = c.changesMode;
  gEngine.scalingQuality = c.scaling;

  EXPECT_EQ(SetScreenMode(1), 1);
  Frames(1);  // the window's move and size messages
  EXPECT_EQ(gEngine.fullscreen, 1);
  EXPECT_TRUE(PlatIsFullscreen(Main()));
  EXPECT_EQ(CurrentMode().width, c.modeWidth);
  EXPECT_EQ(CurrentMode().height, c.modeHeight);
  ExpectClientSize(c.modeWidth, c.modeHeight);
  EXPECT_EQ(gEngine.screenWidth, c.modeWidth) << "the monitor's size follows the mode";
  EXPECT_EQ(gRenderer.targetWidth, c.modeWidth);
  EXPECT_EQ(gRenderer.targetHeight, c.modeHeight);
  EXPECT_EQ(gEngine.displayWidth, c.displayWidth);
  EXPECT_EQ(gEngine.displayHeight, c.displayHeight);
  EXPECT_EQ(gRenderer.fitKind, c.fitKind);
  int offsetX = 0, offsetY = 0;
  GetPictureOffset(&offsetX, &offsetY);
  // Fit in 1280 x 720 leaves (1280 - 960) / 2 = 160 at each side. Under cover the vertical offset
  // is negative, (720 - 960) / 2 = -120.
  EXPECT_EQ(offsetX, (c.modeWidth - c.displayWidth) / 2) << "centred";
  EXPECT_EQ(offsetY, (c.modeHeight - c.displayHeight) / 2);
  // The middle of the screen is the middle of the picture.
  CursorAtScreen(c.modeWidth / 2, c.modeHeight / 2);
  // The offset is taken off before scaling back: with fit in 1280 x 720, (640 - 160) * 800 / 960 =
  // 400.
  EXPECT_EQ(gEngine.windows[0]->cursorX, 400);
  EXPECT_EQ(gEngine.windows[0]->cursorY, 300);
  EXPECT_EQ(SetScreenMode(1), 0) << "already in full screen";

  EXPECT_EQ(SetScreenMode(0), 1);
  Frames(1);
  EXPECT_EQ(gEngine.fullscreen, 0);
  EXPECT_FALSE(PlatIsFullscreen(Main()));
  EXPECT_EQ(CurrentMode().width, 1920) << "the desktop's mode is back";
  EXPECT_EQ(CurrentMode().height, 1080);
  EXPECT_EQ(gEngine.screenWidth, 1920);
  ExpectClientSize(800, 600);
  EXPECT_EQ(gEngine.displayWidth, 800);
  EXPECT_EQ(gEngine.displayHeight, 600);
  GetPictureOffset(&offsetX, &offsetY);
  EXPECT_EQ(offsetX, 0);
  EXPECT_EQ(offsetY, 0);
  PlatRect rect{};
  PlatGetWindowRect(Main(), &rect);
  CursorAtScreen(rect.left + 3 + 123, rect.top + 26 + 45);
  EXPECT_EQ(gEngine.windows[0]->cursorX, 123) << "one to one again";
  EXPECT_EQ(gEngine.windows[0]->cursorY, 45);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullscreenModes, testing::ValuesIn(kFullscreenCases));

TEST_F(ScreenModes, WithoutAModeOfTheDesktopsDepthTheGameStaysWindowed) {
  Start("");
  Frames(1);
  gEngine.screenBitsPerPixel = 24;  // no mode of the monitor has this depth
  testing::internal::CaptureStderr();
  // The result 1 does not promise full screen: the switch was attempted, the message box was
  // shown, and the game is still windowed afterwards.
  EXPECT_EQ(SetScreenMode(1), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("msgbox:  | PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。"),
            std::string::npos)
      << err;
  Frames(1);
  EXPECT_EQ(gEngine.fullscreen, 0);
  EXPECT_FALSE(PlatIsFullscreen(Main()));
  EXPECT_EQ(CurrentMode().width, 1920);
  ExpectClientSize(640, 480);
}

TEST_F(ScreenModes, AnyModeButOneIsWindowed) {
  Start("");
  Frames(1);
  EXPECT_EQ(SetScreenMode(0), 0);
  EXPECT_EQ(SetScreenMode(2), 0) << "windowed already";
  EXPECT_EQ(gEngine.fullscreen, 0) << "never a full-screen byte of 2 while windowed";
  EXPECT_EQ(SetScreenMode(1), 1);
  // Any value other than 1 asks for a window, so -5 leaves full screen and reports a change, while
  // 0 and 2 above found nothing to change.
  EXPECT_EQ(SetScreenMode(-5), 1);
  EXPECT_EQ(gEngine.fullscreen, 0);
}

TEST_F(ScreenModes, AGameLargerThanTheMonitorIsShownAtHalfItsSize) {
  GameConfigFields config;
  config.width = 2560;
  config.height = 1440;
  Start("", {}, config);
  Frames(1);
  // The picture is half as wide and half as high as the 1920 x 1080 monitor, which scales the 2560
  // x 1440 game by 0.375.
  EXPECT_EQ(gEngine.displayWidth, 960);
  EXPECT_EQ(gEngine.displayHeight, 540);
  ExpectClientSize(960, 540);
  PlatRect rect{};
  PlatGetWindowRect(Main(), &rect);
  CursorAtScreen(rect.left + 3 + 480, rect.top + 26 + 270);
  // Client position 480 of 960 maps to 480 * 2560 / 960 = 1280.
  EXPECT_EQ(gEngine.windows[0]->cursorX, 1280) << "the mouse in picture coordinates";
  EXPECT_EQ(gEngine.windows[0]->cursorY, 720);
  // The same after a round trip through full screen.
  SetScreenMode(1);
  Frames(1);
  SetScreenMode(0);
  Frames(1);
  EXPECT_EQ(gEngine.displayWidth, 960);
  EXPECT_EQ(gEngine.displayHeight, 540);
  ExpectClientSize(960, 540);
}

TEST_F(ScreenModes, MaximiseFitsThePictureAndRestoreBringsTheWindowBack) {
  Start("2 syscommand maximize\n10 syscommand restore\n");
  Frames(3);
  EXPECT_EQ(gEngine.windowMaximized, 1);
  // The work area (the whole monitor) less the frame.
  ExpectClientSize(1914, 1051);
  // The height is the tighter limit: 1080 less 26 and 3 is 1051, and the width follows as 640 *
  // 1051 / 480 = 1401, rounded down. The 1914 available leave 256 pixels on the left.
  EXPECT_EQ(gEngine.displayWidth, 640 * 1051 / 480);
  EXPECT_EQ(gEngine.displayHeight, 1051);
  int offsetX = 0, offsetY = 0;
  GetPictureOffset(&offsetX, &offsetY);
  EXPECT_EQ(offsetX, (1914 - 1401) / 2);
  EXPECT_EQ(offsetY, 0);
  PlatRect rect{};
  PlatGetWindowRect(Main(), &rect);
  CursorAtScreen(rect.left + 3 + offsetX + 1401 / 2, rect.top + 26 + 1051 / 2);
  // Integer division loses a little twice: 1401 / 2 = 700, and 700 * 640 / 1401 = 319, not 320.
  // The vertical 239 comes about in the same way from 1051 / 2 = 525.
  EXPECT_EQ(gEngine.windows[0]->cursorX, 319);
  EXPECT_EQ(gEngine.windows[0]->cursorY, 239);

  // The maximise checks have used four frames, counting the one inside CursorAtScreen, so these
  // eight pass frame 10, where the replay restores the window.
  Frames(8);
  EXPECT_EQ(gEngine.windowMaximized, 0);
  ExpectClientSize(640, 480);
  EXPECT_EQ(gEngine.displayWidth, 640);
  EXPECT_EQ(gEngine.displayHeight, 480);
  EXPECT_EQ(gRenderer.targetWidth, 640);
  GetPictureOffset(&offsetX, &offsetY);
  EXPECT_EQ(offsetX, 0);
  PlatGetWindowRect(Main(), &rect);
  CursorAtScreen(rect.left + 3 + 100, rect.top + 26 + 50);
  EXPECT_EQ(gEngine.windows[0]->cursorX, 100);
  EXPECT_EQ(gEngine.windows[0]->cursorY, 50);
}

// The isMain setting of WindowSet decides whether the maximise command maximises: window 0 may
// be forbidden it, and a script window may be allowed it.
TEST_F(ScreenModes, TheMainFlagDecidesWhetherTheMaximiseCommandMaximises) {
  GameConfigFields config;
  config.mainScript =
      "*SYSTEM_START\nWindowSet window=0 isMain=0\n"
      "WindowSet window=1 title=\"sub\" maximizeBox=1 isMain=1\n"
      "loop\n  Wait frames=1\nend\n";
  Start("", {}, config);
  Frames(2);
  ASSERT_NE(gEngine.windows[1]->hwnd, nullptr);
  PlatPostMessage(Main(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  Frames(2);
  // The request holds the window's index plus one: 1 for window 0 here and 2 for window 1 below.
  EXPECT_EQ(gInput.maximizeRequest, 1) << "scripts still see the request";
  EXPECT_EQ(gEngine.windowMaximized, 0);
  EXPECT_FALSE(PlatIsMaximized(Main()));
  ExpectClientSize(640, 480);

  PlatPostMessage(gEngine.windows[1]->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  Frames(2);
  EXPECT_EQ(gInput.maximizeRequest, 2);
  EXPECT_TRUE(PlatIsMaximized(gEngine.windows[1]->hwnd));
  EXPECT_EQ(gEngine.windowMaximized, 0) << "window 0's maximised state is its own";
}

struct SizingCase {
  const char* what;
  int edge;
  int clientWidth, clientHeight;  // proposed
  int wantWidth, wantHeight;      // after the aspect rule
  bool movesLeft, movesTop;       // the dragged side is the one that moves
};

TEST_F(ScreenModes, DraggingAnEdgeOfAResizableWindowKeepsTheAspectRatio) {
  GameConfigFields config;
  config.resizableFrame = 1;
  Start("", {}, config);
  Frames(1);
  // The game is 640 x 480, so 4:3. A side edge sets the width and the height follows, 1000 giving
  // 750; the bottom edge sets the height, 600 giving 800. At a corner the proposal grows until the
  // ratio holds: 1000 x 600 is too wide and gets 750 high, 700 x 600 too tall and gets 800 wide.
  // From the top-left corner that growth moves the left or the top side.
  const SizingCase cases[] = {
      {"right edge", WMSZ_RIGHT, 1000, 700, 1000, 750, false, false},
      {"left edge", WMSZ_LEFT, 1000, 700, 1000, 750, false, false},
      {"bottom edge", WMSZ_BOTTOM, 500, 600, 800, 600, false, false},
      {"corner, wide", WMSZ_BOTTOMRIGHT, 1000, 600, 1000, 750, false, false},
      {"corner, tall", WMSZ_BOTTOMRIGHT, 700, 600, 800, 600, false, false},
      {"top-left corner, tall", WMSZ_TOPLEFT, 700, 600, 800, 600, true, false},
      {"top-left corner, wide", WMSZ_TOPLEFT, 1000, 600, 1000, 750, false, true},
  };
  // A resizable frame is 3 + 4 = 7 pixels at the left, right and bottom and 26 + 4 = 30 at the
  // top, so 14 across and 37 down.
  const int frameWidth = 14, frameHeight = 37;  // caption and sizing frame
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlatRect rect{100, 100, 100 + c.clientWidth + frameWidth, 100 + c.clientHeight + frameHeight};
    const PlatRect before = rect;
    // The handler changes the rectangle in place through the pointer. PlatSendMessage has to
    // finish before the checks, which read the same `rect`.
    PlatSendMessage(Main(), WM_SIZING, uintptr_t(c.edge), reinterpret_cast<intptr_t>(&rect));
    EXPECT_EQ(rect.right - rect.left - frameWidth, c.wantWidth);
    EXPECT_EQ(rect.bottom - rect.top - frameHeight, c.wantHeight);
    EXPECT_EQ(rect.left != before.left, c.movesLeft);
    EXPECT_EQ(rect.top != before.top, c.movesTop);
  }
}

TEST_F(ScreenModes, AResizedWindowTakesThePicturesAspectInsideWhatTheUserGaveIt) {
  GameConfigFields config;
  config.resizableFrame = 1;
  // Unlike a dragged corner, a finished resize shrinks to the ratio: 1000 x 900 becomes 1000 x 750
  // and 500 x 900 becomes 500 x 375.
  Start("2 resize 1000 900\n6 resize 500 900\n", {}, config);
  Frames(3);
  ExpectClientSize(1000, 750);
  EXPECT_EQ(gEngine.displayWidth, 1000);
  EXPECT_EQ(gEngine.displayHeight, 750);
  PlatRect rect{};
  PlatGetWindowRect(Main(), &rect);
  CursorAtScreen(rect.left + 7 + 500, rect.top + 30 + 375);
  EXPECT_EQ(gEngine.windows[0]->cursorX, 320);
  EXPECT_EQ(gEngine.windows[0]->cursorY, 240);
  Frames(2);
  ExpectClientSize(500, 375);
  EXPECT_EQ(gEngine.displayWidth, 500);
}

TEST_F(ScreenModes, TheResizableWindowsLimitsFollowTheMonitor) {
  // ComputeTrackingSizes is called here before the engine starts, so the monitor's size has to be
  // set by hand.
  gEngine.screenWidth = 1920;
  gEngine.screenHeight = 1080;
  TrackingSizes sizes = ComputeTrackingSizes(640, 480, 14, 37);
  // The smallest picture is a quarter of 640 x 480 each way, 160 x 120. The largest is the biggest
  // 4:3 picture on the monitor, 1080 * 4 / 3 = 1440 wide. The frame is added to both.
  EXPECT_EQ(sizes.minWidth, 14 + 160);
  EXPECT_EQ(sizes.minHeight, 37 + 120);
  EXPECT_EQ(sizes.maxWidth, 14 + 1440);
  EXPECT_EQ(sizes.maxHeight, 37 + 1080);
  // A resize beyond the largest picture the monitor holds stops there.
  GameConfigFields config;
  config.resizableFrame = 1;
  Start("2 resize 1900 1200\n", {}, config);
  Frames(3);
  ExpectClientSize(1440, 1080);
}

TEST_F(ScreenModes, TheMenuStripShowsAtTheTopOfTheScreenWhileTheWindowHasAMenu) {
  Start("");
  Frames(1);
  // Keeping the desktop's mode keeps the screen at 1920 x 1080, so the cursor positions below stay
  // valid.
  gEngine.fullscreenChangesMode = 0;
  SetScreenMode(1);
  Frames(1);
  CursorAtScreen(500, 5);
  Frames(1);
  EXPECT_FALSE(gEngine.menuBarShowing) << "no menu, no strip";
  gEngine.windows[0]->menuPath = "M0";
  ASSERT_EQ(SetWindowMenu("M0", 0), 0);
  Frames(1);
  EXPECT_TRUE(gEngine.menuBarShowing);
  CursorAtScreen(500, 400);
  Frames(1);
  EXPECT_FALSE(gEngine.menuBarShowing);
  CursorAtScreen(500, 5);
  Frames(1);
  EXPECT_TRUE(gEngine.menuBarShowing);
  // The cursor is still at the top edge, where the strip was showing, so it is leaving full screen
  // that has to hide it.
  SetScreenMode(0);
  Frames(1);
  EXPECT_FALSE(gEngine.menuBarShowing) << "never outside full screen";
}

TEST_F(ScreenModes, WindowZeroKnowsWhichMonitorItIsOn) {
  PlatOptions options;
  options.monitors = "1920x1080,1280x1024";
  Start("", options);
  Frames(1);
  EXPECT_EQ(gScreen.monitorCount, 2);
  EXPECT_EQ(gScreen.currentMonitor, 0);
  // The monitors lie side by side, the second from x = 1920 to 3199, so x = 2200 puts the window
  // on it.
  PlatMoveWindow(Main(), 2200, 100);
  Frames(1);
  EXPECT_EQ(gScreen.currentMonitor, 1);
  EXPECT_EQ(gEngine.screenWidth, 1280);
  EXPECT_EQ(gEngine.screenHeight, 1024);
  gEngine.fullscreenChangesMode = 0;
  SetScreenMode(1);
  Frames(1);
  PlatRect rect{};
  PlatGetWindowRect(Main(), &rect);
  EXPECT_EQ(rect.left, 1920) << "full screen on the monitor the window is on";
  ExpectClientSize(1280, 1024);
}

}  // namespace
