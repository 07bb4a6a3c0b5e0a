// movie_file.h: writes short movies with FFmpeg's libraries at test time, for the movie player's
// tests and benchmark: solid frames numbered by colour, colour bars or a picture the caller
// paints, and optionally a sine tone, in an AVI, Matroska or MP4 file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum TestMovieVideo { kTestVideoMpeg4, kTestVideoH264, kTestVideoNone };

// What a frame shows when no colour or painter is given.
enum TestMoviePicture {
  kTestPictureNumbered,  // frame i is filled with TestMovieColor(i)
  kTestPictureBars,      // eight vertical bars, bar k (TestBarAt) in TestMovieColor(k), every frame
};

// Pixels are 32-bit values whose bytes in memory are B, G, R, A (0xAARRGGBB on this machine).
// A painter fills frame `index`: `height` rows of `width` pixels, `strideBytes` apart.
using TestMoviePainter =
    std::function<void(int index, uint8_t* bgra, int strideBytes, int width, int height)>;

struct TestMovieAudio {
  int channels = 0;         // 0: no sound; 1 or 2
  int sampleRate = 48000;   // 8000..192000
  double frequency = 440;   // Hz, in every channel ...
  double rightFrequency = 0;  // ... but the right one of a stereo tone when nonzero
  double amplitude = 0.5;   // 0..1 of full scale
  int durationMs = 1000;
};

struct TestMovieRecipe {
  int width = 64, height = 48;  // even, 2..4096
  int fps = 25;                 // 1..240
  int frames = 25;              // at least 1 when there is video
  TestMovieVideo video = kTestVideoMpeg4;
  TestMoviePicture picture = kTestPictureNumbered;
  std::function<uint32_t(int index)> frameColor;  // when set: frame i is solid frameColor(i)
  TestMoviePainter paint;                         // when set: draws every frame (wins over both)
  TestMovieAudio audio;
  // libx264's speed preset: slower ones make the decoder work harder for the same picture.
  std::string h264Preset = "veryfast";
  // A target bit rate in kbit/s; 0: a fixed fine quantiser (mpeg4) or libx264's default quality.
  int videoKbps = 0;
};

// Writes the movie to `path`; the container follows the extension (.avi, .mkv, .mp4). Sound is
// 16-bit PCM, which MP4 files cannot hold here. Pictures are BT.601 YUV in limited range, marked
// so in every file but MPEG-4 video in AVI, which has no place for it (a player may then take
// pictures of 720 lines or more for BT.709 and shift the colours). False with the reason in *error when the recipe
// is out of range, the codec or container is missing or refuses, or the file cannot be written
// (a partial file is removed).
bool MakeTestMovie(const std::string& path, const TestMovieRecipe& recipe, std::string* error);

// The eight colours numbered frames cycle through: corners of the colour cube pulled in to 64 and
// 192, so each pair differs by 128 in some channel and none is black (an unwritten picture).
uint32_t TestMovieColor(int frameIndex);
// The index (0..7) of the table colour within 40 of `bgra` in every channel, or -1: frame i of a
// numbered movie gives i % 8 after lossy compression and conversion back to BGRA.
int RecogniseTestFrame(uint32_t bgra);
// The bar a column lies in (0..7) for a picture `width` pixels wide.
int TestBarAt(int x, int width);
// The pixel at (x, y) of BGRA rows.
uint32_t TestPixelAt(const uint8_t* bgra, int strideBytes, int x, int y);

// Copies the first `keepBytes` bytes of `src` to `dst`, for tests of damaged files. False with
// the reason when `src` cannot be read, is not longer than keepBytes, or `dst` cannot be written.
bool TruncateFileCopy(const std::string& src, const std::string& dst, size_t keepBytes,
                      std::string* error);
