// gpu_presenter.h: window 0's GPU presenter. The composed picture is uploaded into one texture of
// gEngine.textureWidth x textureHeight texels and drawn as one quad through the filter of the
// drawing mode (3 bicubic, 2 sharpened bilinear) by the platform's GL presenter. Any failure
// switches the engine to CPU drawing for the rest of the run, with one message.
#pragma once

#include <cstdint>

// Where the whole texture lands in window 0's client area (top-left origin, pixels). The
// picture's w x h texels cover (x, y) .. (x + width x w / W, y + height x h / H).
struct GpuQuad {
  double x, y, width, height;
};

// The placement for a picture w x h in a texture W x H. Windowed: (0, 0, dw x W / w,
// dh x H / h) with dw x dh the display size. Full screen by the fit kind, tw x th the target:
// 0 unscaled, centred ((tw - w) / 2, (th - h) / 2, W, H); 1 full width (0, (th - h x tw / w) / 2,
// W x tw / w, H x tw / w); 2 full height ((tw - w x th / h) / 2, 0, W x th / h, H x th / h);
// 3 stretched (0, 0, tw x W / w, th x H / h). Offsets are whole pixels (integer division),
// sizes exact.
GpuQuad GpuQuadPlacement(int pictureWidth, int pictureHeight, int textureWidth, int textureHeight,
                         bool fullscreen, int fitKind, int targetWidth, int targetHeight,
                         int displayWidth, int displayHeight);

// Opens the presenter on window 0 and plugs it into the renderer: 0, or -1 (the drawing mode
// then becomes 1; the caller shows the message and turns GPU drawing off).
int CreateGpuDevice();
void ReleaseGpuDevice();
// Draws window 0's root picture: 0, or -1 after switching to CPU drawing (the caller then draws
// the picture with the CPU).
int PresentGpu(const uint32_t* pixels);
