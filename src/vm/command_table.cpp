// command_table.cpp: reading qsbin\qsc.qbn (every length checked against the image), the
// handlers registered for the command slots, FetchArgs with its 28 rule codes, and
// the handlers that only validate or do nothing.
#include "vm/command_table.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "storage/loader.h"
#include "vm/command_handlers.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/program.h"

// Holds the parsed command table and the argument block that the handlers share. Loading walks the
// file image once with a moving cursor and stores pointers into it, so the image has to live as
// long as the names are used. For an instruction, FetchArgs walks its argument records, evaluates
// each by the kind in the table, and passes integers through CheckArgRule; handlers then read the
// results from gArgs. That block is overwritten by the next fetch, so a handler must take what it
// needs before another instruction's arguments are fetched.
CommandTable gCommands;
ArgBlock gArgs;

namespace {

const char kCommandFile[] = "qsbin\\qsc.qbn";

// Handlers bound by RegisterSlotHandlers; they outlive the command table file.
HandlerFn gRegistered[kSlotCount];


// Rules 3..22: fixed ranges checked on the low 32 bits.
struct RuleRange {
  uint32_t lower, upper;
};
// Indexed directly by rule code. The first three rows are fillers, since codes 0 to 2 are handled
// before the lookup.
const RuleRange kRuleRanges[23] = {
    {0, 0},    {0, 0},    {0, 0},    {0, 1},    {0, 2},     {0, 3},    {1, 3},    {0, 4},
    {1, 8},    {0, 15},   {0, 18},   {0, 256},  {1, 256},   {0, 512},  {0, 1024}, {1, 1024},
    {128, 1024}, {0, 2048}, {1, 2048}, {0, 8192}, {1, 8192}, {16, 8192}, {128, 8192},
};

int Damaged() {
  ReportError(kErrFileUnreadable, 1, kCommandFile);
  return -1;
}

// Reads a NUL-terminated string at *at; false when it runs past the end.
bool TakeString(const uint8_t* data, size_t size, size_t* at, const char** out) {
  if (*at >= size) return false;
  const void* nul = memchr(data + *at, 0, size - *at);
  if (!nul) return false;
  *out = reinterpret_cast<const char*>(data + *at);
  *at = size_t(static_cast<const uint8_t*>(nul) - data) + 1;
  return true;
}

// The main window's own width takes precedence; the engine's configured value stands in while
// there is no window.
int GameWidth() {
  DisplayWindow* window = gEngine.windows[0];
  return window ? window->width : gEngine.gameWidth;
}
int GameHeight() {
  DisplayWindow* window = gEngine.windows[0];
  return window ? window->height : gEngine.gameHeight;
}

// An argument record that points outside the program's expression section.
int OutsideSection() {
  ReportScriptError(kErrInternal, 1);
  return -1;
}

int RangeError(int slot, int id, int64_t value, int64_t lower, int64_t upper) {
  ReportScriptError(kErrArgOutOfRange, 1, CommandName(slot), gCommands.argName[slot][id], value,
                    lower, upper);
  return -1;
}

// Fills gArgs from the current instruction's records. Clearing position first makes arguments of
// the previous instruction read as not given; the text buffers stay allocated for reuse. When an
// id occurs twice, position ends up naming the later record.
int FetchArgsImpl(int slot, bool mode3Strings) {
  memset(gArgs.position, 0, sizeof gArgs.position);
  ScriptThread* thread = gInterp.current;
  const uint8_t* record = CurrentRecords();
  int count = CurrentRecordCount();
  gArgs.argCount = count;
  int known = slot >= 0 && slot < kSlotCount ? gCommands.argCount[slot] : 0;
  for (int p = 1; p <= count; ++p, record += kArgRecordBytes) {
    uint8_t id = record[0];
    uint32_t length = RecordLength(record), offset = RecordOffset(record);
    gArgs.id[p] = id;
    gArgs.typeByte[p] = record[2];
    gArgs.opByte[p] = record[3];
    gArgs.exprLength[p] = length;
    gArgs.exprOffset[p] = offset;
    // The raw fields above are kept by position even for an id too large for the position table,
    // but such an argument cannot be found by id.
    if (id >= kMaxArgIds) continue;
    gArgs.position[id] = uint8_t(p);
    uint8_t kind = id < known ? gCommands.argKind[slot][id] : 0xFF;
    // Written as a subtraction so that offset + length cannot overflow. With a section of 100
    // bytes, offset 90 and length 10 fit, length 11 does not.
    bool inside = offset <= thread->exprSize && length <= thread->exprSize - offset;
    const uint8_t* expr = thread->exprData + (inside ? offset : 0);
    switch (kind) {
      case kArgInteger:
        if (!inside) return OutsideSection();
        gArgs.intValue[p] = EvalInt(expr, length, record[2]);
        break;
      case kArgString:
        if (!inside) return OutsideSection();
        // A buffer is allocated the first time its position holds a string and is then reused.
        if (!gArgs.text[p]) {
          gArgs.text[p] = static_cast<char*>(malloc(kArgTextBytes));
          if (!gArgs.text[p]) {
            ReportScriptError(kErrOutOfMemory, 1);
            return -1;
          }
        }
        gArgs.textLength[p] = uint32_t(
            EvalString(expr, length, mode3Strings ? 3 : record[2], gArgs.text[p], kArgTextBytes));
        break;
      case kArgDeferred:
        // An expression outside the section is no error here: the handler sees null instead.
        gArgs.exprPtr[p] = inside ? expr : nullptr;
        continue;
      default:
        continue;
    }
    // The evaluator keeps one set of reference details, which the next argument's evaluation would
    // overwrite. Handlers use these copies to write a result back into the variable.
    gArgs.varNumber[p] = gEval.lastVar;
    gArgs.varElement[p] = gEval.lastElement;
    gArgs.isWholeVar[p] = gEval.wholeVarRef;
    if (kind == kArgInteger) {
      uint8_t rule = gCommands.argRule[slot][id];
      if (rule != 0 && CheckArgRule(slot, id, rule, gArgs.intValue[p]) != 0) return -1;
    }
  }
  return 0;
}

}  // namespace

