// image_encode.h: writes a picture (pixel_buffer.h layout: B, G, R, A bytes, straight alpha,
// rows top-down, stride 4 x width) as a BMP, PNG or JPEG file image in memory, for the scripts
// that save a layer's pixels. BMP is written here; PNG through libpng, JPEG through libjpeg.
#pragma once

#include <cstdint>
#include <vector>

// Each encoder replaces the contents of `out` with the whole file image and returns 0, or
// returns -1 with `out` left empty: a size outside 1..kImageSizeLimit, a null argument, a level
// or quality outside its range, a library failure or no memory. The pixels are only read.

// withAlpha: a 32-bit file whose header masks name the alpha byte (BITMAPV5 header,
// BI_BITFIELDS), which viewers that know alpha keep; otherwise a plain 24-bit BI_RGB file, the
// form every viewer reads. Both are bottom-up with rows padded to 4 bytes.
int EncodeBmp(const uint32_t* pixels, int width, int height, bool withAlpha,
              std::vector<uint8_t>* out);
// withAlpha: 8-bit RGBA; otherwise 8-bit RGB. `level` is the zlib compression level, 0..9.
int EncodePng(const uint32_t* pixels, int width, int height, bool withAlpha, int level,
              std::vector<uint8_t>* out);
// Baseline YCbCr with 4:2:0 chroma at `quality` 1..100; the alpha bytes are not written.
int EncodeJpeg(const uint32_t* pixels, int width, int height, int quality,
               std::vector<uint8_t>* out);
