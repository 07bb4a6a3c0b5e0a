// layer_draw_filters_test.cpp: the LayerDraw operations on one layer's picture, called directly
// with a filled DrawCall on both primitive sets: the colour filters, flips, blur and mosaic
// against plain references, threshold and the fills with their alpha-flag rules, the pixel
// shuffle by its invariants and its generator, copies with every property, trim and margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/errors.h"
#include "core/worker_pool.h"
#include "gfx/image/gif_decode.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_draw.h"
#include "gfx/layer_draw_internal.h"
#include "unit/gfx/draw_call_util.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "gfx_test_util.h"
#include "layer_tree_fixture.h"
#include "platform/platform.h"

namespace {

// ---- pictures -------------------------------------------------------------------------------

struct Picture {
  int width = 0, height = 0;
  // Row by row, width * height entries. An empty vector stands for no picture at all, and Make
  // then creates a layer without pixels.
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Channels count from the lowest byte: 0 blue, 1 green, 2 red, 3 alpha. The references rely on
// this order when they loop over the first three.
int Byte(uint32_t pixel, int channel) { return int(pixel >> (8 * channel)) & 0xFF; }
// Each argument must already be in 0..255. A larger or negative one would spill into the
// neighbouring channels, so the references clamp before they call it.
uint32_t Pixel(int b, int g, int r, int a) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// Every byte drawn at random, so extremes, alpha 0 and alpha 255 all turn up.
Picture Noise(int width, int height, uint32_t seed) {
  // The same size and seed give the same picture again, which lets tests rebuild an expected
  // picture instead of keeping a copy.
  std::mt19937 rng(seed);
  Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
  for (uint32_t& px : p.pixels) px = uint32_t(rng());
  return p;
}

Picture Crop(const Picture& p, int x1, int y1, int x2, int y2) {
  // Both corners belong to the rectangle, as in the draw calls: (1, 1)-(5, 3) gives 5 x 3 pixels.
  Picture out{x2 - x1 + 1, y2 - y1 + 1, {}};
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) out.pixels.push_back(p.at(x, y));
  return out;
}

Picture PictureOf(const Layer* layer) {
  // Takes a copy, so the result stays usable after the operation replaces the layer's buffer or
  // the layer is deleted.
  Picture p{layer->width, layer->height, {}};
  if (layer->pixels)
    p.pixels.assign(layer->pixels, layer->pixels + size_t(layer->width) * size_t(layer->height));
  return p;
}

::testing::AssertionResult Same(const Picture& expected, const Picture& actual) {
  // The sizes are compared first because the loops index both pictures by the expected size.
  if (expected.width != actual.width || expected.height != actual.height)
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height
                                         << ", expected " << expected.width << "x"
                                         << expected.height;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      if (expected.at(x, y) != actual.at(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                             << actual.at(x, y) << ", expected "
                                             << expected.at(x, y);
  return ::testing::AssertionSuccess();
}

// ---- references, written from the formulas ----------------------------------------------------

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Rounds down for negative values too, where C++ division would cut toward zero: Floor(-1328, 128)
// is -11, while -1328 / 128 is -10. The darkening side of the colour formulas differs by one
// without it.
int Floor(int a, int b) { return int(ref::Fl(a, b)); }  // b > 0

// Applies `channel(c, channelIndex, p)` to B, G and R of every pixel; alpha is kept.
template <typename Fn>
Picture PerChannel(const Picture& in, Fn channel) {
  Picture out = in;
  for (uint32_t& px : out.pixels)
    px = Pixel(channel(Byte(px, 0), 0), channel(Byte(px, 1), 1), channel(Byte(px, 2), 2),
               Byte(px, 3));
  return out;
}

Picture RefBrightness(const Picture& in, int64_t p, bool) {
  // 128 is neutral. With P = 256 the channel 127 rises to 255 and 200 is clamped there; with P = 0
  // the channel 200 falls to 72 and 127 is clamped to 0.
  return PerChannel(in, [p](int c, int) { return Clamp(c + int(p) - 128); });
}

Picture RefColourBalance(const Picture& in, int64_t p, bool) {
  return PerChannel(in, [p](int c, int channel) {
    // P carries one setting per channel, blue in the lowest byte, like a pixel.
    const int v = int(p >> (8 * channel)) & 0xFF;
    // At most one of the two is above 0, so a channel is either raised toward 255 or lowered
    // toward 0; at 128 it does not move. With v = 64 a channel of 200 loses 200 * 64 / 128 = 100.
    // Both moves end inside 0..255, so no clamp is needed.
    const int up = std::max(v - 128, 0), down = std::max(128 - v, 0);
    return c + Floor((255 - c) * up, 128) - Floor(c * down, 128);
  });
}

// Raising: the largest step t <= s (in 1/128) that keeps each channel in range, the same for all
// three channels. Lowering: a straight move toward the grey.
uint32_t RefSaturatePixel(uint32_t px, int p) {
  int c[3] = {Byte(px, 0), Byte(px, 1), Byte(px, 2)};
  // The grey is the plain mean of the three channels, cut to a whole number: 200, 100 and 50 give
  // 350 / 3 = 116.
  const int g = (c[0] + c[1] + c[2]) / 3;
  int out[3];
  if (p >= 128) {
    // Starts from the full step and is only ever made smaller by the channels that would leave the
    // range.
    int t = p - 128;
    for (int i = 0; i < 3; ++i) {
      const int moved = c[i] + Floor((c[i] - g) * (p - 128), 128);
      // A channel that passes 255 lies above the grey, so the divisor is positive here; one that
      // falls below 0 lies under it, so in the next line both operands are negative or zero and
      // the quotient is not negative.
      if (moved > 255) t = std::min(t, (255 - c[i]) * 128 / (c[i] - g));
      if (moved < 0) t = std::min(t, -c[i] * 128 / (c[i] - g));
    }
    // Needs its own loop: the common step is known only after all three channels have been looked
    // at. Stopping each channel by itself would change the proportions between them.
    for (int i = 0; i < 3; ++i) out[i] = c[i] + Floor((c[i] - g) * t, 128);
  } else {
    // P = 0 lands exactly on the grey. P = 64 goes half the way: with grey 100 a channel of 150
    // becomes 125.
    for (int i = 0; i < 3; ++i) out[i] = c[i] + Floor((g - c[i]) * (128 - p), 128);
  }
  return Pixel(out[0], out[1], out[2], Byte(px, 3));
}

Picture RefSaturation(const Picture& in, int64_t p, bool) {
  Picture out = in;
  for (uint32_t& px : out.pixels) px = RefSaturatePixel(px, int(p));
  return out;
}

Picture RefSepia(const Picture& in, int64_t, bool) {
  Picture out = in;
  for (uint32_t& px : out.pixels) {
    // The weights add up to 1024, and the second factor 1024 makes this the brightness with 20
    // fraction bits, which the division by `mega` takes off again. White gives 255 * 1048576.
    const int64_t l = int64_t(117 * Byte(px, 0) + 601 * Byte(px, 1) + 306 * Byte(px, 2)) * 1024;
    const int64_t mega = 1 << 20;
    // Blue and green only lose a constant, so they are clamped at 0 alone; red only gains one, so
    // it is clamped at 255 alone. For white, blue comes to 221039855 / 1048576, which is 210,
    // while red passes 255 and is held there.
    px = Pixel(int(std::max<int64_t>(ref::Fl(l - 46347025, mega), 0)),
               int(std::max<int64_t>(ref::Fl(l - 287585, mega), 0)),
               int(std::min<int64_t>(ref::Fl(l + 18748416, mega), 255)), Byte(px, 3));
  }
  return out;
}

Picture RefNegative(const Picture& in, int64_t, bool) {
  return PerChannel(in, [](int c, int) { return 255 - c; });
}

Picture RefFlipVertical(const Picture& in, int64_t, bool) {
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) out.at(x, y) = in.at(x, in.height - 1 - y);
  // The source is a separate picture, so a row already replaced in `out` is not read again; the
  // middle row of an odd height maps onto itself.
  return out;
}

Picture RefFlipHorizontal(const Picture& in, int64_t, bool) {
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) out.at(x, y) = in.at(in.width - 1 - x, y);
  return out;
}

// One pass of the box average: every pixel from the pixels within r along (dx, dy).
Picture BoxPass(const Picture& in, int r, int dx, int dy, int channels) {
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      int sum[4] = {0, 0, 0, 0}, count = 0;
      // The window is 2r + 1 pixels long and centred on the pixel.
      for (int k = -r; k <= r; ++k) {
        const int sx = x + k * dx, sy = y + k * dy;
        // Places outside the picture are left out of both the sum and the count, so a border pixel
        // is the mean of fewer neighbours and does not darken. The pixel itself is always inside,
        // so the count cannot be 0.
        if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) continue;
        for (int c = 0; c < 4; ++c) sum[c] += Byte(in.at(sx, sy), c);
        ++count;
      }
      int b[4];
      // With three channels the alpha byte is taken from the input unchanged. The averages are cut
      // to whole numbers.
      for (int c = 0; c < 4; ++c) b[c] = c < channels ? sum[c] / count : Byte(in.at(x, y), c);
      out.at(x, y) = Pixel(b[0], b[1], b[2], b[3]);
    }
  return out;
}

