// renderer.cpp: the CPU presentation of the display windows, the nearest and sharpened-bilinear
// scalers (over the whole picture for the screen, over any span of it for LayerDraw's
// stretching) and the box downscale, in row bands on the pixel workers, and the fitting of
// window 0's picture into its window or screen. Leans on the layer tree (root pictures and their
// change records), the worker pool, the primitive table (halve_2x2) and the platform blit.
#include "gfx/renderer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <emmintrin.h>
#include <immintrin.h>

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "core/worker_pool.h"

RendererState gRenderer;

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kLanes = 0x00FF00FFu;  // the low bytes of two 16-bit lanes

// The bilinear scaler's column tables for one call, beside the column indices.
struct BilinearColumns {
  // Per output column: 256 - f in four 16-bit lanes, then f in four.
  const uint16_t* lanes;
  // Per four output columns from the first with a source: the first source column to load
  // eight pixels from, then where each of the eight pixels the four need lies among them (the
  // order BilinearAlongAvx2 wants); -1 when the eight loaded would not hold them all.
  const int32_t* groups;
  int32_t clampColumn;  // the first output column whose source column is the last one
};

// Parameters of jobs 11 and 21 (copied into the 92 bytes of a job block).
struct ScaleJobParams {
  const uint32_t* src;
  uint32_t* dst;
  const int32_t* columns;
  const int32_t* rows;
  const BilinearColumns* bilinear;  // bilinear only
  const uint8_t* rowWeights;
  int32_t srcWidth, srcHeight, dstWidth;
  // Output columns firstColumn..endColumn have a source column, the others are cleared.
  int32_t firstColumn, endColumn;
  int32_t firstRow, endRow;
  uint32_t alphaOr;
  // Bilinear: two rows of dstWidth pixels per worker for the horizontally interpolated rows.
  uint32_t* scratch;
};
static_assert(sizeof(ScaleJobParams) <= sizeof(PixelJob::params), "fits a job block");

// Parameters of job 41.
struct BoxJobParams {
  const uint32_t* src;
  uint32_t* dst;
  int32_t srcStride, dstStride, dstWidth, k;
  int32_t firstRow, endRow;
};
static_assert(sizeof(BoxJobParams) <= sizeof(PixelJob::params), "fits a job block");

// Source positions are formed from script values (LayerDraw's rectangles), so the tables are
// computed in 128 bits: no product of a position with a size can overflow.
using Wide = __int128;

Wide FloorDiv(Wide a, Wide b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void FillRun(uint32_t* out, int32_t from, int32_t to, uint32_t value) {
  for (int32_t x = from; x < to; ++x) out[x] = value;
}

void NearestRows(const ScaleJobParams* p, uint32_t) {
  const int32_t* columns = p->columns;
  const int32_t first = p->firstColumn, end = p->endColumn, width = p->dstWidth;
  const uint32_t alphaOr = p->alphaOr;
  for (int32_t y = p->firstRow; y < p->endRow; ++y) {
    uint32_t* out = p->dst + size_t(y) * size_t(width);
    // Output rows of one source row are equal: the band's previous row is copied.
    if (y > p->firstRow && p->rows[y] == p->rows[y - 1]) {
      memcpy(out, out - width, size_t(width) * 4);
      continue;
    }
    const uint32_t* in = p->src + size_t(p->rows[y]) * size_t(p->srcWidth);
    FillRun(out, 0, first, alphaOr);
    int32_t x = first;
    for (; x + 4 <= end; x += 4) {
      const uint32_t a = in[columns[x]], b = in[columns[x + 1]];
      const uint32_t c = in[columns[x + 2]], d = in[columns[x + 3]];
      out[x] = a | alphaOr;
      out[x + 1] = b | alphaOr;
      out[x + 2] = c | alphaOr;
      out[x + 3] = d | alphaOr;
    }
    for (; x < end; ++x) out[x] = in[columns[x]] | alphaOr;
    FillRun(out, end, width, alphaOr);
  }
}

// Bilinear, per channel: top = p00 (256 - fx) + p01 fx, bottom likewise from the next row, and
// the output ((top >> 8) (256 - fy) + fy (bottom >> 8)) >> 8. top >> 8 depends only on the
// source row and the output column, so each source row a band needs is interpolated along the
// row once (BilinearAlong) and kept while the output rows that use it are made (BilinearDown).
// In 16-bit lanes every product and sum stays below 65536 (255 x 256), so unsigned lane
// arithmetic gives the bytes of the formula exactly.

#define AVX2_FN __attribute__((target("avx2")))

// BilinearAlong with AVX2, four output pixels per step from the first column with a source on:
// the source pairs of the first and third pixel go to the low 128-bit half and those of the
// second and fourth to the high half, so that each half's weights are two neighbouring entries
// of the lanes table. Where the four pairs lie within eight neighbouring pixels (enlargements
// and reductions down to about a half) they are one load and one permute. Returns the first
// column not done.
AVX2_FN int32_t BilinearAlongAvx2(uint32_t* out, const uint32_t* in, const int32_t* columns,
                                  const BilinearColumns* table, int32_t x, int32_t end) {
  const __m256i zero = _mm256_setzero_si256();
  const int32_t* group = table->groups;
  const uint16_t* columnLanes = table->lanes;
  for (; x + 4 <= end; x += 4, group += 9) {
    __m256i v;
    if (group[0] >= 0) {
      const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + group[0]));
      const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + 1));
      v = _mm256_permutevar8x32_epi32(eight, order);
    } else {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + columns[x]));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + columns[x + 1]));
      const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + columns[x + 2]));
      const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + columns[x + 3]));
      v = _mm256_set_m128i(_mm_unpacklo_epi64(b, d), _mm_unpacklo_epi64(a, c));
    }
    const __m256i* lanes = reinterpret_cast<const __m256i*>(columnLanes + size_t(x) * 8);
    const __m256i wab = _mm256_loadu_si256(lanes), wcd = _mm256_loadu_si256(lanes + 1);
    const __m256i tac = _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), wab);  // a | b
    const __m256i tbd = _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), wcd);  // c | d
    __m256i sum =
        _mm256_add_epi16(_mm256_unpacklo_epi64(tac, tbd), _mm256_unpackhi_epi64(tac, tbd));
    sum = _mm256_packus_epi16(_mm256_srli_epi16(sum, 8), zero);  // a c | b d
    const __m128i low = _mm256_castsi256_si128(sum), high = _mm256_extracti128_si256(sum, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi32(low, high));
  }
  return x;
}

