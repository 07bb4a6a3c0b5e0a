// renderer_test.cpp: the CPU presenter. The scalers and the box downscale against slow per-pixel
// references over grids of sizes (on this thread and on the worker pool), FitDisplay by a table
// of cases, and window 0 in a headless engine: scaled pictures, the change test (a picture is
// blitted only in frames where the root changed) and the black fill when the root disappears.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gfx/layer_tree.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/primitives.h"
#include "gfx/renderer.h"
#include "gfx_test_util.h"
#include "layer_tree_fixture.h"
#include "app/engine.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "support/headless_engine.h"
#include "app/input.h"
#include "core/worker_pool.h"
#include "support/game_folder.h"
#include "support/png_file.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace {

// ---------------------------------------------------------------------------------------------
// References: one output pixel at a time, straight from the formulas.

int RefSharpen(int f) {
  double value = std::trunc((f - 128) * 1.25 + 128);
  return int(std::clamp(value, 0.0, 255.0));
}

std::vector<uint32_t> RefNearest(const std::vector<uint32_t>& src, int w, int h, int W, int H) {
  std::vector<uint32_t> out(size_t(W) * H);
  int64_t stepX = (int64_t(w) << 16) / W, stepY = (int64_t(h) << 16) / H;
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      int64_t sx = (stepX * i) >> 16, sy = (stepY * j) >> 16;
      out[size_t(j) * W + i] = (sx < w && sy < h) ? src[size_t(sy) * w + sx] : 0;
    }
  return out;
}

uint32_t Channel(uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFF; }

std::vector<uint32_t> RefBilinear(const std::vector<uint32_t>& src, int w, int h, int W, int H) {
  std::vector<uint32_t> out(size_t(W) * H);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      int64_t px = W > 1 ? 256 * int64_t(i) * (w - 1) / (W - 1) : 0;
      int64_t py = H > 1 ? 256 * int64_t(j) * (h - 1) / (H - 1) : 0;
      int x0 = int(px / 256), y0 = int(py / 256);
      int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      uint32_t fx = RefSharpen(int(px % 256)), fy = RefSharpen(int(py % 256));
      uint32_t p00 = src[size_t(y0) * w + x0], p01 = src[size_t(y0) * w + x1];
      uint32_t p10 = src[size_t(y1) * w + x0], p11 = src[size_t(y1) * w + x1];
      uint32_t result = 0;
      for (int c = 0; c < 4; ++c) {
        uint32_t top = Channel(p00, c) * (256 - fx) + Channel(p01, c) * fx;
        uint32_t bottom = Channel(p10, c) * (256 - fx) + Channel(p11, c) * fx;
        result |= (((top >> 8) * (256 - fy) + fy * (bottom >> 8)) >> 8) << (8 * c);
      }
      out[size_t(j) * W + i] = result;
    }
  return out;
}

// k = 2 with the baseline set: (a + b + c + d) >> 2; other k: sums / k^2.
std::vector<uint32_t> RefBox(const std::vector<uint32_t>& src, int w, int W, int H) {
  int k = w / W;
  std::vector<uint32_t> out(size_t(W) * H);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      uint32_t result = 0;
      for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (int dy = 0; dy < k; ++dy)
          for (int dx = 0; dx < k; ++dx) sum += Channel(src[size_t(j * k + dy) * w + i * k + dx], c);
        result |= (sum / uint32_t(k * k)) << (8 * c);
      }
      out[size_t(j) * W + i] = result;
    }
  return out;
}

std::vector<uint32_t> Noise(int w, int h, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (auto& p : pixels) p = random();
  return pixels;
}

::testing::AssertionResult SamePicture(const std::string& name, const std::vector<uint32_t>& want,
                                       const std::vector<uint32_t>& got, int width) {
  return SameBytes(name, reinterpret_cast<const uint8_t*>(want.data()),
                   reinterpret_cast<const uint8_t*>(got.data()), want.size() * 4, width);
}

const int kSourceSizes[] = {1, 2, 3, 7, 16, 33};
const int kDestSizes[] = {1, 2, 5, 16, 31, 64};

// Runs `body` on this thread only, then with two pixel workers running.
void WithAndWithoutPool(const std::function<void(const char*)>& body) {
  body("no pool");
  ASSERT_EQ(StartWorkerPool(2), 0);
  body("two workers");
  StopWorkerPool();
}

class Scalers : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTablesOnce();
    InstallPrimitives();
  }
  void TearDown() override { ReleaseRendererBuffers(); }
};

