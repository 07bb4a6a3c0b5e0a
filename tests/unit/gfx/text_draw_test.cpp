// Drawing a rasterised character into a layer: the box must fit, the gradient, one-bit and
// anti-aliased pixels with both blends, and the ink counts of 4 x 4 blocks.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/image/pixel_buffer.h"
#include "gfx/layer.h"
#include "gfx/text_draw.h"

namespace {

// A white (inkless) one-bit cell; Ink() blackens pixels.
struct Cell {
  explicit Cell(int side) : side(side), bits(size_t(side) * side / 8, 0xFF) {}
  void Ink(int x, int y) { bits[size_t(y) * side / 8 + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8))); }
  void InkRect(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) Ink(x, y);
  }
  GlyphBitmap View() const { return GlyphBitmap{bits.data(), side, size_t(side) / 8}; }
  int side;
  std::vector<uint8_t> bits;
};

struct TestLayer {
  TestLayer(int w, int h, uint32_t fill) {
    layer.width = w;
    layer.height = h;
    layer.pixels = AllocPixels(w, h);
    for (int i = 0; i < w * h; ++i) layer.pixels[i] = fill;
    // The spare pixels after the picture, to see a write past the last row.
    layer.pixels[w * h] = fill;
  }
  ~TestLayer() { FreePixels(layer.pixels); }
  uint32_t At(int x, int y) const { return layer.pixels[y * layer.width + x]; }
  Layer layer = {};
};

GlyphStyle Style(int size, int height, bool antialias, bool blend, int32_t top = 0xFFFFFF,
                 int32_t bottom = -1) {
  return GlyphStyle{top, bottom, size, height, antialias, blend};
}

TEST(TextDraw, ACharacterBoxCrossingTheLayerByOnePixelIsNotDrawn) {
  struct Case {
    int x, y;
    bool drawn;
  } cases[] = {
      {6, 2, true},    // right edge at column 9 of 10, bottom at row 9 of 10
      {7, 2, false},   // one column past the right edge
      {6, 3, false},   // one row past the bottom
      {-1, 0, false},  // left of the layer
      {0, -1, false},  // above it
  };
  Cell cell(64);
  cell.InkRect(0, 0, 64, 64);
  for (const Case& c : cases) {
    TestLayer t(10, 10, 0xFF123456);
    DrawGlyph(&t.layer, cell.View(), Style(4, 8, false, false), c.x, c.y);
    int changed = 0;
    for (int i = 0; i < 100; ++i) changed += t.layer.pixels[i] != 0xFF123456;
    EXPECT_EQ(changed, c.drawn ? 32 : 0) << c.x << "," << c.y;
    EXPECT_EQ(t.layer.hasAlpha, 1);
  }
}

TEST(TextDraw, RowColoursRunFromTopToBottomAndMinusOneIsFlat) {
  EXPECT_EQ(GlyphRowColour(0xFF0000, 0x0000FF, 0, 20), 0xFF0000u);
  EXPECT_EQ(GlyphRowColour(0xFF0000, 0x0000FF, 19, 20), 0x0000FFu) << "the last row is pure blue";
  EXPECT_EQ(GlyphRowColour(0xFF0000, 0x0000FF, 10, 20), uint32_t(255 - 255 * 10 / 19) << 16 |
                                                           uint32_t(255 * 10 / 19));
  EXPECT_EQ(GlyphRowColour(0x336699, -1, 13, 20), 0x336699u);
  EXPECT_EQ(GlyphRowColour(0x336699, 0x000000, 0, 1), 0x336699u) << "one row has the top colour";

  // Drawn: a fully inked 20-row character, red to blue.
  Cell cell(64);
  cell.InkRect(0, 0, 64, 64);
  TestLayer t(20, 20, 0);
  DrawGlyph(&t.layer, cell.View(), Style(20, 20, false, false, 0xFF0000, 0x0000FF), 0, 0);
  EXPECT_EQ(t.At(5, 0), 0xFFFF0000u);
  EXPECT_EQ(t.At(5, 19), 0xFF0000FFu);
}

