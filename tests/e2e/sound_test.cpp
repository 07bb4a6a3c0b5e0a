// Compiled games play sounds made here with sox and oggenc; headless runs on the virtual clock
// write everything the mixer produced (--audio-out), and the recording is measured: the level
// and balance of a tone, its frequency, fades, loops with inserted silence, play counts, and a
// sound that pauses while the window is inactive and goes on where it was. Broken files stop
// the engine with the sound engine's message, a flood of sound commands reports the full ring,
// SoundGet reads back what the scripts set, and a run on the SDL backend writes sound through
// SDL's disk audio driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/required_program.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace {

using Lines = std::vector<std::string>;

// Level change of a volume, pan or folder factor x/256: the mixer attenuates by 40*log10(x/256)
// dB.
double FactorDb(double x) { return 40.0 * std::log10(x / 256.0); }

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The sounds the games play. Tones have a whole number of cycles, so a looping tone has no seam.
enum class Clip {
  kTone,       // tone.wav: 1 s of 441 Hz, amplitude 0.5, stereo 44100 Hz
  kMonoTone,   // mono.wav: the same tone, mono at 22050 Hz
  kOggTone,    // vorbis.ogg: the tone as Ogg Vorbis
  kShortTone,  // short.wav: 0.5 s of 440 Hz, amplitude 0.5, stereo 44100 Hz
  kSweep,      // sweep.wav: 2 s rising linearly from 200 to 1000 Hz: the pitch tells the position
};

constexpr double kSweepStartHz = 200, kSweepHzPerMs = 0.4;

// Where a stretch of the recording is quiet: the engine writes exact zeros, sox's files have no
// dither, so anything above a few steps of 16 bits is sound.
constexpr float kQuiet = 1e-4f;
constexpr float kOnsetLevel = 0.01f;

// A game compiled from one script, its sound files beside the pack, and headless runs of it.
class SoundGame : public ::testing::Test {
 protected:
  void SetUp() override {
    QALMIR_REQUIRE_PROGRAM(sox, "sox");
    QALMIR_REQUIRE_PROGRAM(oggenc, "oggenc");
    sox_ = sox;
    oggenc_ = oggenc;
  }

