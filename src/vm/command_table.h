// command_table.h: the command table read from qsbin\qsc.qbn (names, argument kinds and rules of
// the 100 command slots), the slot-to-handler table, and FetchArgs, which evaluates and checks
// the arguments of the current instruction into the one shared ArgBlock.
// Leans on the evaluator (evaluator.h) and the current thread of the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kSlotCount = 100;     // command slots 0..99
constexpr int kMaxArgIds = 100;     // argument ids 0..99
constexpr int kErrnoTextCount = 37;
constexpr size_t kArgTextBytes = 4096;

// A command handler: 0 continue with the thread's next instruction, nonzero stop the thread for
// this pass (-1 after an error report).
typedef int (*HandlerFn)();

enum : uint8_t { kArgInteger = 0, kArgString = 1, kArgDeferred = 2 };

struct CommandTable {
  bool loaded;
  int32_t count;                                // command definitions in the file
  uint8_t* image;                               // the file, kept: names point into it
  size_t imageSize;
  const char* commandName[kSlotCount];          // "" for a slot the file does not define
  uint8_t argCount[kSlotCount];                 // definitions kept (ids 0..argCount-1)
  const char* argName[kSlotCount][kMaxArgIds];
  uint8_t argKind[kSlotCount][kMaxArgIds];
  uint8_t argRule[kSlotCount][kMaxArgIds];
  const char* errnoTexts[kErrnoTextCount];
  uint8_t keyCodes[256];                        // input code of key-table entry k
  HandlerFn slotHandler[kSlotCount];
};
extern CommandTable gCommands;

// Reads qsbin\qsc.qbn and installs the slot handlers. 0, or -1 when the loader could not supply
// the file (it reported that) or the file is damaged (reported as 104010).
int LoadCommandTable();
// The same from a file image (malloc'd; the table takes it over). 0 or -1 (104010 reported).
int SetCommandTableImage(uint8_t* image, size_t size);
void FreeCommandTable();
// One row of a slot table: the handler of command slot `slot`.
struct SlotRow {
  int slot;
  HandlerFn handler;
};
// Binds the handlers of a slot table (the app's, app/slot_table.cpp); slots without a row run
// UndefinedCommand. The binding outlives the command table file.
void RegisterSlotHandlers(const SlotRow* rows, size_t count);
// Fills every slot with its registered handler (UndefinedCommand where none is).
void InstallSlotHandlers();

// The arguments of the current instruction, as FetchArgs left them. Positions are 1-based.
struct ArgBlock {
  int argCount;
  uint8_t position[kMaxArgIds];       // 0 = not given, else the 1-based position
  uint8_t id[256];
  uint8_t typeByte[256];
  uint8_t opByte[256];
  uint32_t exprLength[256];
  uint32_t exprOffset[256];
  int64_t intValue[256];
  char* text[256];                    // kArgTextBytes each, allocated on first use
  uint32_t textLength[256];
  const uint8_t* exprPtr[256];        // Deferred: the unevaluated expression (null if unusable)
  int32_t varNumber[256];
  int64_t varElement[256];
  uint8_t isWholeVar[256];
};
extern ArgBlock gArgs;

// Evaluates and checks every argument of the current instruction for `slot`. 0, or -1 after
// reporting a rule violation (later arguments are left unevaluated).
int FetchArgs(int slot);
// The CallLabel variant: String arguments are always evaluated in mode 3.
int FetchArgsMode3Strings(int slot);

// Readers by argument id, for handlers.
inline int ArgPos(int id) { return gArgs.position[id]; }
inline bool ArgGiven(int id) { return gArgs.position[id] != 0; }
inline int64_t ArgInt(int id, int64_t fallback) {
  int p = gArgs.position[id];
  return p ? gArgs.intValue[p] : fallback;
}
inline const char* ArgText(int id) {
  int p = gArgs.position[id];
  return p && gArgs.text[p] ? gArgs.text[p] : "";
}
inline uint32_t ArgTextLength(int id) {
  int p = gArgs.position[id];
  return p && gArgs.text[p] ? gArgs.textLength[p] : 0;
}

// Assignment operators as the compiler writes them into an argument's operator byte.
enum : uint8_t { kOpSet = 0, kOpAdd = 1, kOpSub = 2, kOpMul = 3, kOpDiv = 4 };

// Combines a stored value with `value` by operator code `op`: 0 sets, 1 adds, 2 subtracts,
// 3 multiplies, 4 divides truncating toward zero (64-bit, wrapping); a divisor of 0 and any
// other code keep the stored value.
int64_t ApplyOperatorCode(int op, int64_t stored, int64_t value);
// The same by the operator byte of the argument at `position`. Position 0 sets.
int64_t ApplyArgOperator(int position, int64_t stored, int64_t value);

// Bounds of a value changed with an operator; a side that is absent does not clamp.
struct OpBounds {
  bool hasLow, hasHigh;
  int64_t low, high;
};
// Orders and priorities: subtracting, multiplying and dividing never leave them below 1.
constexpr OpBounds kPriorityBounds = {true, false, 1, 0};
// ApplyOperatorCode, then the bounds: `+=` clamps to the upper bound only, `-=` to the lower
// bound only, `*=` and `/=` to both. Setting, a divisor of 0 and other codes are not clamped.
int64_t ApplyBoundedOperator(int op, int64_t stored, int64_t value, OpBounds bounds);

// The rule check itself (rule 0..27), reporting like FetchArgs. 0 or -1.
int CheckArgRule(int slot, int id, int rule, int64_t value);

// The handler of unused slots: reports 900050 without a location and returns -1.
int UndefinedCommand();

// Name of command `slot` from the table ("" when unknown), for error reports.
const char* CommandName(int slot);
