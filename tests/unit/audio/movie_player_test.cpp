// The FFmpeg movie player driven the way the engine's frame loop drives it, on the headless
// platform under the virtual clock: the files it refuses, what it says of a movie, which picture
// it hands out at which time, when a movie ends, the sound it plays and its volume, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/mixer.h"
#include "audio/movie_player.h"
#include "platform/platform.h"
#include "support/movie_file.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace {

// The size pictures are asked for: not the movies' own, so every picture is scaled.
constexpr int kOutWidth = 128, kOutHeight = 96;
// A frame loop that has not seen the end by then never will.
constexpr int kMaxSteps = 600;

// A movie of `frames` numbered pictures at `fps` (none when frames is 0) and `soundMs` of a
// 440 Hz mono tone at half scale (none when 0). The path, or "" after a failure.
std::string MakeMovie(const TempDir& dir, const std::string& name, int frames, int fps,
                      int soundMs, TestMovieVideo video = kTestVideoMpeg4) {
  TestMovieRecipe recipe;
  recipe.fps = fps;
  recipe.frames = frames;
  recipe.video = frames > 0 ? video : kTestVideoNone;
  if (soundMs > 0) {
    recipe.audio.channels = 1;
    recipe.audio.sampleRate = 48000;
    recipe.audio.frequency = 440;
    recipe.audio.amplitude = 0.5;
    recipe.audio.durationMs = soundMs;
  }
  const std::string path = dir / name;
  std::string error;
  if (!MakeTestMovie(path, recipe, &error)) {
    ADD_FAILURE() << name << ": " << error;
    return "";
  }
  return path;
}

// One engine frame of a loop running at `rate` frames a second: whole ms that add up exactly.
uint32_t StepMs(int step, int rate) {
  return uint32_t((step + 1) * 1000 / rate - step * 1000 / rate);
}

// The time of a frame passing: the clock moves on and the sound output pulls that much.
void AdvanceFrame(uint32_t ms) {
  PlatSleep(ms);
  PlatAudioPump(ms);
}

// A picture as the frame loop took it.
struct Taken {
  int64_t index = 0, timeMs = 0;
  int64_t clockMs = 0;  // the movie's clock when it was taken
  int colour = -1;      // the numbered colour it shows everywhere, -1 none, -2 not one colour
};

Taken Describe(MoviePlayer* player, const MovieFrame& frame) {
  Taken t;
  t.index = frame.index;
  t.timeMs = frame.timeMs;
  t.clockMs = MovieClockMs(player);
  EXPECT_EQ(frame.width, kOutWidth);
  EXPECT_EQ(frame.height, kOutHeight);
  EXPECT_GE(frame.strideBytes, kOutWidth * 4);
  t.colour = RecogniseTestFrame(
      TestPixelAt(frame.pixels, frame.strideBytes, kOutWidth / 2, kOutHeight / 2));
  for (auto [x, y] : {std::pair{0, 0}, {kOutWidth - 1, 0}, {0, kOutHeight - 1},
                      {kOutWidth - 1, kOutHeight - 1}})
    if (RecogniseTestFrame(TestPixelAt(frame.pixels, frame.strideBytes, x, y)) != t.colour)
      t.colour = -2;
  return t;
}

// A movie played by the frame loop from its start.
struct Playback {
  std::vector<Taken> frames;
  int64_t finishedClockMs = -1;  // the clock when MovieFinished first said true (-1: never)
  int64_t lastUnfinishedMs = -1;  // the clock the last time it said false
};

// One frame of the loop: is the movie over, else take the frame that is due. True when over.
bool LoopStep(MoviePlayer* player, Playback* run) {
  if (MovieFinished(player)) {
    if (run->finishedClockMs < 0) run->finishedClockMs = MovieClockMs(player);
    return true;
  }
  run->lastUnfinishedMs = MovieClockMs(player);
  MovieFrame frame;
  if (MovieTakeFrame(player, &frame)) run->frames.push_back(Describe(player, frame));
  return false;
}

// Plays a started movie to its end at `rate` engine frames a second.
Playback PlayToTheEnd(MoviePlayer* player, int rate) {
  Playback run;
  for (int step = 0; step < kMaxSteps && !LoopStep(player, &run); ++step)
    AdvanceFrame(StepMs(step, rate));
  return run;
}

