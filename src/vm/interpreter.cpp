// interpreter.cpp: the thread tree, one interpreter pass, the pause while the game window is
// inactive, the script timers, the thread commands (ThreadStart, ThreadEnd, ThreadGet, Wait,
// BackgroundRun) and the ThreadState text.
#include "vm/interpreter.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/text_bytes.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "vm/command_handlers.h"
#include "vm/evaluator.h"
#include "vm/program.h"
#include "vm/vm.h"
#include "vm/vm_host.h"

// The initialiser is positional. runInBackground, screenSaverBlock and the four timerRunning flags
// start at 1, so an inactive window does not stop the scripts until BackgroundRun changes that.
// ResetInterpreter assigns the same list, so a change to the fields or values has to be made in
// both places.
InterpreterState gInterp = {nullptr, nullptr, nullptr, nullptr, 1, 0, 1, 0, {1, 1, 1, 1}, {}, 0,
                            nullptr, 0, 0};

namespace {

constexpr int kSlotThreadStart = 77, kSlotThreadEnd = 78, kSlotThreadGet = 79, kSlotWait = 87,
              kSlotBackgroundRun = 76;
constexpr size_t kStateNameMax = 262;
const uint8_t kStateMagic[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Keeps every node of the thread tree so that ended threads can be freed at the end.
bool RegisterNode(ObjectNode* node) {
  if (gInterp.nodeCount == gInterp.nodeCapacity) {
    uint32_t capacity = gInterp.nodeCapacity ? gInterp.nodeCapacity * 2 : 64;
    // The capacity goes 64, 128, 256, so the 65th node causes the second allocation. The result is
    // held in a local first: if realloc fails, the old array is still valid and gInterp keeps
    // owning it.
    auto* grown = static_cast<ObjectNode**>(realloc(gInterp.nodes, capacity * sizeof(ObjectNode*)));
    if (!grown) return false;
    gInterp.nodes = grown;
    gInterp.nodeCapacity = capacity;
  }
  gInterp.nodes[gInterp.nodeCount++] = node;
  return true;
}

// Releases the texts before the memory that holds them. The node that points to this record is not
// touched; callers free it separately.
void FreeThread(ScriptThread* thread) {
  if (!thread) return;
  for (StringSlot& text : thread->startText) StringSlotFree(&text);
  if (thread->callSlots) {
    for (auto& depth : thread->callSlots->params)
      for (CallSlot& slot : depth) StringSlotFree(&slot.text);
    for (auto& depth : thread->callSlots->returns)
      for (CallSlot& slot : depth) StringSlotFree(&slot.text);
    free(thread->callSlots);
  }
  free(thread);
}

// Makes a node and its thread record and points each at the other. The node is registered but not
// yet in the tree; CreateThreadTree links it. On failure whatever was made is freed and null is
// returned.
ObjectNode* NewTreeNode(const char* name, bool isFolder, bool isSystem) {
  ObjectNode* node = NewObjectNode(name, strlen(name), isFolder);
  ScriptThread* thread = node ? NewScriptThread() : nullptr;
  if (!thread) {
    FreeObjectNode(node);
    return nullptr;
  }
  thread->isSystem = isSystem ? 1 : 0;
  thread->node = node;
  node->payload = thread;
  if (!RegisterNode(node)) {
    FreeThread(thread);
    FreeObjectNode(node);
    return nullptr;
  }
  return node;
}

// Gives one thread its turn in the current pass: handlers run one after another until one returns
// nonzero, such as the 1 from Wait or the -1 that follows a report.
void RunThread(ObjectNode* node, ScriptThread* thread) {
  gInterp.current = thread;
  gInterp.currentNode = node;
  if (thread->passStamp == gEngine.interpreterPassCount) return;
  // Stamped before the waits are examined, so that a walk that starts over in the same pass does
  // not count frameWait down a second time.
  thread->passStamp = gEngine.interpreterPassCount;
  if (thread->textWait) {
    if (gVmHost.advanceTextWait()) thread->textWait = 0;
    if (thread->textWait) return;
  }
  // Counted down before the test below: a Wait of 1 pass set in this pass reaches 0 in the next
  // one and the thread runs then, while a Wait of 2 skips one whole pass.
  if (thread->frameWait) --thread->frameWait;
  // The signed difference keeps working when the 32-bit clock wraps: with the deadline at 5 and
  // the clock at 0xFFFFFFFE the difference is -7, so the thread still waits.
  if (thread->timerDeadline && int32_t(PlatTimeMs() - thread->timerDeadline) >= 0)
    thread->timerDeadline = 0;
  if (thread->frameWait || thread->timerDeadline) return;
  int result = 0;
  bool counting = gEngine.debugMode != 0;
  while (!gEngine.quitRequested && result == 0) {
    uint32_t pc = thread->pc;
    if (pc >= thread->instrCount) {
      // Running past the end of a program (or to a target outside it) means damaged data.
      ReportScriptError(kErrInternal, 1);
      break;
    }
    // pc moves on before the handler is called, so during an instruction pc - 1 is its own index.
    // CurrentRecords, CurrentScriptLocation and PauseHook depend on this, and a handler that
    // writes pc thereby chooses the next instruction.
    thread->pc = pc + 1;
    // Chosen anew for each instruction, so a pause takes effect at the next one. Table 1 has the
    // real handlers and table 0 leads to PauseHook; a nonzero runInBackground selects table 1 even
    // while pauseFlag is set.
    int table = (gInterp.runInBackground || !gInterp.pauseFlag) ? 1 : 0;
    result = thread->dispatch[table][pc]();
    // The count runs across all threads, and the mask calls the check once every 1024
    // instructions.
    if (counting && (++gInterp.executed & 1023) == 0) gVmHost.developmentCheck();
  }
}

// Applies an operator to a thread order: after subtracting, multiplying or dividing, a result
// below 1 becomes 1 (dividing by 0 keeps the order).
int64_t ApplyOrder(int64_t order, int op, int64_t value) {
  return ApplyBoundedOperator(op, order, value, kPriorityBounds);
}

const char* ThreadFolder() { return StringSlotText(&gSysVars.threadFolder); }

// Resolves a thread name: 0 found or not (node may be null), -1 after a report.
int ResolveThread(const char* name, char* path, ObjectNode** node) {
  *node = nullptr;
  int kind = NormalizeObjectPath(path, name, ThreadFolder(), false);
  if (kind < 0) return -1;
  if (kind == 1) {
    ReportScriptError(kErrThreadNameIsFolder, 1);
    return -1;
  }
  const char* last = nullptr;
  ObjectNode* folder = FindParentFolder(gInterp.root, path, &last);
  if (!folder) return -1;
  // The path was not written as a folder, but a folder in the tree may still have that name. It is
  // refused here, before ThreadStart could create a thread beside it.
  if (FindObjectQuiet(gInterp.root, path, 1)) {
    ReportScriptError(kErrThreadNameIsFolder, 1);
    return -1;
  }
  *node = FindObjectQuiet(gInterp.root, path, 0);
  return 0;
}



// ThreadState letters: a byte is two characters, a 32-bit value eight, 'a' + each 4-bit digit,
// most significant first.
struct StateWriter {
  char* out;
  size_t size, length;
  // Writes the low count digits: Byte(0x2F) gives "cp", 2 being 'c' and 15 being 'p'. length also
  // counts characters that do not fit, so a caller detects a cut text by comparing length with
  // size; one byte is kept back for the terminator.
  void Digits(uint32_t value, int count) {
    for (int k = count - 1; k >= 0; --k) {
      if (length + 1 < size) out[length] = char('a' + ((value >> (4 * k)) & 15));
      ++length;
    }
  }
  void Byte(uint32_t value) { Digits(value & 0xFF, 2); }
  void Word(uint32_t value) { Digits(value, 8); }
  void Raw(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (length + 1 < size) out[length] = text[i];
      ++length;
    }
  }
};

struct StateReader {
  const uint8_t* text;
  size_t length, at;
  bool ok;
  // Reverses StateWriter::Digits: "cp" gives 2 * 16 + 15 = 47. A bad character or the end of the
  // text clears ok and does not advance at, so later reads fail at the same place. ok is never set
  // again, which lets callers test it once after several reads.
  uint32_t Digits(int count) {
    uint32_t value = 0;
    for (int k = 0; k < count; ++k) {
      if (at >= length || text[at] < 'a' || text[at] > 'p') {
        ok = false;
        return 0;
      }
      value = value << 4 | uint32_t(text[at++] - 'a');
    }
    return value;
  }
  uint8_t Byte() { return uint8_t(Digits(2)); }
  uint32_t Word() { return Digits(8); }
};

}  // namespace