// out[x] = ((top[x] (256 - fy) + fy bottom[x]) >> 8) | alphaOr with AVX2, eight pixels per step.
AVX2_FN int32_t BilinearDownAvx2(uint32_t* out, const uint32_t* top, const uint32_t* bottom,
                                 uint32_t fy, uint32_t alphaOr, int32_t x, int32_t end) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wy = _mm256_set1_epi16(int16_t(fy)), gy = _mm256_set1_epi16(int16_t(256 - fy));
  const __m256i alpha = _mm256_set1_epi32(int32_t(alphaOr));
  for (; x + 8 <= end; x += 8) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x));
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), gy),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wy));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), gy),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wy));
    const __m256i v = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(v, alpha));
  }
  return x;
}

// One source row interpolated along the row: out[x] = (in[c] (256 - fx) + in[c + 1] fx) >> 8
// for the output columns with a source; from clampColumn on, where c is the last column and its
// right neighbour is itself, in[c].
void BilinearAlong(uint32_t* out, const uint32_t* in, const ScaleJobParams* p) {
  const int32_t* columns = p->columns;
  const int32_t clampColumn = p->bilinear->clampColumn;
  const __m128i* lanes = reinterpret_cast<const __m128i*>(p->bilinear->lanes);
  const __m128i zero = _mm_setzero_si128();
  int32_t x = p->firstColumn;
  if (gPrimitives.cpu.avx2) x = BilinearAlongAvx2(out, in, columns, p->bilinear, x, clampColumn);
  for (; x + 2 <= clampColumn; x += 2) {
    const __m128i wa = _mm_loadu_si128(lanes + x), wb = _mm_loadu_si128(lanes + x + 1);
    const __m128i pa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + columns[x]));
    const __m128i pb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + columns[x + 1]));
    const __m128i ta = _mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa);
    const __m128i tb = _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb);
    __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(ta, tb), _mm_unpackhi_epi64(ta, tb));
    sum = _mm_srli_epi16(sum, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sum, sum));
  }
  for (; x < clampColumn; ++x) {
    const uint32_t f = p->bilinear->lanes[size_t(x) * 8 + 4];
    const uint32_t p0 = in[columns[x]], p1 = in[columns[x] + 1];
    uint32_t halves[2];
    for (int half = 0; half < 2; ++half) {
      const int shift = 8 * half;
      halves[half] =
          ((((p0 >> shift) & kLanes) * (256 - f) + ((p1 >> shift) & kLanes) * f) >> 8) & kLanes;
    }
    out[x] = halves[0] | halves[1] << 8;
  }
  FillRun(out, clampColumn, p->endColumn, in[p->srcWidth - 1]);
}

