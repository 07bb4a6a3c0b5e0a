// layer_draw_stretch.cpp: the stretch kernels of LayerDraw (nearest pixel, the presenter's
// sharpened bilinear, cubic convolution, the averaging reductions and the integer box reduction,
// windowed sinc) and the rotation of a layer's picture by whole degrees.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_draw_internal.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "gfx/renderer.h"

namespace {

constexpr int kMaxStretchSize = 8192;
// The kernels' pi: the value the windowed sinc and the rotation's sine and cosine are made with.
constexpr double kPi = 3.1415926535;

// Positions are formed from script values (the rectangle in hundredths of a pixel may lie
// anywhere): every product of a position with a size is taken in 128 bits.
using Wide = __int128;

inline const uint8_t* Bytes(const uint32_t* pixel) {
  return reinterpret_cast<const uint8_t*>(pixel);
}

inline int64_t FloorDiv100(int64_t v) { return v / 100 - (v % 100 < 0 ? 1 : 0); }
inline Wide FloorDiv(Wide a, Wide b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int Clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }
inline int32_t ClampIndex(Wide v, int size) {
  return v < 0 ? 0 : v >= size ? size - 1 : int32_t(v);
}

// Table memory for one call; null after reporting 104030.
void* TableMemory(size_t bytes) {
  void* memory = malloc(bytes ? bytes : 1);
  if (!memory) ReportScriptError(kErrFileOutOfMemory, 1, "");
  return memory;
}

// ---------------------------------------------------------------------------------------------
// The output of a stretch

// One stretch: S's picture, the source rectangle in whole pixels (the hundredths floored,
// corners included), the output picture and whether it is the target's own buffer.
struct Stretch {
  const uint32_t* src;
  int srcWidth, srcHeight;
  int64_t x1, y1, x2, y2;
  Wide w, h;  // x2 - x1 + 1, y2 - y1 + 1 (at least 1)
  uint32_t* out;
  int width, height;
  bool reused;
};

// The target keeps its buffer when it is D at the output size already, or when its
// shrinkInPlace is set, the call has a destination and the output is smaller both ways. A buffer
// that is S's own picture (D sharing S's record, or S as the target) is never written while it
// is read: a new picture is made then.
bool ReuseTargetBuffer(const DrawCall& call, int width, int height) {
  const Layer* target = TargetLayer(call);
  if (!target->pixels || target->pixels == call.source->pixels) return false;
  if (call.dest && target->width == width && target->height == height) return true;
  return target->shrinkInPlace == 1 && call.withDestination && width < target->width &&
         height < target->height;
}

// 1: ready to resample into st->out; 0: nothing to do (S has no picture, an output size outside
// 1..8192 or a rectangle with its corners the wrong way round); -1 after a report.
int BeginStretch(DrawCall* call, Stretch* st) {
  const Layer* s = call->source;
  const int64_t width = call->outWidth100 / 100, height = call->outHeight100 / 100;
  if (!s->pixels || s->width <= 0 || s->height <= 0) return 0;
  if (width < 1 || width > kMaxStretchSize || height < 1 || height > kMaxStretchSize) return 0;
  if (call->sx2 < call->sx1 || call->sy2 < call->sy1) return 0;
  st->src = s->pixels;
  st->srcWidth = s->width;
  st->srcHeight = s->height;
  st->x1 = FloorDiv100(call->sx1);
  st->y1 = FloorDiv100(call->sy1);
  st->x2 = FloorDiv100(call->sx2);
  st->y2 = FloorDiv100(call->sy2);
  st->w = Wide(st->x2) - st->x1 + 1;
  st->h = Wide(st->y2) - st->y1 + 1;
  st->width = int(width);
  st->height = int(height);
  st->reused = ReuseTargetBuffer(*call, st->width, st->height);
  st->out = st->reused ? TargetLayer(*call)->pixels : NewDrawPicture(st->width, st->height);
  return st->out ? 1 : -1;
}

// A kept buffer keeps the target's hasAlpha; a new one is installed with S's.
void FinishStretch(DrawCall* call, const Stretch& st) {
  if (!st.reused) {
    InstallDrawResult(call, st.out, st.width, st.height);
    return;
  }
  Layer* target = TargetLayer(*call);
  ObjectNode* node = TargetNode(*call);
  MarkInParent(node);  // the old extent
  target->width = st.width;
  target->height = st.height;
  MarkInParent(node);
}

// A kernel that could not get its tables (reported): a new output is dropped and the target keeps
// its picture and size.
int FailStretch(const Stretch& st) {
  if (!st.reused) FreePixels(st.out);
  return -1;
}

typedef int (*StretchKernel)(const Stretch& st, const DrawCall& call);

int RunStretch(DrawCall* call, StretchKernel kernel) {
  Stretch st;
  int rc = BeginStretch(call, &st);
  if (rc <= 0) return rc;
  if (kernel(st, *call) != 0) return FailStretch(st);
  FinishStretch(call, st);
  return 0;
}

void ClearRow(uint32_t* row, int width) { memset(row, 0, size_t(width) * 4); }

// ---------------------------------------------------------------------------------------------
// Nearest pixel and bilinear: the presenter's scalers over the rectangle

int NearestKernel(const Stretch& st, const DrawCall&) {
  if (ScaleNearestSpan(st.out, st.width, st.height, st.src, st.srcWidth, st.srcHeight, st.x1, st.y1,
                       st.x2, st.y2, 0) == 0)
    return 0;
  ReportScriptError(kErrFileOutOfMemory, 1, "");
  return -1;
}

// The bilinear scaler takes the rectangle in hundredths of a pixel itself.
int BilinearKernel(const Stretch& st, const DrawCall& call) {
  if (ScaleBilinearSpan(st.out, st.width, st.height, st.src, st.srcWidth, st.srcHeight, call.sx1,
                        call.sy1, call.sx2, call.sy2, 0) == 0)
    return 0;
  ReportScriptError(kErrFileOutOfMemory, 1, "");
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Positions in 1/256 pixel (cubic and sinc): output column i sits at
// x1 + ((floor(i * 65536 / out) * w) >> 8) / 256. `whole` gets the pixel the position lies in,
// -1 when that is outside the picture (the output column is 0 then); `fraction` the low 8 bits.

void SubPixelPositions(int64_t first, Wide span, int count, int size, int32_t* whole,
                       uint8_t* fraction) {
  for (int i = 0; i < count; ++i) {
    const Wide at = ((Wide(i) * 65536 / count) * span) >> 8;
    const Wide pixel = first + (at >> 8);
    whole[i] = pixel >= 0 && pixel < size ? int32_t(pixel) : -1;
    fraction[i] = uint8_t(at & 0xFF);
  }
}

// Horizontal and vertical taps of a separable kernel of n taps: for output column (row) i, n
// source indices starting at index[i * n] with their weights; a position outside the picture
// has whole -1 and is not filtered.
struct Taps {
  int count;
  int32_t* whole;
  uint8_t* fraction;
  int32_t* index;
  int32_t* weight;
  int64_t* weightSum;  // the sinc's sum over the taps inside the picture
};

bool AllocTaps(Taps* t, int taps, int count) {
  t->count = count;
  const size_t n = size_t(count), m = n * size_t(taps);
  t->whole = static_cast<int32_t*>(TableMemory(n * 4));
  t->fraction = t->whole ? static_cast<uint8_t*>(TableMemory(n)) : nullptr;
  t->index = t->fraction ? static_cast<int32_t*>(TableMemory(m * 4)) : nullptr;
  t->weight = t->index ? static_cast<int32_t*>(TableMemory(m * 4)) : nullptr;
  t->weightSum = t->weight ? static_cast<int64_t*>(TableMemory(n * 8)) : nullptr;
  return t->weightSum != nullptr;
}

void FreeTaps(Taps* t) {
  free(t->whole);
  free(t->fraction);
  free(t->index);
  free(t->weight);
  free(t->weightSum);
}

// Horizontally filtered source rows, cached: a separable kernel of n taps needs n consecutive
// source rows per output row, so row r lives in slot r mod n and neighbouring output rows share
// what they have in common. Each slot holds 4 channel sums per output column.
struct RowCache {
  int32_t* sums;
  int32_t rowOf[5];
};

template <int kTaps>
const int32_t* FilteredRow(RowCache* cache, const Stretch& st, const Taps& columns, int32_t row) {
  const int slot = row % kTaps;
  int32_t* sums = cache->sums + size_t(slot) * size_t(st.width) * 4;
  if (cache->rowOf[slot] == row) return sums;
  cache->rowOf[slot] = row;
  const uint32_t* in = st.src + size_t(row) * size_t(st.srcWidth);
  for (int x = 0; x < st.width; ++x) {
    if (columns.whole[x] < 0) continue;
    const int32_t* index = columns.index + size_t(x) * kTaps;
    const int32_t* weight = columns.weight + size_t(x) * kTaps;
    int32_t c[4] = {0, 0, 0, 0};
    for (int k = 0; k < kTaps; ++k) {
      const uint8_t* p = Bytes(in + index[k]);
      for (int b = 0; b < 4; ++b) c[b] += weight[k] * p[b];
    }
    memcpy(sums + size_t(x) * 4, c, sizeof c);
  }
  return sums;
}

// Runs a separable kernel of kTaps taps per axis: every output row whose position is inside the
// picture combines its kTaps filtered rows with its row weights through `combine`
// (rows, weights, offset of the pixel's sums, weight sum); other rows and columns are 0.
template <int kTaps, typename CombineFn>
int RunSeparable(const Stretch& st, const Taps& columns, const Taps& rows, CombineFn combine) {
  RowCache cache;
  cache.sums =
      static_cast<int32_t*>(TableMemory(size_t(kTaps) * size_t(st.width) * 4 * sizeof(int32_t)));
  if (!cache.sums) return -1;
  for (int32_t& r : cache.rowOf) r = -1;
  const int32_t* filtered[kTaps];
  for (int y = 0; y < st.height; ++y) {
    uint32_t* out = st.out + size_t(y) * size_t(st.width);
    if (rows.whole[y] < 0) {
      ClearRow(out, st.width);
      continue;
    }
    const int32_t* index = rows.index + size_t(y) * kTaps;
    for (int k = 0; k < kTaps; ++k) filtered[k] = FilteredRow<kTaps>(&cache, st, columns, index[k]);
    const int32_t* weight = rows.weight + size_t(y) * kTaps;
    for (int x = 0; x < st.width; ++x)
      out[x] = columns.whole[x] < 0 ? 0u
                                    : combine(filtered, weight, size_t(x) * 4,
                                              columns.weightSum[x] * rows.weightSum[y]);
  }
  free(cache.sums);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Cubic convolution: 4 x 4 taps at the whole part - 1 .. + 2, weights from a table of the kernel
// w(t) = 1 - 2t^2 + t^3 (t <= 1), 4 - 8t + 5t^2 - t^3 (1 < t <= 2) in steps of 1/256, scaled by
// 256. Taps past the picture's edge read the edge pixel. Each byte is the weighted sum over
// 65536, floored and clamped to 0..255.

// 256 w(d / 256) for d = 0..512, truncated toward zero. Truncation makes the four weights of
// every fraction add up to exactly 256, so flat areas stay flat.
void CubicTable(int32_t* table) {
  for (int64_t d = 0; d <= 512; ++d) {
    const int64_t scaled = d <= 256 ? 16777216 - 512 * d * d + d * d * d
                                    : 67108864 - 524288 * d + 1280 * d * d - d * d * d;
    table[d] = int32_t(scaled / 65536);
  }
}

void CubicTaps(Taps* t, const int32_t* table, int64_t first, Wide span, int size) {
  SubPixelPositions(first, span, t->count, size, t->whole, t->fraction);
  for (int i = 0; i < t->count; ++i) {
    const int f = t->fraction[i];
    const int32_t distance[4] = {256 + f, f, 256 - f, 512 - f};
    for (int k = 0; k < 4; ++k) {
      t->index[i * 4 + k] = ClampIndex(Wide(t->whole[i]) - 1 + k, size);
      t->weight[i * 4 + k] = table[distance[k]];
    }
    t->weightSum[i] = 1;
  }
}

// Each byte: the weighted sum over 65536, floored, clamped.
struct CombineCubic {
  uint32_t operator()(const int32_t* const* rows, const int32_t* weight, size_t at, int64_t) const {
    uint32_t pixel = 0;
    for (int b = 0; b < 4; ++b) {
      int64_t sum = 0;
      for (int k = 0; k < 4; ++k) sum += int64_t(weight[k]) * rows[k][at + size_t(b)];
      pixel |= uint32_t(Clamp255(sum >> 16)) << (8 * b);
    }
    return pixel;
  }
};

int CubicKernel(const Stretch& st, const DrawCall&) {
  int32_t table[513];
  CubicTable(table);
  Taps columns = {}, rows = {};
  int rc = -1;
  if (AllocTaps(&columns, 4, st.width) && AllocTaps(&rows, 4, st.height)) {
    CubicTaps(&columns, table, st.x1, st.w, st.srcWidth);
    CubicTaps(&rows, table, st.y1, st.h, st.srcHeight);
    rc = RunSeparable<4>(st, columns, rows, CombineCubic());
  }
  FreeTaps(&columns);
  FreeTaps(&rows);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Windowed sinc: 5 x 5 taps at the whole part - 2 .. + 2 with the weights
// floor(256 K(dx)) floor(256 K(dy)), K(t) = sinc(t) sinc(t / 2), evaluated in floating point.
// Taps outside the picture are left out; each byte is the weighted sum divided by the sum of the
// weights used (0 counts as 1), truncated and clamped. The weight of a tap depends only on its
// offset and the position's fraction, so each column's and row's five are computed once.

double Sinc(double t) { return t == 0 ? 1.0 : sin(kPi * t) / (kPi * t); }

int32_t SincWeight(double t) {
  t = fabs(t);
  if (floor(t) > 2) return 0;
  return int32_t(floor(256 * (Sinc(t) * Sinc(t / 2))));
}

void SincTaps(Taps* t, int64_t first, Wide span, int size) {
  SubPixelPositions(first, span, t->count, size, t->whole, t->fraction);
  for (int i = 0; i < t->count; ++i) {
    int64_t sum = 0;
    for (int k = 0; k < 5; ++k) {
      const Wide at = Wide(t->whole[i]) - 2 + k;
      const bool inside = t->whole[i] >= 0 && at >= 0 && at < size;
      const int32_t weight = inside ? SincWeight((k - 2) - t->fraction[i] / 256.0) : 0;
      t->index[i * 5 + k] = ClampIndex(at, size);
      t->weight[i * 5 + k] = weight;
      sum += weight;
    }
    t->weightSum[i] = sum;
  }
}

// Each byte: the weighted sum over the weight sum, truncated, clamped. The quotient is taken in
// double precision: both operands are integers far below 2^53, so the correctly rounded quotient
// truncates to exactly the integer quotient, at a fraction of the cost of integer division.
struct CombineSinc {
  uint32_t operator()(const int32_t* const* rows, const int32_t* weight, size_t at,
                      int64_t weightSum) const {
    const double divisor = double(weightSum == 0 ? 1 : weightSum);
    uint32_t pixel = 0;
    for (int b = 0; b < 4; ++b) {
      int64_t sum = 0;
      for (int k = 0; k < 5; ++k) sum += int64_t(weight[k]) * rows[k][at + size_t(b)];
      pixel |= uint32_t(Clamp255(int64_t(double(sum) / divisor))) << (8 * b);  // truncates
    }
    return pixel;
  }
};

int SincKernel(const Stretch& st, const DrawCall&) {
  Taps columns = {}, rows = {};
  int rc = -1;
  if (AllocTaps(&columns, 5, st.width) && AllocTaps(&rows, 5, st.height)) {
    SincTaps(&columns, st.x1, st.w, st.srcWidth);
    SincTaps(&rows, st.y1, st.h, st.srcHeight);
    rc = RunSeparable<5>(st, columns, rows, CombineSinc());
  }
  FreeTaps(&columns);
  FreeTaps(&rows);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// The averaging reductions (21 with 1, 2, 3): output column x has n sub-columns
// x1 + floor((n x + k) w / (n out)), k = 0 .. n - 1, rows likewise. A column (row) whose first
// sub-sample lies outside the picture is 0; later sub-samples past the picture's end read its
// last column (row). Reductions only: an output larger than the rectangle is left as it is.

// Sub-sample k of output column i; `sub` gets n entries per output column.
void SubSamples(int32_t* sub, bool* inside, int n, int64_t first, Wide span, int count, int size) {
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < n; ++k) {
      const Wide at = first + (Wide(n) * i + k) * span / (Wide(n) * count);
      if (k == 0) inside[i] = at >= 0 && at < size;
      sub[i * n + k] = ClampIndex(at, size);
    }
  }
}

// Variant 1: two sub-positions per axis kept in 1/256 pixel, each sample read bilinearly.
// Sub-column i lies at x1 + ((floor(i * 65536 / (2 out)) * w) >> 8) / 256; its right (lower)
// neighbour past the picture's end is the edge pixel itself.
struct BilinearSub {
  int32_t at, next;
  int32_t fraction;
};

void BilinearSubs(BilinearSub* sub, bool* inside, int64_t first, Wide span, int count, int size) {
  for (int i = 0; i < 2 * count; ++i) {
    const Wide at = ((Wide(i) * 65536 / (2 * count)) * span) >> 8;
    const Wide pixel = first + (at >> 8);
    if (i % 2 == 0) inside[i / 2] = pixel >= 0 && pixel < size;
    sub[i].at = ClampIndex(pixel, size);
    sub[i].next = ClampIndex(pixel + 1, size);
    sub[i].fraction = int32_t(at & 0xFF);
  }
}

inline int LerpByte(int a, int b, int f) { return a + (((b - a) * f) >> 8); }

uint32_t AverageBilinearPixel(const Stretch& st, const BilinearSub* cx, const BilinearSub* cy) {
  uint32_t pixel = 0;
  for (int b = 0; b < 4; ++b) {
    int sum = 0;
    for (int j = 0; j < 2; ++j) {
      const uint8_t* r0 = Bytes(st.src + size_t(cy[j].at) * size_t(st.srcWidth));
      const uint8_t* r1 = Bytes(st.src + size_t(cy[j].next) * size_t(st.srcWidth));
      for (int i = 0; i < 2; ++i) {
        const size_t a = size_t(cx[i].at) * 4 + size_t(b), n = size_t(cx[i].next) * 4 + size_t(b);
        const int top = LerpByte(r0[a], r0[n], cx[i].fraction);
        const int bottom = LerpByte(r1[a], r1[n], cx[i].fraction);
        sum += LerpByte(top, bottom, cy[j].fraction);
      }
    }
    pixel |= uint32_t(sum >> 2) << (8 * b);
  }
  return pixel;
}

// Variants 2 and 3: nearest lower pixels. Variant 2 takes sub-columns 0 and 2 of four and
// sub-rows 0..3 (eight pixels, sum >> 3); variant 3 the 2 x 2 sub-samples, summed >> 2, or with
// the SSE set by rounded halving ((((a + b + 1) >> 1) + c + 1) >> 1) + d + 1) >> 1. The last
// output row inside the picture is its first sub-row's two samples, summed >> 1.
uint32_t AverageNearestPixel(const Stretch& st, int variant, const int32_t* cx, const int32_t* cy,
                             bool lastRow, bool halving) {
  const int n = variant == 2 ? 4 : 2;
  const size_t c0 = size_t(cx[0]) * 4, c1 = size_t(cx[variant == 2 ? 2 : 1]) * 4;
  const uint8_t* rows[4];
  for (int j = 0; j < n; ++j) rows[j] = Bytes(st.src + size_t(cy[j]) * size_t(st.srcWidth));
  uint32_t pixel = 0;
  for (int b = 0; b < 4; ++b) {
    int v;
    if (lastRow) {
      v = (rows[0][c0 + size_t(b)] + rows[0][c1 + size_t(b)]) >> 1;
    } else if (variant == 2) {
      int sum = 0;
      for (int j = 0; j < 4; ++j) sum += rows[j][c0 + size_t(b)] + rows[j][c1 + size_t(b)];
      v = sum >> 3;
    } else {
      const int a = rows[0][c0 + size_t(b)], bb = rows[0][c1 + size_t(b)];
      const int c = rows[1][c0 + size_t(b)], d = rows[1][c1 + size_t(b)];
      v = halving ? (((((a + bb + 1) >> 1) + c + 1) >> 1) + d + 1) >> 1 : (a + bb + c + d) >> 2;
    }
    pixel |= uint32_t(v) << (8 * b);
  }
  return pixel;
}

int AverageBilinear(const Stretch& st) {
  BilinearSub* cx =
      static_cast<BilinearSub*>(TableMemory(size_t(st.width) * 2 * sizeof(BilinearSub)));
  BilinearSub* cy =
      cx ? static_cast<BilinearSub*>(TableMemory(size_t(st.height) * 2 * sizeof(BilinearSub)))
         : nullptr;
  bool* insideX = cy ? static_cast<bool*>(TableMemory(size_t(st.width))) : nullptr;
  bool* insideY = insideX ? static_cast<bool*>(TableMemory(size_t(st.height))) : nullptr;
  if (insideY) {
    BilinearSubs(cx, insideX, st.x1, st.w, st.width, st.srcWidth);
    BilinearSubs(cy, insideY, st.y1, st.h, st.height, st.srcHeight);
    for (int y = 0; y < st.height; ++y) {
      uint32_t* out = st.out + size_t(y) * size_t(st.width);
      for (int x = 0; x < st.width; ++x)
        out[x] = insideX[x] && insideY[y] ? AverageBilinearPixel(st, cx + 2 * x, cy + 2 * y) : 0u;
    }
  }
  free(cx);
  free(cy);
  free(insideX);
  free(insideY);
  return insideY ? 0 : -1;
}

int AverageNearest(const Stretch& st, int variant) {
  const int n = variant == 2 ? 4 : 2;
  int32_t* cx = static_cast<int32_t*>(TableMemory(size_t(st.width) * size_t(n) * 4));
  int32_t* cy =
      cx ? static_cast<int32_t*>(TableMemory(size_t(st.height) * size_t(n) * 4)) : nullptr;
  bool* insideX = cy ? static_cast<bool*>(TableMemory(size_t(st.width))) : nullptr;
  bool* insideY = insideX ? static_cast<bool*>(TableMemory(size_t(st.height))) : nullptr;
  if (insideY) {
    SubSamples(cx, insideX, n, st.x1, st.w, st.width, st.srcWidth);
    SubSamples(cy, insideY, n, st.y1, st.h, st.height, st.srcHeight);
    int lastInside = -1;
    for (int y = 0; y < st.height; ++y)
      if (insideY[y]) lastInside = y;
    const bool halving = variant == 3 && gPrimitives.level >= kLevelSse;
    for (int y = 0; y < st.height; ++y) {
      uint32_t* out = st.out + size_t(y) * size_t(st.width);
      for (int x = 0; x < st.width; ++x)
        out[x] = insideX[x] && insideY[y]
                     ? AverageNearestPixel(st, variant, cx + size_t(x) * size_t(n),
                                           cy + size_t(y) * size_t(n), y == lastInside, halving)
                     : 0u;
    }
  }
  free(cx);
  free(cy);
  free(insideX);
  free(insideY);
  return insideY ? 0 : -1;
}

// The integer box reduction (21 with 4): k = S's width / output width on both axes; output
// (x, y) averages the k x k block at (x1 + k x, y1 + k y) through the renderer's box downscale.
// Pixels whose block does not lie wholly inside the picture are 0; with k < 1 (an output wider
// than S) nothing is computed.
void BoxRange(int64_t first, int k, int count, int size, int* from, int* to) {
  // Blocks inside: 0 <= first + k x and first + k x + k <= size.
  Wide lo = FloorDiv(-Wide(first) + k - 1, k), hi = FloorDiv(Wide(size) - k - first, k) + 1;
  lo = lo < 0 ? 0 : lo > count ? count : lo;
  hi = hi < lo ? lo : hi > count ? count : hi;
  *from = int(lo);
  *to = int(hi);
}

int BoxReduction(const Stretch& st) {
  const int k = st.srcWidth / st.width;
  if (k < 1) return 0;
  int x0, x1, y0, y1;
  BoxRange(st.x1, k, st.width, st.srcWidth, &x0, &x1);
  BoxRange(st.y1, k, st.height, st.srcHeight, &y0, &y1);
  for (int y = 0; y < st.height; ++y) {
    uint32_t* out = st.out + size_t(y) * size_t(st.width);
    if (y < y0 || y >= y1 || x0 >= x1) {
      ClearRow(out, st.width);
      continue;
    }
    memset(out, 0, size_t(x0) * 4);
    memset(out + x1, 0, size_t(st.width - x1) * 4);
  }
  if (x0 >= x1 || y0 >= y1) return 0;
  const uint32_t* block = st.src + size_t(st.y1 + int64_t(k) * y0) * size_t(st.srcWidth) +
                          size_t(st.x1 + int64_t(k) * x0);
  DownscaleBoxBlocks(st.out + size_t(y0) * size_t(st.width) + size_t(x0), st.width, x1 - x0,
                     y1 - y0, block, st.srcWidth, k, true);
  return 0;
}

int AverageKernel(const Stretch& st, const DrawCall& call) {
  if (call.selectorValue < 1 || call.selectorValue > 4) return 0;
  if (call.selectorValue == 4) return BoxReduction(st);
  if (Wide(st.width) > st.w || Wide(st.height) > st.h) return 0;  // reductions only
  if (call.selectorValue == 1) return AverageBilinear(st);
  return AverageNearest(st, int(call.selectorValue));
}

// ---------------------------------------------------------------------------------------------
// Rotation

// Output pixel (x, y) takes the source pixel at the inverse rotation of (x - cx, y - cy) about
// the centre (cx, cy) = (width / 2, height / 2), stepped along the row in 16.16 fixed point and
// floored to whole pixels; cosine and sine of the angle are taken times 65536, truncated.
// Positive angles turn the picture clockwise on the screen. Pixels without a source are 0, or
// with `keep` left as they are.
void RotateStepping(uint32_t* out, const uint32_t* src, int width, int height, int angle,
                    bool keep) {
  const double radians = angle * kPi / 180;
  const int64_t c = int64_t(cos(radians) * 65536), s = int64_t(sin(radians) * 65536);
  const int64_t cx = width / 2, cy = height / 2;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = out + size_t(y) * size_t(width);
    int64_t sx = cx * 65536 - cx * c + (y - cy) * s;
    int64_t sy = cy * 65536 + cx * s + (y - cy) * c;
    for (int x = 0; x < width; ++x, sx += c, sy -= s) {
      const int64_t px = sx >> 16, py = sy >> 16;
      if (uint64_t(px) < uint64_t(width) && uint64_t(py) < uint64_t(height))
        row[x] = src[size_t(py) * size_t(width) + size_t(px)];
      else if (!keep)
        row[x] = 0;
    }
  }
}

// 180 degrees exactly: the rows in reverse order and the pixels of each row reversed.
void RotateHalfTurn(uint32_t* out, const uint32_t* src, int width, int height) {
  const size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; ++i) out[i] = src[count - 1 - i];
}

}  // namespace

