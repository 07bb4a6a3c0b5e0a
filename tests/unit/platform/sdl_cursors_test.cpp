// The SDL backend's cursors on a real X server: the tests of SdlCursorsUnderXvfb run in a second
// run of this program under xvfb-run (no window manager). SDL shows one cursor at a time, so the
// tests read which one it shows as the mouse enters and leaves a window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "support/required_program.h"
#include "support/run_program.h"

namespace {

TEST(SdlCursors, RunUnderXvfb) {
  if (IsXvfbChildRun()) GTEST_SKIP() << "this is the child run";
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  ProgramResult run = RunSelfUnderXvfb(xvfbRun, "SdlCursorsUnderXvfb.*");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(run.out.find("[  PASSED  ] 0 tests"), std::string::npos) << run.out;
}

class SdlCursorsUnderXvfb : public ::testing::Test {
 protected:
  PlatWindow* window = nullptr;
  std::vector<PlatCursor*> cursors;

  void SetUp() override {
    if (!IsXvfbChildRun())
      GTEST_SKIP() << "runs as a child under Xvfb (see SdlCursors.RunUnderXvfb)";
    PlatRegisterDisplayBackend(PlatSdlBackend());
    PlatOptions options;
    ASSERT_EQ(PlatInit(&options), 0);
    ASSERT_STREQ(PlatBackendName(), "sdl");
    PlatWindowDesc desc = {};
    desc.className = "test:cursors";
    desc.title = "cursors";
    desc.x = 100;
    desc.y = 100;
    desc.clientWidth = 200;
    desc.clientHeight = 150;
    desc.proc = PlatDefWindowProc;
    window = PlatCreateWindow(&desc);
    ASSERT_NE(window, nullptr);
    PlatShowWindow(window, SW_SHOW);
    PointAt(10, 10);  // outside the window
  }
  void TearDown() override {
    if (!IsXvfbChildRun()) return;
    for (PlatCursor* cursor : cursors) PlatDestroyCursor(cursor);
    PlatShutdown();
  }
  PlatCursor* Keep(PlatCursor* cursor) {
    if (cursor) cursors.push_back(cursor);
    return cursor;
  }
  // Moves the mouse and translates the server's answers until SDL knows whether it is over the
  // window (a loaded machine may take a while).
  void PointAt(int x, int y) {
    PlatSetCursorPos(x, y);
    bool inside = x >= 100 && x < 300 && y >= 100 && y < 250;
    SDL_Window* native = static_cast<SDL_Window*>(window->native);
    PlatMsg msg;
    for (int i = 0; i < 500 && (SDL_GetMouseFocus() == native) != inside; ++i) {
      while (PlatPeekMessage(&msg, true)) {
      }
      PlatSleepReal(10);
    }
    ASSERT_EQ(SDL_GetMouseFocus() == native, inside) << x << "," << y;
  }
  static SDL_Cursor* Native(PlatCursor* cursor) { return static_cast<SDL_Cursor*>(cursor->native); }
};

TEST_F(SdlCursorsUnderXvfb, EveryShapeAndAPictureMakeACursor) {
  for (int shape = PLAT_CURSOR_ARROW; shape <= PLAT_CURSOR_HELP; ++shape) {
    PlatCursor* cursor = Keep(PlatCreateSystemCursor(shape));
    ASSERT_NE(cursor, nullptr) << shape;
    EXPECT_NE(cursor->native, nullptr) << shape;
  }
  std::vector<uint8_t> picture(32 * 32 * 4, 0xFF);
  PlatCursor* cursor = Keep(PlatCreateImageCursor(picture.data(), 32, 32, 32 * 4, 16, 16));
  ASSERT_NE(cursor, nullptr);
  EXPECT_NE(cursor->native, nullptr);
  EXPECT_EQ(PlatCursorShape(cursor), -1);
}

TEST_F(SdlCursorsUnderXvfb, TheWindowsCursorShowsOnlyWhileTheMouseIsOverIt) {
  PlatCursor* hand = Keep(PlatCreateSystemCursor(PLAT_CURSOR_HAND));
  PlatCursor* wait = PlatCreateSystemCursor(PLAT_CURSOR_WAIT);
  ASSERT_TRUE(hand && wait);
  PlatSetWindowCursor(window, hand);
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor()) << "the mouse is elsewhere";
  PointAt(150, 150);
  EXPECT_EQ(SDL_GetCursor(), Native(hand)) << "entering the window";
  PlatSetWindowCursor(window, wait);
  EXPECT_EQ(SDL_GetCursor(), Native(wait)) << "set for the window under the mouse: at once";
  PlatDestroyCursor(wait);
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor()) << "its cursor destroyed: the arrow";
  PlatSetWindowCursor(window, hand);
  PointAt(500, 500);
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor()) << "leaving the window";
  // Hiding is separate from the shape: a cursor set while hidden stays hidden.
  PlatShowCursor(false);
  PointAt(150, 150);
  EXPECT_EQ(SDL_GetCursor(), Native(hand));
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  PlatShowCursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(SdlCursorsUnderXvfb, IconsAreTakenAndWindowsStillWork) {
  std::vector<uint8_t> picture(32 * 32 * 4, 0x80);
  PlatSetWindowIcon(window, picture.data(), 32, 32, 32 * 4);
  PlatSetWindowIcon(window, nullptr, 0, 0, 0);  // back to the program's own
  PlatSetWindowTitle(window, "after the icons");
  EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(window->native)), "after the icons");
}

}  // namespace
