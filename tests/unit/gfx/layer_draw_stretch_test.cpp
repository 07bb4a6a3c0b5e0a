// layer_draw_stretch_test.cpp: LayerDraw's stretch kernels (nearest, bilinear, cubic, the three
// averaging reductions, the box reduction, windowed sinc) and its rotation, each against a slow
// per-pixel reference written from its formula, over tables of odd sizes, rectangles partly
// outside the picture and both primitive sets (on this thread and on the worker pool); and the
// rules that decide whether the target's buffer is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/errors.h"
#include "core/worker_pool.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_draw_internal.h"
#include "unit/gfx/draw_call_util.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "gfx/renderer.h"
#include "gfx_test_util.h"
#include "layer_tree_fixture.h"

namespace {

using Picture = std::vector<uint32_t>;
using ref::Fl;

constexpr double kPi = 3.1415926535;

Picture Noise(int w, int h, uint32_t seed) {
  std::mt19937 random(seed);
  Picture pixels(size_t(w) * size_t(h));
  for (auto& p : pixels) p = random();
  return pixels;
}

int Byte(uint32_t pixel, int b) { return int((pixel >> (8 * b)) & 0xFF); }

uint32_t Pack(const int bytes[4]) {
  uint32_t pixel = 0;
  for (int b = 0; b < 4; ++b) pixel |= uint32_t(bytes[b]) << (8 * b);
  return pixel;
}

// A source picture and the stretch request, rectangle in hundredths of a pixel.
struct Source {
  const Picture* px;
  int w, h;
  uint32_t At(int64_t x, int64_t y) const { return (*px)[size_t(y) * size_t(w) + size_t(x)]; }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && x < w && y >= 0 && y < h; }
};

struct Request {
  int64_t sx1, sy1, sx2, sy2;  // hundredths
  int width, height;           // output
  // The rectangle in whole pixels, corners included.
  int64_t X1() const { return Fl(sx1, 100); }
  int64_t Y1() const { return Fl(sy1, 100); }
  int64_t W() const { return Fl(sx2, 100) - X1() + 1; }
  int64_t H() const { return Fl(sy2, 100) - Y1() + 1; }
};

// ---------------------------------------------------------------------------------------------
// References

Picture RefNearest(const Source& s, const Request& r) {
  Picture out(size_t(r.width) * size_t(r.height));
  const int64_t stepX = (r.W() << 16) / r.width, stepY = (r.H() << 16) / r.height;
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      int64_t x = r.X1() + i * stepX / 65536, y = r.Y1() + j * stepY / 65536;
      out[size_t(j) * size_t(r.width) + size_t(i)] = s.Inside(x, y) ? s.At(x, y) : 0;
    }
  return out;
}

int RefSharpen(int f) { return int(std::clamp(std::trunc((f - 128) * 1.25 + 128), 0.0, 255.0)); }

// Corner-aligned position of output i in 1/256 pixel over first..last (hundredths).
int64_t BilinearAt(int64_t i, int64_t first, int64_t last, int n) {
  if (n == 1) return Fl(256 * first, 100);
  return Fl(256 * first * (n - 1) + 256 * i * (last - first), 100 * int64_t(n - 1));
}

Picture RefBilinear(const Source& s, const Request& r) {
  Picture out(size_t(r.width) * size_t(r.height));
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      int64_t ax = BilinearAt(i, r.sx1, r.sx2, r.width), ay = BilinearAt(j, r.sy1, r.sy2, r.height);
      int64_t x0 = Fl(ax, 256), y0 = Fl(ay, 256);
      if (!s.Inside(x0, y0)) continue;
      int64_t x1 = std::min<int64_t>(x0 + 1, s.w - 1), y1 = std::min<int64_t>(y0 + 1, s.h - 1);
      int fx = RefSharpen(int(ax - 256 * x0)), fy = RefSharpen(int(ay - 256 * y0));
      int bytes[4];
      for (int b = 0; b < 4; ++b) {
        int top = Byte(s.At(x0, y0), b) * (256 - fx) + Byte(s.At(x1, y0), b) * fx;
        int bottom = Byte(s.At(x0, y1), b) * (256 - fx) + Byte(s.At(x1, y1), b) * fx;
        bytes[b] = ((top / 256) * (256 - fy) + fy * (bottom / 256)) / 256;
      }
      out[size_t(j) * size_t(r.width) + size_t(i)] = Pack(bytes);
    }
  return out;
}

