// input.cpp: the input snapshot before each frame and the per-frame update (see input.h). The
// snapshot reads the platform's keyboard, controller and cursor state; the update turns it into
// hold counters and press counts, hides the cursor while the keyboard is used, and drives the
// game-clock pause from window 0's activation.
#include "app/input.h"

#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "gfx/renderer.h"
#include "app/seams.h"
#include "vm/interpreter.h"
#include "vm/vm.h"

InputState gInput;

const uint8_t kKeyboardKeys[117] = {
    0x08, 0x09, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x1B,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D,
    0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D,
    0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
    0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x90, 0x91, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
    0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xE2,
};

namespace {

constexpr int kMouseSlots[] = {1, 2, 4, 5, 6, 7};

bool IsDown(int slot) { return (gInput.keyboardState[slot] & 0x80) != 0; }

// The key state machine of one slot.
void StepSlot(int slot) {
  bool down = IsDown(slot);
  uint8_t& phase = gInput.keyPhase[slot];
  int64_t& held = gInput.keyHeld[slot];
  if (phase == kPhaseDown) {
    if (down) {
      ++held;
    } else {
      held = -1;
      phase = kPhaseUp;
    }
  } else {  // up (no path of the engine leaves any other phase)
    if (down) {
      held = 1;
      phase = kPhaseDown;
      ++gInput.keyPressCount[slot];
    } else {
      --held;
    }
  }
}

// --trace-input: one line per input that went down or up in this frame.
void TraceTransitions() {
  DisplayWindow* main = gEngine.windows[0];
  for (int slot = 1; slot < kInputSlotCount; ++slot) {
    int64_t held = gInput.keyHeld[slot];
    if (held != 1 && held != -1) continue;
    if (gInput.keyPressCount[slot] == 0) continue;  // never down: the first frame counts it up
    if (slot == 7) continue;  // movement comes and goes with every mouse move
    const char* edge = held == 1 ? "down" : "up";
    unsigned long long frame = (unsigned long long)gInput.frame;
    if (slot == 1 || slot == 2 || slot == 4) {
      fprintf(stderr, "input: frame %llu button %d %s at %d,%d\n", frame, slot, edge,
              main ? main->cursorX : 0, main ? main->cursorY : 0);
    } else if (slot == 5 || slot == 6) {
      if (held == 1) fprintf(stderr, "input: frame %llu wheel %s\n", frame, slot == 5 ? "up" : "down");
    } else if (slot < kKeyCodeCount) {
      fprintf(stderr, "input: frame %llu key 0x%02X %s\n", frame, slot, edge);
    } else {
      int device = (slot - kControllerBase) / PLAT_CONTROLLER_INPUTS;
      int input = (slot - kControllerBase) % PLAT_CONTROLLER_INPUTS;
      fprintf(stderr, "input: frame %llu controller %d input %d %s\n", frame, device, input, edge);
    }
  }
}

void ApplyCursorChange() {
  if (gInput.cursorChange == kCursorShow && gInput.systemCursorHidden) {
    PlatShowCursor(true);
    gInput.systemCursorHidden = false;
  } else if (gInput.cursorChange == kCursorHide && !gInput.systemCursorHidden) {
    PlatShowCursor(false);
    gInput.systemCursorHidden = true;
  }
  gInput.cursorChange = kCursorNoChange;
}

// Window 0 hides the cursor a while after keys were last held, and shows it again on the first
// sign of the mouse.
void UpdateCursorHiding() {
  DisplayWindow* window = gEngine.windows[0];
  if (!window || !gInput.cursorAutoHide) return;
  if (gInput.keyHeld[0] > 0) {
    window->cursorHidden = true;
    window->cursorHiddenSince = gEngine.frameTime;
  }
  if (!window->cursorHidden) return;
  uint32_t hideAt = window->cursorHiddenSince + gInput.cursorHideDelay;
  if (int32_t(gEngine.frameTime - hideAt) > 0 && gInput.cursorVisible == 1) {
    gInput.cursorChange = kCursorHide;
    gInput.cursorVisible = 0;
  }
  bool mouseSeen = window->cursorOutside || gEngine.menuBarShowing ||
                   (gInput.keyHeld[7] > 0 && window->showOnMove) ||
                   ((gInput.keyHeld[1] > 0 || gInput.keyHeld[2] > 0 || gInput.keyHeld[4] > 0) &&
                    window->showOnClick) ||
                   ((gInput.keyHeld[5] > 0 || gInput.keyHeld[6] > 0) && window->showOnWheel);
  if (mouseSeen) {
    window->cursorHidden = false;
    if (gInput.cursorVisible == 0) {
      gInput.cursorChange = kCursorShow;
      gInput.cursorVisible = 1;
    }
  }
}

void ReadCursorPositions() {
  int screenX = 0, screenY = 0;
  PlatGetCursorPos(&screenX, &screenY);
  for (int i = 0; i < kDisplayWindowCount; ++i) {
    DisplayWindow* window = gEngine.windows[i];
    if (!window) continue;
    if (!window->hwnd) {
      window->cursorX = window->cursorY = 0;
      window->cursorOutside = true;
      continue;
    }
    int x = screenX, y = screenY;
    PlatScreenToClient(window->hwnd, &x, &y);
    if (i == 0) {
      int offsetX = 0, offsetY = 0;
      GetPictureOffset(&offsetX, &offsetY);
      x -= offsetX;
      y -= offsetY;
      if (gEngine.displayWidth > 0 && gEngine.displayHeight > 0) {
        x = int(int64_t(x) * window->width / gEngine.displayWidth);
        y = int(int64_t(y) * window->height / gEngine.displayHeight);
      }
    }
    window->cursorX = x;
    window->cursorY = y;
    window->cursorOutside = x < 0 || y < 0 || x >= window->width || y >= window->height;
  }
}

}  // namespace