// ---- the tree and the pass ---------------------------------------------------------------------

ScriptThread* NewScriptThread() {
  auto* thread = static_cast<ScriptThread*>(calloc(1, sizeof(ScriptThread)));
  if (!thread) {
    ReportScriptError(kErrOutOfMemory, 1);
    return nullptr;
  }
  // calloc has already cleared the rest: no waits, empty stacks, pc 0 and no call slots. Both
  // flags must be 1 because RunPass tests A & B.
  thread->runFlagA = thread->runFlagB = 1;
  return thread;
}

// The three nodes are registered as they are made, so after a failure ResetInterpreter can still
// free those that exist. gInterp.root stays null in that case and StepThreadTree does nothing.
int CreateThreadTree() {
  ResetInterpreter();
  ObjectNode* root = NewTreeNode("", true, false);
  ObjectNode* folder = NewTreeNode("", true, false);
  ObjectNode* system = NewTreeNode("SYSTEM", false, true);
  if (!root || !folder || !system) return -1;
  InsertByPriority(root, folder, 100);
  InsertByPriority(root, system, 100);
  gInterp.root = root;
  gInterp.systemNode = system;
  return 0;
}

int RunPass(ObjectNode* folder) {
  ObjectNode* child = folder->lastChild;
  while (child) {
    ObjectNode* prev = child->prev;
    uint64_t generation = ObjectTreeGeneration();
    auto* record = static_cast<ScriptThread*>(child->payload);
    // This is a bitwise test: flags 1 and 2 give 0 and hold the thread back although both are
    // nonzero. On a folder it holds back everything below.
    if (record && (record->runFlagA & record->runFlagB)) {
      if (child->isFolder) {
        RunPass(child);
      } else if (!record->ended) {
        RunThread(child, record);
      }
    }
    if (gEngine.quitRequested) return 0;
    if (ObjectTreeGeneration() != generation) {
      // The tree changed under the walk: go on from the child's place when it is still here,
      // else from the sibling noted before; failing both, start over (threads that ran this pass
      // are skipped by their pass stamps).
      if (child->parent == folder) {
        prev = child->prev;
      } else if (prev && prev->parent != folder) {
        prev = folder->lastChild;
      }
    }
    child = prev;
  }
  return 0;
}