const char* CommandName(int slot) {
  if (slot < 0 || slot >= kSlotCount || !gCommands.commandName[slot]) return "";
  return gCommands.commandName[slot];
}

// Works on the value alone, but uses slot and id as direct indexes into the name table for the
// report, so both must be within it.
int CheckArgRule(int slot, int id, int rule, int64_t value) {
  const char* command = CommandName(slot);
  const char* argument = gCommands.argName[slot][id] ? gCommands.argName[slot][id] : "";
  uint32_t low = uint32_t(value);
  switch (rule) {
    case 0:
      return 0;
    case 1:
    case 2: {
      // Rule 1 gives a lower limit of 0 and rule 2 one of 1. Both compare the full 64-bit value,
      // unlike the fixed ranges.
      int64_t lower = rule - 1;
      if (value >= lower) return 0;
      ReportScriptError(kErrArgBelowLowest, 1, command, argument, value, lower);
      return -1;
    }
    case 23:
      // Adding 1 in 32 bits folds -1 onto 0, so one comparison accepts -1 and 0 to 16777215:
      // 16777215 becomes 16777216 and passes, 16777216 becomes 16777217 and fails.
      if (uint32_t(low + 1u) <= 16777216u) return 0;
      ReportScriptError(kErrArgNotColourOrNone, 1, command, argument, value);
      return -1;
    case 24:
      if (low <= 16777215u) return 0;
      ReportScriptError(kErrArgNotColour, 1, command, argument, value);
      return -1;
    case 25:
    case 26: {
      // A width of 640 accepts 0 to 639. A size of 0 gives an upper limit of -1, which refuses any
      // value.
      int64_t upper = int64_t(rule == 25 ? GameWidth() : GameHeight()) - 1;
      if (upper >= 0 && low <= uint64_t(upper)) return 0;
      return RangeError(slot, id, value, 0, upper);
    }
    case 27:
      if (value < 0) {
        ReportScriptError(kErrArgNegative, 1, command, argument, value);
        return -1;
      }
      if (value > 3) {
        ReportScriptError(kErrArgAboveLimit, 1, command, argument, value, 3);
        return -1;
      }
      return 0;
    default:
      if (rule >= 3 && rule <= 22) {
        const RuleRange& range = kRuleRanges[rule];
        // The comparison is unsigned, so a small negative value such as -1 becomes 4294967295 and
        // lies above the upper limits.
        if (low >= range.lower && low <= range.upper) return 0;
        return RangeError(slot, id, value, range.lower, range.upper);
      }
      return 0;  // an unknown rule checks nothing
  }
}

int FetchArgs(int slot) { return FetchArgsImpl(slot, false); }
int FetchArgsMode3Strings(int slot) { return FetchArgsImpl(slot, true); }

// Replaces the whole earlier binding. Rows with a slot outside the table are ignored, and of two
// rows for one slot the later wins.
void RegisterSlotHandlers(const SlotRow* rows, size_t count) {
  for (HandlerFn& handler : gRegistered) handler = nullptr;
  for (size_t i = 0; i < count; ++i)
    if (rows[i].slot >= 0 && rows[i].slot < kSlotCount) gRegistered[rows[i].slot] = rows[i].handler;
  InstallSlotHandlers();
}

void InstallSlotHandlers() {
  for (int slot = 0; slot < kSlotCount; ++slot)
    gCommands.slotHandler[slot] = gRegistered[slot] ? gRegistered[slot] : UndefinedCommand;
}

