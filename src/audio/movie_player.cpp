// movie_player.cpp: the FFmpeg movie player (see movie_player.h).
//
// The decoder thread demultiplexes packets into one queue per stream and decodes each stream as
// far as its output has room: up to kVideoQueue pictures ahead, and up to kAudioRingFrames of
// sound. A stream whose decoder needs packets makes the thread read more of the file, so a file
// that interleaves its streams badly only costs queued packets (bounded by kMaxQueuedBytes), never
// a stall of the other stream.
//
// Sound goes through a mixer stream that pulls from a single-producer, single-consumer ring: the
// decoder writes, the mixer's output thread reads. What the output has taken is the clock.
#include "audio/movie_player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "platform/platform.h"

namespace {

constexpr int kVideoQueue = 4;                         // decoded pictures kept ahead
constexpr int kAudioRingFrames = kMixOutputRate;       // one second of sound ahead
constexpr size_t kMaxQueuedBytes = size_t(64) << 20;   // packets read ahead of their decoder
constexpr int64_t kMaxLeadingSilenceMs = 10000;
constexpr int64_t kDueSlackMs = 2;
// Under the virtual clock a consumer waits this long (real time) for the decoder before it gives
// up on the data; only a decoder stuck in a broken file takes that long.
constexpr auto kVirtualWaitLimit = std::chrono::seconds(20);

struct Picture {
  std::vector<uint8_t> pixels;
  int64_t index = 0, timeMs = 0;
};

// What the picture converter was built for.
struct ScalerKey {
  int width = 0, height = 0, format = -1, space = 0, range = 0;
  bool operator==(const ScalerKey&) const = default;
};

struct StreamDecoder {
  int stream = -1;
  AVCodecContext* codec = nullptr;
  std::deque<AVPacket*> packets;
  bool flushed = false;  // the end-of-stream packet was sent
  bool ended = false;    // no more output will come
  double timeBase = 0;   // seconds per timestamp unit
};

}  // namespace

struct MoviePlayer {
  AVFormatContext* format = nullptr;
  StreamDecoder video, audio;
  SwsContext* scaler = nullptr;
  ScalerKey scalerKey;
  SwrContext* resampler = nullptr;
  AVFrame* frame = nullptr;
  int outWidth = 0, outHeight = 0;
  int64_t startUs = 0;  // the container's start time: movie time 0
  MovieInfo info;

  // Shared with the decoder thread (under `lock`).
  std::mutex lock;
  std::condition_variable wake;  // the thread waits for room or work; consumers wait for data
  std::thread thread;
  bool threadRunning = false, quit = false;
  bool demuxEnded = false;
  size_t queuedBytes = 0;
  std::deque<Picture> pictures;      // decoded, oldest first
  std::vector<Picture> spare;        // pictures to reuse
  int64_t decodedPictures = 0;
  int64_t lastPictureMs = -1, pictureStepMs = 40;

  // The sound ring (producer: the thread; consumer: the mixer's output thread).
  std::vector<int16_t> ring;  // kAudioRingFrames stereo frames
  std::atomic<uint64_t> written{0}, taken{0};
  std::atomic<bool> audioEnded{false};  // no more sound will be written
  std::vector<int16_t> pending;         // converted sound waiting for room in the ring
  size_t pendingAt = 0;
  bool silencePadded = false;
  MixBuffer* stream = nullptr;
  int32_t volume = 0;  // hundredths of a decibel, kept for the stream made at the start
  bool virtualClock = false;

  // The clock.
  bool usesAudioClock = false;
  bool started = false, stopped = false;
  uint32_t startMs = 0;
  int64_t stoppedClockMs = 0;
  std::atomic<uint64_t> playedFrames{0};  // frames of real sound the output has taken
  std::atomic<uint32_t> playedStampMs{0};
  std::atomic<uint32_t> lastPullFrames{0};
  // Without a sound output the sound is still decoded and taken at the engine clock's pace, so
  // the movie lasts as long as it would heard.
  bool unheardSound = false;
  bool drained = false;  // the sound has played out: the engine clock carries on from it
  int64_t drainedClockMs = 0;
  uint32_t drainedAtMs = 0;

  // The consumer's picture.
  Picture shown;
  int64_t shownIndex = -1;
};

