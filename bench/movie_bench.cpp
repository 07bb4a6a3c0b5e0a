// The movie player on a 10 s 1280x720 H.264 movie with 48 kHz stereo PCM sound, played to the
// end under the virtual clock the way the engine's frame loop drives it (the clock advanced and
// the headless audio stream pulled by 1000/30 ms a frame, a frame taken each time), so it runs as
// fast as the decoder allows. The reference does what any player must do with the same file and
// the same library settings: libavcodec decodes every picture and sound packet, libswscale
// converts each picture to BGRA at 1280x720 and libswresample brings the sound to the mixer's
// 44100 Hz. The player decodes on its own thread, so both are timed in process CPU time. Quote
// movie_play's counters, measured in the same iterations: ours_cpu and ref_cpu are CPU seconds
// per second of movie, ours_over_ref their ratio, and frames_taken the pictures the player handed
// out (all 300 when it skips none). The movie is written at start by the tests' movie writer
// (tests/support/movie_file.cpp) into a temporary folder.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/movie_player.h"
#include "platform/platform.h"
#include "support/movie_file.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kSeconds = 10;
constexpr int kFrames = kFps * kSeconds;
constexpr int kVideoKbps = 5000;  // what a game's 720p movie is commonly given

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Something for the encoder to work at: a diagonal gradient that slides a few pixels a frame, a
// bright square crossing it, and a little noise everywhere.
void PaintMoving(int index, uint8_t* bgra, int stride, int width, int height) {
  uint32_t seed = 0x9E3779B9u * uint32_t(index + 1);
  const int boxX = (index * 11) % (width - 160), boxY = height / 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bgra + size_t(y) * size_t(stride);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;  // -8..7
      const int g = (x + y + index * 4) & 255;
      const bool box = x >= boxX && x < boxX + 160 && y >= boxY && y < boxY + 160;
      row[x * 4 + 0] = uint8_t(std::clamp(box ? 230 : g + noise, 0, 255));
      row[x * 4 + 1] = uint8_t(std::clamp(box ? 230 : (g * 3 / 4 + y / 8) + noise, 0, 255));
      row[x * 4 + 2] = uint8_t(std::clamp(box ? 40 : (255 - g) + noise, 0, 255));
      row[x * 4 + 3] = 0xFF;
    }
  }
}

