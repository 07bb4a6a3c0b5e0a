// Frame pacing: the 16.16 accumulator, lateness, frame skipping and the rate counters; and how
// RunFrame acts on a skip.
#include <gtest/gtest.h>

#include <vector>

#include "support/engine_fixture.h"
#include "support/game_folder.h"
#include "support/run_program.h"
#include "support/scoped_state.h"
#include "vm/variables.h"

namespace {

using Pacing = HeadlessEngine;

// Frame lengths of `count` frames in which the game itself takes no time.
std::vector<uint32_t> FrameLengths(int count) {
  std::vector<uint32_t> lengths;
  for (int i = 0; i < count; ++i) {
    uint32_t before = gEngine.frameTime;
    EXPECT_FALSE(PaceFrame());
    lengths.push_back(gEngine.frameTime - before);
  }
  return lengths;
}

TEST_F(Pacing, FrameLengthsAddUpToWholeSecondsAtEveryRate) {
  struct Case {
    int fps;
    uint32_t shortFrame, longFrame;
  } cases[] = {{60, 16, 17}, {30, 33, 34}, {24, 41, 42}, {7, 142, 143}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ResetFrameCounters();
    gEngine.framesPerSecond = c.fps;
    for (int second = 0; second < 3; ++second) {
      uint32_t sum = 0;
      for (uint32_t length : FrameLengths(c.fps)) {
        EXPECT_TRUE(length == c.shortFrame || length == c.longFrame) << length;
        sum += length;
      }
      EXPECT_EQ(sum, 1000u);
    }
  }
}

TEST_F(Pacing, AtSixtyFramesTheLengthsFollowTheSixteenSeventeenPattern) {
  std::vector<uint32_t> lengths = FrameLengths(6);
  std::vector<uint32_t> expected = {16, 17, 17, 16, 17, 17};
  EXPECT_EQ(lengths, expected);
}

TEST_F(Pacing, AFrameLateByAQuarterSecondNeitherSkipsNorCatchesUp) {
  FrameLengths(10);
  PlatAdvanceClock(300);  // the window was dragged
  uint32_t now = PlatTimeMs();
  EXPECT_FALSE(PaceFrame());
  EXPECT_EQ(gEngine.frameTime, now) << "the late time is forgotten";
  EXPECT_EQ(gEngine.lastFrameTime, now);
  for (uint32_t length : FrameLengths(5)) EXPECT_GE(length, 16u) << "no frame is rushed";
}

TEST_F(Pacing, AFrameLateByThreeFrameLengthsSkipsWhenSkippingIsOn) {
  struct Case {
    uint32_t extraMs;
    int skipEnabled;
    bool skip;
  } cases[] = {
      {16 + 3 * 16, 1, true},   // late by at least three frame lengths
      {16 + 3 * 16, 0, false},  // skipping switched off
      {16 + 2 * 16, 1, false},  // only two frames late
      {16 + 260, 1, false},     // so late that it counts as on time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraMs);
    ResetFrameCounters();
    gEngine.frameSkipEnabled = c.skipEnabled;
    FrameLengths(3);  // frames of 16, 17, 17; the next one is 16 ms long
    PlatAdvanceClock(c.extraMs);
    uint32_t now = PlatTimeMs();
    EXPECT_EQ(PaceFrame(), c.skip);
    if (c.extraMs < 250 + 16) {
      EXPECT_EQ(gEngine.frameTime, now + (c.extraMs - 16)) << "the reference moves ahead";
    }
  }
}

TEST_F(Pacing, CountsFramesAndDrawsOfEachWholeSecond) {
  // Align to a second boundary, then run two seconds.
  while (PlatTimeMs() % 1000 != 0) PlatAdvanceClock(1);
  ResetFrameCounters();
  for (int i = 0; i < 120; ++i) {
    ++gEngine.drawsThisSecond;
    PaceFrame();
  }
  EXPECT_EQ(gEngine.measuredFps, 60);
  EXPECT_EQ(gEngine.measuredDrawsPerSecond, 60);
}

using Frames = HeadlessEngine;

TEST_F(Frames, ALateFrameSkipsTheNextDrawingButNotItsInterpreterPass) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RunFrame(), 0);
  EXPECT_EQ(gEngine.interpreterPassCount, 3u);
  EXPECT_EQ(gEngine.framesDrawn, 3u);

  PlatAdvanceClock(70);  // this frame ends more than three frame lengths late
  ASSERT_EQ(RunFrame(), 0);
  EXPECT_EQ(gEngine.framesDrawn, 4u) << "the late frame itself still draws";
  ASSERT_EQ(RunFrame(), 0);
  EXPECT_EQ(gEngine.interpreterPassCount, 5u) << "the interpreter runs every frame";
  EXPECT_EQ(gEngine.framesDrawn, 4u) << "the frame after the late one skips drawing";
  ASSERT_EQ(RunFrame(), 0);
  EXPECT_EQ(gEngine.framesDrawn, 5u) << "drawing resumes";
}

TEST_F(Frames, PausedFramesDoNothingAndAQuitEndsThem) {
  gEngine.framePaused = true;
  EXPECT_EQ(RunFrame(), 0);
  EXPECT_EQ(gEngine.interpreterPassCount, 0u);
  gEngine.framePaused = false;
  gEngine.quitRequested = true;
  EXPECT_EQ(RunFrame(), 1);
  EXPECT_EQ(gEngine.interpreterPassCount, 0u);
}

TEST_F(Frames, TheFrameLimitEndsTheRunAfterThatManyFrames) {
  gEngine.frameLimit = 4;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunFrame(), 0);
  EXPECT_EQ(RunFrame(), 1);
  EXPECT_EQ(gEngine.framesRun, 4u);
}

using OsVersion = HeadlessEngine;

TEST_F(OsVersion, AfterStartUpTheCodeIs255) {
  TempDir game;
  ScopedCurrentFolder folder;  // back to the starting folder before the game folder goes
  gEngine.exeDir = game.path + "/";
  gEngine.instanceName = "test:" + game.path;
  WriteGameConfig(game.path);
  ASSERT_TRUE(folder.Enter(game.path));  // the engine runs inside its game folder
  ASSERT_EQ(EngineInit(), 0);
  EXPECT_EQ(gEngine.osVersionCode, 255) << "Linux has no build number";
  EXPECT_EQ(SysReadInt(2, 0), 255) << "the value scripts read";
  EngineShutdown();
}

}  // namespace
