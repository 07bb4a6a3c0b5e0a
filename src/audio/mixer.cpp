// mixer.cpp: the sound buffers and the mixer (see mixer.h).
//
// Each buffer sits in a fixed slot. Its settings are atomics the owner writes and the renderer
// reads; the play position belongs to whoever holds the slot's spin flag. The renderer only ever
// tries that flag (a buffer whose owner holds it sits out one block rather than wait), the owner
// holds it for a few instructions at most and never allocates under it.
//
// The play position is a 32.32 fixed-point frame number that advances by frequency / output rate
// per output frame (the step). A step of exactly 1 is a plain copy, sample for sample. Any other
// step goes through a band-limited resampler: a Kaiser-windowed sinc evaluated at the fractional
// position, from a table of the kernel at a fixed number of phases per frame, the coefficients
// interpolated linearly between the two nearest phases. Up to a step of 1 the kernel has 32 taps
// and cuts at 88 % of the buffer's Nyquist frequency, which leaves the images of upsampling out.
// Above it (the buffer plays faster than the output) the kernel is stretched by the step: its
// cutoff falls to 88 % of the output's Nyquist frequency, so what the output cannot carry is
// filtered out instead of folding back as an alias, and it spans 32 x step frames. Those
// stretched tables depend on the step; the renderer builds one when a step first needs it, into
// a small cache of its own (a few thousand kernel lookups, less than filtering one block costs),
// so rendering still allocates nothing. The filter runs on SSE (or NEON) registers, or on AVX
// ones where the processor has them, with the same result either way.
#include "audio/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "platform/platform.h"

struct MixBuffer {
  std::atomic<bool> inUse{false};
  std::atomic_flag busy;  // clear from the start; guards the fields marked (busy)
  // Fixed while the slot is in use.
  MixPullFunction pull = nullptr;  // a stream's source (then data is null)
  void* pullUser = nullptr;
  uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  int channels = 0, bitsPerSample = 0, blockAlign = 0;
  uint32_t formatRate = 0;
  // Settings: written by the owner, read by the renderer.
  std::atomic<int32_t> volume{0}, pan{0};
  std::atomic<uint32_t> frequency{0};
  std::atomic<bool> playing{false}, looping{false}, locked{false};
  // The byte offset of the play position, published by whoever moves it.
  std::atomic<uint32_t> cursor{0};
  // (busy) the play position in frames, 32.32 fixed point, and the gains of the last block
  // (a change of volume or pan ramps over one block instead of clicking).
  uint64_t position = 0;
  float gainLeft = 0, gainRight = 0;
  bool rampFromLast = false;
};

