// switch_commands.cpp: commands that set engine switches from scripts: the optional error checks
// and the frame rate with frame skipping.
#include <cstdint>

#include "core/engine_state.h"
#include "platform/platform.h"
#include "vm/command_handlers.h"
#include "vm/command_table.h"

namespace {

constexpr int kSlotCheckOptions = 13, kSlotFrameRate = 23;

}  // namespace

// Arguments 2..99 set check switches 1..98 to the low byte of their value; ids 0 and 1 are
// reserved.
int CheckOptions() {
  if (FetchArgs(kSlotCheckOptions) < 0) return -1;
  for (int id = 2; id <= 99; ++id)
    if (ArgGiven(id)) gEngine.checkSwitches[size_t(id - 1)] = uint8_t(ArgInt(id, 0));
  return 0;
}

// Argument 0 is the frame rate, taken from the next frame's pacing on; the rate measurement
// starts again from now. The pacing divides by the rate, so a rate below 1 is refused here
// (the command table's rule normally stops it first) and a rate beyond the int range is held
// at its top. Argument 1 switches frame skipping.
int FrameRate() {
  if (FetchArgs(kSlotFrameRate) < 0) return -1;
  if (ArgGiven(0)) {
    int64_t rate = ArgInt(0, 0);
    if (rate >= 1) {
      gEngine.framesPerSecond = rate > INT32_MAX ? INT32_MAX : int(rate);
      gEngine.measuredFps = gEngine.framesThisSecond;
      gEngine.measuredDrawsPerSecond = gEngine.drawsThisSecond;
      gEngine.framesThisSecond = 0;
      gEngine.drawsThisSecond = 0;
      gEngine.secondStart = PlatTimeMs();
    }
  }
  if (ArgGiven(1)) gEngine.frameSkipEnabled = int(ArgInt(1, 0));
  return 0;
}