TEST(TextDraw, SixteenInkedSubPixelsGiveAlpha255AndFifteenGive240) {
  EXPECT_EQ(CoverageAlpha(16), 255);
  EXPECT_EQ(CoverageAlpha(15), 240);
  EXPECT_EQ(CoverageAlpha(0), 0);
  Cell cell(64);
  cell.InkRect(0, 0, 4, 4);  // output pixel 0: all 16
  cell.InkRect(4, 0, 4, 4);  // output pixel 1: 15 of them
  cell.bits[0 * 8 + 0] |= 0x01;  // un-ink (7, 0)
  TestLayer t(8, 8, 0xFF000000);
  DrawGlyph(&t.layer, cell.View(), Style(2, 1, true, false, 0x00FF00), 0, 0);
  EXPECT_EQ(t.At(0, 0), 0xFF00FF00u);
  EXPECT_EQ(t.At(1, 0), 0xF000FF00u);
}

TEST(TextDraw, AntialiasedReplaceClearsTheBackgroundAndBlendKeepsIt) {
  Cell cell(64);
  cell.InkRect(0, 0, 4, 16);  // the first output column is inked, the rest is background
  for (bool blend : {false, true}) {
    TestLayer t(8, 8, 0xFF808080);  // opaque grey
    DrawGlyph(&t.layer, cell.View(), Style(4, 4, true, blend, 0xFFFFFF), 0, 0);
    EXPECT_EQ(t.At(0, 0), 0xFFFFFFFFu) << blend;
    EXPECT_EQ(t.At(1, 0), blend ? 0xFF808080u : 0x00FFFFFFu)
        << "replace leaves the row colour with alpha 0; blend keeps the old pixel";
    EXPECT_EQ(t.At(4, 0), 0xFF808080u) << "outside the box";
  }
}

TEST(TextDraw, OneBitReplacePaintsTheBoxAndBlendOnlyTheInk) {
  Cell cell(64);
  cell.Ink(1, 0);
  for (bool blend : {false, true}) {
    TestLayer t(4, 4, 0x00112233);
    DrawGlyph(&t.layer, cell.View(), Style(2, 1, false, blend, 0xABCDEF), 0, 0);
    EXPECT_EQ(t.At(1, 0), 0xFFABCDEFu);
    EXPECT_EQ(t.At(0, 0), blend ? 0x00112233u : 0xFF000000u) << blend;
    EXPECT_EQ(t.At(2, 0), 0x00112233u) << "outside the box";
  }
}

TEST(TextDraw, BlendingOverMixesByCoverageAndOldAlpha) {
  // 8 inked sub-pixels: a = 128; over a half-transparent old pixel.
  Cell cell(64);
  cell.InkRect(0, 0, 2, 4);
  TestLayer t(4, 4, 0x80204060);
  DrawGlyph(&t.layer, cell.View(), Style(2, 1, true, true, 0xFF0000), 0, 0);
  const int a = 128, oldA = 0x80;
  const int newA = oldA + a - (((a + 1) * oldA) >> 8);
  auto mix = [&](int old, int colour) { return old + (colour - old) * (a + 1) / (newA + 1); };
  const uint32_t expected = uint32_t(newA) << 24 | uint32_t(mix(0x20, 0xFF)) << 16 |
                            uint32_t(mix(0x40, 0)) << 8 | uint32_t(mix(0x60, 0));
  EXPECT_EQ(t.At(0, 0), expected);
}

TEST(TextDraw, AnOddSizedAntialiasedBoxAtTheRightEdgeStaysInItsRow) {
  // Size 3 draws 4 anti-aliased pixels per row; the fourth would land on the next row's first.
  Cell cell(64);
  cell.InkRect(0, 0, 64, 64);
  TestLayer t(5, 3, 0xFF000000);
  DrawGlyph(&t.layer, cell.View(), Style(3, 2, true, false, 0xFFFFFF), 2, 0);
  EXPECT_EQ(t.At(4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(t.At(0, 1), 0xFF000000u) << "nothing wrapped into the next row";
}

TEST(TextDraw, TheGlyphIsStretchedToTheBoxHeight) {
  // A 4-pixel glyph (plain size) with only its row 1 inked, drawn 8 rows high: rows 2 and 3 of
  // the box show it (row r samples glyph row 100 r / 200).
  Cell cell(64);
  cell.InkRect(0, 1, 4, 1);
  TestLayer t(4, 8, 0);
  DrawGlyph(&t.layer, cell.View(), Style(4, 8, false, true, 0xFFFFFF), 0, 0);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(t.At(0, r) != 0, r == 2 || r == 3) << r;
}

}  // namespace