// out[x] = ((top[x] (256 - fy) + fy bottom[x]) >> 8) | alphaOr, four pixels per step.
void BilinearDown(uint32_t* out, const uint32_t* top, const uint32_t* bottom, uint32_t fy,
                  const ScaleJobParams* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wy = _mm_set1_epi16(int16_t(fy)), gy = _mm_set1_epi16(int16_t(256 - fy));
  const __m128i alpha = _mm_set1_epi32(int32_t(p->alphaOr));
  int32_t x = p->firstColumn;
  if (gPrimitives.cpu.avx2) x = BilinearDownAvx2(out, top, bottom, fy, p->alphaOr, x, p->endColumn);
  for (; x + 4 <= p->endColumn; x += 4) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), gy),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wy));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), gy),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wy));
    lo = _mm_srli_epi16(lo, 8);
    hi = _mm_srli_epi16(hi, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  for (; x < p->endColumn; ++x) {
    uint32_t lanes[2];
    for (int half = 0; half < 2; ++half) {
      const int shift = 8 * half;
      lanes[half] = ((((top[x] >> shift) & kLanes) * (256 - fy) +
                      fy * ((bottom[x] >> shift) & kLanes)) >> 8) & kLanes;
    }
    out[x] = lanes[0] | lanes[1] << 8 | p->alphaOr;
  }
}

// The interpolated rows of one band: two slots, each holding one source row.
struct AlongRows {
  uint32_t* slot[2];
  int32_t row[2];
};

// The slot holding source row `row`, interpolated now unless it is there already; the slot of
// `keep` (the other row the output row needs) is not overwritten.
const uint32_t* AlongRow(AlongRows* rows, int32_t row, int32_t keep, const ScaleJobParams* p) {
  for (int i = 0; i < 2; ++i)
    if (rows->row[i] == row) return rows->slot[i];
  const int i = rows->row[0] == keep ? 1 : 0;
  rows->row[i] = row;
  BilinearAlong(rows->slot[i], p->src + size_t(row) * size_t(p->srcWidth), p);
  return rows->slot[i];
}

void BilinearRows(const ScaleJobParams* p, uint32_t worker) {
  const int32_t lastRow = p->srcHeight - 1;
  AlongRows along;
  along.slot[0] = p->scratch + size_t(worker) * 2 * size_t(p->dstWidth);
  along.slot[1] = along.slot[0] + p->dstWidth;
  along.row[0] = along.row[1] = -1;
  for (int32_t y = p->firstRow; y < p->endRow; ++y) {
    uint32_t* out = p->dst + size_t(y) * size_t(p->dstWidth);
    const int32_t row = p->rows[y];
    if (row < 0) {
      FillRun(out, 0, p->dstWidth, p->alphaOr);
      continue;
    }
    // The row below the last one has weight 0; it is read from the last row itself.
    const int32_t next = row < lastRow ? row + 1 : lastRow;
    const uint32_t* top = AlongRow(&along, row, next, p);
    const uint32_t* bottom = AlongRow(&along, next, row, p);
    FillRun(out, 0, p->firstColumn, p->alphaOr);
    BilinearDown(out, top, bottom, p->rowWeights[y], p);
    FillRun(out, p->endColumn, p->dstWidth, p->alphaOr);
  }
}

void BoxRows(const BoxJobParams* p, uint32_t) {
  const int32_t k = p->k;
  for (int32_t y = p->firstRow; y < p->endRow; ++y) {
    uint32_t* out = p->dst + size_t(y) * size_t(p->dstStride);
    const uint32_t* in = p->src + size_t(y) * size_t(k) * size_t(p->srcStride);
    if (k == 2) {
      gPrimitives.slots.halve_2x2(reinterpret_cast<uint8_t*>(out),
                                  reinterpret_cast<const uint8_t*>(in), size_t(p->srcStride),
                                  size_t(p->dstWidth));
      continue;
    }
    const uint32_t area = uint32_t(k) * uint32_t(k);
    for (int32_t x = 0; x < p->dstWidth; ++x) {
      uint32_t sums[4] = {0, 0, 0, 0};
      for (int32_t j = 0; j < k; ++j) {
        const uint32_t* block = in + size_t(j) * size_t(p->srcStride) + size_t(x) * size_t(k);
        for (int32_t i = 0; i < k; ++i)
          for (int c = 0; c < 4; ++c) sums[c] += (block[i] >> (8 * c)) & 0xFF;
      }
      out[x] = (sums[0] / area) | (sums[1] / area) << 8 | (sums[2] / area) << 16 |
               (sums[3] / area) << 24;
    }
  }
}