  // Runs sox with no input: `sox -D -n FORMAT PATH EFFECTS` (-D: no dither, so silence stays 0).
  void Sox(const std::string& path, const std::string& format, const std::string& effects) {
    std::vector<std::string> argv = {sox_, "-D", "-n"};
    for (const std::string& w : Words(format)) argv.push_back(w);
    argv.push_back(path);
    for (const std::string& w : Words(effects)) argv.push_back(w);
    ProgramResult made = RunProgram(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  void OggEncode(const std::string& wav, const std::string& ogg, const std::string& serial) {
    ProgramResult made = RunProgram({oggenc_, "-Q", "-s", serial, "-o", ogg, wav});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // Puts the clip into the game folder; returns the name the script uses (no extension).
  std::string Make(Clip clip) {
    const char* const stereo = "-r 44100 -c 2 -b 16";
    switch (clip) {
      case Clip::kTone:
        Sox(game / "tone.wav", stereo, "synth 1 sine 441 vol 0.5");
        return "tone";
      case Clip::kMonoTone:
        Sox(game / "mono.wav", "-r 22050 -c 1 -b 16", "synth 1 sine 441 vol 0.5");
        return "mono";
      case Clip::kOggTone:
        Sox(work / "tone.wav", stereo, "synth 1 sine 441 vol 0.5");
        OggEncode(work / "tone.wav", game / "vorbis.ogg", "7");
        return "vorbis";
      case Clip::kShortTone:
        Sox(game / "short.wav", stereo, "synth 0.5 sine 440 vol 0.5");
        return "short";
      case Clip::kSweep:
        Sox(game / "sweep.wav", stereo, "synth 2 sine 200:1000 vol 0.5");
        return "sweep";
    }
    return "";
  }

  // The level of the tones as written: every tone has amplitude 0.5, so this is also the level
  // of a tone played at full volume.
  double ToneDb() {
    Sox(work / "reference.wav", "-r 44100 -c 1 -b 16", "synth 1 sine 441 vol 0.5");
    WavSound reference;
    std::string error;
    EXPECT_TRUE(ReadWavFile(work / "reference.wav", &reference, &error)) << error;
    return reference.channels.empty() ? 0 : RmsDb(reference.channels[0], 0, reference.Frames());
  }

  // Compiles the game: `lines` run after two frames (the window is active then), and the game
  // then waits until the run ends. v and s are variables for the lines to use.
  void Compile(const std::string& lines) {
    WriteFile(source / "main.qs",
              "int v = 0\nstr s = \"\"\n*SYSTEM_START\nWait frames=2\n" + lines +
                  "Wait frames=100000\n");
    ProgramResult compiled =
        RunProgram({BinPath("qalmir-compile"), "--pack", game / "game.qpf", source.path});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  }

  // Runs the game for `frames` frames (60 a second) with the replayed input, writing the sound
  // to out.wav and reading it into `sound` when it can.
  ProgramResult Run(int frames, const std::string& input = "") {
    std::vector<std::string> argv = {BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                     std::to_string(frames), "--audio-out", work / "out.wav"};
    if (!input.empty()) {
      WriteFile(work / "input.txt", input);
      argv.push_back("--input");
      argv.push_back(work / "input.txt");
    }
    argv.push_back(game.path);
    ProgramResult run = RunProgram(argv);
    std::string error;
    soundRead = ReadWavFile(work / "out.wav", &sound, &error);
    soundError = error;
    return run;
  }

  // Runs the game and expects a normal end with a recording.
  // `pausedMs`: time the scripts spent waiting for the window, in which no frame ran.
  void RunToEnd(int frames, const std::string& input = "", double pausedMs = 0) {
    run = Run(frames, input);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(soundRead) << soundError;
    ASSERT_EQ(sound.rate, 44100);
    ASSERT_EQ(sound.channels.size(), 2u);
    EXPECT_NEAR(sound.Ms(sound.Frames()), frames * 1000.0 / 60 + pausedMs, 50)
        << "the run's length";
  }

  // First sound in either channel, or -1.
  long FirstSound(size_t from = 0) const {
    long left = Onset(sound.channels[0], kOnsetLevel, from);
    long right = Onset(sound.channels[1], kOnsetLevel, from);
    if (left < 0 || right < 0) return std::max(left, right);
    return std::min(left, right);
  }
  // Start of the first stretch of `ms` ms where both channels are quiet, or -1.
  long QuietAt(size_t from, double ms = 10) const {
    const size_t length = sound.At(ms);
    for (long at = long(from);;) {
      long left = QuietFrom(sound.channels[0], kQuiet, length, size_t(at));
      if (left < 0) return -1;
      long right = QuietFrom(sound.channels[1], kQuiet, length, size_t(left));
      if (right == left) return left;
      if (right < 0) return -1;
      at = right;
    }
  }

  std::string sox_, oggenc_;
  TempDir source, game, work;
  ProgramResult run;
  WavSound sound;
  bool soundRead = false;
  std::string soundError;
};

// The measuring tools themselves, on a file sox wrote and on damaged files.
TEST_F(SoundGame, TheMeasuresReadWhatSoxWrote) {
  Sox(work / "two.wav", "-r 44100 -c 2 -b 16", "synth 1 sine 441 vol 0.5 remix 1 1v0.25");
  WavSound two;
  std::string error;
  ASSERT_TRUE(ReadWavFile(work / "two.wav", &two, &error)) << error;
  ASSERT_EQ(two.channels.size(), 2u);
  EXPECT_EQ(two.rate, 44100);
  EXPECT_EQ(two.Frames(), 44100u);
  EXPECT_NEAR(RmsDb(two.channels[0], 0, two.Frames()), 20 * std::log10(0.5 / std::sqrt(2.0)),
              0.05);
  EXPECT_NEAR(LevelRatioDb(two.channels[0], two.channels[1], 0, two.Frames()),
              -20 * std::log10(0.25), 0.05);
  EXPECT_NEAR(ToneFrequency(two.channels[1], two.rate, two.At(100), two.At(150)), 441, 0.5);
  EXPECT_EQ(Onset(two.channels[0], kOnsetLevel), 1) << "a sine starts at 0";

  Make(Clip::kSweep);
  WavSound sweep;
  ASSERT_TRUE(ReadWavFile(game / "sweep.wav", &sweep, &error)) << error;
  for (double ms : {100.0, 700.0, 1500.0}) {
    EXPECT_NEAR(ToneFrequency(sweep.channels[0], sweep.rate, sweep.At(ms - 25), sweep.At(ms + 25)),
                kSweepStartHz + kSweepHzPerMs * ms, 2)
        << "the sweep is linear, at " << ms << " ms";
  }

  const std::string bytes = ReadFile(work / "two.wav");
  WavSound damaged;
  EXPECT_FALSE(ParseWav(bytes.substr(0, 60), &damaged, &error)) << "cut inside the data chunk";
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
  EXPECT_FALSE(ParseWav(std::string("RIFF\4\0\0\0WAVE", 12), &damaged, &error));
  EXPECT_EQ(error, "no format chunk");
  EXPECT_FALSE(ParseWav(ReadFile(game / "missing.wav"), &damaged, &error));
  Sox(work / "alaw.wav", "-r 8000 -c 1 -e a-law", "synth 0.1 sine 441");
  EXPECT_FALSE(ParseWav(ReadFile(work / "alaw.wav"), &damaged, &error));
  EXPECT_NE(error.find("not PCM"), std::string::npos) << error;
}

// A tone played with some settings: its level in each channel relative to the tone as written,
// and its frequency.
struct ToneCase {
  const char* name;
  Clip clip;
  const char* lines;  // play the clip, named $ in the lines
  double leftDb, rightDb;  // kSilenceDb: nothing in that channel
  double frequency;
};

const ToneCase kToneCases[] = {
    {"AsWritten", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" play\n", 0, 0, 441},
    {"HalfVolume", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" play volume=128\n",
     FactorDb(128), FactorDb(128), 441},
    {"VolumeAloneChangesAPlayingSound", Clip::kTone,
     "SoundPlay path=\"s\" file=\"$\" play\nSoundPlay path=\"s\" volume=64\n", FactorDb(64),
     FactorDb(64), 441},
    {"PanLeftTakesFromTheRight", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" pan=128 play\n",
     0, FactorDb(128), 441},
    {"PanRightTakesFromTheLeft", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" pan=448 play\n",
     FactorDb(512 - 448), 0, 441},
    {"PanFullLeft", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" pan=0 play\n", 0, kSilenceDb,
     441},
    {"Speed512IsHalfAgainAsHigh", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" speed=512 play\n",
     0, 0, 661.5},
    {"Speed0IsHalfAsHigh", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" speed=0 play\n", 0, 0,
     220.5},
    {"VolumePanAndSpeedTogether", Clip::kTone,
     "SoundPlay path=\"s\" file=\"$\" play volume=200 pan=320 speed=384\n",
     FactorDb(200) + FactorDb(512 - 320), FactorDb(200), 551.25},
    {"AFolderScalesItsSounds", Clip::kTone,
     "SoundPlay path=\"music/\" volume=128\nSoundPlay path=\"music/s\" file=\"$\" play "
     "volume=128\n",
     FactorDb(64), FactorDb(64), 441},
    {"NotAudibleIsSilent", Clip::kTone, "SoundPlay path=\"s\" file=\"$\" audible=0 play\n",
     kSilenceDb, kSilenceDb, 0},
    {"MonoAtHalfTheRatePlaysOnBothSides", Clip::kMonoTone,
     "SoundPlay path=\"s\" file=\"$\" play\n", 0, 0, 441},
    {"OggVorbis", Clip::kOggTone, "SoundPlay path=\"s\" file=\"$\" play\n", 0, 0, 441},
};

class ToneRun : public SoundGame, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneRun, TheRecordingHoldsTheToneAtItsLevelBalanceAndPitch) {
  const ToneCase& c = GetParam();
  std::string lines = c.lines;
  const std::string name = Make(c.clip);
  for (size_t at; (at = lines.find('$')) != std::string::npos;) lines.replace(at, 1, name);
  Compile(lines);
  const double reference = ToneDb();
  RunToEnd(60);
  if (HasFatalFailure()) return;
  if (c.leftDb <= kSilenceDb && c.rightDb <= kSilenceDb) {
    EXPECT_EQ(FirstSound(), -1) << "nothing is heard";
    return;
  }
  const long start = FirstSound();
  ASSERT_GE(start, 0) << "the tone is heard";
  EXPECT_LT(sound.Ms(size_t(start)), 100) << "it starts with the first frames";
  const size_t from = size_t(start) + sound.At(100), to = size_t(start) + sound.At(600);
  const double expected[2] = {c.leftDb, c.rightDb};
  for (int side = 0; side < 2; ++side) {
    const SoundChannel& channel = sound.channels[size_t(side)];
    const char* label = side == 0 ? "left" : "right";
    if (expected[side] <= kSilenceDb) {
      EXPECT_LT(RmsDb(channel, from, to), -90) << label << " is silent";
      continue;
    }
    EXPECT_NEAR(RmsDb(channel, from, to) - reference, expected[side], 0.5) << label << " level";
    EXPECT_NEAR(ToneFrequency(channel, sound.rate, from, to), c.frequency, c.frequency * 0.005)
        << label << " pitch";
  }
  if (c.leftDb > kSilenceDb && c.rightDb > kSilenceDb) {
    EXPECT_NEAR(LevelRatioDb(sound.channels[0], sound.channels[1], from, to),
                c.leftDb - c.rightDb, 0.3)
        << "balance";
  }
}

INSTANTIATE_TEST_SUITE_P(Sounds, ToneRun, ::testing::ValuesIn(kToneCases),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                           return std::string(info.param.name);
                         });

// Play ranges, repeats and inserted silence: where the short tone (0.5 s at 440 Hz) sounds, in
// ms from the moment it starts playing; everything else up to the end of the run is silent.
//
// The times are taken from the first end of a tone: the moment a run's frames start is not the
// moment the script starts the sound, while every edge after it is exact to the sample.
struct TimelineCase {
  const char* name;
  const char* arguments;  // added to SoundPlay path="s" file="short" ... play
  int frames;
  std::vector<std::pair<int, int>> tones;  // [from, to); to -1: until the end
};

const TimelineCase kTimelineCases[] = {
    {"LoopsWithoutEndAndWithoutGaps", "", 100, {{0, -1}}},
    {"LoopStartMinus500InsertsHalfASecondOfSilence", "loopStart=-500", 160,
     {{0, 500}, {1000, 1500}, {2000, 2500}}},
    {"CountTwoStopsAfterTwoPlays", "count=2", 100, {{0, 1000}}},
    {"CountTwoWithTheSilenceBetween", "loopStart=-500 count=2", 130, {{0, 500}, {1000, 1500}}},
    {"StartAndEndPositionsCutTheRange", "start=200 end=400 count=2", 70, {{0, 600}}},
};

class TimelineRun : public SoundGame, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(TimelineRun, TheToneSoundsExactlyWhereExpected) {
  const TimelineCase& c = GetParam();
  Make(Clip::kShortTone);
  Compile(std::string("SoundPlay path=\"s\" file=\"short\" ") + c.arguments + " play\n");
  const double reference = ToneDb();
  RunToEnd(c.frames);
  if (HasFatalFailure()) return;
  // The stretches of sound in the recording: from an onset to 10 ms of quiet.
  const size_t end = sound.Frames();
  std::vector<std::pair<size_t, size_t>> heard;
  std::string shown;
  for (long on = FirstSound(); on >= 0;) {
    const long quiet = QuietAt(size_t(on));
    const size_t off = quiet < 0 ? end : size_t(quiet);
    heard.emplace_back(size_t(on), off);
    char text[64];
    snprintf(text, sizeof text, " %.2f..%.2f", sound.Ms(size_t(on)), sound.Ms(off));
    shown += text;
    on = off < end ? FirstSound(off) : -1;
  }
  ASSERT_EQ(heard.size(), c.tones.size()) << "sound heard at" << shown << " (ms)";
  const double zero = c.tones[0].second < 0
                          ? sound.Ms(heard[0].first)
                          : sound.Ms(heard[0].second) - c.tones[0].second;
  constexpr double kStartMs = 25;  // the first tone becomes audible within this time
  for (size_t i = 0; i < heard.size(); ++i) {
    const auto& tone = c.tones[i];
    const double on = sound.Ms(heard[i].first) - zero, off = sound.Ms(heard[i].second) - zero;
    if (i == 0) {
      EXPECT_GE(on, 0) << "heard at" << shown;
      EXPECT_LT(on, kStartMs) << "heard at" << shown;
    } else {
      EXPECT_NEAR(on, tone.first, 1) << "heard at" << shown;
      EXPECT_LT(RmsDb(sound.channels[0], heard[i - 1].second, heard[i].first), -90)
          << "silence before the tone at " << tone.first << " ms";
    }
    if (tone.second >= 0) {
      EXPECT_NEAR(off, tone.second, 1) << "heard at" << shown;
    }
    // Every 50 ms of a tone is the whole tone: no gap, no seam, no change of level.
    const size_t step = sound.At(50);
    for (size_t from = heard[i].first + sound.At(i == 0 ? kStartMs : 1);
         from + step <= heard[i].second; from += step) {
      const double level = RmsDb(sound.channels[0], from, from + step);
      if (std::fabs(level - reference) > 0.5) {
        ADD_FAILURE() << "at " << sound.Ms(from) - zero << " ms the level is " << level
                      << " dB for " << reference;
        break;
      }
    }
  }
  if (heard.back().second < end) {
    EXPECT_LT(RmsDb(sound.channels[0], heard.back().second, end), -90) << "silence to the end";
    EXPECT_LT(RmsDb(sound.channels[1], heard.back().second, end), -90);
  }
}

INSTANTIATE_TEST_SUITE_P(Sounds, TimelineRun, ::testing::ValuesIn(kTimelineCases),
                         [](const ::testing::TestParamInfo<TimelineCase>& info) {
                           return std::string(info.param.name);
                         });

// The times (ms after the level first passes levelDb[0]) at which a rising level passes each of
// levelDb, measured over 20 ms windows every 5 ms; -1 for a level never reached.
std::vector<double> CrossingTimes(const WavSound& sound, const std::vector<double>& levelDb) {
  std::vector<double> times(levelDb.size(), -1);
  const size_t window = sound.At(20), step = sound.At(5);
  double zero = -1;
  size_t next = 0;
  for (size_t from = 0; from + window <= sound.Frames() && next < levelDb.size(); from += step) {
    const double level = RmsDb(sound.channels[0], from, from + window);
    while (next < levelDb.size() && level >= levelDb[next]) {
      const double centre = sound.Ms(from + window / 2);
      if (zero < 0) zero = centre;
      times[next++] = centre - zero;
    }
  }
  return times;
}

TEST_F(SoundGame, AFadeInRisesOverItsTime) {
  const std::string tone = Make(Clip::kTone);
  Compile("SoundPlay path=\"s\" file=\"" + tone + "\" play fade=1000\n");
  const double reference = ToneDb();
  RunToEnd(100);
  if (HasFatalFailure()) return;
  // The fade moves the volume number linearly from 0 to 256: after t ms of 1000 it is 256 t/1000,
  // so the level is 40 log10(t / 1000) dB. Volume 64 is reached at 250 ms, 128 at 500, 192 at
  // 750 and 256 at 1000 (the last within 0.05 dB from about 997 ms on).
  const std::vector<double> times = CrossingTimes(
      sound, {reference + FactorDb(64), reference + FactorDb(128), reference + FactorDb(192),
              reference - 0.05});
  ASSERT_GE(times.back(), 0) << "the fade reaches the full level";
  EXPECT_NEAR(times[1], 250, 10) << "volume 64 to 128";
  EXPECT_NEAR(times[2], 500, 10) << "volume 64 to 192";
  EXPECT_NEAR(times[3], 750, 10) << "volume 64 to 256";
  // The level rises over every 100 ms of the fade, then stays.
  const long heard = Onset(sound.channels[0], kQuiet);
  ASSERT_GE(heard, 0);
  double previous = kSilenceDb;
  const size_t full = size_t(heard) + sound.At(1000);
  for (size_t from = size_t(heard) + sound.At(100); from + sound.At(100) <= full;
       from += sound.At(100)) {
    const double level = RmsDb(sound.channels[0], from, from + sound.At(100));
    EXPECT_GT(level, previous + 0.3) << "rising at " << sound.Ms(from - size_t(heard)) << " ms";
    previous = level;
  }
  EXPECT_NEAR(RmsDb(sound.channels[0], full + sound.At(50), sound.Frames()), reference, 0.1)
      << "the full level after the fade";
}

// The sweep's position from its pitch around `at`.
double SweepPositionMs(const WavSound& sound, size_t at) {
  const double hz =
      ToneFrequency(sound.channels[0], sound.rate, at - sound.At(20), at + sound.At(20));
  return (hz - kSweepStartHz) / kSweepHzPerMs;
}

class InactiveWindowRun : public SoundGame, public ::testing::WithParamInterface<bool> {};

// The window loses the focus at frame 30 and gets it back at frame 60 while the script waits. A
// game that stops in the background pauses its sounds for that time and resumes them where they
// were; one that runs in the background (as games do unless they say otherwise) plays on.
TEST_P(InactiveWindowRun, TheSoundPausesWithTheWindowUnlessTheGameRunsInTheBackground) {
  const bool background = GetParam();
  const std::string sweep = Make(Clip::kSweep);
  // The game that stops keeps running instructions, so its scripts wait in the pause itself
  // until the replayed activation comes.
  Compile(std::string(background ? "" : "BackgroundRun runInBackground=0\n") +
          "SoundPlay path=\"s\" file=\"" + sweep + "\" play\n" +
          (background ? "" : "loop\n  Wait frames=1\nend\n"));
  // While its scripts wait in the pause no frame runs: the 30 inactive frames' time comes on top.
  RunToEnd(110, "30 deactivate\n60 activate\n", background ? 0 : 30 * 1000.0 / 60);
  if (HasFatalFailure()) return;
  const long first = FirstSound();
  ASSERT_GE(first, 0) << "the sweep is heard";
  const size_t start = size_t(first);
  auto elapsed = [&](size_t at) { return sound.Ms(at) - sound.Ms(start); };
  // The sweep's position where it is first heard.
  const double heardFrom = SweepPositionMs(sound, start + sound.At(100)) - 100;
  EXPECT_GE(heardFrom, -2);
  EXPECT_LT(heardFrom, 25);
  const long quiet = QuietAt(start, 20);
  if (background) {
    EXPECT_EQ(quiet, -1) << "no pause, at " << elapsed(size_t(quiet)) << " ms";
    for (int ms : {300, 600, 1000, 1400}) {
      EXPECT_NEAR(SweepPositionMs(sound, start + sound.At(ms)), heardFrom + ms, 3)
          << "at " << ms << " ms";
    }
    return;
  }
  ASSERT_GE(quiet, 0) << "the sound pauses";
  const long resumed = FirstSound(size_t(quiet));
  ASSERT_GT(resumed, quiet) << "the sound resumes";
  const double pausedAt = elapsed(size_t(quiet)), pause = sound.Ms(size_t(resumed - quiet));
  // The sound started in frame 3; frames are 1/60 s. The passes that pause and resume sounds
  // run at least every 10 ms.
  EXPECT_NEAR(pausedAt, 27 * 1000.0 / 60, 12) << "paused when the window lost the focus";
  EXPECT_NEAR(pause, 30 * 1000.0 / 60, 12) << "for the 30 frames the window was inactive";
  // Before the pause the position moves with the time played; after it, it goes on from where
  // the pause left it.
  const double pausedPosition = heardFrom + pausedAt;
  EXPECT_NEAR(SweepPositionMs(sound, size_t(quiet) - sound.At(30)), pausedPosition - 30, 3);
  EXPECT_NEAR(SweepPositionMs(sound, size_t(resumed) + sound.At(30)), pausedPosition + 30, 3)
      << "it goes on where it was";
  EXPECT_NEAR(SweepPositionMs(sound, size_t(resumed) + sound.At(500)), pausedPosition + 500, 3);
  EXPECT_EQ(QuietAt(size_t(resumed), 20), -1) << "no second pause";
}

INSTANTIATE_TEST_SUITE_P(Sounds, InactiveWindowRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "RunsInBackground" : "StopsInBackground";
                         });