namespace {

int64_t ToMs(const StreamDecoder& d, int64_t timestamp, int64_t startUs) {
  return int64_t(double(timestamp) * d.timeBase * 1000.0) - startUs / 1000;
}

void FreePackets(StreamDecoder* d) {
  for (AVPacket* p : d->packets) av_packet_free(&p);
  d->packets.clear();
}

void CloseDecoder(StreamDecoder* d) {
  FreePackets(d);
  avcodec_free_context(&d->codec);
}

bool OpenDecoder(AVFormatContext* format, int index, StreamDecoder* d) {
  AVStream* s = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  if (!codec) return false;
  d->codec = avcodec_alloc_context3(codec);
  if (!d->codec || avcodec_parameters_to_context(d->codec, s->codecpar) < 0) {
    avcodec_free_context(&d->codec);
    return false;
  }
  d->codec->thread_count = 0;  // as many as the library finds useful
  d->codec->pkt_timebase = s->time_base;
  if (avcodec_open2(d->codec, codec, nullptr) < 0) {
    avcodec_free_context(&d->codec);
    return false;
  }
  d->stream = index;
  d->timeBase = av_q2d(s->time_base);
  return true;
}

// ---- the sound ring ----------------------------------------------------------------------------

size_t RingRoom(const MoviePlayer* p) {
  return size_t(kAudioRingFrames) - size_t(p->written.load() - p->taken.load());
}

// Copies pending sound into the ring as far as it has room; true when all of it went in.
bool FlushPending(MoviePlayer* p) {
  size_t frames = (p->pending.size() - p->pendingAt) / 2;
  size_t n = std::min(frames, RingRoom(p));
  uint64_t at = p->written.load(std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    size_t slot = size_t((at + i) % kAudioRingFrames) * 2;
    p->ring[slot] = p->pending[p->pendingAt + i * 2];
    p->ring[slot + 1] = p->pending[p->pendingAt + i * 2 + 1];
  }
  p->written.store(at + n, std::memory_order_release);
  p->pendingAt += n * 2;
  if (p->pendingAt < p->pending.size()) return false;
  p->pending.clear();
  p->pendingAt = 0;
  return true;
}

// The mixer's pull: ring frames first; under the virtual clock it waits for the decoder, so the
// sound never depends on how fast the decoder thread ran.
int PullSound(void* user, int16_t* samples, int frames) {
  auto* p = static_cast<MoviePlayer*>(user);
  auto available = [p] { return size_t(p->written.load(std::memory_order_acquire) - p->taken.load()); };
  if (p->virtualClock && available() < size_t(frames) && !p->audioEnded.load()) {
    std::unique_lock<std::mutex> hold(p->lock);
    p->wake.notify_all();
    p->wake.wait_for(hold, kVirtualWaitLimit, [&] {
      return available() >= size_t(frames) || p->audioEnded.load() || p->quit;
    });
  }
  size_t n = std::min(available(), size_t(frames));
  uint64_t at = p->taken.load(std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    size_t slot = size_t((at + i) % kAudioRingFrames) * 2;
    samples[i * 2] = p->ring[slot];
    samples[i * 2 + 1] = p->ring[slot + 1];
  }
  p->taken.store(at + n, std::memory_order_release);
  p->playedFrames.fetch_add(n);
  p->lastPullFrames.store(uint32_t(n));
  p->playedStampMs.store(PlatTimeMs());
  if (n > 0) p->wake.notify_all();  // room for the decoder
  return int(n);
}

// ---- decoding (the decoder thread, under `lock` only where marked) ---------------------------

// Converts the decoded sound frame into `pending` (stereo, 16-bit, the output rate). The first
// sound is preceded by silence when it starts later than the movie.
void ConvertSound(MoviePlayer* p) {
  AVFrame* f = p->frame;
  if (!p->silencePadded) {
    p->silencePadded = true;
    int64_t ts = f->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
      int64_t lead = std::clamp<int64_t>(ToMs(p->audio, ts, p->startUs), 0, kMaxLeadingSilenceMs);
      p->pending.assign(size_t(lead * kMixOutputRate / 1000) * 2, 0);
    }
  }
  int room = swr_get_out_samples(p->resampler, f->nb_samples);
  if (room <= 0) return;
  size_t base = p->pending.size();
  p->pending.resize(base + size_t(room) * 2);
  uint8_t* out = reinterpret_cast<uint8_t*>(p->pending.data() + base);
  int got = swr_convert(p->resampler, &out, room, const_cast<const uint8_t**>(f->extended_data),
                        f->nb_samples);
  p->pending.resize(base + size_t(got > 0 ? got : 0) * 2);
}

