// switch_commands.cpp: commands that set engine switches from scripts.
#include "core/engine_state.h"
#include "vm/command_handlers.h"
#include "vm/command_table.h"

// Arguments 2..99 set check switches 1..98 to the low byte of their value; ids 0 and 1 are
// reserved.
int CheckOptions() {
  if (FetchArgs(13) < 0) return -1;
  for (int id = 2; id <= 99; ++id)
    if (ArgGiven(id)) gEngine.checkSwitches[size_t(id - 1)] = uint8_t(ArgInt(id, 0));
  return 0;
}
