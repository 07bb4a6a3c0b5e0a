// blend.cpp: the blend-mode tables, the 115 row operators (a general rule per source kind and
// mode, and a table of exceptions that hand the common cases to the vector primitives), and the
// worker-side body of the composition jobs.
#include "gfx/blend.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gfx/layer.h"
#include "gfx/pixel_tables.h"
#include "gfx/primitives.h"
#include "core/worker_pool.h"

// Draws rows of a child layer onto its folder under 19 blend modes. BuildBlendTables must run
// first: it tabulates BlendFunction for each source and destination byte pair, fills the operator
// table in gBlend and binds the job codes. A job then goes from ComposeRowsJob to ComposeRows,
// which picks one operator by source kind, mode and opacity and runs it on each row of its band.
// The general operators look results up in the mode table; the exceptions mostly forward to
// gPrimitives. Drawing only reads gBlend, so bands of different rows can share it.
BlendModule gBlend;

// ---------------------------------------------------------------------------------------------
// The modes as functions of one source byte s and one destination byte d.

namespace {

// Rounds down for the non-negative values passed here: 100 and 112 give 11200 / 255 = 43.
int MulDiv255(int a, int x) { return a * x / 255; }

// q(x) = 16384 - x computed in floating point and truncated toward zero.
int SoftQ(double x) { return int(16384.0 - x); }

// Source 128 leaves d as it is; lower values darken and higher ones lighten. For s = 0, d = 100
// the root is 12.49, SoftQ gives 16371, and -128 * 16371 >> 15 is -64, so the result is 36. For s
// = 255, d = 100 the shift of 16 adds 31, giving 131. As d is at most 255, the root never gets a
// negative number.
int SoftLight(int s, int d) {
  int r;
  if (s < 128) r = d + (((s - 128) * SoftQ(std::sqrt(256.0 - d))) >> 15);
  else if (d <= 32) r = d + (((s - 128) * SoftQ((768 - 8 * d) * std::sqrt(256.0 - d))) >> 15);
  else r = d + (((s - 128) * SoftQ(std::sqrt(256.0 - d))) >> 16);
  return r < 0 ? 0 : r > 255 ? 255 : r;
}

int VividLight(int s, int d) {
  // The two ends return early because the divisors below, 2 * s and 510 - 2 * s, would be zero
  // there.
  if (s == 0) return 0;
  if (s == 255) return 255;
  if (s <= 127) {
    // For s = 100, d = 200 this is 36975 / 200 = 184. A destination of 255 gives exactly 255, so
    // only the lower end needs a clamp.
    int x = (255 * d + 510 * s - 65025) / (2 * s);  // truncates toward zero
    return x < 0 ? 0 : x;
  }
  int x = 255 * d / (510 - 2 * s);
  return x > 255 ? 255 : x;
}

}  // namespace

