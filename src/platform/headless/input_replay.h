// input_replay.h: the timed input events that the headless backend replays (--input FILE), and
// the reader of their text format (docs/input-replay.md). Reading checks every line; a bad file
// is refused with its line number, never half replayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ReplayKind {
  KeyDown, KeyUp,            // a = virtual-key code
  Move,                      // a, b = client position in the main window
  ButtonDown, ButtonUp,      // a = 1 left, 2 right, 4 middle (the key slot of the button)
  Wheel,                     // a = signed delta, 120 per notch away from the user
  Drop,                      // paths (UTF-8)
  Activate, Deactivate,
  SysCommand,                // a = SC_* code or a menu item number (close box: SC_CLOSE)
  Command,                   // a = menu command identifier
  Resize,                    // a, b = new client size
  CaptionDoubleClick,
  PadDown, PadUp,            // a = device, b = input (0..3 directions, 4.. buttons)
  Menu,                      // a = the id a popup menu answers (0: dismissed); used once
  MenuBar,                   // a = command id chosen from the main window's menu bar
  Tray,                      // a = the tray icon's mouse message (WM_LBUTTONDOWN, ...)
};

struct ReplayEvent {
  uint64_t frame = 0;  // delivered before the input snapshot of this frame (1 = the first)
  int line = 0;
  ReplayKind kind = ReplayKind::KeyDown;
  int a = 0, b = 0;
  std::vector<std::string> paths;
};

// Reads the events of `text`. Returns 0, or -1 with `error` set to "LINE: what is wrong".
int ParseInputReplay(const std::string& text, std::vector<ReplayEvent>* out, std::string* error);
// Reads the file; -1 with `error` set to "FILE:LINE: what is wrong" or "FILE: cannot read".
int LoadInputReplay(const char* path, std::vector<ReplayEvent>* out, std::string* error);
