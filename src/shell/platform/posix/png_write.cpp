// png_write.cpp: writes a BGRA picture as an RGBA PNG file (captures and screenshots).
#include <png.h>

#include <cstdio>

#include "../platform.h"

// Streams the picture row by row through libpng and returns 0, or -1 on bad sizes, a file that
// cannot be opened or a failed write. A libpng error jumps back to the setjmp line, where the
// half-written file is removed.
int PlatWritePng(const char* pathUtf8, const void* bgra, int width, int height, int strideBytes) {
  if (width <= 0 || height <= 0) return -1;
  FILE* file = fopen(pathUtf8, "wb");
  if (!file) return -1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {  // libpng reports write errors by longjmp
    png_destroy_write_struct(&png, &info);
    fclose(file);
    remove(pathUtf8);
    return -1;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows hold blue first; libpng swaps each to RGBA while writing, so the caller's pixels stay
  // unchanged.
  png_set_bgr(png);
  const auto* rows = static_cast<const png_byte*>(bgra);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * size_t(strideBytes)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  return fclose(file) == 0 ? 0 : -1;
}