namespace {

constexpr int kBlockFrames = 512;  // frames mixed per pass over the buffers
constexpr uint64_t kUnitStep = uint64_t(1) << 32;

// The resampling kernel: a sinc cut at kCutoff of the Nyquist frequency, under a Kaiser window
// kHalfTaps frames wide on each side. With beta 8 it is flat within 0.1 dB up to 76 % of the
// Nyquist frequency and 60 dB down from 103 %.
constexpr int kHalfTaps = 16;
constexpr int kTaps = 2 * kHalfTaps;
constexpr double kCutoff = 0.88;
constexpr double kKaiserBeta = 8.0;
constexpr double kPi = 3.14159265358979323846;
// The unstretched kernel at 256 phases per frame, and the positive half of it sampled 256 times
// per frame (the stretched tables are read off it).
constexpr int kPhaseBits = 8;
constexpr int kWingResolution = 256;
// Stretched tables: the stretch stops growing at a step of 8 (a 200 kHz buffer on a 25 kHz
// output), which bounds their size; they need fewer phases, the kernel being smoother.
constexpr int kMaxStretch = 8;
constexpr int kStretchedPhaseBits = 7;
constexpr int kMaxStretchedTaps = 2 * kHalfTaps * kMaxStretch;
constexpr int kStretchedTables = 8;
// Frames of one channel of a buffer converted to float for one pass of the filter.
constexpr int kScratchFrames = 4096 + kMaxStretchedTaps;

// A kernel table as the filter reads it. Row p serves positions from p / 2^phaseBits of a frame
// up to the next phase, past the frame that lies `half - 1` taps after the first tap. Taps come
// in groups of 8, each stored as its 8 coefficients at phase p followed by their 8 differences
// to phase p + 1, so a row is 2 x taps floats and the filter reads one run of memory.
struct KernelTable {
  const float* rows;
  int taps, half, phaseBits;
};

struct StretchedTable {
  uint64_t step;  // the step it was built for; 0 while unused
  uint64_t lastUse;
  int half, taps;
  alignas(32) float rows[(1 << kStretchedPhaseBits) * 2 * kMaxStretchedTaps];
};

struct Mixer {
  int outputRate = kMixOutputRate;
  bool outputOpen = false;
  MixBuffer slots[kMixMaxBuffers];
};
Mixer mixer;

// The kernel, built once by the owner before the first buffer exists, only read afterwards.
struct Kernel {
  bool ready;
  float wing[kHalfTaps * kWingResolution + 2];
  alignas(32) float rows[(1 << kPhaseBits) * 2 * kTaps];
};
Kernel kernel;

// The renderer's own state (its thread only). All zero at start, like Kernel, so neither takes
// room in the program file.
struct Renderer {
  float mix[kBlockFrames * 2];  // the sum of one block
  alignas(32) float scratch[2][kScratchFrames];
  StretchedTable stretched[kStretchedTables];
  uint64_t tableUses;
  int16_t pulled[kBlockFrames * 2];  // one block of a stream
};
Renderer renderer;

// The owner's side of the spin flag: the renderer holds it for one block of one buffer.
void Hold(MixBuffer* b) {
  while (b->busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void Release(MixBuffer* b) { b->busy.clear(std::memory_order_release); }

bool Valid(const MixBuffer* b) {
  return b && b >= mixer.slots && b < mixer.slots + kMixMaxBuffers &&
         b->inUse.load(std::memory_order_acquire);
}

void PublishCursor(MixBuffer* b) {
  b->cursor.store(uint32_t(b->position >> 32) * uint32_t(b->blockAlign),
                  std::memory_order_release);
}

// ---- the kernel ------------------------------------------------------------------------------

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 100 && term > sum * 1e-17; ++k) {
    const double half = x / (2 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

// The unstretched kernel at x frames from the play position.
double KernelAt(double x) {
  if (std::fabs(x) >= kHalfTaps) return 0;
  const double a = kPi * kCutoff * x;
  const double sinc = x == 0 ? 1.0 : std::sin(a) / a;
  const double r = x / kHalfTaps;
  return kCutoff * sinc * BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / BesselI0(kKaiserBeta);
}

// Fills a table of `taps` taps at 2^phaseBits phases from kernel(x), x in frames from the
// position. Each phase is scaled to a sum of 1, so every position passes a constant exactly as it
// is. Two phases at a time live on the stack: no allocation, the renderer builds tables too.
template <typename KernelFunction>
void BuildTable(float* rows, int taps, int half, int phaseBits, KernelFunction kernel) {
  const int phases = 1 << phaseBits;
  float at[2][kMaxStretchedTaps];
  auto phase = [&](int p, float* row) {
    double value[kMaxStretchedTaps], sum = 0;
    for (int k = 0; k < taps; ++k) {
      value[k] = kernel(double(k - (half - 1)) - double(p) / phases);
      sum += value[k];
    }
    for (int k = 0; k < taps; ++k) row[k] = float(value[k] / sum);
  };
  phase(0, at[0]);
  for (int p = 0; p < phases; ++p) {
    const float* now = at[p & 1];
    float* next = at[(p + 1) & 1];
    phase(p + 1, next);
    float* row = rows + size_t(p) * 2 * taps;
    for (int g = 0; g < taps; g += 8)
      for (int k = 0; k < 8; ++k) {
        row[2 * g + k] = now[g + k];
        row[2 * g + 8 + k] = next[g + k] - now[g + k];
      }
  }
}

void ChooseFilters();  // the filter for this processor (below)

void BuildKernel() {
  if (kernel.ready) return;
  for (int i = 0; i <= kHalfTaps * kWingResolution; ++i)
    kernel.wing[i] = float(KernelAt(double(i) / kWingResolution));
  kernel.wing[kHalfTaps * kWingResolution + 1] = 0;
  BuildTable(kernel.rows, kTaps, kHalfTaps, kPhaseBits, KernelAt);
  ChooseFilters();
  kernel.ready = true;
}

// The kernel at |x| frames, read off the wing with linear interpolation (0 past its end).
float Wing(double x) {
  const double at = std::fabs(x) * kWingResolution;
  const int i = int(std::min(at, double(kHalfTaps * kWingResolution)));
  const float t = float(at - i);
  return kernel.wing[i] + t * (kernel.wing[i + 1] - kernel.wing[i]);
}

void BuildStretched(StretchedTable* table, uint64_t step) {
  const double stretch = std::min(double(step) / double(kUnitStep), double(kMaxStretch));
  table->step = step;
  table->half = int(std::ceil(kHalfTaps * stretch));
  table->taps = (2 * table->half + 7) & ~7;
  BuildTable(table->rows, table->taps, table->half, kStretchedPhaseBits,
             [stretch](double x) { return double(Wing(x / stretch)); });
}

// The table for a step other than 1: the unstretched kernel up to 1, else a stretched table
// from the cache, built into the least recently used entry when missing.
KernelTable TableFor(uint64_t step) {
  if (step < kUnitStep) return {kernel.rows, kTaps, kHalfTaps, kPhaseBits};
  step = std::min(step, uint64_t(kMaxStretch) << 32);  // all the same table beyond
  StretchedTable* found = nullptr;
  StretchedTable* oldest = &renderer.stretched[0];
  for (StretchedTable& t : renderer.stretched) {
    if (t.step == step) {
      found = &t;
      break;
    }
    if (t.lastUse < oldest->lastUse) oldest = &t;
  }
  if (!found) {
    found = oldest;
    BuildStretched(found, step);
  }
  found->lastUse = ++renderer.tableUses;
  return {found->rows, found->taps, found->half, kStretchedPhaseBits};
}

// ---- reading buffers -------------------------------------------------------------------------

template <int Bits>
inline float Decode(const uint8_t* p) {
  if constexpr (Bits == 8) {
    return (float(p[0]) - 128.0f) * (1.0f / 128.0f);
  } else {
    return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) * (1.0f / 32768.0f);
  }
}

// Per-frame gains that move linearly from the last block's to this one's over the block.
struct Ramp {
  float fromLeft, fromRight, toLeft, toRight, perFrame;
  float Left(int i) const { return fromLeft + (toLeft - fromLeft) * (float(i) * perFrame); }
  float Right(int i) const { return fromRight + (toRight - fromRight) * (float(i) * perFrame); }
};

// Adds frames first..first+count (inside the buffer) to the block from block frame `at`.
template <int Bits, int Channels>
void CopyRun(const MixBuffer* b, uint32_t first, int count, int at, const Ramp& ramp) {
  constexpr int align = Channels * Bits / 8;
  const uint8_t* p = b->data + size_t(first) * align;
  float* out = renderer.mix + at * 2;
  for (int i = 0; i < count; ++i, p += align, out += 2) {
    const float l = Decode<Bits>(p);
    const float r = Channels == 2 ? Decode<Bits>(p + Bits / 8) : l;
    out[0] += l * ramp.Left(at + i);
    out[1] += r * ramp.Right(at + i);
  }
}

// Converts `count` frames from frame `first` (which may lie outside the buffer: the loop's wrap,
// or silence for a buffer that plays once) into the scratch, one array per channel.
template <int Bits, int Channels>
void FillScratch(const MixBuffer* b, int64_t first, int count, bool looping) {
  constexpr int align = Channels * Bits / 8;
  const int64_t frames = b->frames;
  float* left = renderer.scratch[0];
  float* right = renderer.scratch[1];
  int done = 0;
  while (done < count) {
    int64_t frame = first + done;
    int run;
    if (frame < 0 || frame >= frames) {
      if (!looping) {  // silence up to the buffer, or to the end
        run = frame < 0 ? int(std::min<int64_t>(count - done, -frame)) : count - done;
        std::fill(left + done, left + done + run, 0.0f);
        if (Channels == 2) std::fill(right + done, right + done + run, 0.0f);
        done += run;
        continue;
      }
      frame %= frames;
      if (frame < 0) frame += frames;
    }
    run = int(std::min<int64_t>(count - done, frames - frame));
    const uint8_t* p = b->data + size_t(frame) * align;
    for (int i = 0; i < run; ++i, p += align) {
      left[done + i] = Decode<Bits>(p);
      if (Channels == 2) right[done + i] = Decode<Bits>(p + Bits / 8);
    }
    done += run;
  }
}

// ---- the filter -------------------------------------------------------------------------------

// Four and eight floats the compiler keeps in one SIMD register where the target has one (SSE or
// NEON; AVX for eight, in the functions built for it).
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));

// Loads into a vector passed by address: a function returning an eight-float vector would have a
// different calling convention with and without AVX.
template <typename V>
__attribute__((always_inline)) inline void Load(V* v, const float* p) {
  std::memcpy(v, p, sizeof *v);
}
__attribute__((always_inline)) inline Float4 Load4(const float* p) {
  Float4 v;
  Load(&v, p);
  return v;
}

// Lane sums of two vectors: {x0 + x1, x2 + x3, y0 + y1, y2 + y3}.
__attribute__((always_inline)) inline Float4 PairSums(Float4 x, Float4 y) {
  return __builtin_shufflevector(x, y, 0, 2, 4, 6) + __builtin_shufflevector(x, y, 1, 3, 5, 7);
}

// What the filter needs of a table for one run.
struct FilterTable {
  const float* rows;
  int taps, shift;  // shift: 32 - phaseBits
  uint32_t phaseMask;
  float phaseScale;
};

// The partial sums of `Outputs` (1 or 2) outputs, the first at the scratch position `local`
// (32.32) and the next a step after: four lanes per channel, to be added up. An output's first
// tap is at the scratch frame its position's whole part names. The outputs share one pass over
// the taps (more independent work per pass). Taps go eight at a time: one eight-float register,
// or two four-float ones (two sums, which also halves the chain of dependent additions). Both
// ways add the same products in the same order, so the output does not depend on the processor.
// FixedTaps, when not 0, lets the compiler unroll the taps.
template <int Channels, int FixedTaps, bool Wide, int Outputs>
__attribute__((always_inline)) inline void Convolve(const FilterTable& f, uint64_t local,
                                                    uint64_t step, Float4 (*sums)[2]) {
  const int taps = FixedTaps ? FixedTaps : f.taps;
  float t[Outputs];
  const float* c[Outputs];
  const float* x[Outputs][2];
  for (int o = 0; o < Outputs; ++o, local += step) {
    const uint32_t frac = uint32_t(local);
    t[o] = float(frac & f.phaseMask) * f.phaseScale;
    c[o] = f.rows + size_t(frac >> f.shift) * 2 * taps;
    x[o][0] = renderer.scratch[0] + (local >> 32);
    x[o][1] = renderer.scratch[1] + (local >> 32);
  }
  if constexpr (Wide) {
    Float8 acc[Outputs][2] = {};
    for (int k = 0; k < taps; k += 8) {
      for (int o = 0; o < Outputs; ++o) {
        Float8 coef, delta, in;
        Load(&coef, c[o] + 2 * k);
        Load(&delta, c[o] + 2 * k + 8);
        coef += delta * t[o];
        for (int ch = 0; ch < Channels; ++ch) {
          Load(&in, x[o][ch] + k);
          acc[o][ch] += coef * in;
        }
      }
    }
    for (int o = 0; o < Outputs; ++o)
      for (int ch = 0; ch < Channels; ++ch)
        sums[o][ch] = __builtin_shufflevector(acc[o][ch], acc[o][ch], 0, 1, 2, 3) +
                      __builtin_shufflevector(acc[o][ch], acc[o][ch], 4, 5, 6, 7);
  } else {
    Float4 low[Outputs][2] = {}, high[Outputs][2] = {};
    for (int k = 0; k < taps; k += 8) {
      for (int o = 0; o < Outputs; ++o) {
        const Float4 coef0 = Load4(c[o] + 2 * k) + Load4(c[o] + 2 * k + 8) * t[o];
        const Float4 coef1 = Load4(c[o] + 2 * k + 4) + Load4(c[o] + 2 * k + 12) * t[o];
        for (int ch = 0; ch < Channels; ++ch) {
          low[o][ch] += coef0 * Load4(x[o][ch] + k);
          high[o][ch] += coef1 * Load4(x[o][ch] + k + 4);
        }
      }
    }
    for (int o = 0; o < Outputs; ++o)
      for (int ch = 0; ch < Channels; ++ch) sums[o][ch] = low[o][ch] + high[o][ch];
  }
  if (Channels == 1)
    for (int o = 0; o < Outputs; ++o) sums[o][1] = sums[o][0];
}

// Adds `count` filtered frames to the block from block frame `at`, output j at the scratch
// position `local + j * step`. Two at a time: their four channel sums are added up together and
// go into the block as one vector.
template <int Channels, int FixedTaps, bool Wide>
__attribute__((always_inline)) inline void FilterBody(const KernelTable& table, uint64_t local,
                                                      uint64_t step, int count, int at,
                                                      const Ramp& ramp) {
  const int shift = 32 - table.phaseBits;
  const FilterTable f{table.rows, table.taps, shift, (uint32_t(1) << shift) - 1,
                      1.0f / float(uint64_t(1) << shift)};
  const Float4 from = {ramp.fromLeft, ramp.fromRight, ramp.fromLeft, ramp.fromRight};
  const Float4 change = {ramp.toLeft - ramp.fromLeft, ramp.toRight - ramp.fromRight,
                         ramp.toLeft - ramp.fromLeft, ramp.toRight - ramp.fromRight};
  float* out = renderer.mix + at * 2;
  int j = 0;
  for (; j + 2 <= count; j += 2, local += 2 * step, out += 4) {
    Float4 part[2][2];
    Convolve<Channels, FixedTaps, Wide, 2>(f, local, step, part);
    const Float4 sums =
        PairSums(PairSums(part[0][0], part[0][1]), PairSums(part[1][0], part[1][1]));
    const float i0 = float(at + j), i1 = float(at + j + 1);
    const Float4 index = {i0, i0, i1, i1};
    const Float4 gain = from + change * (index * ramp.perFrame);
    Float4 mix = Load4(out);
    mix += sums * gain;
    std::memcpy(out, &mix, sizeof mix);
  }
  if (j < count) {
    Float4 part[1][2];
    Convolve<Channels, FixedTaps, Wide, 1>(f, local, step, part);
    const Float4 sums =
        PairSums(PairSums(part[0][0], part[0][1]), PairSums(part[0][0], part[0][1]));
    out[0] += sums[0] * ramp.Left(at + j);
    out[1] += sums[1] * ramp.Right(at + j);
  }
}

using FilterFunction = void (*)(const KernelTable&, uint64_t, uint64_t, int, int, const Ramp&);

template <int Channels, int FixedTaps>
void Filter(const KernelTable& table, uint64_t local, uint64_t step, int count, int at,
            const Ramp& ramp) {
  FilterBody<Channels, FixedTaps, false>(table, local, step, count, at, ramp);
}

#if defined(__x86_64__) || defined(__i386__)
#define QALMIR_MIXER_AVX 1
// The same, built for AVX, chosen at start when the processor has it.
template <int Channels, int FixedTaps>
__attribute__((target("avx"))) void FilterAvx(const KernelTable& table, uint64_t local,
                                              uint64_t step, int count, int at,
                                              const Ramp& ramp) {
  FilterBody<Channels, FixedTaps, true>(table, local, step, count, at, ramp);
}
#endif

// The filters in use, set with the kernel: [channels - 1][taps / 8 - 4] unrolled for 32 taps
// (the unstretched kernel) and for the stretched ones up to 64 (steps up to 2), the last for
// any number of taps.
constexpr int kUnrolledSizes = 5;
FilterFunction filters[2][kUnrolledSizes + 1];

FilterFunction FilterFor(int channels, int taps) {
  const int size = taps / 8 - 4;
  return filters[channels - 1][size >= 0 && size < kUnrolledSizes ? size : kUnrolledSizes];
}

template <template <int, int> class Make, int... Taps>
void SetFilters(std::integer_sequence<int, Taps...>) {
  filters[0][kUnrolledSizes] = Make<1, 0>::function;
  filters[1][kUnrolledSizes] = Make<2, 0>::function;
  ((filters[0][Taps / 8 - 4] = Make<1, Taps>::function), ...);
  ((filters[1][Taps / 8 - 4] = Make<2, Taps>::function), ...);
}

template <int Channels, int FixedTaps>
struct PlainFilter {
  static constexpr FilterFunction function = Filter<Channels, FixedTaps>;
};
#ifdef QALMIR_MIXER_AVX
template <int Channels, int FixedTaps>
struct AvxFilter {
  static constexpr FilterFunction function = FilterAvx<Channels, FixedTaps>;
};
#endif

void ChooseFilters() {
  using Unrolled = std::integer_sequence<int, 32, 40, 48, 56, 64>;
  static_assert(Unrolled::size() == kUnrolledSizes);
  SetFilters<PlainFilter>(Unrolled());
#ifdef QALMIR_MIXER_AVX
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx")) SetFilters<AvxFilter>(Unrolled());
#endif
}

// The format's FillScratch / CopyRun.
void FillAny(const MixBuffer* b, int64_t first, int count, bool looping) {
  if (b->bitsPerSample == 8)
    b->channels == 2 ? FillScratch<8, 2>(b, first, count, looping)
                     : FillScratch<8, 1>(b, first, count, looping);
  else
    b->channels == 2 ? FillScratch<16, 2>(b, first, count, looping)
                     : FillScratch<16, 1>(b, first, count, looping);
}
void CopyAny(const MixBuffer* b, uint32_t first, int count, int at, const Ramp& ramp) {
  if (b->bitsPerSample == 8)
    b->channels == 2 ? CopyRun<8, 2>(b, first, count, at, ramp)
                     : CopyRun<8, 1>(b, first, count, at, ramp);
  else
    b->channels == 2 ? CopyRun<16, 2>(b, first, count, at, ramp)
                     : CopyRun<16, 1>(b, first, count, at, ramp);
}

void StopAtTheEnd(MixBuffer* b) {
  b->playing.store(false, std::memory_order_relaxed);
  b->position = 0;
}

// A step of exactly 1: frame for frame from the one under the position (rounded to the nearest
// when an earlier frequency left a fraction, half a frame at most).
void CopyFrames(MixBuffer* b, int frames, bool looping, const Ramp& ramp) {
  uint64_t whole = (b->position + (kUnitStep >> 1)) >> 32;
  int done = 0;
  while (done < frames) {
    if (whole >= b->frames) {
      if (!looping) {
        StopAtTheEnd(b);
        return;
      }
      whole = 0;
    }
    const int run = int(std::min<uint64_t>(uint64_t(frames - done), b->frames - whole));
    CopyAny(b, uint32_t(whole), run, done, ramp);
    done += run;
    whole += uint64_t(run);
  }
  if (whole >= b->frames) {
    if (!looping) {
      StopAtTheEnd(b);
      return;
    }
    whole = 0;
  }
  b->position = whole << 32;
}

// Any other step: the filter, over as many frames at a time as the scratch holds.
void ResampleFrames(MixBuffer* b, uint64_t step, int frames, bool looping, const Ramp& ramp) {
  const KernelTable table = TableFor(step);
  const uint64_t end = uint64_t(b->frames) << 32;
  uint64_t pos = b->position;
  int done = 0;
  while (done < frames) {
    const uint64_t whole = pos >> 32;
    const uint64_t frac = uint32_t(pos);
    // The last output's kernel must end inside the scratch; a buffer that plays once stops at
    // its end.
    const uint64_t room = uint64_t(kScratchFrames - table.taps) << 32;
    uint64_t count = std::min<uint64_t>(uint64_t(frames - done), (room - frac - 1) / step + 1);
    if (!looping) count = std::min(count, (end - pos - 1) / step + 1);
    const uint64_t last = frac + (count - 1) * step;
    FillAny(b, int64_t(whole) - (table.half - 1), int((last >> 32) + table.taps), looping);
    FilterFor(b->channels, table.taps)(table, frac, step, int(count), done, ramp);
    done += int(count);
    const uint64_t next = frac + count * step;
    uint64_t nextWhole = whole + (next >> 32);
    if (nextWhole >= b->frames) {
      if (!looping) {
        StopAtTheEnd(b);
        return;
      }
      nextWhole %= b->frames;
    }
    pos = (nextWhole << 32) | uint32_t(next);
  }
  b->position = pos;
}

// A stream's block: what its source delivers, through the ramp; the rest stays silent.
void PullFrames(MixBuffer* b, int frames, const Ramp& ramp) {
  int got = b->pull(b->pullUser, renderer.pulled, frames);
  got = std::clamp(got, 0, frames);
  const int16_t* p = renderer.pulled;
  float* out = renderer.mix;
  for (int i = 0; i < got; ++i, p += 2, out += 2) {
    out[0] += float(p[0]) * (1.0f / 32768.0f) * ramp.Left(i);
    out[1] += float(p[1]) * (1.0f / 32768.0f) * ramp.Right(i);
  }
  b->position += uint64_t(got) << 32;
}

// Adds `frames` frames of a playing buffer to the block (the caller holds its flag).
void MixOne(MixBuffer* b, int frames) {
  const bool looping = b->looping.load(std::memory_order_relaxed);
  const double gain = MixGain(b->volume.load(std::memory_order_relaxed));
  const int32_t pan = b->pan.load(std::memory_order_relaxed);
  const float left = float(gain * (pan > 0 ? MixGain(-pan) : 1.0));
  const float right = float(gain * (pan < 0 ? MixGain(pan) : 1.0));
  const Ramp ramp{b->rampFromLast ? b->gainLeft : left, b->rampFromLast ? b->gainRight : right,
                  left, right, 1.0f / float(frames)};
  b->gainLeft = left;
  b->gainRight = right;
  b->rampFromLast = true;
  if (b->pull) {
    PullFrames(b, frames, ramp);
    return;
  }
  const uint64_t step =
      (uint64_t(b->frequency.load(std::memory_order_relaxed)) << 32) / uint64_t(mixer.outputRate);
  if (b->position >= uint64_t(b->frames) << 32) {  // not expected, but never read past the end
    if (!looping)
      StopAtTheEnd(b);
    else
      b->position %= uint64_t(b->frames) << 32;
  }
  if (b->playing.load(std::memory_order_relaxed)) {
    if (step == kUnitStep)
      CopyFrames(b, frames, looping, ramp);
    else
      ResampleFrames(b, step, frames, looping, ramp);
  }
  PublishCursor(b);
}

// The block's sums to 16-bit samples: clamped, then rounded to the nearest (ties to even, as
// nearbyint) by the float adder itself, adding 1.5 x 2^23 leaving no bits for a fraction. Four at
// a time in SIMD registers.
void ToSamples(const float* sums, int16_t* samples, int count) {
  typedef int32_t Int4 __attribute__((vector_size(16)));
  const Float4 scale = {32768.0f, 32768.0f, 32768.0f, 32768.0f};
  const Float4 low = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
  const Float4 high = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
  const Float4 magic = {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f};
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    Float4 v = Load4(sums + i) * scale;
    v = v < low ? low : v;
    v = v > high ? high : v;
    const Int4 whole = __builtin_convertvector((v + magic) - magic, Int4);
    for (int k = 0; k < 4; ++k) samples[i + k] = int16_t(whole[k]);
  }
  for (; i < count; ++i) {
    const float v = std::clamp(sums[i] * 32768.0f, -32768.0f, 32767.0f);
    samples[i] = int16_t((v + 12582912.0f) - 12582912.0f);
  }
}

