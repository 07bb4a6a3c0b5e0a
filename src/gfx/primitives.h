// primitives.h: the table of 24 byte- and pixel-level routines every fast loop of the engine goes
// through. InstallPrimitives fills it once at start-up from the baseline set or the SSE set
// (chosen by the processor and the machine settings); callers never test the processor again.
// Lengths n are in bytes; weights and opacities run 0..256 (256 = all source).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/cpu_features.h"

struct PrimitiveSet {
  void (*zero_bytes)(uint8_t* dst, size_t n);                                        // 0
  void (*fill_bytes)(uint8_t* dst, size_t n, uint8_t v);                             // 1
  void (*fill_pixels)(uint8_t* dst, size_t n, uint32_t v);                           // 2
  void (*copy_bytes)(uint8_t* dst, const uint8_t* src, size_t n);                    // 3
  void (*lerp_bytes)(uint8_t* dst, const uint8_t* src, int a, size_t n);             // 4
  void (*blend_alpha)(uint8_t* dst, const uint8_t* src, size_t n);                   // 5
  void (*blend_alpha_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t n);    // 6
  void (*blend_mask)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int threshold,
                     int softness, size_t n);                                        // 7
  void (*lerp_bytes_into)(uint8_t* out, const uint8_t* first, const uint8_t* second, int t,
                          size_t n);                                                 // 8
  void (*add_bytes)(uint8_t* dst, const uint8_t* src, size_t n);                     // 9
  void (*add_bytes_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t n);      // 10
  void (*subtract_bytes)(uint8_t* dst, const uint8_t* src, size_t n);                // 11
  void (*multiply_bytes)(uint8_t* dst, const uint8_t* src, size_t n);                // 12
  void (*screen_bytes)(uint8_t* dst, const uint8_t* src, size_t n);                  // 13
  void (*screen_bytes_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t n);   // 14
  void (*lighten_bytes)(uint8_t* dst, const uint8_t* src, size_t n);                 // 15
  void (*darken_bytes)(uint8_t* dst, const uint8_t* src, size_t n);                  // 16
  void (*linear_burn_bytes)(uint8_t* dst, const uint8_t* src, size_t n);             // 17
  void (*linear_light_bytes)(uint8_t* dst, const uint8_t* src, size_t n);            // 18
  void (*halve_2x2)(uint8_t* out, const uint8_t* in, size_t stridePixels, size_t count);  // 19
  void (*over_alpha)(uint8_t* dst, const uint8_t* src, size_t n);                    // 20
  void (*over_alpha_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t n);     // 21
  void (*over_alpha_faded)(uint8_t* dst, const uint8_t* src, int k, size_t n);       // 22
  void (*over_alpha_faded_opacity)(uint8_t* dst, const uint8_t* src, int k, int a,
                                   size_t n);                                        // 23
};
static_assert(sizeof(PrimitiveSet) == 24 * sizeof(void*), "24 slots");

// 1 = baseline set; 2 = SSE set; 3 = SSE set with SSE2 allowed (same routines as 2).
enum PrimitiveLevel : int { kLevelBaseline = 1, kLevelSse = 2, kLevelSse2 = 3 };

struct PrimitiveModule {
  CpuFeatures cpu;
  PrimitiveLevel level;
  PrimitiveSet slots;  // the installed set; what every caller calls
};
extern PrimitiveModule gPrimitives;

// Detects the processor and installs the set the machine settings allow (allowSse, allowSse2).
void InstallPrimitives();
// The level rule: 1, then 2 when SSE is present and allowed, then 3 when SSE2 is present and
// allowed (whatever the SSE test said).
PrimitiveLevel ChoosePrimitiveLevel(const CpuFeatures& cpu, int allowSse, int allowSse2);
// Fills the table for a level (tests and benchmarks switch sets with it).
void InstallPrimitiveLevel(PrimitiveLevel level);

// The two sets. The SSE set takes the processor's features to pick its code paths: `cpu` with
// avx2 or ssse3 cleared gives the narrower paths, with the same bytes.
void FillBaselinePrimitives(PrimitiveSet* set);
void FillSsePrimitives(PrimitiveSet* set, const CpuFeatures& cpu);
