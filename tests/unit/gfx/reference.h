// reference.h: slow, plain scalar references of the pixel formulas, written from the formula
// tables with explicit floor division (no shifts, no lookup tables), for checking the primitives,
// the blend modes and the row operators byte for byte.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ref {

// floor(x / d) for d > 0.
inline int64_t Fl(int64_t x, int64_t d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }
inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }
inline int Clamp(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }

// The two sets are not interchangeable: they round differently inside 8-byte groups for several
// slots, and in slots 4 to 6 only kSse has a head before the groups.
enum Set { kBase, kSse };

// Each slot reads just the fields its formula uses, so the rest may keep their defaults. A factor
// of 256 is full strength because the formulas divide by 256. maskWeight is indexed by a mask
// byte, so slot 7 needs a 256-entry table there wherever it uses the table.
struct Args {
  int a = 256;          // weight or opacity
  int k = 256;          // fade of the alpha-union routines
  int threshold = 0, softness = 0;
  uint8_t v = 0;        // fill_bytes
  uint32_t v32 = 0;     // fill_pixels
  const int32_t* maskWeight = nullptr;
};

// How many bytes (whole units) the SSE set takes as head before dst reaches a multiple of 8.
inline size_t Head(uintptr_t address, size_t n, size_t unit) {
  // Stops early when n runs out: an address 3 past a multiple of 8 with n=2, unit=1 gives 2, not
  // 5. With unit 4 and an address that is not a multiple of 4, alignment is never reached and
  // every whole unit counts as head.
  size_t h = 0;
  while (h + unit <= n && (address + h) % 8 != 0) h += unit;
  return h;
}

// Weight 0 returns d and 256 returns s. Floor rounds downward in both directions: at a=128, 3
// towards 4 stays 3, but 4 towards 3 becomes 3.
inline int Lerp(int d, int s, int a) { return int(d + Fl(int64_t(s - d) * a, 256)); }