// A free slot, returned held. Buffers are created by more than one thread (the sound thread, the
// movie player), so a slot is taken under its flag: of two creators that pick the same slot, the
// second sees it in use and goes on looking.
MixBuffer* ClaimSlot() {
  for (MixBuffer& b : mixer.slots) {
    if (b.inUse.load(std::memory_order_acquire)) continue;
    Hold(&b);
    if (!b.inUse.load(std::memory_order_relaxed)) return &b;
    Release(&b);
  }
  return nullptr;
}

// Gives a claimed slot its buffer (`frames` frames of `data`) or its stream source, with the
// settings of a new buffer (silent, stopped, at its format's rate), and publishes it.
MixBuffer* OpenSlot(MixBuffer* slot, const MixFormat& format, uint8_t* data, uint32_t frames,
                    MixPullFunction pull, void* user) {
  const int blockAlign = format.channels * format.bitsPerSample / 8;
  slot->pull = pull;
  slot->pullUser = user;
  slot->data = data;
  slot->frames = frames;
  slot->bytes = frames * uint32_t(blockAlign);
  slot->channels = format.channels;
  slot->bitsPerSample = format.bitsPerSample;
  slot->blockAlign = blockAlign;
  slot->formatRate = uint32_t(format.sampleRate);
  slot->volume = 0;
  slot->pan = 0;
  slot->frequency = uint32_t(format.sampleRate);
  slot->playing = false;
  slot->looping = pull != nullptr;  // a stream plays on until stopped
  slot->locked = false;
  slot->position = 0;
  slot->rampFromLast = false;
  slot->cursor = 0;
  slot->inUse.store(true, std::memory_order_release);
  Release(slot);
  return slot;
}