// Every numbered picture came once, in order, at its time, the first step it was due.
void ExpectEveryFrameOnTime(const Playback& run, int frames, int fps, int rate) {
  ASSERT_EQ(int(run.frames.size()), frames);
  const int64_t stepMs = (1000 + rate - 1) / rate;
  for (int i = 0; i < frames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Taken& t = run.frames[size_t(i)];
    EXPECT_EQ(t.index, i);
    EXPECT_EQ(t.colour, i % 8);
    EXPECT_NEAR(double(t.timeMs), double(i) * 1000.0 / fps, 1.0);
    // Due within the 2 ms the player rounds by, and not left waiting a whole step.
    EXPECT_LE(t.timeMs, t.clockMs + 2);
    EXPECT_LT(t.clockMs, t.timeMs + stepMs);
  }
}

// The movie ended at `endMs` of its clock: not a step before, and at most a step after.
void ExpectFinishedAt(const Playback& run, int64_t endMs, int rate, int64_t slackMs = 1) {
  const int64_t stepMs = (1000 + rate - 1) / rate;
  ASSERT_GE(run.finishedClockMs, 0) << "the movie never finished";
  EXPECT_LT(run.lastUnfinishedMs, endMs + slackMs);
  EXPECT_GE(run.finishedClockMs, endMs - slackMs);
  EXPECT_LE(run.finishedClockMs, endMs + stepMs + slackMs);
}

// The headless platform on the virtual clock, this thread pacing it, and the mixer's output open.
class MoviePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    options.fixedStep = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    PlatSetClockOwner(true);
    ASSERT_TRUE(PlatClockIsVirtual());
    MixerInit(kMixOutputRate);
    ASSERT_EQ(MixerOpenOutput(), 0);
  }
  void TearDown() override {
    MixerShutdown();
    PlatSetClockOwner(false);
    PlatShutdown();
  }

  MoviePlayer* Open(const std::string& path) {
    std::string error;
    MoviePlayer* player = MovieOpen(path.c_str(), kOutWidth, kOutHeight, &error);
    EXPECT_NE(player, nullptr) << error;
    return player;
  }

  TempDir dir;
};

// ---- opening ---------------------------------------------------------------------------------

TEST_F(MoviePlayerTest, OpenRefusesWhatIsNoPlayableMovieWithAReason) {
  const std::string avi = MakeMovie(dir, "real.avi", 10, 25, 400);
  const std::string mkv = MakeMovie(dir, "real.mkv", 10, 25, 0, kTestVideoH264);
  ASSERT_FALSE(avi.empty() || mkv.empty());
  std::string error;
  WriteFile(dir / "empty.avi", "");
  std::string noise(4096, '\0');
  uint32_t seed = 7;
  for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 24);
  WriteFile(dir / "noise.avi", noise);
  ASSERT_TRUE(TruncateFileCopy(avi, dir / "cut.avi", 100, &error)) << error;
  ASSERT_TRUE(TruncateFileCopy(mkv, dir / "cut.mkv", 100, &error)) << error;
  struct Case {
    const char* what;
    std::string path;
    int width, height;
  } cases[] = {
      {"a missing file", dir / "none.avi", 64, 48},
      {"an empty file", dir / "empty.avi", 64, 48},
      {"garbage bytes", dir / "noise.avi", 64, 48},
      {"the first 100 bytes of an AVI", dir / "cut.avi", 64, 48},
      {"the first 100 bytes of a Matroska file", dir / "cut.mkv", 64, 48},
      {"a folder", dir.path, 64, 48},
      {"width 0", avi, 0, 48},
      {"height 0", avi, 64, 0},
      {"a negative width", avi, -64, 48},
      {"a negative height", avi, 64, -1},
      {"width 8193", avi, 8193, 48},
      {"height 8193", avi, 64, 8193},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error.clear();
    MoviePlayer* player = MovieOpen(c.path.c_str(), c.width, c.height, &error);
    EXPECT_EQ(player, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    MovieClose(player);
    EXPECT_EQ(MovieOpen(c.path.c_str(), c.width, c.height, nullptr), nullptr) << "no error wanted";
  }
  EXPECT_EQ(MovieOpen(nullptr, 64, 48, &error), nullptr);
  MovieClose(nullptr);
  // The size limits themselves are taken.
  for (auto [w, h] : {std::pair{1, 1}, {8192, 1}, {1, 8192}}) {
    MoviePlayer* player = MovieOpen(avi.c_str(), w, h, &error);
    EXPECT_NE(player, nullptr) << w << "x" << h << ": " << error;
    MovieClose(player);
  }
}

