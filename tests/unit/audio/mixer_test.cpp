// The sound buffers and the mixer: gains in hundredths of a decibel, pan, playback frequency,
// clamping of the sum, the play cursor and the locked halves of a looping buffer.
#include <gtest/gtest.h>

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
      samples[f * channels + c] = int16_t(std::lround(amplitude * std::sin(2 * kPi * hz * f / rate)));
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
  } cases[] = {
      {2, 0, 0, 0},          {2, -2000, 0, -20},     {2, 600, -6, 0},
      {2, 10000, -1000, 0},  {2, -10000, 0, -1000},  {1, 0, 0, 0},
      {1, -600, 0, -6},      {1, 4000, -40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, pan " << c.pan);
    MixerInit(kRate);
    MixBuffer* buffer = Tone(c.channels, kRate, 441, 20000);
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
    // A real resampler keeps the tone's level.
    EXPECT_NEAR(Db(Rms(out, 0) / (16000 / std::sqrt(2.0))), 0, 0.5);
  }
}

TEST_F(MixerTest, AtItsOwnRateABufferPlaysSampleForSample) {
  MixFormat format{2, 16, kRate};
  MixBuffer* buffer = MixCreateBuffer(&format, 1000 * 4);
  std::vector<int16_t> samples(2000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 37 - 32768);
  Fill(buffer, samples);
  ASSERT_EQ(MixPlay(buffer, false), 0);
  std::vector<int16_t> out = Render(1000);
  EXPECT_EQ(out, samples);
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
  } steps[] = {{1, 4}, {kRate - 1, 176400}, {kRate / 2, 264600}, {kRate, 88200}, {3 * kRate, 264600}};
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
