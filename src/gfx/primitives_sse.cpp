// primitives_sse.cpp: the SSE primitive set. Its own arithmetic differs from the baseline in
// rounding for several slots (byte average at a half weight, unsigned high multiplies in
// blend_alpha, its own blend_alpha_opacity and blend_mask); the vector code below produces those
// bytes with SSE2, and with AVX2 for the busiest routines when the processor has it.
//
// Structure every routine keeps: lerp_bytes, blend_alpha and blend_alpha_opacity first take
// single bytes (pixels) by the tail formula until dst sits on a multiple of 8 (the head); the
// bulk is processed in 8-byte groups by the group formula (several groups per vector); the last
// n mod 8 bytes take the tail formula.
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

#include "gfx/primitives_impl.h"

using prim::Lerp;

namespace {

#define AVX2_FN __attribute__((target("avx2")))

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
AVX2_FN inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AVX2_FN inline void Store256(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Bytes before dst reaches a multiple of 8 (whole pixels for the pixel routines; a dst that is
// not even 4-aligned never gets there, and then every pixel is a head pixel).
inline size_t HeadBytes(const uint8_t* dst, size_t n, size_t unit) {
  size_t head = 0;
  uintptr_t address = reinterpret_cast<uintptr_t>(dst);
  while (head + unit <= n && ((address + head) & 7) != 0) head += unit;
  return head;
}

// ---------------------------------------------------------------------------------------------
// 1, 2: fills

void FillBytes(uint8_t* dst, size_t n, uint8_t v) { memset(dst, v, n); }

void FillPixels(uint8_t* dst, size_t n, uint32_t v) {
  size_t words = n / 4, i = 0;
  __m128i vv = _mm_set1_epi32(int32_t(v));
  for (; i + 4 <= words; i += 4) Store(dst + 4 * i, vv);
  for (; i < words; ++i) memcpy(dst + 4 * i, &v, 4);
}

// ---------------------------------------------------------------------------------------------
// 4, 8: interpolation. Groups: d + ((s - d) * a >> 8), at a = 128 the rounded average
// (d + s + 1) >> 1. Above 128 the product is taken from the source side,
// s + ((d - s) * (256 - a) >> 8), which is the same number and keeps it inside 16 bits.

inline __m128i LerpHalf(__m128i d16, __m128i s16, int a) {
  if (a <= 128)
    return _mm_add_epi16(d16, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s16, d16), _mm_set1_epi16(int16_t(a))), 8));
  return _mm_add_epi16(s16, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(d16, s16), _mm_set1_epi16(int16_t(256 - a))), 8));
}

inline __m128i Lerp16(__m128i d, __m128i s, int a) {
  if (a == 128) return _mm_avg_epu8(d, s);
  __m128i zero = _mm_setzero_si128();
  __m128i lo = LerpHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), a);
  __m128i hi = LerpHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), a);
  return _mm_packus_epi16(lo, hi);
}

AVX2_FN inline __m256i LerpHalf256(__m256i d16, __m256i s16, int a) {
  if (a <= 128)
    return _mm256_add_epi16(d16, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(s16, d16), _mm256_set1_epi16(int16_t(a))), 8));
  return _mm256_add_epi16(s16, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(d16, s16), _mm256_set1_epi16(int16_t(256 - a))), 8));
}

AVX2_FN inline __m256i Lerp32(__m256i d, __m256i s, int a) {
  if (a == 128) return _mm256_avg_epu8(d, s);
  __m256i zero = _mm256_setzero_si256();
  __m256i lo = LerpHalf256(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), a);
  __m256i hi = LerpHalf256(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), a);
  return _mm256_packus_epi16(lo, hi);
}

inline uint8_t LerpGroupByte(int d, int s, int a) {
  return a == 128 ? uint8_t((d + s + 1) >> 1) : Lerp(d, s, a);
}

// Groups of `out` from `first` and `second` (out may be first): bytes [0, groups).
void LerpGroupsSse2(uint8_t* out, const uint8_t* first, const uint8_t* second, int a, size_t groups) {
  size_t i = 0;
  if (a >= 0 && a <= 256)
    for (; i + 16 <= groups; i += 16) Store(out + i, Lerp16(Load(first + i), Load(second + i), a));
  for (; i < groups; ++i) out[i] = LerpGroupByte(first[i], second[i], a);
}

