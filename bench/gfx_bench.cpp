// Pixel primitives and frame composition on 1280 x 720 pictures, timed in the same run against
// pixman (OVER and SRC, the references for the alpha blend and the copy) and memcpy, on the same
// bytes. Quote the results as ratios: blend_alpha against pixman OVER, copy_bytes against memcpy.
// "mixed" rows have alpha spread evenly over 0..255; "sprite" rows are a third transparent, a
// third opaque and a third in between (pixman skips the first two kinds by testing alpha).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/blend.h"
#include "gfx/layer_tree.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/pixel_tables.h"
#include "gfx/primitives.h"
#include "core/engine_state.h"
#include "core/worker_pool.h"

namespace {

// Rows are packed with no padding, so row y starts at pixel index y * kW and the stride is 1280 *
// 4 = 5120 bytes. Offsets into the pictures count pixels, while lengths and strides count bytes.
constexpr int kW = 1280, kH = 720;
constexpr size_t kRowBytes = size_t(kW) * 4;

// The values double as benchmark arguments: a row's "data" number is cast straight to this type.
enum Data { kMixed = 0, kSprite = 1 };

// Three random pictures of one size. The generator has a fixed seed, so every benchmark that asks
// for the same kind of data works on identical bytes. dst and mask take their size from src, which
// therefore has to be declared first. One row and one pixel more than the picture are allocated;
// the loop leaves that tail at zero.
struct Frame {
  std::vector<uint32_t> src, dst, mask;
  explicit Frame(Data data) : src(size_t(kW) * (kH + 1) + 1), dst(src.size()), mask(src.size()) {
    std::mt19937 rng(1);
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
      uint32_t a;
      if (data == kMixed) a = rng() & 255;
      else {
        // At 1280 wide, columns 0 to 426 give 0, 427 (1281 / 1280) to 853 give 1, and 854 to 1279
        // give 2. The pattern repeats on every row, so clear and opaque pixels come in long runs.
        uint32_t kind = uint32_t((i % kW) * 3 / kW);  // left third clear, middle opaque
        a = kind == 0 ? 0 : kind == 1 ? 255 : rng() & 255;
      }
      uint32_t colour = rng() & 0xFFFFFF;
      src[i] = a << 24 | colour;
      dst[i] = 0xFF000000u | (rng() & 0xFFFFFF);
      mask[i] = rng();
    }
  }
};

// Runs its body once per process, whichever benchmark gets here first. The processor features must
// be detected before SetFor reads them. The flag has no lock, which is enough because the
// benchmarks are registered without extra threads.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  BuildBlendTables();
  DetectCpuFeatures(&gPrimitives.cpu);
  InstallPrimitiveLevel(kLevelSse2);
  // The 128 and 64 match the mask level and softness that Scene gives its wipe layer.
  FillMaskWeights(gPixelTables.mask_weight, 128, 64, 256);
}

// Fills a set of its own, so a benchmark can time one level without changing the installed one.
// Call Setup first: any level other than the baseline is filled from the detected processor
// features.
PrimitiveSet SetFor(int level) {
  PrimitiveSet set;
  if (level == kLevelBaseline) FillBaselinePrimitives(&set);
  else FillSsePrimitives(&set, gPrimitives.cpu);
  return set;
}

// Counts one destination picture per iteration, 5120 * 720 = 3686400 bytes. The frame benchmarks
// use the same figure however many layers overlap, so their rates are per finished frame and not
// per pixel blended.
void Finish(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRowBytes) * kH);
}

// ---------------------------------------------------------------------------------------------
// Whole frames, row by row through one slot.

