// The engine switches run by compiled scripts: CheckOptions, FrameRate as the frame pacing then
// sees it (and the rates it refuses), and EngineFlags on the keyboard and mouse input switches
// and the cursor.
#include <climits>
#include <string>

#include "app/engine.h"
#include "app/input.h"
#include "unit/vm/vm_fixture.h"

namespace {

// Scripts end by waiting: the SYSTEM thread must not run off the end of its script.
const std::string kIdle = "loop\n  Wait frames=1\nend\n";

class EngineSwitches : public VmTest {};

TEST_F(EngineSwitches, CheckOptionsStoresTheLowByteOfEachSwitchGiven) {
  ASSERT_EQ(StartScript("*SYSTEM_START\nCheckOptions check1=0 check2=256 check3=7 check98=513\n" +
                        kIdle),
            0);
  Passes(1);
  EXPECT_EQ(gEngine.checkSwitches[1], 0) << "switch 1: missing layers are no longer reported";
  EXPECT_EQ(gEngine.checkSwitches[2], 0) << "256: only the low byte counts";
  EXPECT_EQ(gEngine.checkSwitches[3], 7);
  EXPECT_EQ(gEngine.checkSwitches[98], 1);
  EXPECT_EQ(gEngine.checkSwitches[4], 1) << "switches not given stay on";
}

TEST_F(EngineSwitches, FrameRateRestartsTheMeasurementAndThePacingUsesTheNewRate) {
  ASSERT_EQ(StartScript("*SYSTEM_START\nFrameRate fps=30 frameSkip=0\n" + kIdle), 0);
  gEngine.framesThisSecond = 12;
  gEngine.drawsThisSecond = 11;
  PlatAdvanceClock(5);
  Passes(1);
  EXPECT_EQ(gEngine.framesPerSecond, 30);
  EXPECT_EQ(gEngine.frameSkipEnabled, 0);
  EXPECT_EQ(gEngine.measuredFps, 12);
  EXPECT_EQ(gEngine.measuredDrawsPerSecond, 11);
  EXPECT_EQ(gEngine.framesThisSecond, 0);
  EXPECT_EQ(gEngine.drawsThisSecond, 0);
  EXPECT_EQ(gEngine.secondStart, PlatTimeMs());
  uint32_t sum = 0;
  for (int i = 0; i < 30; ++i) {
    uint32_t before = gEngine.frameTime;
    PaceFrame();
    uint32_t length = gEngine.frameTime - before;
    EXPECT_TRUE(length == 33 || length == 34) << length;
    sum += length;
  }
  EXPECT_EQ(sum, 1000u);
}

TEST_F(EngineSwitches, ARateBelowOneNeverReachesThePacing) {
  // The command table's rule refuses 0 and below; a rate the rule lets through that does not
  // fit the field is held at the top, and with the rule switched off a rate below 1 changes
  // nothing.
  ASSERT_EQ(StartScript("int rate = 0\n*SYSTEM_START\n"
                        "FrameRate fps=4294967296\n"
                        "rate = -5\n"
                        "FrameRate fps=rate\n" +
                        kIdle),
            0);
  gCommands.argRule[23][0] = 0;
  gEngine.framesThisSecond = 9;
  Passes(1);
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_EQ(gEngine.framesPerSecond, INT_MAX);
  EXPECT_EQ(gEngine.measuredFps, 9) << "only the accepted rate restarted the measurement";
  PaceFrame();  // a frame of 0 ms at this rate, and no division by zero
}

TEST_F(EngineSwitches, EngineFlagsSwitchesInputAndTheCursorFollowsTheMouseSwitch) {
  struct Case {
    uint8_t oldMouse;
    int64_t value;
    uint8_t change, visible, mouse;
  } cases[] = {
      {1, 0, kCursorHide, 0, 0},
      {0, 0, kCursorNoChange, 1, 0},
      {0, 1, kCursorShow, 1, 1},
      {0, 2, kCursorNoChange, 1, 2},  // input on, the cursor untouched
      {1, 256, kCursorNoChange, 1, 0},  // the low byte switches input off; the cursor stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.oldMouse) << " -> " << c.value);
    ASSERT_EQ(StartScript("*SYSTEM_START\nEngineFlags keyboard=256 mouse=" +
                          std::to_string(c.value) + "\n" + kIdle),
              0);
    gInput.mouseInputEnabled = c.oldMouse;
    Passes(1);
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(gInput.keyboardInputEnabled, 0);
    EXPECT_EQ(gInput.cursorChange, c.change);
    EXPECT_EQ(gInput.cursorVisible, c.visible);
    EXPECT_EQ(gInput.mouseInputEnabled, c.mouse);
    TearDown();
    SetUp();
  }
}

}  // namespace
