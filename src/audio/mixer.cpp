// mixer.cpp: the sound buffers and the mixer (see mixer.h).
//
// Each buffer sits in a fixed slot. Its settings are atomics the owner writes and the renderer
// reads; the play position belongs to whoever holds the slot's spin flag. The renderer only ever
// tries that flag (a buffer whose owner holds it sits out one block rather than wait), the owner
// holds it for a few instructions at most and never allocates under it. Playback at another rate
// than the stream's goes through a four-point cubic (Catmull-Rom) interpolator on a 32.32
// fixed-point position, so a buffer played at the output rate comes out sample for sample.
#include "audio/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <thread>

#include "platform/platform.h"

struct MixBuffer {
  std::atomic<bool> inUse{false};
  std::atomic_flag busy;  // clear from the start; guards the fields marked (busy)
  // Fixed while the slot is in use.
  uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  int channels = 0, bitsPerSample = 0, blockAlign = 0;
  uint32_t formatRate = 0;
  // Settings: written by the owner, read by the renderer.
  std::atomic<int32_t> volume{0}, pan{0};
  std::atomic<uint32_t> frequency{0};
  std::atomic<bool> playing{false}, looping{false}, locked{false};
  std::atomic<uint32_t> cursor{0};  // byte offset of the play position, published by whoever moves it
  // (busy) the play position in frames, 32.32 fixed point, and the gains of the last block
  // (a change of volume or pan ramps over one block instead of clicking).
  uint64_t position = 0;
  float gainLeft = 0, gainRight = 0;
  bool rampFromLast = false;
};