int StepThreadTree() {
  if (!gInterp.root) return 0;
  // The pause state is brought up to date before any thread runs. After the walk the current
  // thread is cleared, so CurrentScriptLocation returns false between passes.
  UpdateBackgroundPause();
  RunPass(gInterp.root);
  gInterp.current = nullptr;
  gInterp.currentNode = nullptr;
  return 0;
}

// The thread's fields change only after the load has succeeded, so a failure leaves it on its old
// program. pc and the stacks are not touched; the caller sets pc. A missing program 7 is reported
// as qsbin\qst00007.qbn.
int EnterProgram(ScriptThread* thread, int program) {
  int loaded = LoadProgram(program);
  if (loaded <= 0) {
    if (loaded == 0) {
      char name[32];
      snprintf(name, sizeof name, "qsbin\\qst%05d.qbn", program);
      ReportScriptError(kErrNoSuchFile, 1, name);
    }
    return -1;
  }
  const ScriptProgram* p = gScripts.programs[program];
  thread->program = uint16_t(program);
  thread->dispatch[0] = p->dispatch[0];
  thread->dispatch[1] = p->dispatch[1];
  thread->argCounts = p->argCounts;
  thread->argRecords = p->argRecords;
  thread->exprData = p->exprData;
  thread->exprSize = p->exprSize;
  thread->lineNumbers = p->lineNumbers;
  thread->instrCount = p->instrCount;
  return 0;
}

