// blend_test.cpp: the mode tables against F(s, d), the operator table (115 distinct operators,
// mode 19 empty), every row operator against the reference of its rule or exception on both
// primitive sets, and the banding of ComposeRows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "gfx/blend.h"
#include "gfx/layer.h"
#include "gfx/pixel_tables.h"
#include "gfx_test_util.h"

namespace {

// Tests here swap the primitives and rewrite the mask weights, which the whole process shares, so
// both are copied before each test and put back after it, also when an assertion ended the test
// early.
class Blend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildTablesOnce(); }
  void SetUp() override {
    savedSlots_ = gPrimitives.slots;
    memcpy(savedWeights_, gPixelTables.mask_weight, sizeof savedWeights_);
  }
  void TearDown() override {
    gPrimitives.slots = savedSlots_;
    memcpy(gPixelTables.mask_weight, savedWeights_, sizeof savedWeights_);
  }
  PrimitiveSet savedSlots_;
  int32_t savedWeights_[256];
};

const char* const kModeNames[kBlendModeCount] = {
    "Normal", "Add", "Subtract", "Multiply", "Divide", "Screen", "Lighten", "Darken",
    "Difference", "Exclusion", "Overlay", "ColorDodge", "ColorBurn", "LinearBurn", "HardLight",
    "SoftLight", "VividLight", "LinearLight", "PinLight"};

TEST_F(Blend, EveryModeTableHoldsItsFunction) {
  for (int m = 0; m < kBlendModeCount; ++m) {
    std::vector<uint8_t> expected(65536);
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d) expected[size_t(s) * 256 + size_t(d)] = uint8_t(ref::Mode(m, s, d));
    EXPECT_TRUE(SameBytes(std::string("mode-table-") + kModeNames[m], expected.data(),
                          &gBlend.mode_table[m][0][0], 65536));
  }
}

TEST_F(Blend, ModesAtTheirNamedPoints) {
  struct Point {
    int mode, s, d, f;
  };
  // The points fix direction and rounding: Subtract is s - d held at 0, Divide cuts 100 * 255 /
  // 200 = 127.5 to 127, and Overlay at (77, 128) equals HardLight with the two values swapped.
  const Point kPoints[] = {
      {kBlendSubtract, 10, 200, 0},  {kBlendSubtract, 200, 10, 190},
      {kBlendDivide, 0, 0, 0},       {kBlendDivide, 1, 0, 255},     {kBlendDivide, 100, 200, 127},
      {kBlendVividLight, 0, 255, 0}, {kBlendVividLight, 255, 0, 255},
      {kBlendOverlay, 77, 128, 77},  {kBlendHardLight, 128, 77, 77},
      {kBlendSoftLight, 0, 128, 64}, {kBlendSoftLight, 255, 128, 159}, {kBlendSoftLight, 255, 0, 15},
  };
  for (const Point& p : kPoints)
    EXPECT_EQ(gBlend.mode_table[p.mode][p.s][p.d], p.f)
        << kModeNames[p.mode] << " s=" << p.s << " d=" << p.d;
}

TEST_F(Blend, TheOperatorTableHas115DistinctOperatorsAndAnEmptyMode19) {
  std::set<RowOperator> distinct;
  for (int g = 0; g < 4; ++g) {
    for (int m = 0; m < kBlendModeCount; ++m)
      for (int v = 0; v < (g == kGroupMaskAlpha ? 1 : 2); ++v) {
        ASSERT_NE(gBlend.operators[g][m][v], nullptr) << g << " " << m << " " << v;
        distinct.insert(gBlend.operators[g][m][v]);
      }
    EXPECT_EQ(gBlend.operators[g][19][0], nullptr);
    EXPECT_EQ(gBlend.operators[g][19][1], nullptr);
  }
  // Opaque and alpha give 19 * 2 = 38 operators apiece, mask 20 because its modes 1 to 18 share
  // one operator between both variants, and mask with alpha 19: 38 + 38 + 20 + 19 = 115.
  EXPECT_EQ(distinct.size(), 115u);
  for (int m = 1; m < kBlendModeCount; ++m)
    EXPECT_EQ(gBlend.operators[kGroupMask][m][0], gBlend.operators[kGroupMask][m][1]) << m;
  EXPECT_NE(gBlend.operators[kGroupMask][0][0], gBlend.operators[kGroupMask][0][1]);
}

