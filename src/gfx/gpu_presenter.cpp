// gpu_presenter.cpp: window 0's GPU presenter on top of the platform's GL presenter: the quad
// placement, the rebuild the display code asks for, and the permanent switch to CPU drawing.
#include "gfx/gpu_presenter.h"

#include "core/engine_state.h"
#include "core/errors.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"

namespace {

// Side of the picture texture when the configuration did not give one: the smallest power of two
// of at least 256 that holds the picture, 4096 above 2048.
int TextureSide(int picture) {
  for (int side = 256; side <= 2048; side *= 2)
    if (picture <= side) return side;
  return 4096;
}

void SwitchToCpu() {
  DisplayWindow* window = gEngine.windows[0];
  if (window && window->hwnd) PlatGpuClose(window->hwnd);
  gRenderer.presentGpu = nullptr;
  gEngine.drawingMode = 1;
  gEngine.gpuDrawing = false;
  PlatMessageBox(nullptr, Sjis("GPU描画が出来ませんでした。CPU描画に移行します。").c_str(), "",
                 MB_OK | MB_SYSTEMMODAL);
}

int OpenOnWindow0() {
  DisplayWindow* window = gEngine.windows[0];
  if (!window || !window->hwnd) return -1;
  if (gEngine.textureWidth <= 0 || gEngine.textureHeight <= 0) {
    gEngine.textureWidth = TextureSide(window->width);
    gEngine.textureHeight = TextureSide(window->height);
  }
  return PlatGpuOpen(window->hwnd, gEngine.textureWidth, gEngine.textureHeight);
}

}  // namespace

GpuQuad GpuQuadPlacement(int pictureWidth, int pictureHeight, int textureWidth, int textureHeight,
                         bool fullscreen, int fitKind, int targetWidth, int targetHeight,
                         int displayWidth, int displayHeight) {
  const double w = pictureWidth, h = pictureHeight, W = textureWidth, H = textureHeight;
  const double tw = targetWidth, th = targetHeight;
  if (!fullscreen)
    return {0.0, 0.0, displayWidth * W / w, displayHeight * H / h};
  const int64_t iw = pictureWidth, ih = pictureHeight, itw = targetWidth, ith = targetHeight;
  switch (fitKind) {
    case 0: return {double((itw - iw) / 2), double((ith - ih) / 2), W, H};
    case 1: return {0.0, double((ith - ih * itw / iw) / 2), W * tw / w, H * tw / w};
    case 2: return {double((itw - iw * ith / ih) / 2), 0.0, W * th / h, H * th / h};
    default: return {0.0, 0.0, tw * W / w, th * H / h};
  }
}

int CreateGpuDevice() {
  if (OpenOnWindow0() != 0) {
    gEngine.drawingMode = 1;
    return -1;
  }
  gEngine.deviceRebuildRequest = 0;
  gRenderer.presentGpu = PresentGpu;
  // Whatever window 0 showed before is gone with its old native window: draw it again.
  MarkRootLayerChanged(0);
  return 0;
}

void ReleaseGpuDevice() {
  DisplayWindow* window = gEngine.windows[0];
  if (window && window->hwnd) PlatGpuClose(window->hwnd);
  gRenderer.presentGpu = nullptr;
}

int PresentGpu(const uint32_t* pixels) {
  DisplayWindow* window = gEngine.windows[0];
  const Layer* root = window ? LayerOf(static_cast<ObjectNode*>(window->rootLayer)) : nullptr;
  if (!root || !pixels || root->width <= 0 || root->height <= 0) return 0;
  // The display changed under the presenter: build it again, or give up on the GPU.
  if (gEngine.deviceRebuildRequest) {
    gEngine.deviceRebuildRequest = 0;
    PlatGpuClose(window->hwnd);
    if (OpenOnWindow0() != 0) {
      SwitchToCpu();
      return -1;
    }
  }
  // A playing movie has the window: nothing is drawn under it.
  if (gEngine.moviePlaying) return 0;
  const GpuQuad quad = GpuQuadPlacement(
      root->width, root->height, gEngine.textureWidth, gEngine.textureHeight,
      gEngine.fullscreen != 0, gRenderer.fitKind, gRenderer.targetWidth, gRenderer.targetHeight,
      gEngine.displayWidth, gEngine.displayHeight);
  const PlatGpuQuad placed = {quad.x, quad.y, quad.width, quad.height};
  const int filter = gEngine.drawingMode == 2 ? PLAT_GPU_SHARP_BILINEAR : PLAT_GPU_BICUBIC;
  if (PlatGpuPresent(window->hwnd, pixels, root->width, root->height, root->width * 4, &placed,
                     filter) != 0) {
    SwitchToCpu();
    return -1;
  }
  return 0;
}