namespace {

constexpr int kBlockFrames = 512;  // frames mixed per pass over the buffers

struct Mixer {
  int outputRate = kMixOutputRate;
  bool outputOpen = false;
  MixBuffer slots[kMixMaxBuffers];
  float mix[kBlockFrames * 2];  // the renderer's sum of one block (renderer's thread only)
};
Mixer mixer;

// The owner's side of the spin flag: the renderer holds it for one block of one buffer.
void Hold(MixBuffer* b) {
  while (b->busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void Release(MixBuffer* b) { b->busy.clear(std::memory_order_release); }

bool Valid(const MixBuffer* b) {
  return b && b >= mixer.slots && b < mixer.slots + kMixMaxBuffers &&
         b->inUse.load(std::memory_order_acquire);
}

void PublishCursor(MixBuffer* b) {
  b->cursor.store(uint32_t(b->position >> 32) * uint32_t(b->blockAlign),
                  std::memory_order_release);
}

// Sample `frame` of channel `channel` as -1..1; outside the buffer it is the loop's wrap, or
// silence for a buffer that plays once.
inline float Sample(const MixBuffer* b, int64_t frame, int channel, bool looping) {
  if (frame < 0 || frame >= int64_t(b->frames)) {
    if (!looping) return 0.0f;
    frame %= int64_t(b->frames);
    if (frame < 0) frame += b->frames;
  }
  const uint8_t* p = b->data + size_t(frame) * b->blockAlign;
  if (b->bitsPerSample == 8) return (float(p[channel]) - 128.0f) * (1.0f / 128.0f);
  p += channel * 2;
  return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) * (1.0f / 32768.0f);
}

inline float Cubic(float xm1, float x0, float x1, float x2, float t) {
  float c1 = 0.5f * (x1 - xm1);
  float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
  float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
  return ((c3 * t + c2) * t + c1) * t + x0;
}

// Adds `frames` frames of a playing buffer to the block (the caller holds its flag).
void MixOne(MixBuffer* b, int frames) {
  const bool looping = b->looping.load(std::memory_order_relaxed);
  const double gain = MixGain(b->volume.load(std::memory_order_relaxed));
  const int32_t pan = b->pan.load(std::memory_order_relaxed);
  const float left = float(gain * (pan > 0 ? MixGain(-pan) : 1.0));
  const float right = float(gain * (pan < 0 ? MixGain(pan) : 1.0));
  const float fromLeft = b->rampFromLast ? b->gainLeft : left;
  const float fromRight = b->rampFromLast ? b->gainRight : right;
  b->gainLeft = left;
  b->gainRight = right;
  b->rampFromLast = true;
  const uint64_t step =
      (uint64_t(b->frequency.load(std::memory_order_relaxed)) << 32) / uint64_t(mixer.outputRate);
  const uint64_t end = uint64_t(b->frames) << 32;
  uint64_t pos = b->position;
  for (int i = 0; i < frames; ++i) {
    if (pos >= end) {
      if (!looping) {  // played once: stop and rewind
        b->playing.store(false, std::memory_order_relaxed);
        pos = 0;
        break;
      }
      pos %= end;
    }
    const int64_t whole = int64_t(pos >> 32);
    const float t = float(uint32_t(pos)) * (1.0f / 4294967296.0f);
    const float ramp = float(i) / float(frames);
    const float gl = fromLeft + (left - fromLeft) * ramp;
    const float gr = fromRight + (right - fromRight) * ramp;
    float l, r;
    if (t == 0.0f) {  // on a frame: no interpolation, the sample as written
      l = Sample(b, whole, 0, looping);
      r = b->channels == 2 ? Sample(b, whole, 1, looping) : l;
    } else {
      l = Cubic(Sample(b, whole - 1, 0, looping), Sample(b, whole, 0, looping),
                Sample(b, whole + 1, 0, looping), Sample(b, whole + 2, 0, looping), t);
      r = b->channels == 2
              ? Cubic(Sample(b, whole - 1, 1, looping), Sample(b, whole, 1, looping),
                      Sample(b, whole + 1, 1, looping), Sample(b, whole + 2, 1, looping), t)
              : l;
    }
    mixer.mix[i * 2] += l * gl;
    mixer.mix[i * 2 + 1] += r * gr;
    pos += step;
  }
  if (looping && pos >= end) pos %= end;
  b->position = pos;
  PublishCursor(b);
}

void StreamCallback(void* /*user*/, int16_t* samples, int frameCount) {
  MixerRender(samples, frameCount);
}

}  // namespace

double MixGain(int32_t hundredthsDb) {
  if (hundredthsDb <= kMixVolumeMin) return 0.0;
  return std::pow(10.0, double(hundredthsDb) / 2000.0);
}

void MixerInit(int outputRate) {
  MixerShutdown();
  mixer.outputRate = outputRate > 0 ? outputRate : kMixOutputRate;
}

void MixerShutdown() {
  MixerCloseOutput();
  for (MixBuffer& b : mixer.slots)
    if (b.inUse.load()) MixDestroyBuffer(&b);
}

int MixerOpenOutput() {
  if (mixer.outputOpen) return 0;
  if (PlatAudioOpen(mixer.outputRate, 2, StreamCallback, nullptr) != 0) return -1;
  mixer.outputOpen = true;
  PlatAudioPause(false);
  return 0;
}

void MixerCloseOutput() {
  if (!mixer.outputOpen) return;
  PlatAudioClose();
  mixer.outputOpen = false;
}

void MixerRender(int16_t* samples, int frames) {
  while (frames > 0) {
    const int n = std::min(frames, kBlockFrames);
    std::fill(mixer.mix, mixer.mix + n * 2, 0.0f);
    for (MixBuffer& b : mixer.slots) {
      if (!b.inUse.load(std::memory_order_acquire) || !b.playing.load(std::memory_order_acquire))
        continue;
      if (b.busy.test_and_set(std::memory_order_acquire)) continue;  // the owner is at it
      if (b.inUse.load(std::memory_order_relaxed) && b.playing.load(std::memory_order_relaxed))
        MixOne(&b, n);
      b.busy.clear(std::memory_order_release);
    }
    for (int i = 0; i < n * 2; ++i) {
      const float v = std::nearbyint(mixer.mix[i] * 32768.0f);
      samples[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
    samples += n * 2;
    frames -= n;
  }
}

MixBuffer* MixCreateBuffer(const MixFormat* format, uint32_t bytes) {
  if (!format || (format->channels != 1 && format->channels != 2) ||
      (format->bitsPerSample != 8 && format->bitsPerSample != 16) ||
      format->sampleRate < int(kMixFrequencyMin) || format->sampleRate > int(kMixFrequencyMax))
    return nullptr;
  const uint32_t blockAlign = uint32_t(format->channels * format->bitsPerSample / 8);
  if (bytes == 0 || bytes % blockAlign != 0) return nullptr;
  MixBuffer* slot = nullptr;
  for (MixBuffer& b : mixer.slots)
    if (!b.inUse.load(std::memory_order_acquire)) {
      slot = &b;
      break;
    }
  if (!slot) return nullptr;
  uint8_t* data = new (std::nothrow) uint8_t[bytes];
  if (!data) return nullptr;
  // Silence: 0 for 16-bit samples, 128 for 8-bit ones.
  std::fill(data, data + bytes, format->bitsPerSample == 8 ? 128 : 0);
  Hold(slot);
  slot->data = data;
  slot->bytes = bytes;
  slot->frames = bytes / blockAlign;
  slot->channels = format->channels;
  slot->bitsPerSample = format->bitsPerSample;
  slot->blockAlign = int(blockAlign);
  slot->formatRate = uint32_t(format->sampleRate);
  slot->volume = 0;
  slot->pan = 0;
  slot->frequency = uint32_t(format->sampleRate);
  slot->playing = false;
  slot->looping = false;
  slot->locked = false;
  slot->position = 0;
  slot->rampFromLast = false;
  slot->cursor = 0;
  slot->inUse.store(true, std::memory_order_release);
  Release(slot);
  return slot;
}

void MixDestroyBuffer(MixBuffer* buffer) {
  if (!Valid(buffer)) return;
  Hold(buffer);
  buffer->playing = false;
  buffer->inUse.store(false, std::memory_order_release);
  uint8_t* data = buffer->data;
  buffer->data = nullptr;
  Release(buffer);
  delete[] data;  // the renderer is out: it checks inUse under the flag
}

uint32_t MixBufferSize(const MixBuffer* buffer) { return Valid(buffer) ? buffer->bytes : 0; }

int MixLock(MixBuffer* buffer, uint32_t offset, uint32_t bytes, MixRegion* region) {
  if (!Valid(buffer) || !region || offset >= buffer->bytes || bytes == 0 ||
      bytes > buffer->bytes)
    return -1;
  if (buffer->locked.exchange(true)) return -1;
  const uint32_t first = std::min(bytes, buffer->bytes - offset);
  region->part1 = buffer->data + offset;
  region->bytes1 = first;
  region->part2 = first < bytes ? buffer->data : nullptr;
  region->bytes2 = bytes - first;
  return 0;
}

int MixUnlock(MixBuffer* buffer, const MixRegion* region) {
  if (!Valid(buffer) || !region || !buffer->locked.load()) return -1;
  const uint8_t* begin = buffer->data;
  const uint8_t* end = begin + buffer->bytes;
  if (region->part1 < begin || region->part1 + region->bytes1 > end ||
      (region->part2 && region->part2 != begin))
    return -1;
  buffer->locked = false;
  return 0;
}

int MixPlay(MixBuffer* buffer, bool looping) {
  if (!Valid(buffer)) return -1;
  buffer->looping.store(looping, std::memory_order_relaxed);
  if (!buffer->playing.load(std::memory_order_relaxed)) {
    Hold(buffer);
    buffer->rampFromLast = false;  // a start takes its gain at once
    buffer->playing.store(true, std::memory_order_release);
    Release(buffer);
  }
  return 0;
}

int MixStop(MixBuffer* buffer) {
  if (!Valid(buffer)) return -1;
  Hold(buffer);
  buffer->playing.store(false, std::memory_order_release);
  Release(buffer);
  return 0;
}

bool MixIsPlaying(const MixBuffer* buffer) {
  return Valid(buffer) && buffer->playing.load(std::memory_order_acquire);
}

int MixGetPosition(const MixBuffer* buffer, uint32_t* playCursor) {
  if (!Valid(buffer) || !playCursor) return -1;
  *playCursor = buffer->cursor.load(std::memory_order_acquire);
  return 0;
}

int MixSetPosition(MixBuffer* buffer, uint32_t byteOffset) {
  if (!Valid(buffer) || byteOffset >= buffer->bytes) return -1;
  Hold(buffer);
  buffer->position = uint64_t(byteOffset / uint32_t(buffer->blockAlign)) << 32;
  PublishCursor(buffer);
  Release(buffer);
  return 0;
}

int MixSetVolume(MixBuffer* buffer, int32_t volume) {
  if (!Valid(buffer) || volume < kMixVolumeMin || volume > kMixVolumeMax) return -1;
  buffer->volume.store(volume, std::memory_order_relaxed);
  return 0;
}

int MixSetPan(MixBuffer* buffer, int32_t pan) {
  if (!Valid(buffer) || pan < kMixPanLeft || pan > kMixPanRight) return -1;
  buffer->pan.store(pan, std::memory_order_relaxed);
  return 0;
}

int MixSetFrequency(MixBuffer* buffer, uint32_t hertz) {
  if (!Valid(buffer)) return -1;
  if (hertz == 0) hertz = buffer->formatRate;
  if (hertz < kMixFrequencyMin || hertz > kMixFrequencyMax) return -1;
  buffer->frequency.store(hertz, std::memory_order_relaxed);
  return 0;
}

int32_t MixGetVolume(const MixBuffer* buffer) { return Valid(buffer) ? buffer->volume.load() : 0; }
int32_t MixGetPan(const MixBuffer* buffer) { return Valid(buffer) ? buffer->pan.load() : 0; }
uint32_t MixGetFrequency(const MixBuffer* buffer) {
  return Valid(buffer) ? buffer->frequency.load() : 0;
}
