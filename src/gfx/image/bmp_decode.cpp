// bmp_decode.cpp: the BMP reader. The 14-byte file header and the 40-byte information header
// are read from the file's start; palette entries follow at byte 54 whatever the information
// header's size says. Every offset and length is checked against the file before use.
#include "gfx/image/bmp_decode.h"

#include "gfx/image/picture.h"
#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"

namespace {

constexpr size_t kHeadersSize = 54;  // file header (14) + information header (40)

// Packs blue, green, red file bytes into 0xAARRGGBB with full alpha: 10 20 30 (hex) becomes
// 0xFF302010. A palette entry's fourth byte is never read.
uint32_t Opaque(const uint8_t* bgr) {
  return uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16 | 0xFF000000u;
}

}  // namespace

int DecodeBmp(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') {
    ReportScriptError(kErrBmpSignature, 1, fileName);
    return -1;
  }
  // The size test must come first: it keeps this read and the header reads below inside the file.
  if (size < kHeadersSize || LoadLe32(data + 10) < 11) {
    ReportScriptError(kErrBmpDataOffset, 1);
    return -1;
  }
  const uint32_t dataOffset = LoadLe32(data + 10);       // 10
  const int32_t width = int32_t(LoadLe32(data + 18));    // 18
  const int32_t height = int32_t(LoadLe32(data + 22));   // 22: negative = top-down
  const int bitCount = LoadLe16(data + 28);              // 28
  const uint32_t compression = LoadLe32(data + 30);      // 30
  const uint32_t coloursUsed = LoadLe32(data + 46);      // 46

  if (width > kImageSizeLimit || height > kImageSizeLimit) {
    ReportScriptError(kErrImageTooLarge, 1, fileName);
    return -1;
  }
  // Tested before CheckImageSize so that a top-down file gets its own report instead of the
  // general size one.
  if (height < 0) {
    ReportScriptError(kErrBmpTopDown, 1);
    return -1;
  }
  if (!CheckImageSize(width, height, fileName)) return -1;
  if ((bitCount == 4 || bitCount == 8) && compression != 0) {
    ReportScriptError(kErrBmpCompressed, 1);
    return -1;
  }
  // From here on the record holds the new picture, so a later failure leaves it with this size and
  // no decoded rows.
  if (AllocPicture(picture, width, height) != 0) return -1;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
    return 0;  // not decoded: the picture stays transparent
  }

  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so 16 bytes. The
  // 64-bit sum below cannot wrap for a huge dataOffset, and it covers every row read in the loop.
  const uint64_t rowBytes = (uint64_t(width) * uint64_t(bitCount) + 31) / 32 * 4;
  if (uint64_t(dataOffset) + rowBytes * uint64_t(height) > size) {
    ReportScriptError(kErrBmpDataOffset, 1);
    return -1;
  }

  // Indices past the entries read from the file stay 0, a fully transparent pixel.
  uint32_t palette[256] = {};
  if (bitCount <= 8) {
    uint32_t entries = 1u << bitCount;
    // Zero means a full palette; a count above 2^bitCount is ignored, which keeps the fill within
    // the array.
    if (coloursUsed != 0 && coloursUsed < entries) entries = coloursUsed;
    if (kHeadersSize + 4 * uint64_t(entries) > size) {
      ReportScriptError(kErrBmpDataOffset, 1);
      return -1;
    }
    for (uint32_t i = 0; i < entries; ++i) palette[i] = Opaque(data + kHeadersSize + 4 * i);
  }

  for (int32_t y = 0; y < height; ++y) {
    // The file stores the bottom row first: with height 3, y = 0 reads stored row 2.
    const uint8_t* src = data + dataOffset + uint64_t(height - 1 - y) * rowBytes;
    uint32_t* dst = picture->pixels + size_t(y) * size_t(width);
    switch (bitCount) {
      case 1:
        // The leftmost pixel is the highest bit: x = 10 takes byte 1 shifted right by 5.
        for (int32_t x = 0; x < width; ++x) dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (int32_t x = 0; x < width; ++x) {
          // Even x takes the high half of the byte, odd x the low half.
          dst[x] = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        }
        break;
      case 8:
        for (int32_t x = 0; x < width; ++x) dst[x] = palette[src[x]];
        break;
      case 24:
        for (int32_t x = 0; x < width; ++x) dst[x] = Opaque(src + 3 * x);
        break;
      case 32:
        // Unlike the other depths, the fourth byte is kept as alpha.
        for (int32_t x = 0; x < width; ++x) dst[x] = LoadLe32(src + 4 * x);
        break;
    }
  }
  if (bitCount == 32) picture->hasAlpha = 1;
  return 0;
}
