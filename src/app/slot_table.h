// slot_table.h: binds every command handler to its slot (slot_table.cpp).
#pragma once

void RegisterEngineCommands();
