// The sound buffers and the mixer: gains in hundredths of a decibel, pan, playback frequency
// through the resampler (pitch and level kept, no aliases, no images, seamless loops), clamping
// of the sum, the play cursor and the locked halves of a looping buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/mixer.h"

namespace {

constexpr int kRate = kMixOutputRate;
constexpr double kPi = 3.14159265358979323846;

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { MixerInit(kRate); }
  void TearDown() override { MixerShutdown(); }
};

void Fill(MixBuffer* buffer, const std::vector<int16_t>& samples) {
  MixRegion region;
  ASSERT_EQ(MixLock(buffer, 0, MixBufferSize(buffer), &region), 0);
  ASSERT_EQ(region.bytes1, samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    region.part1[i * 2] = uint8_t(samples[i]);
    region.part1[i * 2 + 1] = uint8_t(uint16_t(samples[i]) >> 8);
  }
  ASSERT_EQ(MixUnlock(buffer, &region), 0);
}

// A buffer of `seconds` of a sine of `hz` at `rate`, the same on every channel.
MixBuffer* Tone(int channels, int rate, double hz, double amplitude, int seconds = 2) {
  MixFormat format{channels, 16, rate};
  MixBuffer* buffer = MixCreateBuffer(&format, uint32_t(seconds * rate * channels * 2));
  if (!buffer) return nullptr;
  std::vector<int16_t> samples(size_t(seconds) * rate * channels);
  for (size_t f = 0; f < samples.size() / channels; ++f)
    for (int c = 0; c < channels; ++c)
      samples[f * channels + c] =
          int16_t(std::lround(amplitude * std::sin(2 * kPi * hz * f / rate)));
  Fill(buffer, samples);
  return buffer;
}

MixBuffer* Constant(int16_t value, int frames) {
  MixFormat format{2, 16, kRate};
  MixBuffer* buffer = MixCreateBuffer(&format, uint32_t(frames * 4));
  if (buffer) Fill(buffer, std::vector<int16_t>(size_t(frames) * 2, value));
  return buffer;
}

std::vector<int16_t> Render(int frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  MixerRender(out.data(), frames);
  return out;
}

double Rms(const std::vector<int16_t>& stereo, int channel) {
  double sum = 0;
  for (size_t i = channel; i < stereo.size(); i += 2) sum += double(stereo[i]) * stereo[i];
  return std::sqrt(sum / double(stereo.size() / 2));
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// The amplitude of the component at `hz` in one channel: the signal correlated with a sine and a
// cosine under a Hann window, which keeps a loud tone elsewhere from leaking into the measure and
// makes it fall off within a fraction of a hertz of `hz`.
double ToneAmplitude(const std::vector<int16_t>& stereo, int channel, double hz) {
  const size_t n = stereo.size() / 2;
  double re = 0, im = 0, weights = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n));
    const double a = 2 * kPi * hz * double(i) / kRate;
    re += w * stereo[i * 2 + channel] * std::cos(a);
    im += w * stereo[i * 2 + channel] * std::sin(a);
    weights += w;
  }
  return 2 * std::sqrt(re * re + im * im) / weights;
}

int ZeroCrossings(const std::vector<int16_t>& stereo, int channel) {
  int count = 0;
  for (size_t i = channel + 2; i < stereo.size(); i += 2)
    if ((stereo[i - 2] < 0) != (stereo[i] < 0)) ++count;
  return count;
}

uint32_t Cursor(MixBuffer* buffer) {
  uint32_t cursor = 0xDEADBEEF;
  EXPECT_EQ(MixGetPosition(buffer, &cursor), 0);
  return cursor;
}