bool SetUpResampler(MoviePlayer* p) {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  AVCodecContext* c = p->audio.codec;
  AVChannelLayout in{};
  if (c->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || c->ch_layout.nb_channels <= 0)
    av_channel_layout_default(&in, c->ch_layout.nb_channels > 0 ? c->ch_layout.nb_channels : 2);
  else
    av_channel_layout_copy(&in, &c->ch_layout);
  int rc = swr_alloc_set_opts2(&p->resampler, &stereo, AV_SAMPLE_FMT_S16, kMixOutputRate, &in,
                               c->sample_fmt, c->sample_rate, 0, nullptr);
  // Mono plays at its full level on both sides, as the engine's own sounds do (the library's
  // default mixes the centre down by 3 dB).
  static const double kMonoToBoth[2] = {1.0, 1.0};
  if (rc >= 0 && in.nb_channels == 1) rc = swr_set_matrix(p->resampler, kMonoToBoth, 1);
  av_channel_layout_uninit(&in);
  return rc >= 0 && c->sample_rate > 0 && swr_init(p->resampler) >= 0;
}

// One picture into a free slot of the queue.
void ConvertPicture(MoviePlayer* p, Picture* out) {
  AVFrame* f = p->frame;
  out->pixels.resize(size_t(p->outWidth) * size_t(p->outHeight) * 4);
  const ScalerKey key{f->width, f->height, f->format, int(f->colorspace), int(f->color_range)};
  if (!p->scaler || !(key == p->scalerKey)) {
    sws_freeContext(p->scaler);
    p->scaler = sws_getContext(f->width, f->height, AVPixelFormat(f->format), p->outWidth,
                               p->outHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
    p->scalerKey = key;
    if (p->scaler) {
      // The stream's own colour matrix (unmarked HD material is BT.709), into full-range RGB.
      const int space = f->colorspace == AVCOL_SPC_UNSPECIFIED
                            ? (f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_DEFAULT)
                            : int(f->colorspace);
      const int srcRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
      sws_setColorspaceDetails(p->scaler, sws_getCoefficients(space), srcRange,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
  }
  if (!p->scaler) {  // a picture format the converter does not take: black
    std::fill(out->pixels.begin(), out->pixels.end(), 0);
    return;
  }
  uint8_t* dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {p->outWidth * 4, 0, 0, 0};
  sws_scale(p->scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
  // Pictures without alpha come out opaque; a movie with an alpha channel is shown opaque too,
  // as a video window shows it.
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(f->format));
  if (format && (format->flags & AV_PIX_FMT_FLAG_ALPHA))
    for (size_t i = 3; i < out->pixels.size(); i += 4) out->pixels[i] = 0xFF;
}

int64_t PictureTime(MoviePlayer* p) {
  int64_t ts = p->frame->best_effort_timestamp;
  int64_t ms = ts == AV_NOPTS_VALUE ? p->lastPictureMs + p->pictureStepMs
                                    : ToMs(p->video, ts, p->startUs);
  if (p->lastPictureMs >= 0 && ms <= p->lastPictureMs) ms = p->lastPictureMs + 1;
  if (p->lastPictureMs >= 0 && ms - p->lastPictureMs < 1000) p->pictureStepMs = ms - p->lastPictureMs;
  p->lastPictureMs = ms;
  return ms;
}

// Feeds the decoder its next packet, or the end of the stream once the file has none left.
// False when it needs a packet that has not been read yet. Called under `lock` (the packet
// queues are shared with ReadPacket's bookkeeping).
bool FeedDecoder(MoviePlayer* p, StreamDecoder* d) {
  if (!d->packets.empty()) {
    AVPacket* packet = d->packets.front();
    int rc = avcodec_send_packet(d->codec, packet);
    if (rc == AVERROR(EAGAIN)) return true;  // take output first
    d->packets.pop_front();
    p->queuedBytes -= size_t(packet->size);
    av_packet_free(&packet);
    return true;  // a damaged packet is skipped: the decoder conceals what it can
  }
  if (!p->demuxEnded) return false;
  if (!d->flushed) {
    d->flushed = true;
    avcodec_send_packet(d->codec, nullptr);
    return true;
  }
  d->ended = true;  // flushed and drained
  return true;
}

// After avcodec_receive_frame gave no frame: the stream has ended, or the decoder wants its next
// packet. A decoding error skips what broke (the decoder conceals what it can). 1 progress,
// -1 needs a packet that has not been read yet.
int AfterNoFrame(MoviePlayer* p, StreamDecoder* d, int rc) {
  if (rc == AVERROR_EOF || (rc != AVERROR(EAGAIN) && d->flushed)) {
    d->ended = true;
    return 1;
  }
  return FeedDecoder(p, d) ? 1 : -1;
}

// One step of a stream: output a frame when one is ready and there is room for it, else feed the
// decoder. 1 progress, 0 waiting for room, -1 needs packets.
int StepVideo(MoviePlayer* p) {
  StreamDecoder* d = &p->video;
  if (!d->codec || d->ended) return 0;
  Picture slot;
  {
    std::lock_guard<std::mutex> hold(p->lock);
    if (int(p->pictures.size()) >= kVideoQueue) return 0;
    if (!p->spare.empty()) {
      slot = std::move(p->spare.back());
      p->spare.pop_back();
    }
  }
  int rc = avcodec_receive_frame(d->codec, p->frame);
  if (rc == 0) {
    ConvertPicture(p, &slot);
    slot.timeMs = PictureTime(p);
    av_frame_unref(p->frame);
  }
  std::lock_guard<std::mutex> hold(p->lock);
  if (rc != 0) {
    p->spare.push_back(std::move(slot));
    int step = AfterNoFrame(p, d, rc);
    if (d->ended) p->wake.notify_all();
    return step;
  }
  slot.index = p->decodedPictures++;
  p->pictures.push_back(std::move(slot));
  p->wake.notify_all();
  return 1;
}

int StepAudio(MoviePlayer* p) {
  StreamDecoder* d = &p->audio;
  if (!d->codec || d->ended) return 0;
  if (!p->pending.empty() && !FlushPending(p)) return 0;  // the ring is full
  int rc = avcodec_receive_frame(d->codec, p->frame);
  if (rc == 0) {
    ConvertSound(p);
    av_frame_unref(p->frame);
    FlushPending(p);
    std::lock_guard<std::mutex> hold(p->lock);
    p->wake.notify_all();
    return 1;
  }
  std::lock_guard<std::mutex> hold(p->lock);
  int step = AfterNoFrame(p, d, rc);
  if (d->ended) {  // everything converted is in the ring: nothing stays pending here
    p->audioEnded.store(true);
    p->wake.notify_all();
  }
  return step;
}

// Reads the next packet into its stream's queue. False at the end of the file or on a read error
// (a damaged or truncated file ends there).
bool ReadPacket(MoviePlayer* p) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  if (av_read_frame(p->format, packet) < 0) {
    av_packet_free(&packet);
    return false;
  }
  StreamDecoder* d = packet->stream_index == p->video.stream   ? &p->video
                     : packet->stream_index == p->audio.stream ? &p->audio
                                                               : nullptr;
  if (!d || d->ended) {
    av_packet_free(&packet);
    return true;
  }
  std::lock_guard<std::mutex> hold(p->lock);
  p->queuedBytes += size_t(packet->size);
  d->packets.push_back(packet);
  return true;
}

void DecoderThread(MoviePlayer* p) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(p->lock);
      if (p->quit) return;
    }
    int video = StepVideo(p);
    int audio = StepAudio(p);
    bool starved = video < 0 || audio < 0;
    bool progress = video > 0 || audio > 0;
    if (starved && !p->demuxEnded) {
      bool room;
      {
        std::lock_guard<std::mutex> hold(p->lock);
        room = p->queuedBytes < kMaxQueuedBytes;
      }
      if (room && ReadPacket(p)) {
        progress = true;
      } else {
        std::lock_guard<std::mutex> hold(p->lock);
        p->demuxEnded = true;  // end of file, a read error, or a file that never interleaves
        progress = true;
      }
    }
    if (progress) continue;
    std::unique_lock<std::mutex> hold(p->lock);
    if (p->quit) return;
    if (p->video.ended && (p->audio.ended || !p->audio.codec)) {
      p->audioEnded.store(true);
      p->wake.notify_all();
    }
    p->wake.wait_for(hold, std::chrono::milliseconds(20));
  }
}

