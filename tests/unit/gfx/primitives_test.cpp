// primitives_test.cpp: every slot of both primitive sets against the plain reference: random
// rows of every length 0..67 at every alignment (heads, groups and tails), exhaustive (s, d)
// grids with the weights that matter, the edge cases of the formula tables, the level choice
// and the picture allocation rule.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/image/pixel_buffer.h"
#include "gfx/pixel_tables.h"
#include "gfx_test_util.h"

namespace {

constexpr size_t kGuard = 32;

class Primitives : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildTablesOnce(); }
};

// A buffer with guard bytes on both sides, so that writes outside [0, n) show up.
struct Guarded {
  std::vector<uint8_t> bytes;
  explicit Guarded(size_t n) : bytes(n + 2 * kGuard + 8) {}
  uint8_t* at(size_t offset) { return bytes.data() + kGuard + offset; }
};

uint8_t* Aligned64(std::vector<uint8_t>& v) {
  uintptr_t p = reinterpret_cast<uintptr_t>(v.data());
  return reinterpret_cast<uint8_t*>((p + 63) & ~uintptr_t(63));
}

const int kWeights[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255, 256};

TEST_F(Primitives, RandomRowsOfEveryLengthAtEveryAlignmentMatchTheReference) {
  std::mt19937 rng(8);
  std::vector<int32_t> savedWeights(gPixelTables.mask_weight, gPixelTables.mask_weight + 256);
  for (int i = 0; i < 256; ++i) gPixelTables.mask_weight[i] = int32_t(rng() % 304) - 3;
  for (const SetUnderTest& set : SetsUnderTest()) {
    for (int slot = 0; slot < 24; ++slot) {
      if (slot == 19) continue;  // counted in output pixels: its own test
      for (size_t n = 0; n <= 67; ++n) {
        for (size_t align = 0; align < 8; ++align) {
          Guarded dst(n), src(n), mask(n);
          for (auto* g : {&dst, &src, &mask})
            for (uint8_t& b : g->bytes) b = uint8_t(rng());
          // Only the low 3 bits of an address matter; the vectors are 16-aligned.
          uint8_t* d = dst.at(align);
          const uint8_t* s = src.at((align * 5) % 8);
          const uint8_t* m = mask.at((align * 3) % 8);
          ref::Args args;
          args.a = kWeights[rng() % 11];
          args.k = kWeights[rng() % 11];
          args.threshold = int(rng() % 300) - 20;
          args.softness = rng() % 4 == 0 ? 256 : int(rng() % 300) - 20;
          args.v = uint8_t(rng());
          args.v32 = uint32_t(rng());
          args.maskWeight = gPixelTables.mask_weight;
          std::vector<uint8_t> expected = dst.bytes;
          ref::Call(set.refSet, slot, expected.data() + (d - dst.bytes.data()), s, m, args, n,
                    reinterpret_cast<uintptr_t>(d));
          CallSlot(set.slots, slot, d, s, m, args, n);
          ASSERT_TRUE(SameBytes(std::string(set.name) + "-slot" + std::to_string(slot) + "-n" +
                                    std::to_string(n) + "-align" + std::to_string(align),
                                expected.data(), dst.bytes.data(), dst.bytes.size(), 8))
              << "a=" << args.a << " k=" << args.k << " threshold=" << args.threshold
              << " softness=" << args.softness;
        }
      }
    }
  }
  std::copy(savedWeights.begin(), savedWeights.end(), gPixelTables.mask_weight);
}

