// pixel_buffer.h: the engine's one picture format. 32-bit pixels, bytes blue, green, red, alpha
// (straight alpha), rows top-down, stride exactly 4 x width. Every picture is allocated with one
// spare row and 4 spare bytes, so a routine that reads one pixel or one row past the end stays
// inside the allocation.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes allocated for a width x height picture: 4 x width x (height + 1) + 4; 0 when the size
// is negative or does not fit.
size_t PixelBufferBytes(int width, int height);
// A zero-filled picture, or null (negative size, overflow, out of memory). Free with FreePixels.
uint32_t* AllocPixels(int width, int height);
void FreePixels(uint32_t* pixels);