void StreamCallback(void* /*user*/, int16_t* samples, int frameCount) {
  MixerRender(samples, frameCount);
}

}  // namespace

double MixGain(int32_t hundredthsDb) {
  if (hundredthsDb <= kMixVolumeMin) return 0.0;
  return std::pow(10.0, double(hundredthsDb) / 2000.0);
}

void MixerInit(int outputRate) {
  MixerShutdown();
  mixer.outputRate = outputRate > 0 ? outputRate : kMixOutputRate;
  BuildKernel();
}

void MixerShutdown() {
  MixerCloseOutput();
  for (MixBuffer& b : mixer.slots)
    if (b.inUse.load()) MixDestroyBuffer(&b);
}

int MixerOpenOutput() {
  if (mixer.outputOpen) return 0;
  if (PlatAudioOpen(mixer.outputRate, 2, StreamCallback, nullptr) != 0) return -1;
  mixer.outputOpen = true;
  PlatAudioPause(false);
  return 0;
}

void MixerCloseOutput() {
  if (!mixer.outputOpen) return;
  PlatAudioClose();
  mixer.outputOpen = false;
}

bool MixerOutputOpen() { return mixer.outputOpen; }

void MixerRender(int16_t* samples, int frames) {
  while (frames > 0) {
    const int n = std::min(frames, kBlockFrames);
    std::fill(renderer.mix, renderer.mix + n * 2, 0.0f);
    for (MixBuffer& b : mixer.slots) {
      if (!b.inUse.load(std::memory_order_acquire) || !b.playing.load(std::memory_order_acquire))
        continue;
      if (b.busy.test_and_set(std::memory_order_acquire)) continue;  // the owner is at it
      if (b.inUse.load(std::memory_order_relaxed) && b.playing.load(std::memory_order_relaxed))
        MixOne(&b, n);
      b.busy.clear(std::memory_order_release);
    }
    ToSamples(renderer.mix, samples, n * 2);
    samples += n * 2;
    frames -= n;
  }
}