void ResetInputState() { gInput = InputState(); }

void TakeInputSnapshot() {
  gInput.activeWindow = -1;
  for (int i = 0; i < kDisplayWindowCount; ++i) {
    if (gEngine.windows[i] && gEngine.windows[i]->active) {
      gInput.activeWindow = i;
      break;
    }
  }
  if (gInput.activeWindow < 0) {
    // Nothing of ours has the focus: every key reads up, and keys still held somewhere else
    // are forgotten rather than remembered as held.
    memset(gInput.keyboardState, 0, sizeof gInput.keyboardState);
    uint8_t none[kKeyCodeCount] = {};
    PlatSetKeyboardState(none);
    return;
  }
  PlatGetKeyboardState(gInput.keyboardState);
  PlatGetControllerState(gInput.keyboardState + kControllerBase);
  ReadCursorPositions();
}

void UpdateInput() {
  ++gInput.frame;
  // 1. Mouse buttons, wheel and movement.
  if (gInput.mouseInputEnabled) {
    if (gInput.activeWindow >= 0) {
      DisplayWindow* active = gEngine.windows[gInput.activeWindow];
      bool fullscreen = gInput.activeWindow == 0 && gEngine.fullscreen;
      bool maximized = PlatIsMaximized(active->hwnd);
      if (active->cursorOutside && !fullscreen && !maximized) {
        // A click beside the picture (or on the window's frame) never starts a press; a button
        // that went down inside stays held.
        for (int slot : kMouseSlots)
          if (gInput.keyHeld[slot] <= 0) gInput.keyboardState[slot] &= 0x7F;
      } else {
        if (gInput.wheelDelta > 0) gInput.keyboardState[5] |= 0x80;
        if (gInput.wheelDelta < 0) gInput.keyboardState[6] |= 0x80;
        gInput.keyboardState[7] = gInput.mouseMoved;
      }
    }
    for (int slot = 1; slot <= 7; ++slot) StepSlot(slot);
  }
  // 2. The wheel and movement count for one frame.
  gInput.mouseMoved = 0;
  gInput.wheelDelta = 0;
  // 3. Keyboard, "any key" and the controllers.
  if (gInput.keyboardInputEnabled) {
    bool anyDown = false;
    for (uint8_t key : kKeyboardKeys) {
      StepSlot(key);
      anyDown = anyDown || IsDown(key);
    }
    gInput.keyboardState[0] = anyDown ? 0x80 : 0;
    StepSlot(0);
    for (int slot = kControllerBase; slot < kInputSlotCount; ++slot) StepSlot(slot);
  }
  // 4, 5. Cursor hiding, applied once per frame.
  UpdateCursorHiding();
  ApplyCursorChange();
  // The screen-saver switch (set by scripts through BackgroundRun) takes effect here.
  bool allow = !gInterp.screenSaverBlock;
  if (allow != gInput.screenSaverAllowed) {
    gInput.screenSaverAllowed = allow;
    PlatAllowScreenSaver(allow);
  }
  // 6. A minimised window is not active.
  for (DisplayWindow* window : gEngine.windows)
    if (window && window->active && PlatIsMinimized(window->hwnd)) window->active = false;
  // 7. The game clock pauses while window 0 is inactive (unless the game runs in the
  // background, which the interpreter decides).
  DisplayWindow* main = gEngine.windows[0];
  bool mainActive = main && main->active;
  if (mainActive != gInput.window0WasActive) {
    gInput.window0WasActive = mainActive;
    if (gInput.traceInput)
      fprintf(stderr, "input: frame %llu window 0 %s\n", (unsigned long long)gInput.frame,
              mainActive ? "active" : "inactive");
    if (!gInput.clockPausedByDrag) SetGameClockInactive(!mainActive);
  }
  // 8. A drag on the picture moves the window as a drag on its caption would.
  if (gInput.dragRequestWindow > 0) {
    DisplayWindow* window = gEngine.windows[gInput.dragRequestWindow - 1];
    if (window && window->hwnd)
      PlatPostMessage(window->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, gInput.dragRequestPosition);
    gInput.dragRequestWindow = 0;
  }
  if (gInput.traceInput) TraceTransitions();
  // The replay (headless --input) delivers the events of the next frame before its snapshot.
  PlatSetInputFrame(gInput.frame + 1);
}

