// vm_host.h: what the script machine asks of the subsystems around it (the input states scripts
// read and write, the text box, the development check). The program that runs scripts installs
// its functions at start-up; the script machine names no other subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

struct VmHost {
  // The hold state and press count of an input code, as system variables read and write them.
  int64_t (*readInputState)(int code);
  void (*writeInputState)(int code, int64_t value);
  int64_t (*readPressCount)(int code);
  void (*writePressCount)(int code, int64_t value);
  // 1 when the text box has shown its whole page (a thread's text wait ends).
  int (*advanceTextWait)();
  // Every 1024th instruction in development mode.
  void (*developmentCheck)();
  // The text box's message as system variable 87 reads it, and a new message written to it
  // (0, or -1 after a report). Null: 87 is a plain text the script machine keeps.
  const char* (*readTextBox)(uint32_t* length);
  int (*writeTextBox)(const char* text, size_t length);
  // What the player last did at the windows, as the window procedure recorded it, by system
  // variable number (15 dropped files, 82 to 85 window requests, 97 menu command, 110 last key,
  // 111 last click), and a script's write to one (a request it has answered).
  int64_t (*readWindowInput)(int number);
  void (*writeWindowInput)(int number, int64_t value);
  // The Shift-JIS path of dropped file `index` of the last drop; null beyond the last one.
  const char* (*droppedFile)(int64_t index, size_t* length);
  // Makes the cursor visible before a message box, through the engine's own cursor state.
  void (*showCursorNow)();
  // Time passed while the scripts wait for the game window without frames running (the sound
  // follows the clock). Null: nothing to do.
  void (*timePassed)();
};

// The installed host; until one is installed, inputs read 0, writes are dropped, a text wait
// ends at once and there is no development check.
extern VmHost gVmHost;
void SetVmHost(const VmHost& host);
void ResetVmHost();
