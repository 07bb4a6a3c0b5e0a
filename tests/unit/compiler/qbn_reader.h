// qbn_reader.h: a reader of the compiled qsbin files, written for the tests from the file
// layouts alone (it shares no code with the compiler's writers). Every reader checks that the
// file is exactly as long as its contents say and reports what is wrong otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbn {

// Standard reflected CRC-32 (polynomial 0xEDB88320), computed bit by bit.
uint32_t Crc32(const std::string& bytes);
// CRC-32 of the key text, most significant byte first.
void KeyFromText(const std::string& text, uint8_t key[4]);

struct ArgDef {
  std::string name;
  uint8_t kind = 0, rule = 0;
};
struct CommandDef {
  std::string name;
  std::vector<ArgDef> args;
};
struct CommandTable {
  int32_t count = 0;
  std::vector<CommandDef> commands;
  std::vector<std::string> errnoTexts;  // 37
  std::vector<uint8_t> keyCodes;        // 256
};
bool ReadCommandTable(const std::string& file, CommandTable* out, std::string* why);

struct ProjectHeader {
  int32_t version = 0, varCount = 0, value = 0;
};
bool ReadProjectHeader(const std::string& file, ProjectHeader* out, std::string* why);

struct ScriptEntry {
  int32_t number = 0;
  std::string name;
};
bool ReadScriptList(const std::string& file, std::vector<ScriptEntry>* out, std::string* why);

struct ArgRecord {
  uint8_t id = 0, byte1 = 0, type = 0, op = 0;
  uint32_t length = 0, offset = 0;
  std::string expr;  // the expression bytes, when offset and length lie inside section 3
};
struct Instr {
  uint8_t slot = 0;
  std::vector<ArgRecord> records;
  int32_t line = 0;
};
struct ProgramFile {
  std::vector<Instr> code;
  std::string expressions;  // section 3, unscrambled
};
// Unscrambles the four sections with `key` and splits them into instructions.
bool ReadProgram(const std::string& file, const uint8_t key[4], ProgramFile* out,
                 std::string* why);

struct LabelEntry {
  std::string name;
  uint32_t crc = 0;
  int32_t index = 0;
  uint16_t program = 0;
  uint8_t blockDepth = 0, loopDepth = 0;
};
struct LabelFile {
  std::vector<int32_t> firstIndex;  // 256
  std::vector<LabelEntry> labels;
};
bool ReadLabels(const std::string& file, LabelFile* out, std::string* why);

struct InitialValue {
  uint8_t scope = 0;
  uint16_t program = 0, number = 0;
  uint8_t type = 0;
  std::vector<int32_t> dims;
  int64_t intValue = 0;
  double realValue = 0;
  std::string stringExpr;
};
bool ReadInitialValues(const std::string& file, std::vector<InitialValue>* out, std::string* why);

struct ErrorEntry {
  uint32_t code = 0;
  std::string text;
};
bool ReadErrorTexts(const std::string& file, std::vector<ErrorEntry>* out, std::string* why);

struct GameConfig {
  int32_t width = 0, height = 0, showAfterFirstFrame = 0;
  uint8_t imageOrder[8] = {};
  uint8_t soundOrder[4] = {};
  int32_t frameThread = 0, debugMode = 0, soundEnabled = 0, resizableFrame = 0, windowFrame = 0;
  std::string title;
};
bool ReadGameConfig(const std::string& file, GameConfig* out, std::string* why);

// The expression bytecode in a readable form, one operation per word:
//   B:5 W:300 I:70000 L:... F:2.5   literals (F printed with %g)
//   M"text"                          string literal: the payload, delimiters included
//   H$1000 V$1000 v@14              variable, element reference, whole variable (prefix, number)
//   + - * / % = ! > < Z S A O ^ & | R s i , )   operations without payload
// A malformed operation gives "?<reason>".
std::string Disassemble(const std::string& expr);

}  // namespace qbn
