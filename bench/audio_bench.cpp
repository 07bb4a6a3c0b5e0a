// One second of sound output from eight Ogg Vorbis streams, the way the sound engine plays them:
// each stream decoded into a two-second mixer buffer that is refilled by halves as the play
// cursor leaves one, and all eight mixed into 44100 frames at their own frequencies (buffers of
// 44100, 22050 and 48000 Hz, some sped up or slowed down, so five of the eight are resampled).
// The references decode the same bytes of the same streams alone: through our decoder (ReadSound
// over vorbisfile) and through a bare ov_read loop. The goal: mixing adds at most 25 % to
// decoding. Quote mix_full's counters, all per output second and measured in the same
// iterations, so a busy machine skews them alike: decode_ms and mix_ms split its time, and
// mix_over_decode is their ratio (the goal: at most 0.25); alone_ms is the decode-only reference
// run alongside (its own decoders, the same bytes), and full_over_alone the whole full path over
// it. mix_only times the mixer alone on the same buffers.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound_decode.h"
#include "support/ogg_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kClipSeconds = 4.0;  // the streams loop; one pass covers a few output seconds
constexpr int kDeviceFrames = 1024;   // what an audio device pulls at a time
// Every benchmark runs this many output seconds: a multiple of 4, so the streams played at 1.5x
// and 0.75x have refilled a whole number of halves and the full run decodes exactly the bytes
// the references decode.
constexpr int kIterations = 40;

struct StreamSpec {
  int rate, channels;
  uint32_t frequency;  // what the mixer plays the buffer at
};
// 44100 Hz buffers copied as they are, 22050 Hz ones brought up (at 1x and 1.5x), 48000 Hz ones
// brought down at 1x and up at 0.75x, and a 44100 Hz one at 1.5x brought down.
const StreamSpec kStreams[] = {
    {44100, 2, 44100}, {44100, 2, 44100}, {44100, 1, 44100}, {22050, 2, 22050},
    {22050, 1, 33075}, {48000, 2, 48000}, {44100, 2, 66150}, {48000, 2, 36000},
};
constexpr int kStreamCount = int(sizeof kStreams / sizeof kStreams[0]);

// Something like music for the encoder: a chord that swells and fades, a different mix on each
// side, and a burst of noise every half second (a drum).
Bytes EncodeOgg(int channels, int rate, int serial) {
  uint32_t seed = 12345u + uint32_t(serial);
  auto music = [&](float** buffer, long first, long count) {
    for (long i = 0; i < count; ++i) {
      const double t = double(first + i) / rate;
      const double swell = 0.5 + 0.5 * std::sin(2 * kPi * 0.25 * t);
      const double beat = std::fmod(t, 0.5);
      seed = seed * 1664525u + 1013904223u;
      const double drum = std::exp(-beat * 30) * (double(seed >> 8) / double(1 << 24) - 0.5);
      for (int c = 0; c < channels; ++c) {
        const double chord = 0.2 * std::sin(2 * kPi * (220 + 3 * c) * t) +
                             0.15 * std::sin(2 * kPi * 277.2 * t + c) +
                             0.1 * std::sin(2 * kPi * 329.6 * t) * swell +
                             0.05 * std::sin(2 * kPi * 1760 * t) * (1 - swell);
        buffer[c][i] = float(chord + 0.4 * drum);
      }
    }
  };
  Bytes out = EncodeOggVorbis(channels, rate, long(kClipSeconds * rate), serial, music);
  if (out.empty()) abort();
  return out;
}

// The eight clips, encoded once per process.
const std::vector<Bytes>& Clips() {
  static const std::vector<Bytes> clips = [] {
    std::vector<Bytes> all;
    for (int i = 0; i < kStreamCount; ++i)
      all.push_back(EncodeOgg(kStreams[i].channels, kStreams[i].rate, i + 1));
    return all;
  }();
  return clips;
}

// Bytes of PCM one output second takes from stream i: its frequency's worth of frames.
int32_t BytesPerOutputSecond(int i) {
  return int32_t(kStreams[i].frequency) * kStreams[i].channels * 2;
}

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Our decoder on every clip, looping for ever at its end.
struct Decoders {
  std::vector<std::unique_ptr<SoundStream>> streams;
  Decoders() {
    for (const Bytes& clip : Clips()) {
      streams.push_back(std::make_unique<SoundStream>());
      if (OpenSound(streams.back().get(), kSoundOgg, clip.data(), clip.size()) != 0) abort();
    }
  }
  ~Decoders() {
    for (auto& s : streams) CloseSound(s.get());
  }
};