// The node and record stay allocated, since RunPass still reads the child's parent after the
// handler returns. The list in gInterp.nodes keeps them until ResetInterpreter.
void EndThread(ScriptThread* thread) {
  thread->ended = 1;
  if (thread->node) UnlinkObjectNode(thread->node);
}

bool CurrentScriptLocation(std::string* scriptName, int* line) {
  ScriptThread* thread = gInterp.current;
  if (!thread || !gScripts.scriptNames || !thread->lineNumbers) return false;
  *scriptName = ScriptName(thread->program);
  // With pc still 0 the subtraction wraps to 0xFFFFFFFF, which fails the range test, so the line
  // is 0.
  uint32_t index = thread->pc - 1;
  *line = index < thread->instrCount ? int(LoadLe32(thread->lineNumbers + 4 * size_t(index))) : 0;
  return true;
}

// ---- pause and timers --------------------------------------------------------------------------

uint32_t ScriptTimerValue(int timer) {
  int k = timer - 1;
  // A stopped timer is read at the moment it stopped: with base 1000 and a stop at 5000 it stays
  // at 4000 however far the clock moves on.
  uint32_t now = gInterp.timerRunning[k] ? PlatTimeMs() : gInterp.timerPausedAt[k];
  return now - gEngine.timerBase[k];
}

void SetGameClockInactive(bool inactive) {
  if (inactive) {
    // Only the first call of a pause records pausedAt. UpdateBackgroundPause repeats the call
    // while the window is inactive, and a later moment would lose part of the paused time.
    if (!gInterp.runInBackground && !gInterp.pauseFlag) {
      __atomic_store_n(&gInterp.pauseFlag, uint8_t(1), __ATOMIC_RELAXED);
      gInterp.pausedAt = PlatTimeMs();
    }
    return;
  }
  if (!gInterp.pauseFlag) return;
  __atomic_store_n(&gInterp.pauseFlag, uint8_t(0), __ATOMIC_RELAXED);
  uint32_t paused = PlatTimeMs() - gInterp.pausedAt;
  // Moving the base hides the pause: a timer with base 1000 paused at 4000 and resumed at 9000
  // gets base 6000 and still reads 3000. Stopped timers are left out because BackgroundRun adds
  // their whole stop when it restarts them.
  for (int k = 0; k < kTimerCount; ++k)
    if (gInterp.timerRunning[k]) gEngine.timerBase[k] += paused;
}

// The relaxed load orders no other memory, so a reader on another thread must not take pausedAt or
// the timer bases as up to date from it.
bool GameClockPaused() { return __atomic_load_n(&gInterp.pauseFlag, __ATOMIC_RELAXED) != 0; }

void UpdateBackgroundPause() {
  DisplayWindow* main = gEngine.windows[0];
  // A missing main window counts as inactive.
  SetGameClockInactive(!(main && main->active));
}

int PauseHook() {
  // No frame runs while the scripts wait here, yet the frames' time goes on: it is handed to the
  // platform as frames, so input replayed by frame number (the activation that ends the wait)
  // still arrives.
  const uint64_t startFrame = PlatInputFrame();
  const uint32_t start = PlatTimeMs();
  const uint64_t fps = gEngine.framesPerSecond > 0 ? uint64_t(gEngine.framesPerSecond) : 1;
  while (gInterp.pauseFlag) {
    // At 60 frames per second, 500 ms of waiting moves the input frame on by 30. A frame rate of 0
    // or less was replaced by 1 above.
    PlatSetInputFrame(startFrame + uint64_t(PlatTimeMs() - start) * fps / 1000);
    UpdateBackgroundPause();
    if (!gInterp.pauseFlag) break;
    PlatMsg msg;
    while (PlatPeekMessage(&msg, true)) {
      if (msg.message == WM_QUIT) {
        gEngine.running = false;
        return 1;
      }
      PlatTranslateMessage(&msg);
      PlatDispatchMessage(&msg);
    }
    if (gEngine.quitRequested) return 1;
    PlatSleep(10);
    if (gVmHost.timePassed) gVmHost.timePassed();
  }
  ScriptThread* thread = gInterp.current;
  // RunThread has already advanced pc, so pc - 1 is the instruction that was held up. Its real
  // handler runs now and its result goes back to RunThread, so the pause skips nothing.
  return thread->dispatch[1][thread->pc - 1]();
}

