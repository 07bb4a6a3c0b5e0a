// cpu_features.cpp: CPUID on x86 (the identification instruction always exists on x86-64);
// other processors report no features and get the baseline primitives.
#include "gfx/cpu_features.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

void DetectCpuFeatures(CpuFeatures* out) {
  memset(out, 0, sizeof *out);
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return;
  out->mmx = (edx >> 23) & 1;
  out->sse = (edx >> 25) & 1;
  out->sse2 = (edx >> 26) & 1;
  out->ssse3 = (ecx >> 9) & 1;
  bool osxsave = (ecx >> 27) & 1, avx = (ecx >> 28) & 1;
  if (osxsave && avx) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    bool ymmSaved = (lo & 6) == 6;
    if (ymmSaved && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) out->avx2 = (ebx >> 5) & 1;
  }
#endif
}