TEST_F(Primitives, Halve2x2MatchesTheReferenceForEveryCountAndStride) {
  std::mt19937 rng(19);
  for (const SetUnderTest& set : SetsUnderTest()) {
    for (size_t count = 0; count <= 17; ++count) {
      for (size_t extra : {0, 1, 5}) {
        size_t stride = 2 * count + extra;
        std::vector<uint8_t> in(4 * stride * 2 + 8), out(4 * count + 2 * kGuard);
        for (uint8_t& b : in) b = uint8_t(rng());
        for (uint8_t& b : out) b = uint8_t(rng());
        std::vector<uint8_t> expected = out;
        ref::Call(set.refSet, 19, expected.data() + kGuard, in.data(), nullptr, {}, count, 0,
                  stride);
        CallSlot(set.slots, 19, out.data() + kGuard, in.data(), nullptr, {}, count, stride);
        ASSERT_TRUE(SameBytes(std::string(set.name) + "-halve-" + std::to_string(count),
                              expected.data(), out.data(), out.size(), 8));
      }
    }
  }
}

// Runs one call shape on the real routine and on the reference and compares the whole buffer.
struct Grid {
  std::vector<uint8_t> dstStore, srcStore, maskStore, expectStore;
  uint8_t *dst, *src, *mask, *expect;
  size_t n;
  explicit Grid(size_t bytes)
      : dstStore(bytes + 128), srcStore(bytes + 128), maskStore(bytes + 128), expectStore(bytes + 128),
        dst(Aligned64(dstStore)), src(Aligned64(srcStore)), mask(Aligned64(maskStore)),
        expect(Aligned64(expectStore)), n(bytes) {}
  void Reset(const std::vector<uint8_t>& d) {
    memcpy(dst, d.data(), n);
    memcpy(expect, d.data(), n);
  }
  // Calls at [offset, offset + len).
  void Call(const SetUnderTest& set, int slot, const ref::Args& args, size_t offset, size_t len) {
    ref::Call(set.refSet, slot, expect + offset, src + offset, mask + offset, args, len,
              reinterpret_cast<uintptr_t>(dst + offset));
    CallSlot(set.slots, slot, dst + offset, src + offset, mask + offset, args, len);
  }
};

// Every (s, d) pair: byte i holds s = i >> 8 in the source and d = i & 255 in the destination.
// The whole row once in group position (aligned, a multiple of 8), then every byte in tail (or
// head) position through calls of 7 bytes.
void CheckByteRoutineExhaustively(int slot, const std::vector<int>& weights) {
  Grid grid(65536);
  std::vector<uint8_t> d(65536);
  for (size_t i = 0; i < 65536; ++i) {
    grid.src[i] = uint8_t(i >> 8);
    grid.mask[i] = uint8_t(i * 7);  // `first` of lerp_bytes_into
    d[i] = uint8_t(i);
  }
  if (slot == 8)  // lerp_bytes_into: every (first, second) pair
    for (size_t i = 0; i < 65536; ++i) grid.mask[i] = uint8_t(i);
  std::vector<SetUnderTest> sets = SetsUnderTest();
  for (size_t si = 0; si < sets.size(); ++si) {
    const SetUnderTest& set = sets[si];
    for (int a : weights) {
      ref::Args args;
      args.a = a;
      grid.Reset(d);
      grid.Call(set, slot, args, 0, 65536);
      ASSERT_TRUE(SameBytes(std::string(set.name) + "-slot" + std::to_string(slot) + "-groups-a" +
                                std::to_string(a), grid.expect, grid.dst, 65536))
          << "a=" << a;
      if (si >= 2) continue;  // the SSE paths share their scalar tail code
      grid.Reset(d);
      for (size_t start = 0; start < 65536; start += 8) grid.Call(set, slot, args, start, 7);
      for (size_t start = 7; start < 65536; start += 8) grid.Call(set, slot, args, start, 1);
      ASSERT_TRUE(SameBytes(std::string(set.name) + "-slot" + std::to_string(slot) + "-tails-a" +
                                std::to_string(a), grid.expect, grid.dst, 65536))
          << "a=" << a;
    }
  }
}

std::vector<int> AllWeights() {
  std::vector<int> w;
  for (int a = 0; a <= 256; ++a) w.push_back(a);
  return w;
}