int DrawStretchNearest(DrawCall* call) { return RunStretch(call, NearestKernel); }
int DrawStretchBilinear(DrawCall* call) { return RunStretch(call, BilinearKernel); }
int DrawStretchCubic(DrawCall* call) { return RunStretch(call, CubicKernel); }
int DrawStretchAverage(DrawCall* call) { return RunStretch(call, AverageKernel); }
int DrawStretchSinc(DrawCall* call) { return RunStretch(call, SincKernel); }

// The angle is P mod 360 with a negative remainder taken as that plus 360 (so -90 turns like
// 270). The result has S's size; it goes to D, in D's own buffer when that holds as many pixels
// as S (value 2 then lays the turned picture over D's old pixels), else into a new picture.
int DrawRotate(DrawCall* call) {
  const Layer* s = call->source;
  if (!s->pixels || s->width <= 0 || s->height <= 0) return 0;
  const int width = s->width, height = s->height;
  int angle = int(call->p % 360);
  if (angle < 0) angle += 360;
  Layer* target = TargetLayer(*call);
  const bool reuse = call->dest && target->pixels && target->pixels != s->pixels &&
                     int64_t(target->width) * target->height == int64_t(width) * height;
  uint32_t* out = reuse ? target->pixels : NewDrawPicture(width, height);
  if (!out) return -1;
  if (angle == 0)
    memcpy(out, s->pixels, size_t(width) * size_t(height) * 4);
  else if (angle == 180)
    RotateHalfTurn(out, s->pixels, width, height);
  else
    RotateStepping(out, s->pixels, width, height, angle,
                   call->selectorValue == 2 && angle != 90 && angle != 270);
  ObjectNode* node = TargetNode(*call);
  MarkInParent(node);  // the old extent
  if (!reuse) {
    FreePixels(target->pixels);
    target->pixels = out;
  }
  target->width = width;
  target->height = height;
  target->hasAlpha = call->p % 180 != 0 ? 1 : s->hasAlpha;
  MarkInParent(node);
  return 0;
}