void ScaleNearestJob(PixelJob* job) {
  ScaleJobParams params;
  memcpy(&params, job->params, sizeof params);
  NearestRows(&params, job->worker);
}

void ScaleBilinearJob(PixelJob* job) {
  ScaleJobParams params;
  memcpy(&params, job->params, sizeof params);
  BilinearRows(&params, job->worker);
}

void DownscaleBoxJob(PixelJob* job) {
  BoxJobParams params;
  memcpy(&params, job->params, sizeof params);
  BoxRows(&params, job->worker);
}

void InstallJobs() {
  SetPixelJobHandler(kJobScaleNearest, ScaleNearestJob);
  SetPixelJobHandler(kJobScaleBilinear, ScaleBilinearJob);
  SetPixelJobHandler(kJobDownscaleBox, DownscaleBoxJob);
}

// Splits rows start..end into one band per worker (worker 0 the first (end - start) / n rows)
// and waits for them; with no pool, or when `split` is false, this thread does them all. The
// last band is done by this thread itself, in the last worker's place, while the others run:
// one thread fewer to wake per call.
template <typename Params>
void RunRowBands(uint32_t code, Params* params, int32_t start, int32_t end, bool split,
                 void (*rowsFn)(const Params*, uint32_t worker)) {
  int workers = split ? WorkerPoolSize() : 0;
  if (workers <= 1) {
    params->firstRow = start;
    params->endRow = end;
    rowsFn(params, 0);
    return;
  }
  InstallJobs();
  int64_t count = end - start;
  for (int w = 0; w < workers; ++w) {
    params->firstRow = int32_t(start + count * w / workers);
    params->endRow = int32_t(start + count * (w + 1) / workers);
    if (params->firstRow >= params->endRow) continue;
    if (w < workers - 1) PostPixelJob(w, code, params, sizeof *params);
    else rowsFn(params, uint32_t(w));
  }
  WaitPixelJobs();
}

// The gather groups of the bilinear rows: nine entries per four columns.
size_t GroupBytes(int columns) { return (size_t(columns) / 4 + 1) * 9 * sizeof(int32_t); }

// The bilinear column tables of one call: the weight lanes, the first column on the last source
// column, and the gather groups (see BilinearColumns).
void BuildBilinearColumns(BilinearColumns* table, const ScaleJobParams& p) {
  const int32_t* columns = p.columns;
  int32_t clamp = p.endColumn;
  while (clamp > p.firstColumn && columns[clamp - 1] == p.srcWidth - 1) --clamp;
  table->clampColumn = clamp;
  for (int i = 0; i < p.dstWidth; ++i)
    for (int lane = 0; lane < 8; ++lane) {
      const uint16_t f = gRenderer.columnWeights[i];
      gRenderer.columnLanes[size_t(i) * 8 + size_t(lane)] = uint16_t(lane < 4 ? 256 - f : f);
    }
  table->lanes = gRenderer.columnLanes;
  int32_t* group = gRenderer.columnGroups;
  table->groups = group;
  // The pairs in the order of the AVX2 halves: first, third | second, fourth.
  static const int kOrder[4] = {0, 2, 1, 3};
  for (int32_t x = p.firstColumn; x + 4 <= clamp; x += 4, group += 9) {
    const int32_t base = columns[x];
    group[0] = columns[x + 3] + 1 - base < 8 && base + 8 <= p.srcWidth ? base : -1;
    for (int k = 0; k < 4; ++k) {
      group[1 + 2 * k] = columns[x + kOrder[k]] - base;
      group[2 + 2 * k] = columns[x + kOrder[k]] + 1 - base;
    }
  }
}

