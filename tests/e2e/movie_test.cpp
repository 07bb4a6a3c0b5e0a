// Compiled games play movies the tests make: headless runs on the virtual clock dump every
// presented picture, and the movie's frames are recognised by their colours at the rectangle the
// game asked for. Both players are run (movieMode 1: drawing resumes when the movie ends; 0: only
// at MciStop), the sound's volume is measured in the recording, and files the player cannot
// read, truncated files and movies that exist only inside a pack end as the game expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/compiled_game.h"
#include "support/movie_file.h"
#include "support/png_file.h"
#include "support/required_program.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBackground = 0xFF0A141Eu;  // the game's own picture: a dark blue-grey

// The background as the composition shows it (within a step of rounding in each channel).
bool IsBackground(uint32_t pixel) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(pixel >> shift & 0xFF) - int(kBackground >> shift & 0xFF)) > 2) return false;
  return true;
}
constexpr int kGameWidth = 640, kGameHeight = 480;
// The rectangle the games give the movie.
constexpr int kLeft = 100, kTop = 50, kWidth = 320, kHeight = 240;

// A numbered movie: frame i is solid TestMovieColor(i); `fps` x `frames`, optional tone.
void MakeMovie(const std::string& path, int frames, int fps, const TestMovieAudio& audio = {}) {
  TestMovieRecipe recipe;
  recipe.width = 64;
  recipe.height = 48;
  recipe.fps = fps;
  recipe.frames = frames;
  recipe.audio = audio;
  std::string error;
  ASSERT_TRUE(MakeTestMovie(path, recipe, &error)) << error;
}

void WriteBackground(const std::string& path) {
  std::vector<uint32_t> pixels(size_t(kGameWidth) * kGameHeight, kBackground);
  ASSERT_EQ(PlatWritePng(path.c_str(), pixels.data(), kGameWidth, kGameHeight, kGameWidth * 4), 0);
}

// The script: the background, then `lines`, then the game waits for good.
std::string Script(const std::string& lines) {
  return "int v = 0\n*SYSTEM_START\nLayerSet path=\"bg\" image=\"bg.png\" priority=1\n"
         "Wait frames=2\n" + lines + "Wait frames=100000\n";
}

// Plays the movie at the rectangle and logs "ended" when MciGet says it stopped playing; then,
// after `framesBeforeStop` more frames, MciStop and "stopped".
std::string PlayToTheEnd(int framesBeforeStop, const std::string& extra = "") {
  return Script("MoviePlay file=\"movie.avi\" play=1 x=" + std::to_string(kLeft) +
                " y=" + std::to_string(kTop) + " width=" + std::to_string(kWidth) +
                " height=" + std::to_string(kHeight) + extra +
                "\nv = 1\nwhile v == 1\n  Wait frames=1\n  MciGet playing=1 result=v\nend\n"
                "InputDialog caption=\"log\" message=\"ended\"\n"
                "Wait frames=" + std::to_string(framesBeforeStop) + "\nMciStop\n"
                "InputDialog caption=\"log\" message=\"stopped\"\n");
}

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

class MovieGame : public ::testing::TestWithParam<int> {
 protected:
  int Mode() const { return GetParam(); }

  // Compiles the script into a game with the background and the player setting.
  void Build(const std::string& script) {
    game = std::make_unique<CompiledGame>(script);
    ASSERT_EQ(game->compiled.exitCode, 0) << game->compiled.err;
    WriteBackground(game->game / "bg.png");
    ProgramResult set = RunProgram({BinPath("qalmir-config"), game->game.path, "set",
                                    "movie-player", std::to_string(Mode())});
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
  }

  ProgramResult Run(int frames, std::vector<std::string> options = {}) {
    return game->Run(options, frames);
  }

  // Every dumped picture of a run, in order.
  std::vector<PngPicture> Dumps(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<PngPicture> pictures(names.size());
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(ReadPngFile(names[i], &pictures[i])) << names[i];
    return pictures;
  }

