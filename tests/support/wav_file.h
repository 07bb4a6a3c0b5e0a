// wav_file.h: reads the sound a run wrote (a 16-bit PCM WAV file, or the raw samples of an audio
// device) back into one sample vector per channel, and measures it: the level of a stretch of
// time, where sound starts, the frequency of a tone, the balance between two channels.
//
// Samples are floats in -1..1 (a 16-bit value / 32768); levels are in dB relative to full scale
// (a full-scale square wave is 0 dB, a sine of amplitude 0.5 about -9.03 dB). Stretches are
// given as [begin, end) sample positions, clipped to the recording.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using SoundChannel = std::vector<float>;

struct WavSound {
  int rate = 0;
  std::vector<SoundChannel> channels;  // all of the same length

  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
  // The sample position of a time in ms (rounded down), and back.
  size_t At(double ms) const { return ms <= 0 ? 0 : size_t(ms * rate / 1000.0); }
  double Ms(size_t frame) const { return rate ? frame * 1000.0 / rate : 0; }
};

// Reads a RIFF/WAVE file of 16-bit PCM samples. Every chunk size is checked against the file;
// false with the reason in `error` (and an empty sound) for anything else or a damaged file.
bool ParseWav(const std::string& bytes, WavSound* sound, std::string* error);
bool ReadWavFile(const std::string& path, WavSound* sound, std::string* error);
// Raw interleaved 16-bit little-endian samples (what SDL's disk audio driver writes); a last
// incomplete frame is dropped.
WavSound SoundFromRawPcm16(const std::string& bytes, int channels, int rate);

// Level of [begin, end) in dB; kSilenceDb for an empty stretch or digital silence.
constexpr double kSilenceDb = -200.0;
double RmsDb(const SoundChannel& channel, size_t begin, size_t end);
// First position at or after `from` whose magnitude exceeds `threshold` (linear, 0..1), or -1.
long Onset(const SoundChannel& channel, float threshold, size_t from = 0);
// First position at or after `from` that starts `length` samples of quiet (every magnitude at
// most `threshold`), or -1.
long QuietFrom(const SoundChannel& channel, float threshold, size_t length, size_t from);
// Frequency in Hz of the tone in [begin, end): the rising zero crossings, placed between samples
// by linear interpolation, divided into the time they span. 0 with fewer than two crossings.
double ToneFrequency(const SoundChannel& channel, int rate, size_t begin, size_t end);
// Level of `a` minus level of `b` over [begin, end), in dB.
double LevelRatioDb(const SoundChannel& a, const SoundChannel& b, size_t begin, size_t end);
