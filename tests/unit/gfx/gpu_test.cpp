// The GPU presenter: the quad placement, the headless refusal, and (in a child run of this program
// under Xvfb with Mesa's software OpenGL) the pictures the GL presenter draws, read back and
// compared with the CPU path at 1:1 and with a slow reference of the filter formulas at 2x.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl/sdl_backend.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "gfx/gpu_presenter.h"
#include "gfx/layer.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "layer_tree_fixture.h"
#include "support/required_program.h"
#include "support/run_program.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
bool IsChildRun() { return IsXvfbChildRun(); }

// ---------------------------------------------------------------------------------------------
// Placement (no display needed)

void ExpectQuad(const GpuQuad& quad, double x, double y, double width, double height) {
  EXPECT_DOUBLE_EQ(quad.x, x);
  EXPECT_DOUBLE_EQ(quad.y, y);
  EXPECT_DOUBLE_EQ(quad.width, width);
  EXPECT_DOUBLE_EQ(quad.height, height);
}

TEST(GpuPlacement, WindowedScalesTheWholeTextureByTheDisplaySize) {
  // 800 x 600 in a 1024 x 1024 texture: at the picture size the quad is the texture size.
  ExpectQuad(GpuQuadPlacement(800, 600, 1024, 1024, false, 0, 0, 0, 800, 600), 0, 0, 1024, 1024);
  ExpectQuad(GpuQuadPlacement(800, 600, 1024, 1024, false, 0, 0, 0, 1000, 900), 0, 0,
             1000.0 * 1024 / 800, 900.0 * 1024 / 600);
}

TEST(GpuPlacement, FullScreenFollowsTheFitKind) {
  // Unscaled, centred (whole pixels).
  ExpectQuad(GpuQuadPlacement(800, 600, 1024, 1024, true, 0, 1920, 1080, 800, 600), 560, 240,
             1024, 1024);
  ExpectQuad(GpuQuadPlacement(801, 601, 1024, 1024, true, 0, 1920, 1080, 801, 601), 559, 239,
             1024, 1024);
  // Full width: 640 x 480 on 1000 x 1000: height 480 x 1000 / 640 = 750 -> y = 125.
  ExpectQuad(GpuQuadPlacement(640, 480, 1024, 512, true, 1, 1000, 1000, 1000, 750), 0, 125,
             1024.0 * 1000 / 640, 512.0 * 1000 / 640);
  // Full height: 640 x 480 on 1920 x 1080: width 640 x 1080 / 480 = 1440 -> x = 240.
  ExpectQuad(GpuQuadPlacement(640, 480, 1024, 512, true, 2, 1920, 1080, 1440, 1080), 240, 0,
             1024.0 * 1080 / 480, 512.0 * 1080 / 480);
  // Integer division inside the offset: 3 x 1000 / 7 = 428 (not 428.57), (3000 - 428) / 2 = 1286.
  ExpectQuad(GpuQuadPlacement(3, 7, 256, 256, true, 2, 3000, 1000, 428, 1000), 1286, 0,
             256.0 * 1000 / 7, 256.0 * 1000 / 7);
  // Stretched.
  ExpectQuad(GpuQuadPlacement(640, 480, 1024, 512, true, 3, 1920, 1080, 1920, 1080), 0, 0,
             1920.0 * 1024 / 640, 1080.0 * 512 / 480);
}

// A 64 x 64 window on the headless platform, which has no GPU.
class HeadlessGpu : public HeadlessPlatformFixture {
 protected:
  void SetUp() override {
    HeadlessPlatformFixture::SetUp();
    if (HasFatalFailure()) return;
    PlatWindowDesc desc = {"QalmirGpuTest", "gpu", 0, 0, 64, 64, 0, 0, PlatDefWindowProc, nullptr, 1};
    window = PlatCreateWindow(&desc);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    gEngine.windows[0] = nullptr;
    if (window) PlatDestroyWindow(window);
    HeadlessPlatformFixture::TearDown();
  }
  PlatWindow* window = nullptr;
};

