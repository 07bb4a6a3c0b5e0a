// mixer.h: our sound buffers and the mixer that plays them. A buffer is a ring of PCM bytes
// (8-bit unsigned or 16-bit signed little-endian, mono or stereo, at its own sample rate) that
// plays once or loops; its owner writes it through Lock/Unlock (the part the play cursor is not
// in), reads the play cursor to know which part has played, and sets volume, pan and frequency at
// any time. The mixer adds every playing buffer into one 16-bit stereo stream that the platform's
// audio output pulls (MixerRender, on the output's own thread).
//
// Threads: one thread owns the buffers (creates, writes and controls them); the output thread
// renders. Rendering takes no lock the owner can hold for longer than a few instructions and
// allocates nothing. Calls are C-style: 0 for success, -1 for a bad argument or state.
#pragma once

#include <cstdint>

constexpr int kMixOutputRate = 44100;  // the stream: 16-bit stereo at this rate
// Every loaded sound holds a buffer, playing or not, and games keep many effects and voices
// loaded at once; a slot costs the renderer one check per block.
constexpr int kMixMaxBuffers = 1024;
// Volume in hundredths of a decibel of attenuation: 0 is the sound as written, -10000 silence.
constexpr int32_t kMixVolumeMin = -10000, kMixVolumeMax = 0;
// Pan in hundredths of a decibel taken off the other side: -10000 left only, 10000 right only.
constexpr int32_t kMixPanLeft = -10000, kMixPanRight = 10000;
// Playback frequency in Hz (the sample rate the buffer's frames are played at).
constexpr uint32_t kMixFrequencyMin = 100, kMixFrequencyMax = 200000;

struct MixFormat {
  int channels;       // 1 or 2
  int bitsPerSample;  // 8 or 16
  int sampleRate;     // kMixFrequencyMin..kMixFrequencyMax
};

// One locked part of a buffer: it wraps past the end into a second piece when it has to.
struct MixRegion {
  uint8_t* part1;
  uint32_t bytes1;
  uint8_t* part2;  // null when the region does not wrap
  uint32_t bytes2;
};

struct MixBuffer;

// Starts the mixer for a stream of outputRate Hz (kMixOutputRate for the platform output) with
// no buffers. Destroys what a previous run left.
void MixerInit(int outputRate);
// Stops the output (when open) and destroys every buffer.
void MixerShutdown();
// Opens the platform's audio output on the mixer and starts it. 0 or -1 (no sound device).
int MixerOpenOutput();
void MixerCloseOutput();
// True while the platform's output pulls the mixer (MixerOpenOutput succeeded).
bool MixerOutputOpen();
// Mixes `frames` frames of every playing buffer into `samples` (interleaved left, right),
// advancing their play cursors. Sums beyond 16 bits are clamped, never wrapped.
void MixerRender(int16_t* samples, int frames);

// A silent, stopped buffer of `bytes` bytes (whole frames), cursor 0, volume 0, pan 0, frequency
// the format's rate. Null for a bad format or size, when all kMixMaxBuffers are in use, or
// without memory.
MixBuffer* MixCreateBuffer(const MixFormat* format, uint32_t bytes);
// A stream: a buffer that holds no bytes but asks `pull` for each block as it plays. pull writes
// up to `frames` frames of 16-bit stereo at the mixer's output rate into `samples` and returns
// how many it wrote; the rest of the block is silence. Volume, pan, play and stop work as for any
// buffer (a stream loops in the sense that it never ends by itself); locks, positions and the
// frequency do not apply. pull runs on the output thread with the buffer held, so it must be
// quick; MixDestroyBuffer waits for a running pull to end, after which pull is never called
// again. Null when all kMixMaxBuffers are in use or pull is null.
typedef int (*MixPullFunction)(void* user, int16_t* samples, int frames);
MixBuffer* MixCreateStream(MixPullFunction pull, void* user);
void MixDestroyBuffer(MixBuffer* buffer);  // stops it first; null is ignored
uint32_t MixBufferSize(const MixBuffer* buffer);

// Lock `bytes` bytes from `offset` (both inside the buffer, bytes nonzero) for writing; one lock
// at a time. The bytes are the ones that play: writing the part under the play cursor is heard
// as it is written.
int MixLock(MixBuffer* buffer, uint32_t offset, uint32_t bytes, MixRegion* region);
// Ends the lock `region` came from.
int MixUnlock(MixBuffer* buffer, const MixRegion* region);

// Plays from the play cursor: looping wraps at the end, otherwise the buffer stops there and its
// cursor goes back to 0. Playing a playing buffer changes only the looping.
int MixPlay(MixBuffer* buffer, bool looping);
int MixStop(MixBuffer* buffer);  // the cursor stays where it is
bool MixIsPlaying(const MixBuffer* buffer);
// The play cursor: the byte offset of the frame the output has reached.
int MixGetPosition(const MixBuffer* buffer, uint32_t* playCursor);
int MixSetPosition(MixBuffer* buffer, uint32_t byteOffset);  // rounded down to a whole frame

int MixSetVolume(MixBuffer* buffer, int32_t volume);     // kMixVolumeMin..kMixVolumeMax
int MixSetPan(MixBuffer* buffer, int32_t pan);           // kMixPanLeft..kMixPanRight
int MixSetFrequency(MixBuffer* buffer, uint32_t hertz);  // 0: the format's rate
int32_t MixGetVolume(const MixBuffer* buffer);
int32_t MixGetPan(const MixBuffer* buffer);
uint32_t MixGetFrequency(const MixBuffer* buffer);

// The linear gain of a volume or pan attenuation in hundredths of a decibel: 10^(v / 2000), and
// exactly 0 at kMixVolumeMin and below.
double MixGain(int32_t hundredthsDb);