// Ownership of the image passes here even when parsing fails: it stays in gCommands until the next
// FreeCommandTable, so names already taken from it remain valid. The old image is freed first, so
// the caller must not pass the one already installed.
int SetCommandTableImage(uint8_t* image, size_t size) {
  FreeCommandTable();
  gCommands.image = image;
  gCommands.imageSize = size;
  const uint8_t* data = image;
  if (!data || size < 16) return Damaged();
  int32_t count = int32_t(LoadLe32(data + 8));
  if (count < 0) return Damaged();
  size_t at = 16;
  for (int32_t k = 0; k < count; ++k) {
    const char* name = nullptr;
    if (!TakeString(data, size, &at, &name) || at >= size) return Damaged();
    uint8_t argCount = data[at++];
    // Definitions beyond the table are still parsed, because the cursor has to pass over them to
    // reach what follows. The same holds for arguments: of 120 in one command, 100 are kept and 20
    // skipped.
    if (k < kSlotCount) {
      gCommands.commandName[k] = name;
      gCommands.argCount[k] = argCount < kMaxArgIds ? argCount : uint8_t(kMaxArgIds);
    }
    for (int a = 0; a < argCount; ++a) {
      const char* argName = nullptr;
      if (!TakeString(data, size, &at, &argName) || size - at < 2) return Damaged();
      if (k < kSlotCount && a < kMaxArgIds) {
        gCommands.argName[k][a] = argName;
        gCommands.argKind[k][a] = data[at];
        gCommands.argRule[k][a] = data[at + 1];
      }
      at += 2;
    }
  }
  for (int n = 0; n < kErrnoTextCount; ++n)
    if (!TakeString(data, size, &at, &gCommands.errnoTexts[n])) return Damaged();
  if (size - at < 256) return Damaged();
  memcpy(gCommands.keyCodes, data + at, 256);
  gCommands.count = count;
  // Names are null until here; filling the gaps spares readers of a loaded table a null test.
  for (int k = 0; k < kSlotCount; ++k)
    if (!gCommands.commandName[k]) gCommands.commandName[k] = "";
  InstallSlotHandlers();
  // Set last, so a damaged file leaves loaded false.
  gCommands.loaded = true;
  return 0;
}

int LoadCommandTable() {
  FileRef ref;
  if (LoadGameFile(&ref, kCommandFile, true, true) != 0) return -1;
  return SetCommandTableImage(ref.data, size_t(ref.size));
}

void FreeCommandTable() {
  // The memset also wipes the slot handlers, so they are put back from gRegistered at once;
  // otherwise a slot would hold a null function.
  free(gCommands.image);
  memset(&gCommands, 0, sizeof gCommands);
  InstallSlotHandlers();
}

int UndefinedCommand() {
  ReportError(kErrUndefinedCommand, 1);
  return -1;
}

// Commands that only validate their arguments, and commands that do nothing.
int ArgsOnly0() { return FetchArgs(0) < 0 ? -1 : 0; }
int ArgsOnly14() { return FetchArgs(14) < 0 ? -1 : 0; }
int ArgsOnly52() { return FetchArgs(52) < 0 ? -1 : 0; }
int ArgsOnly53() { return FetchArgs(53) < 0 ? -1 : 0; }
int ArgsOnly54() { return FetchArgs(54) < 0 ? -1 : 0; }
int ArgsOnly59() { return FetchArgs(59) < 0 ? -1 : 0; }
int ArgsOnly71() { return FetchArgs(71) < 0 ? -1 : 0; }
int ArgsOnly83() { return FetchArgs(83) < 0 ? -1 : 0; }
int Nop9() { return 0; }
int Nop37() { return 0; }
int Nop60() { return 0; }
int Nop63() { return 0; }
int Nop65() { return 0; }
int Nop66() { return 0; }
int Nop67() { return 0; }

// The arithmetic runs on unsigned values because signed overflow is undefined in C++.
int64_t ApplyOperatorCode(int op, int64_t stored, int64_t value) {
  switch (op) {
    case kOpSet: return value;
    case kOpAdd: return int64_t(uint64_t(stored) + uint64_t(value));
    case kOpSub: return int64_t(uint64_t(stored) - uint64_t(value));
    case kOpMul: return int64_t(uint64_t(stored) * uint64_t(value));
    case kOpDiv:
      if (value == 0) return stored;
      // Dividing the lowest 64-bit value by -1 overflows and can trap, so -1 is done as a wrapping
      // negation.
      return value == -1 ? int64_t(0 - uint64_t(stored)) : stored / value;
    default: return stored;
  }
}

int64_t ApplyArgOperator(int position, int64_t stored, int64_t value) {
  return ApplyOperatorCode(position ? int(gArgs.opByte[position]) : int(kOpSet), stored, value);
}

// With an upper bound of 10, 8 += 5 gives 13 and is cut to 10. With kPriorityBounds, 3 -= 5 gives
// -2 and is raised to 1, while 3 += -5 stays at -2, as adding does not look at the lower bound.
int64_t ApplyBoundedOperator(int op, int64_t stored, int64_t value, OpBounds bounds) {
  const int64_t result = ApplyOperatorCode(op, stored, value);
  if (op < kOpAdd || op > kOpDiv || (op == kOpDiv && value == 0)) return result;
  int64_t clamped = result;
  if (op != kOpAdd && bounds.hasLow && clamped < bounds.low) clamped = bounds.low;
  if (op != kOpSub && bounds.hasHigh && clamped > bounds.high) clamped = bounds.high;
  return clamped;
}