// ---- ThreadState -------------------------------------------------------------------------------

size_t BuildThreadState(const ScriptThread* thread, char* out, size_t outSize) {
  // The order and widths of the fields must match RestoreThreadState exactly. With empty stacks
  // the text is 8 + 5 * 2 + 3 * 8 = 42 characters plus the script name; each block adds 18, each
  // call 20 and each loop 34.
  StateWriter w{out, outSize, 0};
  w.Raw(reinterpret_cast<const char*>(kStateMagic), 8);
  w.Byte(thread->blockDepth);
  for (int i = 0; i < thread->blockDepth; ++i) {
    w.Byte(thread->blocks[i].savedLoopDepth);
    w.Word(thread->blocks[i].startPc);
    w.Word(thread->blocks[i].endPc);
  }
  w.Byte(thread->reservedA);
  w.Byte(thread->callDepth);
  for (int i = 0; i < thread->callDepth; ++i) {
    w.Byte(thread->calls[i].savedBlockDepth);
    w.Byte(thread->calls[i].savedLoopDepth);
    w.Word(thread->calls[i].returnPc);
    w.Word(thread->calls[i].returnProgram);
  }
  w.Byte(thread->loopDepth);
  for (int i = 0; i < thread->loopDepth; ++i) {
    w.Byte(thread->loops[i].savedBlockDepth);
    w.Word(thread->loops[i].bodyPc);
    w.Word(thread->loops[i].endPc);
    w.Word(uint32_t(thread->loops[i].counter));
    w.Word(uint32_t(thread->loops[i].limit));
  }
  w.Byte(thread->reservedB);
  w.Word(thread->waitInfo1);
  w.Word(thread->pc);
  const char* name = ScriptName(thread->program);
  size_t nameLength = strlen(name);
  w.Word(uint32_t(nameLength));
  w.Raw(name, nameLength);
  if (outSize) out[w.length < outSize ? w.length : outSize - 1] = '\0';
  return w.length;
}

int RestoreThreadState(ScriptThread* thread, const char* text, size_t length) {
  if (length < 8 || memcmp(text, kStateMagic, 8) != 0) {
    ReportError(kErrInternal, 1);
    return -1;
  }
  StateReader r{reinterpret_cast<const uint8_t*>(text), length, 8, true};
  // The copy is shallow: its pointers still belong to the thread, so nothing in it may be freed.
  // Fields the text does not carry, such as the run flags, waits and start parameters, keep their
  // present values.
  ScriptThread s = *thread;  // parsed into a copy, applied only when all of it is sound
  s.blockDepth = r.Byte();
  // A byte can hold up to 255 but the array has 64 entries, so the depth is checked before the
  // loop writes to it.
  if (s.blockDepth > kStackDepth) r.ok = false;
  for (int i = 0; r.ok && i < s.blockDepth; ++i) {
    s.blocks[i].savedLoopDepth = r.Byte();
    s.blocks[i].startPc = r.Word();
    s.blocks[i].endPc = r.Word();
  }
  s.reservedA = r.Byte();
  s.callDepth = r.Byte();
  // Unlike the other two stacks, a depth of 64 is refused here, so callDepth itself is also a
  // valid index into the 64 rows of CallSlots.
  if (s.callDepth >= kStackDepth) r.ok = false;
  for (int i = 0; r.ok && i < s.callDepth; ++i) {
    s.calls[i].savedBlockDepth = r.Byte();
    s.calls[i].savedLoopDepth = r.Byte();
    s.calls[i].returnPc = r.Word();
    s.calls[i].returnProgram = uint16_t(r.Word());
  }
  s.loopDepth = r.Byte();
  if (s.loopDepth > kStackDepth) r.ok = false;
  for (int i = 0; r.ok && i < s.loopDepth; ++i) {
    s.loops[i].savedBlockDepth = r.Byte();
    s.loops[i].bodyPc = r.Word();
    s.loops[i].endPc = r.Word();
    s.loops[i].counter = int32_t(r.Word());
    // The cast through int32_t keeps the sign: an endless limit of -1 is written as "pppppppp",
    // read as 0xFFFFFFFF and becomes -1 again instead of 4294967295.
    s.loops[i].limit = int32_t(r.Word());
  }
  s.reservedB = r.Byte();
  s.waitInfo1 = r.Word();
  s.pc = r.Word();
  uint32_t nameLength = r.Word();
  // r.at never passes length, so the subtraction cannot wrap, whereas adding a huge nameLength to
  // an offset might.
  if (!r.ok || nameLength > length - r.at) {
    ReportError(kErrInternal, 1);
    return -1;
  }
  const char* name = text + r.at;
  size_t compared = nameLength < kStateNameMax ? nameLength : kStateNameMax;
  int program = -1;
  for (int32_t n = 0; n < gScripts.programCount && program < 0; ++n) {
    const char* candidate = ScriptName(n);
    size_t candidateLength = strlen(candidate);
    if (candidateLength > kStateNameMax) candidateLength = kStateNameMax;
    if (candidateLength == compared && AsciiEqualNoCase(candidate, name, compared)) program = n;
  }
  if (program < 0) {
    char shown[kStateNameMax + 1];
    memcpy(shown, name, compared);
    shown[compared] = '\0';
    ReportScriptError(kErrNoSuchScript, 1, CommandName(kSlotThreadStart), shown);
    return -1;
  }
  // The program is entered on the copy, so a failed load leaves the real thread as it was.
  if (program != thread->program || !thread->dispatch[1]) {
    if (EnterProgram(&s, program) != 0) return -1;
  }
  *thread = s;
  return 0;
}