MixBuffer* MixCreateBuffer(const MixFormat* format, uint32_t bytes) {
  if (!format || (format->channels != 1 && format->channels != 2) ||
      (format->bitsPerSample != 8 && format->bitsPerSample != 16) ||
      format->sampleRate < int(kMixFrequencyMin) || format->sampleRate > int(kMixFrequencyMax))
    return nullptr;
  const uint32_t blockAlign = uint32_t(format->channels * format->bitsPerSample / 8);
  if (bytes == 0 || bytes % blockAlign != 0) return nullptr;
  BuildKernel();  // for a caller that skipped MixerInit
  uint8_t* data = new (std::nothrow) uint8_t[bytes];
  if (!data) return nullptr;
  // Silence: 0 for 16-bit samples, 128 for 8-bit ones.
  std::fill(data, data + bytes, format->bitsPerSample == 8 ? 128 : 0);
  MixBuffer* slot = ClaimSlot();
  if (!slot) {
    delete[] data;
    return nullptr;
  }
  return OpenSlot(slot, *format, data, bytes / blockAlign, nullptr, nullptr);
}

MixBuffer* MixCreateStream(MixPullFunction pull, void* user) {
  if (!pull) return nullptr;
  MixBuffer* slot = ClaimSlot();
  if (!slot) return nullptr;
  const MixFormat format{2, 16, mixer.outputRate};
  return OpenSlot(slot, format, nullptr, 0, pull, user);
}

