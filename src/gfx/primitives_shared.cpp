// primitives_shared.cpp: the slots that have one implementation at every primitive level
// (zero, copy, add, subtract, linear burn and light, the opacity forms of add and screen, and the
// four alpha-union routines). SSE2 is part of every x86-64 processor, so the vector paths here
// serve both sets; their bytes equal the scalar formulas.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/primitives_impl.h"

namespace prim {

void ZeroBytes(uint8_t* dst, size_t n) { memset(dst, 0, n); }

// Forward copy; dst and src do not overlap.
void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n) { memcpy(dst, src, n); }

// The byte-wise operations below have the same formula for groups and tail, so the vector loop
// takes any multiple of 16 bytes and the scalar loop the rest.
#if defined(__SSE2__)
#define QALMIR_BYTE_LOOP(expr16)                                        \
  size_t i = 0;                                                         \
  for (; i + 16 <= n; i += 16) {                                        \
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)); \
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)); \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), (expr16));    \
  }
#else
#define QALMIR_BYTE_LOOP(expr16) size_t i = 0;
#endif

void AddBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  QALMIR_BYTE_LOOP(_mm_adds_epu8(d, s))
  for (; i < n; ++i) dst[i] = gPixelTables.sat_add[dst[i] + src[i]];
}

// The source minus the destination, floored at 0.
void SubtractBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  QALMIR_BYTE_LOOP(_mm_subs_epu8(s, d))
  for (; i < n; ++i) dst[i] = gPixelTables.sat_sub[src[i] - dst[i] + 255];
}

// max(0, d + s - 255) = s - (255 - d) floored at 0.
void LinearBurnBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  QALMIR_BYTE_LOOP(_mm_subs_epu8(s, _mm_xor_si128(d, _mm_set1_epi8(-1))))
  for (; i < n; ++i) {
    int x = dst[i] + src[i] - 255;
    dst[i] = uint8_t(x < 0 ? 0 : x);
  }
}

#if defined(__SSE2__)
// min(255, max(0, d + 2s - 256)) on the 16-bit halves of 16 bytes.
static inline __m128i LinearLight16(__m128i d, __m128i s) {
  __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256);
  __m128i lo = _mm_sub_epi16(_mm_add_epi16(_mm_unpacklo_epi8(d, zero),
                                           _mm_slli_epi16(_mm_unpacklo_epi8(s, zero), 1)), k256);
  __m128i hi = _mm_sub_epi16(_mm_add_epi16(_mm_unpackhi_epi8(d, zero),
                                           _mm_slli_epi16(_mm_unpackhi_epi8(s, zero), 1)), k256);
  return _mm_packus_epi16(lo, hi);
}
#endif

void LinearLightBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  QALMIR_BYTE_LOOP(LinearLight16(d, s))
  for (; i < n; ++i) dst[i] = Clamp255(dst[i] + 2 * src[i] - 256);
}

#undef QALMIR_BYTE_LOOP

// Groups: min(255, d + ((s * a) >> 8)); tail: d moved toward min(255, d + s) by a/256.
void AddBytesOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  size_t groups = n & ~size_t(7);
  size_t i = 0;
#if defined(__SSE2__)
  if (a >= 0 && a <= 256) {
    __m128i zero = _mm_setzero_si128(), va = _mm_set1_epi16(int16_t(a));
    for (; i + 16 <= groups; i += 16) {
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), va), 8);
      __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), va), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(d, _mm_packus_epi16(lo, hi)));
    }
  }
#endif
  for (; i < groups; ++i) {
    int x = dst[i] + ((src[i] * a) >> 8);
    dst[i] = uint8_t(x > 255 ? 255 : x);
  }
  for (; i < n; ++i) dst[i] = Lerp(dst[i], gPixelTables.sat_add[dst[i] + src[i]], a);
}

// d moved toward the screen of s and d by a/256.
void ScreenBytesOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int s = src[i], d = dst[i];
    dst[i] = Lerp(d, s + d - MulDiv255(s, d), a);
  }
}

// The alpha-union routines: a source with alpha over a destination with its own alpha, giving
// the union coverage. `faded` first scales the destination alpha by k/256; `withOpacity` weights
// the source by a/256.
//
// With an opacity below 256 the new alpha is rounded down, so the colour weight w * a / 65536
// can come out above 1 (a transparent destination under a half-opaque source gives 514 * 128):
// the colour would then overshoot past the source and wrap around. The weight is capped at 1,
// which leaves every result that stayed between d and s exactly as it was.
static inline void OverAlphaPixels(uint8_t* dst, const uint8_t* src, bool faded, int k,
                                   bool withOpacity, int a, size_t n) {
  for (size_t p = 0; p + 4 <= n; p += 4) {
    int da = dst[p + 3];
    if (faded) {
      da = uint8_t((da * k) >> 8);
      dst[p + 3] = uint8_t(da);
    }
    int sa = src[p + 3];
    int shared = MulDiv255(da, sa);  // trunc(da * sa / 255)
    int oa = withOpacity ? da + (((sa - shared) * a) >> 8) : da + sa - shared;
    dst[p + 3] = uint8_t(oa);
    int w = gPixelTables.ratio256[oa & 255][sa];
    if (!withOpacity) {
      for (int c = 0; c < 3; ++c) dst[p + c] = Lerp(dst[p + c], src[p + c], w);
    } else {
      int64_t t = int64_t(w) * a;
      if (t > 65536) t = 65536;
      for (int c = 0; c < 3; ++c) {
        int d = dst[p + c];
        dst[p + c] = uint8_t(d + (((src[p + c] - d) * t) >> 16));
      }
    }
  }
}

void OverAlpha(uint8_t* dst, const uint8_t* src, size_t n) {
  OverAlphaPixels(dst, src, false, 0, false, 256, n);
}
void OverAlphaOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  OverAlphaPixels(dst, src, false, 0, true, a, n);
}
void OverAlphaFaded(uint8_t* dst, const uint8_t* src, int k, size_t n) {
  OverAlphaPixels(dst, src, true, k, false, 256, n);
}
void OverAlphaFadedOpacity(uint8_t* dst, const uint8_t* src, int k, int a, size_t n) {
  OverAlphaPixels(dst, src, true, k, true, a, n);
}

}  // namespace prim
