// primitives_base.cpp: the baseline primitive set, plain scalar code that follows the baseline
// arithmetic byte for byte: 8-byte groups (4-byte groups for multiply_bytes) and the n mod 8
// tail, whose rounding differs for some routines.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/primitives_impl.h"

using prim::Lerp;

namespace {

void FillBytes(uint8_t* dst, size_t n, uint8_t v) { memset(dst, v, n); }

void FillPixels(uint8_t* dst, size_t n, uint32_t v) {
  for (size_t i = 0; i + 4 <= n; i += 4) memcpy(dst + i, &v, 4);
}

void LerpBytes(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  size_t groups = n & ~size_t(7);
  if (a == 128) {
    for (size_t i = 0; i < groups; ++i) dst[i] = uint8_t((dst[i] >> 1) + (src[i] >> 1));
  } else {
    for (size_t i = 0; i < groups; ++i) dst[i] = Lerp(dst[i], src[i], a);
  }
  for (size_t i = groups; i < n; ++i) dst[i] = Lerp(dst[i], src[i], a);
}

// Groups, all four bytes: d + ((sa * ((s - d) >> 1)) >> 7). The sum can come out at -1 (a black
// source over a destination of 1 with sa = 255 gives 1 - 2); it is stored as 0, the nearest byte,
// as a saturating pack would, rather than wrapping to 255. Tail: colour only,
// d + ((s - d) * (sa + 1) >> 8), alpha kept.
inline uint8_t BlendAlphaGroupByte(int d, int s, int sa) {
  int x = d + ((sa * ((s - d) >> 1)) >> 7);
  return uint8_t(x < 0 ? 0 : x);
}

#if defined(__SSE2__)
inline __m128i BlendAlphaHalf(__m128i d16, __m128i s16) {
  __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  __m128i half = _mm_srai_epi16(_mm_sub_epi16(s16, d16), 1);
  return _mm_add_epi16(d16, _mm_srai_epi16(_mm_mullo_epi16(half, sa), 7));
}
#endif

void BlendAlpha(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t groups = n & ~size_t(7), p = 0;
#if defined(__SSE2__)
  __m128i zero = _mm_setzero_si128();
  for (; p + 16 <= groups; p += 16) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + p));
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p));
    __m128i lo = BlendAlphaHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    __m128i hi = BlendAlphaHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; p < groups; p += 4) {
    int sa = src[p + 3];
    for (int c = 0; c < 4; ++c) dst[p + c] = BlendAlphaGroupByte(dst[p + c], src[p + c], sa);
  }
  for (; p + 4 <= n; p += 4) {
    int sa = src[p + 3];
    for (int c = 0; c < 3; ++c) dst[p + c] = Lerp(dst[p + c], src[p + c], sa + 1);
  }
}

void BlendAlphaOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  size_t groups = n & ~size_t(7);
  for (size_t p = 0; p < groups; p += 4) {
    int w = (src[p + 3] * a) >> 8;
    for (int c = 0; c < 4; ++c)
      dst[p + c] = uint8_t((src[p + c] * (w + 1) + dst[p + c] * (256 - w)) >> 8);
  }
  for (size_t p = groups; p + 4 <= n; p += 4) {
    int w = (src[p + 3] * a) >> 8;
    for (int c = 0; c < 3; ++c)
      dst[p + c] = uint8_t(((dst[p + c] * (256 - w)) >> 8) + ((src[p + c] * (w + 1)) >> 8));
  }
}

void LerpBytesInto(uint8_t* out, const uint8_t* first, const uint8_t* second, int t, size_t n) {
  size_t groups = n & ~size_t(7);
  if (t == 128) {
    for (size_t i = 0; i < groups; ++i) out[i] = uint8_t((first[i] >> 1) + (second[i] >> 1));
  } else {
    for (size_t i = 0; i < groups; ++i) out[i] = Lerp(first[i], second[i], t);
  }
  for (size_t i = groups; i < n; ++i) out[i] = Lerp(first[i], second[i], t);
}

void MultiplyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t groups = n & ~size_t(3);
  for (size_t i = 0; i < groups; ++i) dst[i] = uint8_t((dst[i] * (src[i] + 1)) >> 8);
  for (size_t i = groups; i < n; ++i) dst[i] = uint8_t(prim::MulDiv255(src[i], dst[i]));
}

void ScreenBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t groups = n & ~size_t(7);
  for (size_t i = 0; i < groups; ++i) {
    int s = src[i], d = dst[i];
    int x = s + d - ((d * (s + 1)) >> 8);
    dst[i] = uint8_t(x > 255 ? 255 : x);
  }
  for (size_t i = groups; i < n; ++i) dst[i] = uint8_t(src[i] + dst[i] - prim::MulDiv255(src[i], dst[i]));
}

void LightenBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = dst[i] > src[i] ? dst[i] : src[i];
}

void DarkenBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = dst[i] < src[i] ? dst[i] : src[i];
}

void Halve2x2(uint8_t* out, const uint8_t* in, size_t stridePixels, size_t count) {
  const uint8_t* q = in + 4 * stridePixels;
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c)
      out[4 * i + c] = uint8_t((in[8 * i + c] + in[8 * i + 4 + c] + q[8 * i + c] + q[8 * i + 4 + c]) >> 2);
}

}  // namespace

// Per pixel: w = mask_weight[blue byte of the mask]; w <= 1 leaves the pixel; else the colour
// moves toward the source by w/256 (rounded as d - ((d - s) * w >> 8)); alpha is kept.
static inline void BlendMaskPixel(uint8_t* d, const uint8_t* s, int w) {
  if (w <= 1) return;
  for (int c = 0; c < 3; ++c) d[c] = uint8_t(d[c] - (((d[c] - s[c]) * w) >> 8));
}

void prim::BlendMaskBaseline(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int,
                             size_t n) {
  const int32_t* weights = gPixelTables.mask_weight;
  size_t p = 0;
#if defined(__SSE2__)
  // Four pixels at a time while their weights lie in 0..256 (a weight of 1 or less acts as 0:
  // the pixel stays). The 32-bit product (d - s) * w is shifted by 8 from its two 16-bit halves.
  __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1), cap = _mm_set1_epi32(256);
  __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  for (; p + 16 <= n; p += 16) {
    __m128i w32 = _mm_set_epi32(weights[mask[p + 12]], weights[mask[p + 8]], weights[mask[p + 4]],
                                weights[mask[p]]);
    w32 = _mm_and_si128(w32, _mm_cmpgt_epi32(w32, one));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(w32, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(w32, cap)) != 0) {
      for (size_t i = 0; i < 4; ++i) BlendMaskPixel(dst + p + 4 * i, src + p + 4 * i, weights[mask[p + 4 * i]]);
      continue;
    }
    __m128i w16 = _mm_packs_epi32(w32, w32);
    w16 = _mm_unpacklo_epi16(w16, w16);  // w0 w0 w1 w1 w2 w2 w3 w3
    __m128i wLo = _mm_and_si128(_mm_unpacklo_epi32(w16, w16), colour);
    __m128i wHi = _mm_and_si128(_mm_unpackhi_epi32(w16, w16), colour);
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + p));
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p));
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
      __m128i d16 = h ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
      __m128i s16 = h ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
      __m128i wv = h ? wHi : wLo;
      __m128i x = _mm_sub_epi16(d16, s16);
      __m128i q = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(x, wv), 8), _mm_srli_epi16(_mm_mullo_epi16(x, wv), 8));
      halves[h] = _mm_sub_epi16(d16, q);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p), _mm_packus_epi16(halves[0], halves[1]));
  }
#endif
  for (; p + 4 <= n; p += 4) BlendMaskPixel(dst + p, src + p, weights[mask[p]]);
}

void FillBaselinePrimitives(PrimitiveSet* set) {
  set->zero_bytes = prim::ZeroBytes;
  set->fill_bytes = FillBytes;
  set->fill_pixels = FillPixels;
  set->copy_bytes = prim::CopyBytes;
  set->lerp_bytes = LerpBytes;
  set->blend_alpha = BlendAlpha;
  set->blend_alpha_opacity = BlendAlphaOpacity;
  set->blend_mask = prim::BlendMaskBaseline;
  set->lerp_bytes_into = LerpBytesInto;
  set->add_bytes = prim::AddBytes;
  set->add_bytes_opacity = prim::AddBytesOpacity;
  set->subtract_bytes = prim::SubtractBytes;
  set->multiply_bytes = MultiplyBytes;
  set->screen_bytes = ScreenBytes;
  set->screen_bytes_opacity = prim::ScreenBytesOpacity;
  set->lighten_bytes = LightenBytes;
  set->darken_bytes = DarkenBytes;
  set->linear_burn_bytes = prim::LinearBurnBytes;
  set->linear_light_bytes = prim::LinearLightBytes;
  set->halve_2x2 = Halve2x2;
  set->over_alpha = prim::OverAlpha;
  set->over_alpha_opacity = prim::OverAlphaOpacity;
  set->over_alpha_faded = prim::OverAlphaFaded;
  set->over_alpha_faded_opacity = prim::OverAlphaFadedOpacity;
}
