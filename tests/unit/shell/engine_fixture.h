// engine_fixture.h: a headless platform with the virtual clock and a fresh engine record, for
// tests that drive the spine inside the test process.
#pragma once

#include <gtest/gtest.h>

#include "shell/engine.h"
#include "shell/engine_state.h"
#include "shell/errors.h"

class HeadlessEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    options.fixedStep = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    PlatSetClockOwner(true);
    ResetEngineState();
    ResetErrorReports();
    gEngine.globalLock = PlatCreateLock();
    ResetFrameCounters();
  }
  void TearDown() override {
    PlatDestroyLock(gEngine.globalLock);
    ResetEngineState();
    PlatSetClockOwner(false);
    PlatShutdown();
  }
};