// Position of output i in 1/256 pixel, counted from the picture's origin:
// 256 first + (floor(i * 65536 / n) * size) >> 8.
int64_t SubPixelAt(int64_t i, int64_t first, int64_t size, int n) {
  return 256 * first + Fl(Fl(i * 65536, n) * size, 256);
}

double CubicW(double t) {
  if (t <= 1) return 1 - 2 * t * t + t * t * t;
  if (t <= 2) return 4 - 8 * t + 5 * t * t - t * t * t;
  return 0;
}

Picture RefCubic(const Source& s, const Request& r) {
  auto weight = [](int64_t distance256) {
    return int64_t(std::trunc(256 * CubicW(double(distance256) / 256)));
  };
  Picture out(size_t(r.width) * size_t(r.height));
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      int64_t ax = SubPixelAt(i, r.X1(), r.W(), r.width),
              ay = SubPixelAt(j, r.Y1(), r.H(), r.height);
      int64_t cx = Fl(ax, 256), cy = Fl(ay, 256);
      if (!s.Inside(cx, cy)) continue;
      int bytes[4];
      for (int b = 0; b < 4; ++b) {
        int64_t sum = 0;
        for (int ky = -1; ky <= 2; ++ky)
          for (int kx = -1; kx <= 2; ++kx) {
            int64_t px = std::clamp<int64_t>(cx + kx, 0, s.w - 1);
            int64_t py = std::clamp<int64_t>(cy + ky, 0, s.h - 1);
            int64_t wx = weight(std::abs(256 * (cx + kx) - ax));
            int64_t wy = weight(std::abs(256 * (cy + ky) - ay));
            sum += wx * wy * Byte(s.At(px, py), b);
          }
        bytes[b] = ref::Clamp(int(Fl(sum, 65536)), 0, 255);
      }
      out[size_t(j) * size_t(r.width) + size_t(i)] = Pack(bytes);
    }
  return out;
}

double Sinc(double t) { return t == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t); }
double SincK(double t) {
  t = std::fabs(t);
  return std::floor(t) > 2 ? 0.0 : Sinc(t) * Sinc(t / 2);
}

Picture RefSinc(const Source& s, const Request& r) {
  Picture out(size_t(r.width) * size_t(r.height));
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      int64_t ax = SubPixelAt(i, r.X1(), r.W(), r.width),
              ay = SubPixelAt(j, r.Y1(), r.H(), r.height);
      int64_t cx = Fl(ax, 256), cy = Fl(ay, 256);
      if (!s.Inside(cx, cy)) continue;
      int64_t sums[4] = {0, 0, 0, 0}, weights = 0;
      for (int64_t py = cy - 2; py <= cy + 2; ++py)
        for (int64_t px = cx - 2; px <= cx + 2; ++px) {
          if (!s.Inside(px, py)) continue;
          int64_t wx = int64_t(std::floor(256 * SincK(double(256 * px - ax) / 256)));
          int64_t wy = int64_t(std::floor(256 * SincK(double(256 * py - ay) / 256)));
          weights += wx * wy;
          for (int b = 0; b < 4; ++b) sums[b] += wx * wy * Byte(s.At(px, py), b);
        }
      if (weights == 0) weights = 1;
      int bytes[4];
      for (int b = 0; b < 4; ++b) bytes[b] = ref::Clamp(int(sums[b] / weights), 0, 255);
      out[size_t(j) * size_t(r.width) + size_t(i)] = Pack(bytes);
    }
  return out;
}