// Null alone is ambiguous: *failed tells a name that could not be normalised from one that simply
// does not exist. *kind is 1 when the name denotes a folder, and a folder is then looked up.
ObjectNode* FindThreadNode(const char* name, int* kind, bool* failed) {
  char path[kObjectPathMax];
  *failed = false;
  *kind = NormalizeObjectPath(path, name, ThreadFolder(), false);
  if (*kind < 0) {
    *failed = true;
    return nullptr;
  }
  return FindObjectQuiet(gInterp.root, path, *kind);
}

// ---- thread commands ---------------------------------------------------------------------------

int Wait() {
  if (FetchArgs(kSlotWait) < 0) return -1;
  ScriptThread* thread = gInterp.current;
  // A nonzero pass count wins over the milliseconds. Returning 1 ends the thread's turn for this
  // pass, while 0 lets it go straight on when neither wait is given.
  int64_t passes = ArgInt(0, 0);
  if (passes != 0) {
    thread->frameWait = uint32_t(passes);
    return 1;
  }
  int64_t ms = ArgInt(1, 0);
  if (ms != 0) {
    uint32_t deadline = PlatTimeMs() + uint32_t(ms);
    thread->timerDeadline = deadline ? deadline : 1;  // 0 would mean no wait
    return 1;
  }
  return 0;
}

int BackgroundRun() {
  if (FetchArgs(kSlotBackgroundRun) < 0) return -1;
  if (ArgGiven(0)) gInterp.screenSaverBlock = uint8_t(ArgInt(0, 1));
  DisplayWindow* main = gEngine.windows[0];
  // runInBackground can change only while the main window is active; otherwise the argument is
  // ignored.
  if (ArgGiven(1) && main && main->active) gInterp.runInBackground = uint8_t(ArgInt(1, 1));
  for (int k = 0; k < kTimerCount; ++k) {
    if (!ArgGiven(2 + k)) continue;
    int64_t value = ArgInt(2 + k, 1);
    uint32_t now = PlatTimeMs();
    // Only a real change of state counts. Stopping a stopped timer again would otherwise overwrite
    // the moment it stopped.
    if (gInterp.timerRunning[k] && value == 0) {
      gInterp.timerRunning[k] = 0;
      gInterp.timerPausedAt[k] = now;
    } else if (!gInterp.timerRunning[k] && value == 1) {
      // The base moves by the length of the stop: base 1000, stopped at 5000 and restarted at 8000
      // gives base 4000, so the timer continues from 4000.
      gEngine.timerBase[k] += now - gInterp.timerPausedAt[k];
      gInterp.timerPausedAt[k] = 0;
      gInterp.timerRunning[k] = 1;
    }
  }
  return 0;
}