void MixDestroyBuffer(MixBuffer* buffer) {
  if (!Valid(buffer)) return;
  Hold(buffer);
  buffer->playing = false;
  buffer->inUse.store(false, std::memory_order_release);
  uint8_t* data = buffer->data;
  buffer->data = nullptr;
  Release(buffer);
  delete[] data;  // the renderer is out: it checks inUse under the flag
}

uint32_t MixBufferSize(const MixBuffer* buffer) { return Valid(buffer) ? buffer->bytes : 0; }

int MixLock(MixBuffer* buffer, uint32_t offset, uint32_t bytes, MixRegion* region) {
  if (!Valid(buffer) || !region || offset >= buffer->bytes || bytes == 0 ||
      bytes > buffer->bytes)
    return -1;
  if (buffer->locked.exchange(true)) return -1;
  const uint32_t first = std::min(bytes, buffer->bytes - offset);
  region->part1 = buffer->data + offset;
  region->bytes1 = first;
  region->part2 = first < bytes ? buffer->data : nullptr;
  region->bytes2 = bytes - first;
  return 0;
}

int MixUnlock(MixBuffer* buffer, const MixRegion* region) {
  if (!Valid(buffer) || !region || !buffer->locked.load()) return -1;
  const uint8_t* begin = buffer->data;
  const uint8_t* end = begin + buffer->bytes;
  if (region->part1 < begin || region->part1 + region->bytes1 > end ||
      (region->part2 && region->part2 != begin))
    return -1;
  buffer->locked = false;
  return 0;
}

