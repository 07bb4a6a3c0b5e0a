// layer_draw_filters.cpp: the LayerDraw operations on one layer's picture: colour filters,
// threshold, flips, blur, mosaic, pixel shuffle, fills, copies into another layer, trimming to
// the visible part and margins; and the small random generator the pixel shuffle draws from.
#include <cstdlib>
#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/image/gif_decode.h"
#include "gfx/image/picture.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_draw.h"
#include "gfx/layer_draw_internal.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"

namespace {

// The filters' generator: the linear congruential generator of the C runtime's rand(), with its
// default seed until the engine seeds it at start.
struct FilterRandom {
  uint32_t state = 1;
};
FilterRandom gFilterRandom;

constexpr uint32_t kColourBytes = 0x00FFFFFFu, kAlphaByte = 0xFF000000u;

inline uint8_t* Bytes(uint32_t* pixel) { return reinterpret_cast<uint8_t*>(pixel); }
inline const uint8_t* Bytes(const uint32_t* pixel) {
  return reinterpret_cast<const uint8_t*>(pixel);
}

inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }

void CopyPixels(uint32_t* to, const uint32_t* from, size_t count) {
  gPrimitives.slots.copy_bytes(Bytes(to), Bytes(from), count * 4);
}

// ---------------------------------------------------------------------------------------------
// Where results go

// The rectangle (inclusive corners) lies inside `layer`'s picture and is not empty. The handler
// clamps it; this keeps a wrong call from reading outside the picture.
bool RectangleInside(const DrawCall& call, const Layer* layer) {
  return layer->pixels && call.x1 >= 0 && call.y1 >= 0 && call.x1 <= call.x2 &&
         call.y1 <= call.y2 && call.x2 < layer->width && call.y2 < layer->height;
}

// Processes a picture of width x height in place: 0, or -1 after its error was reported.
typedef int (*PictureFilter)(uint32_t* pixels, int width, int height, const DrawCall& call);

// The rectangle filters: the rectangle of S is copied into a new picture, processed there and
// installed in the target, so without a destination S is cropped to the rectangle. A null
// filter is the plain copy.
int FilterRectangle(DrawCall* call, PictureFilter filter) {
  if (!RectangleInside(*call, call->source)) return 0;
  int width = 0, height = 0;
  uint32_t* pixels = CopySourceRectangle(*call, &width, &height);
  if (!pixels) return -1;
  if (filter && filter(pixels, width, height, *call) != 0) {
    FreePixels(pixels);
    return -1;
  }
  InstallDrawResult(call, pixels, width, height);
  return 0;
}

// Threshold and the fills change the rectangle inside the whole picture of the target (D gets a
// copy of S first). Null when there is nothing to change (*failed false) or after a report.
uint32_t* WholeTarget(DrawCall* call, bool* failed) {
  *failed = false;
  if (!call->source->pixels) return nullptr;
  uint32_t* pixels = WholePictureTarget(call);
  if (!pixels) *failed = true;
  return pixels;
}

// Calls `row(first pixel, count)` for every row of the rectangle of the target picture
// (the size of S's) and marks the target.
template <typename RowFn>
int ChangeRectangle(DrawCall* call, RowFn row) {
  bool failed = false;
  uint32_t* pixels = WholeTarget(call, &failed);
  if (!pixels) return failed ? -1 : 0;
  if (RectangleInside(*call, call->source)) {
    const size_t stride = size_t(call->source->width);
    const int count = int(call->x2 - call->x1 + 1);
    for (int64_t y = call->y1; y <= call->y2; ++y)
      row(pixels + size_t(y) * stride + size_t(call->x1), count);
  }
  MarkInParent(TargetNode(*call));
  return 0;
}

bool WholePicture(const DrawCall& call) {
  const Layer* s = call.source;
  return call.x1 == 0 && call.y1 == 0 && call.x2 == s->width - 1 && call.y2 == s->height - 1;
}

// ---------------------------------------------------------------------------------------------
// Colour filters

