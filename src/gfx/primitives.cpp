// primitives.cpp: choosing the primitive level and filling the table once at start-up.
#include "gfx/primitives.h"

#include "core/engine_state.h"

// Processor detection feeds the level choice, which fills the shared slot table; the slots stay
// null until then, and gEngine's allow flags must already be set.
PrimitiveModule gPrimitives;

PrimitiveLevel ChoosePrimitiveLevel(const CpuFeatures& cpu, int allowSse, int allowSse2) {
  PrimitiveLevel level = kLevelBaseline;
  if (cpu.sse && allowSse) level = kLevelSse;
  if (cpu.sse2 && allowSse2) level = kLevelSse2;
  return level;
}

void InstallPrimitiveLevel(PrimitiveLevel level) {
  gPrimitives.level = level;
  // Levels 2 and 3 both land in the else branch, which reads the stored cpu features, so detection
  // must come first.
  if (level == kLevelBaseline) FillBaselinePrimitives(&gPrimitives.slots);
  else FillSsePrimitives(&gPrimitives.slots, gPrimitives.cpu);
}

void InstallPrimitives() {
  DetectCpuFeatures(&gPrimitives.cpu);
  InstallPrimitiveLevel(ChoosePrimitiveLevel(gPrimitives.cpu, gEngine.allowSse, gEngine.allowSse2));
}