// Averaging variant 1: sub-positions i = 0 .. 2n - 1 at (floor(i * 65536 / 2n) * size) >> 8 in
// 1/256 pixel; each sample bilinear, a neighbour past the picture's end being the edge pixel.
Picture RefAverage1(const Source& s, const Request& r) {
  Picture out(size_t(r.width) * size_t(r.height));
  if (r.width > r.W() || r.height > r.H()) return out;
  auto at = [](int64_t i, int64_t first, int64_t size, int n) {
    return 256 * first + Fl(Fl(i * 65536, 2 * n) * size, 256);
  };
  auto lerp = [](int a, int b, int64_t f) { return int(a + Fl((b - a) * f, 256)); };
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      if (!s.Inside(Fl(at(2 * i, r.X1(), r.W(), r.width), 256),
                    Fl(at(2 * j, r.Y1(), r.H(), r.height), 256)))
        continue;
      int bytes[4];
      for (int b = 0; b < 4; ++b) {
        int sum = 0;
        for (int sj = 0; sj < 2; ++sj)
          for (int si = 0; si < 2; ++si) {
            int64_t ax = at(2 * i + si, r.X1(), r.W(), r.width);
            int64_t ay = at(2 * j + sj, r.Y1(), r.H(), r.height);
            int64_t x0 = std::min<int64_t>(Fl(ax, 256), s.w - 1),
                    y0 = std::min<int64_t>(Fl(ay, 256), s.h - 1);
            int64_t x1 = std::min<int64_t>(x0 + 1, s.w - 1),
                    y1 = std::min<int64_t>(y0 + 1, s.h - 1);
            int64_t fx = ax - 256 * Fl(ax, 256), fy = ay - 256 * Fl(ay, 256);
            int top = lerp(Byte(s.At(x0, y0), b), Byte(s.At(x1, y0), b), fx);
            int bottom = lerp(Byte(s.At(x0, y1), b), Byte(s.At(x1, y1), b), fx);
            sum += lerp(top, bottom, fy);
          }
        bytes[b] = sum >> 2;
      }
      out[size_t(j) * size_t(r.width) + size_t(i)] = Pack(bytes);
    }
  return out;
}

// Variants 2 and 3: sub-sample k of output i is first + floor((n i + k) size / (n out)); past
// the picture's end the last column (row).
Picture RefAverage23(const Source& s, const Request& r, int variant, bool sse) {
  Picture out(size_t(r.width) * size_t(r.height));
  if (r.width > r.W() || r.height > r.H()) return out;
  const int n = variant == 2 ? 4 : 2;
  auto sub = [n](int64_t i, int k, int64_t first, int64_t size, int count) {
    return first + Fl((n * i + k) * size, int64_t(n) * count);
  };
  int lastInside = -1;
  for (int j = 0; j < r.height; ++j) {
    int64_t y = sub(j, 0, r.Y1(), r.H(), r.height);
    if (y >= 0 && y < s.h) lastInside = j;
  }
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      int64_t x0 = sub(i, 0, r.X1(), r.W(), r.width), y0 = sub(j, 0, r.Y1(), r.H(), r.height);
      if (!s.Inside(x0, y0)) continue;
      int64_t xs = std::min<int64_t>(sub(i, variant == 2 ? 2 : 1, r.X1(), r.W(), r.width), s.w - 1);
      int64_t ys[4];
      for (int k = 0; k < n; ++k)
        ys[k] = std::min<int64_t>(sub(j, k, r.Y1(), r.H(), r.height), s.h - 1);
      int bytes[4];
      for (int b = 0; b < 4; ++b) {
        if (j == lastInside) {
          bytes[b] = (Byte(s.At(x0, ys[0]), b) + Byte(s.At(xs, ys[0]), b)) >> 1;
        } else if (variant == 2) {
          int sum = 0;
          for (int k = 0; k < 4; ++k) sum += Byte(s.At(x0, ys[k]), b) + Byte(s.At(xs, ys[k]), b);
          bytes[b] = sum >> 3;
        } else {
          int a = Byte(s.At(x0, ys[0]), b), bb = Byte(s.At(xs, ys[0]), b);
          int c = Byte(s.At(x0, ys[1]), b), d = Byte(s.At(xs, ys[1]), b);
          bytes[b] =
              sse ? (((((a + bb + 1) >> 1) + c + 1) >> 1) + d + 1) >> 1 : (a + bb + c + d) >> 2;
        }
      }
      out[size_t(j) * size_t(r.width) + size_t(i)] = Pack(bytes);
    }
  return out;
}

// Box: k = S's width / output width; blocks not wholly inside the picture give 0.
Picture RefBox(const Source& s, const Request& r, bool sse) {
  Picture out(size_t(r.width) * size_t(r.height));
  const int k = s.w / r.width;
  if (k < 1) return out;
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      int64_t bx = r.X1() + int64_t(k) * i, by = r.Y1() + int64_t(k) * j;
      if (!s.Inside(bx, by) || !s.Inside(bx + k - 1, by + k - 1)) continue;
      int bytes[4];
      for (int b = 0; b < 4; ++b) {
        if (k == 2 && sse) {
          auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
          bytes[b] = avg(avg(Byte(s.At(bx, by), b), Byte(s.At(bx, by + 1), b)),
                         avg(Byte(s.At(bx + 1, by), b), Byte(s.At(bx + 1, by + 1), b)));
          continue;
        }
        int sum = 0;
        for (int y = 0; y < k; ++y)
          for (int x = 0; x < k; ++x) sum += Byte(s.At(bx + x, by + y), b);
        bytes[b] = sum / (k * k);
      }
      out[size_t(j) * size_t(r.width) + size_t(i)] = Pack(bytes);
    }
  return out;
}