TEST_F(HeadlessGpu, TheHeadlessBackendHasNoGpuAndTheEngineFallsBackToCpu) {
  EXPECT_EQ(PlatGpuOpen(window, 256, 256), -1);
  uint32_t pixel = 0;
  PlatGpuQuad quad = {0, 0, 256, 256};
  EXPECT_EQ(PlatGpuPresent(window, &pixel, 1, 1, 4, &quad, PLAT_GPU_BICUBIC), -1);
  EXPECT_EQ(PlatGpuReadBack(window, &pixel, 1, 1), -1);
  PlatGpuClose(window);

  // The engine's device creation fails on window 0 and leaves drawing mode 1.
  DisplayWindow record;
  record.hwnd = window;
  record.width = record.height = 64;
  gEngine.windows[0] = &record;
  gEngine.drawingMode = 3;
  gEngine.gpuDrawing = true;
  EXPECT_EQ(CreateGpuDevice(), -1);
  EXPECT_EQ(gEngine.drawingMode, 1);
  EXPECT_EQ(gRenderer.presentGpu, nullptr);
}

TEST_F(HeadlessGpu, AFailedRebuildSwitchesToCpuDrawingForTheRestOfTheRun) {
  // Headless, reopening the presenter after a display change fails: the engine draws with the
  // CPU from then on, with drawing mode 1, and PresentGpu tells its caller to draw this frame.
  std::vector<uint32_t> pixels(64 * 64, 0xFF336699u);
  Layer layer = {};
  layer.width = layer.height = 64;
  layer.pixels = pixels.data();
  ObjectNode node = {};
  node.payload = &layer;
  DisplayWindow record;
  record.hwnd = window;
  record.width = record.height = 64;
  record.rootLayer = &node;
  gEngine.windows[0] = &record;
  gEngine.drawingMode = 2;
  gEngine.gpuDrawing = true;
  gEngine.displayWidth = gEngine.displayHeight = 64;
  gRenderer.presentGpu = PresentGpu;
  gEngine.deviceRebuildRequest = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(PresentGpu(pixels.data()), -1);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gEngine.drawingMode, 1);
  EXPECT_FALSE(gEngine.gpuDrawing);
  EXPECT_EQ(gRenderer.presentGpu, nullptr);
  EXPECT_EQ(gEngine.deviceRebuildRequest, 0);
  EXPECT_NE(messages.find("GPU描画が出来ませんでした。CPU描画に移行します。"), std::string::npos)
      << messages;
  layer.pixels = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Real GL under Xvfb: this test starts the child run of the tests below.

TEST(GpuPresenter, DrawsThroughMesaSoftwareGlUnderXvfb) {
  if (IsChildRun()) GTEST_SKIP() << "this is the child run";
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  ProgramResult run = RunSelfUnderXvfb(xvfbRun, "GpuUnderXvfb.*:TilesUnderXvfb.*");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(run.out.find("[  PASSED  ] 0 tests"), std::string::npos) << run.out;
}

// A picture with every byte varied (alpha too: the screen shows none).
std::vector<uint32_t> TestPicture(int width, int height) {
  std::vector<uint32_t> picture(size_t(width) * height);
  uint32_t state = 12345;
  for (uint32_t& pixel : picture) {
    state = state * 1103515245u + 12345u;
    pixel = (state >> 8) ^ (state << 13);
  }
  // A few hard edges, where the filters differ most.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 4; ++x) picture[size_t(y) * width + x] = (y / 3) % 2 ? 0xFFFFFFFF : 0xFF000000;
  return picture;
}