int MixPlay(MixBuffer* buffer, bool looping) {
  if (!Valid(buffer)) return -1;
  buffer->looping.store(looping, std::memory_order_relaxed);
  if (!buffer->playing.load(std::memory_order_relaxed)) {
    Hold(buffer);
    buffer->rampFromLast = false;  // a start takes its gain at once
    buffer->playing.store(true, std::memory_order_release);
    Release(buffer);
  }
  return 0;
}

int MixStop(MixBuffer* buffer) {
  if (!Valid(buffer)) return -1;
  Hold(buffer);
  buffer->playing.store(false, std::memory_order_release);
  Release(buffer);
  return 0;
}

bool MixIsPlaying(const MixBuffer* buffer) {
  return Valid(buffer) && buffer->playing.load(std::memory_order_acquire);
}

int MixGetPosition(const MixBuffer* buffer, uint32_t* playCursor) {
  if (!Valid(buffer) || !playCursor) return -1;
  *playCursor = buffer->cursor.load(std::memory_order_acquire);
  return 0;
}

int MixSetPosition(MixBuffer* buffer, uint32_t byteOffset) {
  if (!Valid(buffer) || byteOffset >= buffer->bytes) return -1;
  Hold(buffer);
  buffer->position = uint64_t(byteOffset / uint32_t(buffer->blockAlign)) << 32;
  PublishCursor(buffer);
  Release(buffer);
  return 0;
}

