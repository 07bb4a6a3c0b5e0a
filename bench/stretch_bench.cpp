// LayerDraw's stretch kernels on a 1280 x 720 picture, enlarged to 1920 x 1080 and reduced to
// 640 x 360, timed in the same run against pixman scaling the same bytes (SRC through a scale
// transform, nearest and bilinear filters). Quote the results as ratios: our nearest and
// bilinear against pixman's of the same filter and size. The destination layer already has the
// output size, so its buffer is reused and no iteration allocates. "workers" is the size of the
// pixel worker pool (nearest, the box reduction and, with the SSE set, bilinear split their rows
// over it; the others run on the calling thread). The averaging variants only reduce, so they
// run at 640 x 360 only. A last group times whole-picture operations on big squares.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "core/engine_state.h"
#include "core/worker_pool.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_draw_internal.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "gfx/renderer.h"

namespace {

constexpr int kSrcW = 1280, kSrcH = 720;
constexpr int kOut[2][2] = {{1920, 1080}, {640, 360}};

struct Kernel {
  int selector;
  int value;
  int (*run)(DrawCall*);
};
const Kernel kKernels[] = {{18, 0, DrawStretchNearest}, {19, 1, DrawStretchBilinear},
                           {20, 1, DrawStretchCubic},   {21, 1, DrawStretchAverage},
                           {21, 2, DrawStretchAverage}, {21, 3, DrawStretchAverage},
                           {21, 4, DrawStretchAverage}, {22, 1, DrawStretchSinc}};

std::vector<uint32_t> Noise(int w, int h) {
  std::mt19937 rng(1);
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  for (auto& p : pixels) p = rng();
  return pixels;
}

// S (1280 x 720 of noise with alpha) and D at the output size, in a fresh layer tree.
struct StretchScene {
  ObjectNode* s;
  ObjectNode* d;
  StretchScene(int outW, int outH, int workers) {
    DetectCpuFeatures(&gPrimitives.cpu);
    InstallPrimitiveLevel(kLevelSse2);
    gEngine.gameWidth = kSrcW;
    gEngine.gameHeight = kSrcH;
    CreateLayerTree();
    s = Add("W0/s", kSrcW, kSrcH);
    d = Add("W0/d", outW, outH);
    if (workers > 0) StartWorkerPool(workers);
  }
  ~StretchScene() {
    StopWorkerPool();
    DestroyLayerTree();
    ReleaseRendererBuffers();
  }
  static ObjectNode* Add(const char* path, int w, int h) {
    ObjectNode* node = CreateObjectNode(gLayers.root, path, false, 1);
    Layer* layer = NewLayerRecord(node);
    layer->width = w;
    layer->height = h;
    layer->hasAlpha = 1;
    layer->pixels = AllocPixels(w, h);
    std::vector<uint32_t> pixels = Noise(w, h);
    for (size_t i = 0; i < pixels.size(); ++i) layer->pixels[i] = pixels[i];
    return node;
  }
};

void Finish(benchmark::State& state, int outW, int outH) {
  state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * outW * outH / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// Args: kernel (index into kKernels), size (0: 1920 x 1080, 1: 640 x 360), workers.
void BM_stretch(benchmark::State& state) {
  const Kernel& k = kKernels[state.range(0)];
  const int outW = kOut[state.range(1)][0], outH = kOut[state.range(1)][1];
  StretchScene scene(outW, outH, int(state.range(2)));
  DrawCall call;
  call.command = "LayerDraw";
  call.sourceNode = scene.s;
  call.source = LayerOf(scene.s);
  call.destNode = scene.d;
  call.dest = LayerOf(scene.d);
  call.withDestination = true;
  call.selector = k.selector;
  call.selectorValue = k.value;
  call.sx2 = (kSrcW - 1) * 100;
  call.sy2 = (kSrcH - 1) * 100;
  call.outWidth100 = outW * 100;
  call.outHeight100 = outH * 100;
  const uint32_t* buffer = call.dest->pixels;
  for (auto _ : state) {
    k.run(&call);
    benchmark::ClobberMemory();
  }
  if (call.dest->pixels != buffer) state.SkipWithError("the destination's buffer was not reused");
  Finish(state, outW, outH);
}

// Args: filter (0 nearest, 1 bilinear), size.
void BM_pixman(benchmark::State& state) {
  const int outW = kOut[state.range(1)][0], outH = kOut[state.range(1)][1];
  std::vector<uint32_t> src = Noise(kSrcW, kSrcH), dst(size_t(outW) * size_t(outH));
  pixman_image_t* s =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH, src.data(), kSrcW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, outW, outH, dst.data(), outW * 4);
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kSrcW) / outW),
                              pixman_double_to_fixed(double(kSrcH) / outH));
  pixman_image_set_transform(s, &scale);
  pixman_image_set_filter(s, state.range(0) == 0 ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                          nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, outW, outH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  Finish(state, outW, outH);
}

void StretchArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kernel", "size", "workers"});
  for (int size = 0; size < 2; ++size) {
    for (int kernel : {0, 1}) {
      b->Args({kernel, size, 2});
      b->Args({kernel, size, 0});
    }
    b->Args({2, size, 0});
    if (size == 1)
      for (int kernel = 3; kernel <= 6; ++kernel) b->Args({kernel, size, kernel == 6 ? 2 : 0});
    b->Args({7, size, 0});
  }
}

// Big pictures: whole-picture operations on a square of side 1024 and 4096 (16 times the
// pixels), S into a D of the same size. "ns/pixel" should stay about the same from one size to
// the other: no operation's work grows faster than its pixels. Args: operation, side.
struct BigOperation {
  const char* name;
  int selector;
  int value;
  int64_t p;
  int (*run)(DrawCall*);
};
const BigOperation kBigOperations[] = {
    {"mosaic", 39, 1, 16, DrawMosaic},          {"blur", 40, 1, 4, DrawBlur},
    {"brightness", 35, 1, 160, DrawBrightness}, {"flip", 38, 1, 0, DrawFlipHorizontal},
    {"negative", 42, 1, 0, DrawNegative},       {"rotate", 23, 1, 30, DrawRotate},
    {"stretch", 19, 1, 0, DrawStretchBilinear},
};

void BM_big_picture(benchmark::State& state) {
  const BigOperation& op = kBigOperations[state.range(0)];
  const int side = int(state.range(1));
  DetectCpuFeatures(&gPrimitives.cpu);
  InstallPrimitiveLevel(kLevelSse2);
  gEngine.gameWidth = side;
  gEngine.gameHeight = side;
  CreateLayerTree();
  ObjectNode* s = StretchScene::Add("W0/s", side, side);
  ObjectNode* d = StretchScene::Add("W0/d", side, side);
  DrawCall call;
  call.command = "LayerDraw";
  call.sourceNode = s;
  call.source = LayerOf(s);
  call.destNode = d;
  call.dest = LayerOf(d);
  call.withDestination = true;
  call.selector = op.selector;
  call.selectorValue = op.value;
  call.p = op.p;
  call.x2 = call.y2 = side - 1;
  call.sx2 = call.sy2 = int64_t(side - 1) * 100;
  call.outWidth100 = call.outHeight100 = int64_t(side) * 100;
  for (auto _ : state) {
    if (op.run(&call) != 0) state.SkipWithError("the operation failed");
    benchmark::ClobberMemory();
  }
  state.SetLabel(op.name);
  state.counters["ns/pixel"] = benchmark::Counter(
      double(state.iterations()) * double(side) * side,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  DestroyLayerTree();
  ReleaseRendererBuffers();
}

}  // namespace

BENCHMARK(BM_big_picture)
    ->ArgNames({"op", "side"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1024, 4096}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pixman)
    ->ArgNames({"filter", "size"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stretch)->Apply(StretchArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
