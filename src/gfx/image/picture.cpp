// picture.cpp: allocating a decoded picture, the size check of every decoder and the transparent
// colour of loaded pictures.
#include "gfx/image/picture.h"

#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/image/pixel_buffer.h"

int AllocPicture(DecodedPicture* picture, int width, int height) {
  FreePixels(picture->pixels);
  picture->width = width;
  picture->height = height;
  picture->pixels = AllocPixels(width, height);
  if (!picture->pixels) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  return 0;
}

bool CheckImageSize(int64_t width, int64_t height, const char* fileName) {
  if (width >= 1 && width <= kImageSizeLimit && height >= 1 && height <= kImageSizeLimit) {
    return true;
  }
  ReportScriptError(kErrImageTooLarge, 1, fileName);
  return false;
}

void ApplyTransparentColour(uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if ((pixels[i] >> 24) == 0) pixels[i] = kTransparentPixel;
  }
}
