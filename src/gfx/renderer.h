// renderer.h: putting each display window's composed root picture on the screen. The CPU path
// scales window 0's picture into displayBuffer (nearest neighbour or sharpened bilinear, row
// bands on the pixel workers) and blits it through the platform layer; FitDisplay decides the
// size the picture is shown at. The GPU presenter plugs in through RendererState::presentGpu.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixel job codes of the renderer.
constexpr uint32_t kJobScaleNearest = 11;
constexpr uint32_t kJobScaleBilinear = 21;
constexpr uint32_t kJobDownscaleBox = 41;

// Weight sharpening of the bilinear filter: 1.25 about the middle (the GPU filter uses the same).
constexpr double kSharpen = 1.25;

struct RendererState {
  // The area window 0's picture is fitted into (window client size in windowed state, the
  // display mode in full screen) and how it was fitted: 0 unscaled, 1 full width, 2 full
  // height, 3 stretched. Set by FitDisplay.
  int targetWidth, targetHeight;
  uint8_t fitKind;
  // The GPU presenter of window 0: draws the root picture and returns 0 or -1. Null while there
  // is none; window 0 then draws with the CPU whatever the drawing mode says.
  int (*presentGpu)(const uint32_t* pixels);
  int gpuOffsetX, gpuOffsetY;  // where the GPU presenter places the picture (full screen)
  bool presenting;             // guards against a repaint arriving inside a present
  // Scaling tables, grown to the largest display seen and reused: source column (row) of every
  // output column (row), -1 outside the source, and the sharpened bilinear weights.
  int32_t* columns;
  int32_t* rows;
  uint8_t* columnWeights;
  uint8_t* rowWeights;
  // The column weights as the bilinear rows use them (per column 256 - f four times, then f
  // four times, in 16-bit lanes) and the groups the AVX2 rows gather their pixels by.
  uint16_t* columnLanes;
  int32_t* columnGroups;
  size_t columnCapacity, rowCapacity;
  // The bilinear scaler's source rows interpolated along the row: two rows per pixel worker.
  uint32_t* alongRows;
  size_t alongCapacity;
  // An opaque black picture for painting a window black, grown as needed.
  uint32_t* blackPicture;
  size_t blackCapacity;
  // The full-screen menu strip's picture, grown as needed (no allocation per present).
  uint32_t* stripPicture;
  size_t stripCapacity;
};
extern RendererState gRenderer;

// Shows window `index`'s root picture if it changed this frame, paints the window black once
// when it has nothing to show. Returns the quit flag.
int PresentWindow(int index);
// Marks the window's root picture changed over its full size and presents it at once (when the
// frames run on this thread; otherwise the next frame presents it).
void RepaintWindow(int index);
// Where window 0's picture sits in its client area: (0, 0) in windowed state, centred in the
// target area in full screen or while maximised.
void GetPictureOffset(int* x, int* y);

// How window 0's picture reaches displayBuffer on the CPU path, by the window state, the drawing
// mode and the scaling mode. Windowed: unscaled at the picture size, else nearest (drawing mode
// 0) or bilinear. Full screen or maximised: bilinear when a scaling mode is set with drawing
// mode 1, or while maximised in windowed state; otherwise the picture is stretched, which at the
// picture size is a copy and at any other size the nearest scaler.
enum CpuScaling : int { kCpuUnscaled = 0, kCpuNearest = 1, kCpuBilinear = 2 };
CpuScaling ChooseCpuScaling(int pictureWidth, int pictureHeight);

// Computes displayWidth, displayHeight and fitKind for a picture pw x ph shown in a target
// tw x th by the scaling mode (scalingQuality; fit while window 0 is maximised in windowed
// state), then reallocates displayBuffer when the display size changed. 0, or -1 after
// reporting 104030.
int FitDisplay(int pictureWidth, int pictureHeight, int targetWidth, int targetHeight);
// Allocates displayBuffer for the current display size (displayWidth x (displayHeight + 1)
// pixels plus one), freeing the old one. 0, or -1 after reporting 104030.
int ReallocDisplayBuffer();

// The scalers (dst rows are dstWidth pixels). alphaOr is ORed into every output pixel (the
// screen blit shows no alpha: 0xFF000000 makes the picture opaque, 0 keeps the exact bytes).
// Rows are split over the pixel workers when the pool runs. The tables are shared: only the
// thread that runs frames scales. 0, or -1 when the tables cannot
// grow or a size is not positive.
int ScaleNearest(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src, int srcWidth,
                 int srcHeight, uint32_t alphaOr);
int ScaleBilinear(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src, int srcWidth,
                  int srcHeight, uint32_t alphaOr);
// The same scalers over a part of the source that may reach outside it (LayerDraw's stretching;
// the two above are these over the whole picture). Output pixels whose source lies outside the
// picture are alphaOr. Nearest: the span x1..x2, y1..y2 in whole pixels, corners included;
// output column i reads column x1 + (i step >> 16), step = ((x2 - x1 + 1) << 16) / dstWidth
// truncated. Bilinear: the span in hundredths of a pixel, corners aligned: output column i sits
// at x1 + i (x2 - x1) / (dstWidth - 1), floored to 1/256 pixel. -1 also when x2 < x1 or y2 < y1.
int ScaleNearestSpan(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src,
                     int srcWidth, int srcHeight, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                     uint32_t alphaOr);
int ScaleBilinearSpan(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src,
                      int srcWidth, int srcHeight, int64_t x1, int64_t y1, int64_t x2,
                      int64_t y2, uint32_t alphaOr);
// Each output pixel the per-channel average of a k x k block, k = srcWidth / dstWidth (truncated
// sums; k = 2 through halve_2x2). -1 when k < 1 or the blocks do not fit the source. Callers
// off the frame thread pass useWorkers false (the workers belong to the frame thread).
int DownscaleBox(uint32_t* dst, int dstWidth, int dstHeight, const uint32_t* src, int srcWidth,
                 int srcHeight, bool useWorkers = true);
// The box reduction with a given k into rows dstStride pixels apart: output (x, y) is the block
// of src (rows srcStride pixels apart) at (k x, k y). The caller keeps every block inside src.
void DownscaleBoxBlocks(uint32_t* dst, int dstStride, int dstWidth, int dstHeight,
                        const uint32_t* src, int srcStride, int k, bool useWorkers);
// A bilinear weight (0..255) after sharpening: clamp(trunc((f - 128) * 1.25 + 128), 0, 255).
int SharpenWeight(int f);
// Frees the scaling tables and the black picture.
void ReleaseRendererBuffers();
