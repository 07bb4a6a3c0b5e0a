// input_commands.cpp: EngineFlags, the script command that switches keyboard and mouse input.
// Switching the mouse off also hides the cursor and switching it back on shows it again; the
// change reaches the system cursor at the next frame's input update.
#include <cstdint>

#include "app/input.h"
#include "vm/command_table.h"

namespace {

constexpr int kSlotEngineFlags = 35;

}  // namespace

// Argument 0: keyboard input on or off (low byte). Argument 1 has no effect. Argument 2: mouse
// input; only the steps from exactly 1 to 0 and from 0 to exactly 1 touch the cursor, any other
// value switches the input alone (a nonzero low byte counts as on).
int EngineFlags() {
  if (FetchArgs(kSlotEngineFlags) < 0) return -1;
  if (ArgGiven(0)) gInput.keyboardInputEnabled = uint8_t(ArgInt(0, 0));
  if (ArgGiven(2)) {
    int64_t value = ArgInt(2, 0);
    if (gInput.mouseInputEnabled == 1 && value == 0) {
      gInput.cursorChange = kCursorHide;
      gInput.cursorVisible = 0;
    } else if (gInput.mouseInputEnabled == 0 && value == 1) {
      gInput.cursorChange = kCursorShow;
      gInput.cursorVisible = 1;
    }
    gInput.mouseInputEnabled = uint8_t(value);
  }
  return 0;
}