TEST_F(MixerTest, VolumeAttenuatesByHundredthsOfADecibel) {
  struct Case {
    int32_t volume;
    double expectedDb;
  } cases[] = {{0, 0}, {-600, -6}, {-2000, -20}, {-4000, -40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    MixerInit(kRate);
    MixBuffer* buffer = Tone(2, kRate, 441, 20000);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(MixSetVolume(buffer, c.volume), 0);
    ASSERT_EQ(MixPlay(buffer, true), 0);
    std::vector<int16_t> out = Render(kRate);
    double full = 20000 / std::sqrt(2.0);
    EXPECT_NEAR(Db(Rms(out, 0) / full), c.expectedDb, 1.0);
    EXPECT_NEAR(Db(Rms(out, 1) / full), c.expectedDb, 1.0);
  }
}

TEST_F(MixerTest, MinimumVolumeIsSilence) {
  MixBuffer* buffer = Tone(2, kRate, 441, 32000);
  ASSERT_EQ(MixSetVolume(buffer, kMixVolumeMin), 0);
  ASSERT_EQ(MixPlay(buffer, true), 0);
  std::vector<int16_t> out = Render(4410);
  EXPECT_EQ(Rms(out, 0), 0);
  EXPECT_EQ(Rms(out, 1), 0);
}

TEST_F(MixerTest, PanAttenuatesTheOtherSide) {
  struct Case {
    int channels;
    int32_t pan;
    double leftDb, rightDb;  // -1000: silent
    int rate = kRate;        // other rates go through the resampler
  } cases[] = {
      {2, 0, 0, 0},          {2, -2000, 0, -20},     {2, 600, -6, 0},
      {2, 10000, -1000, 0},  {2, -10000, 0, -1000},  {1, 0, 0, 0},
      {1, -600, 0, -6},      {1, 4000, -40, 0},
      {2, 600, -6, 0, 22050},  {1, -2000, 0, -20, 22050},
      {2, -10000, 0, -1000, 48000},  {1, 4000, -40, 0, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate << " Hz, pan "
                                    << c.pan);
    MixerInit(kRate);
    MixBuffer* buffer = Tone(c.channels, c.rate, 441, 20000);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(MixSetPan(buffer, c.pan), 0);
    ASSERT_EQ(MixPlay(buffer, true), 0);
    std::vector<int16_t> out = Render(kRate);
    double full = 20000 / std::sqrt(2.0);
    double expected[2] = {c.leftDb, c.rightDb};
    for (int side = 0; side < 2; ++side) {
      if (expected[side] == -1000)
        EXPECT_EQ(Rms(out, side), 0) << "side " << side;
      else
        EXPECT_NEAR(Db(Rms(out, side) / full), expected[side], 1.0) << "side " << side;
    }
  }
}

// A new volume does not jump: over the next block of 512 frames the level moves in even steps
// from the old to the new, whether the buffer is copied or resampled (a constant comes out of
// the resampler as it went in).
TEST_F(MixerTest, AVolumeChangeRampsOverOneBlock) {
  struct Case {
    int channels;
    uint32_t frequency;
  } cases[] = {{2, 44100}, {1, 44100}, {2, 22050}, {1, 33075}, {2, 66150}, {1, 88200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.frequency);
    MixerInit(kRate);
    MixFormat format{c.channels, 16, kRate};
    MixBuffer* buffer = MixCreateBuffer(&format, uint32_t(4000 * c.channels * 2));
    ASSERT_NE(buffer, nullptr);
    Fill(buffer, std::vector<int16_t>(size_t(4000) * c.channels, 16000));
    ASSERT_EQ(MixSetFrequency(buffer, c.frequency), 0);
    ASSERT_EQ(MixPlay(buffer, true), 0);
    std::vector<int16_t> before = Render(1000);
    EXPECT_EQ(before.back(), 16000);
    ASSERT_EQ(MixSetVolume(buffer, -600), 0);  // half the amplitude, near enough
    std::vector<int16_t> out = Render(1024);
    const double low = 16000 * MixGain(-600);
    const double perFrame = (16000 - low) / 512;
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      EXPECT_NEAR(out[side], 16000, 1);
      for (int i = 1; i < 512; ++i)
        ASSERT_NEAR(out[size_t(i) * 2 + side] - out[size_t(i - 1) * 2 + side], -perFrame, 1.01)
            << i;
      for (int i = 512; i < 1024; ++i) ASSERT_NEAR(out[size_t(i) * 2 + side], low, 0.51) << i;
    }
  }
}

