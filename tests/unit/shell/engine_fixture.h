// engine_fixture.h: a headless platform with the virtual clock and a fresh engine record, for
// tests that drive the spine inside the test process.
#pragma once

#include <gtest/gtest.h>

#include "shell/engine.h"
#include "shell/engine_state.h"
#include "shell/errors.h"

// Starts the headless platform with `options` (headless and the virtual clock are set here), owns
// its clock, and gives the engine a fresh record with its global lock.
inline void StartHeadlessEngine(PlatOptions options = PlatOptions()) {
  options.headless = 1;
  options.fixedStep = 1;
  ASSERT_EQ(PlatInit(&options), 0);
  PlatSetClockOwner(true);
  ResetEngineState();
  ResetErrorReports();
  gEngine.globalLock = PlatCreateLock();
  ResetFrameCounters();
}

inline void StopHeadlessEngine() {
  PlatDestroyLock(gEngine.globalLock);
  ResetEngineState();
  PlatSetClockOwner(false);
  EXPECT_EQ(PlatShutdown(), 0);
}

class HeadlessEngine : public ::testing::Test {
 protected:
  void SetUp() override { StartHeadlessEngine(); }
  void TearDown() override { StopHeadlessEngine(); }
};
