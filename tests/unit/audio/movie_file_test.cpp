// The tests' movie writer (support/movie_file.h): each kind of movie is decoded back with
// libavformat and libavcodec alone, so these check the files the player's tests are given, not
// the player.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/movie_file.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace {

// What a movie decodes to: every picture as BGRA and every sound sample as a float.
struct DecodedMovie {
  AVCodecID videoCodec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;  // as the decoded pictures say
  std::vector<std::vector<uint8_t>> frames;  // width * 4 bytes a row
  int sampleRate = 0;
  // Stays empty when no sound frame is decoded, which is how a movie without sound is told apart.
  // KeepSound sizes it to the stream's channel count.
  std::vector<SoundChannel> channels;

  uint32_t Pixel(size_t frame, int x, int y) const {
    // The stride can be width * 4 because KeepPicture packs its rows without padding. The width is
    // that of the last picture kept, so all pictures of a movie must share one size.
    return TestPixelAt(frames[frame].data(), width * 4, x, y);
  }
};

// The decoding state, freed however the read ends.
struct Reader {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  // -1 matches no packet's stream index, so a kind of stream the file lacks gets no packets in
  // DecodeMovie.
  int videoIndex = -1, audioIndex = -1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  // These calls accept members that are still null, so DecodeMovie can return at any step and
  // leave the cleanup to this.
  ~Reader() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
  }
};

// Opens the best stream of one type. A file without such a stream is a success that leaves *ctx
// null and *index at -1, so a silent or sound-only movie still decodes. Other failures, such as a
// stream no decoder handles, return false.
bool OpenDecoder(Reader* r, AVMediaType type, AVCodecContext** ctx, int* index) {
  const AVCodec* codec = nullptr;
  const int found = av_find_best_stream(r->format, type, -1, -1, &codec, 0);
  if (found < 0) return found == AVERROR_STREAM_NOT_FOUND;
  *index = found;
  *ctx = avcodec_alloc_context3(codec);
  // The context already sits in the Reader here, so if copying the parameters or opening the codec
  // fails, the Reader's destructor frees it.
  return *ctx &&
         avcodec_parameters_to_context(*ctx, r->format->streams[found]->codecpar) >= 0 &&
         avcodec_open2(*ctx, codec, nullptr) >= 0;
}

bool KeepPicture(Reader* r, DecodedMovie* out) {
  const AVFrame* f = r->frame;
  out->width = f->width;
  out->height = f->height;
  out->colorspace = f->colorspace;
  // Hands back the same scaler while size and format stay the same, and replaces it when they
  // change. The Reader keeps the result for the next picture and frees the last one.
  r->sws = sws_getCachedContext(r->sws, f->width, f->height, AVPixelFormat(f->format), f->width,
                                f->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                nullptr);
  if (!r->sws) return false;
  std::vector<uint8_t> bgra(size_t(f->width) * size_t(f->height) * 4);
  uint8_t* dst[1] = {bgra.data()};
  const int dstStride[1] = {f->width * 4};
  // The return value is the number of rows written, so anything but the full height means an
  // incomplete picture.
  if (sws_scale(r->sws, f->data, f->linesize, 0, f->height, dst, dstStride) != f->height)
    return false;
  out->frames.push_back(std::move(bgra));
  return true;
}

// The writer's sound is 16-bit PCM, which decodes to interleaved 16-bit samples.
bool KeepSound(Reader* r, DecodedMovie* out) {
  const AVFrame* f = r->frame;
  const int channels = f->ch_layout.nb_channels;
  // Guards the cast below: this format keeps the samples of all channels interleaved in data[0],
  // while the planar 16-bit format has a different constant and is refused.
  if (f->format != AV_SAMPLE_FMT_S16 || channels < 1) return false;
  out->sampleRate = f->sample_rate;
  // Resizing to the same count keeps the samples already there, so successive frames append to one
  // long run per channel.
  out->channels.resize(size_t(channels));
  const int16_t* s = reinterpret_cast<const int16_t*>(f->data[0]);
  // The pointer walks left, right, left, right for stereo. Dividing by 32768 maps -32768 to
  // exactly -1.0 and 32767 to just under 1.0.
  for (int i = 0; i < f->nb_samples; ++i)
    for (int c = 0; c < channels; ++c) out->channels[size_t(c)].push_back(*s++ / 32768.0f);
  return true;
}