TEST_F(MixerTest, FrequencyChangesThePitch) {
  struct Case {
    int bufferRate;
    double toneHz;
    uint32_t frequency;  // 0: the buffer's own rate
    double heardHz;
  } cases[] = {
      {44100, 441, 0, 441},        {44100, 441, 66150, 661.5}, {44100, 441, 22050, 220.5},
      {22050, 300, 0, 300},        {22050, 300, 33075, 450},   {48000, 1000, 0, 1000},
      {44100, 1000, 88200, 2000},
      // High in the band, where an interpolator loses level: up (22050 Hz, at 1x and 1.5x),
      // down (48000 Hz) and at 1.5x of the output rate.
      {22050, 7000, 0, 7000},      {22050, 7000, 33075, 10500}, {48000, 12000, 0, 12000},
      {44100, 10000, 66150, 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bufferRate << " Hz buffer at " << c.frequency);
    MixerInit(kRate);
    MixBuffer* buffer = Tone(1, c.bufferRate, c.toneHz, 16000);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(MixSetFrequency(buffer, c.frequency), 0);
    ASSERT_EQ(MixPlay(buffer, true), 0);
    std::vector<int16_t> out = Render(kRate);  // one second
    EXPECT_NEAR(ZeroCrossings(out, 0), 2 * c.heardHz, 2);
    // A real resampler keeps the tone's level, all of it at the frequency heard (the measure
    // falls by more than a decibel half a hertz off).
    EXPECT_NEAR(Db(Rms(out, 0) / (16000 / std::sqrt(2.0))), 0, 0.5);
    EXPECT_NEAR(Db(ToneAmplitude(out, 0, c.heardHz) / 16000), 0, 0.5);
  }
}

// Played at the output rate, whatever the format's own rate, every frame comes out as written:
// 16-bit and 8-bit, mono and stereo, across the wrap of a loop, and after another frequency left
// the play position between two frames (it goes on from the nearest frame).
TEST_F(MixerTest, AtItsOwnRateABufferPlaysSampleForSample) {
  struct Case {
    int channels, bits, rate;
    bool looping;
    uint32_t before;  // a frequency played for 100 frames first (ending 0.03 past a frame); 0: none
  } cases[] = {
      {2, 16, kRate, false, 0}, {1, 16, kRate, false, 0}, {2, 8, kRate, false, 0},
      {1, 8, 22050, false, 0},  {2, 16, 22050, true, 0},  {1, 16, kRate, true, 30000},
  };
  const int frames = 1000;
  // Every sample differs from its neighbours, so a frame out of place shows; 8-bit samples keep
  // the high byte.
  auto written = [](int frame, int channel, int bits) {
    const int16_t v = int16_t(uint16_t(frame * 2741 + channel * 977 + 12345));
    return bits == 16 ? v : int16_t(v & 0xFF00);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits, "
                                    << c.rate << (c.looping ? " Hz, looping" : " Hz"));
    MixerInit(kRate);
    const int align = c.channels * c.bits / 8;
    MixFormat format{c.channels, c.bits, c.rate};
    MixBuffer* buffer = MixCreateBuffer(&format, uint32_t(frames * align));
    ASSERT_NE(buffer, nullptr);
    MixRegion region{};
    ASSERT_EQ(MixLock(buffer, 0, MixBufferSize(buffer), &region), 0);
    for (int f = 0; f < frames; ++f) {
      for (int ch = 0; ch < c.channels; ++ch) {
        const uint16_t v = uint16_t(written(f, ch, c.bits));
        uint8_t* at = region.part1 + f * align + ch * c.bits / 8;
        if (c.bits == 16) {
          at[0] = uint8_t(v);
          at[1] = uint8_t(v >> 8);
        } else {
          at[0] = uint8_t((v >> 8) ^ 0x80);  // unsigned: 128 is zero
        }
      }
    }
    ASSERT_EQ(MixUnlock(buffer, &region), 0);
    int start = 0;
    if (c.before) {
      ASSERT_EQ(MixSetFrequency(buffer, c.before), 0);
      ASSERT_EQ(MixPlay(buffer, c.looping), 0);
      Render(100);
      start = int(Cursor(buffer)) / align;
      ASSERT_GT(start, 0);
    }
    ASSERT_EQ(MixSetFrequency(buffer, kRate), 0);
    ASSERT_EQ(MixPlay(buffer, c.looping), 0);
    // Half a buffer more than the buffer: a loop wraps, a buffer played once ends in silence.
    const int rendered = frames * 3 / 2;
    std::vector<int16_t> out = Render(rendered);
    std::vector<int16_t> expected(size_t(rendered) * 2, 0);
    for (int i = 0; i < rendered; ++i) {
      const int f = start + i;
      if (!c.looping && f >= frames) break;
      expected[size_t(i) * 2] = written(f % frames, 0, c.bits);
      expected[size_t(i) * 2 + 1] = written(f % frames, c.channels - 1, c.bits);
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(MixIsPlaying(buffer), c.looping);
  }
}