TEST_F(SoundGame, SoundGetReadsBackWhatTheScriptSet) {
  const std::string tone = Make(Clip::kTone);
  const std::string log = "InputDialog caption=\"log\" message=str(v)\n";
  std::string lines =
      "SoundPlay path=\"s\" file=\"" + tone + "\" start=100 loopStart=-300 end=800 count=3 " +
      "pan=320 speed=384 volume=200 play\nWait frames=3\n";
  for (const char* query : {"loaded", "playing", "paused", "audible", "volume", "pan", "speed",
                            "format", "start", "loopStart", "end", "count", "length", "channels",
                            "bits", "rate", "bytesPerSecond", "pan volume", "channels rate"})
    lines += std::string("SoundGet path=\"s\" ") + query + " result=v\n" + log;
  lines += "SoundGet path=\"s\" file result=s\nInputDialog caption=\"log\" message=s\n";
  lines += "SoundPlay path=\"s\" pause=1\n";
  for (const char* query : {"paused", "playing"})
    lines += std::string("SoundGet path=\"s\" ") + query + " result=v\n" + log;
  lines += "SoundPlay path=\"s\" pause=0\nSoundPlay path=\"s\" play=0 fade=100\nWait frames=20\n";
  lines += "SoundGet path=\"s\" playing result=v\n" + log;
  lines += "v = 7\nSoundGet path=\"nothing\" volume result=v\n" + log;
  lines += "SoundDelete path=\"s\"\nSoundGet path=\"s\" loaded result=v\n" + log;
  lines += "InputDialog caption=\"log\" message=str(@sound_enabled)\n";
  Compile(lines);
  RunToEnd(60);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MessageBoxTexts(run.err),
            (Lines{"1", "1", "0", "1", "200", "320", "384", "2", "100", "-300", "800", "3",
                   "1000", "2", "16", "44100", "176400",
                   "200",    // of two queries among loaded..speed only the first is answered
                   "44100",  // of two among the others each is written, the rate last
                   "tone.wav", "1", "1", "0", "0", "0", "1"}));
}