// Takes the sound nobody hears up to `ms` from the ring, as an output would have played it;
// under the virtual clock it waits for the decoder to get there first.
void TakeUnheardSound(MoviePlayer* p, int64_t ms) {
  const uint64_t due = uint64_t(ms) * kMixOutputRate / 1000;
  std::unique_lock<std::mutex> hold(p->lock);
  for (;;) {
    const uint64_t written = p->written.load(), taken = p->taken.load();
    const uint64_t take = std::min(written, std::max(due, taken)) - taken;
    if (take > 0) {
      p->taken.store(taken + take);
      p->wake.notify_all();
    }
    if (!p->virtualClock || written >= due || p->audioEnded.load() || p->quit) return;
    p->wake.wait_for(hold, kVirtualWaitLimit, [&] {
      return p->written.load() > written || p->audioEnded.load() || p->quit;
    });
  }
}

int64_t ClockNow(MoviePlayer* p) {
  if (!p->started) return 0;
  if (p->stopped) return p->stoppedClockMs;
  const uint32_t now = PlatTimeMs();
  if (!p->usesAudioClock) {
    const int64_t ms = int64_t(uint32_t(now - p->startMs));
    if (p->unheardSound) TakeUnheardSound(p, ms);
    return ms;
  }
  if (p->drained) return p->drainedClockMs + int64_t(uint32_t(now - p->drainedAtMs));
  // What the output has taken, and the time since it last took some, up to the length of that
  // pull: the device plays it out over that long.
  const uint64_t frames = p->playedFrames.load();
  const uint32_t stamp = p->playedStampMs.load();
  // Rounded up: the output pulls whole frames, floor(ms x rate / 1000) for ms milliseconds, and
  // this gives those milliseconds back exactly (rounding down would lag a millisecond and make a
  // picture due on the step boundary wait a whole step).
  int64_t ms = int64_t((frames * 1000 + kMixOutputRate - 1) / kMixOutputRate);
  if (frames > 0) {
    const int64_t since = int64_t(uint32_t(now - stamp));
    const int64_t pullMs = int64_t(p->lastPullFrames.load()) * 1000 / kMixOutputRate;
    ms += std::min(since, pullMs);
  }
  // The sound has played out: from here the engine clock carries the movie on.
  if (p->audioEnded.load() && p->written.load() == p->taken.load()) {
    p->drained = true;
    p->drainedClockMs = ms;
    p->drainedAtMs = now;
  }
  return ms;
}

}  // namespace