// What the output must not hear. Played faster than the output rate, a tone above the output's
// Nyquist frequency is filtered out instead of folding back to a lower one (an interpolator lets
// 20 kHz at 1.5x through as an alias at 14.1 kHz); played from a lower rate, a tone high in its
// band leaves no image mirrored about that rate's Nyquist frequency. The wanted tone, if any,
// keeps its level.
TEST_F(MixerTest, ResamplingLeavesNoAliasesAndNoImages) {
  struct Case {
    int bufferRate;
    double toneHz;
    uint32_t frequency;
    double unwantedHz;  // where the alias or image would land
    double heardHz;     // the tone as heard; 0 when it lies above the output's Nyquist frequency
  } cases[] = {
      // Decimation: 44100 Hz buffers at 1.5x and 2x, a 22050 Hz one at 3x, a 48000 Hz one at
      // 1.5x. The first tone lands at 24 kHz, just above the output's 22.05 kHz.
      {44100, 16000, 66150, 20100, 0},
      {44100, 20000, 66150, 14100, 0},
      {22050, 10000, 66150, 14100, 0},
      {44100, 12000, 88200, 20100, 0},
      {48000, 21000, 72000, 12600, 0},
      // Upsampling: 22050 Hz and 11025 Hz buffers at their own rate, 8 kHz at 1.5x.
      {22050, 8000, 0, 14050, 8000},
      {11025, 4000, 0, 7025, 4000},
      {8000, 3000, 12000, 7500, 4500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.toneHz << " Hz in a " << c.bufferRate << " Hz buffer at "
                                    << c.frequency);
    MixerInit(kRate);
    MixBuffer* buffer = Tone(1, c.bufferRate, c.toneHz, 16000);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(MixSetFrequency(buffer, c.frequency), 0);
    ASSERT_EQ(MixPlay(buffer, true), 0);
    std::vector<int16_t> out = Render(kRate);
    const double unwanted = Db(ToneAmplitude(out, 0, c.unwantedHz) / 16000);
    EXPECT_LT(unwanted, -60) << "at " << c.unwantedHz << " Hz";
    if (c.heardHz == 0) {  // nothing at all should be left
      EXPECT_LT(Db(Rms(out, 0) / (16000 / std::sqrt(2.0))), -60);
    } else {
      EXPECT_NEAR(Db(ToneAmplitude(out, 0, c.heardHz) / 16000), 0, 0.5);
    }
  }
}

