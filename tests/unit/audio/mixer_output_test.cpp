// The mixer on the headless audio output: the frames' time pulls the stream, and --audio-out
// keeps exactly that much sound in a 16-bit stereo WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "platform/platform.h"
#include "support/run_program.h"

namespace {

// Runs the mixer against the headless platform and reads back the WAV file it leaves, so that time
// pumped, frames pulled and bytes written can be compared exactly. CaptureRun plays a looping tone
// through one platform and mixer session and returns the file's bytes, which the first test checks
// with the little-endian readers. The other two tests drive the platform directly, for pausing and
// for a path that cannot be written. The file is read only after PlatShutdown.
uint32_t Le32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
// The casts to uint8_t stop a byte of 0x80 or more from sign-extending into the upper bits.
uint16_t Le16(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// One headless run: a 441 Hz tone loops while the frames pump `steps` (ms each).
std::string CaptureRun(const std::string& wavPath, const std::vector<uint32_t>& steps) {
  PlatOptions options;
  options.headless = 1;
  options.fixedStep = 1;
  options.audioOutPath = wavPath.c_str();
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(PlatInit(&options), 0);
  MixerInit(kMixOutputRate);
  MixFormat format{2, 16, kMixOutputRate};
  // Two seconds of 4-byte frames. At 441 Hz a cycle is exactly 100 frames, so the loop holds 882
  // whole cycles and wraps without a jump.
  MixBuffer* tone = MixCreateBuffer(&format, 2 * kMixOutputRate * 4);
  EXPECT_NE(tone, nullptr);
  MixRegion region{};
  EXPECT_EQ(MixLock(tone, 0, MixBufferSize(tone), &region), 0);
  for (uint32_t frame = 0; frame < region.bytes1 / 4; ++frame) {
    int16_t v = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * 441 * frame / 44100)));
    for (int c = 0; c < 2; ++c) {
      region.part1[frame * 4 + c * 2] = uint8_t(v);
      region.part1[frame * 4 + c * 2 + 1] = uint8_t(uint16_t(v) >> 8);
    }
  }
  EXPECT_EQ(MixUnlock(tone, &region), 0);
  EXPECT_EQ(MixPlay(tone, true), 0);
  EXPECT_EQ(MixerOpenOutput(), 0);
  for (uint32_t ms : steps) PlatAudioPump(ms);
  MixerCloseOutput();
  MixerShutdown();
  EXPECT_EQ(PlatShutdown(), 0);
  return ReadFile(wavPath);
}

TEST(MixerOutput, HeadlessCaptureHoldsExactlyThePumpedTime) {
  // Several steps show that fractions of a frame carry over: 16, 17 and 17 ms rounded singly would
  // give 705 + 749 + 749 = 2203 frames, not 2205.
  struct Case {
    std::vector<uint32_t> steps;
    uint32_t frames;  // total ms x 44100 / 1000, rounded down once
  } cases[] = {
      {{1000}, 44100},
      {{16, 17, 17}, 2205},
      {{33, 33, 33}, 4365},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 441},
      {{}, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    std::string wav = dir / "out.wav";
    std::string bytes = CaptureRun(wav, c.steps);
    // Fatal, since the reads below index into these bytes. With no steps the file is the 44-byte
    // header alone.
    ASSERT_EQ(bytes.size(), 44 + size_t(c.frames) * 4);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(Le32(bytes, 4), 36 + c.frames * 4);
    EXPECT_EQ(bytes.compare(8, 8, "WAVEfmt "), 0);
    EXPECT_EQ(Le32(bytes, 16), 16u);
    EXPECT_EQ(Le16(bytes, 20), 1);        // PCM
    EXPECT_EQ(Le16(bytes, 22), 2);        // stereo
    EXPECT_EQ(Le32(bytes, 24), 44100u);   // rate
    EXPECT_EQ(Le32(bytes, 28), 176400u);  // bytes per second
    EXPECT_EQ(Le16(bytes, 32), 4);        // block alignment
    EXPECT_EQ(Le16(bytes, 34), 16);       // bits
    EXPECT_EQ(bytes.compare(36, 4, "data"), 0);
    EXPECT_EQ(Le32(bytes, 40), c.frames * 4);
    // The tone itself, sample for sample (it plays at the output's rate).
    for (uint32_t frame = 0; frame < c.frames; ++frame) {
      int16_t v = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * 441 * frame / 44100)));
      ASSERT_EQ(int16_t(Le16(bytes, 44 + frame * 4)), v) << frame;
      ASSERT_EQ(int16_t(Le16(bytes, 46 + frame * 4)), v) << frame;
    }
  }
}

// Only the 100 ms before and after the pause count: 200 ms is 8820 frames, or 35280 bytes after
// the header.
TEST(MixerOutput, PausedStreamPullsNothing) {
  TempDir dir;
  PlatOptions options;
  options.headless = 1;
  std::string wav = dir / "paused.wav";
  options.audioOutPath = wav.c_str();
  ASSERT_EQ(PlatInit(&options), 0);
  MixerInit(kMixOutputRate);
  ASSERT_EQ(MixerOpenOutput(), 0);
  PlatAudioPump(100);
  PlatAudioPause(true);
  PlatAudioPump(500);
  PlatAudioPause(false);
  PlatAudioPump(100);
  MixerShutdown();
  ASSERT_EQ(PlatShutdown(), 0);
  EXPECT_EQ(ReadFile(wav).size(), 44u + 200u * 44100u / 1000u * 4u);
}

// PlatInit still succeeds with a missing folder; the failure is reported by PlatShutdown.
TEST(MixerOutput, AnUnwritableFileFailsTheShutdown) {
  TempDir dir;
  PlatOptions options;
  options.headless = 1;
  std::string wav = dir / "missing-folder/out.wav";
  options.audioOutPath = wav.c_str();
  ASSERT_EQ(PlatInit(&options), 0);
  EXPECT_EQ(PlatShutdown(), -1);
}

}  // namespace