// Each result must lie in 0..255, because BuildModeTables narrows it to a byte without clamping.
int BlendFunction(int mode, int s, int d) {
  switch (mode) {
    case kBlendNormal: return s;
    case kBlendAdd: return s + d > 255 ? 255 : s + d;
    // The destination is taken from the source, not the other way round: s = 200, d = 50 gives
    // 150, and s = 50, d = 200 gives 0. Divide likewise has the source on top.
    case kBlendSubtract: return s > d ? s - d : 0;
    case kBlendMultiply: return MulDiv255(s, d);
    case kBlendDivide:
      if (d == 0) return s > 0 ? 255 : 0;
      return 255 * s / d > 255 ? 255 : 255 * s / d;
    case kBlendScreen: return s + d - MulDiv255(s, d);
    case kBlendLighten: return s > d ? s : d;
    case kBlendDarken: return s < d ? s : d;
    case kBlendDifference: return s > d ? s - d : d - s;
    case kBlendExclusion: return s + d - 2 * MulDiv255(s, d);
    case kBlendOverlay:
      if (d < 128) return MulDiv255(s, 2 * d);
      if (d == 128) return s;
      // For s = 100, d = 200 this is 143 + 43 = 186. The sum peaks at 255 when s is 255, so no
      // clamp is needed. Hard light is the same rule with s and d exchanged.
      return 2 * d - 257 + MulDiv255(s, 2 * (256 - d));
    case kBlendColorDodge: {
      // The divisor runs from 1 to 256, so s = 255 is no special case; s = 128, d = 100 gives 200.
      int x = 256 * d / (256 - s);
      return x > 255 ? 255 : x;
    }
    case kBlendColorBurn: {
      // Adding 1 to s keeps the divisor above zero. For s = 127, d = 200 this is 255 - 110 = 145;
      // with s = 0 anything but d = 255 falls below zero and becomes 0.
      int x = 255 - 256 * (255 - d) / (s + 1);
      return x < 0 ? 0 : x;
    }
    case kBlendLinearBurn: return s + d > 255 ? s + d - 255 : 0;
    case kBlendHardLight:
      if (s < 128) return MulDiv255(d, 2 * s);
      if (s == 128) return d;
      return 2 * s - 257 + MulDiv255(d, 2 * (256 - s));
    case kBlendSoftLight: return SoftLight(s, d);
    case kBlendVividLight: return VividLight(s, d);
    case kBlendLinearLight: {
      int x = 2 * s + d - 256;
      return x < 0 ? 0 : x > 255 ? 255 : x;
    }
    case kBlendPinLight:
      if (s < 128) return d < 2 * s ? d : 2 * s;
      return d > 2 * s - 255 ? d : 2 * s - 255;
  }
  // An unknown mode leaves the destination unchanged.
  return d;
}

// ---------------------------------------------------------------------------------------------
// The general rule per group. F is the mode table; L(d, x, t) = d + (((x - d) * t) >> 8).

namespace {

// Weight 256 gives exactly x and weight 0 keeps d. The shift rounds down, also for negative
// differences: d = 100, x = 50, t = 128 gives 75, while d = 10, x = 9, t = 1 already gives 9.
inline uint8_t L(int d, int x, int t) { return uint8_t(d + (((x - d) * t) >> 8)); }

template <int M>
void OpaqueFull(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  const uint8_t(*f)[256] = gBlend.mode_table[M];
  for (size_t i = 0; i < n; ++i) dst[i] = f[src[i]][dst[i]];
}

// ComposeRows picks this only for opacity below 256. All four bytes of a pixel are mixed, alpha
// included.
template <int M>
void OpaquePartial(uint8_t* dst, const uint8_t* src, const uint8_t*, int a, int, int, size_t n) {
  const uint8_t(*f)[256] = gBlend.mode_table[M];
  for (size_t i = 0; i < n; ++i) dst[i] = L(dst[i], f[src[i]][dst[i]], a);
}

template <int M>
void AlphaFull(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  const uint8_t(*f)[256] = gBlend.mode_table[M];
  for (size_t p = 0; p + 4 <= n; p += 4) {
    // Adding 1 maps alpha 255 to 256, so an opaque source pixel takes the blended value exactly.
    int t = src[p + 3] + 1;
    for (int c = 0; c < 3; ++c) dst[p + c] = L(dst[p + c], f[src[p + c]][dst[p + c]], t);
  }
}

template <int M>
void AlphaPartial(uint8_t* dst, const uint8_t* src, const uint8_t*, int a, int, int, size_t n) {
  const uint8_t(*f)[256] = gBlend.mode_table[M];
  for (size_t p = 0; p + 4 <= n; p += 4) {
    // Opacity and alpha combine into one weight on the 256 scale: a = 128 with alpha 255 gives
    // 128, and alpha 0 gives 0 for opacity below 256.
    int t = (a * (src[p + 3] + 1)) >> 8;
    for (int c = 0; c < 3; ++c) dst[p + c] = L(dst[p + c], f[src[p + c]][dst[p + c]], t);
  }
}

template <int M>
void Masked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int, int, size_t n) {
  const uint8_t(*f)[256] = gBlend.mode_table[M];
  const int32_t* weights = gPixelTables.mask_weight;
  for (size_t p = 0; p + 4 <= n; p += 4) {
    // The mask also has four bytes per pixel, and the first of them selects the weight. The
    // opacity argument is not read here.
    int w = weights[mask[p]];
    // Weight 1 is skipped along with 0, since L would still lower a byte by one wherever the
    // blended value is smaller.
    if (w <= 1) continue;
    for (int c = 0; c < 3; ++c) dst[p + c] = L(dst[p + c], f[src[p + c]][dst[p + c]], w);
  }
}