// A looping buffer wraps without a seam: a sine of whole cycles, resampled, comes out as a
// smooth sine even where the loop starts over, including loops shorter than the filter (25
// frames). The second difference of a sine never exceeds amplitude x (2 sin(w / 2))^2; a click
// at the seam would show as a spike far above it.
TEST_F(MixerTest, LoopsWrapWithoutASeam) {
  struct Case {
    int bufferRate, frames;
    double toneHz;  // a whole number of cycles in `frames`
    uint32_t frequency;
  } cases[] = {
      {22050, 2205, 300, 33075},  {22050, 2205, 300, 44100}, {44100, 4410, 1000, 66150},
      {48000, 4800, 500, 0},      {22050, 25, 882, 33075},   {22050, 25, 882, 66150},
      {44100, 49, 900, 88200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.bufferRate << " Hz played at "
                                    << c.frequency);
    MixerInit(kRate);
    MixFormat format{2, 16, c.bufferRate};
    MixBuffer* buffer = MixCreateBuffer(&format, uint32_t(c.frames * 4));
    ASSERT_NE(buffer, nullptr);
    std::vector<int16_t> samples(size_t(c.frames) * 2);
    for (int f = 0; f < c.frames; ++f)
      samples[size_t(f) * 2] = samples[size_t(f) * 2 + 1] =
          int16_t(std::lround(16000 * std::sin(2 * kPi * c.toneHz * f / c.bufferRate)));
    Fill(buffer, samples);
    ASSERT_EQ(MixSetFrequency(buffer, c.frequency), 0);
    ASSERT_EQ(MixPlay(buffer, true), 0);
    Render(100);  // past the start, where a loop has no past yet
    std::vector<int16_t> out = Render(kRate / 4);
    const uint32_t played = c.frequency ? c.frequency : uint32_t(c.bufferRate);
    const double w = 2 * kPi * c.toneHz * played / c.bufferRate / kRate;
    const double limit = 16000 * std::pow(2 * std::sin(w / 2), 2) + 6;
    double worst = 0;
    for (int channel = 0; channel < 2; ++channel)
      for (size_t i = 2 + channel; i + 2 < out.size(); i += 2)
        worst = std::max(worst, std::fabs(double(out[i + 2]) - 2 * out[i] + out[i - 2]));
    EXPECT_LT(worst, limit);
    EXPECT_GT(Rms(out, 0), 16000 / std::sqrt(2.0) * 0.9) << "the tone is there";
  }
}

