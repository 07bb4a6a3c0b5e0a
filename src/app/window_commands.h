// window_commands.h: the script commands that open, change, hide and read the display windows
// (window 0 and up to three script windows, each with its own root layer), and the window
// features they set up: drag layers and window shapes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

int WindowSet();   // slot 88
int WindowHide();  // slot 89
int WindowGet();   // slot 90

// Whether the drag layer of window `windowIndex` has colour under a point of the window's
// picture; false while the window has none (or the layer is gone).
bool DragLayerPixelSet(int windowIndex, int pictureX, int pictureY);
// The horizontal runs of pixels that are not pure black, row by row, as rectangles of a picture
// w x h (top-down rows of `stride` pixels). Returns how many were found; only the first `max`
// are written, so a count above `max` means the shape has too many pieces.
int ShapeRectangles(const uint32_t* pixels, int width, int height, int stride, PlatRect* out,
                    int max);
// Window 0 becomes rectangular again (it is being destroyed, or loses its shape).
void DeleteWindowRegion(int windowIndex);