void ShowCursorNow() {
  gInput.cursorVisible = 1;
  gInput.cursorChange = kCursorShow;
  ApplyCursorChange();
}

namespace {
bool IsSlot(int code) { return code >= 0 && code < kInputSlotCount; }
}  // namespace

int64_t ReadInputState(int code) { return IsSlot(code) ? gInput.keyHeld[code] : 0; }

void WriteInputState(int code, int64_t value) {
  if (!IsSlot(code)) return;
  bool down = gInput.keyPhase[code] == kPhaseDown;
  gInput.keyHeld[code] = (down ? value > 0 : value < 0) ? value : 0;
}

int64_t ReadPressCount(int code) { return IsSlot(code) ? int64_t(gInput.keyPressCount[code]) : 0; }

void WritePressCount(int code, int64_t value) {
  if (IsSlot(code)) gInput.keyPressCount[code] = uint64_t(value);
}

namespace {
// The fields behind the numbered window inputs; null for any other number.
int* WindowInputField(int number) {
  switch (number) {
    case 82: return &gInput.maximizeRequest;
    case 83: return &gInput.minimizeRequest;
    case 84: return &gInput.closeRequest;
    case 85: return &gInput.fullscreenRequest;
    case 110: return &gInput.lastKeyDown;
    case 111: return &gInput.lastClick;
    default: return nullptr;
  }
}
}  // namespace

int64_t ReadWindowInput(int number) {
  if (number == 15) return int64_t(gInput.droppedFiles.size());
  if (number == 97) return int64_t(gInput.lastMenuCommand);
  int* field = WindowInputField(number);
  return field ? *field : 0;
}

void WriteWindowInput(int number, int64_t value) {
  if (number == 15) {
    if (value < 0) value = 0;
    if (uint64_t(value) < gInput.droppedFiles.size()) gInput.droppedFiles.resize(size_t(value));
  } else if (number == 97) {
    gInput.lastMenuCommand = uint64_t(value);
  } else if (int* field = WindowInputField(number)) {
    *field = int(value);
  }
}

const char* DroppedFile(int64_t index, size_t* length) {
  *length = 0;
  if (index < 0 || uint64_t(index) >= gInput.droppedFiles.size()) return nullptr;
  const std::string& path = gInput.droppedFiles[size_t(index)];
  *length = path.size();
  return path.c_str();
}

int CountJoysticks() {
  gInput.joystickCount = PlatCountControllers();
  return gInput.joystickCount;
}

void TakeDroppedFiles(uintptr_t drop) {
  uint32_t count = PlatDropCount(drop);
  if (count > kMaxDroppedFiles) count = kMaxDroppedFiles;
  gInput.droppedFiles.clear();
  gInput.droppedFiles.reserve(count);
  std::string path;
  for (uint32_t i = 0; i < count; ++i)
    if (PlatDropPath(drop, i, &path)) gInput.droppedFiles.push_back(path);
  PlatDropFinish(drop);
  if (gInput.traceInput)
    fprintf(stderr, "input: frame %llu drop of %u files\n", (unsigned long long)gInput.frame + 1,
            count);
}
