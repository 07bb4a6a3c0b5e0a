// headless_engine.h: the engine inside a test, benchmark or fuzz program: the headless platform
// with the virtual clock and a fresh engine record with its global lock. Header-only, so programs
// built without the test library (the fuzz targets) use it too.
#pragma once

#include "shell/engine.h"
#include "shell/engine_state.h"
#include "shell/errors.h"

// Starts the headless platform with `options` (headless and the virtual clock are set here) and
// owns its clock. False when the platform does not start.
inline bool StartHeadlessEngine(PlatOptions options = PlatOptions()) {
  options.headless = 1;
  options.fixedStep = 1;
  if (PlatInit(&options) != 0) return false;
  PlatSetClockOwner(true);
  ResetEngineState();
  ResetErrorReports();
  gEngine.globalLock = PlatCreateLock();
  ResetFrameCounters();
  return true;
}

// Undoes StartHeadlessEngine; the platform's shutdown result (0 when it ended cleanly).
inline int StopHeadlessEngine() {
  PlatDestroyLock(gEngine.globalLock);
  ResetEngineState();
  PlatSetClockOwner(false);
  return PlatShutdown();
}
