// png_write.cpp: writes a BGRA picture as an RGBA PNG file (captures and screenshots). The file
// is built here with zlib alone (deflate and CRC-32): the platform layer, and every tool that
// links it, needs no image library for its captures.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

void PutBigEndian32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

// One chunk: length, type, data, and the CRC-32 of type and data.
void PutChunk(std::vector<uint8_t>* out, const char type[4], const uint8_t* data, size_t size) {
  PutBigEndian32(out, uint32_t(size));
  const size_t typeAt = out->size();
  out->insert(out->end(), type, type + 4);
  if (size) out->insert(out->end(), data, data + size);
  uLong crc = crc32(0L, out->data() + typeAt, uInt(4 + size));
  PutBigEndian32(out, uint32_t(crc));
}

}  // namespace

int PlatWritePng(const char* pathUtf8, const void* bgra, int width, int height, int strideBytes) {
  if (width <= 0 || height <= 0 || !bgra || strideBytes < width * 4) return -1;
  // Filter type 0 before each row, then the row as RGBA.
  const size_t rowBytes = size_t(width) * 4 + 1;
  std::vector<uint8_t> raw(rowBytes * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = static_cast<const uint8_t*>(bgra) + size_t(y) * size_t(strideBytes);
    uint8_t* dst = &raw[size_t(y) * rowBytes];
    *dst++ = 0;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 3) != Z_OK) return -1;

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> file(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutBigEndian32(&header, uint32_t(width));
  PutBigEndian32(&header, uint32_t(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
  PutChunk(&file, "IHDR", header.data(), header.size());
  PutChunk(&file, "IDAT", packed.data(), packedSize);
  PutChunk(&file, "IEND", nullptr, 0);

  FILE* out = fopen(pathUtf8, "wb");
  if (!out) return -1;
  bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
  if (fclose(out) != 0) written = false;
  if (!written) remove(pathUtf8);
  return written ? 0 : -1;
}