MoviePlayer* MovieOpen(const char* path, int outWidth, int outHeight, std::string* error) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });  // damage is reported by us
  auto fail = [error](MoviePlayer* p, const char* why) -> MoviePlayer* {
    if (error) *error = why;
    MovieClose(p);
    return nullptr;
  };
  if (!path || outWidth < 1 || outHeight < 1 || outWidth > 8192 || outHeight > 8192)
    return fail(nullptr, "bad arguments");
  auto* p = new (std::nothrow) MoviePlayer();
  if (!p) return fail(nullptr, "out of memory");
  p->outWidth = outWidth;
  p->outHeight = outHeight;
  if (avformat_open_input(&p->format, path, nullptr, nullptr) < 0)
    return fail(p, "the file cannot be read as a movie");
  if (avformat_find_stream_info(p->format, nullptr) < 0)
    return fail(p, "the movie's streams cannot be read");
  p->startUs = p->format->start_time == AV_NOPTS_VALUE ? 0 : p->format->start_time;
  int v = av_find_best_stream(p->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int a = av_find_best_stream(p->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (v >= 0 && !OpenDecoder(p->format, v, &p->video)) v = -1;
  if (a >= 0 && (!OpenDecoder(p->format, a, &p->audio) || !SetUpResampler(p))) {
    CloseDecoder(&p->audio);
    p->audio.stream = a = -1;
  }
  if (v < 0 && a < 0) return fail(p, "no stream of the movie can be decoded");
  p->frame = av_frame_alloc();
  if (!p->frame) return fail(p, "out of memory");
  p->ring.assign(size_t(kAudioRingFrames) * 2, 0);
  p->info.hasVideo = v >= 0;
  p->info.hasAudio = a >= 0;
  if (v >= 0) {
    p->info.videoWidth = p->video.codec->width;
    p->info.videoHeight = p->video.codec->height;
    AVRational rate = p->format->streams[v]->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) p->pictureStepMs = std::max<int64_t>(1, 1000 * rate.den / rate.num);
  } else {
    p->video.ended = true;
  }
  if (a < 0) {
    p->audio.ended = true;
    p->audioEnded = true;
  }
  if (p->format->duration != AV_NOPTS_VALUE) p->info.durationMs = p->format->duration / 1000;
  return p;
}

void MovieGetInfo(const MoviePlayer* player, MovieInfo* out) {
  if (player && out) *out = player->info;
}