// Maps B, G and R of every pixel through three 256-entry tables (alpha kept).
void MapChannels(uint32_t* pixels, size_t count, const uint8_t* blue, const uint8_t* green,
                 const uint8_t* red) {
  uint8_t* p = Bytes(pixels);
  for (size_t i = 0; i < count; ++i, p += 4) {
    p[0] = blue[p[0]];
    p[1] = green[p[1]];
    p[2] = red[p[2]];
  }
}

int Brightness(uint32_t* pixels, int width, int height, const DrawCall& call) {
  // c + d spans -128..383, so the clamped level of every channel value is tabulated per call.
  const int d = int(call.p) - 128;
  uint8_t level[256];
  for (int c = 0; c < 256; ++c) level[c] = uint8_t(Min(Max(c + d, 0), 255));
  MapChannels(pixels, size_t(width) * size_t(height), level, level, level);
  return 0;
}

// The balance table of one channel of P: v = 128 keeps the channel, above it moves the channel
// toward 255, below it toward 0.
void BalanceTable(int v, uint8_t* table) {
  const int up = Max(v - 128, 0), down = Max(128 - v, 0);
  for (int c = 0; c < 256; ++c) table[c] = uint8_t(c + (((255 - c) * up) >> 7) - ((c * down) >> 7));
}

int ColourBalance(uint32_t* pixels, int width, int height, const DrawCall& call) {
  uint8_t blue[256], green[256], red[256];
  BalanceTable(int(call.p & 0xFF), blue);
  BalanceTable(int((call.p >> 8) & 0xFF), green);
  BalanceTable(int((call.p >> 16) & 0xFF), red);
  MapChannels(pixels, size_t(width) * size_t(height), blue, green, red);
  return 0;
}

// Raising saturation by s/128: the step is cut per pixel to the largest one that keeps every
// channel inside 0..255, so all three move by the same factor and the hue stays.
void Saturate(uint8_t* p, int s) {
  const int g = (p[0] + p[1] + p[2]) / 3;
  int t = s;
  for (int i = 0; i < 3; ++i) {
    const int c = p[i], delta = c - g;
    const int moved = c + ((delta * s) >> 7);
    if (moved > 255) t = Min(t, ((255 - c) * 128) / delta);
    else if (moved < 0) t = Min(t, (-c * 128) / delta);
  }
  for (int i = 0; i < 3; ++i) p[i] = uint8_t(p[i] + (((p[i] - g) * t) >> 7));
}

// Lowering saturation: every channel moves (128 - P)/128 of the way to the grey.
void Desaturate(uint8_t* p, int k) {
  const int g = (p[0] + p[1] + p[2]) / 3;
  for (int i = 0; i < 3; ++i) p[i] = uint8_t(p[i] + (((g - p[i]) * k) >> 7));
}

int Saturation(uint32_t* pixels, int width, int height, const DrawCall& call) {
  const int p = int(call.p);
  const size_t count = size_t(width) * size_t(height);
  uint8_t* bytes = Bytes(pixels);
  if (p >= 128)
    for (size_t i = 0; i < count; ++i) Saturate(bytes + 4 * i, p - 128);
  else
    for (size_t i = 0; i < count; ++i) Desaturate(bytes + 4 * i, 128 - p);
  return 0;
}

int Sepia(uint32_t* pixels, int width, int height, const DrawCall&) {
  const size_t count = size_t(width) * size_t(height);
  uint8_t* p = Bytes(pixels);
  for (size_t i = 0; i < count; ++i, p += 4) {
    // Luminance in 1/1024 steps, times 1024: at most 255 << 20, inside 32 bits.
    const int32_t l = (117 * p[0] + 601 * p[1] + 306 * p[2]) * 1024;
    p[0] = uint8_t(Max((l - 46347025) >> 20, 0));
    p[1] = uint8_t(Max((l - 287585) >> 20, 0));
    p[2] = uint8_t(Min((l + 18748416) >> 20, 255));
  }
  return 0;
}