Picture RefBlur(const Picture& in, int64_t p, bool hasAlpha) {
  // P = 0 acts as radius 1, so there is no setting that leaves the picture as it is. Alpha is
  // blurred only if the layer uses it.
  const int r = std::max(int(p), 1), channels = hasAlpha ? 4 : 3;
  // Rows first, then columns. The first pass already cuts its averages to whole numbers, so
  // swapping the passes could give other bytes.
  return BoxPass(BoxPass(in, r, 1, 0, channels), r, 0, 1, channels);
}

// Pixels whose floor((x - width/2) / P) and floor((y - height/2) / P) agree share a block.
Picture RefMosaic(const Picture& in, int64_t p, bool) {
  if (p < 2) return in;
  const int size = int(p);
  auto key = [&](int x, int y) {
    // Rounding down matters left of and above the centre. On a width of 10 with P = 4, x = 2 gives
    // -3 / 4, which must be block -1; cutting toward zero would put it in block 0 together with x
    // = 5 to 8.
    return std::make_pair(Floor(x - in.width / 2, size), Floor(y - in.height / 2, size));
  };
  std::map<std::pair<int, int>, std::array<int, 4>> sums;  // B, G, R, count
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      std::array<int, 4>& s = sums[key(x, y)];
      for (int c = 0; c < 3; ++c) s[size_t(c)] += Byte(in.at(x, y), c);
      ++s[3];
    }
  Picture out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      // Each key looked up here was entered by the first loop with at least its own pixel, so the
      // count is at least 1.
      const std::array<int, 4>& s = sums[key(x, y)];
      // Only the colours are averaged; each pixel keeps its own alpha.
      out.at(x, y) = Pixel(s[0] / s[3], s[1] / s[3], s[2] / s[3], Byte(in.at(x, y), 3));
    }
  return out;
}

Picture RefCopy(const Picture& in, int64_t, bool) { return in; }

// ---- the fixture ----------------------------------------------------------------------------

// The shared layer tree (W0 of 64 x 48), run once per primitive set.
class LayerDrawFilters : public LayerTreeFixture,
                         public ::testing::WithParamInterface<PrimitiveLevel> {
 protected:
  void SetUp() override {
    LayerTreeFixture::SetUp();
    // An ASSERT that fails in the base SetUp leaves only that function, so this one has to stop by
    // itself before it uses a fixture that is not ready.
    if (HasFatalFailure()) return;
    InstallPrimitiveLevel(GetParam());
    // Puts the generator at a known start for each test, so a shuffle gives the same result on
    // every run.
    SeedFilterRandom(1);
  }
  void TearDown() override {
    LayerTreeFixture::TearDown();
    // The chosen set stays installed after the test, so it is put back to SSE2 for whatever runs
    // next.
    InstallPrimitiveLevel(kLevelSse2);
  }

  // A plain layer holding `picture` (none: a layer without pixels).
  static ObjectNode* Make(const char* path, const Picture& picture, uint8_t hasAlpha = 0) {
    ObjectNode* node = CreateObjectNode(gLayers.root, path, false, 1);
    EXPECT_NE(node, nullptr);
    Layer* layer = NewLayerRecord(node);
    layer->hasAlpha = hasAlpha;
    // An empty picture skips this block, and the record stays without pixels; the tests for layers
    // without a picture depend on that.
    if (!picture.pixels.empty()) {
      layer->width = picture.width;
      layer->height = picture.height;
      // The layer gets a buffer of its own from the pixel allocator, so operations can replace it
      // without touching the test's Picture.
      layer->pixels = AllocPixels(picture.width, picture.height);
      memcpy(layer->pixels, picture.pixels.data(), picture.pixels.size() * 4);
    }
    return node;
  }

  // A call on S (and D) with P and the whole picture of S as the rectangle.
  static DrawCall Call(int selector, int64_t p, ObjectNode* s, ObjectNode* d = nullptr) {
    return MakeDrawCall(s, d, selector, 1, p);
  }
  // The corners are inclusive. The margins tests pass their four margins through the same fields,
  // so the values may be negative or extreme there. The flag tells the call that the numbers were
  // given and are not the default of the whole picture.
  static void SetRectangle(DrawCall* call, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    call->x1 = x1, call->y1 = y1, call->x2 = x2, call->y2 = y2;
    call->rectangleGiven = true;
  }
};