AVX2_FN void LerpGroupsAvx2(uint8_t* out, const uint8_t* first, const uint8_t* second, int a, size_t groups) {
  size_t i = 0;
  if (a >= 0 && a <= 256) {
    for (; i + 32 <= groups; i += 32) Store256(out + i, Lerp32(Load256(first + i), Load256(second + i), a));
    for (; i + 16 <= groups; i += 16) Store(out + i, Lerp16(Load(first + i), Load(second + i), a));
  }
  for (; i < groups; ++i) out[i] = LerpGroupByte(first[i], second[i], a);
}

template <bool kAvx2>
void LerpBytes(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  size_t head = HeadBytes(dst, n, 1);
  for (size_t i = 0; i < head; ++i) dst[i] = Lerp(dst[i], src[i], a);
  dst += head, src += head, n -= head;
  size_t groups = n & ~size_t(7);
  if (kAvx2) LerpGroupsAvx2(dst, dst, src, a, groups);
  else LerpGroupsSse2(dst, dst, src, a, groups);
  for (size_t i = groups; i < n; ++i) dst[i] = Lerp(dst[i], src[i], a);
}

template <bool kAvx2>
void LerpBytesInto(uint8_t* out, const uint8_t* first, const uint8_t* second, int t, size_t n) {
  size_t groups = n & ~size_t(7);
  if (kAvx2) LerpGroupsAvx2(out, first, second, t, groups);
  else LerpGroupsSse2(out, first, second, t, groups);
  for (size_t i = groups; i < n; ++i) out[i] = Lerp(first[i], second[i], t);
}

// ---------------------------------------------------------------------------------------------
// 5: blend_alpha. Groups, all four bytes: min(255, (s * W >> 16) + (d * W' >> 16)) where W is
// the source pixel's upper 16-bit word (alpha << 8 | red) and W' the same word with its high
// byte replaced by 255 - alpha. Tail and head: colour only, d + ((s - d) * (sa + 1) >> 8).

inline void BlendAlphaTailPixel(uint8_t* d, const uint8_t* s) {
  int w = s[3] + 1;
  for (int c = 0; c < 3; ++c) d[c] = Lerp(d[c], s[c], w);
}

inline int BlendAlphaGroupByte(int d, int s, int w, int w2) {
  int x = ((s * w) >> 16) + ((d * w2) >> 16);
  return x > 255 ? 255 : x;
}

inline void BlendAlphaGroupPixel(uint8_t* d, const uint8_t* s) {
  int w = s[3] << 8 | s[2], w2 = (255 - s[3]) << 8 | s[2];
  for (int c = 0; c < 4; ++c) d[c] = uint8_t(BlendAlphaGroupByte(d[c], s[c], w, w2));
}

inline __m128i BlendAlpha16(__m128i d, __m128i s) {
  __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi16(int16_t(0xFF00));
  __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  __m128i wLo = _mm_unpacklo_epi32(t, t), wHi = _mm_unpackhi_epi32(t, t);
  __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(s, zero), wLo),
                             _mm_mulhi_epu16(_mm_unpacklo_epi8(d, zero), _mm_xor_si128(wLo, flip)));
  __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(s, zero), wHi),
                             _mm_mulhi_epu16(_mm_unpackhi_epi8(d, zero), _mm_xor_si128(wHi, flip)));
  return _mm_packus_epi16(lo, hi);
}

AVX2_FN inline __m256i BlendAlpha32(__m256i d, __m256i s) {
  __m256i zero = _mm256_setzero_si256(), flip = _mm256_set1_epi16(int16_t(0xFF00));
  __m256i t = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  __m256i wLo = _mm256_unpacklo_epi32(t, t), wHi = _mm256_unpackhi_epi32(t, t);
  __m256i lo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(s, zero), wLo),
                                _mm256_mulhi_epu16(_mm256_unpacklo_epi8(d, zero), _mm256_xor_si256(wLo, flip)));
  __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(s, zero), wHi),
                                _mm256_mulhi_epu16(_mm256_unpackhi_epi8(d, zero), _mm256_xor_si256(wHi, flip)));
  return _mm256_packus_epi16(lo, hi);
}

void BlendAlphaSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t head = HeadBytes(dst, n, 4);
  for (size_t p = 0; p < head; p += 4) BlendAlphaTailPixel(dst + p, src + p);
  dst += head, src += head, n -= head;
  size_t groups = n & ~size_t(7), p = 0;
  for (; p + 16 <= groups; p += 16) Store(dst + p, BlendAlpha16(Load(dst + p), Load(src + p)));
  for (; p < groups; p += 4) BlendAlphaGroupPixel(dst + p, src + p);
  for (; p + 4 <= n; p += 4) BlendAlphaTailPixel(dst + p, src + p);
}

AVX2_FN void BlendAlphaAvx2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t head = HeadBytes(dst, n, 4);
  for (size_t p = 0; p < head; p += 4) BlendAlphaTailPixel(dst + p, src + p);
  dst += head, src += head, n -= head;
  size_t groups = n & ~size_t(7), p = 0;
  for (; p + 64 <= groups; p += 64) {
    __m256i r0 = BlendAlpha32(Load256(dst + p), Load256(src + p));
    __m256i r1 = BlendAlpha32(Load256(dst + p + 32), Load256(src + p + 32));
    Store256(dst + p, r0);
    Store256(dst + p + 32, r1);
  }
  for (; p + 32 <= groups; p += 32) Store256(dst + p, BlendAlpha32(Load256(dst + p), Load256(src + p)));
  for (; p + 16 <= groups; p += 16) Store(dst + p, BlendAlpha16(Load(dst + p), Load(src + p)));
  for (; p < groups; p += 4) BlendAlphaGroupPixel(dst + p, src + p);
  for (; p + 4 <= n; p += 4) BlendAlphaTailPixel(dst + p, src + p);
}

// ---------------------------------------------------------------------------------------------
// 6: blend_alpha_opacity. w = (sa * a) >> 8. Groups, all four bytes:
// ((s * w) >> 8) + ((d * (255 - w)) >> 8). Tail and head: colour only, d + ((s - d) * (w + 1) >> 8).

inline void BlendAlphaOpacityTailPixel(uint8_t* d, const uint8_t* s, int a) {
  int w = ((s[3] * a) >> 8) + 1;
  for (int c = 0; c < 3; ++c) d[c] = Lerp(d[c], s[c], w);
}

inline void BlendAlphaOpacityGroupPixel(uint8_t* d, const uint8_t* s, int a) {
  int w = (s[3] * a) >> 8;
  for (int c = 0; c < 4; ++c) d[c] = uint8_t(((s[c] * w) >> 8) + ((d[c] * (255 - w)) >> 8));
}

inline __m128i BlendAlphaOpacityHalf(__m128i d16, __m128i s16, __m128i va) {
  __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  __m128i w = _mm_srli_epi16(_mm_mullo_epi16(sa, va), 8);
  __m128i wn = _mm_sub_epi16(_mm_set1_epi16(255), w);
  return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(s16, w), 8), _mm_srli_epi16(_mm_mullo_epi16(d16, wn), 8));
}

inline __m128i BlendAlphaOpacity16(__m128i d, __m128i s, __m128i va) {
  __m128i zero = _mm_setzero_si128();
  __m128i lo = BlendAlphaOpacityHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), va);
  __m128i hi = BlendAlphaOpacityHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), va);
  return _mm_packus_epi16(lo, hi);
}

AVX2_FN inline __m256i BlendAlphaOpacityHalf256(__m256i d16, __m256i s16, __m256i va) {
  __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(sa, va), 8);
  __m256i wn = _mm256_sub_epi16(_mm256_set1_epi16(255), w);
  return _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(s16, w), 8), _mm256_srli_epi16(_mm256_mullo_epi16(d16, wn), 8));
}

AVX2_FN inline __m256i BlendAlphaOpacity32(__m256i d, __m256i s, __m256i va) {
  __m256i zero = _mm256_setzero_si256();
  __m256i lo = BlendAlphaOpacityHalf256(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), va);
  __m256i hi = BlendAlphaOpacityHalf256(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), va);
  return _mm256_packus_epi16(lo, hi);
}

// Groups [0, groups) in 32-byte steps; returns the bytes done.
AVX2_FN size_t BlendAlphaOpacityGroupsAvx2(uint8_t* dst, const uint8_t* src, int a, size_t groups) {
  __m256i va = _mm256_set1_epi16(int16_t(a));
  size_t p = 0;
  for (; p + 32 <= groups; p += 32) Store256(dst + p, BlendAlphaOpacity32(Load256(dst + p), Load256(src + p), va));
  return p;
}

