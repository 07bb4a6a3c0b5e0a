// command_stand_ins.cpp: the handlers of subsystems that are not built yet. Each validates its
// arguments like the real handler will (so scripts meet the same rule errors) and does nothing
// else. When a subsystem lands it defines its handler and deletes the line here.
#include "app/command_stand_ins.h"

#include "vm/command_table.h"

namespace {

int ValidateOnly(int slot) { return FetchArgs(slot) < 0 ? -1 : 0; }

}  // namespace

int LayerDraw() { return ValidateOnly(2); }
int ClipboardSet() { return ValidateOnly(5); }
int ClipboardGet() { return ValidateOnly(6); }
int FileReadTable() { return ValidateOnly(7); }
int FileInfo() { return ValidateOnly(8); }
int FileOp() { return ValidateOnly(15); }
int FileFind() { return ValidateOnly(16); }
int FlashOpen() { return ValidateOnly(17); }
int FlashClose() { return ValidateOnly(18); }
int FlashGet() { return ValidateOnly(19); }
int MoviePlay() { return ValidateOnly(56); }
int MciStop() { return ValidateOnly(57); }
int MciGet() { return ValidateOnly(58); }