// Each TEST_P below runs twice, once per primitive set, against the same expected values; this is
// what holds the two sets to identical results.
INSTANTIATE_TEST_SUITE_P(Sets, LayerDrawFilters,
                         ::testing::Values(kLevelBaseline, kLevelSse2),
                         [](const ::testing::TestParamInfo<PrimitiveLevel>& info) {
                           return std::string(info.param == kLevelBaseline ? "Baseline" : "Sse2");
                         });

// An operation returns 0 when it has done its work and also when there is no picture to work on;
// the margins test shows -1 for a refused size.
typedef int (*Operation)(DrawCall*);
// A reference gets the picture already cut to the rectangle. For blur and mosaic this matters: the
// rectangle's borders count as the picture's borders, and pixels outside it have no influence.
typedef Picture (*Reference)(const Picture& in, int64_t p, bool hasAlpha);

// Size of the picture, then the inclusive corners of the rectangle.
struct RectangleCase {
  int width, height, x1, y1, x2, y2;
};
// Odd sizes; whole pictures, inner rectangles, a one-pixel picture.
const RectangleCase kRectangles[] = {
    {7, 5, 0, 0, 6, 4}, {7, 5, 1, 1, 5, 3}, {13, 3, 0, 0, 12, 2}, {13, 3, 4, 0, 12, 1},
    {1, 1, 0, 0, 0, 0}, {37, 6, 0, 0, 36, 5}, {37, 6, 2, 1, 35, 5},
};

struct FilterCase {
  const char* name;
  Operation operation;
  Reference reference;
  int64_t p;
};

// The settings cover the ends of the range, the neutral value and its neighbours. 0x7F8081, for
// example, lowers red by one step, leaves green alone and raises blue by one step. Blur radii 17
// and 256 reach past the borders of the smaller pictures.
const FilterCase kFilters[] = {
    {"brightness", DrawBrightness, RefBrightness, 0},
    {"brightness", DrawBrightness, RefBrightness, 1},
    {"brightness", DrawBrightness, RefBrightness, 90},
    {"brightness", DrawBrightness, RefBrightness, 128},
    {"brightness", DrawBrightness, RefBrightness, 200},
    {"brightness", DrawBrightness, RefBrightness, 256},
    {"colour balance", DrawColourBalance, RefColourBalance, 0x808080},
    {"colour balance", DrawColourBalance, RefColourBalance, 0},
    {"colour balance", DrawColourBalance, RefColourBalance, 0xFFFFFF},
    {"colour balance", DrawColourBalance, RefColourBalance, 0x12C0FF},
    {"colour balance", DrawColourBalance, RefColourBalance, 0x7F8081},
    {"saturation", DrawSaturation, RefSaturation, 0},
    {"saturation", DrawSaturation, RefSaturation, 50},
    {"saturation", DrawSaturation, RefSaturation, 127},
    {"saturation", DrawSaturation, RefSaturation, 128},
    {"saturation", DrawSaturation, RefSaturation, 129},
    {"saturation", DrawSaturation, RefSaturation, 200},
    {"saturation", DrawSaturation, RefSaturation, 256},
    {"sepia", DrawSepia, RefSepia, 0},
    {"sepia", DrawSepia, RefSepia, 16777215},
    {"negative", DrawNegative, RefNegative, 0},
    {"negative", DrawNegative, RefNegative, 1},
    {"vertical flip", DrawFlipVertical, RefFlipVertical, 0},
    {"horizontal flip", DrawFlipHorizontal, RefFlipHorizontal, 1},
    {"blur", DrawBlur, RefBlur, 0},
    {"blur", DrawBlur, RefBlur, 1},
    {"blur", DrawBlur, RefBlur, 2},
    {"blur", DrawBlur, RefBlur, 5},
    {"blur", DrawBlur, RefBlur, 17},
    {"blur", DrawBlur, RefBlur, 256},
    {"mosaic", DrawMosaic, RefMosaic, 0},
    {"mosaic", DrawMosaic, RefMosaic, 1},
    {"mosaic", DrawMosaic, RefMosaic, 2},
    {"mosaic", DrawMosaic, RefMosaic, 3},
    {"mosaic", DrawMosaic, RefMosaic, 4},
    {"mosaic", DrawMosaic, RefMosaic, 256},
    {"copy", DrawCopy, RefCopy, 0},
};

// Every rectangle filter, every rectangle, with and without a destination, S with and without
// alpha: the target holds the reference of the rectangle (so S without destination is cropped),
// S is left alone when D takes the result, and D takes S's alpha flag.
TEST_P(LayerDrawFilters, RectangleFiltersMatchTheirReferences) {
  // Counts up per combination, so each gets its own noise, and since the order of the loops is
  // fixed a failing case comes back with the same pixels.
  uint32_t seed = 1;
  for (const FilterCase& filter : kFilters)
    for (const RectangleCase& rc : kRectangles)
      for (int withDest = 0; withDest < 2; ++withDest)
        for (uint8_t hasAlpha = 0; hasAlpha < 2; ++hasAlpha) {
          if (filter.operation == DrawCopy && !withDest) continue;  // a copy needs D
          SCOPED_TRACE(::testing::Message()
                       << filter.name << " P=" << filter.p << " on " << rc.width << "x"
                       << rc.height << " rectangle (" << rc.x1 << ", " << rc.y1 << ")-(" << rc.x2
                       << ", " << rc.y2 << ")" << (withDest ? " into D" : "")
                       << " hasAlpha=" << int(hasAlpha));
          const Picture picture = Noise(rc.width, rc.height, seed++);
          ObjectNode* s = Make("W0/s", picture, hasAlpha);
          // D starts with another size than any of the rectangles and with the opposite alpha
          // flag, so a result that was not fully taken over shows up in one of the checks below.
          ObjectNode* d = withDest ? Make("W0/d", Noise(3, 2, 99), uint8_t(!hasAlpha)) : nullptr;
          DrawCall call = Call(0, filter.p, s, d);
          SetRectangle(&call, rc.x1, rc.y1, rc.x2, rc.y2);
          ASSERT_EQ(filter.operation(&call), 0);
          const Picture expected =
              filter.reference(Crop(picture, rc.x1, rc.y1, rc.x2, rc.y2), filter.p, hasAlpha);
          // An assertion rather than an expectation: one wrong filter would otherwise fill the
          // output with failures from the remaining combinations.
          ASSERT_TRUE(Same(expected, PictureOf(LayerOf(withDest ? d : s))));
          if (withDest) {
            EXPECT_TRUE(Same(picture, PictureOf(LayerOf(s)))) << "S is left alone";
            EXPECT_EQ(LayerOf(d)->hasAlpha, hasAlpha) << "D takes S's alpha flag";
          }
          // The next combination creates layers under the same paths, so these have to go first.
          DeleteLayer(s);
          DeleteLayer(d);
        }
  EXPECT_EQ(GetErrorReports().count, 0);
}

