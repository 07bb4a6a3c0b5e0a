// flow.cpp: the flow-control commands. They move the current thread's pc and push or pop its
// block, loop and call stacks; the compiler has written every jump target into the records, so
// no handler searches for a matching end. Labels are the only named targets.
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "vm/command_handlers.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/program.h"

namespace {

// Slots whose handlers here fetch arguments or name themselves in reports (JumpLabel and LoopEnd
// read their records directly and report by code alone).
constexpr int kSlotBlockElseIf = 11, kSlotCallLabel = 29, kSlotBlockIf = 30, kSlotBlockElse = 31,
              kSlotBlockBreak = 32, kSlotBlockRestart = 33, kSlotBlockEnd = 34,
              kSlotLabelExists = 38, kSlotLoopStart = 41, kSlotLoopBreak = 42, kSlotLoopNext = 43,
              kSlotReturn = 62;
constexpr int kMaxOpen = kStackDepth - 1;  // 63 open blocks, loops or calls

// Gives -1 so a handler can return the report directly. The number reported is kStackDepth, one
// more than the limit the handlers test.
int TooDeep(int slot) {
  ReportScriptError(kErrNestedTooDeep, 1, CommandName(slot), CommandName(slot), kStackDepth);
  return -1;
}

int Unmatched(int slot, int opener) {
  ReportScriptError(kErrUnmatchedClose, 1, CommandName(slot), CommandName(slot),
                    CommandName(opener));
  return -1;
}

// Positions count from 1, so Record(1) is at offset 0. Position 0 means "not given" in ArgPos and
// must be tested before calling this.
inline const uint8_t* Record(int position) {
  return CurrentRecords() + size_t(position - 1) * kArgRecordBytes;
}

// Evaluates a record directly, without FetchArgs, so handlers that read jump targets from their
// records need not fetch arguments. Byte 2 of the record selects the evaluation mode.
int64_t Condition(const uint8_t* record) {
  return EvalInt(RecordExpr(record), RecordLength(record), record[2]);
}

// Moves the thread to a label's instruction, loading its program the first time.
int GoToLabel(ScriptThread* thread, const LabelDef& label) {
  thread->pc = uint32_t(label.instruction);
  // A null dispatch[1] means the thread has no program loaded yet, so EnterProgram is needed even
  // when the program numbers agree.
  if (label.program != thread->program || !thread->dispatch[1])
    return EnterProgram(thread, label.program);
  return 0;
}

// The label of a record evaluated as a string; -1 after reporting 108180.
int LabelByName(const uint8_t* record) {
  char name[kStringBytes];
  size_t length = EvalString(RecordExpr(record), RecordLength(record), 3, name, sizeof name);
  int label = FindLabel(name, length);
  if (label < 0) ReportScriptError(kErrNoSuchLabel, 1, name);
  return label;
}

// Allocated at a thread's first call or return and then kept. calloc matters: FillSlots relies on
// a fresh slot having text length 0. Null only after the error has been reported.
CallSlots* EnsureCallSlots(ScriptThread* thread) {
  if (!thread->callSlots) {
    thread->callSlots = static_cast<CallSlots*>(calloc(1, sizeof(CallSlots)));
    if (!thread->callSlots) ReportScriptError(kErrOutOfMemory, 1);
  }
  return thread->callSlots;
}

// Fills ten parameter or return slots: integer ids first, then real (evaluated with real
// arithmetic), then string; a slot given none of its three is cleared.
void FillSlots(CallSlot* slots, int intId, int realId, int textId) {
  for (int k = 0; k < kCallParams; ++k) {
    CallSlot& slot = slots[k];
    int intPos = ArgPos(intId + k), realPos = ArgPos(realId + k), textPos = ArgPos(textId + k);
    // ArgPos gives 0 for an argument not given, so the first kind present wins. With ids 1, 11 and
    // 21, k = 2 looks at arguments 3, 13 and 23.
    if (intPos) {
      slot.intValue = gArgs.intValue[intPos];
    } else if (realPos) {
      const uint8_t* expr = gArgs.exprPtr[realPos];
      slot.realValue = expr ? EvalReal(expr, gArgs.exprLength[realPos], 2) : 0.0;
    } else if (textPos) {
      StringSlotSet(&slot.text, ArgText(textId + k), ArgTextLength(textId + k));
    } else {
      slot.intValue = 0;
      slot.realValue = 0;
      // The length test also guards the write below: a slot that never held text is still zeroed
      // and may have no buffer.
      if (slot.text.length) {  // emptied in place: the buffer stays for the next call
        slot.text.length = 0;
        slot.text.text[0] = '\0';
      }
    }
  }
}

// Leaves n loops by dropping the n - 1 inner ones and jumping to the end of the nth, which stays
// open for LoopEnd to handle. With depth 3 and n = 2 the depth becomes 2 and loops[1] is used.
// Zero or negative n does nothing.
int BreakLoops(int slot, bool clear) {
  if (FetchArgs(slot) < 0) return -1;
  ScriptThread* thread = gInterp.current;
  int64_t n = ArgInt(0, 1);
  if (n <= 0) return 0;
  // Compared as 64-bit before the narrowing below, so a huge n is refused instead of wrapping.
  if (n > thread->loopDepth) return Unmatched(slot, kSlotLoopStart);
  thread->loopDepth = uint8_t(thread->loopDepth - n + 1);
  LoopEntry& loop = thread->loops[thread->loopDepth - 1];
  thread->pc = loop.endPc;
  thread->blockDepth = loop.savedBlockDepth;
  // With both at 0, LoopEnd finds 0 >= 0 and pops the loop, even one whose limit was -1.
  // Uncleared, LoopEnd counts on as after a normal pass.
  if (clear) loop.counter = loop.limit = 0;
  return 0;
}

}  // namespace