// Rotation: output (x, y) from the source at the inverse rotation about (w / 2, h / 2) in 16.16,
// floored; `before` is what the output held (value 2 keeps it where there is no source).
Picture RefRotate(const Source& s, int64_t p, int value, const Picture& before) {
  int angle = int(p % 360);
  if (angle < 0) angle += 360;
  Picture out = before;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      uint32_t& o = out[size_t(y) * size_t(s.w) + size_t(x)];
      if (angle == 0) {
        o = s.At(x, y);
        continue;
      }
      if (angle == 180) {
        o = s.At(s.w - 1 - x, s.h - 1 - y);
        continue;
      }
      double radians = angle * kPi / 180;
      int64_t c = int64_t(std::cos(radians) * 65536), sn = int64_t(std::sin(radians) * 65536);
      int64_t cx = s.w / 2, cy = s.h / 2;
      int64_t px = Fl(cx * 65536 + (x - cx) * c + (y - cy) * sn, 65536);
      int64_t py = Fl(cy * 65536 - (x - cx) * sn + (y - cy) * c, 65536);
      if (s.Inside(px, py))
        o = s.At(px, py);
      else if (value == 1 || angle == 90 || angle == 270)
        o = 0;
    }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The fixture: a layer tree with S and D under W0.

::testing::AssertionResult SamePicture(const std::string& name, const Picture& want,
                                       const uint32_t* got, int width) {
  if (!got) return ::testing::AssertionFailure() << name << ": no picture";
  return SameBytes(name, reinterpret_cast<const uint8_t*>(want.data()),
                   reinterpret_cast<const uint8_t*>(got), want.size() * 4, width);
}

// The shared layer tree on the SSE2 set of this processor's features.
class Stretching : public LayerTreeFixture {
 protected:
  void SetUp() override {
    LayerTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    DetectCpuFeatures(&gPrimitives.cpu);
    InstallPrimitiveLevel(kLevelSse2);
  }
  void TearDown() override {
    ReleaseRendererBuffers();
    DetectCpuFeatures(&gPrimitives.cpu);
    InstallPrimitiveLevel(kLevelSse2);
    LayerTreeFixture::TearDown();
  }

  // A plain layer with `pixels` (none when empty) and hasAlpha.
  ObjectNode* Make(const char* path, int w, int h, const Picture& pixels, uint8_t hasAlpha) {
    ObjectNode* node = CreateObjectNode(gLayers.root, path, false, 1);
    EXPECT_NE(node, nullptr);
    Layer* layer = NewLayerRecord(node);
    layer->width = w;
    layer->height = h;
    layer->hasAlpha = hasAlpha;
    if (!pixels.empty()) {
      layer->pixels = AllocPixels(w, h);
      memcpy(layer->pixels, pixels.data(), pixels.size() * 4);
    }
    return node;
  }

  static DrawCall Call(ObjectNode* s, ObjectNode* d, int selector, int64_t value) {
    return MakeDrawCall(s, d, selector, value);
  }

  static void SetRequest(DrawCall* call, const Request& r) {
    call->sx1 = r.sx1, call->sy1 = r.sy1, call->sx2 = r.sx2, call->sy2 = r.sy2;
    call->outWidth100 = int64_t(r.width) * 100;
    call->outHeight100 = int64_t(r.height) * 100;
  }

  // Gives D back its state of a new layer: 1 x 1 without a picture.
  static void Empty(ObjectNode* d) {
    Layer* layer = LayerOf(d);
    FreePixels(layer->pixels);
    layer->pixels = nullptr;
    layer->width = layer->height = 1;
  }
};

int RunKernel(DrawCall* call) {
  switch (call->selector) {
    case 18: return DrawStretchNearest(call);
    case 19: return DrawStretchBilinear(call);
    case 20: return DrawStretchCubic(call);
    case 21: return DrawStretchAverage(call);
    case 22: return DrawStretchSinc(call);
    default: return DrawRotate(call);
  }
}

struct Kernel {
  const char* name;
  int selector;
  int value;
};
const Kernel kKernels[] = {{"nearest", 18, 1},  {"bilinear", 19, 1}, {"cubic", 20, 1},
                           {"average1", 21, 1}, {"average2", 21, 2}, {"average3", 21, 3},
                           {"box", 21, 4},      {"sinc", 22, 1}};