// The reference of one operator: the exceptions through the primitive reference of the set,
// every other entry by the general rule of its group.
void RefOperator(ref::Set set, int group, int mode, int variant, uint8_t* dst, const uint8_t* src,
                 const uint8_t* mask, int a, int level, int softness, size_t n, uintptr_t address) {
  ref::Args args;
  args.a = a;
  args.threshold = level;
  args.softness = softness;
  args.maskWeight = gPixelTables.mask_weight;
  auto prim = [&](int slot) { ref::Call(set, slot, dst, src, mask, args, n, address); };
  if (group == kGroupOpaque) {
    struct { int mode, variant, slot; } const kPrimitiveEntries[] = {
        {0, 1, 3}, {0, 0, 4}, {1, 1, 9}, {1, 0, 10}, {2, 1, 11}, {3, 1, 12}, {5, 1, 13},
        {5, 0, 14}, {6, 1, 15}, {7, 1, 16}, {13, 1, 17}, {17, 1, 18}};
    for (const auto& e : kPrimitiveEntries)
      if (e.mode == mode && e.variant == variant) return prim(e.slot);
    // Opaque rows are blended byte by byte, alpha included, whereas the pixel loop further down
    // leaves the destination alpha as it was.
    for (size_t i = 0; i < n; ++i) {
      int d = dst[i], f = ref::Mode(mode, src[i], d);
      // Variant 1 is full opacity and stores f itself. For Difference, the plain division matters
      // when f is below d: d = 10, f = 5, a = 100 gives -500 / 256 = -1 and the result 9, where
      // rounding down would give 8.
      if (variant == 1) dst[i] = uint8_t(f);
      else if (mode == kBlendDifference) dst[i] = uint8_t(d + (f - d) * a / 256);  // toward zero
      else dst[i] = uint8_t(d + ref::Fl((f - d) * a, 256));
    }
    return;
  }
  if (mode == 0 && group == kGroupAlpha) return prim(variant == 1 ? 5 : 6);
  if (mode == 0 && group == kGroupMask && variant == 1) return prim(7);
  for (size_t p = 0; p + 4 <= n; p += 4) {
    int sa = src[p + 3];
    // The first mask byte of a pixel stands for the whole pixel. Weights of 1 and below, negative
    // ones included, leave the pixel untouched.
    int w = group >= kGroupMask ? gPixelTables.mask_weight[mask[p]] : 0;
    if (group >= kGroupMask && w <= 1) continue;
    for (int c = 0; c < 3; ++c) {
      int d = dst[p + c], s = src[p + c], f = ref::Mode(mode, s, d);
      // Adding 1 to the source alpha lets 255 reach the full 256 / 256. Mode 0 with mask and alpha
      // is the exception and uses sa as it is: d = 0, f = 255, w = 256, sa = 255 gives 254, while
      // the sa + 1 rule gives 255. The masked formulas do not use `a`; their strength comes from
      // the weight table.
      int64_t out;
      if (group == kGroupAlpha && variant == 1) out = d + ref::Fl((f - d) * (sa + 1), 256);
      else if (group == kGroupAlpha) out = d + ref::Fl((f - d) * ref::Fl(a * (sa + 1), 256), 256);
      else if (group == kGroupMask) out = d + ref::Fl((f - d) * w, 256);
      else if (mode == 0) out = d + ref::Fl(int64_t(f - d) * w * sa, 65536);
      else out = d + ref::Fl(int64_t(f - d) * w * (sa + 1), 65536);
      dst[p + c] = uint8_t(out);
    }
  }
}

