// appended_data.cpp: the stamped slot and the "QSER" block (see appended_data.h).
#include "storage/appended_data.h"

#include <cstring>

#include "core/byte_order.h"
#include "platform/platform.h"

namespace {

// The slot: the marker, then the stamped size. `used` and volatile keep the bytes in the binary
// exactly once and make every read go to them, so a patched binary sees its new value.
__attribute__((used)) volatile const uint8_t kStampSlot[kStampMarkerSize + 4] = {
    'Q', 'A', 'L', 'M', 'I', 'R', ':', 'S', 'T', 'A', 'M', 'P', 'S', 'L', 'O', 'T',
    kUnstampedSize, 0, 0, 0};

}  // namespace

uint32_t StampedSize() {
  uint8_t value[4];
  for (int i = 0; i < 4; ++i) value[i] = kStampSlot[kStampMarkerSize + size_t(i)];
  return LoadLe32(value);
}

int64_t FindStampSlot(const uint8_t* image, size_t size) {
  // The marker is rebuilt at run time from a shifted copy, so that the search text does not
  // put a second marker into the binary that contains this function.
  static volatile const char kShifted[kStampMarkerSize] = {'R', 'B', 'M', 'N', 'J', 'S', ';', 'T',
                                                           'U', 'B', 'N', 'Q', 'T', 'M', 'P', 'U'};
  char marker[kStampMarkerSize];
  for (size_t i = 0; i < kStampMarkerSize; ++i) marker[i] = char(kShifted[i] - 1);
  int64_t found = -1;
  for (size_t i = 0; i + kStampMarkerSize + 4 <= size; ++i) {
    if (image[i] != 'Q' || memcmp(image + i, marker, kStampMarkerSize) != 0) continue;
    if (found >= 0) return -1;
    found = int64_t(i + kStampMarkerSize);
  }
  return found;
}

AppendedInfo ReadAppendedData(const char* path, int64_t stampedSize) {
  AppendedInfo info;
  PlatFile* file = PlatOpenFile(path);
  if (!file) return info;
  info.fileSize = PlatFileLength(file);
  if (stampedSize != 0 && stampedSize != kUnstampedSize && stampedSize > 0) {
    uint8_t header[16];
    if (PlatReadAt(file, stampedSize, header, sizeof header) == int64_t(sizeof header) &&
        memcmp(header, "QSER", 4) == 0) {
      info.blockFound = true;
      info.appendedBase = LoadLe<int32_t>(header + 4);
      info.previewSize = LoadLe32(header + 8);
    }
  }
  PlatCloseFile(file);
  info.dataAppended = stampedSize != kUnstampedSize && stampedSize > 0 && info.fileSize > 0 &&
                      stampedSize != info.fileSize && info.blockFound;
  return info;
}

bool DecodePreviewPicture(const uint8_t* data, size_t size, int* width, int* height,
                          std::string* bgra) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  int32_t w = LoadLe<int32_t>(data + 18), h = LoadLe<int32_t>(data + 22);
  uint32_t pixelOffset = LoadLe32(data + 10);
  if (w <= 0 || h == 0 || w > 8192 || h < -8192 || h > 8192) return false;
  int rows = h < 0 ? -h : h;
  size_t rowBytes = size_t(w) * 3;
  if (pixelOffset < 54 || pixelOffset > size || (size - pixelOffset) / rowBytes < size_t(rows))
    return false;
  bgra->assign(size_t(w) * size_t(rows) * 4, '\0');
  for (int y = 0; y < rows; ++y) {
    // A positive height stores the bottom row first.
    const uint8_t* source = data + pixelOffset + size_t(h > 0 ? rows - 1 - y : y) * rowBytes;
    char* target = &(*bgra)[size_t(y) * size_t(w) * 4];
    for (int x = 0; x < w; ++x) {
      target[x * 4 + 0] = char(source[x * 3 + 0]);
      target[x * 4 + 1] = char(source[x * 3 + 1]);
      target[x * 4 + 2] = char(source[x * 3 + 2]);
      target[x * 4 + 3] = char(0xFF);
    }
  }
  *width = w;
  *height = rows;
  return true;
}
