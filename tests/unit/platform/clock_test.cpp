// The millisecond clock: virtual time under --fixed-step, unsigned wrap-around, local time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"
#include "support/scoped_state.h"

namespace {

// Checks the platform clock in two modes. With fixedStep, time stands still until a test moves it,
// so differences are compared exactly; the fixture makes itself the clock's owner after PlatInit,
// which lets PlatSleep advance the time. The test without the fixture sleeps for real and can only
// set a lower bound.
class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    options.fixedStep = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    PlatSetClockOwner(true);
  }
  void TearDown() override {
    PlatSetClockOwner(false);
    PlatShutdown();
  }
};

TEST_F(VirtualClock, StartsAtTheSameValueAndOnlySleepsOfTheOwnerAdvanceIt) {
  uint32_t start = PlatTimeMs();
  // Ownership is not claimed again after this restart, yet the sleep of 16 must still count, so it
  // has to outlast PlatShutdown.
  PlatShutdown();
  PlatOptions options;
  options.headless = options.fixedStep = 1;
  ASSERT_EQ(PlatInit(&options), 0);
  EXPECT_EQ(PlatTimeMs(), start) << "every run starts the clock at one fixed value";

  PlatSleep(16);
  EXPECT_EQ(PlatTimeMs() - start, 16u);
  PlatSetClockOwner(false);
  PlatSleep(2);  // a real, short sleep of another thread's kind
  EXPECT_EQ(PlatTimeMs() - start, 16u);
}

TEST_F(VirtualClock, DifferencesStayRightAcrossTheWrap) {
  uint32_t before = PlatTimeMs();
  // Whatever before is, late becomes 0xFFFFFFFA; 20 ms later the clock reads 14, and 14 -
  // 0xFFFFFFFA is 20 in unsigned arithmetic.
  PlatAdvanceClock(0xFFFFFFFFu - before - 5);  // 6 ms before the wrap
  uint32_t late = PlatTimeMs();
  PlatSleep(20);
  uint32_t after = PlatTimeMs();
  EXPECT_LT(after, late) << "the clock wrapped";
  EXPECT_EQ(after - late, 20u);
}

TEST_F(VirtualClock, LocalTimeAndCalendarFollowTheVirtualClock) {
  ScopedEnv utc("TZ", "UTC");  // applied with tzset, and the earlier zone is put back
  PlatLocalTime t;
  PlatGetLocalTime(&t);
  EXPECT_EQ(t.year, 2001);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  int64_t seconds = PlatCalendarSeconds();
  // 61500 ms is 1 minute and 1.5 seconds; the calendar counts whole seconds, hence 61.
  PlatSleep(61500);
  PlatGetLocalTime(&t);
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.milliseconds, 500);
  EXPECT_EQ(PlatCalendarSeconds() - seconds, 61);
}

TEST(RealClock, AdvancesWithRealSleeps) {
  uint32_t start = PlatTimeMs();
  PlatSleep(15);
  uint32_t elapsed = PlatTimeMs() - start;
  EXPECT_GE(elapsed, 15u);
}

}  // namespace