int MovieStart(MoviePlayer* p) {
  if (!p || p->started) return p ? 0 : -1;
  p->virtualClock = PlatClockIsVirtual();
  if (p->info.hasAudio && MixerOutputOpen()) {
    p->stream = MixCreateStream(PullSound, p);
    if (p->stream) {
      p->usesAudioClock = true;
      MixSetVolume(p->stream, p->volume);
    }
  }
  p->unheardSound = p->info.hasAudio && !p->usesAudioClock;
  try {
    p->thread = std::thread(DecoderThread, p);
  } catch (...) {
    MixDestroyBuffer(p->stream);
    p->stream = nullptr;
    return -1;
  }
  p->threadRunning = true;
  p->started = true;
  p->startMs = PlatTimeMs();
  if (p->stream) MixPlay(p->stream, true);
  return 0;
}

void MovieStop(MoviePlayer* p) {
  if (!p || !p->started || p->stopped) return;
  p->stoppedClockMs = ClockNow(p);
  p->stopped = true;
  if (p->stream) MixStop(p->stream);
}

void MovieSetVolume(MoviePlayer* p, int32_t hundredthsDb) {
  if (!p) return;
  p->volume = std::clamp(hundredthsDb, kMixVolumeMin, kMixVolumeMax);
  if (p->stream) MixSetVolume(p->stream, p->volume);
}

int64_t MovieClockMs(MoviePlayer* p) { return p ? ClockNow(p) : 0; }

bool MovieTakeFrame(MoviePlayer* p, MovieFrame* out) {
  // A stopped movie keeps the picture it shows: nothing queued is shown (how far the decoder
  // got must not decide what the window shows).
  if (!p || !out || !p->started || p->stopped) return false;
  // A picture counts as due a little early: timestamps and the engine's frame steps are both
  // rounded to whole milliseconds, and a picture at 67 ms must show at the 66 ms step of a
  // 30-frame engine rather than be dropped at the next one.
  const int64_t clock = ClockNow(p) + kDueSlackMs;
  std::unique_lock<std::mutex> hold(p->lock);
  // Under the virtual clock the choice waits for the decoder: it must see the first picture
  // after the clock (or the end of the pictures) to know which one is due.
  if (p->virtualClock) {
    p->wake.wait_for(hold, kVirtualWaitLimit, [&] {
      return p->video.ended || p->quit ||
             (!p->pictures.empty() && p->pictures.back().timeMs > clock) ||
             int(p->pictures.size()) >= kVideoQueue;
    });
  }
  bool fresh = false;
  while (!p->pictures.empty() && p->pictures.front().timeMs <= clock) {
    if (!p->shown.pixels.empty()) p->spare.push_back(std::move(p->shown));
    p->shown = std::move(p->pictures.front());
    p->pictures.pop_front();
    fresh = true;
    // Under the virtual clock a queue emptied this way is refilled before the choice ends.
    if (p->virtualClock && p->pictures.empty() && !p->video.ended) {
      p->wake.notify_all();
      p->wake.wait_for(hold, kVirtualWaitLimit,
                       [&] { return !p->pictures.empty() || p->video.ended || p->quit; });
    }
  }
  if (fresh) p->wake.notify_all();
  if (!fresh || p->shown.pixels.empty()) return false;
  p->shownIndex = p->shown.index;
  out->pixels = p->shown.pixels.data();
  out->width = p->outWidth;
  out->height = p->outHeight;
  out->strideBytes = p->outWidth * 4;
  out->index = p->shown.index;
  out->timeMs = p->shown.timeMs;
  return true;
}

bool MovieFinished(MoviePlayer* p) {
  if (!p || !p->started || p->stopped) return false;
  const int64_t clock = ClockNow(p);
  std::lock_guard<std::mutex> hold(p->lock);
  if (!p->video.ended || !p->pictures.empty()) return false;
  if (p->usesAudioClock && !p->drained) return false;
  if (p->unheardSound && !(p->audioEnded.load() && p->written.load() == p->taken.load()))
    return false;
  return p->lastPictureMs < 0 || clock >= p->lastPictureMs + p->pictureStepMs;
}

void MovieClose(MoviePlayer* p) {
  if (!p) return;
  MixDestroyBuffer(p->stream);  // no pull runs after this
  p->stream = nullptr;
  if (p->threadRunning) {
    {
      std::lock_guard<std::mutex> hold(p->lock);
      p->quit = true;
      p->wake.notify_all();
    }
    p->thread.join();
    p->threadRunning = false;
  }
  CloseDecoder(&p->video);
  CloseDecoder(&p->audio);
  swr_free(&p->resampler);
  sws_freeContext(p->scaler);
  av_frame_free(&p->frame);
  avformat_close_input(&p->format);
  delete p;
}