class GpuUnderXvfb : public ::testing::Test {
 protected:
  static constexpr int kClientWidth = 240, kClientHeight = 160, kTexture = 256;
  static constexpr int kWidth = 100, kHeight = 60;
  void SetUp() override {
    if (!IsChildRun()) GTEST_SKIP() << "runs as a child under Xvfb (see DrawsThroughMesaSoftwareGlUnderXvfb)";
    PlatOptions options;
    PlatRegisterDisplayBackend(PlatSdlBackend());
    ASSERT_EQ(PlatInit(&options), 0);
    ASSERT_STREQ(PlatBackendName(), "sdl");
    PlatWindowDesc desc = {"QalmirGpuTest", "gpu", 0,    0,         kClientWidth, kClientHeight,
                           0,               0,     PlatDefWindowProc, nullptr,    1};
    window = PlatCreateWindow(&desc);
    ASSERT_NE(window, nullptr);
    PlatShowWindow(window, SW_SHOW);
    ASSERT_EQ(PlatGpuOpen(window, kTexture, kTexture), 0);
    picture = TestPicture(kWidth, kHeight);
  }
  void TearDown() override {
    if (!IsChildRun()) return;
    if (window) PlatDestroyWindow(window);
    ReleaseRendererBuffers();
    PlatShutdown();
  }
  // Presents the picture with the quad and filter and reads back width x height client pixels.
  std::vector<uint32_t> Draw(const GpuQuad& quad, int filter, int width, int height) {
    PlatGpuQuad placed = {quad.x, quad.y, quad.width, quad.height};
    std::vector<uint32_t> out(size_t(width) * height);
    EXPECT_EQ(PlatGpuPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, &placed, filter), 0);
    EXPECT_EQ(PlatGpuReadBack(window, out.data(), width, height), 0);
    return out;
  }
  PlatWindow* window = nullptr;
  std::vector<uint32_t> picture;
};

TEST_F(GpuUnderXvfb, AtOneToOneEveryFilterShowsTheCpuPicture) {
  // The CPU path's picture at the picture size: both scalers copy it (made opaque).
  std::vector<uint32_t> nearest(size_t(kWidth) * kHeight), bilinear(nearest.size());
  ASSERT_EQ(ScaleNearest(nearest.data(), kWidth, kHeight, picture.data(), kWidth, kHeight, kOpaque), 0);
  ASSERT_EQ(ScaleBilinear(bilinear.data(), kWidth, kHeight, picture.data(), kWidth, kHeight, kOpaque), 0);
  for (size_t i = 0; i < nearest.size(); ++i) ASSERT_EQ(nearest[i], picture[i] | kOpaque);
  ASSERT_EQ(bilinear, nearest);
  const GpuQuad quad = GpuQuadPlacement(kWidth, kHeight, kTexture, kTexture, false, 0, 0, 0, kWidth, kHeight);
  for (int filter : {PLAT_GPU_NEAREST, PLAT_GPU_SHARP_BILINEAR, PLAT_GPU_BICUBIC}) {
    std::vector<uint32_t> shown = Draw(quad, filter, kClientWidth, kClientHeight);
    for (int y = 0; y < kClientHeight; ++y)
      for (int x = 0; x < kClientWidth; ++x) {
        uint32_t want = x < kWidth && y < kHeight ? nearest[size_t(y) * kWidth + x] : kOpaque;
        ASSERT_EQ(shown[size_t(y) * kClientWidth + x] | kOpaque, want)
            << "filter " << filter << " at " << x << ", " << y;
      }
  }
}

TEST_F(GpuUnderXvfb, FullScreenUnscaledCentresThePicture) {
  // A 160 x 100 target: the picture lands at ((160 - 100) / 2, (100 - 60) / 2) = (30, 20).
  const GpuQuad quad = GpuQuadPlacement(kWidth, kHeight, kTexture, kTexture, true, 0, 160, 100, kWidth, kHeight);
  std::vector<uint32_t> shown = Draw(quad, PLAT_GPU_BICUBIC, 160, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 160; ++x) {
      int px = x - 30, py = y - 20;
      bool inside = px >= 0 && py >= 0 && px < kWidth && py < kHeight;
      uint32_t want = inside ? picture[size_t(py) * kWidth + px] | kOpaque : kOpaque;
      ASSERT_EQ(shown[size_t(y) * 160 + x] | kOpaque, want) << x << ", " << y;
    }
}

// The filters written out slowly in double precision: client pixel p samples texture position
// c = p x (texels per pixel), texel k at position k, indices clamped to the picture.
double Channel(const std::vector<uint32_t>& picture, int width, int height, int x, int y, int shift) {
  x = x < 0 ? 0 : x >= width ? width - 1 : x;
  y = y < 0 ? 0 : y >= height ? height - 1 : y;
  return double((picture[size_t(y) * width + x] >> shift) & 0xFF) / 255.0;
}

void CubicWeights(double t, double w[4]) {
  w[0] = -t + 2 * t * t - t * t * t;
  w[1] = 1 - 2 * t * t + t * t * t;
  w[2] = t + t * t - t * t * t;
  w[3] = -t * t + t * t * t;
}