TEST_F(Scalers, SharpenedWeights) {
  for (int f = 0; f < 256; ++f) ASSERT_EQ(SharpenWeight(f), RefSharpen(f)) << "f " << f;
  EXPECT_EQ(SharpenWeight(0), 0);
  EXPECT_EQ(SharpenWeight(128), 128);
  EXPECT_EQ(SharpenWeight(255), 255);
}

TEST_F(Scalers, NearestMatchesTheReference) {
  WithAndWithoutPool([](const char* how) {
    for (int w : kSourceSizes)
      for (int h : {1, 5, 12})
        for (int W : kDestSizes)
          for (int H : {1, 3, 20}) {
            std::vector<uint32_t> src = Noise(w, h, uint32_t(w * 1000 + h));
            std::vector<uint32_t> got(size_t(W) * H, 0xDEADBEEFu);
            ASSERT_EQ(ScaleNearest(got.data(), W, H, src.data(), w, h, 0), 0);
            std::string name = std::string("nearest ") + how + " " + std::to_string(w) + "x" +
                               std::to_string(h) + "->" + std::to_string(W) + "x" +
                               std::to_string(H);
            ASSERT_TRUE(SamePicture(name, RefNearest(src, w, h, W, H), got, W));
          }
  });
}

TEST_F(Scalers, BilinearMatchesTheReferenceOnEverySet) {
  // The SSE set sends the rows to the workers; the baseline set keeps them on this thread.
  for (PrimitiveLevel level : {kLevelBaseline, kLevelSse2}) {
    InstallPrimitiveLevel(level);
    WithAndWithoutPool([level](const char* how) {
      for (int w : kSourceSizes)
        for (int h : {1, 4, 9})
          for (int W : kDestSizes)
            for (int H : {1, 2, 17}) {
              std::vector<uint32_t> src = Noise(w, h, uint32_t(w * 7919 + h));
              std::vector<uint32_t> got(size_t(W) * H, 0xDEADBEEFu);
              ASSERT_EQ(ScaleBilinear(got.data(), W, H, src.data(), w, h, 0), 0);
              std::string name = "bilinear level " + std::to_string(int(level)) + " " + how +
                                 " " + std::to_string(w) + "x" + std::to_string(h) + "->" +
                                 std::to_string(W) + "x" + std::to_string(H);
              ASSERT_TRUE(SamePicture(name, RefBilinear(src, w, h, W, H), got, W));
            }
    });
  }
  InstallPrimitives();
}

TEST_F(Scalers, SameSizeBilinearIsACopyAndAlphaOrMakesOpaque) {
  std::vector<uint32_t> src = Noise(13, 9, 5);
  std::vector<uint32_t> got(src.size());
  ASSERT_EQ(ScaleBilinear(got.data(), 13, 9, src.data(), 13, 9, 0), 0);
  EXPECT_EQ(got, src);
  ASSERT_EQ(ScaleBilinear(got.data(), 13, 9, src.data(), 13, 9, 0xFF000000u), 0);
  for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(got[i], src[i] | 0xFF000000u);
  ASSERT_EQ(ScaleNearest(got.data(), 13, 9, src.data(), 13, 9, 0xFF000000u), 0);
  for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(got[i], src[i] | 0xFF000000u);
}

TEST_F(Scalers, ExtremeChannelsStayInRange) {
  for (uint32_t value : {0u, 0xFFFFFFFFu, 0xFF00FF00u, 0x00FF00FFu}) {
    std::vector<uint32_t> src(7 * 5, value), got(23 * 17);
    ASSERT_EQ(ScaleBilinear(got.data(), 23, 17, src.data(), 7, 5, 0), 0);
    for (uint32_t p : got) ASSERT_EQ(p, value);
    ASSERT_EQ(ScaleBilinear(got.data(), 3, 2, src.data(), 7, 5, 0), 0);
    for (size_t i = 0; i < 6; ++i) ASSERT_EQ(got[i], value);
  }
}

TEST_F(Scalers, RefusesEmptySizes) {
  uint32_t pixel = 0;
  EXPECT_EQ(ScaleNearest(&pixel, 0, 1, &pixel, 1, 1, 0), -1);
  EXPECT_EQ(ScaleBilinear(&pixel, 1, 1, &pixel, 1, 0, 0), -1);
  EXPECT_EQ(DownscaleBox(&pixel, 2, 1, &pixel, 1, 1), -1) << "k < 1";
  std::vector<uint32_t> src(8 * 3);
  std::vector<uint32_t> out(4 * 2);
  EXPECT_EQ(DownscaleBox(out.data(), 4, 2, src.data(), 8, 3), -1) << "the second row of blocks "
                                                                      "runs past the source";
}