// Values worked out by hand, apart from the references above.
TEST_P(LayerDrawFilters, ColourFiltersGiveTheWorkedValues) {
  // One pixel in, one pixel out. Nothing here depends on neighbours, so a wrong byte points
  // straight at the formula.
  struct Case {
    Operation operation;
    int64_t p;
    uint32_t in, out;
  } const cases[] = {
      {DrawBrightness, 256, Pixel(0, 127, 200, 9), Pixel(128, 255, 255, 9)},
      {DrawBrightness, 0, Pixel(0, 127, 200, 9), Pixel(0, 0, 72, 9)},
      {DrawBrightness, 128, Pixel(1, 2, 3, 4), Pixel(1, 2, 3, 4)},
      // 255 lifts by (255 - c) * 127 / 128 only: 0 becomes 253, 0 takes a channel to 0.
      {DrawColourBalance, 0x00FF80, Pixel(0, 0, 0, 255), Pixel(0, 253, 0, 255)},
      {DrawColourBalance, 0x00FF80, Pixel(200, 100, 250, 7), Pixel(200, 253, 0, 7)},
      // Grey 100; s = 64 moves every channel half its distance away from the grey.
      {DrawSaturation, 192, Pixel(150, 100, 50, 1), Pixel(175, 100, 25, 1)},
      {DrawSaturation, 256, Pixel(150, 100, 50, 1), Pixel(200, 100, 0, 1)},
      // Grey 116: blue would pass 255, so t = 55 * 128 / 84 = 83 for every channel.
      {DrawSaturation, 256, Pixel(200, 100, 50, 1), Pixel(254, 89, 7, 1)},
      // Grey 103: red would fall below 0 first, t = 10 * 128 / 93 = 13.
      {DrawSaturation, 256, Pixel(200, 100, 10, 1), Pixel(209, 99, 0, 1)},
      // A channel at 0 below the grey cannot move: the pixel keeps its colour.
      {DrawSaturation, 256, Pixel(200, 100, 0, 1), Pixel(200, 100, 0, 1)},
      {DrawSaturation, 0, Pixel(150, 100, 50, 1), Pixel(100, 100, 100, 1)},
      {DrawSepia, 0, Pixel(255, 255, 255, 3), Pixel(210, 254, 255, 3)},
      {DrawSepia, 0, Pixel(0, 0, 0, 3), Pixel(0, 0, 17, 3)},
      {DrawNegative, 0, Pixel(0, 100, 255, 77), Pixel(255, 155, 0, 77)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "P=" << c.p << " on " << std::hex << c.in);
    ObjectNode* s = Make("W0/s", Picture{1, 1, {c.in}});
    DrawCall call = Call(0, c.p, s);
    ASSERT_EQ(c.operation(&call), 0);
    EXPECT_EQ(LayerOf(s)->pixels[0], c.out) << std::hex << LayerOf(s)->pixels[0];
    DeleteLayer(s);
  }
}

// The blocks' edges run through the middle of the picture: on 10 pixels with P = 4 the edges lie
// at 5 and 4 pixels either side of it (1, 5, 9), so the blocks are 0, 1..4, 5..8 and 9.
TEST_P(LayerDrawFilters, MosaicBlocksMeetAtTheCentre) {
  Picture row{10, 1, {}};
  // Blue rises by 10 per column, so each block's mean names its members: columns 1 to 4 give (10 +
  // 20 + 30 + 40) / 4 = 25 and columns 5 to 8 give 65. The first and last columns stand alone and
  // keep 0 and 90.
  for (int x = 0; x < 10; ++x) row.pixels.push_back(Pixel(x * 10, 0, 0, 255));
  ObjectNode* s = Make("W0/s", row);
  DrawCall call = Call(39, 4, s);
  ASSERT_EQ(DrawMosaic(&call), 0);
  const int expected[10] = {0, 25, 25, 25, 25, 65, 65, 65, 65, 90};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(Byte(LayerOf(s)->pixels[x], 0), expected[x]) << x;
}

// Threshold: the whole picture of S with the rectangle turned black or white (alpha kept).
TEST_P(LayerDrawFilters, ThresholdTurnsTheRectangleBlackOrWhite) {
  struct Case {
    int64_t p;
    int x1, y1, x2, y2;
  } const cases[] = {{0, 0, 0, 6, 4}, {256, 0, 0, 6, 4}, {100, 0, 0, 6, 4},
                     {128, 1, 2, 5, 3}, {1, 6, 4, 6, 4}};
  for (const Case& c : cases)
    for (int withDest = 0; withDest < 2; ++withDest) {
      SCOPED_TRACE(::testing::Message() << "P=" << c.p << (withDest ? " into D" : ""));
      const Picture picture = Noise(7, 5, uint32_t(c.p) + 5);
      ObjectNode* s = Make("W0/s", picture, 1);
      ObjectNode* d = withDest ? Make("W0/d", Noise(2, 2, 3)) : nullptr;
      DrawCall call = Call(36, c.p, s, d);
      SetRectangle(&call, c.x1, c.y1, c.x2, c.y2);
      ASSERT_EQ(DrawThreshold(&call), 0);
      // Starts from the whole picture, because pixels outside the rectangle must come through
      // unchanged, also when the result goes to D.
      Picture expected = picture;
      for (int y = c.y1; y <= c.y2; ++y)
        for (int x = c.x1; x <= c.x2; ++x) {
          const uint32_t px = picture.at(x, y);
          // Comparing the sum with 3 * P avoids rounding a mean: at P = 100 a sum of 300 is white
          // and 299 is black. The largest sum is 765, so P = 256, which asks for 768, can make no
          // pixel white.
          const bool white = Byte(px, 0) + Byte(px, 1) + Byte(px, 2) >= 3 * c.p;
          expected.at(x, y) = (px & 0xFF000000u) | (white ? 0xFFFFFFu : 0u);
        }
      // The edge values: 0 makes every pixel white, 256 every pixel black.
      const Layer* target = LayerOf(withDest ? d : s);
      if (c.p == 0 || c.p == 256) {
        // 35 is 7 * 5, the whole picture; both edge values are used with the full rectangle, so
        // every pixel can be checked.
        for (int i = 0; i < 35; ++i)
          EXPECT_EQ(target->pixels[i] & 0xFFFFFFu, c.p == 0 ? 0xFFFFFFu : 0u) << i;
      }
      EXPECT_TRUE(Same(expected, PictureOf(target)));
      if (withDest) {
        EXPECT_TRUE(Same(picture, PictureOf(LayerOf(s))));
        EXPECT_EQ(LayerOf(d)->hasAlpha, 1);
      }
      DeleteLayer(s);
      DeleteLayer(d);
    }
}