int ThreadStart() {
  if (FetchArgs(kSlotThreadStart) < 0) return -1;
  char path[kObjectPathMax];
  ObjectNode* node = nullptr;
  bool named = ArgTextLength(0) > 0;
  if (named) {
    if (ResolveThread(ArgText(0), path, &node) != 0) return -1;
  } else {
    node = gInterp.currentNode;
  }
  ScriptThread* thread = node ? static_cast<ScriptThread*>(node->payload) : nullptr;

  int orderPos = ArgPos(3);
  int64_t order = 1;
  if (orderPos) {
    // The operator works on the thread's present order, or on 1 for a thread that does not exist
    // yet.
    order = ApplyOrder(node ? node->priority : 1, gArgs.opByte[orderPos], gArgs.intValue[orderPos]);
    if (node) MoveToPriority(node, order);
  }
  if (!thread && !ArgGiven(34)) {
    ReportScriptError(kErrNoSuchThread, 1, CommandName(kSlotThreadStart), ArgText(0));
    return -1;
  }
  if (ArgGiven(34)) {
    const char* labelName = ArgText(34);
    int label = FindLabel(labelName, ArgTextLength(34));
    if (label < 0) {
      ReportScriptError(kErrNoSuchLabel, 1, labelName);
      return -1;
    }
    if (!thread) {
      node = CreateObjectNode(gInterp.root, path, false, order);
      if (!node) return -1;
      thread = NewScriptThread();
      // The new record owns nothing yet and is not attached to the node, so a plain free is
      // enough, and it accepts null.
      if (!thread || !RegisterNode(node)) {
        UnlinkObjectNode(node);
        FreeObjectNode(node);
        free(thread);
        ReportScriptError(kErrOutOfMemory, 1);
        return -1;
      }
      thread->node = node;
      node->payload = thread;
    }
    const LabelDef& def = gScripts.labels[label];
    if (EnterProgram(thread, def.program) != 0) return -1;
    // If a thread restarts itself, the 0 returned at the end lets RunThread continue at this pc
    // within the same turn.
    thread->pc = uint32_t(def.instruction);
    for (int k = 0; k < kCallParams; ++k) {
      thread->startInt[k] = 0;
      thread->startReal[k] = 0;
      StringSlotSet(&thread->startText[k], "", 0);
    }
    for (int k = 0; k < kCallParams; ++k) {
      // Arguments 4 to 13 fill the integer parameters and 14 to 23 the real ones. Those not given
      // keep the zeros set above, so values from an earlier start do not remain.
      if (ArgGiven(4 + k)) thread->startInt[k] = ArgInt(4 + k, 0);
      if (ArgGiven(14 + k)) thread->startReal[k] = double(ArgInt(14 + k, 0));
    }
  }
  if (ArgGiven(1)) thread->runFlagA = uint8_t(ArgInt(1, 1));
  if (ArgGiven(2)) thread->runFlagB = uint8_t(ArgInt(2, 1));
  // Restoring comes after the label, so the program and pc from the state text replace those the
  // label gave.
  if (ArgGiven(35) && RestoreThreadState(thread, ArgText(35), ArgTextLength(35)) != 0) return -1;
  if (ArgGiven(37)) {
    gEngine.rerunInterpreter = 1;
    if (orderPos && thread->node) {
      MoveToPriority(thread->node, ApplyOrder(thread->node->priority, gArgs.opByte[orderPos],
                                              gArgs.intValue[orderPos]));
    }
  }
  return 0;
}

