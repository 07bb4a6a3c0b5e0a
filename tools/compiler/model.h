// model.h: the compiled game in memory, between code generation and the file writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project.h"
#include "sysvars.h"

// One argument record of an instruction. Records that carry a jump target or other raw data
// have no expression; their length field is given directly.
struct Record {
  uint8_t id = 0;
  uint8_t byte1 = 0;   // not read by the engine
  uint8_t type = 1;    // typeByte
  uint8_t op = 0;      // opByte
  bool raw = false;    // length and offset are given, not taken from `expr`
  uint32_t length = 0;
  uint32_t offset = 0;
  std::vector<uint8_t> expr;
};

struct Instruction {
  uint8_t slot = 0;
  std::vector<Record> records;
  int32_t line = 0;
};

struct Program {
  int number = 0;
  std::string nameSjis;  // the script's name in the script list
  std::vector<Instruction> code;
};

struct Label {
  std::string nameSjis;
  int program = 0;
  int32_t index = 0;     // instruction the label stands for
  uint8_t blockDepth = 0;
  uint8_t loopDepth = 0;
};

// One entry of the initial-value file.
struct InitialValue {
  uint8_t scope = 1;     // 1 global, 2 one program's
  uint16_t program = 0;
  uint16_t number = 0;
  VType type = VType::Int;
  std::vector<int32_t> dims;
  int64_t intValue = 0;
  double realValue = 0;
  std::vector<uint8_t> stringExpr;  // bytecode evaluated in mode 3
};

struct CompiledGame {
  GameConfig config;
  std::vector<Program> programs;  // by program number
  std::vector<Label> labels;      // in definition order
  std::vector<InitialValue> values;
  int32_t varCount = 999;
};
