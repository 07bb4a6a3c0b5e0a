// wav_file.cpp: see wav_file.h.
#include "wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

// Turns 16-bit PCM bytes into float samples per channel and measures stretches of them. ParseWav
// walks the chunks of a WAV file and SoundFromRawPcm16 takes bare samples; both leave the
// splitting to Deinterleave, which needs the channel list sized beforehand. The measuring
// functions work on one channel at a time, and LevelRatioDb compares two through RmsDb. The byte
// readers do no bounds checks, so callers must make sure the bytes exist.
uint32_t Le16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Appends the interleaved 16-bit samples of bytes [at, at + size) to the channels.
void Deinterleave(const std::string& bytes, size_t at, size_t size, WavSound* sound) {
  // Must be at least 1, since the next line divides by it. With 2 channels a frame takes 4 bytes,
  // so 10 bytes give 2 frames and the last 2 bytes are left out.
  const size_t channels = sound->channels.size();
  const size_t frames = size / (2 * channels);
  for (SoundChannel& channel : sound->channels) channel.reserve(channel.size() + frames);
  for (size_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < channels; ++c) {
      // The cast to int16_t restores the sign: bytes FF FF read as 65535 and become -1.
      const int16_t value = int16_t(Le16(bytes, at + (f * channels + c) * 2));
      sound->channels[c].push_back(float(value) / 32768.0f);
    }
}

}  // namespace

bool ParseWav(const std::string& bytes, WavSound* sound, std::string* error) {
  *sound = WavSound();
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return Fail(error, "not a RIFF/WAVE file");
  // The chunks end where the RIFF size says, but never beyond the file.
  const size_t end = std::min(bytes.size(), size_t(Le32(bytes, 4)) + 8);
  bool haveFormat = false;
  int channels = 0;
  for (size_t at = 12; at + 8 <= end;) {
    const std::string id = bytes.substr(at, 4);
    const size_t size = Le32(bytes, at + 4), body = at + 8;
    // The loop condition guarantees body <= end, so the subtraction cannot wrap, and comparing
    // this way avoids adding an unchecked size to body.
    if (size > end - body) return Fail(error, "chunk '" + id + "' runs past the end of the file");
    if (id == "fmt ") {
      if (size < 16) return Fail(error, "format chunk of " + std::to_string(size) + " bytes");
      const uint32_t tag = Le16(bytes, body), bits = Le16(bytes, body + 14);
      channels = int(Le16(bytes, body + 2));
      sound->rate = int(Le32(bytes, body + 4));
      if (tag != 1) return Fail(error, "format tag " + std::to_string(tag) + " is not PCM");
      if (bits != 16) return Fail(error, std::to_string(bits) + "-bit samples, not 16-bit");
      if (channels < 1 || channels > 8 || sound->rate <= 0)
        return Fail(error, "bad channel count or sample rate");
      if (Le16(bytes, body + 12) != uint32_t(channels) * 2)
        return Fail(error, "block alignment does not match the channels");
      haveFormat = true;
    } else if (id == "data") {
      // The channel count comes from the format chunk, so the samples cannot be split without it.
      // The first data chunk ends the parse.
      if (!haveFormat) return Fail(error, "data chunk before the format chunk");
      sound->channels.assign(size_t(channels), SoundChannel());
      Deinterleave(bytes, body, size, sound);
      return true;
    }
    // A 5-byte chunk with its body at 20 is followed by the next header at 20 + 5 + 1 = 26.
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  *sound = WavSound();
  return Fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool ReadWavFile(const std::string& path, WavSound* sound, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *sound = WavSound();
    return Fail(error, "cannot open " + path);
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!ParseWav(bytes.str(), sound, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

WavSound SoundFromRawPcm16(const std::string& bytes, int channels, int rate) {
  WavSound sound;
  sound.rate = rate;
  if (channels < 1) return sound;
  sound.channels.assign(size_t(channels), SoundChannel());
  Deinterleave(bytes, 0, bytes.size(), &sound);
  return sound;
}

double RmsDb(const SoundChannel& channel, size_t begin, size_t end) {
  end = std::min(end, channel.size());
  if (begin >= end) return kSilenceDb;
  double sum = 0;
  for (size_t i = begin; i < end; ++i) sum += double(channel[i]) * channel[i];
  // The logarithm of 0 is minus infinity, so digital silence gets a finite level instead.
  if (sum == 0) return kSilenceDb;
  // The factor is 10 because the mean is of squares: a square wave of amplitude 0.5 has mean 0.25,
  // about -6.02 dB.
  return 10.0 * std::log10(sum / double(end - begin));
}

long Onset(const SoundChannel& channel, float threshold, size_t from) {
  for (size_t i = from; i < channel.size(); ++i)
    if (std::fabs(channel[i]) > threshold) return long(i);
  return -1;
}

long QuietFrom(const SoundChannel& channel, float threshold, size_t length, size_t from) {
  size_t run = 0;
  for (size_t i = from; i < channel.size(); ++i) {
    run = std::fabs(channel[i]) <= threshold ? run + 1 : 0;
    // i is the last sample of the run: with length 3 and i = 7 the quiet began at 5. A louder
    // sample sets the run back to 0.
    if (run == length) return long(i + 1 - length);
  }
  return -1;
}

double ToneFrequency(const SoundChannel& channel, int rate, size_t begin, size_t end) {
  end = std::min(end, channel.size());
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    const float a = channel[i - 1], b = channel[i];
    if (a < 0 && b >= 0) {
      // With a = -0.25 at sample 4 and b = 0.75 at sample 5, the crossing is at 4 + 0.25 = 4.25.
      const double at = double(i - 1) + a / (a - b);  // where the line between them meets 0
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2 || last <= first) return 0;
  // Crossings enclose one period fewer than their number: 5 of them spanning 400 samples at 48000
  // Hz give 4 * 48000 / 400 = 480 Hz.
  return (crossings - 1) * double(rate) / (last - first);
}

double LevelRatioDb(const SoundChannel& a, const SoundChannel& b, size_t begin, size_t end) {
  return RmsDb(a, begin, end) - RmsDb(b, begin, end);
}
