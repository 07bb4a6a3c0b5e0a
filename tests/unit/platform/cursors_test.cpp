// Cursors, window icons and the tray icon as the headless backend keeps them: system and picture
// cursors, a window's cursor going back to the arrow when its cursor is destroyed, pictures that
// are refused, and the tray icon's record and owner.
#include <gtest/gtest.h>

#include <vector>

#include "platform/backend.h"

namespace {

// Runs the cursor, icon and tray calls on the headless backend and checks both their return values
// and the fields the backend stores in PlatWindow and PlatCursor. The fixture starts the platform
// and opens one window for each test; further windows come from MakeWindow. Cursors passed through
// Keep are destroyed in TearDown, so a test that is to outlive its cursor, or destroy it midway,
// leaves Keep out.
class HeadlessCursors : public ::testing::Test {
 protected:
  PlatWindow* window = nullptr;
  std::vector<PlatCursor*> cursors;

  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    window = MakeWindow("test:cursors");
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The kept cursors are destroyed after the shutdown, so PlatDestroyCursor has to work with the
    // platform already down.
    PlatShutdown();
    for (PlatCursor* cursor : cursors) PlatDestroyCursor(cursor);
  }
  static PlatWindow* MakeWindow(const char* className) {
    PlatWindowDesc desc = {};
    desc.className = className;
    desc.title = "cursors";
    desc.clientWidth = 64;
    desc.clientHeight = 64;
    desc.proc = PlatDefWindowProc;
    return PlatCreateWindow(&desc);
  }
  PlatCursor* Keep(PlatCursor* cursor) {
    // Null is passed on but not recorded, so calls expected to fail can be wrapped as well; a
    // cursor made against expectation is then still destroyed.
    if (cursor) cursors.push_back(cursor);
    return cursor;
  }
};

TEST_F(HeadlessCursors, EverySystemShapeExistsAndKeepsItsShape) {
  // The loop relies on the shape constants being consecutive from the arrow to the help cursor.
  for (int shape = PLAT_CURSOR_ARROW; shape <= PLAT_CURSOR_HELP; ++shape) {
    PlatCursor* cursor = Keep(PlatCreateSystemCursor(shape));
    ASSERT_NE(cursor, nullptr) << shape;
    EXPECT_EQ(PlatCursorShape(cursor), shape);
  }
  EXPECT_EQ(PlatCreateSystemCursor(-1), nullptr);
  EXPECT_EQ(PlatCreateSystemCursor(PLAT_CURSOR_HELP + 1), nullptr);
  EXPECT_EQ(PlatCursorShape(nullptr), -1);
}

TEST_F(HeadlessCursors, APictureCursorCopiesItsRowsAndRefusesBadPictures) {
  // 3 x 2 pixels in rows of 16 bytes: the 4 bytes of padding are not part of the cursor.
  std::vector<uint8_t> rows(32, 0xEE);
  // Row 0 holds 0 to 11 and row 1 holds 100 to 111, while the padding stays 0xEE, so copied
  // padding would show up at byte 12 of the cursor.
  for (size_t i = 0; i < 12; ++i) {
    rows[i] = uint8_t(i);
    rows[16 + i] = uint8_t(100 + i);
  }
  PlatCursor* cursor = Keep(PlatCreateImageCursor(rows.data(), 3, 2, 16, 2, 1));
  ASSERT_NE(cursor, nullptr);
  // A picture cursor has no system shape and reports -1, the same answer as for a null cursor.
  EXPECT_EQ(PlatCursorShape(cursor), -1);
  ASSERT_EQ(cursor->bgra.size(), 24u);
  EXPECT_EQ(cursor->bgra[11], 11);
  EXPECT_EQ(cursor->bgra[12], 100) << "the second row follows the first without padding";
  EXPECT_EQ(cursor->hotX, 2);
  EXPECT_EQ(cursor->hotY, 1);

  // The stride given with this picture matches its width, which leaves the width as the only
  // ground for refusal.
  std::vector<uint8_t> big(size_t(2048) * 4, 0);
  // The hot spots 3 and 2 equal the width and height, the first positions outside, as valid ones
  // run from 0 to 2 across and 0 to 1 down.
  struct Case {
    const void* pixels;
    int width, height, stride, hotX, hotY;
  } refused[] = {
      {nullptr, 3, 2, 16, 0, 0},     {rows.data(), 0, 2, 16, 0, 0},
      {rows.data(), 3, -1, 16, 0, 0}, {rows.data(), 3, 2, 8, 0, 0},  // rows shorter than the width
      {rows.data(), 3, 2, 16, 3, 0},  {rows.data(), 3, 2, 16, 0, 2},  // hot spot outside
      {rows.data(), 3, 2, 16, -1, 0}, {big.data(), 2048, 1, 2048 * 4, 0, 0},  // too wide
  };
  for (const Case& c : refused)
    EXPECT_EQ(Keep(PlatCreateImageCursor(c.pixels, c.width, c.height, c.stride, c.hotX, c.hotY)),
              nullptr)
        << c.width << "x" << c.height << " stride " << c.stride << " hot " << c.hotX << ","
        << c.hotY;
}

