// Layer tiles: how a layer is cut into tiles, the refusals, and (in the child run under Xvfb
// started by GpuPresenter.DrawsThroughMesaSoftwareGlUnderXvfb) the tiles drawn on the GPU's
// off-screen surface by every blend mode, compared with the blend formulas worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "gfx/layer.h"
#include "gfx/layer_tiles.h"
#include "gfx/primitives.h"
#include "gfx/renderer.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "core/object_tree.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The grid

TEST(LayerTileGrid, SidesArePowersOfTwoFrom16To8192CappedWhenACapIsSet) {
  struct Case {
    int length, cap;
    std::vector<int32_t> sides;  // empty: refused
  };
  // Full tiles of the cap, or of 8192 without one, are taken first, and the rest is rounded up to
  // a power of two of at least 16. Length 20000 takes 8192 twice and leaves 3616, which needs
  // 4096. Length 250 with cap 100 leaves 50, which needs 64.
  const Case cases[] = {
      {1, 0, {16}},
      {16, 0, {16}},
      {17, 0, {32}},
      {100, 0, {128}},
      {4097, 0, {8192}},
      {8193, 0, {8192, 16}},
      {20000, 0, {8192, 8192, 4096}},
      {100, 32, {32, 32, 32, 16}},
      {250, 100, {100, 100, 64}},  // a cap need not be a power of two
      {31 * 16, 16, std::vector<int32_t>(31, 16)},
      {31 * 16 + 1, 16, {}},  // a 32nd tile would be needed
      {9000, 1, {}},
  };
  for (const Case& c : cases) {
    int32_t sides[32] = {};
    const int count = SplitTileSizes(c.length, c.cap, sides);
    if (c.sides.empty()) {
      EXPECT_EQ(count, -1) << c.length << " cap " << c.cap;
      continue;
    }
    // A count of -1 would make an invalid range, so it is turned into an empty list and shows up
    // as an ordinary mismatch.
    EXPECT_EQ(std::vector<int32_t>(sides, sides + (count > 0 ? count : 0)), c.sides)
        << c.length << " cap " << c.cap;
  }
}

// Holds one layer record on a headless platform that has no GPU. A build here fails either at the
// grid limits or, when the grid fits, at making a texture, and both ways show a message that Build
// captures.
class LayerTilesHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    layer = AllocLayerRecord();
    ASSERT_NE(layer, nullptr);
  }
  void TearDown() override {
    FreeLayerRecord(layer);
    // The settings are global, so caps set by one test must be put back before the next one runs.
    gLayerTiles.settings = LayerTileSettings();
    ReleaseLayerTileBuffers();
    PlatShutdown();
  }
  // Builds from a picture of w x h and returns the message boxes shown.
  std::string Build(int w, int h, int* result) {
    std::vector<uint32_t> picture(size_t(w) * h, 0xFF102030u);
    // The headless platform writes message boxes to stderr. Capturing starts just before the build
    // and ends right after it, so the text belongs to this build alone.
    testing::internal::CaptureStderr();
    *result = BuildLayerTiles(layer, picture.data(), w, h, false);
    return testing::internal::GetCapturedStderr();
  }
  Layer* layer = nullptr;
};

TEST_F(LayerTilesHeadless, GridsBeyondTheRecordAreRefusedWithTheirMessage) {
  struct Case {
    int width, height, capWidth, capHeight;
    const char* message;
  };
  // A length of 512 at cap 16 needs 32 tiles, one more than a side may have, while the other side
  // needs a single tile, so just one limit is broken. The last case has 17 x 16 = 272 tiles and is
  // reported with the message for columns.
  const Case cases[] = {
      {32 * 16, 16, 16, 16, "TXNUM Overflow Error."},
      {16, 32 * 16, 16, 16, "TYNUM Overflow Error."},
      // 17 x 16 tiles fit each side but not the record's 256 texture slots.
      {17 * 16, 16 * 16, 16, 16, "TXNUM Overflow Error."},
  };
  for (const Case& c : cases) {
    gLayerTiles.settings.capWidth = c.capWidth;
    gLayerTiles.settings.capHeight = c.capHeight;
    int result = 0;
    const std::string shown = Build(c.width, c.height, &result);
    EXPECT_EQ(result, -1) << c.width << " x " << c.height;
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    // A refused build must leave an empty grid, since a layer without tiles draws nothing and is
    // no failure.
    EXPECT_EQ(layer->tileColumns, 0);
    EXPECT_EQ(layer->tileRows, 0);
  }
}