void BM_copy_bytes(benchmark::State& state) {
  Setup();
  Frame f(kMixed);
  PrimitiveSet set = SetFor(int(state.range(0)));
  for (auto _ : state) {
    // One call per row, so the cost of 720 indirect calls is part of the result.
    for (int y = 0; y < kH; ++y)
      set.copy_bytes(reinterpret_cast<uint8_t*>(&f.dst[size_t(y) * kW]),
                     reinterpret_cast<const uint8_t*>(&f.src[size_t(y) * kW]), kRowBytes);
    // Makes the compiler assume the pixels are read here, so the writes cannot be dropped as
    // unused.
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_memcpy(benchmark::State& state) {
  Frame f(kMixed);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) memcpy(&f.dst[size_t(y) * kW], &f.src[size_t(y) * kW], kRowBytes);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_blend_alpha(benchmark::State& state) {
  Setup();
  Frame f(Data(state.range(1)));
  PrimitiveSet set = SetFor(int(state.range(0)));
  for (auto _ : state) {
    // dst is not restored between iterations: from the second one on, the blend lands on its own
    // earlier output.
    for (int y = 0; y < kH; ++y)
      set.blend_alpha(reinterpret_cast<uint8_t*>(&f.dst[size_t(y) * kW]),
                      reinterpret_cast<const uint8_t*>(&f.src[size_t(y) * kW]), kRowBytes);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_blend_alpha_opacity(benchmark::State& state) {
  Setup();
  Frame f(Data(state.range(1)));
  PrimitiveSet set = SetFor(int(state.range(0)));
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y)
      set.blend_alpha_opacity(reinterpret_cast<uint8_t*>(&f.dst[size_t(y) * kW]),
                              reinterpret_cast<const uint8_t*>(&f.src[size_t(y) * kW]), 160, kRowBytes);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_lerp_bytes(benchmark::State& state) {
  Setup();
  Frame f(kMixed);
  PrimitiveSet set = SetFor(int(state.range(0)));
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y)
      set.lerp_bytes(reinterpret_cast<uint8_t*>(&f.dst[size_t(y) * kW]),
                     reinterpret_cast<const uint8_t*>(&f.src[size_t(y) * kW]), 100, kRowBytes);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_blend_mask(benchmark::State& state) {
  Setup();
  Frame f(kMixed);
  PrimitiveSet set = SetFor(int(state.range(0)));
  // The second argument is the softness here, not the kind of data; the pictures are always mixed.
  int softness = int(state.range(1));
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y)
      set.blend_mask(reinterpret_cast<uint8_t*>(&f.dst[size_t(y) * kW]),
                     reinterpret_cast<const uint8_t*>(&f.src[size_t(y) * kW]),
                     reinterpret_cast<const uint8_t*>(&f.mask[size_t(y) * kW]), 128, softness, kRowBytes);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

// The same bytes through pixman: OVER (source alpha, and with a constant mask for the opacity
// forms) and SRC.
void BM_pixman(benchmark::State& state) {
  Frame f(Data(state.range(1)));
  pixman_op_t op = state.range(0) == 0 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
  // The image wraps the vector's memory instead of copying it, so f has to outlive the image. The
  // stride is given in bytes.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, f.src.data(), int(kRowBytes));
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, f.dst.data(), int(kRowBytes));
  pixman_image_t* mask = nullptr;
  if (state.range(0) == 2) {
    pixman_color_t c = {0, 0, 0, 0xA000};
    mask = pixman_image_create_solid_fill(&c);
  }
  for (auto _ : state) {
    // Takes the whole picture in one call, where our primitives are called once per row.
    pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Finish(state);
}

// ---------------------------------------------------------------------------------------------
// A whole frame through the layer tree: an opaque background, three alpha sprites, one faded
// layer and one masked transition, the whole window dirty, on one or two pixel workers.

struct Scene {
  // The engine holds a pointer to this member, so a Scene must stay where it was built until its
  // destructor clears that pointer.
  DisplayWindow window;
  explicit Scene(int workers) {
    Setup();
    gEngine.gameWidth = kW;
    gEngine.gameHeight = kH;
    gEngine.windows[0] = &window;
    CreateLayerTree();
    std::mt19937 rng(3);
    auto add = [&](const char* path, int x, int y, int w, int h, int prio, bool alpha) {
      ObjectNode* node = CreateObjectNode(gLayers.root, path, false, prio);
      Layer* l = NewLayerRecord(node);
      l->x = x, l->y = y, l->width = w, l->height = h, l->hasAlpha = alpha ? 1 : 0;
      l->pixels = AllocPixels(w, h);
      for (int i = 0; i < w * h; ++i) {
        int px = i % w;
        // For a 400 pixel wide sprite, columns 0 to 99 are clear, 100 to 199 opaque and 200 to 399
        // random, so half of it needs real blending.
        uint32_t a = px < w / 4 ? 0 : px < w / 2 ? 255 : rng() & 255;  // sprite-like alpha
        l->pixels[i] = (alpha ? a << 24 : 0xFF000000u) | (rng() & 0xFFFFFF);
      }
      return l;
    };
    background = add("W0/bg", 0, 0, kW, kH, 1, false);
    add("W0/s1", 100, 200, 400, 500, 2, true);
    add("W0/s2", 450, 150, 400, 500, 3, true);
    add("W0/s3", 800, 220, 400, 500, 4, true);
    Layer* faded = add("W0/faded", 0, 560, kW, 160, 5, false);
    faded->opacity = 160;
    Layer* mask = add("W0/mask", 0, 0, kW, kH, 0, false);
    // Hidden, so it is not drawn itself; the wipe layer refers to it by name.
    mask->visible = 0;
    Layer* wipe = add("W0/wipe", 0, 0, kW, kH, 6, false);
    wipe->maskName = static_cast<char*>(calloc(1, kLayerNameSize));
    strcpy(wipe->maskName, "mask");
    wipe->maskLevel = 128;
    wipe->maskSoftness = 64;
    backgroundNode = FindObjectQuiet(gLayers.root, "W0/bg", 0);
    StartWorkerPool(workers);
  }
  ~Scene() {
    // The workers stop before the layers they work on are destroyed.
    StopWorkerPool();
    DestroyLayerTree();
    gEngine.windows[0] = nullptr;
  }
  Layer* background;
  ObjectNode* backgroundNode;
};

void BM_compose_frame(benchmark::State& state) {
  Scene scene(int(state.range(1)));
  // Has to follow the Scene, whose constructor may run Setup and install the SSE level over the
  // one asked for. The SSE level is put back after the loop, so later benchmarks do not inherit
  // the baseline.
  InstallPrimitiveLevel(PrimitiveLevel(state.range(0)));
  for (auto _ : state) {
    // The background covers the whole window, so marking it makes the whole frame dirty. This is
    // repeated each time because the change records are reset after every frame.
    MarkInParent(scene.backgroundNode);
    ComposeWindow(0);
    ResetChangeRecords();
  }
  InstallPrimitiveLevel(kLevelSse2);
  Finish(state);
}

// The nearest pixman frame: SRC background, three OVER sprites, OVER with a constant mask for the
// fade and OVER with an a8r8g8b8 mask for the transition, single-threaded.
void BM_pixman_frame(benchmark::State& state) {
  Frame f(kSprite);
  // A separate target, because f.dst serves as the background and has to stay unchanged from one
  // iteration to the next.
  std::vector<uint32_t> out(f.dst.size());
  auto image = [](std::vector<uint32_t>& v) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, v.data(), int(kRowBytes));
  };
  pixman_image_t *src = image(f.src), *bg = image(f.dst), *mask = image(f.mask), *dst = image(out);
  // Channels are 16 bits wide: 0xA000 has 0xA0 = 160 as its high byte, the opacity of Scene's
  // faded layer.
  pixman_color_t c = {0, 0, 0, 0xA000};
  pixman_image_t* solid = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 100, 200, 400, 500);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 450, 150, 400, 500);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 800, 220, 400, 500);
    pixman_image_composite32(PIXMAN_OP_OVER, bg, solid, dst, 0, 0, 0, 0, 0, 560, kW, 160);
    pixman_image_composite32(PIXMAN_OP_OVER, bg, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  for (pixman_image_t* i : {src, bg, mask, dst, solid}) pixman_image_unref(i);
  Finish(state);
}

