// The SDL backend's cursors on a real X server: the tests of SdlCursorsUnderXvfb run in a second
// run of this program under xvfb-run (no window manager). SDL shows one cursor at a time, so the
// tests read which one it shows as the mouse enters and leaves a window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/platform/sdl_child_run.h"

namespace {

QALMIR_SDL_CHILD_RUN(SdlCursors, SdlCursorsUnderXvfb)

class SdlCursorsUnderXvfb : public SdlChildTest {
 protected:
  std::vector<PlatCursor*> cursors;

  void SetUp() override {
    if (!StartSdl("test:cursors", 100, 100, 200, 150, 0, PlatDefWindowProc)) return;
    PointAt(10, 10);  // outside the window
  }
  void TearDown() override {
    if (IsXvfbChildRun())
      for (PlatCursor* cursor : cursors) PlatDestroyCursor(cursor);
    SdlChildTest::TearDown();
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