// A flood of sound commands in one frame: more than the ring holds. The overflow is reported
// once, the game goes on, and every command still takes effect.
TEST_F(SoundGame, MoreCommandsThanTheRingHoldsAreReportedAndNoneIsLost) {
  const std::string tone = Make(Clip::kTone);
  Compile("SoundPlay path=\"s\" file=\"" + tone + "\" play volume=1\n"
          "Wait frames=2\n"  // the start is over: the volumes below apply at once
          "loop 1100\n"
          "  SoundPlay path=\"s\" volume=(@loop_count % 200)\n"
          "end\n"
          "SoundPlay path=\"s\" pause=0\n"  // waits until the ring has been worked off
          "SoundGet path=\"s\" volume result=v\n"
          "InputDialog caption=\"log\" message=str(v)\n");
  RunToEnd(30);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MessageBoxTexts(run.err, "QALMIR Debug Info."),
            Lines{"Too many sound commands are waiting."})
      << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), Lines{"100"}) << "the last volume, 1100 % 200";
}

// Files the sound engine cannot play stop the engine with its own message box.
struct BrokenFileCase {
  const char* name;
  const char* file;
  const char* soxFormat;  // a WAV sox writes in this format; null: two Ogg streams chained
  const char* message;    // how the box's text starts (line feeds print as \n)
};