// A buffer played once stops after its last frame at any frequency: as many output frames as its
// frames last at that rate, then silence, the buffer stopped and its cursor back at 0.
TEST_F(MixerTest, APlayOnceBufferStopsAtItsEndAtAnyFrequency) {
  struct Case {
    uint32_t frequency;
    int outputFrames;  // ceil(100 frames x 44100 / frequency)
  } cases[] = {{44100, 100}, {22050, 200}, {66150, 67}, {88200, 50}, {32000, 138}, {200000, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    MixerInit(kRate);
    MixBuffer* buffer = Constant(10000, 100);
    ASSERT_EQ(MixSetFrequency(buffer, c.frequency), 0);
    ASSERT_EQ(MixPlay(buffer, false), 0);
    std::vector<int16_t> out = Render(400);
    EXPECT_FALSE(MixIsPlaying(buffer));
    EXPECT_EQ(Cursor(buffer), 0u);
    EXPECT_NE(out[size_t(c.outputFrames - 1) * 2], 0) << "the last frame";
    for (size_t i = size_t(c.outputFrames) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    // The middle of the buffer is the constant as written, give or take the ripple of the
    // filter's edge when the buffer is hardly longer than the filter.
    EXPECT_NEAR(out[size_t(c.outputFrames / 2) * 2], 10000, 50);
  }
}

TEST_F(MixerTest, SumsClampInsteadOfWrapping) {
  struct Case {
    int16_t a, b, expected;
  } cases[] = {
      {30000, 30000, 32767}, {-30000, -30000, -32768}, {32767, 1, 32767},
      {-32768, -1, -32768},  {20000, -30000, -10000},  {16000, 16000, 32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
    MixerInit(kRate);
    MixBuffer* first = Constant(c.a, 1000);
    MixBuffer* second = Constant(c.b, 1000);
    ASSERT_EQ(MixPlay(first, true), 0);
    ASSERT_EQ(MixPlay(second, true), 0);
    std::vector<int16_t> out = Render(3000);
    for (int16_t sample : out) ASSERT_EQ(sample, c.expected);
  }
}

TEST_F(MixerTest, PlayCursorFollowsTheOutput) {
  // Two seconds of 16-bit stereo: 352800 bytes, halves of 176400.
  MixBuffer* buffer = Constant(0, 2 * kRate);
  ASSERT_EQ(Cursor(buffer), 0u);
  Render(kRate);
  EXPECT_EQ(Cursor(buffer), 0u) << "a stopped buffer does not move";
  ASSERT_EQ(MixPlay(buffer, true), 0);
  struct Step {
    int frames;
    uint32_t cursor;
  } steps[] = {{1, 4},          {kRate - 1, 176400},    {kRate / 2, 264600},
               {kRate, 88200}, {3 * kRate, 264600}};
  for (const Step& step : steps) {
    Render(step.frames);
    EXPECT_EQ(Cursor(buffer), step.cursor) << step.frames;
  }
  ASSERT_EQ(MixStop(buffer), 0);
  Render(1000);
  EXPECT_EQ(Cursor(buffer), 264600u);
  // Twice the rate: the cursor moves twice as fast.
  ASSERT_EQ(MixSetFrequency(buffer, 2 * kRate), 0);
  ASSERT_EQ(MixSetPosition(buffer, 7), 0);
  EXPECT_EQ(Cursor(buffer), 4u) << "whole frames only";
  ASSERT_EQ(MixPlay(buffer, true), 0);
  Render(kRate / 2);
  EXPECT_EQ(Cursor(buffer), 4u + 176400u);
}

TEST_F(MixerTest, APlayOnceBufferStopsAtItsEndAndRewinds) {
  MixBuffer* buffer = Constant(1000, 100);
  ASSERT_EQ(MixPlay(buffer, false), 0);
  std::vector<int16_t> out = Render(300);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i < 200 ? 1000 : 0) << i;
  EXPECT_FALSE(MixIsPlaying(buffer));
  EXPECT_EQ(Cursor(buffer), 0u);
}

TEST_F(MixerTest, LocksCoverHalvesAndWrapAtTheEnd) {
  MixBuffer* buffer = Constant(0, 2 * kRate);
  struct Case {
    uint32_t offset, bytes;
    uint32_t bytes1, bytes2;
  } cases[] = {
      {0, 176400, 176400, 0},
      {176400, 176400, 176400, 0},
      {300000, 100000, 52800, 47200},
      {352796, 352800, 4, 352796},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    MixRegion region{};
    ASSERT_EQ(MixLock(buffer, c.offset, c.bytes, &region), 0);
    EXPECT_EQ(region.bytes1, c.bytes1);
    EXPECT_EQ(region.bytes2, c.bytes2);
    EXPECT_EQ(region.part2 != nullptr, c.bytes2 != 0);
    MixRegion again{};
    EXPECT_EQ(MixLock(buffer, 0, 4, &again), -1) << "one lock at a time";
    ASSERT_EQ(MixUnlock(buffer, &region), 0);
  }
  MixRegion region{};
  EXPECT_EQ(MixLock(buffer, 352800, 4, &region), -1);
  EXPECT_EQ(MixLock(buffer, 0, 352804, &region), -1);
  EXPECT_EQ(MixLock(buffer, 0, 0, &region), -1);
}

// The streaming pattern: while one half plays, the other is refilled through a lock.
TEST_F(MixerTest, HalvesRefilledWhileTheOtherPlays) {
  MixBuffer* buffer = Constant(0, 2 * kRate);
  const uint32_t half = 176400;
  auto fillHalf = [&](uint32_t offset, int16_t value) {
    MixRegion region{};
    ASSERT_EQ(MixLock(buffer, offset, half, &region), 0);
    for (uint32_t i = 0; i < region.bytes1; i += 2) {
      region.part1[i] = uint8_t(value);
      region.part1[i + 1] = uint8_t(uint16_t(value) >> 8);
    }
    ASSERT_EQ(MixUnlock(buffer, &region), 0);
  };
  fillHalf(0, 100);
  fillHalf(half, 200);
  ASSERT_EQ(MixPlay(buffer, true), 0);
  const int16_t expected[] = {100, 200, 300, 400, 500};
  int16_t next = 300;
  for (int16_t value : expected) {
    SCOPED_TRACE(value);
    // Render a second in blocks the size of a device's, refilling the half just left behind.
    uint32_t before = Cursor(buffer);
    for (int done = 0; done < kRate; done += 1024) {
      std::vector<int16_t> out = Render(std::min(1024, kRate - done));
      for (int16_t sample : out) ASSERT_EQ(sample, value);
    }
    uint32_t after = Cursor(buffer);
    EXPECT_EQ(after, (before + half) % (2 * half));
    fillHalf(before, next);
    next = int16_t(next + 100);
  }
}

TEST_F(MixerTest, BadArgumentsAreRefused) {
  const MixFormat bad[] = {{3, 16, kRate}, {0, 16, kRate}, {2, 24, kRate}, {2, 16, 50},
                           {2, 16, 300000}};
  for (const MixFormat& format : bad) EXPECT_EQ(MixCreateBuffer(&format, 4000), nullptr);
  MixFormat format{2, 16, kRate};
  EXPECT_EQ(MixCreateBuffer(&format, 4002), nullptr) << "not whole frames";
  EXPECT_EQ(MixCreateBuffer(&format, 0), nullptr);
  MixBuffer* buffer = MixCreateBuffer(&format, 4000);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(MixSetVolume(buffer, 1), -1);
  EXPECT_EQ(MixSetVolume(buffer, -10001), -1);
  EXPECT_EQ(MixSetPan(buffer, 10001), -1);
  EXPECT_EQ(MixSetPan(buffer, -10001), -1);
  EXPECT_EQ(MixSetFrequency(buffer, 99), -1);
  EXPECT_EQ(MixSetFrequency(buffer, 200001), -1);
  EXPECT_EQ(MixSetPosition(buffer, 4000), -1);
  MixDestroyBuffer(buffer);
  EXPECT_EQ(MixPlay(buffer, true), -1) << "a destroyed buffer is gone";
}

TEST_F(MixerTest, EightBitBuffersAreUnsigned) {
  MixFormat format{1, 8, kRate};
  MixBuffer* buffer = MixCreateBuffer(&format, 100);
  MixRegion region{};
  ASSERT_EQ(MixLock(buffer, 0, 100, &region), 0);
  const uint8_t values[] = {0, 64, 128, 192, 255};
  for (int i = 0; i < 100; ++i) region.part1[i] = values[i % 5];
  ASSERT_EQ(MixUnlock(buffer, &region), 0);
  ASSERT_EQ(MixPlay(buffer, false), 0);
  std::vector<int16_t> out = Render(5);
  const int16_t expected[] = {-32768, -16384, 0, 16384, 32512};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[i * 2], expected[i]);
    EXPECT_EQ(out[i * 2 + 1], expected[i]);
  }
}