double Saturate(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

uint32_t ReferencePixel(const std::vector<uint32_t>& picture, int width, int height, double cx,
                        double cy, int filter) {
  const int ax = int(std::floor(cx)), ay = int(std::floor(cy));
  const double tx = cx - ax, ty = cy - ay;
  uint32_t out = kOpaque;
  for (int shift : {0, 8, 16}) {
    double value = 0;
    if (filter == PLAT_GPU_BICUBIC) {
      double wx[4], wy[4];
      CubicWeights(tx, wx);
      CubicWeights(ty, wy);
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          value += wy[j] * wx[i] * Channel(picture, width, height, ax + i - 1, ay + j - 1, shift);
    } else {
      const double fx = Saturate((tx - 0.5) * 1.25 + 0.5), fy = Saturate((ty - 0.5) * 1.25 + 0.5);
      auto at = [&](int dx, int dy) { return Channel(picture, width, height, ax + dx, ay + dy, shift); };
      double top = at(0, 0) + (at(1, 0) - at(0, 0)) * fx;
      double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * fx;
      value = top + (bottom - top) * fy;
    }
    out |= uint32_t(std::lround(Saturate(value) * 255.0)) << shift;
  }
  return out;
}

TEST_F(GpuUnderXvfb, AtTwiceTheSizeBothFiltersFollowTheirFormulas) {
  // Windowed at 200 x 120: the quad is 512 x 512 and every client pixel is half a texel.
  // Tolerance: 2 steps of 255 per channel (single-precision shader arithmetic and rounding).
  constexpr int kTolerance = 2;
  const int dw = 2 * kWidth, dh = 2 * kHeight;
  const GpuQuad quad = GpuQuadPlacement(kWidth, kHeight, kTexture, kTexture, false, 0, 0, 0, dw, dh);
  ASSERT_DOUBLE_EQ(quad.width, 512.0);
  for (int filter : {PLAT_GPU_SHARP_BILINEAR, PLAT_GPU_BICUBIC}) {
    std::vector<uint32_t> shown = Draw(quad, filter, dw, dh);
    int worst = 0;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        uint32_t want = ReferencePixel(picture, kWidth, kHeight, x * 0.5, y * 0.5, filter);
        uint32_t got = shown[size_t(y) * dw + x];
        for (int shift : {0, 8, 16}) {
          int difference = std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF));
          worst = difference > worst ? difference : worst;
          ASSERT_LE(difference, kTolerance) << "filter " << filter << " at " << x << ", " << y
                                            << std::hex << " got " << got << " want " << want;
        }
      }
    RecordProperty(filter == PLAT_GPU_BICUBIC ? "bicubicWorst" : "bilinearWorst", worst);
  }
  // The two filters do differ: the bicubic one overshoots at the hard edges.
  EXPECT_NE(Draw(quad, PLAT_GPU_SHARP_BILINEAR, dw, dh), Draw(quad, PLAT_GPU_BICUBIC, dw, dh));
}

TEST_F(GpuUnderXvfb, AfterClosingTheWindowPresentsWithTheCpuAndCanOpenAgain) {
  const GpuQuad quad = GpuQuadPlacement(kWidth, kHeight, kTexture, kTexture, false, 0, 0, 0, kWidth, kHeight);
  Draw(quad, PLAT_GPU_BICUBIC, kWidth, kHeight);
  PlatGpuClose(window);
  uint32_t pixel = 0;
  EXPECT_EQ(PlatGpuReadBack(window, &pixel, 1, 1), -1) << "closed";
  // The CPU blit takes the window back from GL (a new native window, still shown).
  PlatPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, 0, 0);
  PlatMsg message;
  while (PlatPeekMessage(&message, true)) {
  }
  EXPECT_TRUE(PlatIsWindowVisible(window));
  ASSERT_EQ(PlatGpuOpen(window, kTexture, kTexture), 0);
  std::vector<uint32_t> shown = Draw(quad, PLAT_GPU_SHARP_BILINEAR, kWidth, kHeight);
  for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i] | kOpaque, picture[i] | kOpaque);
}

}  // namespace