Picture Reference(const Kernel& k, const Source& s, const Request& r, bool sse) {
  switch (k.selector) {
    case 18: return RefNearest(s, r);
    case 19: return RefBilinear(s, r);
    case 20: return RefCubic(s, r);
    case 22: return RefSinc(s, r);
    default: break;
  }
  if (k.value == 1) return RefAverage1(s, r);
  if (k.value == 4) return RefBox(s, r, sse);
  return RefAverage23(s, r, k.value, sse);
}

// Rectangles in hundredths for a w x h source: the whole picture, an inner part with fractions,
// one reaching past every edge, one starting before the picture and one past its end.
std::vector<Request> Rectangles(int w, int h) {
  const int64_t W = w, H = h;
  return {{0, 0, (W - 1) * 100, (H - 1) * 100, 0, 0},
          {135, 70, std::max<int64_t>(135, (W - 1) * 100 - 45),
           std::max<int64_t>(70, (H - 1) * 100 - 20), 0, 0},
          {-250, -130, (W + 2) * 100 + 40, H * 100 + 99, 0, 0},
          {-420, -99, (W - 3) * 100, (H - 1) * 100, 0, 0},
          {(W - 2) * 100 + 10, 50, (W + 5) * 100, (H + 1) * 100, 0, 0}};
}

const int kOutputs[][2] = {{1, 1}, {3, 2}, {4, 3}, {5, 5}, {11, 7}, {16, 9}};

TEST_F(Stretching, EveryKernelFollowsItsFormula) {
  struct Size {
    int w, h;
  } sizes[] = {{7, 5}, {13, 3}, {1, 1}, {16, 9}};
  ObjectNode* d = Make("W0/d", 1, 1, {}, 0);
  // Pass 0 on this thread, pass 1 on two pixel workers, pass 2 on this thread with the AVX2
  // paths of the bilinear rows switched off.
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 1) {
      ASSERT_EQ(StartWorkerPool(2), 0);
    }
    if (pass == 2) {
      StopWorkerPool();
      gPrimitives.cpu.avx2 = 0;
    }
    for (PrimitiveLevel level : {kLevelBaseline, kLevelSse2}) {
      InstallPrimitiveLevel(level);
      for (const Size& size : sizes) {
        const Picture pixels = Noise(size.w, size.h, uint32_t(size.w * 100 + size.h));
        const std::string path = "W0/s" + std::to_string(size.w) + "x" + std::to_string(size.h) +
                                 "p" + std::to_string(pass) + "l" + std::to_string(level);
        ObjectNode* s = Make(path.c_str(), size.w, size.h, pixels, 1);
        const Source source{&pixels, size.w, size.h};
        for (Request r : Rectangles(size.w, size.h))
          for (const auto& output : kOutputs) {
            r.width = output[0];
            r.height = output[1];
            for (const Kernel& k : kKernels) {
              Empty(d);
              DrawCall call = Call(s, d, k.selector, k.value);
              SetRequest(&call, r);
              ASSERT_EQ(RunKernel(&call), 0);
              const std::string name = std::string(k.name) + " pass " + std::to_string(pass) +
                                       (level == kLevelBaseline ? " base " : " sse ") +
                                       std::to_string(size.w) + "x" + std::to_string(size.h) +
                                       " rect " + std::to_string(r.sx1) + "," +
                                       std::to_string(r.sy1) + "," + std::to_string(r.sx2) + "," +
                                       std::to_string(r.sy2) + " to " + std::to_string(r.width) +
                                       "x" + std::to_string(r.height);
              ASSERT_EQ(LayerOf(d)->width, r.width) << name;
              ASSERT_EQ(LayerOf(d)->height, r.height) << name;
              ASSERT_TRUE(SamePicture(name, Reference(k, source, r, level != kLevelBaseline),
                                      LayerOf(d)->pixels, r.width));
            }
          }
      }
    }
  }
  EXPECT_EQ(GetErrorReports().count, 0);
}

// The bilinear kernel is the presenter's scaler: over the whole picture both give one picture.
TEST_F(Stretching, BilinearOverTheWholePictureIsThePresentersScaler) {
  const Picture pixels = Noise(13, 7, 5);
  ObjectNode* s = Make("W0/s", 13, 7, pixels, 1);
  ObjectNode* d = Make("W0/d", 1, 1, {}, 0);
  for (auto size : {std::pair{29, 17}, std::pair{5, 3}}) {
    Empty(d);
    DrawCall call = Call(s, d, 19, 1);
    SetRequest(&call, {0, 0, 1200, 600, size.first, size.second});
    ASSERT_EQ(DrawStretchBilinear(&call), 0);
    Picture presented(size_t(size.first) * size_t(size.second));
    ASSERT_EQ(ScaleBilinear(presented.data(), size.first, size.second, pixels.data(), 13, 7, 0), 0);
    EXPECT_TRUE(SamePicture("bilinear", presented, LayerOf(d)->pixels, size.first));
  }
}