// Sends a packet (null: the end) and keeps every frame the decoder returns.
bool Decode(Reader* r, AVCodecContext* ctx, const AVPacket* packet, DecodedMovie* out) {
  // The loop below empties the decoder after each packet, so the next send is not turned away
  // because of frames still waiting to be collected.
  if (avcodec_send_packet(ctx, packet) < 0) return false;
  for (;;) {
    const int rc = avcodec_receive_frame(ctx, r->frame);
    // EAGAIN means the decoder wants another packet, EOF that it has been drained after the null
    // packet. Both are the normal way out.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    // The context itself tells which kind of frame this is: DecodeMovie passes either r->video or
    // r->audio.
    const bool kept = ctx == r->video ? KeepPicture(r, out) : KeepSound(r, out);
    av_frame_unref(r->frame);
    if (!kept) return false;
  }
}

// Reads the file packet by packet, hands each to the decoder of its stream and collects the
// results in `out`. Frames and samples are appended, so `out` should start out empty.
bool DecodeMovie(const std::string& path, DecodedMovie* out) {
  Reader r;
  if (!r.packet || !r.frame) return false;
  if (avformat_open_input(&r.format, path.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(r.format, nullptr) < 0) return false;
  if (!OpenDecoder(&r, AVMEDIA_TYPE_VIDEO, &r.video, &r.videoIndex) ||
      !OpenDecoder(&r, AVMEDIA_TYPE_AUDIO, &r.audio, &r.audioIndex))
    return false;
  if (r.video) out->videoCodec = r.video->codec_id;
  while (av_read_frame(r.format, r.packet) >= 0) {
    AVCodecContext* ctx = r.packet->stream_index == r.videoIndex   ? r.video
                          : r.packet->stream_index == r.audioIndex ? r.audio
                                                                   : nullptr;
    // Packets of streams that were not opened have no context and count as handled.
    const bool ok = !ctx || Decode(&r, ctx, r.packet, out);
    // Released before the result is looked at, since av_read_frame fills the same packet again on
    // the next turn.
    av_packet_unref(r.packet);
    if (!ok) return false;
  }
  // A decoder may hold pictures back, as H.264 does when it reorders them. The null packet brings
  // out the rest; without it the last pictures could be missing and the frame count would come out
  // short.
  return (!r.video || Decode(&r, r.video, nullptr, out)) &&
         (!r.audio || Decode(&r, r.audio, nullptr, out));
}

bool HaveLibx264() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

// The level in dB of a sine of amplitude `a` (relative to a full-scale square wave).
double SineDb(double a) { return 20 * std::log10(a / std::sqrt(2.0)); }

struct MovieCase {
  const char* name;
  const char* file;
  TestMovieVideo video;
  TestMoviePicture picture;
  int width, height, fps, frames;
  TestMovieAudio audio;
};

// A rightHz of 0 means that the right channel has the same tone as the left, which is how the test
// below reads it.
TestMovieAudio Tone(int channels, int rate, double hz, double rightHz, double amplitude, int ms) {
  TestMovieAudio a;
  a.channels = channels;
  a.sampleRate = rate;
  a.frequency = hz;
  a.rightFrequency = rightHz;
  a.amplitude = amplitude;
  a.durationMs = ms;
  return a;
}

// The numbered movies have more than 8 pictures, so the colours wrap round within each of them:
// picture 9 shows colour 1 again.
const MovieCase kMovies[] = {
    {"avi_mpeg4_stereo_48k", "a.avi", kTestVideoMpeg4, kTestPictureNumbered, 64, 48, 25, 20,
     Tone(2, 48000, 440, 660, 0.5, 800)},
    {"mkv_mpeg4_mono_22k", "b.mkv", kTestVideoMpeg4, kTestPictureNumbered, 96, 64, 30, 17,
     Tone(1, 22050, 1000, 0, 0.25, 600)},
    {"mkv_mpeg4_bars", "c.mkv", kTestVideoMpeg4, kTestPictureBars, 160, 32, 10, 3, {}},
    {"avi_sound_only", "d.avi", kTestVideoNone, kTestPictureNumbered, 0, 0, 0, 0,
     Tone(2, 48000, 300, 0, 0.8, 500)},
    {"mp4_h264", "e.mp4", kTestVideoH264, kTestPictureNumbered, 128, 72, 30, 24, {}},
    {"mkv_h264_stereo_48k", "f.mkv", kTestVideoH264, kTestPictureNumbered, 64, 64, 24, 12,
     Tone(2, 48000, 500, 0, 0.5, 700)},
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages instead
// of the bytes of the struct.
void PrintTo(const MovieCase& c, std::ostream* out) { *out << c.name; }

class MovieKinds : public ::testing::TestWithParam<MovieCase> {};

TEST_P(MovieKinds, DecodesBackToWhatWasAskedFor) {
  const MovieCase& c = GetParam();
  if (c.video == kTestVideoH264 && !HaveLibx264()) GTEST_SKIP() << "no libx264 encoder";
  TempDir dir;
  TestMovieRecipe recipe;
  recipe.video = c.video;
  recipe.picture = c.picture;
  recipe.width = c.width;
  recipe.height = c.height;
  recipe.fps = c.fps;
  recipe.frames = c.frames;
  recipe.audio = c.audio;
  std::string error;
  ASSERT_TRUE(MakeTestMovie(dir / c.file, recipe, &error)) << error;

  DecodedMovie movie;
  ASSERT_TRUE(DecodeMovie(dir / c.file, &movie));
  if (c.video == kTestVideoNone) {
    EXPECT_TRUE(movie.frames.empty());
  } else {
    EXPECT_EQ(movie.videoCodec, c.video == kTestVideoH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    // An ASSERT, because the checks below index the frames and would mean little with the wrong
    // number of them.
    ASSERT_EQ(movie.frames.size(), size_t(c.frames));
    EXPECT_EQ(movie.width, c.width);
    EXPECT_EQ(movie.height, c.height);
    // MPEG-4 part 2 in AVI has nowhere to say which colour matrix it uses.
    const bool tagged = c.video == kTestVideoH264 || std::string(c.file).ends_with(".mkv");
    // SMPTE 170M has the BT.601 matrix. The first two movies share a codec but differ here: a.avi
    // expects an unspecified matrix, b.mkv the tagged one.
    EXPECT_EQ(movie.colorspace, tagged ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_UNSPECIFIED);
    for (size_t i = 0; i < movie.frames.size(); ++i) {
      if (c.picture == kTestPictureNumbered) {
        // Corners and centre: the whole picture is the frame's colour.
        const std::pair<int, int> points[] = {
            {0, 0}, {c.width / 2, c.height / 2}, {c.width - 1, c.height - 1}};
        for (auto [x, y] : points)
          EXPECT_EQ(RecogniseTestFrame(movie.Pixel(i, x, y)), int(i % 8))
              << "frame " << i << " at " << x << "," << y << std::hex << " 0x"
              << movie.Pixel(i, x, y);
      } else {
        for (int bar = 0; bar < 8; ++bar) {
          // At a width of 160 the bars are 20 pixels wide and this gives x = 10 for bar 0 and 150
          // for bar 7. The middle stays clear of the edges, where compression and chroma
          // subsampling mix neighbouring colours.
          const int x = (2 * bar + 1) * c.width / 16;  // the middle of the bar
          // Makes sure this arithmetic and TestBarAt agree on the layout before a wrong colour is
          // blamed on the movie.
          ASSERT_EQ(TestBarAt(x, c.width), bar);
          EXPECT_EQ(RecogniseTestFrame(movie.Pixel(i, x, c.height / 2)), bar)
              << "frame " << i << " bar " << bar;
        }
      }
    }
  }

  const TestMovieAudio& a = c.audio;
  if (a.channels == 0) {
    EXPECT_TRUE(movie.channels.empty());
    return;
  }
  ASSERT_EQ(movie.sampleRate, a.sampleRate);
  ASSERT_EQ(movie.channels.size(), size_t(a.channels));
  const size_t frames = movie.channels[0].size();
  // Whole sample frames: 600 ms at 22050 Hz is 13230. The product is taken in 64 bits so that a
  // long tone at a high rate can't overflow an int.
  EXPECT_EQ(frames, size_t(int64_t(a.durationMs) * a.sampleRate / 1000));
  for (int ch = 0; ch < a.channels; ++ch) {
    // In a.avi channel 0 is expected at 440 Hz and channel 1 at 660; in f.mkv the right frequency
    // is 0, so both are expected at 500.
    const double hz = ch == 1 && a.rightFrequency > 0 ? a.rightFrequency : a.frequency;
    EXPECT_NEAR(ToneFrequency(movie.channels[size_t(ch)], a.sampleRate, 0, frames), hz, hz * 0.01)
        << "channel " << ch;
    // An amplitude of 0.5 is 20 log10(0.5 / sqrt 2), about -9.03 dB.
    EXPECT_NEAR(RmsDb(movie.channels[size_t(ch)], 0, frames), SineDb(a.amplitude), 0.1)
        << "channel " << ch;
  }
}

// Test names may hold only letters, digits and underscores and must differ from one another, so
// the names in kMovies have to keep to that.
INSTANTIATE_TEST_SUITE_P(Movies, MovieKinds, ::testing::ValuesIn(kMovies),
                         [](const auto& info) { return std::string(info.param.name); });

// A colour function and a painter replace the numbered frames; the painter wins over both.
TEST(MovieFile, ColourFunctionAndPainterDecideThePicture) {
  TempDir dir;
  TestMovieRecipe recipe;
  recipe.frames = 8;
  // For frames 0 to 7 this gives colours 1, 4, 7, 2, 5, 0, 3, 6. None equals the frame's own
  // number, so a writer that ignored the function would fail at every frame.
  recipe.frameColor = [](int i) { return TestMovieColor(3 * i + 1); };
  std::string error;
  ASSERT_TRUE(MakeTestMovie(dir / "colour.mkv", recipe, &error)) << error;
  DecodedMovie coloured;
  ASSERT_TRUE(DecodeMovie(dir / "colour.mkv", &coloured));
  ASSERT_EQ(coloured.frames.size(), 8u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(RecogniseTestFrame(coloured.Pixel(i, 32, 24)), int(3 * i + 1) % 8) << "frame " << i;

  // Left half in the colour of frame i + 2, right half in that of frame i + 5.
  recipe.paint = [](int i, uint8_t* bgra, int stride, int width, int height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t color = TestMovieColor(x < width / 2 ? i + 2 : i + 5);
        // Copies the colour's four bytes as they lie in memory, which needs no alignment of the
        // row. On a little-endian machine 0xAARRGGBB lands as B, G, R, A.
        std::memcpy(bgra + y * stride + x * 4, &color, 4);
      }
  };
  // The recipe still carries frameColor from above, so this also shows that the painter takes
  // precedence. The left half's i + 2 matches neither the function's colour nor the plain
  // numbering in any frame.
  ASSERT_TRUE(MakeTestMovie(dir / "painted.avi", recipe, &error)) << error;
  DecodedMovie painted;
  ASSERT_TRUE(DecodeMovie(dir / "painted.avi", &painted));
  ASSERT_EQ(painted.frames.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(RecogniseTestFrame(painted.Pixel(i, 8, 24)), int(i + 2) % 8) << "frame " << i;
    EXPECT_EQ(RecogniseTestFrame(painted.Pixel(i, 56, 24)), int(i + 5) % 8) << "frame " << i;
  }
}

// Every table colour is recognised with the error compression leaves; black (a picture never
// written), white and points between two colours are not.
TEST(MovieFile, RecognisesTableColoursWithinTolerance) {
  for (int i = 0; i < 8; ++i) {
    const uint32_t c = TestMovieColor(i);
    EXPECT_EQ(RecogniseTestFrame(c), i);
    // One addition shifts all three channels only while none leaves 0..255. A table colour with a
    // channel above 235 here, or below 35 in the next check, would carry into its neighbour and
    // test something else.
    EXPECT_EQ(RecogniseTestFrame(c + 0x00141414u), i);  // +20 in each channel
    EXPECT_EQ(RecogniseTestFrame(c - 0x00232323u), i);  // -35
    EXPECT_EQ(RecogniseTestFrame(c & 0x00FFFFFFu), i) << "alpha is not looked at";
    EXPECT_EQ(TestMovieColor(i + 8), c);
    // Negative numbers must wrap as well: -5 gives colour 3. A bare % would yield -5 in C++, so
    // the lookup has to bring it back into 0..7.
    EXPECT_EQ(TestMovieColor(i - 8), c);
  }
  EXPECT_EQ(RecogniseTestFrame(0xFF000000u), -1);
  EXPECT_EQ(RecogniseTestFrame(0xFFFFFFFFu), -1);
  EXPECT_EQ(RecogniseTestFrame(0xFF808080u), -1);  // halfway between the greys
  EXPECT_EQ(RecogniseTestFrame(0xFF804040u), -1);  // halfway between dark grey and red
}

TEST(MovieFile, RefusesBadRecipesAndLeavesNoFile) {
  struct BadCase {
    const char* name;
    const char* file;
    const char* reason;  // found in the error
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*change)(TestMovieRecipe*);
  };
  const BadCase cases[] = {
      {"odd width", "m.avi", "even", [](TestMovieRecipe* s) { s->width = 63; }},
      {"too tall", "m.avi", "2..4096", [](TestMovieRecipe* s) { s->height = 8192; }},
      {"no frames", "m.avi", "one frame", [](TestMovieRecipe* s) { s->frames = 0; }},
      {"zero fps", "m.avi", "fps", [](TestMovieRecipe* s) { s->fps = 0; }},
      {"negative bit rate", "m.avi", "bit rate", [](TestMovieRecipe* s) { s->videoKbps = -1; }},
      {"nothing at all", "m.avi", "neither", [](TestMovieRecipe* s) { s->video = kTestVideoNone; }},
      {"three channels", "m.avi", "channels", [](TestMovieRecipe* s) { s->audio.channels = 3; }},
      {"loud", "m.avi", "amplitude",
       [](TestMovieRecipe* s) {
         // The sound is switched on along with the bad amplitude, so that the recipe really asks
         // for a tone that is too loud.
         s->audio.channels = 1;
         s->audio.amplitude = 1.5;
       }},
      {"low rate", "m.mkv", "sample rate",
       [](TestMovieRecipe* s) {
         s->audio.channels = 1;
         s->audio.sampleRate = 100;
       }},
      {"unknown container", "m.mov", ".avi, .mkv or .mp4", [](TestMovieRecipe*) {}},
      {"no extension", "movie", ".avi, .mkv or .mp4", [](TestMovieRecipe*) {}},
      {"pcm in mp4", "m.mp4", "cannot hold pcm_s16le",
       [](TestMovieRecipe* s) { s->audio.channels = 2; }},
      {"unknown preset", "m.mkv", "libx264",
       [](TestMovieRecipe* s) {
         s->video = kTestVideoH264;
         s->h264Preset = "warp";
       }},
  };
  TempDir dir;
  for (const BadCase& c : cases) {
    // A fresh recipe for each case keeps one case's change from leaking into the next, so the
    // error found belongs to that change alone.
    TestMovieRecipe recipe;
    c.change(&recipe);
    std::string error;
    EXPECT_FALSE(MakeTestMovie(dir / c.file, recipe, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    // Many cases share the name m.avi in one folder, so a file left by one of them would also show
    // up in the cases after it.
    EXPECT_FALSE(std::filesystem::exists(dir / c.file)) << c.name << ": a file was left behind";
  }
  std::string error;
  EXPECT_FALSE(MakeTestMovie(dir / "no/such/folder/m.avi", TestMovieRecipe{}, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(MovieFile, TruncatedCopyKeepsTheFirstBytes) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeTestMovie(dir / "whole.avi", TestMovieRecipe{}, &error)) << error;
  const std::string whole = ReadFile(dir / "whole.avi");
  // Makes sure that half the file is a real cut with plenty of bytes on both sides.
  ASSERT_GT(whole.size(), 1000u);
  const size_t keep = whole.size() / 2;
  ASSERT_TRUE(TruncateFileCopy(dir / "whole.avi", dir / "half.avi", keep, &error)) << error;
  EXPECT_EQ(ReadFile(dir / "half.avi"), whole.substr(0, keep));
  EXPECT_TRUE(TruncateFileCopy(dir / "whole.avi", dir / "empty.avi", 0, &error)) << error;
  EXPECT_TRUE(ReadFile(dir / "empty.avi").empty());

  // Keeping the whole file or more is no truncation; a missing source is an error.
  EXPECT_FALSE(TruncateFileCopy(dir / "whole.avi", dir / "same.avi", whole.size(), &error));
  EXPECT_FALSE(TruncateFileCopy(dir / "missing.avi", dir / "x.avi", 10, &error));
  // The source exists and 10 bytes is a valid cut, so the missing destination folder is what must
  // make this fail.
  EXPECT_FALSE(TruncateFileCopy(dir / "whole.avi", dir / "no/folder/x.avi", 10, &error));
}

}  // namespace