// Grows the tables to hold `columns` and `rows` entries; allocation happens only when a larger
// display than any before is scaled.
bool ReserveTables(int columns, int rows) {
  if (size_t(columns) > gRenderer.columnCapacity) {
    auto* c = static_cast<int32_t*>(realloc(gRenderer.columns, size_t(columns) * 4));
    if (c) gRenderer.columns = c;
    auto* w = static_cast<uint8_t*>(realloc(gRenderer.columnWeights, size_t(columns)));
    if (w) gRenderer.columnWeights = w;
    auto* l = static_cast<uint16_t*>(realloc(gRenderer.columnLanes, size_t(columns) * 16));
    if (l) gRenderer.columnLanes = l;
    auto* g = static_cast<int32_t*>(realloc(gRenderer.columnGroups, GroupBytes(columns)));
    if (g) gRenderer.columnGroups = g;
    if (!c || !w || !l || !g) return false;
    gRenderer.columnCapacity = size_t(columns);
  }
  if (size_t(rows) > gRenderer.rowCapacity) {
    auto* r = static_cast<int32_t*>(realloc(gRenderer.rows, size_t(rows) * 4));
    if (r) gRenderer.rows = r;
    auto* w = static_cast<uint8_t*>(realloc(gRenderer.rowWeights, size_t(rows)));
    if (w) gRenderer.rowWeights = w;
    if (!r || !w) return false;
    gRenderer.rowCapacity = size_t(rows);
  }
  return true;
}

// Nearest over the source span first..last (whole pixels): entry i = first + (step x i >> 16)
// with step = ((last - first + 1) << 16) / destination, truncated once; -1 outside the source.
void NearestTable(int32_t* table, int destination, int64_t first, int64_t last, int source) {
  const Wide step = (Wide(last) - first + 1) * 65536 / destination;
  for (int i = 0; i < destination; ++i) {
    Wide at = first + ((step * i) >> 16);
    table[i] = at >= 0 && at < source ? int32_t(at) : -1;
  }
}

// Bilinear over the span first..last in hundredths of a pixel, corners aligned, in 1/256 pixel:
// first + i (last - first) / (destination - 1), floored; the integer part is the index, the low
// 8 bits the weight before sharpening. A destination of one pixel takes the first position.
void BilinearTable(int32_t* table, uint8_t* weights, int destination, int64_t first,
                   int64_t last, int source) {
  const Wide span = destination > 1 ? destination - 1 : 1;
  for (int i = 0; i < destination; ++i) {
    Wide at = FloorDiv(Wide(256) * first * span + Wide(256) * i * (Wide(last) - first), 100 * span);
    Wide index = at >> 8;
    table[i] = index >= 0 && index < source ? int32_t(index) : -1;
    weights[i] = uint8_t(SharpenWeight(int(at & 0xFF)));
  }
}

// The entries of a table that has a source form one run (the tables grow with i):
// [*first, *end).
void SourceRun(const int32_t* table, int count, int32_t* first, int32_t* end) {
  int32_t a = 0, b = count;
  while (a < b && table[a] < 0) ++a;
  while (b > a && table[b - 1] < 0) --b;
  *first = a;
  *end = b;
}

bool FullscreenLike() { return gEngine.fullscreen != 0 || gEngine.windowMaximized != 0; }

// Makes *picture hold at least `pixels` pixels (their values undefined). False when memory ran
// out (the old picture stays).
bool GrowPicture(uint32_t** picture, size_t* capacity, size_t pixels) {
  if (pixels <= *capacity) return true;
  auto* grown = static_cast<uint32_t*>(realloc(*picture, pixels * 4));
  if (!grown) return false;
  *picture = grown;
  *capacity = pixels;
  return true;
}

// Paints the client area opaque black: a picture as wide as the client width rounded down to a
// multiple of 4, plus 4, and as high as the client.
void PaintBlack(DisplayWindow* window) {
  int width = 0, height = 0;
  PlatGetClientSize(window->hwnd, &width, &height);
  width = (width & ~3) + 4;
  if (height <= 0) return;
  const size_t pixels = size_t(width) * size_t(height);
  if (pixels > gRenderer.blackCapacity) {
    if (!GrowPicture(&gRenderer.blackPicture, &gRenderer.blackCapacity, pixels)) return;
    for (size_t i = 0; i < pixels; ++i) gRenderer.blackPicture[i] = kOpaque;
  }
  PlatPresent(window->hwnd, gRenderer.blackPicture, width, height, width * 4, 0, 0);
}

// The menu strip of full screen across the top of the screen: the desktop's menu grey with a
// darker line below it.
void PresentMenuStrip(DisplayWindow* window) {
  int width = 0, height = 0;
  PlatGetClientSize(window->hwnd, &width, &height);
  const int stripHeight = gEngine.menuBarHeight < height ? gEngine.menuBarHeight : height;
  if (width <= 0 || stripHeight <= 0) return;
  const size_t pixels = size_t(width) * size_t(stripHeight);
  if (!GrowPicture(&gRenderer.stripPicture, &gRenderer.stripCapacity, pixels)) return;
  uint32_t* strip = gRenderer.stripPicture;
  const size_t lineStart = pixels - size_t(width);
  for (size_t i = 0; i < lineStart; ++i) strip[i] = 0xFFF0F0F0u;
  for (size_t i = lineStart; i < pixels; ++i) strip[i] = 0xFFA0A0A0u;
  PlatPresent(window->hwnd, strip, width, stripHeight, width * 4, 0, 0);
}

