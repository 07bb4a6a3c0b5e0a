// The window commands inside a headless engine: a script window made from a title alone, one
// refused without a title, a picture size change resizing the window by the same amounts, root
// layers changing hands, drag layers and window shapes from layer pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_commands.h"
#include "core/errors.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_tree.h"
#include "unit/app/replay_engine.h"

namespace {

// The fixture's tests hand a short script to StartGame, step the headless engine with Frames and
// then compare the engine's window records with what the platform layer reports, so a command has
// to change both. Layers that a script names are built after StartGame and before the frame in
// which the command looks them up. The shape rectangle test at the end needs no engine and works
// on literal pixels.
class WindowCommands : public ReplayEngine {
 protected:
  // Starts a game whose SYSTEM thread runs `body` once and then waits.
  void StartGame(const std::string& body) {
    // The body must end with a newline because "loop" is appended straight after it. It stands
    // before the loop, so its commands run once while the thread stays alive on one-frame waits.
    GameConfigFields config;
    config.mainScript = "*SYSTEM_START\n" + body + "loop\n  Wait frames=1\nend\n";
    Start("", {}, config);
  }
  // Looks the handle up on each call, so a window opened or closed by a later frame is seen; it is
  // null while the slot has no window.
  PlatWindow* Hwnd(int index) { return gEngine.windows[index]->hwnd; }
};

// A plain layer under W0 with a picture of `width` x `height` filled by `pixel(x, y)`.
template <typename Fill>
Layer* MakeLayer(const char* path, int x, int y, int width, int height, uint8_t hasAlpha,
                 Fill pixel) {
  ObjectNode* node = CreateObjectNode(gLayers.root, path, false, 10);
  Layer* layer = NewLayerRecord(node);
  layer->x = x, layer->y = y, layer->width = width, layer->height = height;
  layer->hasAlpha = hasAlpha;
  // The picture has no padding between rows, so pixel (col, row) lies at row * width + col.
  layer->pixels = AllocPixels(width, height);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) layer->pixels[row * width + col] = pixel(col, row);
  MarkInParent(node);
  return layer;
}

TEST_F(WindowCommands, ATitleAloneMakesA128By128WindowAtTheCorner) {
  StartGame("WindowSet window=2 title=\"sub\"\n");
  Frames(2);
  ASSERT_NE(Hwnd(2), nullptr);
  EXPECT_EQ(gEngine.windowOpen[2], 1);
  // The lookup name is the instance name, "_sub_" and the window index, so finding the same handle
  // proves the name was built for slot 2.
  EXPECT_EQ(PlatFindWindow((gEngine.instanceName + "_sub_2").c_str()), Hwnd(2));
  int width = 0, height = 0;
  PlatGetClientSize(Hwnd(2), &width, &height);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 128);
  PlatRect rect{};
  PlatGetWindowRect(Hwnd(2), &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_TRUE(PlatIsWindowVisible(Hwnd(2))) << "script windows show at once";
  EXPECT_EQ(gEngine.windows[2]->title, "sub");
}

TEST_F(WindowCommands, ANewWindowWithoutATitleIsRefusedAndNothingIsMade) {
  StartGame("WindowSet window=1 width=200\n");
  // The refusal is reported on stderr; the text is captured only to keep it out of the test
  // output, and the code is read from the error reports instead.
  testing::internal::CaptureStderr();
  Frames(1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetErrorReports().lastCode, 101320);
  EXPECT_EQ(Hwnd(1), nullptr);
  // A slot without a window holds -1, an open one 1.
  EXPECT_EQ(gEngine.windowOpen[1], -1);
  EXPECT_EQ(PlatFindWindow((gEngine.instanceName + "_sub_1").c_str()), nullptr);
}

TEST_F(WindowCommands, ChangingThePictureSizeResizesTheWindowByTheSameAmounts) {
  StartGame("WindowSet window=1 title=\"w\" width=300 height=200\nWait frames=2\n"
            "WindowSet window=1 width=340 height=150\n");
  // The first measurement falls inside the script's two-frame wait, while the window still has its
  // 300 x 200 picture; the next three frames carry the script past the second command.
  Frames(2);
  PlatRect before{};
  PlatGetWindowRect(Hwnd(1), &before);
  Frames(3);
  PlatRect after{};
  PlatGetWindowRect(Hwnd(1), &after);
  // Width goes from 300 to 340 and height from 200 to 150. Comparing outer rectangles by
  // difference cancels the borders, so their size need not be known.
  EXPECT_EQ((after.right - after.left) - (before.right - before.left), 40);
  EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), -50);
  EXPECT_EQ(after.left, before.left) << "the window keeps its place";
  EXPECT_EQ(gEngine.windows[1]->width, 340);
  EXPECT_EQ(gEngine.windows[1]->height, 150);
}

