// engine_state.cpp: the one shared engine record, and the frame counters kept in it (restarted at
// start-up and after long loads, wherever they happen).
#include "core/engine_state.h"

EngineState gEngine;

void ResetEngineState() { gEngine = EngineState(); }

void ResetFrameCounters() {
  uint32_t now = PlatTimeMs();
  gEngine.lastFrameTime = gEngine.frameTime = gEngine.secondStart = now;
  gEngine.frameFraction = 0;
  gEngine.framesThisSecond = gEngine.drawsThisSecond = 0;
}