template <int M>
void MaskedAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int, int, size_t n) {
  const uint8_t(*f)[256] = gBlend.mode_table[M];
  const int32_t* weights = gPixelTables.mask_weight;
  for (size_t p = 0; p + 4 <= n; p += 4) {
    int w = weights[mask[p]];
    if (w <= 1) continue;
    // The product of two weights on the 256 scale needs a shift of 16, done once so that rounding
    // happens once. With w = 128 and alpha 127, t is 16384, a quarter: d = 100 moves towards 200
    // by 25.
    int t = w * (src[p + 3] + 1);
    for (int c = 0; c < 3; ++c) {
      int d = dst[p + c];
      dst[p + c] = uint8_t(d + (((f[src[p + c]][d] - d) * t) >> 16));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The exceptions: primitives of the installed set, and two operators of their own.

void CopyRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  // The primitive is looked up at each call, so the operator table holds no pointer into
  // gPrimitives and stays valid if the slots change.
  gPrimitives.slots.copy_bytes(dst, src, n);
}
void LerpRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int a, int, int, size_t n) {
  gPrimitives.slots.lerp_bytes(dst, src, a, n);
}
void BlendAlphaRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.blend_alpha(dst, src, n);
}
void BlendAlphaOpacityRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int a, int, int, size_t n) {
  gPrimitives.slots.blend_alpha_opacity(dst, src, a, n);
}
// The one operator here that uses the mask level and softness; it takes the raw mask row instead
// of the weight table.
void BlendMaskRow(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int level, int softness,
                  size_t n) {
  gPrimitives.slots.blend_mask(dst, src, mask, level, softness, n);
}
void AddRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.add_bytes(dst, src, n);
}
void AddOpacityRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int a, int, int, size_t n) {
  gPrimitives.slots.add_bytes_opacity(dst, src, a, n);
}
void SubtractRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.subtract_bytes(dst, src, n);
}
void MultiplyRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.multiply_bytes(dst, src, n);
}
void ScreenRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.screen_bytes(dst, src, n);
}
void ScreenOpacityRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int a, int, int, size_t n) {
  gPrimitives.slots.screen_bytes_opacity(dst, src, a, n);
}
void LightenRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.lighten_bytes(dst, src, n);
}
void DarkenRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.darken_bytes(dst, src, n);
}
void LinearBurnRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.linear_burn_bytes(dst, src, n);
}
void LinearLightRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int, int, int, size_t n) {
  gPrimitives.slots.linear_light_bytes(dst, src, n);
}

// Difference at partial opacity: every byte d + trunc((F - d) * a / 256), toward zero.
void DifferencePartialRow(uint8_t* dst, const uint8_t* src, const uint8_t*, int a, int, int, size_t n) {
  const uint8_t(*f)[256] = gBlend.mode_table[kBlendDifference];
  for (size_t i = 0; i < n; ++i) {
    int d = dst[i];
    // Division truncates where the shift in L rounds down: d = 100, a blended value of 70 and a =
    // 100 give -3000 / 256 = -11, so 89 and not 88.
    dst[i] = uint8_t(d + (f[src[i]][d] - d) * a / 256);
  }
}

