// movie_file.cpp: see movie_file.h. Pictures are painted in BGRA and converted to YUV 4:2:0 with
// libswscale's defaults (the conversion a player undoes); video and sound are encoded in step and
// written interleaved by their times.
#include "movie_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Encodes a test movie in one pass and provides the helpers that identify its pictures afterwards.
// MakeTestMovie checks the recipe, then WriteMovie sets up the container, the encoders and the
// output file, in that order, and WriteStreams alternates between video and sound until both are
// drained. One Writer carries the FFmpeg objects and the error text through these steps, and
// CloseWriter releases them after success and failure alike. Painting and recognition share one
// colour table, so a numbered frame can be told from a single decoded pixel.
constexpr double kPi = 3.14159265358979323846;
constexpr int kAudioFrameSamples = 1024;  // PCM takes frames of any size; this is a usual one
constexpr int kColorTolerance = 40;

const uint32_t kColors[8] = {
    0xFF404040u,  // dark grey
    0xFFC04040u,  // red
    0xFF40C040u,  // green
    0xFF4040C0u,  // blue
    0xFFC0C040u,  // yellow
    0xFF40C0C0u,  // cyan
    0xFFC040C0u,  // magenta
    0xFFC0C0C0u,  // light grey
};

// One stream being encoded. `next` is the time of the next frame in the codec's time base.
struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  int64_t next = 0;
  bool done = true;  // no stream, or every frame sent and the encoder drained
};

// Everything one movie needs while it is written. The pointers start null and are filled in step
// by step, so CloseWriter can run after a failure at any point.
struct Writer {
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  Encoder video, audio;
  SwsContext* sws = nullptr;
  std::vector<uint8_t> bgra;  // the picture as painted, before conversion
  bool fileOpen = false;
  std::string error;
};

// Returns false so that callers can record the reason and leave in one statement. FFmpeg's error
// codes are negative, so the default 0 adds no library text.
bool Fail(Writer* w, const std::string& what, int code = 0) {
  w->error = what;
  if (code < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    w->error += std::string(": ") + text;
  }
  return false;
}

// The stream is not freed here because it belongs to the format context, which releases it in
// CloseWriter.
void FreeEncoder(Encoder* e) {
  avcodec_free_context(&e->ctx);
  av_frame_free(&e->frame);
}

void CloseWriter(Writer* w) {
  FreeEncoder(&w->video);
  FreeEncoder(&w->audio);
  sws_freeContext(w->sws);
  av_packet_free(&w->packet);
  if (w->format) {
    // Freeing the format context does not close its file, and `pb` is reached through that
    // context, so the close comes first.
    if (w->fileOpen) avio_closep(&w->format->pb);
    avformat_free_context(w->format);
  }
}

// Returns null for a usable recipe, otherwise a literal with the reason. Video settings are
// checked only when there is video, and sound settings only when there are channels.
const char* CheckRecipe(const TestMovieRecipe& s) {
  if (s.video == kTestVideoNone && s.audio.channels == 0)
    return "the movie has neither video nor sound";
  if (s.video != kTestVideoNone) {
    // The sizes must be even because YUV 4:2:0 keeps one chroma sample for each 2 by 2 block of
    // pixels.
    if (s.width < 2 || s.width > 4096 || s.height < 2 || s.height > 4096 || s.width % 2 != 0 ||
        s.height % 2 != 0)
      return "width and height must be even and 2..4096";
    if (s.fps < 1 || s.fps > 240) return "fps must be 1..240";
    if (s.frames < 1) return "a movie with video needs at least one frame";
    if (s.videoKbps < 0 || s.videoKbps > 200000) return "the bit rate must be 0..200000 kbit/s";
  }
  const TestMovieAudio& a = s.audio;
  if (a.channels < 0 || a.channels > 2) return "sound has 0, 1 or 2 channels";
  if (a.channels > 0) {
    if (a.sampleRate < 8000 || a.sampleRate > 192000) return "sample rate must be 8000..192000";
    // Written as a negated range so that NaN is refused too: each comparison with NaN is false.
    if (!(a.amplitude >= 0 && a.amplitude <= 1)) return "amplitude must be 0..1";
    if (a.durationMs < 1) return "sound needs a duration of at least 1 ms";
  }
  return nullptr;
}

