// renderer.cpp: the CPU presentation of the display windows, the nearest and sharpened-bilinear
// scalers and the box downscale (row bands on the pixel workers), and the fitting of window 0's
// picture into its window or screen. Leans on the layer tree (root pictures and their change
// records), the worker pool, the primitive table (halve_2x2) and the platform blit.
#include "gfx/renderer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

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

// Parameters of jobs 11 and 21 (copied into the 92 bytes of a job block).
struct ScaleJobParams {
  const uint32_t* src;
  uint32_t* dst;
  const int32_t* columns;
  const int32_t* rows;
  const uint8_t* columnWeights;
  const uint8_t* rowWeights;
  int32_t srcWidth, srcHeight, dstWidth;
  int32_t firstRow, endRow;
  uint32_t alphaOr;
};
static_assert(sizeof(ScaleJobParams) <= sizeof(PixelJob::params), "fits a job block");

// Parameters of job 41.
struct BoxJobParams {
  const uint32_t* src;
  uint32_t* dst;
  int32_t srcStride, dstWidth, k;
  int32_t firstRow, endRow;
};
static_assert(sizeof(BoxJobParams) <= sizeof(PixelJob::params), "fits a job block");

void NearestRows(const ScaleJobParams* p) {
  for (int32_t y = p->firstRow; y < p->endRow; ++y) {
    uint32_t* out = p->dst + size_t(y) * size_t(p->dstWidth);
    const uint32_t* in = p->src + size_t(p->rows[y]) * size_t(p->srcWidth);
    for (int32_t x = 0; x < p->dstWidth; ++x) {
      int32_t column = p->columns[x];
      out[x] = (column < 0 ? 0u : in[column]) | p->alphaOr;
    }
  }
}

void BilinearRows(const ScaleJobParams* p) {
  const int32_t lastColumn = p->srcWidth - 1, lastRow = p->srcHeight - 1;
  for (int32_t y = p->firstRow; y < p->endRow; ++y) {
    uint32_t* out = p->dst + size_t(y) * size_t(p->dstWidth);
    int32_t row = p->rows[y];
    if (row < 0) {
      for (int32_t x = 0; x < p->dstWidth; ++x) out[x] = p->alphaOr;
      continue;
    }
    // The row below the last one has weight 0; it is read from the last row itself.
    const uint32_t* in0 = p->src + size_t(row) * size_t(p->srcWidth);
    const uint32_t* in1 = p->src + size_t(row < lastRow ? row + 1 : lastRow) * size_t(p->srcWidth);
    const uint32_t fy = p->rowWeights[y];
    for (int32_t x = 0; x < p->dstWidth; ++x) {
      int32_t c0 = p->columns[x];
      if (c0 < 0) {
        out[x] = p->alphaOr;
        continue;
      }
      int32_t c1 = c0 < lastColumn ? c0 + 1 : lastColumn;
      const uint32_t fx = p->columnWeights[x];
      const uint32_t p00 = in0[c0], p01 = in0[c1], p10 = in1[c0], p11 = in1[c1];
      // Two channels per 32-bit word (blue and red, green and alpha): every term stays below
      // 65536, so the 16-bit lanes never carry into each other and the bytes are those of the
      // per-channel formula.
      uint32_t lanes[2];
      for (int half = 0; half < 2; ++half) {
        const int shift = 8 * half;
        uint32_t top = ((p00 >> shift) & kLanes) * (256 - fx) + ((p01 >> shift) & kLanes) * fx;
        uint32_t bottom =
            ((p10 >> shift) & kLanes) * (256 - fx) + ((p11 >> shift) & kLanes) * fx;
        top = (top >> 8) & kLanes;
        bottom = (bottom >> 8) & kLanes;
        lanes[half] = ((top * (256 - fy) + fy * bottom) >> 8) & kLanes;
      }
      out[x] = (lanes[0] | lanes[1] << 8) | p->alphaOr;
    }
  }
}

