// png_file.cpp: see png_file.h.
#include "png_file.h"

#include <png.h>

#include <utility>

// Runs libpng's simplified read in its two steps: the first call learns the size, which sizes the
// pixel buffer, and the second fills that buffer.
bool ReadPngFile(const std::string& path, PngPicture* picture) {
  *picture = PngPicture();
  png_image image = {};
  // libpng refuses an image whose version is not set.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  picture->width = int(image.width);
  picture->height = int(image.height);
  picture->pixels = std::move(pixels);
  return true;
}