TEST_F(HeadlessCursors, AWindowGoesBackToTheArrowWhenItsCursorIsDestroyed) {
  PlatWindow* other = MakeWindow("test:other");
  // Not passed to Keep, because the test destroys this cursor itself and uses the old pointer
  // afterwards.
  PlatCursor* hand = PlatCreateSystemCursor(PLAT_CURSOR_HAND);
  PlatCursor* wait = Keep(PlatCreateSystemCursor(PLAT_CURSOR_WAIT));
  PlatSetWindowCursor(window, hand);
  PlatSetWindowCursor(other, wait);
  EXPECT_EQ(PlatGetWindowCursor(window), hand);
  PlatDestroyCursor(hand);
  // Null stands for the arrow: the window has no cursor of its own any more.
  EXPECT_EQ(PlatGetWindowCursor(window), nullptr);
  EXPECT_EQ(PlatGetWindowCursor(other), wait) << "other windows keep theirs";
  PlatSetWindowCursor(window, hand);  // a destroyed cursor is not taken
  EXPECT_EQ(PlatGetWindowCursor(window), nullptr);
  PlatDestroyCursor(hand);  // twice is harmless
  PlatSetWindowCursor(other, nullptr);
  EXPECT_EQ(PlatGetWindowCursor(other), nullptr);
}

TEST_F(HeadlessCursors, WindowIconsAreKeptOrRefused) {
  // Rows of 40 bytes hold 10 pixels, so an 8-pixel icon leaves 8 bytes of padding per row that its
  // stored 128 bytes must not include, while 16 pixels would need 64 bytes.
  std::vector<uint8_t> pixels(size_t(40) * 32, 7);
  PlatSetWindowIcon(window, pixels.data(), 8, 4, 40);
  EXPECT_EQ(window->iconWidth, 8);
  EXPECT_EQ(window->iconHeight, 4);
  EXPECT_EQ(window->icon.size(), size_t(8) * 4 * 4);
  PlatSetWindowIcon(window, pixels.data(), 16, 4, 40);  // rows shorter than 16 pixels: refused
  // A refused icon leaves the earlier one in place.
  EXPECT_EQ(window->iconWidth, 8);
  PlatSetWindowIcon(window, nullptr, 0, 0, 0);
  EXPECT_TRUE(window->icon.empty()) << "back to the program's own";
  // Passes by returning: a null window has to be tolerated.
  PlatSetWindowIcon(nullptr, pixels.data(), 8, 4, 40);
}

TEST_F(HeadlessCursors, TheTrayIconNeedsALiveOwnerAndGoesWithIt) {
  EXPECT_EQ(PlatShowTrayIcon(nullptr, nullptr, "tip"), -1);
  EXPECT_FALSE(PlatTrayIconShown());
  std::vector<uint8_t> picture(16 * 16 * 4, 9);
  PlatWindow* owner = MakeWindow("test:owner");
  EXPECT_EQ(PlatShowTrayIcon(owner, picture.data(), "tip"), 0);
  // The picture may be null, but the owner may not.
  EXPECT_EQ(PlatShowTrayIcon(owner, nullptr, "new tip"), 0) << "an update";
  EXPECT_TRUE(PlatTrayIconShown());
  PlatDestroyWindow(owner);
  EXPECT_FALSE(PlatTrayIconShown()) << "clicks would reach nobody";
  PlatTrayClicked(WM_LBUTTONDOWN);  // nothing to post to
  // Other messages may be waiting, so the whole queue is drained and each one checked.
  PlatMsg msg;
  while (PlatPeekMessage(&msg, true)) EXPECT_NE(msg.message, PLAT_TRAY_MESSAGE);
}

}  // namespace