int MixSetVolume(MixBuffer* buffer, int32_t volume) {
  if (!Valid(buffer) || volume < kMixVolumeMin || volume > kMixVolumeMax) return -1;
  buffer->volume.store(volume, std::memory_order_relaxed);
  return 0;
}

int MixSetPan(MixBuffer* buffer, int32_t pan) {
  if (!Valid(buffer) || pan < kMixPanLeft || pan > kMixPanRight) return -1;
  buffer->pan.store(pan, std::memory_order_relaxed);
  return 0;
}

int MixSetFrequency(MixBuffer* buffer, uint32_t hertz) {
  if (!Valid(buffer) || buffer->pull) return -1;
  if (hertz == 0) hertz = buffer->formatRate;
  if (hertz < kMixFrequencyMin || hertz > kMixFrequencyMax) return -1;
  buffer->frequency.store(hertz, std::memory_order_relaxed);
  return 0;
}

int32_t MixGetVolume(const MixBuffer* buffer) { return Valid(buffer) ? buffer->volume.load() : 0; }
int32_t MixGetPan(const MixBuffer* buffer) { return Valid(buffer) ? buffer->pan.load() : 0; }
uint32_t MixGetFrequency(const MixBuffer* buffer) {
  return Valid(buffer) ? buffer->frequency.load() : 0;
}
