// cpu_features.h: what the processor offers, read once with the identification instruction.
// MMX, SSE and SSE2 are the flags the engine reports and chooses its primitive level by; SSSE3
// and AVX2 only pick faster code paths inside the SSE set (the bytes do not change).
#pragma once

#include <cstdint>

struct CpuFeatures {
  uint8_t mmx;   // leaf 1, EDX bit 23
  uint8_t sse;   // leaf 1, EDX bit 25
  uint8_t sse2;  // leaf 1, EDX bit 26
  uint8_t ssse3; // leaf 1, ECX bit 9
  uint8_t avx2;  // leaf 7, EBX bit 5, with the OS saving the YMM registers
};

// Fills `out`; every flag is 0 on a processor without the identification instruction.
void DetectCpuFeatures(CpuFeatures* out);
