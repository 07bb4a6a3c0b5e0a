// command_stand_ins.cpp: the handlers of subsystems that are not built yet. Each validates its
// arguments like the real handler will (so scripts meet the same rule errors) and does nothing
// else. When a subsystem lands it defines its handler and deletes the line here.
#include "app/command_stand_ins.h"

#include "vm/command_table.h"

namespace {

int ValidateOnly(int slot) { return FetchArgs(slot) < 0 ? -1 : 0; }

}  // namespace

int MoviePlay() { return ValidateOnly(56); }
int MciStop() { return ValidateOnly(57); }
int MciGet() { return ValidateOnly(58); }
