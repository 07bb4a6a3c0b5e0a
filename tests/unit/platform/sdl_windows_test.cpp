// The SDL backend's monitors, full screen, placement and shapes on a real X server: the tests of
// SdlWindowsUnderXvfb run in a second run of this program under xvfb-run (one 1024 x 768 screen,
// no window manager, so windows go exactly where they are put and have no frame).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/platform/sdl_child_run.h"

namespace {

QALMIR_SDL_CHILD_RUN(SdlWindows, SdlWindowsUnderXvfb)

class SdlWindowsUnderXvfb : public SdlChildTest {
 protected:
  void SetUp() override {
    if (!StartSdl("test:sdl", 100, 80, 320, 200, WS_CAPTION, PlatDefWindowProc)) return;
    Settle();
  }
  void TearDown() override {
    if (window && IsXvfbChildRun()) PlatDestroyWindow(window);
    SdlChildTest::TearDown();
  }
  // Lets the X server's answers arrive and be translated; returns how many WM_SIZE came.
  static int Settle() {
    PlatMsg msg;
    int sizes = 0;
    for (int i = 0; i < 20; ++i) {
      while (PlatPeekMessage(&msg, true)) sizes += msg.message == WM_SIZE;
      PlatSleepReal(10);
    }
    return sizes;
  }
  // The window's client rectangle as the record has it: "x,y WxH".
  std::string Client() {
    int w = 0, h = 0, cx = 0, cy = 0;
    PlatGetClientSize(window, &w, &h);
    PlatScreenToClient(window, &cx, &cy);
    return std::to_string(-cx) + "," + std::to_string(-cy) + " " + std::to_string(w) + "x" +
           std::to_string(h);
  }
  // Translates the server's answers until the record shows `expected` (a loaded machine may
  // take a while), then checks it.
  void ExpectClient(int x, int y, int width, int height) {
    std::string expected = std::to_string(x) + "," + std::to_string(y) + " " +
                           std::to_string(width) + "x" + std::to_string(height);
    PlatMsg msg;
    for (int i = 0; i < 500 && Client() != expected; ++i) {
      while (PlatPeekMessage(&msg, true)) {
      }
      PlatSleepReal(10);
    }
    EXPECT_EQ(Client(), expected);
  }
};

TEST_F(SdlWindowsUnderXvfb, TheScreenIsTheOneMonitorWithItsModes) {
  PlatRect monitors[PLAT_MAX_MONITORS];
  ASSERT_EQ(PlatGetMonitors(monitors, PLAT_MAX_MONITORS), 1);
  EXPECT_EQ(monitors[0].left, 0);
  EXPECT_EQ(monitors[0].top, 0);
  EXPECT_EQ(monitors[0].right, 1024);
  EXPECT_EQ(monitors[0].bottom, 768);
  EXPECT_EQ(PlatMonitorOfWindow(window, nullptr), 0);
  PlatDisplayMode current;
  ASSERT_TRUE(PlatGetCurrentDisplayMode(0, &current));
  EXPECT_EQ(current.width, 1024);
  EXPECT_EQ(current.height, 768);
  EXPECT_EQ(current.bitsPerPixel, 32) << "24-bit colour in 32-bit pixels";
  std::vector<std::string> seen;
  PlatDisplayMode mode;
  bool listsCurrent = false;
  for (int i = 0; PlatGetDisplayMode(0, i, &mode); ++i) {
    std::string text = std::to_string(mode.width) + "x" + std::to_string(mode.height) + "x" +
                       std::to_string(mode.bitsPerPixel);
    for (const std::string& earlier : seen) EXPECT_NE(text, earlier) << "listed twice";
    seen.push_back(text);
    listsCurrent = listsCurrent || text == "1024x768x32";
  }
  EXPECT_TRUE(listsCurrent);
  EXPECT_FALSE(PlatGetDisplayMode(1, 0, &mode));
}

TEST_F(SdlWindowsUnderXvfb, DesktopFullScreenCoversTheScreenUntilLeft) {
  ExpectClient(100, 80, 320, 200);
  ASSERT_EQ(PlatEnterFullscreen(window, 0, nullptr), 0);
  Settle();
  EXPECT_TRUE(PlatIsFullscreen(window));
  ExpectClient(0, 0, 1024, 768);
  PlatLeaveFullscreen(window);
  Settle();
  EXPECT_FALSE(PlatIsFullscreen(window));
  ExpectClient(100, 80, 320, 200);
}

TEST_F(SdlWindowsUnderXvfb, FullScreenInTheScreensModeAndOnlyInAListedOne) {
  const PlatDisplayMode listed = {1024, 768, 32, 60}, missing = {1000, 700, 32, 60};
  EXPECT_EQ(PlatEnterFullscreen(window, 0, &missing), -1);
  EXPECT_FALSE(PlatIsFullscreen(window));
  ASSERT_EQ(PlatEnterFullscreen(window, 0, &listed), 0);
  Settle();
  ExpectClient(0, 0, 1024, 768);
  PlatLeaveFullscreen(window);
  Settle();
  ExpectClient(100, 80, 320, 200);
}

TEST_F(SdlWindowsUnderXvfb, TheGpuPresenterKeepsFullScreen) {
  // Opening the presenter (and going back to CPU presents) gives the window a new native window.
  ASSERT_EQ(PlatEnterFullscreen(window, 0, nullptr), 0);
  Settle();
  ASSERT_EQ(PlatGpuOpen(window, 256, 256), 0);
  Settle();
  ExpectClient(0, 0, 1024, 768);
  PlatGpuClose(window);
  const uint32_t black[4] = {};
  PlatPresent(window, black, 2, 2, 8, 0, 0);
  Settle();
  ExpectClient(0, 0, 1024, 768);
  PlatLeaveFullscreen(window);
  Settle();
  ExpectClient(100, 80, 320, 200);
}

TEST_F(SdlWindowsUnderXvfb, MovingAndSizingPlaceTheWindow) {
  PlatMoveWindow(window, 300, 250);
  PlatSetClientSize(window, 400, 300);
  Settle();
  PlatRect rect;
  PlatGetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 300);
  EXPECT_EQ(rect.top, 250);
  ExpectClient(300, 250, 400, 300);
  // SDL holds every size inside the limits, the engine's too: the record shows the size the
  // window has, and asking for another one again brings no WM_SIZE to answer.
  PlatSetClientSizeLimits(window, 500, 400, 0, 0);
  Settle();
  ExpectClient(300, 250, 500, 400);
  PlatSetClientSize(window, 200, 150);
  EXPECT_EQ(Settle(), 0);
  ExpectClient(300, 250, 500, 400);
}

TEST_F(SdlWindowsUnderXvfb, TheServerShapesWindows) {
  const PlatRect rects[] = {{0, 0, 320, 20}, {40, 20, 280, 200}};
  EXPECT_EQ(PlatSetWindowShape(window, rects, 2), 0);
  EXPECT_TRUE(PlatHasWindowShape(window));
  EXPECT_EQ(PlatSetWindowShape(window, nullptr, 0), 0);
  EXPECT_FALSE(PlatHasWindowShape(window));
}

}  // namespace
