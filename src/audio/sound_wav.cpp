// sound_wav.cpp: opening a WAV file held in memory. Walks the RIFF chunks itself, checking every
// chunk against the file and the RIFF size, and takes the format chunk (which must come first)
// and the first data chunk. Only plain PCM of 8 or 16 bits, mono or stereo, is played.
#include <cstring>

#include "audio/sound_decode.h"
#include "core/byte_order.h"
#include "core/error_codes.h"

namespace {

bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

int OpenWavSound(SoundStream* s) {
  const uint8_t* file = s->fileData;
  const size_t size = s->fileSize;
  if (file == nullptr || size == 0) return kSndWavOpen;
  if (size < 12 || !IdIs(file, "RIFF")) return kSndWavNotRiff;
  if (!IdIs(file + 8, "WAVE")) return kSndWavNotWave;

  // The RIFF chunk ends where its size says; a size that runs past the file is taken as the end
  // of the file (the chunks inside are still checked one by one).
  const uint64_t riffEnd = 8 + uint64_t(LoadLe32(file + 4));
  const uint64_t end = riffEnd < size ? riffEnd : size;

  // The first chunk must be the format chunk, holding at least the 14 bytes of its base record.
  uint64_t at = 12;
  if (end < at + 8 || !IdIs(file + at, "fmt ")) return kSndWavNoFmtFirst;
  const uint32_t fmtSize = LoadLe32(file + at + 4);
  if (fmtSize < 14) return kSndWavNoFmtFirst;
  if (at + 8 + fmtSize > end) return kSndWavChunkOverrun;
  const uint8_t* fmt = file + at + 8;
  at += 8 + uint64_t(fmtSize) + (fmtSize & 1);

  // Then the chunks up to the first "data" chunk.
  const uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  while (at + 8 <= end) {
    const uint32_t chunkSize = LoadLe32(file + at + 4);
    if (at + 8 + chunkSize > end) return kSndWavChunkOverrun;
    if (IdIs(file + at, "data")) {
      data = file + at + 8;
      dataSize = chunkSize;
      break;
    }
    at += 8 + uint64_t(chunkSize) + (chunkSize & 1);
  }
  if (data == nullptr) return kSndWavNoData;

  // Format record: tag (0), channels (2), rate (4), bytes per second (8), block alignment (12),
  // bits per sample (14, absent from a 14-byte record: then taken from the block alignment).
  if (LoadLe16(fmt) != 1) return kSndWavNotPcm;
  const int32_t channels = LoadLe16(fmt + 2);
  const uint32_t rate = LoadLe32(fmt + 4);
  const int32_t blockAlign = LoadLe16(fmt + 12);
  const int32_t bits = fmtSize >= 16 ? LoadLe16(fmt + 14)
                                     : (channels > 0 ? blockAlign * 8 / channels : 0);
  if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) ||
      blockAlign != channels * bits / 8 || rate < 1 || rate > 384000) {
    return kSndWavBadPcm;
  }

  s->channels = channels;
  s->rate = int32_t(rate);
  s->bits = bits;
  s->blockAlign = blockAlign;
  s->bytesPerSecond = int64_t(blockAlign) * rate;
  s->dataPtr = data;
  s->dataSize = dataSize - dataSize % uint32_t(blockAlign);
  s->length = int64_t(double(dataSize) / double(s->bytesPerSecond) * 1000.0);
  return 0;
}
