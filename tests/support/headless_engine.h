// headless_engine.h: the engine inside a test, benchmark or fuzz program: the headless platform
// with the virtual clock and every module at its start-up state, with the global lock.
// Header-only, so programs built without the test library (the fuzz targets) use it too.
#pragma once

#include "app/engine.h"
#include "core/engine_state.h"
#include "core/errors.h"

// Starts the headless platform with `options` (headless and the virtual clock are set here) and
// owns its clock. False when the platform does not start.
inline bool StartHeadlessEngine(PlatOptions options = PlatOptions()) {
  options.headless = 1;
  options.fixedStep = 1;
  if (PlatInit(&options) != 0) return false;
  PlatSetClockOwner(true);
  ResetEngineModules();
  gEngine.globalLock = PlatCreateLock();
  ResetFrameCounters();
  return true;
}

// Undoes StartHeadlessEngine; the platform's shutdown result (0 when it ended cleanly).
inline int StopHeadlessEngine() {
  PlatDestroyLock(gEngine.globalLock);
  ResetEngineModules();
  PlatSetClockOwner(false);
  return PlatShutdown();
}