int ThreadEnd() {
  if (FetchArgs(kSlotThreadEnd) < 0) return -1;
  ScriptThread* current = gInterp.current;
  if (ArgTextLength(0) == 0) {
    if (current->isSystem) {
      ReportScriptError(kErrEndSystemThread, 1);
      return -1;
    }
    EndThread(current);
    return 1;
  }
  const char* name = ArgText(0);
  if (strcmp(name, "SYSTEM") == 0) {
    ReportScriptError(kErrEndSystemThread, 1);
    return -1;
  }
  char path[kObjectPathMax];
  ObjectNode* node = nullptr;
  if (ResolveThread(name, path, &node) != 0) return -1;
  if (!node) {
    ReportScriptError(kErrNoSuchThread, 1, CommandName(kSlotThreadEnd), name);
    return -1;
  }
  auto* thread = static_cast<ScriptThread*>(node->payload);
  // The comparison above catches only the exact text SYSTEM; this test protects the thread
  // whatever name or path led to it.
  if (thread->isSystem) {
    ReportScriptError(kErrEndSystemThread, 1);
    return -1;
  }
  EndThread(thread);
  return thread == current ? 1 : 0;  // a thread that ends itself stops at once
}

int ThreadGet() {
  if (FetchArgs(kSlotThreadGet) < 0) return -1;
  int target = ArgPos(1);
  if (!target) return 0;
  ObjectNode* node = gInterp.currentNode;
  if (ArgTextLength(0) > 0) {
    int kind = 0;
    bool failed = false;
    node = FindThreadNode(ArgText(0), &kind, &failed);
    if (failed) return -1;
    if (node && kind == 1) node = nullptr;
  }
  if (!node || !node->payload) {
    // A missing thread is no error here: the destination's type decides whether it receives an
    // empty text or 0.
    Variable* var = VarRecord(gArgs.varNumber[target]);
    if (var && var->type == kVarString) return StoreText(target, "", 0);
    return StoreNumber(target, 0);
  }
  const ScriptThread* thread = static_cast<const ScriptThread*>(node->payload);
  // The first id in this order that was given is answered and the rest are ignored; if 7 and 16
  // are both given, 7 wins.
  static const int kQueries[] = {2, 3, 4, 5, 6, 8, 9, 10, 13, 14, 15, 7, 16};
  for (int query : kQueries) {
    if (!ArgGiven(query)) continue;
    switch (query) {
      case 2: return StoreNumber(target, 1);
      case 3: return StoreNumber(target, thread->runFlagA);
      case 4: return StoreNumber(target, thread->runFlagB);
      case 5: return StoreNumber(target, node->priority);
      case 6: {
        const char* name = ScriptName(thread->program);
        return StoreText(target, name, strlen(name));
      }
      case 8: {
        uint32_t index = thread->pc - 1;
        int32_t line = index < thread->instrCount && thread->lineNumbers
                           ? int32_t(LoadLe32(thread->lineNumbers + 4 * size_t(index)))
                           : 0;
        return StoreNumber(target, line);
      }
      case 9: return StoreNumber(target, thread->waitInfo1);
      case 10: return StoreNumber(target, thread->waitInfo2);
      case 13: return StoreNumber(target, thread->blockDepth);
      case 14: return StoreNumber(target, thread->callDepth);
      case 15: return StoreNumber(target, thread->loopDepth);
      case 7: return StoreNumber(target, thread->program);
      case 16: {
        char text[kStringBytes];
        size_t length = BuildThreadState(thread, text, sizeof text);
        if (length >= sizeof text) {
          ReportScriptError(kErrInternal, 1);  // deeper stacks than a string can carry
          return -1;
        }
        return StoreText(target, text, length);
      }
    }
  }
  return 0;
}

void ResetInterpreter() {
  // Walks the registered list rather than the tree, because ended threads are no longer linked
  // there. The record is freed first, as its pointer is read from the node.
  for (uint32_t i = 0; i < gInterp.nodeCount; ++i) {
    FreeThread(static_cast<ScriptThread*>(gInterp.nodes[i]->payload));
    FreeObjectNode(gInterp.nodes[i]);
  }
  free(gInterp.nodes);
  gInterp = InterpreterState{nullptr, nullptr, nullptr, nullptr, 1, 0, 1, 0, {1, 1, 1, 1}, {}, 0,
                             nullptr, 0, 0};
}

void ResetScriptMachine() {
  // Threads go first because EnterProgram gave them pointers into the program data that
  // FreeScripts is about to release.
  ResetInterpreter();
  FreeScripts();
  FreeVarTable();
  FreeCommandTable();
  ResetEvaluator();
  ResetSystemVars();
}