TEST_F(Scalers, BoxDownscaleMatchesTheReference) {
  InstallPrimitiveLevel(kLevelBaseline);
  WithAndWithoutPool([](const char* how) {
    for (int k : {1, 2, 3, 4, 8})
      for (int W : {1, 3, 16, 21})
        for (int H : {1, 2, 7}) {
          int w = W * k + (k > 1 ? 1 : 0), h = H * k;  // a spare column the blocks do not use
          std::vector<uint32_t> src = Noise(w, h, uint32_t(k * 100 + W));
          std::vector<uint32_t> got(size_t(W) * H);
          int expectK = w / W;
          if (expectK != k) continue;
          ASSERT_EQ(DownscaleBox(got.data(), W, H, src.data(), w, h), 0);
          std::string name = std::string("box ") + how + " k" + std::to_string(k) + " " +
                             std::to_string(W) + "x" + std::to_string(H);
          ASSERT_TRUE(SamePicture(name, RefBox(src, w, W, H), got, W));
        }
  });
  InstallPrimitives();
}

TEST_F(Scalers, BoxHalvingGoesThroughTheInstalledSet) {
  for (PrimitiveLevel level : {kLevelBaseline, kLevelSse2}) {
    InstallPrimitiveLevel(level);
    const int W = 19, H = 6, w = 2 * W, h = 2 * H;
    std::vector<uint32_t> src = Noise(w, h, 77);
    std::vector<uint32_t> got(size_t(W) * H), want(size_t(W) * H);
    ASSERT_EQ(DownscaleBox(got.data(), W, H, src.data(), w, h), 0);
    for (int y = 0; y < H; ++y)
      gPrimitives.slots.halve_2x2(reinterpret_cast<uint8_t*>(&want[size_t(y) * W]),
                                  reinterpret_cast<const uint8_t*>(&src[size_t(2 * y) * w]),
                                  size_t(w), size_t(W));
    ASSERT_TRUE(SamePicture("box halving level " + std::to_string(int(level)), want, got, W));
  }
  InstallPrimitives();
}

// ---------------------------------------------------------------------------------------------
// FitDisplay

class Fitting : public HeadlessPlatformFixture {
 protected:
  void SetUp() override {
    HeadlessPlatformFixture::SetUp();
    if (HasFatalFailure()) return;
    gEngine.windowMaximized = 0;
  }
  void TearDown() override {
    free(gEngine.displayBuffer);
    gEngine.displayBuffer = nullptr;
    gEngine.windowMaximized = 0;
    HeadlessPlatformFixture::TearDown();
  }
};