  static uint32_t At(const PngPicture& p, int x, int y) {
    return p.pixels[size_t(y) * p.width + x] | 0xFF000000u;
  }

  std::unique_ptr<CompiledGame> game;
  TempDir work;
};

TEST_P(MovieGame, FramesShowInOrderAtTheRectangleAndRepeatExactly) {
  Build(PlayToTheEnd(30));
  MakeMovie(game->game / "movie.avi", 24, 30);
  ProgramResult run = Run(120, {"--dump-frames", work / "a"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), Lines({"ended", "stopped"}));
  std::vector<PngPicture> dumps = Dumps(work / "a");
  ASSERT_FALSE(dumps.empty());
  // Each movie frame is shown once, in order, at the rectangle; around it the game's picture.
  const int cx = kLeft + kWidth / 2, cy = kTop + kHeight / 2;
  int shown = 0;
  for (const PngPicture& p : dumps) {
    ASSERT_EQ(p.width, kGameWidth);
    ASSERT_EQ(p.height, kGameHeight);
    const int frame = RecogniseTestFrame(At(p, cx, cy));
    if (frame < 0) {
      EXPECT_TRUE(IsBackground(At(p, cx, cy)));
      continue;
    }
    EXPECT_EQ(frame, shown % 8) << "movie picture " << shown;
    for (auto [x, y] : {std::pair{kLeft, kTop}, {kLeft + kWidth - 1, kTop + kHeight - 1}})
      EXPECT_EQ(RecogniseTestFrame(At(p, x, y)), frame) << x << "," << y;
    for (auto [x, y] : {std::pair{kLeft - 1, kTop}, {kLeft, kTop - 1}, {kLeft + kWidth, cy},
                        {cx, kTop + kHeight}, {5, 5}, {kGameWidth - 1, kGameHeight - 1}})
      EXPECT_TRUE(IsBackground(At(p, x, y))) << x << "," << y;
    ++shown;
  }
  EXPECT_EQ(shown, 24);
  EXPECT_TRUE(IsBackground(At(dumps.back(), cx, cy))) << "the game's picture is back";

  // A second run shows the same pictures in the same frames.
  ProgramResult again = Run(120, {"--dump-frames", work / "b"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  std::vector<PngPicture> repeat = Dumps(work / "b");
  ASSERT_EQ(repeat.size(), dumps.size());
  for (size_t i = 0; i < dumps.size(); ++i) EXPECT_EQ(repeat[i].pixels, dumps[i].pixels) << i;
}

// After the end the graph player (1) gives the window back at once; the device player (0) keeps
// its last picture until MciStop. The movie ends near frame 50, MciStop comes 30 frames later.
TEST_P(MovieGame, DrawingResumesAtTheEndOrOnlyAfterMciStop) {
  Build(PlayToTheEnd(30));
  MakeMovie(game->game / "movie.avi", 24, 30);
  const int cx = kLeft + kWidth / 2, cy = kTop + kHeight / 2;
  for (int frames : {70, 110}) {
    SCOPED_TRACE(frames);
    const std::string shot = work / ("shot" + std::to_string(frames) + ".png");
    ProgramResult run = Run(frames, {"--screenshot", shot});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PngPicture picture;
    ASSERT_TRUE(ReadPngFile(shot, &picture));
    const bool stopped = frames == 110;
    if (Mode() == 1 || stopped)
      EXPECT_TRUE(IsBackground(At(picture, cx, cy)));
    else
      EXPECT_EQ(RecogniseTestFrame(At(picture, cx, cy)), 23 % 8) << "the last movie picture";
  }
}

// The sound plays through the mixer: volume 256 as recorded, 128 at -12.04 dB, 0 silent, with
// either player.
TEST_P(MovieGame, TheVolumeSetsTheLevelOfTheSoundInTheRecording) {
  TestMovieAudio tone;
  tone.channels = 1;
  tone.sampleRate = 48000;
  tone.frequency = 440;
  tone.amplitude = 0.5;
  tone.durationMs = 1000;
  std::vector<double> levels;
  for (int volume : {256, 128, 0}) {
    SCOPED_TRACE(volume);
    Build(PlayToTheEnd(1, " volume=" + std::to_string(volume)));
    MakeMovie(game->game / "movie.avi", 30, 30, tone);
    ProgramResult run = Run(90, {"--audio-out", work / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    WavSound sound;
    std::string error;
    ASSERT_TRUE(ReadWavFile(work / "out.wav", &sound, &error)) << error;
    ASSERT_EQ(sound.channels.size(), 2u);
    levels.push_back(RmsDb(sound.channels[0], sound.At(200), sound.At(800)));
    EXPECT_NEAR(RmsDb(sound.channels[1], sound.At(200), sound.At(800)), levels.back(), 0.01);
  }
  // A sine of amplitude 0.5 has an RMS level of 20 log10(0.5 / sqrt 2) = -9.03 dB.
  EXPECT_NEAR(levels[0], -9.03, 0.1);
  EXPECT_NEAR(levels[1] - levels[0], -12.04, 0.05);
  EXPECT_LT(levels[2], -100.0);
}

TEST_P(MovieGame, ATruncatedFileEndsTheMovieWhereItBreaks) {
  Build(PlayToTheEnd(5));
  // The top half shows the frame's number, the bottom half noise: the frames, not the headers,
  // make up most of the file, so the cut falls in the middle of the pictures.
  TestMovieRecipe recipe;
  recipe.width = 64;
  recipe.height = 48;
  recipe.fps = 30;
  recipe.frames = 48;
  uint32_t seed = 1;
  recipe.paint = [&seed](int index, uint8_t* bgra, int stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(bgra + size_t(y) * stride);
      for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        row[x] = y < height / 2 ? TestMovieColor(index) : (seed >> 8) | 0xFF000000u;
      }
    }
  };
  std::string made;
  ASSERT_TRUE(MakeTestMovie(work / "whole.avi", recipe, &made)) << made;
  const size_t size = fs::file_size(work / "whole.avi");
  std::string error;
  ASSERT_TRUE(TruncateFileCopy(work / "whole.avi", game->game / "movie.avi", size * 6 / 10,
                               &error))
      << error;
  ProgramResult run = Run(150, {"--dump-frames", work / "dumps"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), Lines({"ended", "stopped"}));
  int shown = 0;
  for (const PngPicture& p : Dumps(work / "dumps"))
    if (RecogniseTestFrame(At(p, kLeft + 1, kTop + 1)) >= 0) ++shown;
  EXPECT_GT(shown, 10);
  EXPECT_LT(shown, 48);
}

// A file the player cannot read: the graph player reports 101520 and the game stops there; the
// device player fails silently and reads as playing until MciStop.
TEST_P(MovieGame, AFileThatIsNoMovieFailsAsEachPlayerDoes) {
  Build(Script("MoviePlay file=\"movie.avi\" play=1\nWait frames=5\n"
               "MciGet playing=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
               "MciStop\nMciGet playing=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"));
  WriteFile(game->game / "movie.avi", "RIFF but not a movie at all");
  ProgramResult run = Run(30);
  if (Mode() == 1) {
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("The movie could not be played."), std::string::npos) << run.err;
    EXPECT_TRUE(MessageBoxTexts(run.err).empty());
  } else {
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(MessageBoxTexts(run.err), Lines({"1", "0"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Players, MovieGame, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "Graph" : "Device"; });

// The movie must be a loose file of the game folder: one inside a pack is refused with 104060.
TEST(MovieFiles, AMovieOnlyInsideAPackIsRefused) {
  CompiledGame game(Script("MoviePlay file=\"movie.avi\" play=1\n"));
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  WriteBackground(game.game / "bg.png");
  TempDir packed, work;
  MakeMovie(packed / "movie.avi", 5, 30);
  ProgramResult pack =
      RunProgram({BinPath("qalmir-pack"), "create", "--quiet", game.game / "media.qpf", packed.path});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  ProgramResult run = game.Run({}, 20);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("[movie.avi]"), std::string::npos) << run.err;
}

// The stored place and volume: argument operators, the defaults a file name brings, MciGet's
// first-given rule, and a play after MciStop without a new file.
TEST(MovieFiles, ArgumentsCombineAndReadBackAsTheScriptsSetThem) {
  CompiledGame game(Script(
      "MoviePlay x=10 y=4\nv = 0\nMoviePlay x+=10 y/=v width=7\n"
      "MciGet x=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MciGet y=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MoviePlay file=\"Movie.AVI\" y=9\n"
      "MciGet x=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MciGet width=1 volume=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MciGet height=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MciGet y=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MoviePlay volume=100\nMciGet volume=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MciStop\nMciGet volume=1 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "MoviePlay play=1\n"));
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  WriteBackground(game.game / "bg.png");
  MakeMovie(game.game / "movie.avi", 5, 30);
  ProgramResult run = game.Run({}, 20);
  EXPECT_EQ(MessageBoxTexts(run.err),
            Lines({"20", "4", "0", "640", "480", "9", "100", "256"}));
  // The graph player has no file after MciStop.
  EXPECT_NE(run.err.find("No movie file is set."), std::string::npos) << run.err;
  EXPECT_NE(run.exitCode, 0);
}

// The SDL backend under Xvfb with SDL's disk audio driver, which plays the device's samples out at
// their rate into a file: the device's clock carries a movie with sound to its end, the game sees
// it end and quits, and the file holds the movie's tone. The game runs in the background so that
// a window without the focus still plays.
TEST(MovieFiles, OnTheSdlBackendTheSoundDevicePlaysTheMovieToItsEnd) {
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  CompiledGame game(Script(
      "BackgroundRun runInBackground=1\n"
      "MoviePlay file=\"movie.avi\" play=1\nv = 1\nwhile v == 1\n  Wait frames=1\n"
      "  MciGet playing=1 result=v\nend\nInputDialog caption=\"log\" message=\"ended\"\nQuit\n"));
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  WriteBackground(game.game / "bg.png");
  TestMovieAudio tone;
  tone.channels = 1;
  tone.sampleRate = 48000;
  tone.frequency = 440;
  tone.amplitude = 0.5;
  tone.durationMs = 1000;
  ASSERT_NO_FATAL_FAILURE(MakeMovie(game.game / "movie.avi", 30, 30, tone));
  TempDir work;
  const std::string raw = work / "device.raw";
  // The frame limit only ends a run whose movie never ends (30 s at 60 frames a second).
  ProgramResult sdl = RunProgram(
      XvfbCommand(xvfbRun, "1024x768x24",
                  {BinPath("qalmir"), "--frames", "1800", game.game.path}),
      {"ASAN_OPTIONS=detect_leaks=0", "QALMIR_PLATFORM=sdl", "LIBGL_ALWAYS_SOFTWARE=1",
       "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw},
      90);
  ASSERT_EQ(sdl.exitCode, 0) << sdl.out << sdl.err;
  EXPECT_EQ(MessageBoxTexts(sdl.err), Lines({"ended"})) << sdl.err;
  const WavSound device = SoundFromRawPcm16(ReadFile(raw), 2, 44100);
  const long start = Onset(device.channels[0], 0.05f);
  ASSERT_GE(start, 0) << "the movie's sound reached the device";
  const size_t from = size_t(start) + device.At(50), to = size_t(start) + device.At(900);
  ASSERT_LE(to, device.Frames()) << "the device played the whole sound";
  // A sine of amplitude 0.5: 20 log10(0.5 / sqrt 2) = -9.03 dB, on both sides.
  EXPECT_NEAR(RmsDb(device.channels[0], from, to), -9.03, 0.5);
  EXPECT_NEAR(RmsDb(device.channels[1], from, to), -9.03, 0.5);
  EXPECT_NEAR(ToneFrequency(device.channels[0], 44100, from, to), 440, 2);
}

}  // namespace