TEST_F(MoviePlayerTest, InfoDescribesTheStreamsOfEachKindOfMovie) {
  struct Case {
    const char* name;
    int width, height, fps, frames, soundMs;
    TestMovieVideo video;
    int64_t durationMs;
  } cases[] = {
      {"mpeg4-sound.avi", 96, 64, 25, 25, 1000, kTestVideoMpeg4, 1000},
      {"h264-silent.mkv", 64, 48, 30, 15, 0, kTestVideoH264, 500},
      {"mpeg4-silent.mkv", 160, 120, 20, 10, 0, kTestVideoMpeg4, 500},
      {"sound-only.mkv", 0, 0, 25, 0, 750, kTestVideoNone, 750},
      {"sound-only.avi", 0, 0, 25, 0, 600, kTestVideoNone, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMovieRecipe recipe;
    recipe.width = c.width > 0 ? c.width : 64;
    recipe.height = c.height > 0 ? c.height : 48;
    recipe.fps = c.fps;
    recipe.frames = c.frames;
    recipe.video = c.video;
    recipe.audio.channels = c.soundMs > 0 ? 2 : 0;
    recipe.audio.durationMs = c.soundMs > 0 ? c.soundMs : 1000;
    std::string error;
    ASSERT_TRUE(MakeTestMovie(dir / c.name, recipe, &error)) << error;
    MoviePlayer* player = Open(dir / c.name);
    ASSERT_NE(player, nullptr);
    MovieInfo info;
    info.durationMs = -2;
    MovieGetInfo(player, &info);
    EXPECT_EQ(info.hasVideo, c.frames > 0);
    EXPECT_EQ(info.hasAudio, c.soundMs > 0);
    EXPECT_EQ(info.videoWidth, c.width);
    EXPECT_EQ(info.videoHeight, c.height);
    EXPECT_NEAR(double(info.durationMs), double(c.durationMs), 1000.0 / c.fps);
    // Opened, not started: no picture, no clock, not over.
    MovieFrame frame;
    EXPECT_FALSE(MovieTakeFrame(player, &frame));
    EXPECT_EQ(MovieClockMs(player), 0);
    EXPECT_FALSE(MovieFinished(player));
    MovieClose(player);
  }
}

// ---- pictures and the clock ------------------------------------------------------------------

TEST_F(MoviePlayerTest, EveryFrameComesOnceInOrderAtItsTime) {
  struct Case {
    const char* name;
    int fps, frames, soundMs, rate;
    TestMovieVideo video;
  } cases[] = {
      {"a.avi", 30, 24, 0, 60, kTestVideoMpeg4},
      {"b.avi", 30, 24, 0, 30, kTestVideoMpeg4},
      {"c.mkv", 25, 20, 0, 60, kTestVideoH264},
      {"d.mkv", 25, 20, 0, 30, kTestVideoH264},
      {"e.avi", 30, 24, 800, 60, kTestVideoMpeg4},  // the sound's clock
      {"f.avi", 25, 20, 800, 30, kTestVideoMpeg4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.rate) + " frames a second");
    const std::string path = MakeMovie(dir, c.name, c.frames, c.fps, c.soundMs, c.video);
    ASSERT_FALSE(path.empty());
    MoviePlayer* player = Open(path);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(MovieStart(player), 0);
    const Playback run = PlayToTheEnd(player, c.rate);
    ExpectEveryFrameOnTime(run, c.frames, c.fps, c.rate);
    // The last picture stays its full frame: the end is the movie's length.
    ExpectFinishedAt(run, int64_t(c.frames) * 1000 / c.fps, c.rate);
    MovieFrame frame;
    EXPECT_FALSE(MovieTakeFrame(player, &frame)) << "nothing after the end";
    MovieClose(player);
  }
}

// With sound, the movie lasts as long as the longer of its pictures and its sound.
TEST_F(MoviePlayerTest, TheMovieEndsWhenBothPicturesAndSoundHavePlayed) {
  struct Case {
    const char* what;
    int frames, fps, soundMs;
  } cases[] = {
      {"sound longer than the pictures", 12, 30, 1000},
      {"pictures longer than the sound", 30, 30, 400},
      {"sound only", 0, 30, 600},
  };
  constexpr int kRate = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeMovie(dir, "movie.avi", c.frames, c.fps, c.soundMs);
    ASSERT_FALSE(path.empty());
    MoviePlayer* player = Open(path);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(MovieStart(player), 0);
    const Playback run = PlayToTheEnd(player, kRate);
    ExpectEveryFrameOnTime(run, c.frames, c.fps, kRate);
    const int64_t picturesMs = int64_t(c.frames) * 1000 / c.fps;
    // The resampler may hold back a few samples of the sound's end.
    ExpectFinishedAt(run, std::max<int64_t>(picturesMs, c.soundMs), kRate, 3);
    MovieClose(player);
  }
}