// A flat picture stays flat under every kernel where the output has a source.
TEST_F(Stretching, FlatPicturesStayFlat) {
  const uint32_t kFlat = 0x80C04020u;
  const Picture pixels(size_t(9) * 7, kFlat);
  ObjectNode* s = Make("W0/s", 9, 7, pixels, 1);
  ObjectNode* d = Make("W0/d", 1, 1, {}, 0);
  for (const Kernel& k : kKernels) {
    Empty(d);
    DrawCall call = Call(s, d, k.selector, k.value);
    SetRequest(&call, {0, 0, 800, 600, k.value == 4 ? 4 : 5, k.value == 4 ? 3 : 4});
    ASSERT_EQ(RunKernel(&call), 0);
    const Layer* out = LayerOf(d);
    for (int i = 0; i < out->width * out->height; ++i)
      ASSERT_EQ(out->pixels[i], kFlat) << k.name << " pixel " << i;
  }
}

// Rectangles far outside the picture (positions near the ends of 64 bits) give pictures of 0.
TEST_F(Stretching, RectanglesFarOutsideGiveZero) {
  const Picture pixels = Noise(7, 5, 9);
  ObjectNode* s = Make("W0/s", 7, 5, pixels, 1);
  ObjectNode* d = Make("W0/d", 1, 1, {}, 0);
  const Request far[] = {{INT64_MIN + 1, INT64_MIN + 1, -8000000000000000000, INT64_MIN / 2, 9, 4},
                         {8000000000000000000, 0, INT64_MAX, 400, 5, 3},
                         {-9000000000000000000, -9000000000000000000, -100, -100, 7, 5},
                         {-9000000000000000000, 0, -100, 400, 7, 5},
                         {0, 8000000000000000000, 600, INT64_MAX, 7, 5}};
  for (const Request& r : far)
    for (const Kernel& k : kKernels) {
      Empty(d);
      DrawCall call = Call(s, d, k.selector, k.value);
      SetRequest(&call, r);
      ASSERT_EQ(RunKernel(&call), 0) << k.name;
      ASSERT_EQ(LayerOf(d)->width, r.width);
      ASSERT_TRUE(SamePicture(k.name, Picture(size_t(r.width) * size_t(r.height)),
                              LayerOf(d)->pixels, r.width));
    }
}

// What stays untouched: S without a picture, an output size outside 1..8192, a rectangle with
// its corners the wrong way round.
TEST_F(Stretching, NothingHappensWithoutAPictureOrWithABadRequest) {
  const Picture pixels = Noise(7, 5, 3);
  ObjectNode* empty = Make("W0/empty", 1, 1, {}, 0);
  ObjectNode* s = Make("W0/s", 7, 5, pixels, 1);
  ObjectNode* d = Make("W0/d", 2, 2, Picture(4, 0x11223344u), 0);
  struct Case {
    const char* what;
    ObjectNode* source;
    Request r;
  } cases[] = {{"no picture", empty, {0, 0, 600, 400, 3, 3}},
               {"width 0", s, {0, 0, 600, 400, 0, 3}},
               {"height 8193", s, {0, 0, 600, 400, 3, 8193}},
               {"x2 < x1", s, {500, 0, 100, 400, 3, 3}},
               {"y2 < y1", s, {0, 300, 600, 200, 3, 3}}};
  for (const Case& c : cases)
    for (const Kernel& k : kKernels) {
      DrawCall call = Call(c.source, d, k.selector, k.value);
      SetRequest(&call, c.r);
      ASSERT_EQ(RunKernel(&call), 0);
      EXPECT_EQ(LayerOf(d)->width, 2) << c.what << " " << k.name;
      EXPECT_EQ(LayerOf(d)->pixels[0], 0x11223344u) << c.what << " " << k.name;
    }
  DrawCall call = Call(empty, d, 23, 1);
  call.p = 90;
  ASSERT_EQ(DrawRotate(&call), 0);
  EXPECT_EQ(LayerOf(d)->width, 2);
  EXPECT_EQ(GetErrorReports().count, 0);
}