void BoxRows(const BoxJobParams* p) {
  const int32_t k = p->k;
  for (int32_t y = p->firstRow; y < p->endRow; ++y) {
    uint32_t* out = p->dst + size_t(y) * size_t(p->dstWidth);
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
  NearestRows(&params);
}

void ScaleBilinearJob(PixelJob* job) {
  ScaleJobParams params;
  memcpy(&params, job->params, sizeof params);
  BilinearRows(&params);
}

void DownscaleBoxJob(PixelJob* job) {
  BoxJobParams params;
  memcpy(&params, job->params, sizeof params);
  BoxRows(&params);
}

void InstallJobs() {
  SetPixelJobHandler(kJobScaleNearest, ScaleNearestJob);
  SetPixelJobHandler(kJobScaleBilinear, ScaleBilinearJob);
  SetPixelJobHandler(kJobDownscaleBox, DownscaleBoxJob);
}

// Splits rows start..end into one band per worker (worker 0 the first (end - start) / n rows)
// and waits for them; with no pool, or when `split` is false, this thread does them all.
template <typename Params>
void RunRowBands(uint32_t code, Params* params, int32_t start, int32_t end, bool split,
                 void (*rowsFn)(const Params*)) {
  int workers = split ? WorkerPoolSize() : 0;
  if (workers <= 0) {
    params->firstRow = start;
    params->endRow = end;
    rowsFn(params);
    return;
  }
  InstallJobs();
  int64_t count = end - start;
  for (int w = 0; w < workers; ++w) {
    params->firstRow = int32_t(start + count * w / workers);
    params->endRow = int32_t(start + count * (w + 1) / workers);
    if (params->firstRow < params->endRow) PostPixelJob(w, code, params, sizeof *params);
  }
  WaitPixelJobs();
}

// Grows the tables to hold `columns` and `rows` entries; allocation happens only when a larger
// display than any before is scaled.
bool ReserveTables(int columns, int rows) {
  if (size_t(columns) > gRenderer.columnCapacity) {
    auto* c = static_cast<int32_t*>(realloc(gRenderer.columns, size_t(columns) * 4));
    if (c) gRenderer.columns = c;
    auto* w = static_cast<uint8_t*>(realloc(gRenderer.columnWeights, size_t(columns)));
    if (w) gRenderer.columnWeights = w;
    if (!c || !w) return false;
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

// Nearest: entry i = ((source << 16) / destination, truncated once) x i >> 16; -1 outside.
void NearestTable(int32_t* table, int destination, int source) {
  int64_t step = (int64_t(source) << 16) / destination;
  for (int i = 0; i < destination; ++i) {
    int64_t at = (step * i) >> 16;
    table[i] = at < source ? int32_t(at) : -1;
  }
}

// Bilinear: corners aligned, in 1/256 pixel: 256 x i x (source - 1) / (destination - 1); the
// integer part is the index, the low 8 bits the weight before sharpening. A destination of one
// pixel takes the first source pixel.
void BilinearTable(int32_t* table, uint8_t* weights, int destination, int source) {
  for (int i = 0; i < destination; ++i) {
    int64_t at = destination > 1 ? int64_t(256) * i * (source - 1) / (destination - 1) : 0;
    int64_t index = at >> 8;
    table[i] = index < source ? int32_t(index) : -1;
    weights[i] = uint8_t(SharpenWeight(int(at & 0xFF)));
  }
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
  if (!dst || !src || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
    return -1;
  if (!ReserveTables(dstWidth, dstHeight)) return -1;
  NearestTable(gRenderer.columns, dstWidth, srcWidth);
  NearestTable(gRenderer.rows, dstHeight, srcHeight);
  // The visible rows (those with a source row) form one run; rows outside it are cleared.
  int32_t start = 0, end = dstHeight;
  while (start < end && gRenderer.rows[start] < 0) ++start;
  while (end > start && gRenderer.rows[end - 1] < 0) --end;
  for (int32_t y = 0; y < dstHeight; ++y) {
    if (y >= start && y < end) continue;
    uint32_t* out = dst + size_t(y) * size_t(dstWidth);
    for (int32_t x = 0; x < dstWidth; ++x) out[x] = alphaOr;
  }
  ScaleJobParams params = {src, dst, gRenderer.columns, gRenderer.rows, nullptr, nullptr,
                           srcWidth, srcHeight, dstWidth, 0, 0, alphaOr};
  RunRowBands(kJobScaleNearest, &params, start, end, true, NearestRows);
  return 0;
}

int ScaleBilinear(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src, int srcWidth,
                  int srcHeight, uint32_t alphaOr) {
  if (!dst || !src || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
    return -1;
  if (!ReserveTables(dstWidth, dstHeight)) return -1;
  BilinearTable(gRenderer.columns, gRenderer.columnWeights, dstWidth, srcWidth);
  BilinearTable(gRenderer.rows, gRenderer.rowWeights, dstHeight, srcHeight);
  ScaleJobParams params = {src, dst, gRenderer.columns, gRenderer.rows, gRenderer.columnWeights,
                           gRenderer.rowWeights, srcWidth, srcHeight, dstWidth, 0, 0, alphaOr};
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
  BoxJobParams params = {src, dst, srcWidth, dstWidth, k, 0, 0};
  RunRowBands(kJobDownscaleBox, &params, 0, dstHeight, useWorkers, BoxRows);
  return 0;
}

void ReleaseRendererBuffers() {
  free(gRenderer.columns);
  free(gRenderer.rows);
  free(gRenderer.columnWeights);
  free(gRenderer.rowWeights);
  free(gRenderer.blackPicture);
  free(gRenderer.stripPicture);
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