// Opens the block whether or not the condition holds, because the else branches and BlockEnd
// expect an entry on the stack. Jump targets are stored in the length fields of records 2 and 3;
// an else target of 0 means there is none.
int BlockIf() {
  ScriptThread* thread = gInterp.current;
  if (thread->blockDepth >= kMaxOpen) return TooDeep(kSlotBlockIf);
  BlockEntry& block = thread->blocks[thread->blockDepth];
  // pc has already moved past this instruction, so pc - 1 makes BlockRestart run the BlockIf again
  // and retest its condition.
  block.startPc = thread->pc - 1;
  block.savedLoopDepth = thread->loopDepth;
  block.endPc = RecordLength(Record(3));
  ++thread->blockDepth;
  if (Condition(Record(1)) == 0) {
    uint32_t elseTarget = RecordLength(Record(2));
    thread->pc = elseTarget ? elseTarget : block.endPc;
  }
  return 0;
}

// Works on the block BlockIf opened and pushes nothing. A false condition goes to the next branch,
// or to the block's end when the target is 0.
int BlockElseIf() {
  ScriptThread* thread = gInterp.current;
  if (thread->blockDepth == 0) return Unmatched(kSlotBlockElseIf, kSlotBlockIf);
  if (CurrentRecordCount() == 0) return 0;
  if (Condition(Record(1)) == 0) {
    uint32_t next = RecordLength(Record(2));
    thread->pc = next ? next : thread->blocks[thread->blockDepth - 1].endPc;
  }
  return 0;
}

// Running this always skips to the end of the block, so a false condition must jump past it to
// reach the else body.
int BlockElse() {
  ScriptThread* thread = gInterp.current;
  if (thread->blockDepth == 0) return Unmatched(kSlotBlockElse, kSlotBlockIf);
  thread->pc = thread->blocks[thread->blockDepth - 1].endPc;
  return 0;
}

int BlockEnd() {
  ScriptThread* thread = gInterp.current;
  if (thread->blockDepth == 0) return Unmatched(kSlotBlockEnd, kSlotBlockIf);
  --thread->blockDepth;
  thread->blocks[thread->blockDepth].endPc = 0;
  return 0;
}

