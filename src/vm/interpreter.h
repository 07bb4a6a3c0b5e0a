// interpreter.h: script threads and the interpreter. Threads hang in the thread tree (an object
// tree, object_tree.h); once per pass RunPass walks it and every thread that may run executes
// instructions until a handler stops it. Also: the current thread that handlers act on, the
// pause while the game window is inactive, the four script timers and the ThreadState text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/command_table.h"
#include "core/object_tree.h"
#include "vm/program.h"
#include "vm/variables.h"

constexpr int kStackDepth = 64;   // blocks, loops and calls a thread can hold
constexpr int kCallParams = 10;   // parameter and return slots per call depth
constexpr int kTimerCount = 4;

struct BlockEntry {
  uint32_t startPc;          // the BlockIf that opened it
  uint32_t endPc;            // its BlockEnd
  uint8_t savedLoopDepth;
};
struct LoopEntry {
  uint32_t bodyPc;           // the instruction after LoopStart
  uint32_t endPc;            // its LoopEnd
  uint8_t savedBlockDepth;
  int64_t counter;
  int64_t limit;             // -1 = endless
};
struct CallEntry {
  uint32_t returnPc;
  uint16_t returnProgram;
  uint8_t savedBlockDepth;
  uint8_t savedLoopDepth;
};
struct CallSlot {
  int64_t intValue;
  double realValue;
  StringSlot text;
};
// Parameter slots of each call depth (written by the CallLabel that entered it) and return
// slots (written by the Return that left it); allocated the first time a thread calls.
struct CallSlots {
  CallSlot params[kStackDepth][kCallParams];
  CallSlot returns[kStackDepth][kCallParams];
};

struct ScriptThread {
  uint64_t passStamp;        // interpreter pass in which the thread last ran
  uint8_t textWait;          // waits for the text box to show its page
  uint8_t isSystem;          // SYSTEM: cannot be ended
  uint8_t runFlagA, runFlagB;  // runs only while A & B is nonzero
  uint8_t ended;             // unlinked; never runs again
  uint32_t frameWait;        // passes still to wait
  uint32_t timerDeadline;    // clock value to wait for; 0 = none
  uint32_t pc;               // the next instruction
  uint16_t program;
  // copies of the current program's fields
  HandlerFn* dispatch[2];
  const uint8_t* argCounts;
  const uint8_t* const* argRecords;
  const uint8_t* exprData;
  uint32_t exprSize;
  const uint8_t* lineNumbers;
  uint32_t instrCount;
  // stacks
  uint8_t blockDepth;
  BlockEntry blocks[kStackDepth];
  uint8_t loopDepth;
  LoopEntry loops[kStackDepth];
  uint8_t callDepth;
  CallEntry calls[kStackDepth];
  CallSlots* callSlots;
  // start parameters 1..10 (system variables 58, 59, 60)
  int64_t startInt[kCallParams];
  double startReal[kCallParams];
  StringSlot startText[kCallParams];
  uint32_t waitInfo1, waitInfo2;  // set by TextWait
  uint8_t reservedA, reservedB;   // carried through ThreadState
  ObjectNode* node;               // the thread's node (null for a detached record)
};

struct InterpreterState {
  ObjectNode* root;             // the thread tree
  ObjectNode* systemNode;
  ScriptThread* current;        // the thread whose instruction runs
  ObjectNode* currentNode;
  uint8_t runInBackground;      // 1: keep running while the game window is inactive
  uint8_t pauseFlag;            // the game window is inactive and scripts wait
  uint8_t screenSaverBlock;     // BackgroundRun id 0
  uint32_t pausedAt;
  uint8_t timerRunning[kTimerCount];
  uint32_t timerPausedAt[kTimerCount];
  uint64_t executed;            // instructions run in development mode
  ObjectNode** nodes;           // every node the thread tree ever held, ended threads too
  uint32_t nodeCount, nodeCapacity;
};
extern InterpreterState gInterp;

// Creates the thread tree: the root, an empty-named folder (order 100) and SYSTEM (order 100,
// after the folder). 0, or -1 when memory runs out.
int CreateThreadTree();
// One interpreter pass over the thread tree (the frame loop calls it). Returns nonzero to quit.
int StepThreadTree();
// Runs the children of `node`, last to first.
int RunPass(ObjectNode* node);

// A new thread record with both run flags 1, or null (100010 reported).
ScriptThread* NewScriptThread();
// Points a thread at program n: loads it when needed and copies its fields. 0, or -1 after a
// report (a missing file is reported as 104060 with its name and stops the game).
int EnterProgram(ScriptThread* thread, int program);
// Ends a thread: unlinks its node; it never runs again.
void EndThread(ScriptThread* thread);

// The instruction being executed (the current thread's pc - 1): its records and their count.
inline const uint8_t* CurrentRecords() {
  return gInterp.current->argRecords[gInterp.current->pc - 1];
}
inline int CurrentRecordCount() { return gInterp.current->argCounts[gInterp.current->pc - 1]; }
// The expression of a record of the current thread's program.
inline const uint8_t* RecordExpr(const uint8_t* record) {
  return gInterp.current->exprData + RecordOffset(record);
}

// Script timers 1..4: (clock, or the moment it was paused) - base.
uint32_t ScriptTimerValue(int timer);
// Pauses while the game window is inactive (when runInBackground is 0); on resume the paused
// time is added to every running timer. Called once per frame and on activation changes.
void UpdateBackgroundPause();
// The handler of dispatch table 0: waits inside the instruction until the pause ends.
int PauseHook();

// The ThreadState text of a thread (into out, at most outSize - 1 bytes). Returns its length.
size_t BuildThreadState(const ScriptThread* thread, char* out, size_t outSize);
// Restores a thread from a ThreadState text. 0, or -1 after a report (900000, 102130).
int RestoreThreadState(ScriptThread* thread, const char* text, size_t length);

// The thread of a path in the thread tree: *isFolder tells whether a folder of that name was
// found instead. Null when neither exists.
ObjectNode* FindThreadNode(const char* name, int* kind, bool* failed);

// Frees the thread tree with every thread record (ended ones too) and resets the state.
void ResetInterpreter();