// One call of slot `slot` of set `set` on copies of the buffers; `address` is where the real
// call's dst was (for the head). `in` is the `in` / `first` argument for slots 8 and 19.
inline void Call(Set set, int slot, uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                 const Args& g, size_t n, uintptr_t address, size_t stridePixels = 0) {
  bool sse = set == kSse;
  switch (slot) {
    case 0: for (size_t i = 0; i < n; ++i) dst[i] = 0; return;
    case 1: for (size_t i = 0; i < n; ++i) dst[i] = g.v; return;
    case 2:
      // The low byte goes first, and the last n % 4 bytes are left as they were.
      for (size_t w = 0; w < n / 4; ++w)
        for (int b = 0; b < 4; ++b) dst[4 * w + b] = uint8_t(g.v32 >> (8 * b));
      return;
    case 3: for (size_t i = 0; i < n; ++i) dst[i] = src[i]; return;
    case 4: {
      size_t head = sse ? Head(address, n, 1) : 0;
      // For SSE with an address 3 past a multiple of 8 and n=20, head is 5 and groupsEnd is 13, so
      // bytes 13 to 19 are tail.
      size_t groupsEnd = head + ((n - head) / 8) * 8;
      for (size_t i = 0; i < n; ++i) {
        int d = dst[i], s = src[i];
        bool group = i >= head && i < groupsEnd;
        // Half weight has its own group rounding. For d=3, s=4, SSE rounds the average up to 4,
        // while the baseline halves each value first and gives 1 + 2 = 3.
        if (group && g.a == 128) dst[i] = uint8_t(sse ? Fl(d + s + 1, 2) : Fl(d, 2) + Fl(s, 2));
        else dst[i] = uint8_t(Lerp(d, s, g.a));
      }
      return;
    }
    case 5: case 6: {
      size_t head = sse ? Head(address, n, 4) : 0;
      size_t groupsEnd = head + ((n - head) / 8) * 8;
      for (size_t p = 0; p + 4 <= n; p += 4) {
        bool group = p >= head && p < groupsEnd;
        const uint8_t* s = src + p;
        uint8_t* d = dst + p;
        int sa = s[3];
        if (slot == 5) {
          if (!group) {
            // Adding 1 lets sa=255 reach the full weight 256, which yields the source exactly.
            // Alpha is not written here, unlike in the group forms.
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(Lerp(d[c], s[c], sa + 1));
          } else if (!sse) {
            // The sum can reach -1; the byte stored is 0, not a wrapped 255.
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(Max(0, int(d[c] + Fl(sa * Fl(s[c] - d[c], 2), 128))));
          } else {
            // The third source byte is the low byte of both weights for all four channels, so
            // changing it can alter the other channels too.
            int64_t W = 256 * sa + s[2], W2 = 256 * (255 - sa) + s[2];
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(Min(255, int(Fl(s[c] * W, 65536) + Fl(d[c] * W2, 65536))));
          }
        } else {
          int w = int(Fl(sa * g.a, 256));
          if (group && !sse) {
            // The weights sum to 257, yet s=d=255 still gives 65535 / 256 = 255, which fits a
            // byte.
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(Fl(s[c] * (w + 1) + d[c] * (256 - w), 256));
          } else if (group) {
            // Weights sum to 255 and each product is floored alone, so equal inputs can darken:
            // s=d=255 with w=127 gives 126 + 127 = 253.
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(Fl(s[c] * w, 256) + Fl(d[c] * (255 - w), 256));
          } else if (!sse) {
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(Fl(d[c] * (256 - w), 256) + Fl(s[c] * (w + 1), 256));
          } else {
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(Lerp(d[c], s[c], w + 1));
          }
        }
      }
      return;
    }
    case 7: {
      // In this form the first mask byte of each pixel weights its three colour channels, and
      // alpha stays.
      if (!sse || g.softness == 256) {
        for (size_t p = 0; p + 4 <= n; p += 4) {
          int w = g.maskWeight[mask[p]];
          if (w <= 1) continue;
          // Subtracting the floor rounds the other way from Lerp: d=3, s=4, w=128 gives 4, where
          // Lerp gives 3.
          for (int c = 0; c < 3; ++c) dst[p + c] = uint8_t(dst[p + c] - Fl((dst[p + c] - src[p + c]) * int64_t(w), 256));
        }
        return;
      }
      size_t groupsEnd = (n / 8) * 8;
      int64_t half = Fl(g.softness, 2);
      for (size_t i = 0; i < n; ++i) {
        int d = dst[i], s = src[i];
        if (i < groupsEnd) {
          // Threshold 100 and softness 64 make half 32 and raw 32 * mask - 4892: mask 152 falls
          // below 0, 153 gives 4, 160 gives 228 and 161 exceeds 255.
          int64_t raw = mask[i] * half + g.threshold * (1 + half) - 128 * int64_t(g.softness);
          int64_t w = (raw < 0 ? 0 : raw > 255 ? 255 : raw) + 1;
          // w runs from 1 to 256. At 1 both floors are 0 and d stays; at 256 the result is exactly
          // s.
          dst[i] = uint8_t(d + Fl(s * w, 256) - Fl(d * w, 256));
        } else {
          int w = g.maskWeight[mask[i]];
          if (w > 1) dst[i] = uint8_t(d - Fl((d - s) * int64_t(w), 256));
        }
      }
      return;
    }
    case 8: {  // dst = out, src = second, mask = first
      size_t groupsEnd = (n / 8) * 8;
      for (size_t i = 0; i < n; ++i) {
        int f = mask[i], s = src[i];
        if (i < groupsEnd && g.a == 128) dst[i] = uint8_t(sse ? Fl(f + s + 1, 2) : Fl(f, 2) + Fl(s, 2));
        else dst[i] = uint8_t(Lerp(f, s, g.a));
      }
      return;
    }
    case 9: for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(Min(255, dst[i] + src[i])); return;
    case 10: {
      size_t groupsEnd = (n / 8) * 8;
      for (size_t i = 0; i < n; ++i) {
        int d = dst[i], s = src[i];
        // Groups scale the source and then saturate; the tail saturates the sum and then
        // interpolates. For d=200, s=100, a=128 that is 250 against 227.
        if (i < groupsEnd) dst[i] = uint8_t(Min(255, int(d + Fl(s * g.a, 256))));
        else dst[i] = uint8_t(Lerp(d, Min(255, d + s), g.a));
      }
      return;
    }
    case 11: for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(Max(0, src[i] - dst[i])); return;
    case 12: {
      size_t groupsEnd = (n / 4) * 4;
      for (size_t i = 0; i < n; ++i) {
        int d = dst[i], s = src[i];
        // The divisors differ visibly: d=128, s=1 gives 1 in a group and 0 in the tail.
        dst[i] = uint8_t(i < groupsEnd ? Fl(d * (s + 1), 256) : Fl(s * d, 255));
      }
      return;
    }
    case 13: {
      size_t groupsEnd = (n / 8) * 8;
      for (size_t i = 0; i < n; ++i) {
        int d = dst[i], s = src[i];
        // The clamp matters for SSE: s=d=255 gives 510 - 254 = 256, which would wrap to 0.
        if (i < groupsEnd) dst[i] = uint8_t(Min(255, int(s + d - Fl(d * (sse ? s : s + 1), 256))));
        else dst[i] = uint8_t(s + d - Fl(s * d, 255));
      }
      return;
    }
    case 14:
      for (size_t i = 0; i < n; ++i) {
        int d = dst[i], s = src[i];
        dst[i] = uint8_t(Lerp(d, int(s + d - Fl(s * d, 255)), g.a));
      }
      return;
    case 15: for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(Max(dst[i], src[i])); return;
    case 16: for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(Min(dst[i], src[i])); return;
    case 17: for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(Max(0, dst[i] + src[i] - 255)); return;
    case 18: for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(Clamp(dst[i] + 2 * src[i] - 256, 0, 255)); return;
    case 19: {  // dst = out, src = in, n = output pixel count
      // The second input row starts one stride on, counted in input pixels.
      const uint8_t* q = src + 4 * stridePixels;
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) {
          int p0 = src[8 * i + c], p1 = src[8 * i + 4 + c], q0 = q[8 * i + c], q1 = q[8 * i + 4 + c];
          // SSE averages each column and then the two results, rounding up each time: a lone 1
          // among three zeros gives 1, while the baseline gives 0.
          if (!sse) dst[4 * i + c] = uint8_t(Fl(p0 + p1 + q0 + q1, 4));
          else dst[4 * i + c] = uint8_t(Fl(Fl(p0 + q0 + 1, 2) + Fl(p1 + q1 + 1, 2) + 1, 2));
        }
      return;
    }
    case 20: case 21: case 22: case 23: {
      bool faded = slot >= 22, opacity = slot == 21 || slot == 23;
      for (size_t p = 0; p + 4 <= n; p += 4) {
        uint8_t* d = dst + p;
        const uint8_t* s = src + p;
        int da = d[3];
        // The faded alpha is stored first, so the union and the colour weight below both work from
        // it.
        if (faded) da = d[3] = uint8_t(Fl(da * g.k, 256));
        int sa = s[3];
        int shared = da * sa / 255;
        int oa = opacity ? int(da + Fl((sa - shared) * g.a, 256)) : da + sa - shared;
        d[3] = uint8_t(oa);
        // Zero output alpha would divide by zero; weight 0 keeps the colour instead. With da=0 and
        // no opacity, oa equals sa, so w is 256 and the source colour is taken exactly.
        int w = oa == 0 ? 0 : int(Fl(256 * sa, oa));
        for (int c = 0; c < 3; ++c) {
          if (!opacity) {
            d[c] = uint8_t(Lerp(d[c], s[c], w));
          } else {
            // The colour weight never exceeds 1 (the source colour itself).
            int64_t t = int64_t(w) * g.a;
            // Flooring oa can push the weight past 1: da=0, sa=255, a=128 gives oa=127, w=514 and
            // t=65792, which would overshoot the source colour.
            if (t > 65536) t = 65536;
            d[c] = uint8_t(d[c] + Fl((s[c] - d[c]) * t, 65536));
          }
        }
      }
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Blend modes

inline int SoftQ(double x) { return int(std::trunc(16384.0 - x)); }

// Works on one channel, with s and d in 0..255. A mode outside 0..18 returns -1.
inline int Mode(int mode, int s, int d) {
  switch (mode) {
    case 0: return s;
    case 1: return Min(255, s + d);
    case 2: return Max(0, s - d);
    case 3: return int(Fl(s * d, 255));
    case 4: return d == 0 ? (s > 0 ? 255 : 0) : Min(255, int(Fl(255 * s, d)));
    case 5: return int(s + d - Fl(s * d, 255));
    case 6: return Max(s, d);
    case 7: return Min(s, d);
    case 8: return s > d ? s - d : d - s;
    case 9: return int(s + d - 2 * Fl(s * d, 255));
    case 10:
      if (d < 128) return int(Fl(2 * s * d, 255));
      // The upper formula would give -1 for s=0 at d=128, so the midpoint is handled apart.
      if (d == 128) return s;
      return int(2 * d - 257 + Fl(2 * s * (256 - d), 255));
    // The divisor is at least 1 even at s=255; the s + 1 in mode 12 does the same at s=0.
    case 11: return Min(255, int(Fl(256 * d, 256 - s)));
    case 12: return Max(0, int(255 - Fl(256 * (255 - d), s + 1)));
    case 13: return Max(0, s + d - 255);
    // Mode 10 with s and d exchanged.
    case 14:
      if (s < 128) return int(Fl(2 * s * d, 255));
      if (s == 128) return d;
      return int(2 * s - 257 + Fl(2 * d * (256 - s), 255));
    case 15: {
      int r;
      if (s < 128) r = int(d + Fl((s - 128) * int64_t(SoftQ(std::sqrt(256.0 - d))), 32768));
      else if (d <= 32) r = int(d + Fl((s - 128) * int64_t(SoftQ((768 - 8 * d) * std::sqrt(256.0 - d))), 32768));
      else r = int(d + Fl((s - 128) * int64_t(SoftQ(std::sqrt(256.0 - d))), 65536));
      // The offset can leave the byte range: s=0, d=0 gives -64 before clamping.
      return Clamp(r, 0, 255);
    }
    case 16:
      // Both ends return early because the divisors below, 2 * s and 510 - 2 * s, would be zero
      // there.
      if (s == 0) return 0;
      if (s == 255) return 255;
      if (s <= 127) {
        // For s=100, d=200 this is 36975, and dividing by 200 gives 184; for d=50 it is negative
        // and the result becomes 0.
        int num = 255 * d + 510 * s - 65025;
        int q = num >= 0 ? num / (2 * s) : -(-num / (2 * s));  // toward zero
        return Max(0, q);
      }
      return Min(255, int(Fl(255 * d, 510 - 2 * s)));
    case 17: return Clamp(2 * s + d - 256, 0, 255);
    case 18: return s < 128 ? Min(d, 2 * s) : Max(d, 2 * s - 255);
  }
  return -1;
}

}  // namespace ref