// Tells which operators go through gPrimitives and so need a run per primitive set; the others run
// once. It has to agree with the prim calls in RefOperator: an entry left out here would be tested
// with the first set alone.
bool CallsPrimitives(int group, int mode, int variant) {
  if (mode == 0) return group <= kGroupAlpha || (group == kGroupMask && variant == 1);
  if (group != kGroupOpaque) return false;
  static const int kFull[] = {1, 2, 3, 5, 6, 7, 13, 17};
  for (int m : kFull)
    if (m == mode && variant == 1) return true;
  return variant == 0 && (mode == 1 || mode == 5);
}

// One row: pixel j carries the (s, d) pairs 3j, 3j + 1, 3j + 2 in blue, green and red (pair p is
// s = p >> 8, d = p & 255), the source alpha `sa` (or a spread when sa < 0), a destination alpha
// spread and mask byte `m` (or a spread when m < 0). For group 0 the whole row is plain bytes
// with every pair, alpha bytes included.
struct Row {
  std::vector<uint8_t> dstStore, srcStore, maskStore;
  uint8_t *dst, *src, *mask;
  size_t n;
  explicit Row(size_t bytes) : dstStore(bytes + 64), srcStore(bytes + 64), maskStore(bytes + 64), n(bytes) {
    // The stores have 64 spare bytes so that the pointers can move up to a 64-byte boundary: an
    // address 16 past one moves by 48, an aligned one by 0. They point into this object's own
    // vectors, so a copied Row would still write to the original's.
    dst = dstStore.data() + (64 - (reinterpret_cast<uintptr_t>(dstStore.data()) & 63)) % 64;
    src = srcStore.data() + (64 - (reinterpret_cast<uintptr_t>(srcStore.data()) & 63)) % 64;
    mask = maskStore.data() + (64 - (reinterpret_cast<uintptr_t>(maskStore.data()) & 63)) % 64;
  }
};

void FillBytesRow(Row& row) {
  // With 65536 bytes the index itself is the pair: i = 2580 gives s = 10 and d = 20.
  for (size_t i = 0; i < row.n; ++i) {
    row.src[i] = uint8_t(i >> 8);
    row.dst[i] = uint8_t(i);
  }
}

void FillPixelRow(Row& row, int sa, int m) {
  for (size_t j = 0; j < row.n / 4; ++j) {
    for (int c = 0; c < 3; ++c) {
      // Red of pixel 100 is pair 302, so s = 1 and d = 46. In a row of 21846 pixels the last one
      // takes pairs 65535, 0 and 1, which is where the wrap is needed.
      size_t pair = (3 * j + size_t(c)) & 65535;
      row.src[4 * j + size_t(c)] = uint8_t(pair >> 8);
      row.dst[4 * j + size_t(c)] = uint8_t(pair);
    }
    // The spreads step by odd numbers, so they pass through all 256 values before repeating. The
    // mask spread also differs within a pixel, which can expose an operator that reads another
    // byte than the first.
    row.src[4 * j + 3] = sa >= 0 ? uint8_t(sa) : uint8_t(j * 7);
    row.dst[4 * j + 3] = uint8_t(j * 11);
    for (int c = 0; c < 4; ++c) row.mask[4 * j + size_t(c)] = m >= 0 ? uint8_t(m) : uint8_t(j * 13 + size_t(c));
  }
}

struct Shape {
  int a, sa, m;
};

std::vector<Shape> ShapesFor(int group, int variant) {
  if (group == kGroupOpaque)
    return variant == 1 ? std::vector<Shape>{{256, 0, 0}}
                        : std::vector<Shape>{{0, 0, 0}, {1, 0, 0}, {64, 0, 0}, {127, 0, 0},
                                             {128, 0, 0}, {129, 0, 0}, {255, 0, 0}};
  if (group == kGroupAlpha) {
    if (variant == 1) return {{256, 0, 0}, {256, 1, 0}, {256, 127, 0}, {256, 128, 0}, {256, 254, 0}, {256, 255, 0}, {256, -1, 0}};
    return {{1, 255, 0}, {128, 0, 0}, {128, 128, 0}, {128, 255, 0}, {255, 254, 0}, {200, -1, 0}};
  }
  // Masked: the weights table holds 0, 1, -1 and 2..256 at chosen bytes (see below).
  if (group == kGroupMask) return {{256, 0, 3}, {256, 0, 4}, {256, 0, 100}, {256, 0, 255}, {200, 0, -1}};
  // The fixed mask bytes 3, 100 and 255 become weights 4, 101 and 256 in the test's table; the
  // spread in the last shape brings in 0, 1 and -1 as well.
  return {{256, 0, 3}, {256, 255, 100}, {256, 128, 255}, {256, 1, 255}, {256, -1, -1}};
}