// The engine's clock drives the pictures when no sound output runs, and the movie still lasts as
// long as it would with its sound heard (as the container gives the length).
TEST_F(MoviePlayerTest, WithoutASoundOutputTheEngineClockPlaysTheMovie) {
  struct Case {
    const char* what;
    int frames, soundMs;
    int64_t endMs, slackMs;
  } cases[] = {
      {"sound as long as the pictures", 24, 800, 800, 1},
      {"sound longer than the pictures", 12, 1000, 1000, 40},
      {"sound only", 0, 600, 600, 40},
  };
  MixerCloseOutput();
  ASSERT_FALSE(MixerOutputOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeMovie(dir, "movie.avi", c.frames, 30, c.soundMs);
    ASSERT_FALSE(path.empty());
    MoviePlayer* player = Open(path);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(MovieStart(player), 0);
    const Playback run = PlayToTheEnd(player, 60);
    ExpectEveryFrameOnTime(run, c.frames, 30, 60);
    ExpectFinishedAt(run, c.endMs, 60, c.slackMs);
    MovieClose(player);
  }
}

// ---- sound -----------------------------------------------------------------------------------

// Renders `ms` of the mixer's output as the device would pull it, in 10 ms blocks.
void Render(int ms, WavSound* sound) {
  sound->rate = kMixOutputRate;
  sound->channels.resize(2);
  std::vector<int16_t> block(size_t(kMixOutputRate / 100) * 2);
  for (int done = 0; done < ms; done += 10) {
    MixerRender(block.data(), kMixOutputRate / 100);
    for (size_t i = 0; i < block.size(); i += 2) {
      sound->channels[0].push_back(float(block[i]) / 32768.0f);
      sound->channels[1].push_back(float(block[i + 1]) / 32768.0f);
    }
  }
}

