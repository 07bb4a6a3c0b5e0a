// png_decode.h: PNG through libpng, read from memory straight into the picture's rows.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedPicture;

// Decodes a whole PNG file image into `picture`: palette and low-depth grey are expanded, a
// transparency chunk becomes alpha bytes, 16-bit samples keep their high byte, grey becomes
// RGB, order B, G, R, A. Only grey-with-alpha and RGBA files set hasAlpha; the others get alpha
// 255 except where a transparency chunk says otherwise. A file with a gamma chunk is corrected
// for a screen gamma of 2.2. 0, or -1 after a report: 100091 a size over 8192, 100010 no
// memory, 100200 anything libpng refuses.
int DecodePng(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture);
