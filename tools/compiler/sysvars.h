// sysvars.h: the system variables (numbers below 1000) by their script names, with the type and
// size the initial-value file records for them so that the engine reads them correctly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class VType : uint8_t { Int = 1, Real = 2, Str = 3 };

struct SysVarDef {
  int number;
  std::string name;  // without '@'; empty for numbers that scripts do not name
  VType type;
  int size;          // 0 for a scalar, else the size of its one dimension
  bool writable;
};

// Every system variable the engine defines, in number order.
const std::vector<SysVarDef>& SystemVariables();
// The variable called `name` (without '@'), or nullptr.
const SysVarDef* FindSystemVariable(const std::string& name);
// The key-code table written at the end of qsc.qbn: entry k is input code k.
uint8_t KeyCodeTableEntry(int k);