TEST_F(Fitting, ScalingModes) {
  const struct {
    int mode, maximized, fullscreen;
    int pw, ph, tw, th, sw, sh;
    int dw, dh, kind;
  } kCases[] = {
      // 800 x 600 in a 1280 x 720 mode: fit by height, cover by width, stretch, unscaled.
      {1, 0, 1, 800, 600, 1280, 720, 1280, 720, 960, 720, 2},
      {2, 0, 1, 800, 600, 1280, 720, 1280, 720, 1280, 960, 1},
      {3, 0, 1, 800, 600, 1280, 720, 1280, 720, 1280, 720, 3},
      {0, 0, 1, 800, 600, 1280, 720, 1280, 720, 800, 600, 0},
      // A tall target: fit by width, cover by height.
      {1, 0, 1, 800, 600, 1000, 1000, 1920, 1080, 1000, 750, 1},
      {2, 0, 1, 800, 600, 1000, 1000, 1920, 1080, 1333, 1000, 2},
      // Exactly the picture's shape counts as "by height" (th <= ph x tw / pw).
      {1, 0, 1, 640, 480, 1280, 960, 1920, 1080, 1280, 960, 2},
      // The comparison is exact, not truncated: 3 x 1000 / 7 = 428.57 and th = 428.
      {1, 0, 1, 7, 3, 1000, 428, 1920, 1080, 998, 428, 2},
      {1, 0, 1, 7, 3, 1000, 429, 1920, 1080, 1000, 428, 1},
      // Larger than the screen: half the screen, except when covering.
      {0, 0, 0, 2000, 1500, 2000, 1500, 1920, 1080, 960, 540, 0},
      {3, 0, 0, 640, 480, 1920, 1200, 1920, 1080, 960, 540, 3},
      {2, 0, 1, 800, 600, 1920, 1080, 1920, 1080, 1920, 1440, 1},
      // Maximised in windowed state: always fit.
      {0, 1, 0, 800, 600, 1920, 1000, 1920, 1080, 1333, 1000, 2},
      {3, 1, 0, 800, 600, 1920, 1000, 1920, 1080, 1333, 1000, 2},
      // Maximised but in full screen: the mode holds.
      {3, 1, 1, 800, 600, 1920, 1080, 1920, 1080, 1920, 1080, 3},
      // An unknown mode leaves the display size and kind alone.
      {7, 0, 1, 800, 600, 1280, 720, 1920, 1080, 640, 480, 9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.pw << "x" << c.ph << " in "
                                    << c.tw << "x" << c.th);
    gEngine.scalingQuality = uint8_t(c.mode);
    gEngine.fullscreen = uint8_t(c.fullscreen);
    gEngine.windowMaximized = c.maximized;
    gEngine.screenWidth = c.sw, gEngine.screenHeight = c.sh;
    gEngine.displayWidth = 640, gEngine.displayHeight = 480;
    gRenderer.fitKind = 9;
    ASSERT_EQ(FitDisplay(c.pw, c.ph, c.tw, c.th), 0);
    EXPECT_EQ(gEngine.displayWidth, c.dw);
    EXPECT_EQ(gEngine.displayHeight, c.dh);
    EXPECT_EQ(gRenderer.fitKind, c.kind);
    EXPECT_EQ(gRenderer.targetWidth, c.tw);
    EXPECT_EQ(gRenderer.targetHeight, c.th);
    ASSERT_NE(gEngine.displayBuffer, nullptr);
    // The buffer holds displayWidth x (displayHeight + 1) pixels plus one.
    gEngine.displayBuffer[size_t(c.dw) * (c.dh + 1)] = 1;
  }
  EXPECT_EQ(GetErrorReports().count, 0);
}

TEST_F(Fitting, ReallocatesOnlyWhenTheSizeChanges) {
  gEngine.scalingQuality = 3;
  gEngine.screenWidth = 1920, gEngine.screenHeight = 1080;
  ASSERT_EQ(FitDisplay(640, 480, 1280, 960), 0);
  uint32_t* first = gEngine.displayBuffer;
  ASSERT_NE(first, nullptr);
  first[0] = 0x12345678u;
  ASSERT_EQ(FitDisplay(640, 480, 1280, 960), 0);
  EXPECT_EQ(gEngine.displayBuffer, first);
  EXPECT_EQ(gEngine.displayBuffer[0], 0x12345678u) << "kept, not reallocated";
  ASSERT_EQ(FitDisplay(640, 480, 1000, 700), 0);
  EXPECT_EQ(gEngine.displayWidth, 1000);
  EXPECT_EQ(gEngine.displayBuffer[size_t(1000) * 701], 0u) << "a fresh zeroed buffer";
}

TEST_F(Fitting, CpuScalingByWindowStateAndModes) {
  const struct {
    int fullscreen, maximized, drawingMode, scalingQuality;
    bool sameSize;
    CpuScaling want;
  } kCases[] = {
      // Windowed: the drawing mode picks the scaler; the picture size is a plain copy.
      {0, 0, 0, 1, true, kCpuUnscaled},
      {0, 0, 1, 1, true, kCpuUnscaled},
      {0, 0, 0, 1, false, kCpuNearest},
      {0, 0, 1, 1, false, kCpuBilinear},
      {0, 0, 2, 1, false, kCpuBilinear},
      {0, 0, 1, 0, false, kCpuBilinear},
      // Full screen: bilinear with a scaling mode and drawing mode 1 ...
      {1, 0, 1, 1, false, kCpuBilinear},
      {1, 0, 1, 3, true, kCpuBilinear},
      // ... else stretched (a copy at the picture size), also for mode 0 in drawing mode 0 ...
      {1, 0, 1, 0, true, kCpuUnscaled},
      {1, 0, 1, 0, false, kCpuNearest},
      {1, 0, 3, 2, false, kCpuNearest},
      {1, 0, 0, 0, false, kCpuNearest},
      // ... and nearest with a scaling mode in drawing mode 0.
      {1, 0, 0, 1, false, kCpuNearest},
      {1, 0, 0, 1, true, kCpuUnscaled},
      // Maximised in windowed state: always bilinear; maximised in full screen follows the modes.
      {0, 1, 0, 0, false, kCpuBilinear},
      {0, 1, 0, 0, true, kCpuBilinear},
      {1, 1, 0, 1, false, kCpuNearest},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "fullscreen " << c.fullscreen << " maximized "
                                    << c.maximized << " drawing " << c.drawingMode
                                    << " scaling " << c.scalingQuality << " same "
                                    << c.sameSize);
    gEngine.fullscreen = uint8_t(c.fullscreen);
    gEngine.windowMaximized = c.maximized;
    gEngine.drawingMode = uint8_t(c.drawingMode);
    gEngine.scalingQuality = uint8_t(c.scalingQuality);
    gEngine.displayWidth = 640, gEngine.displayHeight = 480;
    EXPECT_EQ(ChooseCpuScaling(c.sameSize ? 640 : 320, c.sameSize ? 480 : 240), c.want);
  }
}