bool RootChanged(const Layer* root) { return root->changeCount != 0 || root->dirtyValid != 0; }

// The picture unscaled into displayBuffer, made opaque (the screen shows no alpha).
void CopyOpaque(uint32_t* dst, const uint32_t* src, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i] = src[i] | kOpaque;
}

// Window 0 on the CPU. A missing display buffer (out of memory, reported when it happened)
// skips the picture.
void PresentMainCpu(DisplayWindow* window, const Layer* root) {
  uint32_t* buffer = gEngine.displayBuffer;
  if (!buffer) return;
  const int pw = root->width, ph = root->height;
  const int dw = gEngine.displayWidth, dh = gEngine.displayHeight;
  int offsetX = 0, offsetY = 0;
  GetPictureOffset(&offsetX, &offsetY);
  int rc = 0;
  switch (ChooseCpuScaling(pw, ph)) {
    case kCpuUnscaled:
      // Windowed at the picture size the root layer's own position counts too.
      if (!FullscreenLike()) offsetX += int(root->x), offsetY += int(root->y);
      CopyOpaque(buffer, root->pixels, size_t(pw) * size_t(ph));
      break;
    case kCpuNearest: rc = ScaleNearest(buffer, dw, dh, root->pixels, pw, ph, kOpaque); break;
    case kCpuBilinear: rc = ScaleBilinear(buffer, dw, dh, root->pixels, pw, ph, kOpaque); break;
  }
  if (rc == 0) PlatPresent(window->hwnd, buffer, dw, dh, dw * 4, offsetX, offsetY);
  if (gEngine.fullscreen && gEngine.menuBarShowing) PresentMenuStrip(window);
}

}  // namespace

CpuScaling ChooseCpuScaling(int pictureWidth, int pictureHeight) {
  const bool sameSize =
      gEngine.displayWidth == pictureWidth && gEngine.displayHeight == pictureHeight;
  if (!FullscreenLike()) {
    if (sameSize) return kCpuUnscaled;
    return gEngine.drawingMode == 0 ? kCpuNearest : kCpuBilinear;
  }
  if ((gEngine.scalingQuality != 0 && gEngine.drawingMode == 1) ||
      (gEngine.windowMaximized != 0 && gEngine.fullscreen == 0))
    return kCpuBilinear;
  // Unscaled mode, or a GPU mode left without its device: the picture is stretched to the
  // display size by dropping or repeating pixels, which is what the nearest scaler does.
  if (sameSize) return kCpuUnscaled;
  return kCpuNearest;
}

int SharpenWeight(int f) {
  // (f - 128) x 1.25 + 128 = (5f - 128) / 4; negative values clamp to 0 whichever way they round.
  int value = (5 * f - 128) >> 2;
  return value < 0 ? 0 : value > 255 ? 255 : value;
}

int ScaleNearest(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src, int srcWidth,
                 int srcHeight, uint32_t alphaOr) {
  return ScaleNearestSpan(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, 0, 0,
                          srcWidth - 1, srcHeight - 1, alphaOr);
}

int ScaleNearestSpan(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src,
                     int srcWidth, int srcHeight, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                     uint32_t alphaOr) {
  if (!dst || !src || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 ||
      x2 < x1 || y2 < y1)
    return -1;
  if (!ReserveTables(dstWidth, dstHeight)) return -1;
  NearestTable(gRenderer.columns, dstWidth, x1, x2, srcWidth);
  NearestTable(gRenderer.rows, dstHeight, y1, y2, srcHeight);
  ScaleJobParams params = {src, dst, gRenderer.columns, gRenderer.rows, nullptr, nullptr,
                           srcWidth, srcHeight, dstWidth, 0, 0, 0, 0, alphaOr, nullptr};
  SourceRun(gRenderer.columns, dstWidth, &params.firstColumn, &params.endColumn);
  // The rows with a source form one run; the rows outside it are cleared.
  int32_t start = 0, end = 0;
  SourceRun(gRenderer.rows, dstHeight, &start, &end);
  for (int32_t y = 0; y < dstHeight; ++y)
    if (y < start || y >= end) FillRun(dst + size_t(y) * size_t(dstWidth), 0, dstWidth, alphaOr);
  RunRowBands(kJobScaleNearest, &params, start, end, true, NearestRows);
  return 0;
}