// The muxer for the path's extension, or null.
const AVOutputFormat* ContainerFor(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return nullptr;
  const char* ext = path.c_str() + dot + 1;
  const char* name = strcasecmp(ext, "avi") == 0   ? "avi"
                     : strcasecmp(ext, "mkv") == 0 ? "matroska"
                     : strcasecmp(ext, "mp4") == 0 ? "mp4"
                                                   : nullptr;
  return name ? av_guess_format(name, nullptr, nullptr) : nullptr;
}

// A stream for `codec` in the container with a context the caller fills in.
bool AddStream(Writer* w, const AVCodec* codec, Encoder* e) {
  // Only a definite 0 is a refusal. A negative answer means the muxer cannot tell, and the matter
  // is then left to the header write.
  if (avformat_query_codec(w->format->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
    return Fail(w, std::string(w->format->oformat->name) + " files cannot hold " + codec->name);
  e->stream = avformat_new_stream(w->format, nullptr);
  e->ctx = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  if (!e->stream || !e->ctx || !e->frame) return Fail(w, "out of memory");
  // Such containers keep the codec's headers once, in the stream's parameters. The flag has to be
  // set before the encoder is opened.
  if (w->format->oformat->flags & AVFMT_GLOBALHEADER) e->ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  e->done = false;
  return true;
}

// Opens the filled-in context and gives its parameters to the stream.
bool OpenEncoder(Writer* w, Encoder* e) {
  const AVCodec* codec = e->ctx->codec;  // a failed open clears the context's pointer
  int rc = avcodec_open2(e->ctx, codec, nullptr);
  if (rc < 0) return Fail(w, std::string("cannot open encoder ") + codec->name, rc);
  rc = avcodec_parameters_from_context(e->stream->codecpar, e->ctx);
  if (rc < 0) return Fail(w, "cannot copy codec parameters", rc);
  // This is only a request: writing the file header may replace the stream's time base, which is
  // why Encode rescales each packet.
  e->stream->time_base = e->ctx->time_base;
  return true;
}

bool OpenVideo(Writer* w, const TestMovieRecipe& s) {
  // H.264 is looked up by encoder name because the preset set below is a private option of
  // libx264, which another H.264 encoder might not have.
  const AVCodec* codec = s.video == kTestVideoH264 ? avcodec_find_encoder_by_name("libx264")
                                                   : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) return Fail(w, s.video == kTestVideoH264 ? "no libx264 encoder" : "no mpeg4 encoder");
  Encoder* e = &w->video;
  if (!AddStream(w, codec, e)) return false;
  AVCodecContext* c = e->ctx;
  c->width = s.width;
  c->height = s.height;
  // One tick is one frame, so a frame's index serves directly as its timestamp: at 25 fps, frame
  // 50 is shown at 2 s.
  c->time_base = AVRational{1, s.fps};
  c->framerate = AVRational{s.fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // The conversion below is libswscale's default, BT.601 in limited range. Saying so keeps a
  // player from guessing BT.709 for large pictures and shifting the colours.
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_primaries = AVCOL_PRI_SMPTE170M;
  c->color_trc = AVCOL_TRC_SMPTE170M;
  c->color_range = AVCOL_RANGE_MPEG;
  if (s.video == kTestVideoH264) {
    int rc = av_opt_set(c->priv_data, "preset", s.h264Preset.c_str(), 0);
    if (rc < 0) return Fail(w, "libx264 refuses preset " + s.h264Preset, rc);
  }
  if (s.videoKbps > 0) {
    c->bit_rate = int64_t(s.videoKbps) * 1000;
  } else if (s.video == kTestVideoMpeg4) {
    // A fixed fine quantiser: solid frames come back within a few levels of what was painted.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // global_quality is in lambda units, and the factor converts quantiser 2 to them.
    c->global_quality = FF_QP2LAMBDA * 2;
  }
  e->stream->avg_frame_rate = c->framerate;
  if (!OpenEncoder(w, e)) return false;

  // The buffer's planes are sized from these three values, so they must be set before it is
  // allocated.
  e->frame->format = c->pix_fmt;
  e->frame->width = c->width;
  e->frame->height = c->height;
  int rc = av_frame_get_buffer(e->frame, 0);
  if (rc < 0) return Fail(w, "cannot allocate a picture", rc);
  w->sws = sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height,
                          AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!w->sws) return Fail(w, "cannot convert BGRA to YUV 4:2:0");
  w->bgra.resize(size_t(s.width) * size_t(s.height) * 4);
  return true;
}

bool OpenAudio(Writer* w, const TestMovieAudio& a) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (!codec) return Fail(w, "no pcm_s16le encoder");
  Encoder* e = &w->audio;
  if (!AddStream(w, codec, e)) return false;
  AVCodecContext* c = e->ctx;
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  c->sample_rate = a.sampleRate;
  // One tick is one sample, so `next` counts the samples already sent.
  c->time_base = AVRational{1, a.sampleRate};
  av_channel_layout_default(&c->ch_layout, a.channels);
  if (!OpenEncoder(w, e)) return false;

  AVFrame* f = e->frame;
  f->format = c->sample_fmt;
  f->sample_rate = c->sample_rate;
  // The buffer is allocated for a full frame. WriteAudioFrame lowers this count only for the last,
  // shorter one.
  f->nb_samples = kAudioFrameSamples;
  int rc = av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
  if (rc >= 0) rc = av_frame_get_buffer(f, 0);
  if (rc < 0) return Fail(w, "cannot allocate a sound frame", rc);
  return true;
}

