// sound_decode.cpp: what both sound formats share: opening by format, seeking in ms, and the
// refill loop that joins carry, silence and decoded data into exactly the bytes asked for,
// looping back to the loop start at the end position. The formats are in sound_wav.cpp and
// sound_ogg.cpp.
#include "audio/sound_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/error_codes.h"

namespace {

// Fewer bytes than this left before the end position count as nothing left for Ogg, whose
// decoder cannot be asked for less than a useful piece.
constexpr int64_t kOggTailBytes = 32;

int64_t FloorToBlocks(const SoundStream* s, int64_t bytes) {
  return bytes - bytes % s->blockAlign;
}

// The end position in bytes, whole frames. An end position at the length means the end of the
// data itself: the length is truncated to whole ms, and cutting the tail of the last ms off
// would put a gap into every loop of a sound meant to loop seamlessly.
constexpr int64_t kNoEnd = INT64_MAX;
int64_t EndBytes(const SoundStream* s) {
  if (s->endPos >= s->length) return kNoEnd;
  return FloorToBlocks(s, s->endPos * s->bytesPerSecond / 1000);
}

// One decoder step: at most maxBytes (a multiple of the block alignment) at decoderPos, never
// past the end position. Returns the bytes produced, 0 when nothing more can be, or an error.
int ProduceChunk(SoundStream* s, uint8_t* out, int32_t maxBytes) {
  if (s->format == kSoundWav) {
    const int64_t end = std::min<int64_t>(EndBytes(s), s->dataSize);
    const int64_t left = end - s->decoderPos;
    if (left < s->blockAlign) return 0;
    const int32_t n = int32_t(FloorToBlocks(s, std::min<int64_t>(left, maxBytes)));
    std::memcpy(out, s->dataPtr + s->decoderPos, size_t(n));
    s->decoderPos += n;
    return n;
  }
  const int64_t left = EndBytes(s) - s->decoderPos * s->blockAlign;
  if (left < kOggTailBytes) return 0;
  return ReadOggSound(s, out, int32_t(FloorToBlocks(s, std::min<int64_t>(left, maxBytes))));
}

}  // namespace

int OpenSound(SoundStream* s, uint8_t format, const uint8_t* data, size_t size) {
  CloseSound(s);
  s->format = format;
  s->fileData = data;
  s->fileSize = size;
  int rc;
  if (format == kSoundWav) {
    rc = OpenWavSound(s);
  } else if (format == kSoundOgg) {
    rc = OpenOggSound(s);
  } else {
    rc = kSndOggOpen;  // a format of no decoder is refused as an unreadable stream
  }
  if (rc != 0) {
    CloseSound(s);
    return rc;
  }
  s->endPos = s->length;
  return 0;
}

void CloseSound(SoundStream* s) {
  CloseOggSound(s);
  s->format = 0;
  s->channels = s->rate = s->bits = s->blockAlign = 0;
  s->bytesPerSecond = s->length = s->endPos = 0;
  s->loopStart = s->loopsLeft = 0;
  s->fileData = s->dataPtr = nullptr;
  s->fileSize = 0;
  s->dataSize = 0;
  s->decoderPos = s->decodedBytes = s->silenceBytes = s->passBytes = 0;
  s->carryBytes = 0;
}

void ReleaseSoundData(SoundStream* s) {
  CloseOggSound(s);
  s->fileData = s->dataPtr = nullptr;
  s->fileSize = 0;
  s->dataSize = 0;
  s->decoderPos = s->decodedBytes = s->silenceBytes = s->passBytes = 0;
  s->carryBytes = 0;
}

int SeekSound(SoundStream* s, int64_t ms) {
  if (ms >= s->length) ms = std::max<int64_t>(0, s->length - 10);
  if (ms < 0) {
    s->silenceBytes += FloorToBlocks(s, -ms * s->bytesPerSecond / 1000);
    ms = 0;
  }
  s->carryBytes = 0;
  s->passBytes = 0;
  s->decodedBytes = ms * s->bytesPerSecond / 1000;
  if (s->format == kSoundOgg) return SeekOggSound(s, ms);
  const int64_t lastBlock = std::max<int64_t>(0, int64_t(s->dataSize) - s->blockAlign);
  s->decoderPos = std::min(FloorToBlocks(s, s->decodedBytes), lastBlock);
  return 0;
}

int ReadSound(SoundStream* s, uint8_t* out, int32_t bytes) {
  if (bytes <= 0) return 0;
  const uint8_t silence = SoundSilenceByte(s);
  if (s->blockAlign <= 0) {  // not open: nothing but silence
    std::memset(out, silence, size_t(bytes));
    return 0;
  }

  // The carry first.
  int32_t have = std::min(s->carryBytes, bytes);
  std::memcpy(out, s->carry, size_t(have));
  std::memmove(s->carry, s->carry + have, size_t(s->carryBytes - have));
  s->carryBytes -= have;

  uint8_t spill[kSoundChunkBytes];
  const int32_t step = int32_t(FloorToBlocks(s, kSoundChunkBytes));
  while (have < bytes) {
    const int32_t room = bytes - have;
    if (s->silenceBytes > 0) {
      const int32_t n = int32_t(std::min<int64_t>(s->silenceBytes, room));
      std::memset(out + have, silence, size_t(n));
      s->silenceBytes -= n;
      s->passBytes += n;
      have += n;
      continue;
    }
    // A whole step fits: decode in place; otherwise decode aside and keep the overshoot.
    uint8_t* target = room >= step ? out + have : spill;
    const int got = ProduceChunk(s, target, step);
    if (got < 0) return got;
    if (got > 0) {
      s->decodedBytes += got;
      s->passBytes += got;
      if (target == spill) {
        const int32_t used = std::min(got, room);
        std::memcpy(out + have, spill, size_t(used));
        std::memcpy(s->carry, spill + used, size_t(got - used));
        s->carryBytes = got - used;
        have += used;
      } else {
        have += got;
      }
      continue;
    }
    // The end of the range. The last pass ends in silence; so does a pass that produced
    // nothing since its seek (an empty range would otherwise loop here for ever).
    if (s->loopsLeft == 1 || s->passBytes == 0) {
      std::memset(out + have, silence, size_t(room));
      have = bytes;
      break;
    }
    s->loopsLeft = std::max(0, s->loopsLeft - 1);
    const int64_t target_ms = s->loopStart >= s->endPos ? 0 : s->loopStart;
    if (SeekSound(s, target_ms) != 0) return kSndLoopSeek;
  }
  return 0;
}