// Two and a half seconds: more than the player reads ahead, so its buffer goes round.
TEST_F(MoviePlayerTest, TheSoundIsTheMoviesToneAtTheVolumeSet) {
  constexpr int kSoundMs = 2500;
  const std::string path = MakeMovie(dir, "movie.avi", 75, 30, kSoundMs);
  ASSERT_FALSE(path.empty());
  constexpr double kToneDb = -9.03;  // a sine of amplitude 0.5: 20 log10(0.5 / sqrt 2)
  struct Case {
    const char* what;
    int32_t before, after;  // the volume set before MovieStart and after it
    double levelDb;
  } cases[] = {
      {"as recorded", 0, 0, kToneDb},
      {"-12.04 dB before the start", -1204, -1204, kToneDb - 12.04},
      {"-12.04 dB once playing", 0, -1204, kToneDb - 12.04},
      {"above 0 dB is as recorded", 500, 500, kToneDb},
      {"the minimum is silent", kMixVolumeMin, kMixVolumeMin, kSilenceDb},
      {"below the minimum is silent", 0, -20000, kSilenceDb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoviePlayer* player = Open(path);
    ASSERT_NE(player, nullptr);
    MovieSetVolume(player, c.before);
    ASSERT_EQ(MovieStart(player), 0);
    MovieSetVolume(player, c.after);
    WavSound sound;
    Render(kSoundMs + 300, &sound);
    // Every stretch of the tone at the level, on both sides, at its pitch: no gap or repeat.
    for (int ms = 100; ms + 400 <= kSoundMs; ms += 400) {
      SCOPED_TRACE(ms);
      const size_t from = sound.At(ms), to = sound.At(ms + 400);
      EXPECT_NEAR(RmsDb(sound.channels[0], from, to), c.levelDb, 0.05);
      EXPECT_NEAR(RmsDb(sound.channels[1], from, to), c.levelDb, 0.05);
      if (c.levelDb > kSilenceDb) {
        EXPECT_NEAR(ToneFrequency(sound.channels[0], sound.rate, from, to), 440.0, 1.0);
      }
    }
    if (c.levelDb > kSilenceDb) {
      EXPECT_LT(Onset(sound.channels[0], 0.01f), long(sound.At(2))) << "the sound starts at once";
    }
    // After the sound's end nothing more plays.
    EXPECT_EQ(RmsDb(sound.channels[0], sound.At(kSoundMs + 20), sound.Frames()), kSilenceDb);
    EXPECT_EQ(RmsDb(sound.channels[1], sound.At(kSoundMs + 20), sound.Frames()), kSilenceDb);
    MovieClose(player);
  }
}

// ---- stopping and two players ----------------------------------------------------------------

// MovieStop comes at any point of a frame: after the frame loop took the picture due, after the
// clock moved on to a picture not yet taken, or before the first picture. From then on the
// picture on show stays, the clock stands, the sound is silent and the movie never ends.
TEST_F(MoviePlayerTest, StopHoldsTheClockAndThePictureAndSilencesTheSound) {
  struct Case {
    const char* what;
    int soundMs;
    int steps;     // engine frames of 1000/60 ms played before the stop
    bool takeDue;  // the picture due at the stop was taken before it
    int64_t lastIndex;  // the last picture taken before the stop (-1 none)
  } cases[] = {
      {"with sound, the picture due taken", 1000, 15, true, 7},
      {"without sound, the picture due taken", 0, 15, true, 7},
      {"with sound, the picture due not taken yet", 1000, 16, false, 7},
      {"without sound, the picture due not taken yet", 0, 16, false, 7},
      {"right after the start", 1000, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeMovie(dir, "movie.avi", 30, 30, c.soundMs);
    ASSERT_FALSE(path.empty());
    MoviePlayer* player = Open(path);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(MovieStart(player), 0);
    Playback run;
    int step = 0;
    for (; step < c.steps; ++step) {
      ASSERT_FALSE(LoopStep(player, &run));
      AdvanceFrame(StepMs(step, 60));
    }
    if (c.takeDue) {
      ASSERT_FALSE(LoopStep(player, &run));
    }
    ASSERT_EQ(run.frames.empty() ? -1 : run.frames.back().index, c.lastIndex);
    const int64_t stoppedAt = MovieClockMs(player);
    // The sound's clock counts whole output frames, so it may round a millisecond either way.
    EXPECT_NEAR(double(stoppedAt), c.steps * 1000 / 60, 1.0);
    MovieStop(player);
    MovieStop(player);  // a second stop changes nothing
    for (int i = 0; i < 90; ++i, ++step) {  // 1.5 s: past the movie's whole length
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(MovieClockMs(player), stoppedAt);
      MovieFrame frame;
      EXPECT_FALSE(MovieTakeFrame(player, &frame)) << "picture " << frame.index << " at "
                                                   << frame.timeMs << " ms after the stop";
      EXPECT_FALSE(MovieFinished(player));
      AdvanceFrame(StepMs(step, 60));
    }
    WavSound after;
    Render(100, &after);
    EXPECT_EQ(RmsDb(after.channels[0], 0, after.Frames()), kSilenceDb);
    MovieClose(player);
  }
}

// Two movies play side by side, each on its own clock, and close in either order.
TEST_F(MoviePlayerTest, TwoPlayersPlayTogetherAndCloseInEitherOrder) {
  const std::string shortPath = MakeMovie(dir, "short.avi", 12, 30, 400);
  const std::string longPath = MakeMovie(dir, "long.mkv", 30, 25, 1200, kTestVideoH264);
  ASSERT_FALSE(shortPath.empty() || longPath.empty());
  for (bool closeLongFirst : {false, true}) {
    SCOPED_TRACE(closeLongFirst ? "the playing one closed first" : "the ended one closed first");
    MoviePlayer* a = Open(shortPath);
    MoviePlayer* b = Open(longPath);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(MovieStart(a), 0);
    ASSERT_EQ(MovieStart(b), 0);
    Playback runA, runB;
    int step = 0;
    for (; step < kMaxSteps; ++step) {
      const bool aOver = LoopStep(a, &runA);
      LoopStep(b, &runB);
      if (aOver) break;
      AdvanceFrame(StepMs(step, 60));
    }
    ExpectEveryFrameOnTime(runA, 12, 30, 60);
    ExpectFinishedAt(runA, 400, 60, 3);
    EXPECT_EQ(runB.finishedClockMs, -1);
    if (closeLongFirst) {
      EXPECT_GT(runB.frames.size(), 5u);
      MovieClose(b);
      MovieClose(a);
      continue;
    }
    MovieClose(a);
    for (; step < kMaxSteps && !LoopStep(b, &runB); ++step) AdvanceFrame(StepMs(step, 60));
    ExpectEveryFrameOnTime(runB, 30, 25, 60);
    ExpectFinishedAt(runB, 1200, 60, 3);
    MovieClose(b);
  }
}

}  // namespace