TEST_F(MixerTest, BuffersRunOutAtTheLimit) {
  MixFormat format{1, 16, kRate};
  std::vector<MixBuffer*> made;
  for (int i = 0; i < kMixMaxBuffers; ++i) {
    MixBuffer* b = MixCreateBuffer(&format, 2);
    ASSERT_NE(b, nullptr) << i;
    made.push_back(b);
  }
  EXPECT_EQ(MixCreateBuffer(&format, 2), nullptr);
  MixDestroyBuffer(made[7]);
  EXPECT_NE(MixCreateBuffer(&format, 2), nullptr) << "a destroyed slot is used again";
}

// The output thread renders while the owner creates, writes, controls and destroys buffers: no
// call waits for the other side for long, and nothing the renderer touches goes away under it.
TEST_F(MixerTest, RendersWhileTheOwnerChangesBuffers) {
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread output([&] {
    std::vector<int16_t> out(256 * 2);
    while (!stop.load()) {
      MixerRender(out.data(), 256);
      blocks.fetch_add(1);
    }
  });
  MixFormat format{2, 16, kRate};
  for (int round = 0; round < 2000; ++round) {
    MixBuffer* buffer = MixCreateBuffer(&format, 4096);
    ASSERT_NE(buffer, nullptr);
    MixRegion region{};
    ASSERT_EQ(MixLock(buffer, uint32_t(round * 4 % 4096), 2048, &region), 0);
    std::memset(region.part1, round & 0xFF, region.bytes1);
    ASSERT_EQ(MixUnlock(buffer, &region), 0);
    ASSERT_EQ(MixPlay(buffer, round % 2 == 0), 0);
    ASSERT_EQ(MixSetVolume(buffer, -(round % 10000)), 0);
    ASSERT_EQ(MixSetPan(buffer, round % 20001 - 10000), 0);
    ASSERT_EQ(MixSetFrequency(buffer, uint32_t(8000 + round * 50)), 0);
    ASSERT_EQ(MixSetPosition(buffer, uint32_t(round * 8 % 4096)), 0);
    if (round % 3 == 0) MixStop(buffer);
    MixDestroyBuffer(buffer);
  }
  while (blocks.load() < 10) std::this_thread::yield();
  stop = true;
  output.join();
}

}  // namespace