struct ByteCase {
  int slot;
  bool weighted;
};
const ByteCase kByteCases[] = {
    {4, true},   // lerp_bytes
    {8, true},   // lerp_bytes_into
    {9, false},  // add_bytes
    {10, true},  // add_bytes_opacity
    {11, false}, // subtract_bytes
    {12, false}, // multiply_bytes
    {13, false}, // screen_bytes
    {14, true},  // screen_bytes_opacity
    {15, false}, // lighten_bytes
    {16, false}, // darken_bytes
    {17, false}, // linear_burn_bytes
    {18, false}, // linear_light_bytes
};

TEST_F(Primitives, ByteRoutinesMatchTheReferenceForEverySourceDestinationAndWeight) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    CheckByteRoutineExhaustively(c.slot, c.weighted ? AllWeights() : std::vector<int>{256});
    if (HasFatalFailure()) return;
  }
}

// Pixel rows of 65536 pixels: the blue channel takes every (s, d) pair, green the swapped pair,
// red and the destination alpha a spread of values; the source alpha is `sa` throughout (or,
// with sa < 0, every (sa, da) pair in the alpha bytes).
void FillPixelGrid(Grid& grid, std::vector<uint8_t>& d, int sa) {
  for (size_t j = 0; j < 65536; ++j) {
    uint8_t* s = grid.src + 4 * j;
    uint8_t* t = d.data() + 4 * j;
    s[0] = uint8_t(j >> 8), t[0] = uint8_t(j);
    s[1] = uint8_t(j), t[1] = uint8_t(j >> 8);
    s[2] = uint8_t(j * 37 + 11), t[2] = uint8_t(j * 101 + 3);
    s[3] = sa >= 0 ? uint8_t(sa) : uint8_t(j >> 8), t[3] = sa >= 0 ? uint8_t(j * 13) : uint8_t(j);
    uint8_t* m = grid.mask + 4 * j;
    m[0] = uint8_t(sa), m[1] = uint8_t(j), m[2] = uint8_t(j >> 8), m[3] = uint8_t(j * 5);
  }
}

// Groups: the whole row aligned; tails and heads: one pixel per call (skipped for the AVX2
// paths, whose scalar tail code is that of the SSE2 paths).
void CheckPixelRow(Grid& grid, const std::vector<uint8_t>& d, const SetUnderTest& set, int slot,
                   const ref::Args& args, const std::string& name) {
  grid.Reset(d);
  grid.Call(set, slot, args, 0, grid.n);
  ASSERT_TRUE(SameBytes(name + "-groups", grid.expect, grid.dst, grid.n));
  if (strcmp(set.name, "sse-avx2") == 0) return;
  grid.Reset(d);
  for (size_t p = 0; p < grid.n; p += 4) grid.Call(set, slot, args, p, 4);
  ASSERT_TRUE(SameBytes(name + "-single", grid.expect, grid.dst, grid.n));
}

