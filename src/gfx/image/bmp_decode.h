// bmp_decode.h: our reader of Windows bitmap files: uncompressed bottom-up pictures of 1, 4, 8
// (palette), 24 and 32 bits per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedPicture;

// Decodes a whole BMP file image into `picture`. 0, or -1 after a report: 100070 no "BM",
// 100080 a pixel-data offset below 11 or headers, palette or rows outside the file, 100090 a
// run-length 4- or 8-bit file, 100091 a size outside 1..8192, 100092 a top-down file, 100010
// no memory. Other bit counts (such as 16) give a picture left transparent.
int DecodeBmp(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture);