// The movie, written once per process into a folder removed at exit.
struct BenchMovie {
  std::string folder, path;
  BenchMovie() {
    char name[] = "/tmp/qalmir-movie-bench-XXXXXX";
    if (!mkdtemp(name)) {
      perror("mkdtemp");
      abort();
    }
    folder = name;
    path = folder + "/movie.mkv";
    TestMovieRecipe recipe;
    recipe.width = kWidth;
    recipe.height = kHeight;
    recipe.fps = kFps;
    recipe.frames = kFrames;
    recipe.video = kTestVideoH264;
    recipe.paint = PaintMoving;
    recipe.videoKbps = kVideoKbps;
    recipe.audio.channels = 2;
    recipe.audio.sampleRate = 48000;
    recipe.audio.frequency = 440;
    recipe.audio.rightFrequency = 554.37;
    recipe.audio.durationMs = kSeconds * 1000;
    std::string error;
    if (!MakeTestMovie(path, recipe, &error)) {
      fprintf(stderr, "cannot write the movie: %s\n", error.c_str());
      abort();
    }
  }
  ~BenchMovie() {
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
};

const std::string& MoviePath() {
  static const BenchMovie movie;
  return movie.path;
}

// ---- the reference ---------------------------------------------------------------------------

struct Reference {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = -1, audioIndex = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  std::vector<uint8_t> bgra = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
  std::vector<int16_t> pcm;
  int pictures = 0;
  ~Reference() {
    swr_free(&swr);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
  }
};

// The player's decoder settings: as many threads as the library finds useful.
AVCodecContext* OpenDecoder(AVFormatContext* format, AVMediaType type, int* index) {
  const AVCodec* codec = nullptr;
  *index = av_find_best_stream(format, type, -1, -1, &codec, 0);
  if (*index < 0) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->thread_count = 0;
  c->pkt_timebase = format->streams[*index]->time_base;
  if (avcodec_parameters_to_context(c, format->streams[*index]->codecpar) < 0 ||
      avcodec_open2(c, codec, nullptr) < 0)
    avcodec_free_context(&c);
  return c;
}

bool OpenReference(Reference* r) {
  r->packet = av_packet_alloc();
  r->frame = av_frame_alloc();
  if (!r->packet || !r->frame ||
      avformat_open_input(&r->format, MoviePath().c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(r->format, nullptr) < 0)
    return false;
  r->video = OpenDecoder(r->format, AVMEDIA_TYPE_VIDEO, &r->videoIndex);
  r->audio = OpenDecoder(r->format, AVMEDIA_TYPE_AUDIO, &r->audioIndex);
  if (!r->video || !r->audio) return false;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  return swr_alloc_set_opts2(&r->swr, &stereo, AV_SAMPLE_FMT_S16, kMixOutputRate,
                             &r->audio->ch_layout, r->audio->sample_fmt, r->audio->sample_rate,
                             0, nullptr) >= 0 &&
         swr_init(r->swr) >= 0;
}

bool UseFrame(Reference* r, bool isVideo) {
  const AVFrame* f = r->frame;
  if (isVideo) {
    r->sws = sws_getCachedContext(r->sws, f->width, f->height, AVPixelFormat(f->format), kWidth,
                                  kHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
    if (!r->sws) return false;
    // BT.709 for HD pictures that do not say, into full-range RGB, as a player shows them.
    const int space = f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU709 : int(f->colorspace);
    sws_setColorspaceDetails(r->sws, sws_getCoefficients(space),
                             f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {r->bgra.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {kWidth * 4, 0, 0, 0};
    sws_scale(r->sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    benchmark::DoNotOptimize(r->bgra.data());
    ++r->pictures;
    return true;
  }
  const int room = swr_get_out_samples(r->swr, f->nb_samples);
  if (room < 0) return false;
  r->pcm.resize(size_t(room) * 2);
  uint8_t* out = reinterpret_cast<uint8_t*>(r->pcm.data());
  const int got = swr_convert(r->swr, &out, room, const_cast<const uint8_t**>(f->extended_data),
                              f->nb_samples);
  benchmark::DoNotOptimize(r->pcm.data());
  return got >= 0;
}

bool Drain(Reference* r, AVCodecContext* c, const AVPacket* packet) {
  if (avcodec_send_packet(c, packet) < 0) return false;
  for (;;) {
    const int rc = avcodec_receive_frame(c, r->frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    const bool ok = UseFrame(r, c == r->video);
    av_frame_unref(r->frame);
    if (!ok) return false;
  }
}

// Decodes and converts the whole movie; the number of pictures, or -1.
int RunReference() {
  Reference r;
  if (!OpenReference(&r)) return -1;
  while (av_read_frame(r.format, r.packet) >= 0) {
    const int s = r.packet->stream_index;
    const bool ok = s == r.videoIndex   ? Drain(&r, r.video, r.packet)
                    : s == r.audioIndex ? Drain(&r, r.audio, r.packet)
                                        : true;
    av_packet_unref(r.packet);
    if (!ok) return -1;
  }
  if (!Drain(&r, r.video, nullptr) || !Drain(&r, r.audio, nullptr)) return -1;
  return r.pictures;
}

// ---- the player ------------------------------------------------------------------------------

// Plays the movie to its end as the frame loop would; the number of frames taken, or -1.
int RunPlayer() {
  std::string error;
  MoviePlayer* player = MovieOpen(MoviePath().c_str(), kWidth, kHeight, &error);
  if (!player) {
    fprintf(stderr, "MovieOpen: %s\n", error.c_str());
    return -1;
  }
  if (MovieStart(player) != 0) {
    MovieClose(player);
    return -1;
  }
  int taken = 0;
  // Frames of 1000/30 ms, as whole ms that add up exactly; a player that never finishes is
  // given up on well after the movie's end.
  for (int step = 0; !MovieFinished(player); ++step) {
    if (step > 2 * kFrames) {
      taken = -1;
      break;
    }
    MovieFrame frame;
    if (MovieTakeFrame(player, &frame)) {
      benchmark::DoNotOptimize(frame.pixels[0]);
      ++taken;
    }
    const uint32_t ms = uint32_t((step + 1) * 1000 / kFps - step * 1000 / kFps);
    PlatSleep(ms);
    PlatAudioPump(ms);
  }
  MovieClose(player);
  return taken;
}

void BM_MoviePlay(benchmark::State& state) {
  PlatOptions options;
  options.headless = 1;
  options.fixedStep = 1;
  if (PlatInit(&options) != 0) {
    state.SkipWithError("PlatInit failed");
    return;
  }
  PlatSetClockOwner(true);
  MixerInit(kMixOutputRate);
  if (MixerOpenOutput() != 0) state.SkipWithError("no audio stream");
  MoviePath();  // written before any timing
  double oursSeconds = 0, refSeconds = 0;
  int taken = 0, pictures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double r0 = ProcessCpuSeconds();
    pictures = RunReference();
    refSeconds += ProcessCpuSeconds() - r0;
    state.ResumeTiming();
    const double t0 = ProcessCpuSeconds();
    taken = RunPlayer();
    oursSeconds += ProcessCpuSeconds() - t0;
    if (pictures != kFrames) state.SkipWithError("the reference did not decode every picture");
    if (taken < 0) state.SkipWithError("the player did not finish the movie");
  }
  MixerShutdown();
  PlatShutdown();
  const double movieSeconds = double(kSeconds) * double(state.iterations());
  state.counters["ours_cpu"] = oursSeconds / movieSeconds;
  state.counters["ref_cpu"] = refSeconds / movieSeconds;
  state.counters["ours_over_ref"] = oursSeconds / refSeconds;
  state.counters["frames_taken"] = taken;
}
BENCHMARK(BM_MoviePlay)->Name("movie_play")->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(3)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);  // libx264 prints its statistics at info level
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MoviePath();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