TEST_F(Fitting, PictureOffsetIsCentredOutsideWindowedState) {
  gEngine.scalingQuality = 1;
  gEngine.screenWidth = 1280, gEngine.screenHeight = 720;
  gEngine.fullscreen = 1;
  ASSERT_EQ(FitDisplay(800, 600, 1280, 720), 0);
  int x = -1, y = -1;
  GetPictureOffset(&x, &y);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 0);
  gEngine.fullscreen = 0;
  GetPictureOffset(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// ---------------------------------------------------------------------------------------------
// Window 0 in a headless engine

// A game of 150 x 40 (the client width is not a multiple of 4).
constexpr int kGameW = 150, kGameH = 40;

std::vector<std::string> DumpedFrames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d))
      if (entry->d_name[0] != '.') names.push_back(dir + "/" + entry->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct EngineRun {
  std::vector<uint32_t> composed;   // W0 after the last frame
  std::vector<std::string> frames;  // every picture blitted to window 0
};

// Starts the engine on a 150 x 40 game with a picture of noise in W0, lets `prepare` change the
// engine after start-up, runs `frames` frames (calling `perFrame` before each) and collects the
// pictures window 0 received.
void RunEngine(const TempDir& game, int frames, const std::function<void()>& prepare,
               EngineRun* run, const std::function<void(int)>& perFrame = nullptr) {
  std::string dump = game / "frames";
  ASSERT_EQ(mkdir(dump.c_str(), 0755), 0);
  PlatOptions options;
  options.dumpFramesDir = dump.c_str();
  ASSERT_TRUE(StartHeadlessEngine(options));
  gEngine.exeDir = game.path + "/";
  gEngine.instanceName = "test:" + game.path;
  GameConfigFields config;
  config.width = kGameW;
  config.height = kGameH;
  WriteGameConfig(game.path, config);
  ScopedCurrentFolder inGame(game.path);  // the engine runs inside its game folder
  ASSERT_TRUE(inGame.entered());

  int started = EngineInit();
  ASSERT_EQ(started, 0) << "report " << GetErrorReports().lastCode << " "
                        << GetErrorReports().lastText;
  ObjectNode* w0 = static_cast<ObjectNode*>(gEngine.windows[0]->rootLayer);
  ASSERT_NE(w0, nullptr);
  ObjectNode* node = CreateObjectNode(gLayers.root, "W0/bg", false, 1);
  Layer* layer = NewLayerRecord(node);
  layer->width = kGameW, layer->height = kGameH;
  layer->pixels = AllocPixels(kGameW, kGameH);
  std::vector<uint32_t> noise = Noise(kGameW, kGameH, 99);
  for (int i = 0; i < kGameW * kGameH; ++i) layer->pixels[i] = noise[i] | 0xFF000000u;
  MarkInParent(node);
  if (prepare) prepare();
  for (int frame = 0; frame < frames; ++frame) {
    if (perFrame) perFrame(frame);
    if (RunFrame() != 0) break;
  }
  run->composed.assign(LayerOf(w0)->pixels, LayerOf(w0)->pixels + kGameW * kGameH);
  EngineShutdown();
  EXPECT_EQ(StopHeadlessEngine(), 0);
  run->frames = DumpedFrames(dump);
}

TEST(PresentMain, ScaledPicturesEqualTheScalers) {
  const struct {
    int fullscreen, drawingMode, scalingQuality, tw, th;
    int dw, dh;
    CpuScaling scaler;
  } kCases[] = {
      // Windowed, stretched to the target by the drawing mode's scaler.
      {0, 0, 3, 231, 77, 231, 77, kCpuNearest},
      {0, 1, 3, 231, 77, 231, 77, kCpuBilinear},
      {0, 1, 3, 300, 80, 300, 80, kCpuBilinear},
      {0, 0, 3, 75, 20, 75, 20, kCpuNearest},
      {0, 1, 3, 149, 41, 149, 41, kCpuBilinear},
      {0, 1, 3, 150, 40, 150, 40, kCpuUnscaled},
      // Full screen: fit by width with bilinear, stretched with nearest in drawing mode 0.
      {1, 1, 1, 400, 200, 400, 106, kCpuBilinear},
      {1, 0, 3, 400, 200, 400, 200, kCpuNearest},
      {1, 1, 0, 400, 200, 150, 40, kCpuUnscaled},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "fullscreen " << c.fullscreen << " drawing "
                                    << c.drawingMode << " scaling " << c.scalingQuality << " in "
                                    << c.tw << "x" << c.th);
    TempDir game;
    EngineRun run;
    RunEngine(game, 2, [&] {
      gEngine.fullscreen = uint8_t(c.fullscreen);
      gEngine.drawingMode = uint8_t(c.drawingMode);
      gEngine.scalingQuality = uint8_t(c.scalingQuality);
      ASSERT_EQ(FitDisplay(kGameW, kGameH, c.tw, c.th), 0);
      ASSERT_EQ(ChooseCpuScaling(kGameW, kGameH), c.scaler);
    }, &run);
    ASSERT_EQ(run.frames.size(), 1u) << "one change, one blit";
    PngPicture shown;
    ASSERT_TRUE(ReadPngFile(run.frames[0], &shown));
    ASSERT_EQ(shown.width, c.dw);
    ASSERT_EQ(shown.height, c.dh);
    std::vector<uint32_t> want =
        c.scaler == kCpuNearest    ? RefNearest(run.composed, kGameW, kGameH, c.dw, c.dh)
        : c.scaler == kCpuBilinear ? RefBilinear(run.composed, kGameW, kGameH, c.dw, c.dh)
                                   : run.composed;
    for (auto& p : want) p |= 0xFF000000u;
    ASSERT_TRUE(SamePicture("present scaler " + std::to_string(int(c.scaler)), want, shown.pixels, c.dw));
  }
}