int Negative(uint32_t* pixels, int width, int height, const DrawCall&) {
  const size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; ++i) pixels[i] ^= kColourBytes;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Flips

int FlipVertical(uint32_t* pixels, int width, int height, const DrawCall&) {
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint32_t* a = pixels + size_t(top) * size_t(width);
    uint32_t* b = pixels + size_t(bottom) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const uint32_t keep = a[x];
      a[x] = b[x];
      b[x] = keep;
    }
  }
  return 0;
}

int FlipHorizontal(uint32_t* pixels, int width, int height, const DrawCall&) {
  for (int y = 0; y < height; ++y) {
    uint32_t* row = pixels + size_t(y) * size_t(width);
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
      const uint32_t keep = row[left];
      row[left] = row[right];
      row[right] = keep;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Blur: a box average over 2r + 1 pixels (fewer at the edges), along the rows and then along the
// columns, each pass with running sums so that the radius costs nothing per pixel.

constexpr int kBlurMaxRadius = 256;
constexpr int kBlurStrip = 16;  // columns the vertical pass takes at once (64 bytes a row)

// sum / count for sums below 2^17 and counts up to 2r + 1 = 513: (sum * m) >> 40 with
// m = 2^40 / count + 1 is exact while sum * count < 2^40.
struct BlurDivisors {
  uint64_t m[2 * kBlurMaxRadius + 2];
};

void MakeDivisors(BlurDivisors* d, int largest) {
  for (int n = 1; n <= largest; ++n) d->m[n] = (uint64_t(1) << 40) / uint64_t(n) + 1;
}

inline uint8_t Divide(uint32_t sum, uint64_t m) { return uint8_t((uint64_t(sum) * m) >> 40); }

// One row: `line` holds the original pixels, the averages are written to `row`.
void BlurRow(uint32_t* row, const uint32_t* line, int width, int r, int channels,
             const BlurDivisors& d) {
  const uint8_t* in = Bytes(line);
  uint8_t* out = Bytes(row);
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int x = 0; x <= Min(r, width - 1); ++x)
    for (int c = 0; c < channels; ++c) sum[c] += in[4 * x + c];
  for (int x = 0; x < width; ++x) {
    const uint64_t m = d.m[Min(x + r, width - 1) - Max(x - r, 0) + 1];
    for (int c = 0; c < channels; ++c) out[4 * x + c] = Divide(sum[c], m);
    if (x + r + 1 < width)
      for (int c = 0; c < channels; ++c) sum[c] += in[4 * (x + r + 1) + c];
    if (x - r >= 0)
      for (int c = 0; c < channels; ++c) sum[c] -= in[4 * (x - r) + c];
  }
}

// Columns left .. left + count - 1: `strip` holds their original pixels, count per row.
void BlurStrip(uint32_t* pixels, int width, int height, int left, int count,
               const uint32_t* strip, int r, int channels, const BlurDivisors& d) {
  uint32_t sum[kBlurStrip][4] = {};
  const uint8_t* in = Bytes(strip);
  for (int y = 0; y <= Min(r, height - 1); ++y)
    for (int j = 0; j < count; ++j)
      for (int c = 0; c < channels; ++c) sum[j][c] += in[4 * (y * count + j) + c];
  for (int y = 0; y < height; ++y) {
    const uint64_t m = d.m[Min(y + r, height - 1) - Max(y - r, 0) + 1];
    uint8_t* out = Bytes(pixels + size_t(y) * size_t(width) + size_t(left));
    for (int j = 0; j < count; ++j)
      for (int c = 0; c < channels; ++c) out[4 * j + c] = Divide(sum[j][c], m);
    if (y + r + 1 < height) {
      const uint8_t* add = in + 4 * size_t(y + r + 1) * size_t(count);
      for (int j = 0; j < count; ++j)
        for (int c = 0; c < channels; ++c) sum[j][c] += add[4 * j + c];
    }
    if (y - r >= 0) {
      const uint8_t* drop = in + 4 * size_t(y - r) * size_t(count);
      for (int j = 0; j < count; ++j)
        for (int c = 0; c < channels; ++c) sum[j][c] -= drop[4 * j + c];
    }
  }
}

int Blur(uint32_t* pixels, int width, int height, const DrawCall& call) {
  const int r = int(call.p < 1 ? 1 : call.p > kBlurMaxRadius ? kBlurMaxRadius : call.p);
  const int channels = call.source->hasAlpha ? 4 : 3;
  // One scratch line: a row for the horizontal pass, a strip of columns for the vertical one.
  uint32_t* scratch = NewDrawPicture(Max(width, kBlurStrip * height), 1);
  if (!scratch) return -1;
  BlurDivisors divisors;
  MakeDivisors(&divisors, 2 * r + 1);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = pixels + size_t(y) * size_t(width);
    CopyPixels(scratch, row, size_t(width));
    BlurRow(row, scratch, width, r, channels, divisors);
  }
  for (int left = 0; left < width; left += kBlurStrip) {
    const int count = Min(kBlurStrip, width - left);
    for (int y = 0; y < height; ++y)
      CopyPixels(scratch + size_t(y) * size_t(count),
                 pixels + size_t(y) * size_t(width) + size_t(left), size_t(count));
    BlurStrip(pixels, width, height, left, count, scratch, r, channels, divisors);
  }
  FreePixels(scratch);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Mosaic

// The end (exclusive) of the block that starts at `start` on an axis whose block edges lie at
// origin + k * size, cut at `limit`.
int BlockEnd(int start, int origin, int size, int limit) {
  const int end = start < origin ? origin : origin + ((start - origin) / size + 1) * size;
  return Min(end, limit);
}

void FillBlockAverage(uint32_t* pixels, int width, int left, int top, int right, int bottom) {
  uint32_t sum[3] = {0, 0, 0};
  for (int y = top; y < bottom; ++y) {
    const uint8_t* p = Bytes(pixels + size_t(y) * size_t(width) + size_t(left));
    for (int x = left; x < right; ++x, p += 4)
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
  }
  const uint32_t count = uint32_t(right - left) * uint32_t(bottom - top);
  const uint32_t colour = sum[0] / count | (sum[1] / count) << 8 | (sum[2] / count) << 16;
  for (int y = top; y < bottom; ++y) {
    uint32_t* p = pixels + size_t(y) * size_t(width);
    for (int x = left; x < right; ++x) p[x] = (p[x] & kAlphaByte) | colour;
  }
}

// Blocks of P x P whose edges run through the middle of the picture (width / 2, height / 2), so
// the pattern is the same on both sides of the centre; the blocks at the borders may be cut.
int Mosaic(uint32_t* pixels, int width, int height, const DrawCall& call) {
  const int size = int(call.p);
  if (size < 2) return 0;
  const int originX = (width / 2) % size, originY = (height / 2) % size;
  for (int top = 0, bottom; top < height; top = bottom) {
    bottom = BlockEnd(top, originY, size, height);
    for (int left = 0, right; left < width; left = right) {
      right = BlockEnd(left, originX, size, width);
      FillBlockAverage(pixels, width, left, top, right, bottom);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pixel shuffle

struct Permutations {
  uint8_t order[24][4];
};

// The 24 orders of four in lexicographic order.
constexpr Permutations MakePermutations() {
  Permutations p{};
  int n = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c)
        for (int d = 0; d < 4; ++d)
          if (a != b && a != c && a != d && b != c && b != d && c != d) {
            p.order[n][0] = uint8_t(a), p.order[n][1] = uint8_t(b);
            p.order[n][2] = uint8_t(c), p.order[n][3] = uint8_t(d);
            ++n;
          }
  return p;
}
constexpr Permutations kPermutations = MakePermutations();

// Permutes the colours of the 2 x 2 block at (x, y); the alpha bytes stay in place.
void ShuffleBlock(uint32_t* pixels, int width, int x, int y) {
  uint32_t* at[4] = {pixels + size_t(y) * size_t(width) + size_t(x), nullptr, nullptr, nullptr};
  at[1] = at[0] + 1;
  at[2] = at[0] + width;
  at[3] = at[2] + 1;
  const uint32_t colour[4] = {*at[0] & kColourBytes, *at[1] & kColourBytes,
                              *at[2] & kColourBytes, *at[3] & kColourBytes};
  const uint8_t* order = kPermutations.order[NextFilterRandom() % 24];
  for (int i = 0; i < 4; ++i) *at[i] = (*at[i] & kAlphaByte) | colour[order[i]];
}

void ShuffleRow(uint32_t* pixels, int width, int y, int firstColumn) {
  for (int x = firstColumn; x + 1 < width; x += 2) ShuffleBlock(pixels, width, x, y);
}

// P / 2 sweeps; sweep r starts its blocks r columns in, and passes over the rows once from the
// top (block rows 0, 2, ...) and once from the bottom (block rows h - 2, h - 4, ..., which are
// other pairs when the height is odd).
int Shuffle(uint32_t* pixels, int width, int height, const DrawCall& call) {
  if (call.p < 2) return 0;
  const int sweeps = int(call.p / 2);
  for (int r = 0; r < sweeps && r + 1 < width; ++r) {
    for (int y = 0; y + 1 < height; y += 2) ShuffleRow(pixels, width, y, r);
    for (int y = height - 2; y >= 0; y -= 2) ShuffleRow(pixels, width, y, r);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Copies

// Gives `*to` its own copy of `from` (at most 260 bytes): the 261-byte buffer a record owns for
// its names. A missing name leaves none. 0, or -1 after reporting 104030.
int CopyOwnedName(char** to, const char* from) {
  if (*to == from) return 0;
  if (!from) {
    free(*to);
    *to = nullptr;
    return 0;
  }
  if (!*to) {
    *to = static_cast<char*>(calloc(1, kLayerNameSize));
    if (!*to) {
      ReportScriptError(kErrFileOutOfMemory, 1, "");
      return -1;
    }
  }
  const size_t length = strnlen(from, size_t(kLayerNameSize) - 1);
  memcpy(*to, from, length);
  (*to)[length] = '\0';
  return 0;
}

void CopyDrawingProperties(const Layer* s, Layer* d) {
  d->visible = s->visible;
  d->opacity = s->opacity;
  d->x = s->x;
  d->y = s->y;
  d->maskLevel = s->maskLevel;
  d->maskSoftness = s->maskSoftness;
  d->blendMode = s->blendMode;
  d->hasAlpha = s->hasAlpha;
  FreeGifFrameTable(d->gifFrames);
  d->gifFrames = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Trim

struct Box {
  int left, top, right, bottom;  // inclusive
};

// The box of the pixels whose alpha is not 0; false when there is none.
bool VisibleBox(const Layer* s, Box* box) {
  *box = {s->width, s->height, -1, -1};
  for (int y = 0; y < s->height; ++y) {
    const uint32_t* row = s->pixels + size_t(y) * size_t(s->width);
    int first = 0;
    while (first < s->width && !(row[first] & kAlphaByte)) ++first;
    if (first == s->width) continue;
    int last = s->width - 1;
    while (!(row[last] & kAlphaByte)) --last;
    box->left = Min(box->left, first);
    box->right = Max(box->right, last);
    box->top = Min(box->top, y);
    box->bottom = y;
  }
  return box->right >= 0;
}

// The picture's edges, each moved in to the visible box when its bit of P is set (8 top,
// 4 bottom, 2 left, 1 right). With nothing visible the edges stay where they are: there is no
// part to trim to, and the picture is kept rather than lost.
Box TrimBox(const Layer* s, int64_t p) {
  const Box whole = {0, 0, s->width - 1, s->height - 1};
  Box visible;
  if (p == 0 || !VisibleBox(s, &visible)) return whole;
  return {p & 2 ? visible.left : 0, p & 8 ? visible.top : 0,
          p & 1 ? visible.right : whole.right, p & 4 ? visible.bottom : whole.bottom};
}

void CopyBox(uint32_t* to, const Layer* s, const Box& box) {
  const int width = box.right - box.left + 1;
  for (int y = box.top; y <= box.bottom; ++y)
    CopyPixels(to + size_t(y - box.top) * size_t(width),
               s->pixels + size_t(y) * size_t(s->width) + size_t(box.left), size_t(width));
}

// ---------------------------------------------------------------------------------------------
// Margins

void ShowBadSizeMessage() { ShowMessage("", "%s", Sjis("リサイズ後のサイズが不正です。").c_str()); }

// Copies S's picture into `to` (width x height) at (left, top); the parts outside are cut.
void PlaceWithMargins(uint32_t* to, int width, int height, const Layer* s, int64_t left,
                      int64_t top) {
  if (left <= -int64_t(s->width) || left >= width || top <= -int64_t(s->height) || top >= height)
    return;  // nothing of S lies inside (and the offsets below stay small)
  const int64_t fromX = left < 0 ? -left : 0, fromY = top < 0 ? -top : 0;
  const int64_t toX = s->width < width - left ? s->width : width - left;
  const int64_t toY = s->height < height - top ? s->height : height - top;
  for (int64_t y = fromY; y < toY; ++y)
    CopyPixels(to + size_t(y + top) * size_t(width) + size_t(fromX + left),
               s->pixels + size_t(y) * size_t(s->width) + size_t(fromX), size_t(toX - fromX));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The generator

void SeedFilterRandom(uint32_t seed) { gFilterRandom.state = seed; }

int NextFilterRandom() {
  gFilterRandom.state = gFilterRandom.state * 214013u + 2531011u;
  return int((gFilterRandom.state >> 16) & 0x7FFF);
}

// ---------------------------------------------------------------------------------------------
// The operations

int DrawSaturation(DrawCall* call) { return FilterRectangle(call, Saturation); }
int DrawColourBalance(DrawCall* call) { return FilterRectangle(call, ColourBalance); }
int DrawSepia(DrawCall* call) { return FilterRectangle(call, Sepia); }
int DrawBrightness(DrawCall* call) { return FilterRectangle(call, Brightness); }
int DrawFlipVertical(DrawCall* call) { return FilterRectangle(call, FlipVertical); }
int DrawFlipHorizontal(DrawCall* call) { return FilterRectangle(call, FlipHorizontal); }
int DrawMosaic(DrawCall* call) { return FilterRectangle(call, Mosaic); }
int DrawBlur(DrawCall* call) { return FilterRectangle(call, Blur); }
int DrawShuffle(DrawCall* call) { return FilterRectangle(call, Shuffle); }
int DrawNegative(DrawCall* call) { return FilterRectangle(call, Negative); }

int DrawThreshold(DrawCall* call) {
  const int limit = int(3 * call->p);
  return ChangeRectangle(call, [limit](uint32_t* row, int count) {
    for (int x = 0; x < count; ++x) {
      const uint8_t* p = Bytes(row + x);
      row[x] = (row[x] & kAlphaByte) | (p[0] + p[1] + p[2] >= limit ? kColourBytes : 0);
    }
  });
}

namespace {

// The fills. With a destination and P above 1, D counts its alpha after the fill whatever S's
// was; 44 and 45 set it as well unless the whole picture was given one opaque alpha.
int FinishFill(DrawCall* call, int result, bool setsAlpha) {
  if (result != 0 || !call->source->pixels) return result;
  if (call->dest && call->p > 1) call->dest->hasAlpha = 1;
  if (setsAlpha) TargetLayer(*call)->hasAlpha = 1;
  return 0;
}

}  // namespace

int DrawFillColour(DrawCall* call) {
  const uint32_t pixel = (uint32_t(call->p) & kColourBytes) | kAlphaByte;
  const int result = ChangeRectangle(call, [pixel](uint32_t* row, int count) {
    gPrimitives.slots.fill_pixels(Bytes(row), size_t(count) * 4, pixel);
  });
  return FinishFill(call, result, false);
}

int DrawSetAlpha(DrawCall* call) {
  const uint32_t alpha = uint32_t(call->p & 0xFF) << 24;
  const int result = ChangeRectangle(call, [alpha](uint32_t* row, int count) {
    for (int x = 0; x < count; ++x) row[x] = (row[x] & kColourBytes) | alpha;
  });
  return FinishFill(call, result, alpha != kAlphaByte || !WholePicture(*call));
}

int DrawFillPixel(DrawCall* call) {
  const uint32_t pixel = uint32_t(call->p);
  const int result = ChangeRectangle(call, [pixel](uint32_t* row, int count) {
    gPrimitives.slots.fill_pixels(Bytes(row), size_t(count) * 4, pixel);
  });
  return FinishFill(call, result, (pixel & kAlphaByte) != kAlphaByte || !WholePicture(*call));
}

int DrawCopy(DrawCall* call) {
  if (!call->dest) return 0;  // the handler refuses a copy without D
  return FilterRectangle(call, nullptr);
}

int DrawCopyAll(DrawCall* call) {
  Layer *s = call->source, *d = call->dest;
  if (!d) return 0;
  int width = 0, height = 0;
  uint32_t* pixels = nullptr;
  if (RectangleInside(*call, s) && !(pixels = CopySourceRectangle(*call, &width, &height)))
    return -1;
  if (CopyOwnedName(&d->maskName, s->maskName) != 0 ||
      CopyOwnedName(&d->auxName, s->auxName) != 0) {
    FreePixels(pixels);
    return -1;
  }
  MarkInParent(call->destNode);  // the place D leaves
  CopyDrawingProperties(s, d);
  if (pixels) InstallDrawResult(call, pixels, width, height);
  else MarkInParent(call->destNode);
  return 0;
}

int DrawTrim(DrawCall* call) {
  const Layer* s = call->source;
  if (!s->pixels || s->width <= 0 || s->height <= 0) return 0;
  const Box box = TrimBox(s, call->p);
  const int width = box.right - box.left + 1, height = box.bottom - box.top + 1;
  Layer* target = TargetLayer(*call);
  if (target == s && width == s->width && height == s->height) return 0;  // nothing to cut
  uint32_t* pixels = target != s && target->pixels && target->pixels != s->pixels &&
                             target->width == width && target->height == height
                         ? target->pixels
                         : NewDrawPicture(width, height);
  if (!pixels) return -1;
  CopyBox(pixels, s, box);
  InstallDrawResult(call, pixels, width, height);
  return 0;
}

int DrawMargins(DrawCall* call) {
  const Layer* s = call->source;
  if (!s->pixels || s->width <= 0 || s->height <= 0) return 0;
  const int64_t left = call->x1, top = call->y1, right = call->x2, bottom = call->y2;
  // Script values: summed in 128 bits so no margin can wrap the size around.
  const __int128 width = __int128(left) + s->width + right;
  const __int128 height = __int128(top) + s->height + bottom;
  // No picture left, or one larger than any picture the engine keeps.
  if (width <= 0 || height <= 0 || width > kImageSizeLimit || height > kImageSizeLimit) {
    ShowBadSizeMessage();
    return -1;
  }
  uint32_t* pixels = NewDrawPicture(int(width), int(height));
  if (!pixels) return -1;
  gPrimitives.slots.fill_pixels(Bytes(pixels), size_t(width) * size_t(height) * 4,
                                kTransparentPixel);
  PlaceWithMargins(pixels, int(width), int(height), s, left, top);
  InstallDrawResult(call, pixels, int(width), int(height));
  if (left > 0 || top > 0 || right > 0 || bottom > 0) TargetLayer(*call)->hasAlpha = 1;
  return 0;
}