// The fills change the rectangle only; 43 keeps the alpha flag, 44 and 45 set it unless the
// whole picture ends up opaque, and with D and P above 1 D's flag is set whatever S's was.
TEST_P(LayerDrawFilters, FillsChangeTheRectangleAndFollowTheAlphaFlagRules) {
  // The flag S starts with is part of each case because the rules may leave it alone: setting
  // alpha 255 on the whole picture keeps 0 as 0 and 1 as 1. On a part only, the noise around it is
  // not opaque, and the flag becomes 1.
  struct Case {
    Operation operation;
    int64_t p;
    bool whole, withDest;
    uint8_t sourceAlpha, expectedAlpha;
  } const cases[] = {
      {DrawFillColour, 0xFF0000, true, false, 0, 0},
      {DrawFillColour, 0xFF0000, false, false, 1, 1},
      {DrawFillColour, 0xFF0000, true, true, 0, 1},
      {DrawFillColour, 1, true, true, 0, 0},
      {DrawFillColour, 0, false, true, 1, 1},
      {DrawSetAlpha, 255, true, false, 0, 0},
      {DrawSetAlpha, 255, true, false, 1, 1},
      {DrawSetAlpha, 255, false, false, 0, 1},
      {DrawSetAlpha, 128, true, false, 0, 1},
      {DrawSetAlpha, 0x1FF, true, true, 0, 1},
      {DrawSetAlpha, 1, true, true, 0, 1},
      {DrawFillPixel, 0xFF123456, true, false, 0, 0},
      {DrawFillPixel, 0x80123456, true, false, 0, 1},
      {DrawFillPixel, 0xFF123456, false, false, 0, 1},
      {DrawFillPixel, 0xFF123456, true, true, 0, 1},
      {DrawFillPixel, 1, true, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "P=" << std::hex << c.p << (c.whole ? " whole" : "")
                                      << (c.withDest ? " into D" : ""));
    const Picture picture = Noise(13, 3, 7);
    ObjectNode* s = Make("W0/s", picture, c.sourceAlpha);
    // D starts with the opposite of S's flag, so a flag that was simply left as it was in D cannot
    // pass for one derived from S where the two differ.
    ObjectNode* d = c.withDest ? Make("W0/d", Noise(1, 1, 8), uint8_t(!c.sourceAlpha)) : nullptr;
    DrawCall call = Call(0, c.p, s, d);
    // The partial rectangle is (2, 1)-(10, 2) and leaves pixels untouched on the left, on the
    // right and above.
    const int x1 = c.whole ? 0 : 2, y1 = c.whole ? 0 : 1, x2 = c.whole ? 12 : 10, y2 = 2;
    SetRectangle(&call, x1, y1, x2, y2);
    ASSERT_EQ(c.operation(&call), 0);
    Picture expected = picture;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) {
        uint32_t& px = expected.at(x, y);
        // Operation 43 uses the low 24 bits of P and makes the pixel opaque. 44 replaces only the
        // alpha byte, by the low 8 bits of P, so 0x1FF means 255. 45 stores all 32 bits as they
        // are.
        if (c.operation == DrawFillColour) px = 0xFF000000u | uint32_t(c.p & 0xFFFFFF);
        if (c.operation == DrawSetAlpha) px = (px & 0xFFFFFFu) | uint32_t(c.p & 0xFF) << 24;
        if (c.operation == DrawFillPixel) px = uint32_t(c.p);
      }
    const Layer* target = LayerOf(c.withDest ? d : s);
    EXPECT_TRUE(Same(expected, PictureOf(target)));
    EXPECT_EQ(target->hasAlpha, c.expectedAlpha);
    if (c.withDest) {
      // With a destination the source must come out unchanged, even though the fill works on a
      // copy of its whole picture.
      EXPECT_TRUE(Same(picture, PictureOf(LayerOf(s))));
    }
    DeleteLayer(s);
    DeleteLayer(d);
  }
}

// Changes in place are marked in the parent folder.
TEST_P(LayerDrawFilters, ChangesInPlaceAreMarkedInTheFolder) {
  const Operation operations[] = {DrawThreshold, DrawFillColour, DrawSetAlpha, DrawFillPixel};
  for (Operation operation : operations) {
    ObjectNode* s = Make("W0/s", Noise(7, 5, 2));
    LayerOf(s)->x = 20;
    LayerOf(s)->y = 10;
    // Creating the layer can leave marks in the folder as well, so they are cleared just before
    // the operation.
    ResetChangeRecords();
    DrawCall call = Call(0, 100, s);
    ASSERT_EQ(operation(&call), 0);
    const Layer* w0 = LayerOf(static_cast<ObjectNode*>(window_->rootLayer));
    ASSERT_EQ(w0->dirtyValid, 1);
    // The 7 x 5 layer at (20, 10) covers columns 20..26 and rows 10..14. The mark has to contain
    // that box but may be larger, hence the inequalities.
    EXPECT_LE(w0->dirtyLeft, 20);
    EXPECT_LE(w0->dirtyTop, 10);
    EXPECT_GE(w0->dirtyRight, 26);
    EXPECT_GE(w0->dirtyBottom, 14);
    DeleteLayer(s);
  }
}

// ---- pixel shuffle --------------------------------------------------------------------------

std::vector<uint32_t> SortedColours(const Picture& p) {
  std::vector<uint32_t> colours;
  // Alpha is masked off because it does not travel with the colour. Sorting makes two pictures
  // comparable by which colours they hold and how often, whatever the positions.
  for (uint32_t px : p.pixels) colours.push_back(px & 0xFFFFFFu);
  std::sort(colours.begin(), colours.end());
  return colours;
}

