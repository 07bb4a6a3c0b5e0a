// sound_decode.h: the sound decoders. A sound file held whole in memory (WAV or Ogg Vorbis) is
// opened into a SoundStream that reports its PCM format and length and then hands out PCM bytes
// one refill at a time, looping back to a loop start and stopping at an end position.
// Leans on vorbisfile (sound_ogg.cpp) and on the engine's own RIFF walk (sound_wav.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

enum SoundFormat : uint8_t { kSoundOgg = 1, kSoundWav = 2 };

// Bytes a single decoder step produces at most, and so the most a refill can overshoot by.
constexpr int32_t kSoundChunkBytes = 4096;

struct SoundOggSource;  // the vorbisfile state (sound_ogg.cpp)

struct SoundStream {
  uint8_t format = 0;         // SoundFormat
  // PCM output: Ogg is always 16-bit signed; WAV keeps the file's 8 (unsigned) or 16 bits.
  int32_t channels = 0;
  int32_t rate = 0;
  int32_t bits = 0;
  int32_t blockAlign = 0;     // bytes of one frame: channels * bits / 8
  int64_t bytesPerSecond = 0; // blockAlign * rate
  int64_t length = 0;         // ms, truncated

  // Play range, in ms, set by the sound engine after opening (OpenSound sets endPos = length).
  int64_t endPos = 0;         // playing ends or loops here; at most length
  int32_t loopStart = 0;      // a loop resumes here; negative: that many ms of silence, then 0
  int32_t loopsLeft = 0;      // 0 loops for ever; 1 = the pass under way is the last

  // The file in memory: borrowed, owned by the caller, which must keep it for the stream's life.
  const uint8_t* fileData = nullptr;
  size_t fileSize = 0;
  const uint8_t* dataPtr = nullptr;  // WAV: the data chunk inside fileData
  uint32_t dataSize = 0;             // WAV: its usable size, whole frames
  SoundOggSource* ogg = nullptr;     // Ogg: the open decoder

  int64_t decoderPos = 0;     // Ogg: PCM frame position; WAV: byte offset in the data chunk
  int64_t decodedBytes = 0;   // bytes decoded since the last start position
  int64_t silenceBytes = 0;   // silence still to be written before decoding resumes
  int64_t passBytes = 0;      // bytes written since the last seek (0 at an end: nothing to loop)
  uint8_t carry[kSoundChunkBytes];  // bytes decoded beyond the last refill
  int32_t carryBytes = 0;
};

// Opens data[0..size) as a sound of the given format. Returns 0, or a negative SoundErrorCode
// (core/error_codes.h) with the stream left closed. The data is borrowed, not copied.
int OpenSound(SoundStream* s, uint8_t format, const uint8_t* data, size_t size);

// Releases the decoder and clears the stream (the file data stays with its owner).
void CloseSound(SoundStream* s);

// Lets go of the file: releases the decoder and forgets the file data, but keeps what was learnt
// of the sound (format, length, play range), which stays readable until the next OpenSound.
// Reading afterwards gives silence.
void ReleaseSoundData(SoundStream* s);

// Moves the decoder to ms: at or past the length it goes to 10 ms before the end (0 for shorter
// sounds); a negative time queues that much silence and goes to 0. Clears the carry. Returns 0
// or kSndOggTimeSeek.
int SeekSound(SoundStream* s, int64_t ms);

// Writes exactly `bytes` bytes of PCM to out: the carry first, then silence still owed, then
// decoded data up to the end position; at the end it either loops back to the loop start or,
// on the last pass, fills the rest with silence (format-correct: 0x80 for 8-bit sound). What a
// decoder step produced beyond `bytes` is kept for the next call. Returns 0, or a negative
// SoundErrorCode (kSndLoopSeek, kSndOggHole, kSndOggBadLink, or a vorbisfile error).
int ReadSound(SoundStream* s, uint8_t* out, int32_t bytes);

// The byte that stands for silence in this stream's PCM: 0x80 for 8-bit, else 0.
inline uint8_t SoundSilenceByte(const SoundStream* s) { return s->bits == 8 ? 0x80 : 0; }

// Format-specific halves (sound_wav.cpp, sound_ogg.cpp), used by sound_decode.cpp.
int OpenWavSound(SoundStream* s);
int OpenOggSound(SoundStream* s);
void CloseOggSound(SoundStream* s);
int SeekOggSound(SoundStream* s, int64_t ms);
// Decodes at most maxBytes (whole frames) at decoderPos; returns the bytes produced (0 at the
// end of the stream) or a negative SoundErrorCode.
int ReadOggSound(SoundStream* s, uint8_t* out, int32_t maxBytes);