// Normal with mask and source alpha: the weight is w * sa (not w * (sa + 1)).
void NormalMaskedAlphaRow(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int, int,
                          size_t n) {
  const int32_t* weights = gPixelTables.mask_weight;
  for (size_t p = 0; p + 4 <= n; p += 4) {
    int w = weights[mask[p]];
    if (w <= 1) continue;
    // Alpha 0 gives weight 0 and leaves the pixel untouched. At w = 256 and alpha 255 the weight
    // is 65280, just short of full, so 0 moves towards 255 only as far as 254.
    int t = w * src[p + 3];
    for (int c = 0; c < 3; ++c) {
      int d = dst[p + c];
      dst[p + c] = uint8_t(d + (((src[p + c] - d) * t) >> 16));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The table. One row per mode with the general operators; the exceptions replace single
// entries.

struct ModeOperators {
  // General fills these by position, and they share one type, so a changed order would compile and
  // silently swap operators.
  RowOperator opaquePartial, opaqueFull, alphaPartial, alphaFull, masked, maskedAlpha;
};

template <int M>
constexpr ModeOperators General() {
  return {OpaquePartial<M>, OpaqueFull<M>, AlphaPartial<M>, AlphaFull<M>, Masked<M>, MaskedAlpha<M>};
}

// Indexed by mode number, so the entries must follow the order of BlendMode. A missing last entry
// would be null, and ComposeRows would draw nothing for that mode.
const ModeOperators kGeneralOperators[kBlendModeCount] = {
    General<kBlendNormal>(),     General<kBlendAdd>(),        General<kBlendSubtract>(),
    General<kBlendMultiply>(),   General<kBlendDivide>(),     General<kBlendScreen>(),
    General<kBlendLighten>(),    General<kBlendDarken>(),     General<kBlendDifference>(),
    General<kBlendExclusion>(),  General<kBlendOverlay>(),    General<kBlendColorDodge>(),
    General<kBlendColorBurn>(),  General<kBlendLinearBurn>(), General<kBlendHardLight>(),
    General<kBlendSoftLight>(),  General<kBlendVividLight>(), General<kBlendLinearLight>(),
    General<kBlendPinLight>(),
};

struct OperatorException {
  uint8_t mode;
  uint8_t group;
  uint8_t variant;  // 1 = full opacity
  RowOperator op;
};

// Combinations not listed keep the general operator, such as Normal with a mask at partial
// opacity, which stays with Masked.
const OperatorException kExceptions[] = {
    {kBlendNormal, kGroupOpaque, 1, CopyRow},
    {kBlendNormal, kGroupOpaque, 0, LerpRow},
    {kBlendNormal, kGroupAlpha, 1, BlendAlphaRow},
    {kBlendNormal, kGroupAlpha, 0, BlendAlphaOpacityRow},
    {kBlendNormal, kGroupMask, 1, BlendMaskRow},
    {kBlendNormal, kGroupMaskAlpha, 0, NormalMaskedAlphaRow},
    {kBlendNormal, kGroupMaskAlpha, 1, NormalMaskedAlphaRow},
    {kBlendAdd, kGroupOpaque, 1, AddRow},
    {kBlendAdd, kGroupOpaque, 0, AddOpacityRow},
    {kBlendSubtract, kGroupOpaque, 1, SubtractRow},
    {kBlendMultiply, kGroupOpaque, 1, MultiplyRow},
    {kBlendScreen, kGroupOpaque, 1, ScreenRow},
    {kBlendScreen, kGroupOpaque, 0, ScreenOpacityRow},
    {kBlendLighten, kGroupOpaque, 1, LightenRow},
    {kBlendDarken, kGroupOpaque, 1, DarkenRow},
    {kBlendDifference, kGroupOpaque, 0, DifferencePartialRow},
    {kBlendLinearBurn, kGroupOpaque, 1, LinearBurnRow},
    {kBlendLinearLight, kGroupOpaque, 1, LinearLightRow},
};

void InstallOperators() {
  // This clears all 20 mode slots, while the loop below fills 19, so the last one stays null.
  for (auto& group : gBlend.operators)
    for (auto& mode : group) mode[0] = mode[1] = nullptr;
  for (int m = 0; m < kBlendModeCount; ++m) {
    const ModeOperators& row = kGeneralOperators[m];
    gBlend.operators[kGroupOpaque][m][0] = row.opaquePartial;
    gBlend.operators[kGroupOpaque][m][1] = row.opaqueFull;
    gBlend.operators[kGroupAlpha][m][0] = row.alphaPartial;
    gBlend.operators[kGroupAlpha][m][1] = row.alphaFull;
    gBlend.operators[kGroupMask][m][0] = gBlend.operators[kGroupMask][m][1] = row.masked;
    // Group 3 is looked up with variant 0 only; both entries hold its one operator.
    gBlend.operators[kGroupMaskAlpha][m][0] = gBlend.operators[kGroupMaskAlpha][m][1] = row.maskedAlpha;
  }
  // Must come after the general operators, which would otherwise overwrite these entries. The
  // table is indexed by group first, though the records name the mode first.
  for (const OperatorException& e : kExceptions) gBlend.operators[e.group][e.mode][e.variant] = e.op;
}

void BuildModeTables() {
  for (int m = 0; m < kBlendModeCount; ++m)
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d) gBlend.mode_table[m][s][d] = uint8_t(BlendFunction(m, s, d));
}

}  // namespace

void BuildBlendTables() {
  BuildScaleTables();
  InstallOperators();
  BuildRatioTables();
  BuildModeTables();
  // Bound last, so a job that arrives through these handlers finds the tables built.
  for (uint32_t code : {kJobComposeOpaque, kJobComposeMask, kJobComposeAlpha, kJobComposeMaskAlpha})
    SetPixelJobHandler(code, ComposeRowsJob);
}

// ---------------------------------------------------------------------------------------------
// Jobs 101..104.

void ComposeRows(uint32_t code, const ComposeJobParams* p) {
  int group;
  switch (code) {
    case kJobComposeOpaque: group = kGroupOpaque; break;
    // Job codes and groups are in different orders: 102 is group 2 and 103 is group 1, so the
    // group cannot be had by subtracting 101.
    case kJobComposeMask: group = kGroupMask; break;
    case kJobComposeAlpha: group = kGroupAlpha; break;
    case kJobComposeMaskAlpha: group = kGroupMaskAlpha; break;
    default: return;
  }
  const Layer* child = p->child;
  Layer* folder = p->folder;
  // A mode outside 0..18 never reaches the table; the variant is 1 only at full opacity.
  if (child->blendMode >= kBlendModeCount) return;
  // Full opacity is 256, so 255 still takes the partial operator.
  int variant = group == kGroupMaskAlpha ? 0 : child->opacity >= 256 ? 1 : 0;
  RowOperator op = gBlend.operators[group][child->blendMode][variant];
  if (!op) return;
  bool masked = group == kGroupMask || group == kGroupMaskAlpha;
  size_t n = size_t(p->width) * 4;
  // The row number is relative to the area and is added to both origins: rows 10 to 19 with dstY =
  // 5 land on folder rows 15 to 24. Nothing is clipped here, so the caller must keep the area
  // inside every layer involved.
  for (int32_t r = p->firstRow; r < p->endRow; ++r) {
    // The offset counts pixels and is multiplied in 64 bits, because row times width can exceed a
    // 32-bit integer on large layers.
    uint8_t* dst = reinterpret_cast<uint8_t*>(
        folder->pixels + (int64_t(p->dstY + r) * folder->width + p->dstX));
    const uint8_t* src = reinterpret_cast<const uint8_t*>(
        child->pixels + (int64_t(p->srcY + r) * child->width + p->srcX));
    const uint8_t* mask = nullptr;
    // The mask is read at the child's coordinates but with its own width as the row step. The
    // other groups pass a null mask, which their operators ignore.
    if (masked)
      mask = reinterpret_cast<const uint8_t*>(
          p->maskPixels + (int64_t(p->srcY + r) * p->mask->width + p->srcX));
    op(dst, src, mask, child->opacity, child->maskLevel, child->maskSoftness, n);
  }
}

void ComposeRowsJob(PixelJob* job) {
  ComposeJobParams params;
  // Copying the bytes out avoids any demand on the alignment of the job block.
  memcpy(&params, job->params, sizeof params);
  ComposeRows(job->code, &params);
}