// Colours only move: their multiset is kept, the alpha bytes stay where they were, and a large
// P moves them.
TEST_P(LayerDrawFilters, ShuffleKeepsTheColoursAndLeavesAlphaInPlace) {
  const int64_t values[] = {2, 3, 7, 64, 256};
  const RectangleCase sizes[] = {{7, 5, 0, 0, 6, 4}, {13, 3, 0, 0, 12, 2}, {2, 2, 0, 0, 1, 1},
                                 {1, 9, 0, 0, 0, 8}};
  for (int64_t p : values)
    for (const RectangleCase& size : sizes) {
      SCOPED_TRACE(::testing::Message() << "P=" << p << " on " << size.width << "x" << size.height);
      const Picture picture = Noise(size.width, size.height, uint32_t(p));
      ObjectNode* s = Make("W0/s", picture);
      DrawCall call = Call(41, p, s);
      ASSERT_EQ(DrawShuffle(&call), 0);
      const Picture result = PictureOf(LayerOf(s));
      ASSERT_EQ(result.width, picture.width);
      ASSERT_EQ(result.height, picture.height);
      EXPECT_EQ(SortedColours(result), SortedColours(picture));
      // Alpha is compared place by place, since the sorted colours say nothing about it.
      for (size_t i = 0; i < picture.pixels.size(); ++i)
        ASSERT_EQ(result.pixels[i] >> 24, picture.pixels[i] >> 24) << i;
      if (size.width == 1) {
        EXPECT_TRUE(Same(picture, result)) << "no 2 x 2 block fits";
      }
      // Movement is asked for only with the largest P on a picture with many different colours; a
      // weak shuffle of a tiny picture may end where it began.
      if (p == 256 && size.width == 7) {
        EXPECT_FALSE(Same(picture, result)) << "the colours move";
      }
      DeleteLayer(s);
    }
}

// One sweep on an even height: both passes use the same 2 x 2 blocks from column 0, so each of
// those blocks keeps its four colours and the odd last column is not touched.
TEST_P(LayerDrawFilters, OneSweepMovesColoursInsideTheAlignedBlocks) {
  const Picture picture = Noise(7, 4, 21);
  ObjectNode* s = Make("W0/s", picture);
  DrawCall call = Call(41, 2, s);
  ASSERT_EQ(DrawShuffle(&call), 0);
  const Picture result = PictureOf(LayerOf(s));
  for (int y = 0; y < 4; y += 2)
    for (int x = 0; x + 1 < 7; x += 2)
      EXPECT_EQ(SortedColours(Crop(result, x, y, x + 1, y + 1)),
                SortedColours(Crop(picture, x, y, x + 1, y + 1)))
          << x << ", " << y;
  for (int y = 0; y < 4; ++y) EXPECT_EQ(result.at(6, y), picture.at(6, y));
}

TEST_P(LayerDrawFilters, ShuffleBelowTwoIsAPlainCopy) {
  // P = 0 and P = 1 must not move anything, yet D still receives the picture and its size.
  for (int64_t p : {0, 1})
    for (int withDest = 0; withDest < 2; ++withDest) {
      const Picture picture = Noise(7, 5, 4);
      ObjectNode* s = Make("W0/s", picture);
      ObjectNode* d = withDest ? Make("W0/d", Noise(2, 2, 1)) : nullptr;
      DrawCall call = Call(41, p, s, d);
      ASSERT_EQ(DrawShuffle(&call), 0);
      EXPECT_TRUE(Same(picture, PictureOf(LayerOf(withDest ? d : s))));
      DeleteLayer(s);
      DeleteLayer(d);
    }
}

// ---- copies ---------------------------------------------------------------------------------

void SetName(char** name, const char* text) {
  // Replaces an earlier name if there is one; free accepts a null pointer.
  free(*name);
  *name = static_cast<char*>(calloc(1, kLayerNameSize));
  // The buffer is cleared and has the fixed name size, so the text must be shorter than
  // kLayerNameSize to leave room for its final zero.
  strcpy(*name, text);
}

// 48 copies the rectangle and the drawing properties, gives D names of its own and drops D's
// GIF frames; 49 copies the picture and the alpha flag only.
TEST_P(LayerDrawFilters, CopiesTakeTheRectangleAndAllTheirProperties) {
  for (int all = 0; all < 2; ++all) {
    SCOPED_TRACE(all ? "48" : "49");
    const Picture picture = Noise(13, 3, 11);
    ObjectNode* s = Make("W0/s", picture, 1);
    ObjectNode* d = Make("W0/d", Noise(4, 4, 12), 0);
    Layer *sl = LayerOf(s), *dl = LayerOf(d);
    // Each property differs from the default of a new record, so a property that was not copied is
    // noticed in D.
    sl->visible = 0, sl->opacity = 77, sl->x = -5, sl->y = 9, sl->maskLevel = 100;
    sl->maskSoftness = 30, sl->blendMode = 4;
    SetName(&sl->maskName, "W0/mask");
    SetName(&sl->auxName, "aux");
    // An empty table is enough: the checks look only at whether D still has one after the copy.
    dl->gifFrames = calloc(1, sizeof(GifFrameTable));
    SetName(&dl->auxName, "old aux of D");
    DrawCall call = Call(all ? 48 : 49, 0, s, d);
    SetRectangle(&call, 2, 1, 11, 2);
    // Both selectors run on the same data, so the branches below show exactly what they differ in.
    ASSERT_EQ((all ? DrawCopyAll : DrawCopy)(&call), 0);
    EXPECT_TRUE(Same(Crop(picture, 2, 1, 11, 2), PictureOf(dl)));
    EXPECT_TRUE(Same(picture, PictureOf(sl)));
    EXPECT_EQ(dl->hasAlpha, 1);
    if (all) {
      EXPECT_EQ(dl->visible, 0);
      EXPECT_EQ(dl->opacity, 77);
      EXPECT_EQ(dl->x, -5);
      EXPECT_EQ(dl->y, 9);
      EXPECT_EQ(dl->maskLevel, 100);
      EXPECT_EQ(dl->maskSoftness, 30);
      EXPECT_EQ(dl->blendMode, 4);
      // Each record must have its own buffer, because either layer can be renamed or deleted
      // without the other.
      ASSERT_NE(dl->maskName, nullptr);
      EXPECT_NE(dl->maskName, sl->maskName) << "D owns its own name buffer";
      EXPECT_STREQ(dl->maskName, "W0/mask");
      EXPECT_STREQ(dl->auxName, "aux");
      EXPECT_EQ(dl->gifFrames, nullptr);
    } else {
      // After 49 these are still the values of a new record and D's own names and frames: only the
      // picture and the alpha flag have crossed over.
      EXPECT_EQ(dl->visible, 1);
      EXPECT_EQ(dl->opacity, 256);
      EXPECT_EQ(dl->x, 0);
      EXPECT_EQ(dl->maskName, nullptr);
      EXPECT_STREQ(dl->auxName, "old aux of D");
      EXPECT_NE(dl->gifFrames, nullptr);
    }
    DeleteLayer(s);
    DeleteLayer(d);
  }
}

TEST_P(LayerDrawFilters, CopyAllDropsTheNamesSHasNot) {
  ObjectNode* s = Make("W0/s", Noise(3, 3, 1));
  ObjectNode* d = Make("W0/d", Noise(3, 3, 2));
  // S has no mask name while D has one. A copy that only wrote names present in S would leave D
  // pointing at its old mask.
  SetName(&LayerOf(d)->maskName, "W0/old");
  DrawCall call = Call(48, 0, s, d);
  ASSERT_EQ(DrawCopyAll(&call), 0);
  EXPECT_EQ(LayerOf(d)->maskName, nullptr);
}