TEST_F(Blend, EveryRowOperatorMatchesItsRuleOnBothSets) {
  // Mask weights: byte 0 -> 0, 1 -> 1, 2 -> -1, otherwise m + 1 (so 255 -> 256).
  for (int m = 0; m < 256; ++m) gPixelTables.mask_weight[m] = m + 1;
  gPixelTables.mask_weight[0] = 0;
  gPixelTables.mask_weight[1] = 1;
  gPixelTables.mask_weight[2] = -1;
  std::vector<SetUnderTest> sets = SetsUnderTest();
  // A pixel carries three pairs, so 65536 / 3 rounded up, 21846 pixels, are needed to hold every
  // pair.
  Row bytes(65536), pixels(4 * 21846);
  for (int group = 0; group < 4; ++group) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int variant = 0; variant < (group == kGroupMaskAlpha ? 1 : 2); ++variant) {
        RowOperator op = gBlend.operators[group][mode][variant];
        size_t setCount = CallsPrimitives(group, mode, variant) ? sets.size() : 1;
        for (size_t si = 0; si < setCount; ++si) {
          gPrimitives.slots = sets[si].slots;
          for (const Shape& shape : ShapesFor(group, variant)) {
            for (int softness : {256, 64}) {  // the mask level and softness reach blend_mask only
              if (softness != 256 && !(mode == 0 && group == kGroupMask && variant == 1)) continue;
              Row& row = group == kGroupOpaque ? bytes : pixels;
              if (group == kGroupOpaque) FillBytesRow(row);
              else FillPixelRow(row, shape.sa, shape.m);
              std::vector<uint8_t> expected(row.dst, row.dst + row.n);
              // The reference works on `expected` but is given the address of row.dst, because
              // that is where the operator itself writes.
              RefOperator(sets[si].refSet, group, mode, variant, expected.data(), row.src, row.mask,
                          shape.a, 100, softness, row.n, reinterpret_cast<uintptr_t>(row.dst));
              op(row.dst, row.src, row.mask, shape.a, 100, softness, row.n);
              std::string name = std::string(sets[si].name) + "-group" + std::to_string(group) + "-" +
                                 kModeNames[mode] + "-v" + std::to_string(variant) + "-a" +
                                 std::to_string(shape.a) + "-sa" + std::to_string(shape.sa) + "-m" +
                                 std::to_string(shape.m) + "-S" + std::to_string(softness);
              ASSERT_TRUE(SameBytes(name, expected.data(), row.dst, row.n));
            }
          }
        }
      }
    }
  }
}

// Pictures for the job tests.
struct Picture {
  Layer layer = {};
  std::vector<uint32_t> pixels;
  // The vector holds one row and one word more than the layer declares. They are random like the
  // rest and part of the final comparison, so a write just past the picture shows up.
  Picture(int w, int h, uint32_t seed) : pixels(size_t(w) * size_t(h + 1) + 1) {
    layer.width = w;
    layer.height = h;
    layer.opacity = 256;
    layer.maskLevel = 256;
    layer.visible = 1;
    std::mt19937 rng(seed);
    for (uint32_t& p : pixels) p = rng();
    layer.pixels = pixels.data();
  }
};