// A painter draws straight into the shared buffer, which is not cleared between frames: pixels it
// leaves alone keep the previous picture. Without a painter, the first row is coloured and then
// copied to the rows below.
void PaintFrame(const TestMovieRecipe& s, int index, uint8_t* bgra) {
  const int stride = s.width * 4;
  if (s.paint) {
    s.paint(index, bgra, stride, s.width, s.height);
    return;
  }
  for (int x = 0; x < s.width; ++x) {
    // frameColor is called once per column, so it must give the same answer for the same index if
    // the frame is to be solid.
    const uint32_t color = s.frameColor                   ? s.frameColor(index)
                           : s.picture == kTestPictureBars ? TestMovieColor(TestBarAt(x, s.width))
                                                          : TestMovieColor(index);
    std::memcpy(bgra + size_t(x) * 4, &color, 4);
  }
  for (int y = 1; y < s.height; ++y) std::memcpy(bgra + size_t(y) * stride, bgra, size_t(stride));
}

// Sends one frame (null: the end) and writes every packet the encoder gives back.
bool Encode(Writer* w, Encoder* e, const AVFrame* frame) {
  // An encoder may hold frames back and release several packets later, so one frame can yield none
  // or many. Reading until EAGAIN leaves it ready for the next frame, while AVERROR_EOF follows
  // the null frame once everything is out.
  int rc = avcodec_send_frame(e->ctx, frame);
  if (rc < 0) return Fail(w, "encoding failed", rc);
  for (;;) {
    rc = avcodec_receive_packet(e->ctx, w->packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return Fail(w, "encoding failed", rc);
    // Timestamps leave the encoder in its own ticks. In a container counting milliseconds, frame 3
    // at 25 fps becomes 120.
    av_packet_rescale_ts(w->packet, e->ctx->time_base, e->stream->time_base);
    w->packet->stream_index = e->stream->index;
    rc = av_interleaved_write_frame(w->format, w->packet);  // takes the packet's data
    if (rc < 0) return Fail(w, "cannot write a packet", rc);
  }
}

bool WriteVideoFrame(Writer* w, const TestMovieRecipe& s) {
  Encoder* e = &w->video;
  // With 25 frames, calls 1 to 25 send indices 0 to 24, and call 26 drains the encoder and ends
  // the stream.
  if (e->next >= s.frames) {
    e->done = true;
    return Encode(w, e, nullptr);
  }
  // The encoder may still hold a reference to the last picture. This gives the frame a buffer of
  // its own in that case, so that painting does not alter a picture waiting to be encoded.
  int rc = av_frame_make_writable(e->frame);
  if (rc < 0) return Fail(w, "cannot write a picture", rc);
  PaintFrame(s, int(e->next), w->bgra.data());
  const uint8_t* src[1] = {w->bgra.data()};
  const int srcStride[1] = {s.width * 4};
  if (sws_scale(w->sws, src, srcStride, 0, s.height, e->frame->data, e->frame->linesize) !=
      s.height)
    return Fail(w, "picture conversion failed");
  e->frame->pts = e->next++;
  return Encode(w, e, e->frame);
}

bool WriteAudioFrame(Writer* w, const TestMovieAudio& a) {
  Encoder* e = &w->audio;
  // The division drops a fraction of a sample: 250 ms at 22050 Hz gives 5512. The smallest recipe
  // allowed, 1 ms at 8000 Hz, still gives 8.
  const int64_t total = int64_t(a.durationMs) * a.sampleRate / 1000;
  if (e->next >= total) {
    e->done = true;
    return Encode(w, e, nullptr);
  }
  int rc = av_frame_make_writable(e->frame);
  if (rc < 0) return Fail(w, "cannot write a sound frame", rc);
  // One second at 48000 Hz goes out as 46 full frames and a last one of 896 samples.
  const int n = int(std::min<int64_t>(kAudioFrameSamples, total - e->next));
  int16_t* out = reinterpret_cast<int16_t*>(e->frame->data[0]);  // interleaved
  for (int i = 0; i < n; ++i) {
    // Time is taken from the sample's position in the whole tone, not in this frame, so the wave
    // continues unbroken across frames.
    const double t = double(e->next + i) / a.sampleRate;
    for (int c = 0; c < a.channels; ++c) {
      const double f = (c == 1 && a.rightFrequency > 0) ? a.rightFrequency : a.frequency;
      *out++ = int16_t(std::lround(a.amplitude * 32767.0 * std::sin(2 * kPi * f * t)));
    }
  }
  e->frame->nb_samples = n;
  e->frame->pts = e->next;
  e->next += n;
  return Encode(w, e, e->frame);
}

// Encodes both streams, always the one whose next frame is earlier, so the muxer gets them in
// time order.
bool WriteStreams(Writer* w, const TestMovieRecipe& s) {
  while (!w->video.done || !w->audio.done) {
    // Ties go to video. At 25 fps with 48 kHz sound the order begins with picture 0, sound at 0
    // and 21.3 ms, picture 1 at 40 ms, then sound at 42.7 ms. The `done` tests come before the
    // comparison because an absent stream has no context to read a time base from.
    const bool videoFirst =
        !w->video.done && (w->audio.done || av_compare_ts(w->video.next, w->video.ctx->time_base,
                                                          w->audio.next,
                                                          w->audio.ctx->time_base) <= 0);
    if (!(videoFirst ? WriteVideoFrame(w, s) : WriteAudioFrame(w, s.audio))) return false;
  }
  return true;
}

// The streams must exist with their parameters before the header is written, and the trailer must
// follow the last drained packet. The file is created only after the encoders open, so a codec
// failure leaves a file already at `path` untouched.
bool WriteMovie(Writer* w, const std::string& path, const TestMovieRecipe& s) {
  const AVOutputFormat* container = ContainerFor(path);
  if (!container) return Fail(w, "the file name must end in .avi, .mkv or .mp4");
  int rc = avformat_alloc_output_context2(&w->format, container, nullptr, path.c_str());
  if (rc < 0) return Fail(w, "cannot make the container", rc);
  w->packet = av_packet_alloc();
  if (!w->packet) return Fail(w, "out of memory");
  if (s.video != kTestVideoNone && !OpenVideo(w, s)) return false;
  if (s.audio.channels > 0 && !OpenAudio(w, s.audio)) return false;
  rc = avio_open(&w->format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return Fail(w, "cannot create " + path, rc);
  w->fileOpen = true;
  rc = avformat_write_header(w->format, nullptr);
  if (rc < 0) return Fail(w, "cannot write the header", rc);
  if (!WriteStreams(w, s)) return false;
  rc = av_write_trailer(w->format);
  if (rc < 0) return Fail(w, "cannot finish the file", rc);
  return true;
}

}  // namespace

bool MakeTestMovie(const std::string& path, const TestMovieRecipe& recipe, std::string* error) {
  if (const char* bad = CheckRecipe(recipe)) {
    if (error) *error = bad;
    return false;
  }
  Writer w;
  const bool ok = WriteMovie(&w, path, recipe);
  const bool created = w.fileOpen;
  CloseWriter(&w);
  if (!ok) {
    // Removal is limited to a file this call opened, and happens after CloseWriter has closed it.
    if (created) std::remove(path.c_str());
    if (error) *error = w.error;
  }
  return ok;
}

// The second remainder handles negative indices: -1 gives -1, then 7, and so the last colour.
uint32_t TestMovieColor(int frameIndex) { return kColors[((frameIndex % 8) + 8) % 8]; }

// Channels in the table are 64 or 192, so the accepted ranges are 24..104 and 152..232. They do
// not overlap, and at most one entry can match. 0xFFB83A4A is off by 8, 6 and 10 from entry 1 and
// returns 1, while a channel at 128 fits no entry.
int RecogniseTestFrame(uint32_t bgra) {
  for (int i = 0; i < 8; ++i) {
    bool near = true;
    // Stops before bit 24, which leaves alpha out of the comparison.
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = int((bgra >> shift) & 0xFF) - int((kColors[i] >> shift) & 0xFF);
      near = near && std::abs(d) <= kColorTolerance;
    }
    if (near) return i;
  }
  return -1;
}

