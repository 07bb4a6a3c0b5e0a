// input.h: the per-frame input state that scripts read: one state machine per key, mouse button
// and controller input with hold counters and press counts, the cursor in picture coordinates,
// the wheel, dropped files, the last key and click, the window requests scripts may answer, and
// the automatic hiding of the cursor while the keyboard is used. The window procedure
// (display_window.cpp) feeds it; the message loop and RunFrame call TakeInputSnapshot and
// UpdateInput.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// Input codes. 0..255 are virtual-key codes, with slots 1, 2, 4 the left, right and middle mouse
// buttons, 5 and 6 wheel up and down, 7 mouse movement and 0 "any keyboard key". Controller e
// (0..15) has its four directions at 256 + 36e + 0..3 (left, right, up, down) and its buttons
// 0..31 at 260 + 36e + b.
constexpr int kKeyCodeCount = 256;
constexpr int kControllerBase = 256;
constexpr int kInputSlotCount = kControllerBase + PLAT_MAX_CONTROLLERS * PLAT_CONTROLLER_INPUTS;
constexpr int kMaxDroppedFiles = 65536;

enum : uint8_t { kPhaseUp = 0, kPhaseDown = 2 };
enum : uint8_t { kCursorNoChange = 0, kCursorShow = 1, kCursorHide = 2 };

// The 117 keyboard keys that feed the state machine (and slot 0).
extern const uint8_t kKeyboardKeys[117];

struct InputState {
  uint8_t keyboardState[kInputSlotCount] = {};  // bit 7 = down, as the last snapshot read it
  uint8_t keyPhase[kInputSlotCount] = {};       // kPhaseUp or kPhaseDown
  int64_t keyHeld[kInputSlotCount] = {};        // >0 frames down, <0 frames up, 0 never changed
  uint64_t keyPressCount[kInputSlotCount] = {}; // times the input went down
  int activeWindow = -1;                        // first active display window, or -1
  int lastKeyDown = 0;                          // virtual-key code of the last WM_KEYDOWN
  int lastClick = 0;                            // 1, 2 or 4: the last button pressed
  uint64_t lastMenuCommand = 0;
  int16_t wheelDelta = 0;                       // this frame's wheel, cleared every frame
  uint8_t mouseMoved = 0;                       // 0x80 after WM_MOUSEMOVE, cleared every frame
  // Requests from the window's system commands, for scripts to read and clear.
  int closeRequest = 0, maximizeRequest = 0, minimizeRequest = 0, fullscreenRequest = 0;
  // For the screen modes.
  int restoreRequest = 0;
  std::vector<std::string> droppedFiles;        // Shift-JIS paths of the last drop
  int dragRequestWindow = 0;                    // window index + 1 of a pending window drag
  intptr_t dragRequestPosition = 0;             // its client position (x low word, y high word)
  uint8_t mouseInputEnabled = 1, keyboardInputEnabled = 1, cursorAutoHide = 1;
  uint32_t cursorHideDelay = 2500;              // ms of keyboard use before the cursor hides
  uint8_t cursorVisible = 1;                    // the engine's own cursor state
  uint8_t cursorChange = kCursorNoChange;       // applied once per frame
  bool systemCursorHidden = false;              // what was last applied to the system cursor
  bool screenSaverAllowed = false;              // what was last applied to the desktop
  int joystickCount = 0;                        // controllers found at start-up
  // Bookkeeping of this module.
  uint64_t frame = 0;                           // frames whose input was updated
  bool window0WasActive = false;                // for the game-clock pause on activation changes
  bool clockPausedByDrag = false;
  bool traceInput = false;                      // --trace-input: transitions on standard error
};

extern InputState gInput;

void ResetInputState();

// The snapshot before every frame: active window, keyboard and controller state, cursor position
// of every window in its picture coordinates.
void TakeInputSnapshot();
// The first step of a frame: the state machines, the wheel and movement slots, cursor hiding,
// the game-clock pause on activation changes and a pending window drag.
void UpdateInput();
// Makes the cursor visible at once (before dialogs and the quit confirmation).
void ShowCursorNow();
// The input state (keyHeld) and press count of an input code, as scripts read and write them.
// Codes outside the input slots read 0 and ignore writes. A written state is kept only when it
// agrees with the input (positive while the input is down, negative while it is up); any other
// value stores 0. Press counts are stored as given.
int64_t ReadInputState(int code);
void WriteInputState(int code, int64_t value);
int64_t ReadPressCount(int code);
void WritePressCount(int code, int64_t value);
// What the window procedure recorded for the scripts, by system variable number: 15 the number
// of dropped files, 82 to 85 the maximise, minimise, close and caption double-click requests,
// 97 the last menu command, 110 the last key, 111 the last click (0 for any other number). A
// write stores the value; writing 15 keeps the first files of the drop (never more than were
// dropped, none for a negative count).
int64_t ReadWindowInput(int number);
void WriteWindowInput(int number, int64_t value);
// Dropped file `index` of the last drop (Shift-JIS) and its length; null beyond the last one.
const char* DroppedFile(int64_t index, size_t* length);
// Start-up: the number of game controllers connected.
int CountJoysticks();
// Replaces the dropped-file list with the files of a drop handle (WM_DROPFILES) and releases it.
void TakeDroppedFiles(uintptr_t drop);

// The script command that switches keyboard and mouse input (slot 35, input_commands.cpp).
int EngineFlags();
