// sound_ogg.cpp: Ogg Vorbis sounds decoded from the file in memory by vorbisfile, through read,
// seek, close and tell callbacks over that memory. Chained files (several logical streams) are
// refused. Output is 16-bit signed little-endian PCM at the stream's channels and rate.
#include <cstdio>
#include <cstring>
#include <new>

#include <vorbis/vorbisfile.h>

#include "audio/sound_decode.h"
#include "core/error_codes.h"

struct SoundOggSource {
  OggVorbis_File file;
  const uint8_t* data;
  size_t size;
  size_t readPos;  // where the next read of the memory file starts
};

namespace {

size_t MemRead(void* out, size_t size, size_t count, void* source) {
  SoundOggSource* src = static_cast<SoundOggSource*>(source);
  if (size == 0 || src->readPos >= src->size) return 0;
  size_t items = (src->size - src->readPos) / size;
  if (items > count) items = count;
  std::memcpy(out, src->data + src->readPos, items * size);
  src->readPos += items * size;
  return items;
}

int MemSeek(void* source, ogg_int64_t offset, int origin) {
  SoundOggSource* src = static_cast<SoundOggSource*>(source);
  ogg_int64_t base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = ogg_int64_t(src->readPos); break;
    case SEEK_END: base = ogg_int64_t(src->size); break;
    default: return -1;
  }
  // Positions outside the file are refused rather than remembered.
  if (offset < -base || offset > ogg_int64_t(src->size) - base) return -1;
  src->readPos = size_t(base + offset);
  return 0;
}

int MemClose(void*) { return 1; }

long MemTell(void* source) { return long(static_cast<SoundOggSource*>(source)->readPos); }

}  // namespace

int OpenOggSound(SoundStream* s) {
  if (s->fileData == nullptr || s->fileSize == 0) return kSndOggOpen;
  SoundOggSource* src = new (std::nothrow) SoundOggSource{};
  if (src == nullptr) return kSndOggOpen;
  src->data = s->fileData;
  src->size = s->fileSize;
  const ov_callbacks callbacks = {MemRead, MemSeek, MemClose, MemTell};
  if (ov_open_callbacks(src, &src->file, nullptr, 0, callbacks) != 0) {
    delete src;  // ov_open_callbacks clears the file itself when it fails
    return kSndOggOpen;
  }
  int rc = 0;
  const vorbis_info* info = nullptr;
  double seconds = 0;
  if (!ov_seekable(&src->file)) {
    rc = kSndOggNotSeekable;
  } else if (ov_streams(&src->file) > 1) {
    rc = kSndOggChained;
  } else if ((info = ov_info(&src->file, -1)) == nullptr || info->channels < 1 ||
             info->rate < 1 || (seconds = ov_time_total(&src->file, -1)) < 0) {
    rc = kSndOggNoInfo;
  }
  if (rc != 0) {
    ov_clear(&src->file);
    delete src;
    return rc;
  }
  s->ogg = src;
  s->channels = info->channels;
  s->rate = int32_t(info->rate);
  s->bits = 16;
  s->blockAlign = 2 * info->channels;
  s->bytesPerSecond = int64_t(s->blockAlign) * s->rate;
  s->length = int64_t(seconds * 1000.0);
  return 0;
}

void CloseOggSound(SoundStream* s) {
  if (s->ogg == nullptr) return;
  ov_clear(&s->ogg->file);
  delete s->ogg;
  s->ogg = nullptr;
}

int SeekOggSound(SoundStream* s, int64_t ms) {
  if (s->ogg == nullptr || ov_time_seek(&s->ogg->file, double(ms) / 1000.0) != 0) {
    return kSndOggTimeSeek;
  }
  const ogg_int64_t pos = ov_pcm_tell(&s->ogg->file);
  if (pos < 0) return kSndOggTimeSeek;
  s->decoderPos = pos;
  return 0;
}

int ReadOggSound(SoundStream* s, uint8_t* out, int32_t maxBytes) {
  if (s->ogg == nullptr) return 0;
  int stream = 0;
  const long got = ov_read(&s->ogg->file, reinterpret_cast<char*>(out), maxBytes,
                           /*bigendianp=*/0, /*word=*/2, /*sgned=*/1, &stream);
  if (got == OV_HOLE) return kSndOggHole;
  if (got == OV_EBADLINK) return kSndOggBadLink;
  if (got < 0) return int(got);
  s->decoderPos += got / s->blockAlign;
  return int(got);
}
