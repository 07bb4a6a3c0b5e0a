// query_commands.h: commands that answer a question into a variable. VarInfo (var_info.cpp)
// reports a variable's type and dimensions, the kind of a text's first character, a text's
// length in characters, or where a value first occurs in an array; RegistryGet
// (registry_command.cpp) reads a value of the registry stand-in of the platform layer.
#pragma once

int VarInfo();      // slot 85
int RegistryGet();  // slot 61