int ScaleBilinear(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src, int srcWidth,
                  int srcHeight, uint32_t alphaOr) {
  return ScaleBilinearSpan(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, 0, 0,
                           100 * int64_t(srcWidth - 1), 100 * int64_t(srcHeight - 1), alphaOr);
}

int ScaleBilinearSpan(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src,
                      int srcWidth, int srcHeight, int64_t x1, int64_t y1, int64_t x2,
                      int64_t y2, uint32_t alphaOr) {
  if (!dst || !src || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 ||
      x2 < x1 || y2 < y1)
    return -1;
  if (!ReserveTables(dstWidth, dstHeight) ||
      !GrowPicture(&gRenderer.alongRows, &gRenderer.alongCapacity,
                   size_t(kMaxWorkers) * 2 * size_t(dstWidth)))
    return -1;
  BilinearTable(gRenderer.columns, gRenderer.columnWeights, dstWidth, x1, x2, srcWidth);
  BilinearTable(gRenderer.rows, gRenderer.rowWeights, dstHeight, y1, y2, srcHeight);
  BilinearColumns table;
  ScaleJobParams params = {src, dst, gRenderer.columns, gRenderer.rows, &table,
                           gRenderer.rowWeights, srcWidth, srcHeight, dstWidth, 0, 0, 0, 0,
                           alphaOr, gRenderer.alongRows};
  SourceRun(gRenderer.columns, dstWidth, &params.firstColumn, &params.endColumn);
  BuildBilinearColumns(&table, params);
  // The bands go to the workers when the SSE set is installed, as the other fast paths do; the
  // bytes are the same either way.
  RunRowBands(kJobScaleBilinear, &params, 0, dstHeight, gPrimitives.level >= kLevelSse,
              BilinearRows);
  return 0;
}

int DownscaleBox(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src, int srcWidth,
                 int srcHeight, bool useWorkers) {
  if (!dst || !src || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0) return -1;
  int k = srcWidth / dstWidth;
  if (k < 1 || int64_t(dstHeight) * k > srcHeight) return -1;
  DownscaleBoxBlocks(dst, dstWidth, dstWidth, dstHeight, src, srcWidth, k, useWorkers);
  return 0;
}

void DownscaleBoxBlocks(uint32_t* dst, int dstStride, int dstWidth, int dstHeight,
                        const uint32_t* src, int srcStride, int k, bool useWorkers) {
  if (dstWidth <= 0 || dstHeight <= 0 || k < 1) return;
  BoxJobParams params = {src, dst, srcStride, dstStride, dstWidth, k, 0, 0};
  RunRowBands(kJobDownscaleBox, &params, 0, dstHeight, useWorkers, BoxRows);
}

void ReleaseRendererBuffers() {
  free(gRenderer.columns);
  free(gRenderer.rows);
  free(gRenderer.columnWeights);
  free(gRenderer.columnLanes);
  free(gRenderer.columnGroups);
  gRenderer.columnLanes = nullptr;
  gRenderer.columnGroups = nullptr;
  free(gRenderer.rowWeights);
  free(gRenderer.blackPicture);
  free(gRenderer.stripPicture);
  free(gRenderer.alongRows);
  gRenderer.alongRows = nullptr;
  gRenderer.alongCapacity = 0;
  gRenderer.stripPicture = nullptr;
  gRenderer.stripCapacity = 0;
  gRenderer.columns = gRenderer.rows = nullptr;
  gRenderer.columnWeights = gRenderer.rowWeights = nullptr;
  gRenderer.blackPicture = nullptr;
  gRenderer.columnCapacity = gRenderer.rowCapacity = gRenderer.blackCapacity = 0;
}

// ---------------------------------------------------------------------------------------------
// Presenting

void GetPictureOffset(int* x, int* y) {
  *x = *y = 0;
  if (!FullscreenLike()) return;
  *x = (gRenderer.targetWidth - gEngine.displayWidth) / 2;
  *y = (gRenderer.targetHeight - gEngine.displayHeight) / 2;
}