// The averaging variants compute only reductions; an enlargement leaves the output as it was.
TEST_F(Stretching, AveragingLeavesEnlargementsUncomputed) {
  const Picture pixels = Noise(7, 5, 4);
  ObjectNode* s = Make("W0/s", 7, 5, pixels, 1);
  for (int value : {1, 2, 3}) {
    ObjectNode* d =
        Make(("W0/d" + std::to_string(value)).c_str(), 8, 5, Picture(40, 0xABCDEF01u), 0);
    uint32_t* buffer = LayerOf(d)->pixels;
    DrawCall call = Call(s, d, 21, value);
    SetRequest(&call, {0, 0, 600, 400, 8, 5});
    ASSERT_EQ(DrawStretchAverage(&call), 0);
    EXPECT_EQ(LayerOf(d)->pixels, buffer);
    EXPECT_TRUE(SamePicture("kept", Picture(40, 0xABCDEF01u), LayerOf(d)->pixels, 8));
  }
}

// ---------------------------------------------------------------------------------------------
// The target's buffer

TEST_F(Stretching, TheTargetKeepsItsBufferOnlyWhereTheRulesSay) {
  const Picture pixels = Noise(9, 7, 8);
  struct Case {
    const char* what;
    int destW, destH;  // 0: no destination (the result replaces S)
    uint8_t shrink;    // the target's shrinkInPlace
    bool maskOnly;     // with destination through argument 2 only: the target is S
    int outW, outH;
    bool kept;         // the target's buffer is written
    uint8_t hasAlpha;  // the target's hasAlpha afterwards (S has 1, D starts with 0)
  } cases[] = {
      {"D at the output size", 4, 3, 0, false, 4, 3, true, 0},
      {"D of another size", 5, 3, 0, false, 4, 3, false, 1},
      {"D of another size, shrinking, smaller both ways", 6, 5, 1, false, 4, 3, true, 0},
      {"D shrinking, as wide as the output", 4, 5, 1, false, 4, 3, false, 1},
      {"D shrinking, output larger", 3, 2, 1, false, 4, 3, false, 1},
      {"no destination", 0, 0, 0, false, 4, 3, false, 1},
      {"no destination, S shrinking", 0, 0, 1, false, 4, 3, false, 1},
      {"mask only, S shrinking: S's picture is read, not written", 0, 0, 1, true, 4, 3, false, 1},
  };
  int n = 0;
  for (const Case& c : cases)
    for (const Kernel& k : kKernels) {
      const std::string tag = std::to_string(n++);
      ObjectNode* s = Make(("W0/s" + tag).c_str(), 9, 7, pixels, 1);
      ObjectNode* d = c.destW ? Make(("W0/d" + tag).c_str(), c.destW, c.destH,
                                     Picture(size_t(c.destW) * size_t(c.destH), 0x55555555u), 0)
                              : nullptr;
      ObjectNode* target = d ? d : s;
      LayerOf(target)->shrinkInPlace = c.shrink;
      const uint32_t* before = LayerOf(target)->pixels;
      DrawCall call = Call(s, d, k.selector, k.value);
      call.withDestination = d != nullptr || c.maskOnly;
      const Request r{100, 0, 800, 600, c.outW, c.outH};
      SetRequest(&call, r);
      ASSERT_EQ(RunKernel(&call), 0);
      const Layer* t = LayerOf(target);
      const std::string name = std::string(c.what) + " " + k.name;
      EXPECT_EQ(t->pixels == before, c.kept) << name;
      EXPECT_EQ(t->width, c.outW) << name;
      EXPECT_EQ(t->height, c.outH) << name;
      EXPECT_EQ(t->hasAlpha, c.hasAlpha) << name;
      const Source source{&pixels, 9, 7};
      EXPECT_TRUE(SamePicture(name, Reference(k, source, r, true), t->pixels, c.outW));
    }
}

// D sharing S's record is S itself: the result is computed from the picture as it was.
TEST_F(Stretching, ADestinationSharingTheSourceRecordReadsTheOldPicture) {
  const Picture pixels = Noise(8, 6, 2);
  const Source source{&pixels, 8, 6};
  for (const Kernel& k : kKernels) {
    const std::string tag = k.name + std::to_string(k.value);
    ObjectNode* s = Make(("W0/s" + tag).c_str(), 8, 6, pixels, 1);
    ObjectNode* d = CreateObjectNode(gLayers.root, ("W0/d" + tag).c_str(), false, 1);
    ShareLayerRecord(d, LayerOf(s));
    LayerOf(s)->shrinkInPlace = 1;
    DrawCall call = Call(s, d, k.selector, k.value);
    const Request r{0, 0, 700, 500, 4, 3};
    SetRequest(&call, r);
    ASSERT_EQ(RunKernel(&call), 0);
    EXPECT_TRUE(SamePicture(k.name, Reference(k, source, r, true), LayerOf(s)->pixels, 4));
  }
}