// In a picture 64 wide, column 20 gives 160 / 64 = 2. Columns outside the picture are clamped to
// the first or last bar, and a picture narrower than eight columns skips some bars.
int TestBarAt(int x, int width) {
  if (width <= 0) return 0;
  return std::clamp(int(int64_t(x) * 8 / width), 0, 7);
}

// No bounds are checked, so x and y must lie inside the picture. Copying the bytes avoids any
// alignment demand on the buffer.
uint32_t TestPixelAt(const uint8_t* bgra, int strideBytes, int x, int y) {
  uint32_t pixel;
  std::memcpy(&pixel, bgra + size_t(y) * size_t(strideBytes) + size_t(x) * 4, 4);
  return pixel;
}

bool TruncateFileCopy(const std::string& src, const std::string& dst, size_t keepBytes,
                      std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  FILE* in = std::fopen(src.c_str(), "rb");
  if (!in) return fail("cannot read " + src);
  // The extra byte shows whether the source is longer than the part kept: to keep 100, up to 101
  // are requested, and a file of exactly 100 is refused before `dst` is opened.
  std::vector<char> bytes(keepBytes + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  if (got <= keepBytes)
    return fail(src + " is not longer than " + std::to_string(keepBytes) + " bytes");
  FILE* out = std::fopen(dst.c_str(), "wb");
  if (!out) return fail("cannot create " + dst);
  const bool written = std::fwrite(bytes.data(), 1, keepBytes, out) == keepBytes;
  // Buffered bytes may fail to reach the disk only at the close, so its result counts too. It is
  // tested first so that the file is closed even after a short write.
  if (std::fclose(out) != 0 || !written) return fail("cannot write " + dst);
  return true;
}