// The sound engine's message for a fault with its number (10200: not PCM), as it starts.
constexpr char kError10200[] = "エラー番号：10200\\n\\n";

const BrokenFileCase kBrokenFileCases[] = {
    {"ChainedOgg", "chained.ogg", nullptr, "複数曲連結OGGには対応していません。"},
    {"ALawWav", "alaw.wav", "-r 44100 -c 2 -e a-law", kError10200},
    {"FloatWav", "float.wav", "-r 44100 -c 2 -e floating-point -b 32", kError10200},
};

class BrokenFileRun : public SoundGame, public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(BrokenFileRun, StopsTheEngineWithTheSoundEnginesMessage) {
  const BrokenFileCase& c = GetParam();
  if (c.soxFormat) {
    Sox(game / c.file, c.soxFormat, "synth 0.3 sine 441 vol 0.5");
  } else {
    Sox(work / "a.wav", "-r 44100 -c 2 -b 16", "synth 0.3 sine 441 vol 0.5");
    Sox(work / "b.wav", "-r 44100 -c 2 -b 16", "synth 0.3 sine 660 vol 0.5");
    OggEncode(work / "a.wav", work / "a.ogg", "1");
    OggEncode(work / "b.wav", work / "b.ogg", "2");
    WriteFile(game / c.file, ReadFile(work / "a.ogg") + ReadFile(work / "b.ogg"));
  }
  Compile(std::string("SoundPlay path=\"s\" file=\"") + c.file + "\" play\nWait frames=30\n" +
          "InputDialog caption=\"log\" message=\"still running\"\n");
  run = Run(120);
  const Lines boxes = MessageBoxTexts(run.err, "DEBUG Message");
  ASSERT_EQ(boxes.size(), 1u) << run.err;
  EXPECT_EQ(boxes[0].rfind(c.message, 0), 0u) << boxes[0];
  EXPECT_EQ(MessageBoxTexts(run.err), Lines{}) << "the engine stopped";
}