// A name filling the whole buffer without its terminating zero is cut to 260 bytes.
TEST_P(LayerDrawFilters, CopyAllCutsAnOverlongName) {
  ObjectNode* s = Make("W0/s", Noise(3, 3, 1));
  ObjectNode* d = Make("W0/d", Noise(3, 3, 2));
  Layer* sl = LayerOf(s);
  sl->auxName = static_cast<char*>(malloc(kLayerNameSize));
  // No zero ends this name, so reading it as an ordinary string would run past the buffer. The
  // copy has to stop by size and end the result itself, which leaves kLayerNameSize - 1
  // characters.
  memset(sl->auxName, 'a', kLayerNameSize);
  DrawCall call = Call(48, 0, s, d);
  ASSERT_EQ(DrawCopyAll(&call), 0);
  EXPECT_EQ(strlen(LayerOf(d)->auxName), size_t(kLayerNameSize - 1));
}

// ---- trim -----------------------------------------------------------------------------------

// A 9 x 7 picture whose visible pixels (alpha not 0; one of alpha 1) span columns 2..6 and rows
// 1..4; everything else is transparent with colour left in it.
Picture TrimPicture() {
  Picture p{9, 7, std::vector<uint32_t>(63, 0x00123456u)};
  // Each side of the box hangs on one pixel: this one gives the left edge, (6, 1) gives the right
  // and the top, and (4, 4) gives the bottom.
  p.at(2, 3) = Pixel(1, 2, 3, 255);
  p.at(6, 1) = Pixel(4, 5, 6, 1);
  p.at(4, 4) = Pixel(7, 8, 9, 200);
  return p;
}

TEST_P(LayerDrawFilters, TrimMovesTheChosenEdgesToTheVisibleBox) {
  // P is a set of bits, one per edge: 8 top, 4 bottom, 2 left, 1 right. So 10 = 8 + 2 moves the
  // top and the left edge and keeps the other two, 15 moves all four, and 0 leaves the full
  // picture.
  struct Case {
    int64_t p;
    int x1, y1, x2, y2;
  } const cases[] = {{0, 0, 0, 8, 6}, {15, 2, 1, 6, 4}, {8, 0, 1, 8, 6}, {4, 0, 0, 8, 4},
                     {2, 2, 0, 8, 6}, {1, 0, 0, 6, 6}, {10, 2, 1, 8, 6}, {5, 0, 0, 6, 4}};
  for (const Case& c : cases)
    for (int withDest = 0; withDest < 2; ++withDest) {
      SCOPED_TRACE(::testing::Message() << "P=" << c.p << (withDest ? " into D" : ""));
      const Picture picture = TrimPicture();
      ObjectNode* s = Make("W0/s", picture, 1);
      ObjectNode* d = withDest ? Make("W0/d", Noise(3, 3, 1), 0) : nullptr;
      DrawCall call = Call(33, c.p, s, d);
      ASSERT_EQ(DrawTrim(&call), 0);
      EXPECT_TRUE(
          Same(Crop(picture, c.x1, c.y1, c.x2, c.y2), PictureOf(LayerOf(withDest ? d : s))));
      if (withDest) {
        EXPECT_TRUE(Same(picture, PictureOf(LayerOf(s))));
        EXPECT_EQ(LayerOf(d)->hasAlpha, 1);
      }
      DeleteLayer(s);
      DeleteLayer(d);
    }
}

TEST_P(LayerDrawFilters, TrimReusesADestinationOfTheBoxSize) {
  ObjectNode* s = Make("W0/s", TrimPicture());
  // The box is 5 x 4, the size D already has, so its buffer must be kept; an unchanged address
  // proves it.
  ObjectNode* d = Make("W0/d", Noise(5, 4, 1));
  const uint32_t* buffer = LayerOf(d)->pixels;
  DrawCall call = Call(33, 15, s, d);
  ASSERT_EQ(DrawTrim(&call), 0);
  EXPECT_EQ(LayerOf(d)->pixels, buffer);
  EXPECT_TRUE(Same(Crop(TrimPicture(), 2, 1, 6, 4), PictureOf(LayerOf(d))));
}

// Nothing visible: there is no box to trim to, and the picture stays as it is.
TEST_P(LayerDrawFilters, TrimKeepsAPictureWithNothingVisible) {
  const Picture clear{5, 3, std::vector<uint32_t>(15, 0x00808080u)};
  ObjectNode* s = Make("W0/s", clear);
  ObjectNode* d = Make("W0/d", Noise(2, 2, 1));
  DrawCall call = Call(33, 15, s);
  // All four edges are asked for, so only the missing box can explain the unchanged picture. With
  // a destination the same request becomes a full copy.
  ASSERT_EQ(DrawTrim(&call), 0);
  EXPECT_TRUE(Same(clear, PictureOf(LayerOf(s))));
  call = Call(33, 15, s, d);
  ASSERT_EQ(DrawTrim(&call), 0);
  EXPECT_TRUE(Same(clear, PictureOf(LayerOf(d))));
}

// ---- margins --------------------------------------------------------------------------------

// The new picture is transparent grey with S at (left, top); positive margins give alpha.
TEST_P(LayerDrawFilters, MarginsGrowOrCutThePicture) {
  struct Case {
    int width, height;
    int64_t left, top, right, bottom;
    uint8_t expectedAlpha;
  } const cases[] = {
      {100, 50, -10, -10, -10, -10, 0},
      {7, 5, 3, 2, 1, 4, 1},
      {7, 5, -2, 1, 0, -1, 1},
      {7, 5, 0, 0, 0, 0, 0},
      {7, 5, -1, -1, -1, 3, 1},  // one positive margin is enough for alpha
      {7, 5, -6, -4, 0, 0, 0},
      {7, 5, 0, 0, -6, -4, 0},
      {7, 5, -INT64_MAX, 0, INT64_MAX, 0, 1},  // S moved wholly out of a picture of its size
  };
  for (const Case& c : cases)
    for (int withDest = 0; withDest < 2; ++withDest) {
      SCOPED_TRACE(::testing::Message() << c.left << " " << c.top << " " << c.right << " "
                                        << c.bottom << (withDest ? " into D" : ""));
      const Picture picture = Noise(c.width, c.height, 5);
      ObjectNode* s = Make("W0/s", picture, 0);
      // D starts with the alpha flag set, while several cases expect 0, so the operation has to
      // write the flag in both directions.
      ObjectNode* d = withDest ? Make("W0/d", Noise(2, 2, 1), 1) : nullptr;
      DrawCall call = Call(34, 0, s, d);
      SetRectangle(&call, c.left, c.top, c.right, c.bottom);
      ASSERT_EQ(DrawMargins(&call), 0);
      // Adding left and width before right keeps the sum in range even for the extreme case:
      // -INT64_MAX + 7 + INT64_MAX is 7. The 7 x 5 case with margins 3, 2, 1, 4 grows to 11 x 11.
      Picture expected{int(c.left + c.width + c.right), int(c.top + c.height + c.bottom), {}};
      expected.pixels.assign(size_t(expected.width) * size_t(expected.height), 0x00808080u);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const int64_t tx = x + c.left, ty = y + c.top;
          // A negative margin pushes part of S outside the new picture, and those pixels are
          // dropped. In the extreme case none of them lands inside, so the whole result stays
          // transparent grey.
          if (tx >= 0 && ty >= 0 && tx < expected.width && ty < expected.height)
            expected.at(int(tx), int(ty)) = picture.at(x, y);
        }
      const Layer* target = LayerOf(withDest ? d : s);
      EXPECT_TRUE(Same(expected, PictureOf(target)));
      EXPECT_EQ(target->hasAlpha, c.expectedAlpha);
      if (c.width == 100) {
        EXPECT_EQ(target->width, 80);
        EXPECT_EQ(target->height, 30);
      }
      DeleteLayer(s);
      DeleteLayer(d);
    }
}

