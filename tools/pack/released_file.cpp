// released_file.cpp: the stamp search and the block checks of a single-file release
// (see released_file.h).
#include "released_file.h"

#include <vector>

#include "core/byte_order.h"
#include "platform/platform.h"
#include "storage/appended_data.h"

namespace {

constexpr size_t kChunkBytes = 1 << 20;
// Pieces overlap by one byte less than marker and value, so a slot that straddles two pieces is
// whole in the second one and no slot is ever seen twice.
constexpr size_t kOverlapBytes = kStampMarkerSize + 4 - 1;

// The offset of the first stamp value in the file, or -1. A piece with two markers counts as
// none: an engine binary holds exactly one.
int64_t FindFirstSlot(PlatFile* file, int64_t length) {
  std::vector<uint8_t> chunk(kChunkBytes);
  for (int64_t at = 0; at < length; at += int64_t(kChunkBytes - kOverlapBytes)) {
    int64_t got = PlatReadAt(file, at, chunk.data(), chunk.size());
    if (got <= 0) return -1;
    int64_t slot = FindStampSlot(chunk.data(), size_t(got));
    if (slot >= 0) return at + slot;
    if (at + got >= length) break;
  }
  return -1;
}

}  // namespace

ReleasedFile ExamineReleasedFile(PlatFile* file, const std::string& path) {
  ReleasedFile result;
  int64_t length = PlatFileLength(file);
  int64_t slot = FindFirstSlot(file, length);
  if (slot < 0) return result;
  uint8_t value[4];
  if (PlatReadAt(file, slot, value, 4) != 4) return result;
  uint32_t stamped = LoadLe32(value);
  if (stamped == kUnstampedSize) {
    result.kind = kUnreleasedEngine;
    return result;
  }
  result.kind = kDamagedRelease;
  result.engineSize = stamped;
  // The stamp lies inside the engine part, and the block header behind it inside the file.
  if (int64_t(stamped) < slot + 4 || int64_t(stamped) >= length) return result;
  AppendedInfo info = ReadAppendedData(path.c_str(), stamped);
  int64_t base = int64_t(stamped) + info.appendedBase;
  if (!info.dataAppended || info.appendedBase < 16 || base >= length) return result;
  result.kind = kReleasedGame;
  result.packBase = base;
  return result;
}

const char* ReleasedFileProblem(ReleasedFileKind kind) {
  switch (kind) {
    case kNotAnEngine: return "neither a pack nor a released game";
    case kUnreleasedEngine: return "an engine binary that carries no game";
    case kDamagedRelease: return "a released game whose stamp or appended block is damaged";
    case kReleasedGame: return "a released game";
  }
  return "?";
}