INSTANTIATE_TEST_SUITE_P(Sounds, BrokenFileRun, ::testing::ValuesIn(kBrokenFileCases),
                         [](const ::testing::TestParamInfo<BrokenFileCase>& info) {
                           return std::string(info.param.name);
                         });

// The SDL backend under Xvfb with SDL's disk audio driver, which writes the device's samples
// (16-bit stereo at 44100 Hz, as the engine asks for them) to a file as they play. The game
// runs in the background so that a window without the focus still plays.
TEST_F(SoundGame, TheSdlDeviceWritesTheToneThroughTheDiskDriver) {
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  const std::string tone = Make(Clip::kTone);
  Compile("BackgroundRun runInBackground=1\nSoundPlay path=\"s\" file=\"" + tone + "\" play\n"
          "SoundGet path=\"s\" playing result=v\n"
          "InputDialog caption=\"log\" message=str(@sound_enabled) + \" \" + str(v)\n");
  const double reference = ToneDb();
  const std::string raw = work / "device.raw";
  ProgramResult sdl = RunProgram(
      XvfbCommand(xvfbRun, "1024x768x24", {BinPath("qalmir"), "--frames", "90", game.path}),
      {"ASAN_OPTIONS=detect_leaks=0", "QALMIR_PLATFORM=sdl", "LIBGL_ALWAYS_SOFTWARE=1",
       "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw},
      90);
  ASSERT_EQ(sdl.exitCode, 0) << sdl.out << sdl.err;
  EXPECT_EQ(MessageBoxTexts(sdl.err), Lines{"1 1"}) << "sound is on and the tone plays";
  const WavSound device = SoundFromRawPcm16(ReadFile(raw), 2, 44100);
  ASSERT_GT(device.Frames(), device.At(500)) << "the device played for the run";
  const long start = Onset(device.channels[0], kOnsetLevel);
  ASSERT_GE(start, 0) << "the tone reached the device";
  const size_t from = size_t(start) + device.At(50), to = from + device.At(300);
  ASSERT_LE(to, device.Frames());
  EXPECT_NEAR(RmsDb(device.channels[0], from, to), reference, 0.5);
  EXPECT_NEAR(RmsDb(device.channels[1], from, to), reference, 0.5);
  EXPECT_NEAR(ToneFrequency(device.channels[0], 44100, from, to), 441, 2);
}

}  // namespace