// Margins that leave no picture, or one past the largest picture, show the message box and fail
// with the picture untouched.
TEST_P(LayerDrawFilters, MarginsLeavingNoPictureShowTheMessageAndFail) {
  // The huge margins check the sum itself. With 64-bit wrapping, twice INT64_MAX plus 7 would come
  // out as 5, and twice -INT64_MAX plus 7 as 9, both of which look like usable widths. The smaller
  // cases reach a size of exactly 0, go below it, or make a width of 8197.
  const int64_t big = INT64_MAX;
  const int64_t cases[][4] = {{-3, 0, -4, 0}, {0, -5, 0, 0}, {-50, -50, -50, -50},
                              {8190, 0, 0, 0}, {big, 0, big, 0}, {0, big, 0, 1},
                              {-big, 0, -big, 0}};
  for (const auto& m : cases) {
    SCOPED_TRACE(::testing::Message() << m[0] << " " << m[1] << " " << m[2] << " " << m[3]);
    const Picture picture = Noise(7, 5, 2);
    ObjectNode* s = Make("W0/s", picture);
    DrawCall call = Call(34, 0, s);
    SetRectangle(&call, m[0], m[1], m[2], m[3]);
    ::testing::internal::CaptureStderr();
    // The message box of the test platform writes to the standard error stream, which is why that
    // is captured around the call.
    EXPECT_EQ(DrawMargins(&call), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("msgbox:  | リサイズ後のサイズが不正です。"), std::string::npos) << err;
    // The size must be refused before anything is replaced, so S still has its old pixels.
    EXPECT_TRUE(Same(picture, PictureOf(LayerOf(s))));
    DeleteLayer(s);
  }
  EXPECT_EQ(GetErrorReports().count, 0) << "a message box, not an error report";
}

// ---- layers without a picture ---------------------------------------------------------------

TEST_P(LayerDrawFilters, ALayerWithoutPictureIsLeftAlone) {
  // Every operation tested in this fixture is listed; a new one that works on a layer's pixels
  // belongs here as well.
  const Operation operations[] = {
      DrawSaturation, DrawColourBalance, DrawSepia,   DrawTrim,       DrawMargins,
      DrawBrightness, DrawThreshold,     DrawFlipVertical, DrawFlipHorizontal, DrawMosaic,
      DrawBlur,       DrawShuffle,       DrawNegative, DrawFillColour, DrawSetAlpha,
      DrawFillPixel,  DrawCopyAll,       DrawCopy};
  for (int withDest = 0; withDest < 2; ++withDest)
    for (Operation operation : operations) {
      ObjectNode* s = Make("W0/s", Picture{});
      ObjectNode* d = withDest ? Make("W0/d", Noise(2, 3, 1)) : nullptr;
      DrawCall call = Call(0, 5, s, d);
      // A missing picture counts as nothing to do, so the result is 0 and no error is reported.
      EXPECT_EQ(operation(&call), 0);
      EXPECT_EQ(LayerOf(s)->pixels, nullptr);
      if (d) {
        // D keeps the picture it had; the expected one is rebuilt from the same size and seed.
        EXPECT_TRUE(Same(Noise(2, 3, 1), PictureOf(LayerOf(d))));
      }
      DeleteLayer(s);
      DeleteLayer(d);
    }
  EXPECT_EQ(GetErrorReports().count, 0);
}

// ---- the generator --------------------------------------------------------------------------

// The C runtime's rand(): seeded with 1 it gives its well-known first values.
TEST(FilterRandom, RepeatsTheRuntimeSequence) {
  SeedFilterRandom(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int value : expected) EXPECT_EQ(NextFilterRandom(), value);
  // The largest seed must not disturb the range: the generator still returns 15-bit values from 0
  // to 32767.
  SeedFilterRandom(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    const int value = NextFilterRandom();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
}

// Both primitive sets shuffle to the same bytes from the same seed.
TEST(FilterRandom, BothSetsShuffleAlike) {
  std::vector<uint32_t> results[2];
  const PrimitiveLevel levels[2] = {kLevelBaseline, kLevelSse2};
  // This test uses no fixture, so it has to make sure of the tables itself.
  BuildTablesOnce();
  for (int i = 0; i < 2; ++i) {
    InstallPrimitiveLevel(levels[i]);
    // The record and the node live on the stack and belong to no tree, so nothing here needs
    // creating or deleting through the layer functions.
    Layer layer{};
    layer.width = 13;
    layer.height = 9;
    layer.pixels = AllocPixels(13, 9);
    const Picture picture = Noise(13, 9, 3);
    memcpy(layer.pixels, picture.pixels.data(), picture.pixels.size() * 4);
    ObjectNode node{};
    node.payload = &layer;
    DrawCall call;
    call.sourceNode = &node;
    call.source = &layer;
    call.p = 200;
    // The corner is inclusive, so 12 and 8 are the last column and row of the 13 x 9 picture.
    call.x2 = 12;
    call.y2 = 8;
    // Seeded inside the loop, so both sets draw the same random numbers; seeding once before it
    // would let the second run continue the first one's sequence.
    SeedFilterRandom(77);
    ASSERT_EQ(DrawShuffle(&call), 0);
    results[i].assign(layer.pixels, layer.pixels + 13 * 9);
    // Frees the pointer found in the record, not the one allocated above, so this holds even if
    // the operation has put another buffer in its place.
    FreePixels(layer.pixels);
  }
  InstallPrimitiveLevel(kLevelSse2);
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