// Levels: 1 baseline, 3 the SSE set. Data: 0 mixed, 1 sprite.
BENCHMARK(BM_memcpy);
BENCHMARK(BM_copy_bytes)->Arg(kLevelBaseline)->Arg(kLevelSse2);
BENCHMARK(BM_pixman)->ArgNames({"op(0over,1src,2over_solid)", "data"})
    ->Args({1, 0})->Args({0, 0})->Args({0, 1})->Args({2, 0});
BENCHMARK(BM_blend_alpha)->ArgNames({"level", "data"})
    ->Args({kLevelSse2, 0})->Args({kLevelSse2, 1})->Args({kLevelBaseline, 0})->Args({kLevelBaseline, 1});
BENCHMARK(BM_blend_alpha_opacity)->ArgNames({"level", "data"})->Args({kLevelSse2, 0})->Args({kLevelBaseline, 0});
BENCHMARK(BM_lerp_bytes)->Arg(kLevelSse2)->Arg(kLevelBaseline);
BENCHMARK(BM_blend_mask)->ArgNames({"level", "softness"})->Args({kLevelSse2, 64})->Args({kLevelSse2, 256})
    ->Args({kLevelBaseline, 64});
// Wall-clock time, because the main thread's CPU time would miss what other pixel workers do and
// make two workers look better than they are.
BENCHMARK(BM_compose_frame)->ArgNames({"level", "workers"})
    ->Args({kLevelSse2, 1})->Args({kLevelSse2, 2})->Args({kLevelBaseline, 1})->UseRealTime();
// Timed by the same clock as compose_frame, so the two can be compared.
BENCHMARK(BM_pixman_frame)->UseRealTime();

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