constexpr int kRepetitions = 5;

// ---- references ------------------------------------------------------------------------------

void BM_DecodeReadSound(benchmark::State& state) {
  Decoders decoders;
  std::vector<uint8_t> pcm(size_t(BytesPerOutputSecond(6)));  // the largest
  for (auto _ : state) {
    for (int i = 0; i < kStreamCount; ++i)
      if (ReadSound(decoders.streams[size_t(i)].get(), pcm.data(), BytesPerOutputSecond(i)) != 0)
        state.SkipWithError("ReadSound failed");
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodeReadSound)->Name("decode_read_sound")->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// vorbisfile over the clip in memory, as bare as it gets.
struct MemoryFile {
  const Bytes* clip;
  size_t at;
};
size_t MemRead(void* out, size_t size, size_t count, void* source) {
  MemoryFile* f = static_cast<MemoryFile*>(source);
  const size_t items = std::min(count, (f->clip->size() - f->at) / size);
  std::memcpy(out, f->clip->data() + f->at, items * size);
  f->at += items * size;
  return items;
}
int MemSeek(void* source, ogg_int64_t offset, int origin) {
  MemoryFile* f = static_cast<MemoryFile*>(source);
  const ogg_int64_t base = origin == SEEK_SET ? 0
                           : origin == SEEK_CUR ? ogg_int64_t(f->at)
                                                : ogg_int64_t(f->clip->size());
  if (base + offset < 0 || base + offset > ogg_int64_t(f->clip->size())) return -1;
  f->at = size_t(base + offset);
  return 0;
}
long MemTell(void* source) { return long(static_cast<MemoryFile*>(source)->at); }

void BM_DecodeOvRead(benchmark::State& state) {
  const ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
  MemoryFile files[kStreamCount];
  OggVorbis_File vf[kStreamCount];
  for (int i = 0; i < kStreamCount; ++i) {
    files[i] = {&Clips()[size_t(i)], 0};
    if (ov_open_callbacks(&files[i], &vf[i], nullptr, 0, callbacks) != 0) abort();
  }
  std::vector<char> pcm(4096);
  for (auto _ : state) {
    for (int i = 0; i < kStreamCount; ++i) {
      int32_t left = BytesPerOutputSecond(i);
      while (left > 0) {
        int section = 0;
        const long got = ov_read(&vf[i], pcm.data(), int(std::min<int32_t>(left, 4096)), 0, 2, 1,
                                 &section);
        if (got == 0) {
          ov_pcm_seek(&vf[i], 0);  // loop
        } else if (got < 0) {
          state.SkipWithError("ov_read failed");
          break;
        } else {
          left -= int32_t(got);
        }
      }
    }
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  for (OggVorbis_File& f : vf) ov_clear(&f);
}
BENCHMARK(BM_DecodeOvRead)->Name("decode_ov_read")->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// ---- the full path ---------------------------------------------------------------------------

// Decodes the next `bytes` bytes of the stream into the buffer at `offset`.
bool Refill(SoundStream* s, MixBuffer* buffer, uint32_t offset, uint32_t bytes) {
  MixRegion region{};
  if (MixLock(buffer, offset, bytes, &region) != 0) return false;
  bool ok = ReadSound(s, region.part1, int32_t(region.bytes1)) == 0 &&
            (region.bytes2 == 0 || ReadSound(s, region.part2, int32_t(region.bytes2)) == 0);
  return MixUnlock(buffer, &region) == 0 && ok;
}

void BM_MixFull(benchmark::State& state) {
  MixerInit(kMixOutputRate);
  Decoders decoders, alone;
  std::vector<uint8_t> pcm(size_t(BytesPerOutputSecond(6)));
  MixBuffer* buffers[kStreamCount];
  uint32_t half[kStreamCount];
  uint32_t playingHalf[kStreamCount];
  for (int i = 0; i < kStreamCount; ++i) {
    const MixFormat format{kStreams[i].channels, 16, kStreams[i].rate};
    half[i] = uint32_t(kStreams[i].rate * kStreams[i].channels * 2);  // one second
    buffers[i] = MixCreateBuffer(&format, 2 * half[i]);
    if (!buffers[i] || !Refill(decoders.streams[size_t(i)].get(), buffers[i], 0, 2 * half[i]))
      abort();
    MixSetFrequency(buffers[i], kStreams[i].frequency);
    MixSetVolume(buffers[i], -1200);  // eight streams at full scale would only clip
    MixSetPan(buffers[i], (i % 3 - 1) * 1000);
    MixPlay(buffers[i], true);
    playingHalf[i] = 0;
  }
  std::vector<int16_t> out(size_t(kDeviceFrames) * 2);
  double decodeSeconds = 0, mixSeconds = 0, aloneSeconds = 0;
  for (auto _ : state) {
    // The reference, left out of the benchmark's own time: one output second's bytes of every
    // stream, decoded and thrown away.
    state.PauseTiming();
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kStreamCount; ++i)
      if (ReadSound(alone.streams[size_t(i)].get(), pcm.data(), BytesPerOutputSecond(i)) != 0)
        state.SkipWithError("ReadSound failed");
    benchmark::DoNotOptimize(pcm.data());
    aloneSeconds += ThreadCpuSeconds() - start;
    state.ResumeTiming();
    // The full path.
    for (int done = 0; done < kMixOutputRate; done += kDeviceFrames) {
      const double t0 = ThreadCpuSeconds();
      MixerRender(out.data(), std::min(kDeviceFrames, kMixOutputRate - done));
      benchmark::DoNotOptimize(out.data());
      const double t1 = ThreadCpuSeconds();
      // The sound engine's part: the half the cursor has just left is written again.
      for (int i = 0; i < kStreamCount; ++i) {
        uint32_t cursor = 0;
        MixGetPosition(buffers[i], &cursor);
        const uint32_t now = cursor / half[i];
        if (now == playingHalf[i]) continue;
        if (!Refill(decoders.streams[size_t(i)].get(), buffers[i], playingHalf[i] * half[i],
                    half[i]))
          state.SkipWithError("refill failed");
        playingHalf[i] = now;
      }
      const double t2 = ThreadCpuSeconds();
      mixSeconds += t1 - t0;
      decodeSeconds += t2 - t1;
    }
  }
  const double iterations = double(state.iterations());
  state.counters["decode_ms"] = decodeSeconds / iterations * 1e3;
  state.counters["mix_ms"] = mixSeconds / iterations * 1e3;
  state.counters["mix_over_decode"] = mixSeconds / decodeSeconds;
  state.counters["alone_ms"] = aloneSeconds / iterations * 1e3;
  state.counters["full_over_alone"] = (decodeSeconds + mixSeconds) / aloneSeconds;
  for (MixBuffer* b : buffers) MixDestroyBuffer(b);
  MixerShutdown();
}
BENCHMARK(BM_MixFull)->Name("mix_full")->Unit(benchmark::kMillisecond)->Iterations(kIterations)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// The mixer alone on the same eight buffers (their content as first decoded, looping), so the
// resampler can be timed without the decoder's noise: mix_ms per output second.
void BM_MixOnly(benchmark::State& state) {
  MixerInit(kMixOutputRate);
  Decoders decoders;
  MixBuffer* buffers[kStreamCount];
  for (int i = 0; i < kStreamCount; ++i) {
    const MixFormat format{kStreams[i].channels, 16, kStreams[i].rate};
    const uint32_t bytes = uint32_t(2 * kStreams[i].rate * kStreams[i].channels * 2);
    buffers[i] = MixCreateBuffer(&format, bytes);
    if (!buffers[i] || !Refill(decoders.streams[size_t(i)].get(), buffers[i], 0, bytes)) abort();
    MixSetFrequency(buffers[i], kStreams[i].frequency);
    MixSetVolume(buffers[i], -1200);
    MixPlay(buffers[i], true);
  }
  std::vector<int16_t> out(size_t(kDeviceFrames) * 2);
  for (auto _ : state) {
    for (int done = 0; done < kMixOutputRate; done += kDeviceFrames) {
      MixerRender(out.data(), std::min(kDeviceFrames, kMixOutputRate - done));
      benchmark::DoNotOptimize(out.data());
    }
  }
  for (MixBuffer* b : buffers) MixDestroyBuffer(b);
  MixerShutdown();
}
BENCHMARK(BM_MixOnly)->Name("mix_only")->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