template <bool kAvx2>
void BlendAlphaOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  size_t head = HeadBytes(dst, n, 4);
  for (size_t p = 0; p < head; p += 4) BlendAlphaOpacityTailPixel(dst + p, src + p, a);
  dst += head, src += head, n -= head;
  size_t groups = n & ~size_t(7), p = 0;
  if (a >= 0 && a <= 256) {
    if (kAvx2) p = BlendAlphaOpacityGroupsAvx2(dst, src, a, groups);
    __m128i va = _mm_set1_epi16(int16_t(a));
    for (; p + 16 <= groups; p += 16) Store(dst + p, BlendAlphaOpacity16(Load(dst + p), Load(src + p), va));
  }
  for (; p < groups; p += 4) BlendAlphaOpacityGroupPixel(dst + p, src + p, a);
  for (; p + 4 <= n; p += 4) BlendAlphaOpacityTailPixel(dst + p, src + p, a);
}

// ---------------------------------------------------------------------------------------------
// 7: blend_mask. A hard edge (softness 256) runs the baseline routine. Otherwise every byte of the
// groups has its own weight from the mask byte at its position,
// w' = clamp(m * (softness >> 1) + threshold * (1 + (softness >> 1)) - 128 * softness, 0, 255) + 1,
// and becomes d + ((s * w') >> 8) - ((d * w') >> 8), alpha included. The n mod 8 tail bytes use
// mask_weight of the mask byte at their position: if w > 1, d - ((d - s) * w >> 8).

inline int MaskGroupByte(int d, int s, int w) { return d + ((s * w) >> 8) - ((d * w) >> 8); }

inline __m128i MaskHalf(__m128i d16, __m128i s16, __m128i m16, __m128i k, __m128i c) {
  __m128i w = _mm_adds_epi16(_mm_mullo_epi16(m16, k), c);
  w = _mm_min_epi16(_mm_max_epi16(w, _mm_setzero_si128()), _mm_set1_epi16(255));
  w = _mm_add_epi16(w, _mm_set1_epi16(1));
  return _mm_sub_epi16(_mm_add_epi16(d16, _mm_srli_epi16(_mm_mullo_epi16(s16, w), 8)),
                       _mm_srli_epi16(_mm_mullo_epi16(d16, w), 8));
}

void BlendMask(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int threshold, int softness,
               size_t n) {
  if (softness == 256) {
    prim::BlendMaskBaseline(dst, src, mask, threshold, softness, n);
    return;
  }
  size_t groups = n & ~size_t(7), i = 0;
  int64_t k = softness >> 1;
  int64_t c = int64_t(threshold) * (1 + k) - 128 * int64_t(softness);
  if (k >= 0 && k <= 127) {
    // m * k fits 16 bits; a constant beyond 16 bits saturates to the same clamped weight.
    __m128i vk = _mm_set1_epi16(int16_t(k));
    __m128i vc = _mm_set1_epi16(int16_t(c > 32767 ? 32767 : c < -32768 ? -32768 : c));
    __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= groups; i += 16) {
      __m128i d = Load(dst + i), s = Load(src + i), m = Load(mask + i);
      __m128i lo = MaskHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(m, zero), vk, vc);
      __m128i hi = MaskHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(m, zero), vk, vc);
      Store(dst + i, _mm_packus_epi16(lo, hi));
    }
  }
  for (; i < groups; ++i) {
    int64_t w = mask[i] * k + c;
    w = (w < 0 ? 0 : w > 255 ? 255 : w) + 1;
    dst[i] = uint8_t(MaskGroupByte(dst[i], src[i], int(w)));
  }
  const int32_t* weights = gPixelTables.mask_weight;
  for (; i < n; ++i) {
    int w = weights[mask[i]];
    if (w > 1) dst[i] = uint8_t(dst[i] - (((dst[i] - src[i]) * w) >> 8));
  }
}

// ---------------------------------------------------------------------------------------------
// 12, 13, 15, 16: multiply (4-byte groups (d * (s + 1)) >> 8, tail floor(s * d / 255)), screen
// (groups min(255, s + d - ((d * s) >> 8)), tail s + d - floor(s * d / 255)), lighten, darken.

void MultiplyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t groups = n & ~size_t(3), i = 0;
  __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  for (; i + 16 <= groups; i += 16) {
    __m128i d = Load(dst + i), s = Load(src + i);
    __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_add_epi16(_mm_unpacklo_epi8(s, zero), one)), 8);
    __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_add_epi16(_mm_unpackhi_epi8(s, zero), one)), 8);
    Store(dst + i, _mm_packus_epi16(lo, hi));
  }
  for (; i < groups; ++i) dst[i] = uint8_t((dst[i] * (src[i] + 1)) >> 8);
  for (; i < n; ++i) dst[i] = uint8_t(prim::MulDiv255(src[i], dst[i]));
}

void ScreenBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t groups = n & ~size_t(7), i = 0;
  __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= groups; i += 16) {
    __m128i d = Load(dst + i), s = Load(src + i);
    __m128i dl = _mm_unpacklo_epi8(d, zero), sl = _mm_unpacklo_epi8(s, zero);
    __m128i dh = _mm_unpackhi_epi8(d, zero), sh = _mm_unpackhi_epi8(s, zero);
    __m128i lo = _mm_sub_epi16(_mm_add_epi16(sl, dl), _mm_srli_epi16(_mm_mullo_epi16(dl, sl), 8));
    __m128i hi = _mm_sub_epi16(_mm_add_epi16(sh, dh), _mm_srli_epi16(_mm_mullo_epi16(dh, sh), 8));
    Store(dst + i, _mm_packus_epi16(lo, hi));
  }
  for (; i < groups; ++i) {
    int s = src[i], d = dst[i], x = s + d - ((d * s) >> 8);
    dst[i] = uint8_t(x > 255 ? 255 : x);
  }
  for (; i < n; ++i) dst[i] = uint8_t(src[i] + dst[i] - prim::MulDiv255(src[i], dst[i]));
}

void LightenBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(dst + i, _mm_max_epu8(Load(dst + i), Load(src + i)));
  for (; i < n; ++i) dst[i] = dst[i] > src[i] ? dst[i] : src[i];
}

void DarkenBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(dst + i, _mm_min_epu8(Load(dst + i), Load(src + i)));
  for (; i < n; ++i) dst[i] = dst[i] < src[i] ? dst[i] : src[i];
}

// ---------------------------------------------------------------------------------------------
// 19: halve_2x2: out pixel i = avg(avg(p(2i), q(2i)), avg(p(2i+1), q(2i+1))) per channel, with
// avg(x, y) = (x + y + 1) >> 1, p the row at `in` and q the row stridePixels below.

void Halve2x2(uint8_t* out, const uint8_t* in, size_t stridePixels, size_t count) {
  const uint8_t* q = in + 4 * stridePixels;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i v1 = _mm_avg_epu8(Load(in + 8 * i), Load(q + 8 * i));
    __m128i v2 = _mm_avg_epu8(Load(in + 8 * i + 16), Load(q + 8 * i + 16));
    __m128i even = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v1), _mm_castsi128_ps(v2), _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i odd = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v1), _mm_castsi128_ps(v2), _MM_SHUFFLE(3, 1, 3, 1)));
    Store(out + 4 * i, _mm_avg_epu8(even, odd));
  }
  for (; i < count; ++i) {
    for (int c = 0; c < 4; ++c) {
      int a = (in[8 * i + c] + q[8 * i + c] + 1) >> 1;
      int b = (in[8 * i + 4 + c] + q[8 * i + 4 + c] + 1) >> 1;
      out[4 * i + c] = uint8_t((a + b + 1) >> 1);
    }
  }
}

}  // namespace

void FillSsePrimitives(PrimitiveSet* set, const CpuFeatures& cpu) {
  FillBaselinePrimitives(set);  // the slots both sets share
  bool avx2 = cpu.avx2 != 0;
  set->fill_bytes = FillBytes;
  set->fill_pixels = FillPixels;
  set->lerp_bytes = avx2 ? LerpBytes<true> : LerpBytes<false>;
  set->blend_alpha = avx2 ? BlendAlphaAvx2 : BlendAlphaSse2;
  set->blend_alpha_opacity = avx2 ? BlendAlphaOpacity<true> : BlendAlphaOpacity<false>;
  set->blend_mask = BlendMask;
  set->lerp_bytes_into = avx2 ? LerpBytesInto<true> : LerpBytesInto<false>;
  set->multiply_bytes = MultiplyBytes;
  set->screen_bytes = ScreenBytes;
  set->lighten_bytes = LightenBytes;
  set->darken_bytes = DarkenBytes;
  set->halve_2x2 = Halve2x2;
}
