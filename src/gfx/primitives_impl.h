// primitives_impl.h: what the two primitive sets share inside gfx/: the routines that have one
// implementation at every level, and the per-byte formulas their scalar paths use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/pixel_tables.h"
#include "gfx/primitives.h"

namespace prim {

// Slots with one implementation at every level (primitives_shared.cpp).
void ZeroBytes(uint8_t* dst, size_t n);
void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n);
void AddBytes(uint8_t* dst, const uint8_t* src, size_t n);
void AddBytesOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n);
void SubtractBytes(uint8_t* dst, const uint8_t* src, size_t n);
void ScreenBytesOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n);
void LinearBurnBytes(uint8_t* dst, const uint8_t* src, size_t n);
void LinearLightBytes(uint8_t* dst, const uint8_t* src, size_t n);
void OverAlpha(uint8_t* dst, const uint8_t* src, size_t n);
void OverAlphaOpacity(uint8_t* dst, const uint8_t* src, int a, size_t n);
void OverAlphaFaded(uint8_t* dst, const uint8_t* src, int k, size_t n);
void OverAlphaFadedOpacity(uint8_t* dst, const uint8_t* src, int k, int a, size_t n);

// The baseline per-pixel mask blend (the SSE set runs it for hard edges).
void BlendMaskBaseline(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int threshold,
                       int softness, size_t n);

// d moved toward s by a/256 with floor rounding: the tail formula of most weighted routines.
inline uint8_t Lerp(int d, int s, int a) { return uint8_t(d + (((s - d) * a) >> 8)); }
inline uint8_t Clamp255(int x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); }
// floor(s * d / 255) for bytes, read from scale255.
inline int MulDiv255(int s, int d) { return gPixelTables.scale255[s][d + 255]; }

}  // namespace prim