TEST_F(LayerTilesHeadless, TheLayersOwnCapsCountAsWellAsTheConfiguredOnes) {
  // The configured caps keep their defaults here, so the refusal of the 512 x 16 picture can come
  // only from the layer's own caps.
  layer->tileCaps[0] = 16;
  layer->tileCaps[1] = 16;
  int result = 0;
  EXPECT_NE(Build(32 * 16, 16, &result).find("TXNUM Overflow Error."), std::string::npos);
  EXPECT_EQ(result, -1);
}

TEST_F(LayerTilesHeadless, WithoutAGpuNoTextureCanBeMade) {
  int result = 0;
  // Without caps 40 x 20 fits a single tile of 64 x 32, so the grid is accepted and the build gets
  // as far as the texture.
  const std::string shown = Build(40, 20, &result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(shown.find("テクスチャを生成できませんでした。"), std::string::npos) << shown;
  // Drawing a layer without tiles draws nothing and is no failure.
  Layer empty = {};
  EXPECT_EQ(DrawLayerTiles(&empty, true, 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Real GL under Xvfb

// Pictures with every byte varied; `alphaFloor` 255 makes them opaque.
std::vector<uint32_t> Varied(int width, int height, uint32_t seed, int alphaFloor) {
  std::vector<uint32_t> picture(size_t(width) * height);
  uint32_t state = seed;
  for (uint32_t& pixel : picture) {
    // The unsigned product wraps, which is well defined, so a seed gives the same picture on every
    // run and a failing pixel can be reproduced.
    state = state * 1103515245u + 12345u;
    uint32_t alpha = (state >> 24) | uint32_t(alphaFloor);
    // About one pixel in seven becomes fully transparent and one in five fully opaque, so that the
    // ends of the range, where the blend formulas turn simple, are well covered. A pixel picked by
    // both rules ends up opaque.
    if ((state >> 9) % 7 == 0) alpha = 0;
    if ((state >> 12) % 5 == 0) alpha = 255;
    // Repeated after the rule that clears alpha, which would otherwise leave holes in a picture
    // meant to be opaque.
    if (alphaFloor == 255) alpha = 255;
    pixel = (alpha << 24) | ((state >> 4) & 0xFFFFFF);
  }
  return picture;
}

double Channel(uint32_t pixel, int shift) { return double((pixel >> shift) & 0xFF) / 255.0; }
double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The blend of one channel: texel t (alpha ta), destination d, vertex alpha a.
double BlendChannel(int mode, double t, double ta, double d, double a) {
  // All values run from 0 to 1 and results may leave that range; BlendPixel clamps them. In mode 0
  // with t = 1, ta = 0.5, a = 0.5 and d = 0.4 the result is 0.25 + 0.4 * 0.75 = 0.55.
  switch (mode) {
    case 0: return t * ta * a + d * (1 - ta * a);
    case 1: return d + t * ta * a;
    // The texel's alpha plays no part here, so even a fully transparent texel darkens by its
    // colour.
    case 2: return d * (1 - t * a);
    // A transparent texel (ta = 0) leaves the factor at 1 and d unchanged.
    case 3: return d * (t * a * ta + (1 - ta));
    case 5: {
      // The vertex alpha counts twice: at a = 0.5 the colour is weighted by 0.25. The next line
      // screens the result onto d, so it can only brighten.
      const double c = t * a * ta * a;
      return c * (1 - d) + d;
    }
    case 6: return std::max(d, t * a);
    // The second term lifts transparent texels towards white: ta = 0 gives min(d, 1), which is d.
    case 7: return std::min(d, t * a * ta * a + (1 - ta * a));
    case 9: {
      // With c = 1 the result is 1 - d, an inversion, and with c = 0 it is d. The texel's alpha is
      // not used.
      const double c = t * a;
      return c * (1 - d) + d * (1 - c);
    }
    default: return t;
  }
}

uint32_t BlendPixel(int mode, uint32_t texel, uint32_t destination, int alpha) {
  uint32_t out = 0xFF000000u;
  // Only the three colour bytes are blended; the alpha byte stays 255 because the surface reads
  // back opaque.
  for (int shift : {0, 8, 16}) {
    const double value = BlendChannel(mode, Channel(texel, shift), Channel(texel, 24),
                                      Channel(destination, shift), alpha / 255.0);
    out |= uint32_t(std::lround(Clamp01(value) * 255.0)) << shift;
  }
  return out;
}

// Ignores alpha, so a test that cares about it has to check it separately.
int WorstChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) {
    const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    worst = d > worst ? d : worst;
  }
  return worst;
}

constexpr int kCopyMode = 4;  // a mode without blend states: the texels are copied

// Draws through a real GL context and reads the surface back. An opaque varied background is built
// as a layer of its own, and DrawOverBackground copies it down before the layer under test, so
// each result has a known destination colour. Layers made by a test go into the list that TearDown
// frees.
class TilesUnderXvfb : public ::testing::Test {
 protected:
  static constexpr int kSurfaceWidth = 160, kSurfaceHeight = 100;
  void SetUp() override {
    if (!IsXvfbChildRun())
      GTEST_SKIP() << "runs as a child under Xvfb (see DrawsThroughMesaSoftwareGlUnderXvfb)";
    PlatOptions options;
    PlatRegisterDisplayBackend(PlatSdlBackend());
    ASSERT_EQ(PlatInit(&options), 0);
    // Checked so that the drawing tests can't run on some other backend unnoticed.
    ASSERT_STREQ(PlatBackendName(), "sdl");
    InstallPrimitives();  // the box reduction of mip levels halves through the installed set
    PlatWindowDesc desc = {"QalmirTileTest", "tiles", 0, 0, 64, 64, 0, 0, PlatDefWindowProc,
                           nullptr,          1};
    window = PlatCreateWindow(&desc);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(PlatGpuOpen(window, 256, 256), 0);
    background = Varied(kSurfaceWidth, kSurfaceHeight, 777, 255);
    ASSERT_NE(back = NewLayer(background, kSurfaceWidth, kSurfaceHeight), nullptr);
  }
  void TearDown() override {
    // TearDown runs for a skipped test too, and then there is no platform to shut down.
    if (!IsXvfbChildRun()) return;
    // The layers go before the window, because their textures belong to the GPU context opened on
    // it.
    for (Layer* layer : layers) FreeLayerRecord(layer);
    gLayerTiles.settings = LayerTileSettings();
    ReleaseLayerTileBuffers();
    if (window) PlatDestroyWindow(window);
    PlatShutdown();
  }
  // A layer at (0, 0), 1:1, opacity 256, with its tiles built from the picture.
  Layer* NewLayer(const std::vector<uint32_t>& picture, int width, int height,
                  int64_t capWidth = 0, int64_t capHeight = 0) {
    Layer* layer = AllocLayerRecord();
    // Listed before the build, so that the record is freed even when the build fails.
    layers.push_back(layer);
    layer->width = width;
    layer->height = height;
    // The scale is kept in hundredths of a percent: 10000 is 1:1, 20000 twice the size and 5000
    // half.
    layer->drawValues[2] = layer->drawValues[3] = 10000;
    layer->tileCaps[0] = capWidth;
    layer->tileCaps[1] = capHeight;
    // EXPECT is used because an ASSERT can't stand in a function that returns a value.
    EXPECT_EQ(BuildLayerTiles(layer, picture.data(), width, height, false), 0);
    return layer;
  }
  // The background copied onto the surface, then the layer drawn by the mode, read back.
  std::vector<uint32_t> DrawOverBackground(const Layer* layer, int mode) {
    std::vector<uint32_t> out(size_t(kSurfaceWidth) * kSurfaceHeight);
    // Clearing and copying the background anew for each call keeps one mode's result from becoming
    // the destination of the next.
    EXPECT_EQ(PlatGpuClearSurface(kSurfaceWidth, kSurfaceHeight), 0);
    EXPECT_EQ(DrawLayerTiles(back, true, kCopyMode), 0);
    EXPECT_EQ(DrawLayerTiles(layer, true, mode), 0);
    CaptureBackBuffer(out.data(), kSurfaceWidth, kSurfaceHeight);
    return out;
  }
  uint32_t Background(int x, int y) const { return background[size_t(y) * kSurfaceWidth + x]; }

  PlatWindow* window = nullptr;
  std::vector<Layer*> layers;
  std::vector<uint32_t> background;
  Layer* back = nullptr;
};

TEST_F(TilesUnderXvfb, EveryBlendModeFollowsItsFormulaAcrossTheTiles) {
  // 100 x 60 in tiles capped at 32 x 16: columns 32, 32, 32, 16 and rows 16, 16, 16, 16, the
  // last of each padded. Placed at (7, 3) with opacity 180.
  constexpr int kWidth = 100, kHeight = 60, kX = 7, kY = 3, kOpacity = 180;
  const std::vector<uint32_t> picture = Varied(kWidth, kHeight, 4242, 0);
  Layer* layer = NewLayer(picture, kWidth, kHeight, 32, 16);
  ASSERT_EQ(layer->tileColumns, 4);
  ASSERT_EQ(layer->tileRows, 4);
  EXPECT_EQ(std::vector<int32_t>(layer->tileWidths, layer->tileWidths + 4),
            std::vector<int32_t>({32, 32, 32, 16}));
  // Positions are kept in hundredths of a pixel, so 7 is stored as 700.
  layer->drawValues[0] = kX * 100;
  layer->drawValues[1] = kY * 100;
  layer->opacity = kOpacity;
  // Blending in 8-bit framebuffers with single-precision arithmetic: 2 steps of 255.
  constexpr int kTolerance = 2;
  for (int mode : {0, 1, 2, 3, 5, 6, 7, 9, kCopyMode}) {
    const std::vector<uint32_t> shown = DrawOverBackground(layer, mode);
    // The whole surface is compared, not just the picture. The tiles span 112 columns and reach x
    // = 118, but the picture ends at x = 106, so padding that got drawn would show up against the
    // background.
    for (int y = 0; y < kSurfaceHeight; ++y)
      for (int x = 0; x < kSurfaceWidth; ++x) {
        const int px = x - kX, py = y - kY;
        const bool inside = px >= 0 && py >= 0 && px < kWidth && py < kHeight;
        const uint32_t want = inside ? BlendPixel(mode, picture[size_t(py) * kWidth + px],
                                                  Background(x, y), kOpacity)
                                     : Background(x, y);
        const uint32_t got = shown[size_t(y) * kSurfaceWidth + x];
        ASSERT_EQ(got >> 24, 0xFFu) << "the surface reads opaque";
        ASSERT_LE(WorstChannelDifference(got, want), kTolerance)
            << "mode " << mode << " at " << x << ", " << y << std::hex << " got " << got
            << " want " << want;
      }
  }
}

TEST_F(TilesUnderXvfb, ScaledTilesSamplePointsAndNeverShowTheirPadding) {
  // 20 x 12 opaque in 16 x 16 tiles, at (3, 5) and twice the size: every texel covers 2 x 2
  // surface pixels; the padded parts of the tiles are not drawn.
  constexpr int kWidth = 20, kHeight = 12, kX = 3, kY = 5;
  const std::vector<uint32_t> picture = Varied(kWidth, kHeight, 99, 255);
  Layer* layer = NewLayer(picture, kWidth, kHeight, 16, 16);
  ASSERT_EQ(layer->tileColumns, 2);
  layer->drawValues[0] = kX * 100;
  layer->drawValues[1] = kY * 100;
  // The second tile column holds 4 columns of picture and 12 of padding. At this scale the picture
  // ends at x = 42, and anything drawn further right is padding.
  layer->drawValues[2] = layer->drawValues[3] = 20000;
  const std::vector<uint32_t> shown = DrawOverBackground(layer, kCopyMode);
  for (int y = 0; y < kSurfaceHeight; ++y)
    for (int x = 0; x < kSurfaceWidth; ++x) {
      const int px = (x - kX) / 2, py = (y - kY) / 2;
      // The left and top edges are tested on x and y, because integer division rounds towards
      // zero: x = 2 gives (2 - 3) / 2 = 0 and would pass for column 0.
      const bool inside = x >= kX && y >= kY && px < kWidth && py < kHeight;
      const uint32_t want = inside ? picture[size_t(py) * kWidth + px] : Background(x, y);
      // Equality is exact here: the mode copies opaque texels, so no blending adds rounding.
      ASSERT_EQ(shown[size_t(y) * kSurfaceWidth + x], want) << x << ", " << y;
    }
}

TEST_F(TilesUnderXvfb, WithMipLevelsAHalfSizeDrawingShowsTheBoxReducedLevel) {
  // Set before the build, which is when the levels are made; TearDown puts the settings back.
  gLayerTiles.settings.mipLevels = true;
  gLayerTiles.settings.mipFilter = 0;  // point
  constexpr int kWidth = 64, kHeight = 32;
  const std::vector<uint32_t> picture = Varied(kWidth, kHeight, 5, 255);
  // Built by hand instead of through NewLayer, which would build the tiles before tileMip could be
  // set.
  Layer* layer = AllocLayerRecord();
  layers.push_back(layer);
  layer->width = kWidth;
  layer->height = kHeight;
  layer->tileMip = 1;  // two levels
  ASSERT_EQ(BuildLayerTiles(layer, picture.data(), kWidth, kHeight, false), 0);
  layer->drawValues[2] = layer->drawValues[3] = 5000;
  std::vector<uint32_t> reduced(size_t(kWidth / 2) * (kHeight / 2));
  // The expected level comes from the box reduction itself, so this test checks which level is
  // drawn and not the averaging.
  ASSERT_EQ(DownscaleBox(reduced.data(), kWidth / 2, kHeight / 2, picture.data(), kWidth, kHeight,
                         false),
            0);
  const std::vector<uint32_t> shown = DrawOverBackground(layer, kCopyMode);
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x)
      ASSERT_EQ(shown[size_t(y) * kSurfaceWidth + x], reduced[size_t(y) * (kWidth / 2) + x] | 0xFF000000u)
          << x << ", " << y;
}

TEST_F(TilesUnderXvfb, TheBakeDrawsOnOpaqueBlackByTheLayersOpacityAndBlendMode) {
  constexpr int kWidth = 30, kHeight = 20;
  const std::vector<uint32_t> picture = Varied(kWidth, kHeight, 31337, 0);
  Layer* layer = NewLayer(picture, kWidth, kHeight);
  layer->opacity = 256;  // limited to 255
  layer->blendMode = 0;
  // The bake takes a node, so a bare one outside any tree carries the layer. It doesn't own the
  // record, which TearDown frees through the list.
  ObjectNode node = {};
  node.payload = layer;
  std::vector<uint32_t> out(size_t(kSurfaceWidth) * kSurfaceHeight);
  ASSERT_EQ(BakeLayerTiles(&node, kSurfaceWidth, kSurfaceHeight, out.data()), 0);
  for (int y = 0; y < kSurfaceHeight; ++y)
    for (int x = 0; x < kSurfaceWidth; ++x) {
      const bool inside = x < kWidth && y < kHeight;
      // The destination is opaque black, so mode 0 reduces to t * ta at full opacity.
      const uint32_t want =
          inside ? BlendPixel(0, picture[size_t(y) * kWidth + x], 0xFF000000u, 255) : 0xFF000000u;
      ASSERT_LE(WorstChannelDifference(out[size_t(y) * kSurfaceWidth + x], want), 2)
          << x << ", " << y;
    }
}

TEST_F(TilesUnderXvfb, TheTilesOfAClosedContextAreStaleAndRebuildInTheNextOne) {
  const std::vector<uint32_t> picture = Varied(40, 20, 8, 255);
  Layer* layer = NewLayer(picture, 40, 20);
  const uint32_t old = layer->textures[0];
  ASSERT_NE(old, 0u);
  // Closes the context while the layer still holds its texture ids. Clearing the surface must then
  // fail, and after reopening it works again while the old tiles do not.
  PlatGpuClose(window);
  EXPECT_EQ(PlatGpuClearSurface(kSurfaceWidth, kSurfaceHeight), -1);
  ASSERT_EQ(PlatGpuOpen(window, 256, 256), 0);
  ASSERT_EQ(PlatGpuClearSurface(kSurfaceWidth, kSurfaceHeight), 0);
  EXPECT_EQ(DrawLayerTiles(layer, true, kCopyMode), -1) << "its textures died with the context";
  ASSERT_EQ(BuildLayerTiles(layer, picture.data(), 40, 20, true), 0);
  EXPECT_NE(layer->textures[0], old) << "ids are not reused";
  EXPECT_EQ(DrawLayerTiles(layer, true, kCopyMode), 0);
  std::vector<uint32_t> out(size_t(kSurfaceWidth) * kSurfaceHeight);
  CaptureBackBuffer(out.data(), kSurfaceWidth, kSurfaceHeight);
  // Checks the first and last pixel of the 40 x 20 picture, drawn 1:1 from the origin, to show
  // that the rebuilt tile holds the whole picture.
  EXPECT_EQ(out[0], picture[0]);
  EXPECT_EQ(out[size_t(19) * kSurfaceWidth + 39], picture[size_t(19) * 40 + 39]);
}

}  // namespace