int PresentWindow(int index) {
  const int quit = gEngine.quitRequested ? 1 : 0;
  if (index < 0 || index >= kDisplayWindowCount) return quit;
  DisplayWindow* window = gEngine.windows[index];
  if (!window) return quit;
  const Layer* root = LayerOf(static_cast<ObjectNode*>(window->rootLayer));
  const bool shown = window->hwnd && PlatIsWindowVisible(window->hwnd);
  if (!root || !shown || root->visible == 0) {
    if (window->showsPicture) {
      window->showsPicture = 0;
      if (window->hwnd) PaintBlack(window);
    }
    return quit;
  }
  if (!RootChanged(root)) return quit;
  window->showsPicture = 1;
  if (quit) return quit;
  if (gEngine.displayWidth <= 0 || gEngine.displayHeight <= 0) return quit;
  if (!root->pixels || root->width <= 0 || root->height <= 0) return quit;

  gRenderer.presenting = true;
  if (index == 0 && gEngine.gpuDrawing && gRenderer.presentGpu) {
    GetPictureOffset(&gRenderer.gpuOffsetX, &gRenderer.gpuOffsetY);
    if (gEngine.fullscreen == 0) gRenderer.gpuOffsetX = gRenderer.gpuOffsetY = 0;
    // A presenter that failed has switched the engine to CPU drawing: the CPU shows this frame.
    if (gRenderer.presentGpu(root->pixels) != 0) PresentMainCpu(window, root);
  } else if (index != 0) {
    PlatPresent(window->hwnd, root->pixels, root->width, root->height, root->width * 4,
                int(root->x), int(root->y));
  } else {
    PresentMainCpu(window, root);
  }
  gRenderer.presenting = false;
  return quit;
}

void RepaintWindow(int index) {
  if (index < 0 || index >= kDisplayWindowCount || !gEngine.windows[index]) return;
  MarkRootLayerChanged(index);
  if (gRenderer.presenting || gEngine.frameOnOwnThread) return;
  PresentWindow(index);
}

// ---------------------------------------------------------------------------------------------
// Fitting the picture

int ReallocDisplayBuffer() {
  free(gEngine.displayBuffer);
  gEngine.displayBuffer = nullptr;
  int64_t width = gEngine.displayWidth > 0 ? gEngine.displayWidth : 0;
  int64_t height = gEngine.displayHeight > 0 ? gEngine.displayHeight : 0;
  size_t pixels = size_t(width) * size_t(height + 1) + 1;
  gEngine.displayBuffer = static_cast<uint32_t*>(calloc(pixels, 4));
  if (!gEngine.displayBuffer) {
    ReportError(kErrFileOutOfMemory, 1, "%s", "");
    return -1;
  }
  return 0;
}

int FitDisplay(int pictureWidth, int pictureHeight, int targetWidth, int targetHeight) {
  gRenderer.targetWidth = targetWidth;
  gRenderer.targetHeight = targetHeight;
  int mode = gEngine.scalingQuality;
  if (gEngine.windowMaximized != 0 && gEngine.fullscreen == 0) mode = 1;
  const int64_t pw = pictureWidth, ph = pictureHeight, tw = targetWidth, th = targetHeight;
  int64_t width = gEngine.displayWidth, height = gEngine.displayHeight;
  // Fit and cover compare th with ph x tw / pw exactly (th x pw against ph x tw); a picture
  // without area leaves the display size as it is.
  const bool proportional = (mode == 1 || mode == 2) && pw > 0 && ph > 0;
  const bool fullHeight = proportional && th * pw <= ph * tw;
  if (proportional) {
    bool byHeight = mode == 1 ? fullHeight : !fullHeight;
    if (byHeight) {
      width = pw * th / ph, height = th;
      gRenderer.fitKind = 2;
    } else {
      width = tw, height = ph * tw / pw;
      gRenderer.fitKind = 1;
    }
  } else if (mode == 3) {
    width = tw, height = th;
    gRenderer.fitKind = 3;
  } else if (mode == 0) {
    width = pw, height = ph;
    gRenderer.fitKind = 0;
  }
  // Too large for the screen: half the screen (not for cover, which overflows on purpose). An
  // unknown screen size (0) does not count.
  if (mode != 2 && gEngine.screenWidth > 0 && gEngine.screenHeight > 0 &&
      (width > gEngine.screenWidth || height > gEngine.screenHeight)) {
    width = gEngine.screenWidth / 2;
    height = gEngine.screenHeight / 2;
  }
  if (width == gEngine.displayWidth && height == gEngine.displayHeight && gEngine.displayBuffer)
    return 0;
  gEngine.displayWidth = int(width);
  gEngine.displayHeight = int(height);
  return ReallocDisplayBuffer();
}