TEST_F(Blend, ComposeRowsDrawsItsBandOfTheAreaWithTheLayersOperator) {
  struct Case {
    uint32_t code;
    int group, mode, opacity;
  };
  const Case kCases[] = {
      {kJobComposeOpaque, kGroupOpaque, kBlendNormal, 256},     {kJobComposeOpaque, kGroupOpaque, kBlendScreen, 100},
      {kJobComposeAlpha, kGroupAlpha, kBlendNormal, 256},       {kJobComposeAlpha, kGroupAlpha, kBlendOverlay, 255},
      {kJobComposeMask, kGroupMask, kBlendNormal, 256},         {kJobComposeMask, kGroupMask, kBlendDarken, 30},
      {kJobComposeMaskAlpha, kGroupMaskAlpha, kBlendNormal, 256}, {kJobComposeMaskAlpha, kGroupMaskAlpha, kBlendPinLight, 256},
  };
  // Filled before ComposeRows runs, with the 120 and 40 that the child layer gets below: the
  // reference takes its weights from this same shared table.
  FillMaskWeights(gPixelTables.mask_weight, 120, 40, 256);
  for (const Case& c : kCases) {
    Picture folder(13, 9, 1), child(7, 6, 2), mask(7, 6, 3);
    child.layer.blendMode = uint8_t(c.mode);
    child.layer.opacity = int16_t(c.opacity);
    child.layer.maskLevel = 120;
    child.layer.maskSoftness = 40;
    ComposeJobParams p = {};
    // Rows 1 to 3 of the area are drawn, endRow being excluded. They are child rows 2 to 4 and
    // folder rows 3 to 5; the columns are 2 to 6 in the child, up to its right edge, and 6 to 10
    // in the folder.
    p.firstRow = 1, p.endRow = 4, p.width = 5;
    p.srcX = 2, p.srcY = 1, p.dstX = 6, p.dstY = 2;
    p.folder = &folder.layer, p.child = &child.layer, p.mask = &mask.layer;
    p.maskPixels = mask.pixels.data();
    std::vector<uint32_t> expected = folder.pixels;
    // Opacity 256 gives variant 1 and lower values give 0; mask with alpha has a single variant.
    int variant = c.group == kGroupMaskAlpha ? 0 : c.opacity >> 8;
    for (int r = p.firstRow; r < p.endRow; ++r) {
      size_t d = size_t(p.dstY + r) * 13 + size_t(p.dstX), s = size_t(p.srcY + r) * 7 + size_t(p.srcX);
      // This test keeps the primitives in use, so the reference set follows their level. The 20 is
      // a row of 5 pixels in bytes.
      RefOperator(ref::Set(gPrimitives.level == kLevelBaseline ? ref::kBase : ref::kSse), c.group, c.mode,
                  variant, reinterpret_cast<uint8_t*>(&expected[d]),
                  reinterpret_cast<const uint8_t*>(&child.pixels[s]),
                  reinterpret_cast<const uint8_t*>(&mask.pixels[s]), c.opacity, 120, 40, 20,
                  reinterpret_cast<uintptr_t>(&folder.pixels[d]));
    }
    ComposeRows(c.code, &p);
    EXPECT_TRUE(SameBytes("compose-rows-" + std::to_string(c.code) + "-" + kModeNames[c.mode],
                          reinterpret_cast<const uint8_t*>(expected.data()),
                          reinterpret_cast<const uint8_t*>(folder.pixels.data()), expected.size() * 4, 13));
  }
}

TEST_F(Blend, ComposeRowsIgnoresModesOutsideTheTableAndUnknownCodes) {
  Picture folder(4, 4, 5), child(4, 4, 6);
  std::vector<uint32_t> before = folder.pixels;
  ComposeJobParams p = {};
  p.endRow = 4, p.width = 4, p.folder = &folder.layer, p.child = &child.layer;
  for (uint8_t mode : {uint8_t(19), uint8_t(200)}) {
    child.layer.blendMode = mode;
    ComposeRows(kJobComposeOpaque, &p);
  }
  // A valid mode again, so that nothing but the unknown code can be what stops the drawing.
  child.layer.blendMode = 0;
  ComposeRows(105, &p);
  EXPECT_EQ(folder.pixels, before);
}

}  // namespace
