// pixel_buffer.cpp: the allocation rule of pictures (see pixel_buffer.h).
#include "gfx/image/pixel_buffer.h"

#include <cstdlib>

size_t PixelBufferBytes(int width, int height) {
  if (width < 0 || height < 0) return 0;
  // Widening to 128 bits keeps the product from wrapping before the limit check; 2 x 3 gives 4 * 2
  // * 4 + 4 = 36.
  unsigned __int128 bytes = (unsigned __int128)4 * unsigned(width) * (unsigned(height) + 1u) + 4u;
  if (bytes > (unsigned __int128)(SIZE_MAX / 2)) return 0;
  return size_t(bytes);
}

uint32_t* AllocPixels(int width, int height) {
  size_t bytes = PixelBufferBytes(width, height);
  // Zero only ever means a refused size, since even a 0 x 0 picture takes 4 bytes.
  if (bytes == 0) return nullptr;
  return static_cast<uint32_t*>(calloc(1, bytes));
}

void FreePixels(uint32_t* pixels) { free(pixels); }