TEST_F(WindowCommands, ARootLayerChangesHands) {
  StartGame("Wait frames=1\nWindowSet window=1 title=\"w\" root=\":/W1/\"\n"
            "Wait frames=1\nWindowSet window=1 root=\":/W2/\"\n");
  ASSERT_NE(CreateFolderLayer("W1", 50, 40, 2), nullptr);
  ASSERT_NE(CreateFolderLayer("W2", 60, 30, 3), nullptr);
  ObjectNode* w1 = FindObjectQuiet(gLayers.root, "W1", 1);
  ObjectNode* w2 = FindObjectQuiet(gLayers.root, "W2", 1);
  // Two frames cover the first wait and the change to W1, the next two the second wait and the
  // change to W2.
  Frames(2);
  EXPECT_EQ(gEngine.windows[1]->rootLayer, w1);
  EXPECT_EQ(LayerOf(w1)->isWindowRoot, 1);
  Frames(2);
  EXPECT_EQ(gEngine.windows[1]->rootLayer, w2);
  EXPECT_EQ(LayerOf(w1)->isWindowRoot, 0) << "the old root is no root any more";
  EXPECT_EQ(LayerOf(w2)->isWindowRoot, 1);
  // Window 0 has a root of its own, which the exchange in window 1 must not touch.
  EXPECT_EQ(LayerOf(static_cast<ObjectNode*>(gEngine.windows[0]->rootLayer))->isWindowRoot, 1);
}

TEST_F(WindowCommands, ADragLayerMovesTheWindowWhereItHasColour) {
  StartGame("Wait frames=1\nWindowSet window=0 dragLayer=\"handle\"\n");
  // Left half opaque, right half transparent.
  MakeLayer("W0/handle", 10, 20, 8, 4, 1,
            [](int x, int) { return x < 4 ? 0xFF808080u : 0x00808080u; });
  EXPECT_FALSE(DragLayerPixelSet(0, 11, 21)) << "no drag layer yet";
  Frames(2);
  // The layer sits at (10, 20), so window point (11, 21) is its pixel (1, 1), in the opaque half.
  // Point (15, 21) is pixel (5, 1), in the transparent half, and y = 24 is row 4, one below the
  // last.
  EXPECT_TRUE(DragLayerPixelSet(0, 11, 21));
  EXPECT_FALSE(DragLayerPixelSet(0, 15, 21)) << "transparent";
  EXPECT_FALSE(DragLayerPixelSet(0, 9, 21)) << "outside the layer";
  EXPECT_FALSE(DragLayerPixelSet(0, 11, 24));
  EXPECT_FALSE(DragLayerPixelSet(1, 11, 21)) << "another window's";
  // The window is still set to this layer when it goes, so the query below must cope with a layer
  // that no longer exists.
  DeleteLayer(FindObjectQuiet(gLayers.root, "W0/handle", 0));
  EXPECT_FALSE(DragLayerPixelSet(0, 11, 21)) << "a deleted layer drags nothing";
}

TEST_F(WindowCommands, AShapeComesFromTheLayersPictureUnlessItHasTooManyPieces) {
  StartGame("Wait frames=1\nWindowSet window=0 shape=\"checks\"\nWait frames=1\n"
            "WindowSet window=0 shape=\"round\"\n");
  // 64 x 64 checks: 2048 runs, more than a shape may have.
  MakeLayer("W0/checks", 0, 0, 64, 64, 0,
            [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
  MakeLayer("W0/round", 0, 0, 16, 16, 0, [](int x, int y) {
    const int dx = x - 8, dy = y - 8;
    // A disc of radius just under 7 around (8, 8). Both colours are opaque, so only the colour
    // separates the shape from its surroundings.
    return dx * dx + dy * dy < 49 ? 0xFF204060u : 0xFF000000u;
  });
  // The checks have 32 separate white runs in each of 64 rows, hence 2048. The first two frames
  // try them, the next two the disc.
  Frames(2);
  EXPECT_FALSE(PlatHasWindowShape(Hwnd(0))) << "too many pieces: the window stays as it was";
  Frames(2);
  EXPECT_TRUE(PlatHasWindowShape(Hwnd(0)));
}

// Expected rectangles are listed row by row from left to right, with right and bottom exclusive.
struct ShapeCase {
  const char* what;
  int width, height;
  std::vector<uint32_t> pixels;
  std::vector<PlatRect> rects;
};

TEST(ShapeRectangles, EveryRunOfPixelsThatAreNotBlackIsOneRectangle) {
  // `t` has zero alpha and the smallest possible blue, so it must count as set, while opaque black
  // `k` must not.
  const uint32_t k = 0xFF000000u, w = 0xFFFFFFFFu, t = 0x00000001u;
  const ShapeCase cases[] = {
      {"all black", 3, 2, {k, k, k, k, k, k}, {}},
      {"one run per row", 3, 2, {w, w, k, k, w, w}, {{0, 0, 2, 1}, {1, 1, 3, 2}}},
      {"two runs in a row", 5, 1, {w, k, w, w, k}, {{0, 0, 1, 1}, {2, 0, 4, 1}}},
      {"alpha does not count, colour does", 2, 1, {0x00000000u, t}, {{1, 0, 2, 1}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlatRect> out(8);
    int count = ShapeRectangles(c.pixels.data(), c.width, c.height, c.width, out.data(), 8);
    // Stops the case on a wrong count, since the loop below would otherwise index past the
    // expected rectangles.
    ASSERT_EQ(count, int(c.rects.size()));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(out[i].left, c.rects[i].left);
      EXPECT_EQ(out[i].top, c.rects[i].top);
      EXPECT_EQ(out[i].right, c.rects[i].right);
      EXPECT_EQ(out[i].bottom, c.rects[i].bottom);
    }
  }
  // More runs than room: all are counted, only the room is written.
  std::vector<uint32_t> stripes = {w, k, w, k, w};
  std::vector<PlatRect> two(2);
  // The runs start at columns 0, 2 and 4. A result above the room given, 3 against 2, is how a
  // caller learns that the list is incomplete.
  EXPECT_EQ(ShapeRectangles(stripes.data(), 5, 1, 5, two.data(), 2), 3);
}

}  // namespace
