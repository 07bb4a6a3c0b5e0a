// appended_data.h: data a release build carries at the end of the engine binary. The binary has a
// stamped 4-byte slot (little-endian) behind a 16-byte marker; an unstamped engine holds 4 there.
// `qalmir-pack release` appends a "QSER" block plus a pack and stamps the binary's own length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kStampMarkerSize = 16;
constexpr uint32_t kUnstampedSize = 4;

// The value stamped into this engine binary.
uint32_t StampedSize();
// The offset of the stamp value inside a binary image (just after the marker), or -1 when the
// marker is missing or appears more than once.
int64_t FindStampSlot(const uint8_t* image, size_t size);

struct AppendedInfo {
  int64_t fileSize = 0;
  bool blockFound = false;    // "QSER" stands at the stamped offset
  int64_t appendedBase = 0;   // pack data offset from the start of the block
  uint32_t previewSize = 0;   // screen-saver preview picture size (0: not a screen saver)
  bool dataAppended = false;
};

// Reads the block header of the binary at `path` for a stamped size. A stamped size of 4 (or 0)
// never looks into the file.
AppendedInfo ReadAppendedData(const char* path, int64_t stampedSize);

// The screen-saver preview picture: a bitmap file (14 + 40 byte headers, then 24-bit rows of
// exactly width * 3 bytes). Returns false when the block is malformed. Pixels come out BGRA.
bool DecodePreviewPicture(const uint8_t* data, size_t size, int* width, int* height,
                          std::string* bgra);