int BlockBreak() {
  if (FetchArgs(kSlotBlockBreak) < 0) return -1;
  ScriptThread* thread = gInterp.current;
  int64_t n = ArgInt(0, 1);
  if (n <= 0) return 0;
  if (n > thread->blockDepth) return Unmatched(kSlotBlockBreak, kSlotBlockIf);
  // The nth block stays open, since BlockEnd at endPc pops it: depth 5 with n = 2 gives depth 4
  // and blocks[3]. Restoring the loop depth drops loops opened inside it.
  thread->blockDepth = uint8_t(thread->blockDepth - n + 1);
  const BlockEntry& block = thread->blocks[thread->blockDepth - 1];
  thread->pc = block.endPc;
  thread->loopDepth = block.savedLoopDepth;
  return 0;
}

int BlockRestart() {
  if (FetchArgs(kSlotBlockRestart) < 0) return -1;
  ScriptThread* thread = gInterp.current;
  int64_t n = ArgInt(0, 1);
  if (n <= 0) return 0;
  if (n > thread->blockDepth) return Unmatched(kSlotBlockRestart, kSlotBlockIf);
  // Unlike BlockBreak, the target block is popped too, because BlockIf pushes it again: depth 5
  // with n = 2 leaves 3, and blocks[3] is refilled.
  int b = int(thread->blockDepth - n);
  const BlockEntry& block = thread->blocks[b];
  thread->pc = block.startPc;
  thread->loopDepth = block.savedLoopDepth;
  thread->blockDepth = uint8_t(b);
  return 0;
}

int LoopStart() {
  if (FetchArgs(kSlotLoopStart) < 0) return -1;
  ScriptThread* thread = gInterp.current;
  if (thread->loopDepth >= kMaxOpen) return TooDeep(kSlotLoopStart);
  LoopEntry& loop = thread->loops[thread->loopDepth];
  loop.bodyPc = thread->pc;
  loop.savedBlockDepth = thread->blockDepth;
  loop.endPc = RecordLength(Record(2));
  // FetchArgs has evaluated the count already when it is the first record.
  const uint8_t* countRecord = Record(1);
  bool fetched = countRecord[0] == 0 && gArgs.position[0] == 1 &&
                 gCommands.argKind[kSlotLoopStart][0] == kArgInteger;
  int64_t count = fetched ? gArgs.intValue[1] : Condition(countRecord);
  // LoopEnd tests after the body, so a count of 3 runs with the counter at 1, 2 and 3. A limit of
  // -1 never ends by counting.
  loop.counter = 1;
  loop.limit = count;
  ++thread->loopDepth;
  // The entry stays pushed even for no passes, because LoopEnd at endPc pops it.
  if (count == 0) {
    loop.counter = loop.limit = 0;
    thread->pc = loop.endPc;
  }
  return 0;
}

int LoopEnd() {
  ScriptThread* thread = gInterp.current;
  if (thread->loopDepth == 0) {
    ReportScriptError(kErrLoopEndWithoutStart, 1);
    return -1;
  }
  LoopEntry& loop = thread->loops[thread->loopDepth - 1];
  if (loop.limit != -1 && loop.counter >= loop.limit) {
    --thread->loopDepth;
    loop.counter = loop.limit = 0;
    loop.bodyPc = 0;
    return 0;
  }
  // Added as unsigned because an endless loop has no bound on its counter, and signed overflow is
  // undefined.
  loop.counter = int64_t(uint64_t(loop.counter) + 1);
  thread->pc = loop.bodyPc;
  // Drops blocks the body left open, so they don't pile up with each pass.
  thread->blockDepth = loop.savedBlockDepth;
  return 0;
}

int LoopBreak() { return BreakLoops(kSlotLoopBreak, true); }
int LoopNext() { return BreakLoops(kSlotLoopNext, false); }