TEST(PresentMain, BlitsOnlyChangedFramesAndPaintsBlackOnce) {
  TempDir game;
  EngineRun run;
  // Frame 0 shows the start picture; before frame 1 a repaint shows it at once and marks it for
  // frame 1 too; frame 2 changes nothing; frame 3 marks the root; frame 4 hides the root (one
  // black fill); frames 5 and 6 stay hidden; frame 7 shows it again.
  RunEngine(game, 8, nullptr, &run, [](int frame) {
    Layer* root = LayerOf(static_cast<ObjectNode*>(gEngine.windows[0]->rootLayer));
    if (frame == 1) RepaintWindow(0);
    if (frame == 3) MarkRootLayerChanged(0);
    if (frame == 4) root->visible = 0;
    if (frame == 7) {
      root->visible = 1;
      MarkRootLayerChanged(0);
    }
  });
  ASSERT_EQ(run.frames.size(), 6u);
  PngPicture first, again, black, last;
  ASSERT_TRUE(ReadPngFile(run.frames[0], &first));
  ASSERT_EQ(first.width, kGameW);
  for (size_t i = 0; i < first.pixels.size(); ++i)
    ASSERT_EQ(first.pixels[i], run.composed[i] | 0xFF000000u);
  for (int i : {1, 2, 3}) {
    EXPECT_TRUE(ReadPngFile(run.frames[i], &again)) << i;
    EXPECT_EQ(again.pixels, first.pixels) << i;
  }
  ASSERT_TRUE(ReadPngFile(run.frames[4], &black));
  EXPECT_EQ(black.width, 152) << "the client width rounded down to a multiple of 4, plus 4";
  EXPECT_EQ(black.height, kGameH);
  for (uint32_t p : black.pixels) ASSERT_EQ(p, 0xFF000000u);
  ASSERT_TRUE(ReadPngFile(run.frames[5], &last));
  EXPECT_EQ(last.pixels, first.pixels);
}

}  // namespace