namespace {

// A stream's source: counts up from `next` in both channels and delivers at most `limit` frames
// in all (then the stream runs dry).
struct CountingSource {
  int next = 0;
  int limit = 1 << 30;
  int calls = 0;
  static int Pull(void* user, int16_t* samples, int frames) {
    auto* s = static_cast<CountingSource*>(user);
    ++s->calls;
    const int n = std::min(frames, s->limit);
    for (int i = 0; i < n; ++i) samples[i * 2] = samples[i * 2 + 1] = int16_t(s->next++);
    s->limit -= n;
    return n;
  }
};

TEST_F(MixerTest, AStreamPlaysWhatItsSourceDeliversAndSilenceAfter) {
  CountingSource source;
  source.limit = 700;
  MixBuffer* stream = MixCreateStream(CountingSource::Pull, &source);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(Render(100) == std::vector<int16_t>(200, 0)) << "a stopped stream is not pulled";
  EXPECT_EQ(source.calls, 0);
  ASSERT_EQ(MixPlay(stream, false), 0);
  std::vector<int16_t> out = Render(1000);
  for (int i = 0; i < 1000; ++i) {
    const int16_t expected = int16_t(i < 700 ? i : 0);
    ASSERT_EQ(out[i * 2], expected) << i;
    ASSERT_EQ(out[i * 2 + 1], expected) << i;
  }
  EXPECT_TRUE(MixIsPlaying(stream)) << "a stream never ends by itself";
  // Locks, positions and the frequency have no meaning for a stream.
  MixRegion region;
  EXPECT_EQ(MixLock(stream, 0, 4, &region), -1);
  EXPECT_EQ(MixSetPosition(stream, 0), -1);
  EXPECT_EQ(MixSetFrequency(stream, 22050), -1);
  MixDestroyBuffer(stream);
  const int calls = source.calls;
  Render(512);
  EXPECT_EQ(source.calls, calls) << "no pull after the stream is destroyed";
  EXPECT_EQ(MixCreateStream(nullptr, &source), nullptr);
}

TEST_F(MixerTest, AStreamsVolumeAndPanWorkAsForAnyBuffer) {
  struct Tone {
    size_t at = 0;
    static int Pull(void* user, int16_t* samples, int frames) {
      auto* t = static_cast<Tone*>(user);
      for (int i = 0; i < frames; ++i, ++t->at)
        samples[i * 2] = samples[i * 2 + 1] =
            int16_t(std::lround(16000 * std::sin(2 * kPi * 441 * double(t->at) / kRate)));
      return frames;
    }
  } tone;
  MixBuffer* stream = MixCreateStream(Tone::Pull, &tone);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(MixPlay(stream, true), 0);
  Render(kRate / 10);
  const double full = Rms(Render(kRate), 0);
  ASSERT_EQ(MixSetVolume(stream, -1204), 0);
  Render(kRate / 10);
  EXPECT_NEAR(Db(Rms(Render(kRate), 0) / full), -12.04, 0.01);
  ASSERT_EQ(MixSetPan(stream, kMixPanLeft), 0);
  Render(kRate / 10);
  std::vector<int16_t> left = Render(kRate);
  EXPECT_NEAR(Db(Rms(left, 0) / full), -12.04, 0.01);
  EXPECT_EQ(Rms(left, 1), 0.0);
  MixDestroyBuffer(stream);
}

}  // namespace