int JumpLabel() {
  ScriptThread* thread = gInterp.current;
  const uint8_t* record = Record(1);
  uint32_t length = RecordLength(record);
  // A length of kLabelResolved or more carries a label index instead of a size; a smaller one is a
  // real expression length, evaluated to a name.
  int label = length >= kLabelResolved ? int(length - kLabelResolved) : LabelByName(record);
  if (label < 0) return -1;
  if (label >= gScripts.labelCount) {
    ReportScriptError(kErrInternal, 1);
    return -1;
  }
  const LabelDef& def = gScripts.labels[label];
  // Label depths count from the start of the called code, so the depths saved by the current call
  // are added. A label at block depth 1, in a call made with 2 blocks open, gives 3.
  int blockDepth = def.blockDepth, loopDepth = def.loopDepth;
  if (thread->callDepth > 0) {
    const CallEntry& call = thread->calls[thread->callDepth - 1];
    blockDepth += call.savedBlockDepth;
    loopDepth += call.savedLoopDepth;
  }
  if (blockDepth > kMaxOpen) {
    ReportScriptError(kErrNestedTooDeep, 1, CommandName(kSlotBlockIf), CommandName(kSlotBlockIf),
                      kStackDepth);
    return -1;
  }
  if (loopDepth > kMaxOpen) {
    ReportScriptError(kErrNestedTooDeep, 1, CommandName(kSlotLoopStart), CommandName(kSlotLoopStart),
                      kStackDepth);
    return -1;
  }
  thread->blockDepth = uint8_t(blockDepth);
  thread->loopDepth = uint8_t(loopDepth);
  return GoToLabel(thread, def);
}

int CallLabel() {
  if (FetchArgsMode3Strings(kSlotCallLabel) < 0) return -1;
  ScriptThread* thread = gInterp.current;
  if (thread->callDepth >= kMaxOpen) return TooDeep(kSlotCallLabel);
  CallSlots* slots = EnsureCallSlots(thread);
  if (!slots) return -1;
  // Written one level up, where the called code finds them once callDepth is raised; the caller's
  // own parameters stay intact. The depth check above keeps this index within 63.
  FillSlots(slots->params[thread->callDepth + 1], 1, 11, 21);
  int position = ArgPos(0);
  int label = 0;
  if (position) {
    const uint8_t* record = Record(position);
    label = LoadLe16(record + 2);
  }
  // 0 stands for "no index stored", so the label is looked up by its name.
  if (label == 0) {
    label = FindLabel(ArgText(0), ArgTextLength(0));
    if (label < 0) {
      ReportScriptError(kErrNoSuchLabel, 1, ArgText(0));
      return -1;
    }
  }
  if (label >= gScripts.labelCount) {
    ReportScriptError(kErrInternal, 1);
    return -1;
  }
  CallEntry& call = thread->calls[thread->callDepth];
  call.returnPc = thread->pc;
  // Must be saved before GoToLabel, which may switch the thread to another program.
  call.returnProgram = thread->program;
  call.savedBlockDepth = thread->blockDepth;
  call.savedLoopDepth = thread->loopDepth;
  ++thread->callDepth;
  return GoToLabel(thread, gScripts.labels[label]);
}

int Return() {
  if (FetchArgs(kSlotReturn) < 0) return -1;
  ScriptThread* thread = gInterp.current;
  // With no call open, Return ends the thread and gives 1 instead of 0; a system thread gets an
  // error instead.
  if (thread->callDepth == 0) {
    if (thread->isSystem) return Unmatched(kSlotReturn, kSlotCallLabel);
    EndThread(thread);
    return 1;
  }
  CallSlots* slots = EnsureCallSlots(thread);
  if (!slots) return -1;
  // Filled before callDepth drops, so the values land at the level of the code being left: a call
  // made from depth 0 uses params[1] and returns[1].
  FillSlots(slots->returns[thread->callDepth], 0, 10, 20);
  --thread->callDepth;
  const CallEntry& call = thread->calls[thread->callDepth];
  thread->pc = call.returnPc;
  if (call.returnProgram != thread->program) return EnterProgram(thread, call.returnProgram);
  return 0;
}

int LabelExists() {
  if (FetchArgs(kSlotLabelExists) < 0) return -1;
  if (!ArgGiven(2)) return 0;
  int target = ArgPos(1);
  if (!target) return 0;
  bool found = FindLabel(ArgText(0), ArgTextLength(0)) >= 0;
  Variable* var = VarRecord(gArgs.varNumber[target]);
  // Only variables from kFirstUserVariable up are checked here; they must exist and be integer or
  // real to take the 0 or 1.
  if (gArgs.varNumber[target] >= kFirstUserVariable &&
      (!var || (var->type != kVarInt && var->type != kVarReal))) {
    ReportScriptError(kErrWrongKind, 1);
    return -1;
  }
  return SetIntElement(gArgs.varNumber[target], gArgs.varElement[target], found ? 1 : 0);
}