// ---------------------------------------------------------------------------------------------
// Rotation

TEST_F(Stretching, AQuarterTurnIsClockwise) {
  const Picture pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ObjectNode* s = Make("W0/s", 3, 3, pixels, 0);
  DrawCall call = Call(s, nullptr, 23, 1);
  call.p = 90;
  ASSERT_EQ(DrawRotate(&call), 0);
  EXPECT_TRUE(SamePicture("90", {7, 4, 1, 8, 5, 2, 9, 6, 3}, LayerOf(s)->pixels, 3));
  call.p = 180;
  ASSERT_EQ(DrawRotate(&call), 0);
  EXPECT_TRUE(SamePicture("270 in all", {3, 6, 9, 2, 5, 8, 1, 4, 7}, LayerOf(s)->pixels, 3));
  EXPECT_EQ(LayerOf(s)->hasAlpha, 1) << "a quarter turn came first";
}

TEST_F(Stretching, RotationFollowsItsFormula) {
  struct Size {
    int w, h;
  } sizes[] = {{7, 5}, {6, 4}, {5, 5}, {1, 3}};
  const int64_t angles[] = {0, 90, 180, 270, 30, 45, 200, 333, -90, -30, 450, 720, -360};
  const uint32_t kOld = 0xC0FFEE11u;
  int n = 0;
  for (PrimitiveLevel level : {kLevelBaseline, kLevelSse2}) {
    InstallPrimitiveLevel(level);
    for (const Size& size : sizes) {
      const Picture pixels = Noise(size.w, size.h, uint32_t(size.w * 7 + size.h));
      const Source source{&pixels, size.w, size.h};
      for (int64_t p : angles)
        for (int value : {1, 2})
          // 0: no destination; 1: D with as many pixels in another shape (its buffer is kept);
          // 2: D of another pixel count (a new picture).
          for (int dest = 0; dest < 3; ++dest) {
            const std::string tag = std::to_string(n++);
            ObjectNode* s = Make(("W0/s" + tag).c_str(), size.w, size.h, pixels, 0);
            ObjectNode* d = nullptr;
            if (dest == 1)
              d = Make(("W0/d" + tag).c_str(), size.h, size.w, Picture(pixels.size(), kOld), 0);
            if (dest == 2) d = Make(("W0/d" + tag).c_str(), 2, 2, Picture(4, kOld), 0);
            const uint32_t* before = d ? LayerOf(d)->pixels : nullptr;
            DrawCall call = Call(s, d, 23, value);
            call.p = p;
            ASSERT_EQ(DrawRotate(&call), 0);
            const Layer* t = LayerOf(d ? d : s);
            const std::string name = "P " + std::to_string(p) + " value " + std::to_string(value) +
                                     " dest " + std::to_string(dest) + " " +
                                     std::to_string(size.w) + "x" + std::to_string(size.h);
            ASSERT_EQ(t->width, size.w) << name;
            ASSERT_EQ(t->height, size.h) << name;
            EXPECT_EQ(t->pixels == before, dest == 1) << name;
            EXPECT_EQ(t->hasAlpha, p % 180 != 0 ? 1 : 0) << name;
            const Picture old(pixels.size(), dest == 1 ? kOld : 0u);
            ASSERT_TRUE(SamePicture(name, RefRotate(source, p, value, old), t->pixels, size.w));
          }
    }
  }
}

// A half turn is the exact reversal; the stepping would shift it by one pixel on even sizes.
TEST_F(Stretching, AHalfTurnReversesExactly) {
  const Picture pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  ObjectNode* s = Make("W0/s", 4, 2, pixels, 1);
  DrawCall call = Call(s, nullptr, 23, 1);
  call.p = -180;
  ASSERT_EQ(DrawRotate(&call), 0);
  EXPECT_TRUE(SamePicture("180", {8, 7, 6, 5, 4, 3, 2, 1}, LayerOf(s)->pixels, 4));
  EXPECT_EQ(LayerOf(s)->hasAlpha, 1) << "S's";
}

}  // namespace
