// command_catalog.h: the one table of script commands. For each slot 0..99 it names the command
// and, per argument id, the argument's name, kind and validation rule. The script compiler writes
// qsbin/qsc.qbn from it; the engine's tests (and later the engine) read names and ids from it.
#pragma once

#include <cstdint>

constexpr int kCommandSlots = 100;
constexpr int kRuleCount = 28;  // rule codes 0..27

// How FetchArgs evaluates an argument (the kind byte of qsc.qbn).
enum ArgKind : uint8_t {
  ArgInteger = 0,
  ArgString = 1,
  ArgDeferred = 2,  // left unevaluated; the handler evaluates it itself
};

// What the compiler asks of the source for an argument. None of this is written to qsc.qbn.
enum ArgFlags : uint8_t {
  ArgRef = 1,          // must name a variable (scalar or element); the handler writes into it
  ArgWhole = 2,        // with ArgRef: a whole-variable reference `a[]` is accepted as well
  ArgReserved = 4,     // the id exists so that later ids keep their numbers; scripts cannot give it
  ArgEvalReal = 8,     // the handler evaluates it with real arithmetic whatever its mode
  ArgEvalMode3 = 16,   // the handler evaluates it as a string with integer arithmetic
};

enum CommandFlags : uint8_t {
  CmdStatementOnly = 1,  // written by the compiler for a statement (if, loop, assignment)
};

struct CatalogCommand {
  uint8_t slot;
  const char* name;  // "" for a slot without a command (the engine reports 900050 there)
  uint8_t flags;     // CommandFlags
};

struct CatalogArg {
  uint8_t slot;
  uint8_t id;        // index of the argument definition within its command
  const char* name;
  uint8_t kind;      // ArgKind
  uint8_t rule;      // rule code 0..27
  uint8_t flags;     // ArgFlags
};

// Slot numbers the compiler and the flow-control code refer to by name.
enum CommandSlot : uint8_t {
  SlotLayerSet = 1,
  SlotBlockElseIf = 11,
  SlotDeclareReal = 20,
  SlotJumpLabel = 28,
  SlotCallLabel = 29,
  SlotBlockIf = 30,
  SlotBlockElse = 31,
  SlotBlockBreak = 32,
  SlotBlockRestart = 33,
  SlotBlockEnd = 34,
  SlotDeclareInt = 36,
  SlotAssign = 39,
  SlotLoopStart = 41,
  SlotLoopBreak = 42,
  SlotLoopNext = 43,
  SlotLoopEnd = 44,
  SlotReturn = 62,
  SlotTextWait = 64,
  SlotDeclareString = 75,
  SlotThreadStart = 77,
  SlotThreadEnd = 78,
  SlotTextTarget = 80,
  SlotTextValue = 86,
  SlotTextAppend = 91,
};

extern const CatalogCommand kCatalogCommands[kCommandSlots];

// The argument definitions of `slot`, ids 0..count-1 in order (nullptr and 0 when it has none).
const CatalogArg* CatalogArgs(int slot, int* count);
// Slot of the command called `name` (ASCII case ignored), or -1.
int CatalogFindCommand(const char* name);
// Id of the argument `name` of `slot` (ASCII case ignored), or -1.
int CatalogFindArg(int slot, const char* name);

// The accepted range of a rule, as signed 64-bit bounds. Rules 25 and 26 depend on the game size
// and return false (no fixed range); rule 0 returns the full range.
bool RuleBounds(int rule, int64_t* lower, int64_t* upper);
