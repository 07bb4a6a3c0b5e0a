// engine_fixture.h: a headless platform with the virtual clock and a fresh engine record, for
// tests that drive the spine inside the test process.
#pragma once

#include <gtest/gtest.h>

#include "support/headless_engine.h"

class HeadlessEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartHeadlessEngine()); }
  void TearDown() override { EXPECT_EQ(StopHeadlessEngine(), 0); }
};
