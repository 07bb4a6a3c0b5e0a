// image_strip.cpp: the held image strip: reading and checking the file, unscrambling it once,
// and finding a frame's blocks. Leans on the game-file loader.
#include "gfx/image/image_strip.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/image/image_decode.h"
#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "storage/loader.h"

namespace {

struct StripBlock {
  const uint8_t* data;
  size_t length;
};

struct ImageStripState {
  uint8_t* file = nullptr;    // the whole file, unscrambled; null when no strip is held
  size_t size = 0;
  int32_t frameCount = 0;     // 8
  int32_t alphaFlag = 0;      // 12
  int32_t values[3] = {};     // 16, 20, 24 of the last header accepted
  std::string name;           // the file name, for reports
};
ImageStripState gStrip;

// Frame i's colour and alpha blocks of a checked file.
void FrameBlocks(const uint8_t* file, int32_t count, int32_t i, StripBlock* colour,
                 StripBlock* alpha) {
  const uint8_t* table = file + kStripHeaderSize;
  const uint32_t offset = LoadLe32(table + 4 * size_t(i));
  const uint32_t colourLength = LoadLe32(table + 4 * (size_t(count) + i));
  const uint32_t alphaLength = LoadLe32(table + 4 * (2 * size_t(count) + i));
  *colour = StripBlock{file + offset, colourLength};
  *alpha = StripBlock{file + offset + colourLength, alphaLength};
}

// True when the header and the tables lie inside the file and every block between the end of
// the tables and the end of the file (unscrambling a block must not change the tables).
bool StripFits(const uint8_t* file, size_t size) {
  if (size < kStripHeaderSize) return false;
  const int32_t count = int32_t(LoadLe32(file + 8));
  const uint64_t tablesEnd = kStripHeaderSize + 12 * uint64_t(count);
  if (count < 0 || tablesEnd > size) return false;
  const uint8_t* table = file + kStripHeaderSize;
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t offset = LoadLe32(table + 4 * size_t(i));
    const uint64_t end = offset + LoadLe32(table + 4 * (size_t(count) + i)) +
                         LoadLe32(table + 4 * (2 * size_t(count) + i));
    if (offset < tablesEnd || end > size) return false;
  }
  return true;
}

int ReportUnreadable(const char* name) {
  ReportScriptError(kErrFileUnreadable, 1, name);
  return -1;
}

}  // namespace

void ScrambleStripBlock(uint8_t* block, size_t length) {
  for (size_t k = 0; k < length; ++k) block[k] ^= StripMask(k);
}

int LoadImageStrip(const char* scriptName) {
  FreeImageStrip();
  std::string name(scriptName);
  LowerGameName(name.data());
  FileRef ref;
  if (LoadGameFile(&ref, name.c_str(), false, true) != 0) return ReportUnreadable(name.c_str());
  const size_t size = size_t(ref.size);
  if (!StripFits(ref.data, size)) {
    free(ref.data);
    return ReportUnreadable(name.c_str());
  }
  gStrip.file = ref.data;
  gStrip.size = size;
  gStrip.frameCount = int32_t(LoadLe32(ref.data + 8));
  gStrip.alphaFlag = int32_t(LoadLe32(ref.data + 12));
  for (int i = 0; i < 3; ++i) gStrip.values[i] = int32_t(LoadLe32(ref.data + 16 + 4 * i));
  gStrip.name = name;
  for (int32_t i = 0; i < gStrip.frameCount; ++i) {
    StripBlock colour, alpha;
    FrameBlocks(gStrip.file, gStrip.frameCount, i, &colour, &alpha);
    ScrambleStripBlock(const_cast<uint8_t*>(colour.data), colour.length);
    ScrambleStripBlock(const_cast<uint8_t*>(alpha.data), alpha.length);
  }
  return 0;
}

void FreeImageStrip() {
  free(gStrip.file);
  gStrip.file = nullptr;
  gStrip.size = 0;
  gStrip.frameCount = 0;
}

int ImageStripFrameCount() { return gStrip.file ? gStrip.frameCount : 0; }

int32_t ImageStripHeaderValue(int offset) {
  switch (offset) {
    case 16: return gStrip.values[0];
    case 20: return gStrip.values[1];
    case 24: return gStrip.values[2];
    default: return 0;
  }
}

bool ImageStripFrameBlocks(int64_t frame, StripFrameBlocks* out) {
  if (!gStrip.file || gStrip.frameCount <= 0) return false;
  if (frame >= gStrip.frameCount) frame = gStrip.frameCount - 1;
  if (frame < 0) frame = 0;
  StripBlock colour, alpha;
  FrameBlocks(gStrip.file, gStrip.frameCount, int32_t(frame), &colour, &alpha);
  out->colour = colour.data;
  out->colourLength = colour.length;
  out->alpha = alpha.data;
  out->alphaLength = alpha.length;
  out->withAlpha = gStrip.alphaFlag == 1;
  out->name = gStrip.name.c_str();
  return true;
}
