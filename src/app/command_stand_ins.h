// command_stand_ins.h: the handlers of subsystems that are not built yet (command_stand_ins.cpp).
// Each validates its arguments like the real handler will and does nothing else; when a
// subsystem lands it declares its handler in its own header and the line here goes.
#pragma once

int MoviePlay();
int MciStop();
int MciGet();