TEST_F(Primitives, BlendAlphaMatchesTheReferenceForEverySourceDestinationAndAlpha) {
  Grid grid(4 * 65536);
  std::vector<uint8_t> d(4 * 65536);
  for (const SetUnderTest& set : SetsUnderTest()) {
    for (int sa = 0; sa < 256; ++sa) {
      FillPixelGrid(grid, d, sa);
      CheckPixelRow(grid, d, set, 5, {}, std::string(set.name) + "-blend_alpha-sa" + std::to_string(sa));
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(Primitives, BlendAlphaOpacityMatchesTheReferenceForEveryWeight) {
  Grid grid(4 * 65536);
  std::vector<uint8_t> d(4 * 65536);
  for (const SetUnderTest& set : SetsUnderTest()) {
    for (int sa = 0; sa < 256; ++sa) {
      // At opacity 256 the weight (sa * a) >> 8 is sa itself: every weight once.
      for (int a : {256, 255, 129, 128, 1, 0}) {
        if (a != 256 && sa % 51 != 0 && sa != 254 && sa != 128) continue;
        FillPixelGrid(grid, d, sa);
        ref::Args args;
        args.a = a;
        CheckPixelRow(grid, d, set, 6, args, std::string(set.name) + "-blend_alpha_opacity-sa" +
                                                  std::to_string(sa) + "-a" + std::to_string(a));
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(Primitives, BlendMaskMatchesTheReferenceForEveryMaskWeight) {
  std::vector<int32_t> saved(gPixelTables.mask_weight, gPixelTables.mask_weight + 256);
  // Weights 0, then 2..256 (and -1 and 1 at two bytes, which leave the pixel).
  for (int m = 0; m < 256; ++m) gPixelTables.mask_weight[m] = m == 0 ? 0 : m + 1;
  gPixelTables.mask_weight[7] = -1;
  gPixelTables.mask_weight[9] = 1;
  Grid grid(4 * 65536);
  std::vector<uint8_t> d(4 * 65536);
  for (const SetUnderTest& set : SetsUnderTest()) {
    // The per-pixel table form (baseline; the SSE set at softness 256): every (s, d, weight).
    for (int m = 0; m < 256; ++m) {
      FillPixelGrid(grid, d, m);  // mask byte 0 = m
      ref::Args args;
      args.softness = 256;
      args.threshold = 128;
      args.maskWeight = gPixelTables.mask_weight;
      grid.Reset(d);
      grid.Call(set, 7, args, 0, grid.n);
      ASSERT_TRUE(SameBytes(std::string(set.name) + "-blend_mask-m" + std::to_string(m),
                            grid.expect, grid.dst, grid.n));
    }
  }
  // The SSE groups weight each byte by its own mask byte: every (s, d, m) for a grid of
  // thresholds and softnesses, in group and in tail position.
  const int kRamps[][2] = {{128, 0}, {100, 64}, {200, 255}, {0, 1}, {256, 2}, {50, 300}, {128, -2}, {300, 128}};
  for (const SetUnderTest& set : SetsUnderTest()) {
    if (set.refSet != ref::kSse) continue;
    for (const auto& ramp : kRamps) {
      for (int part = 0; part < 4; ++part) {  // 64 mask values per pass over the (s, d) grid
        for (size_t i = 0; i < grid.n; ++i) {
          size_t pair = i & 65535, mBase = size_t(part) * 64;
          grid.src[i] = uint8_t(pair >> 8);
          d[i] = uint8_t(pair);
          grid.mask[i] = uint8_t(mBase + (i >> 16) * 16 + (i & 15));
        }
        ref::Args args;
        args.threshold = ramp[0];
        args.softness = ramp[1];
        args.maskWeight = gPixelTables.mask_weight;
        std::string name = std::string(set.name) + "-blend_mask-T" + std::to_string(ramp[0]) +
                           "-S" + std::to_string(ramp[1]) + "-part" + std::to_string(part);
        grid.Reset(d);
        grid.Call(set, 7, args, 0, grid.n);
        ASSERT_TRUE(SameBytes(name + "-groups", grid.expect, grid.dst, grid.n));
        grid.Reset(d);
        for (size_t start = 0; start < grid.n; start += 8) grid.Call(set, 7, args, start, 4);
        ASSERT_TRUE(SameBytes(name + "-tails", grid.expect, grid.dst, grid.n));
      }
    }
  }
  std::copy(saved.begin(), saved.end(), gPixelTables.mask_weight);
}

TEST_F(Primitives, AlphaUnionRoutinesMatchTheReferenceForEveryAlphaPair) {
  struct Case {
    int slot, k, a;
  };
  const Case kCases[] = {{20, 256, 256}, {21, 256, 256}, {21, 255, 128}, {21, 0, 2},  {21, 0, 1},
                         {22, 256, 0},   {22, 128, 0},   {22, 1, 0},     {23, 128, 128}, {23, 255, 1},
                         {23, 256, 256}, {23, 0, 77}};
  Grid grid(4 * 65536);
  std::vector<uint8_t> d(4 * 65536);
  FillPixelGrid(grid, d, -1);  // every (sa, da) pair
  for (const SetUnderTest& set : SetsUnderTest()) {
    for (const Case& c : kCases) {
      ref::Args args;
      args.k = c.k;
      args.a = c.a;
      CheckPixelRow(grid, d, set, c.slot, args, std::string(set.name) + "-slot" +
                                                    std::to_string(c.slot) + "-k" +
                                                    std::to_string(c.k) + "-a" + std::to_string(c.a));
      if (HasFatalFailure()) return;
    }
  }
}

// The cases the formula tables single out, on both sets.
constexpr int kBoth = -1;
struct EdgeCase {
  const char* what;
  int only;  // ref::kBase / ref::kSse, or kBoth
  int slot;
  int a;
  std::vector<uint8_t> dst, src;
  size_t n;
  size_t dstOffset;  // from an 8-aligned address
  std::vector<uint8_t> expected;
};

TEST_F(Primitives, EdgeCasesOfTheFormulaTables) {
  const std::vector<EdgeCase> cases = {
      {"lerp a=128 d=2 s=4 gives 3 everywhere (groups)", kBoth, 4, 128,
       {2, 2, 2, 2, 2, 2, 2, 2}, {4, 4, 4, 4, 4, 4, 4, 4}, 8, 0, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"lerp a=128 d=3 s=5: baseline groups 3", ref::kBase, 4, 128,
       {3, 3, 3, 3, 3, 3, 3, 3}, {5, 5, 5, 5, 5, 5, 5, 5}, 8, 0, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"lerp a=128 d=3 s=5: SSE groups 4", ref::kSse, 4, 128,
       {3, 3, 3, 3, 3, 3, 3, 3}, {5, 5, 5, 5, 5, 5, 5, 5}, 8, 0, {4, 4, 4, 4, 4, 4, 4, 4}},
      {"lerp a=128 d=3 s=5: tail 4", kBoth, 4, 128, {3}, {5}, 1, 0, {4}},
      {"lerp a=128 d=3 s=4: baseline groups 3", ref::kBase, 4, 128,
       {3, 3, 3, 3, 3, 3, 3, 3}, {4, 4, 4, 4, 4, 4, 4, 4}, 8, 0, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"lerp a=128 d=3 s=4: SSE groups 4", ref::kSse, 4, 128,
       {3, 3, 3, 3, 3, 3, 3, 3}, {4, 4, 4, 4, 4, 4, 4, 4}, 8, 0, {4, 4, 4, 4, 4, 4, 4, 4}},
      {"lerp a=128 d=3 s=4: tail 3", kBoth, 4, 128, {3}, {4}, 1, 0, {3}},
      {"lerp a=128 d=3 s=5: SSE head 4", ref::kSse, 4, 128, {3, 3}, {5, 5}, 2, 3, {4, 4}},
      {"blend_alpha, 3 pixels: the baseline last pixel keeps its alpha", ref::kBase, 5, 0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {200, 200, 200, 254, 200, 200, 200, 254, 200, 200, 200, 254},
       12, 0, {198, 198, 198, 252, 198, 198, 198, 252, 199, 199, 199, 0}},
      {"blend_alpha baseline groups: black over 1 at sa=255 is 0, not a wrapped 255", ref::kBase, 5, 0,
       {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 255, 0, 0, 0, 255}, 8, 0, {0, 0, 0, 254, 0, 0, 0, 254}},
      {"subtract s < d gives 0", kBoth, 11, 0, {200, 10, 0}, {100, 30, 0}, 3, 0, {0, 20, 0}},
      {"over_alpha da=0 sa=0 keeps the colour and alpha 0", kBoth, 20, 0,
       {10, 20, 30, 0}, {200, 100, 50, 0}, 4, 0, {10, 20, 30, 0}},
      {"over_alpha da=0 sa>0 takes the source exactly", kBoth, 20, 0,
       {10, 20, 30, 0}, {200, 100, 50, 77}, 4, 0, {200, 100, 50, 77}},
      {"over_alpha_opacity da=0 at half opacity takes the source colour, not past it",
       kBoth, 21, 128, {0, 0, 0, 0}, {100, 200, 255, 255}, 4, 0, {100, 200, 255, 127}},
      {"n = 0 leaves everything", kBoth, 4, 77, {9, 9}, {1, 1}, 0, 0, {9, 9}},
  };
  for (const SetUnderTest& set : SetsUnderTest()) {
    for (const EdgeCase& c : cases) {
      if (c.only != kBoth && c.only != int(set.refSet)) continue;
      std::vector<uint8_t> store(64 + c.dst.size()), srcStore(64 + c.src.size());
      uint8_t* d = Aligned64(store) + c.dstOffset;
      uint8_t* s = Aligned64(srcStore) + c.dstOffset;
      memcpy(d, c.dst.data(), c.dst.size());
      memcpy(s, c.src.data(), c.src.size());
      ref::Args args;
      args.a = c.a;
      CallSlot(set.slots, c.slot, d, s, nullptr, args, c.n);
      EXPECT_EQ(std::vector<uint8_t>(d, d + c.dst.size()), c.expected) << set.name << ": " << c.what;
    }
  }
}

TEST_F(Primitives, FillPixelsWritesWholeWordsOnly) {
  for (const SetUnderTest& set : SetsUnderTest()) {
    for (size_t n : {0, 3, 4, 7, 18, 37}) {
      std::vector<uint8_t> buf(48, 0xEE);
      set.slots.fill_pixels(buf.data(), n, 0x11223344u);
      for (size_t i = 0; i < buf.size(); ++i) {
        uint8_t want = i < (n / 4) * 4 ? uint8_t(0x11223344u >> (8 * (i % 4))) : 0xEE;
        ASSERT_EQ(buf[i], want) << set.name << " n=" << n << " byte " << i;
      }
    }
  }
}

TEST(PrimitiveLevel, FollowsTheProcessorAndTheMachineSettings) {
  struct Row {
    uint8_t sse, sse2;
    int allowSse, allowSse2;
    PrimitiveLevel level;
  };
  const Row kRows[] = {
      {0, 0, 1, 1, kLevelBaseline},  // no identification instruction: no flags
      {1, 1, 0, 0, kLevelBaseline},  // both switched off
      {1, 0, 1, 1, kLevelSse},
      {1, 1, 1, 0, kLevelSse},
      {1, 1, 1, 1, kLevelSse2},
      {1, 1, 0, 1, kLevelSse2},      // SSE2 allowed decides whatever the SSE switch says
  };
  for (const Row& r : kRows) {
    CpuFeatures cpu = {};
    cpu.sse = r.sse;
    cpu.sse2 = r.sse2;
    EXPECT_EQ(ChoosePrimitiveLevel(cpu, r.allowSse, r.allowSse2), r.level)
        << int(r.sse) << int(r.sse2) << r.allowSse << r.allowSse2;
  }
}

TEST(PixelBuffer, ReservesOneSpareRowAndFourBytes) {
  EXPECT_EQ(PixelBufferBytes(640, 480), size_t(4) * 640 * 481 + 4);
  EXPECT_EQ(PixelBufferBytes(1, 1), size_t(12));
  EXPECT_EQ(PixelBufferBytes(0, 0), size_t(4));
  EXPECT_EQ(PixelBufferBytes(-1, 5), size_t(0));
  uint32_t* pixels = AllocPixels(3, 2);
  ASSERT_NE(pixels, nullptr);
  for (int i = 0; i < 3 * 3 + 1; ++i) EXPECT_EQ(pixels[i], 0u);  // zero-filled, spare included
  FreePixels(pixels);
  EXPECT_EQ(AllocPixels(-4, 4), nullptr);
}

}  // namespace
