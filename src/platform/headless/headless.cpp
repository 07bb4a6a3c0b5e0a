// headless.cpp: the backend without a display. Windows are records, presents only feed the
// capture of platform.cpp, message boxes print "msgbox: <caption> | <text>" to standard error and
// are answered by the --answer rule, the clock may be virtual (--fixed-step), and --input FILE
// replays timed input events as a desktop would deliver them. Sound is pulled by the frames'
// time and kept for --audio-out (audio_capture.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/posix.h"
#include "platform/headless/audio_capture.h"
#include "platform/headless/input_replay.h"

namespace {

struct HeadlessState {
  PlatDisplayMode desktop{1920, 1080, 32, 60};
  int cursorX = 0, cursorY = 0;  // screen position; starts at the desktop's top-left corner
  PlatWindow* focused = nullptr;
  PlatWindow* main = nullptr;    // the window replayed events go to
  std::vector<ReplayEvent> replay;
  size_t nextEvent = 0;
  int controllers = 0;           // one more than the highest device the replay uses
};
HeadlessState headless;

int Init(const PlatOptions* options) {
  headless = HeadlessState();
  headless.desktop.width = options->desktopWidth;
  headless.desktop.height = options->desktopHeight;
  if (options->inputPath) {
    std::string error;
    if (LoadInputReplay(options->inputPath, &headless.replay, &error) != 0) {
      fprintf(stderr, "qalmir: %s\n", error.c_str());
      headless.replay.clear();
      return -1;
    }
    for (const ReplayEvent& event : headless.replay)
      if ((event.kind == ReplayKind::PadDown || event.kind == ReplayKind::PadUp) &&
          event.a + 1 > headless.controllers)
        headless.controllers = event.a + 1;
  }
  PlatUseVirtualClock(options->fixedStep != 0);
  HeadlessAudioStart(options->audioOutPath);
  return 0;
}

void Shutdown() {
  HeadlessAudioFinish();  // platform.cpp wrote the file already; this closes what is left
  PlatUseVirtualClock(false);
  headless.replay.clear();
}

int CreateWindow(PlatWindow* window) {
  if (window->isMain && !headless.main) headless.main = window;
  return 0;
}

void DestroyWindow(PlatWindow* window) {
  if (headless.focused == window) headless.focused = nullptr;
  if (headless.main == window) headless.main = nullptr;
}

// The window that is shown first (or raised) takes the focus, as a desktop would give it.
void Focus(PlatWindow* window) {
  if (headless.focused == window) return;
  if (headless.focused) PlatQueueMessage(headless.focused, WM_ACTIVATE, WA_INACTIVE, 0);
  headless.focused = window;
  if (window) PlatQueueMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
}

void ShowWindow(PlatWindow* window, int command) {
  switch (command) {
    case SW_HIDE:
      window->visible = false;
      if (headless.focused == window) Focus(nullptr);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      window->visible = true;
      window->minimized = true;
      if (headless.focused == window) Focus(nullptr);
      break;
    case SW_MAXIMIZE:
      window->visible = true;
      window->minimized = false;
      window->maximized = true;
      Focus(window);
      break;
    default:  // show, show normally, restore
      window->visible = true;
      window->minimized = false;
      if (command == SW_RESTORE) window->maximized = false;
      Focus(window);
      break;
  }
}

void SetTitle(PlatWindow*) {}
void SetClientSize(PlatWindow*) {}
void Raise(PlatWindow* window) { Focus(window); }

// ---------------------------------------------------------------------------------------------
// Replay

inline intptr_t MakeLParam(int low, int high) {
  return intptr_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}

bool IsDown(uint8_t vk) {
  uint8_t state[256];
  PlatGetKeyboardState(state);
  return state[vk] & 0x80;
}

void ReplayKey(int vk, bool down) {
  // A generic modifier code stands for its left key, as a keyboard has no "generic" key.
  uint8_t key = uint8_t(vk);
  if (key == VK_SHIFT) key = VK_LSHIFT;
  if (key == VK_CONTROL) key = VK_LCONTROL;
  if (key == VK_MENU) key = VK_LMENU;
  PlatSetKeyDown(key, down);
  PlatUpdateModifierKeys();
  if (!headless.focused) return;
  uint8_t reported = PlatMessageKey(key);
  // With Alt held, and for F10 and Alt themselves, the system reports "system" keys.
  bool system = IsDown(VK_MENU) || reported == VK_MENU || reported == VK_F10;
  uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PlatQueueMessage(headless.focused, message, reported, down ? 1 : intptr_t(0xC0000001u));
}

// Mouse messages go to the main window while the cursor is over its client area, or while a
// button is held (the window has captured the mouse).
bool MouseGoesToMain(int* clientX, int* clientY) {
  PlatWindow* window = headless.main;
  if (!window) return false;
  *clientX = headless.cursorX - window->x;
  *clientY = headless.cursorY - window->y;
  bool inside = *clientX >= 0 && *clientY >= 0 && *clientX < window->clientWidth &&
                *clientY < window->clientHeight;
  return inside || IsDown(VK_LBUTTON) || IsDown(VK_RBUTTON) || IsDown(VK_MBUTTON);
}

void ReplayButton(int slot, bool down) {
  int x = 0, y = 0;
  bool toMain = MouseGoesToMain(&x, &y);  // taken before the change: a release goes where the press went
  PlatSetKeyDown(uint8_t(slot), down);
  if (!toMain) return;
  uint32_t message = slot == 1 ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                     : slot == 2 ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                 : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
  PlatQueueMessage(headless.main, message, 0, MakeLParam(x, y));
}

void Replay(const ReplayEvent& event) {
  PlatWindow* main = headless.main;
  int x = 0, y = 0;
  switch (event.kind) {
    case ReplayKind::KeyDown: ReplayKey(event.a, true); break;
    case ReplayKind::KeyUp: ReplayKey(event.a, false); break;
    case ReplayKind::Move:
      if (!main) break;
      headless.cursorX = main->x + event.a;
      headless.cursorY = main->y + event.b;
      if (MouseGoesToMain(&x, &y)) PlatQueueMessage(main, WM_MOUSEMOVE, 0, MakeLParam(x, y));
      break;
    case ReplayKind::ButtonDown: ReplayButton(event.a, true); break;
    case ReplayKind::ButtonUp: ReplayButton(event.a, false); break;
    case ReplayKind::Wheel:
      if (main) PlatQueueMessage(main, WM_MOUSEWHEEL, uintptr_t(uint16_t(event.a)) << 16, 0);
      break;
    case ReplayKind::Drop:
      if (main) PlatQueueMessage(main, WM_DROPFILES, PlatCreateDrop(event.paths), 0);
      break;
    case ReplayKind::Activate: Focus(main); break;
    case ReplayKind::Deactivate: Focus(nullptr); break;
    case ReplayKind::SysCommand:
      if (main) PlatQueueMessage(main, WM_SYSCOMMAND, uintptr_t(event.a), 0);
      break;
    case ReplayKind::Command:
      if (main) PlatQueueMessage(main, WM_COMMAND, uintptr_t(event.a), 0);
      break;
    case ReplayKind::Resize:
      if (!main) break;
      main->clientWidth = event.a;
      main->clientHeight = event.b;
      PlatQueueMessage(main, WM_SIZE, 0, MakeLParam(event.a, event.b));
      break;
    case ReplayKind::CaptionDoubleClick:
      if (main) PlatQueueMessage(main, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
      break;
    case ReplayKind::PadDown: PlatSetControllerInput(event.a, event.b, true); break;
    case ReplayKind::PadUp: PlatSetControllerInput(event.a, event.b, false); break;
  }
}

// Delivers every event timed at or before the frame whose input is taken next.
void PumpEvents(uint32_t) {
  uint64_t frame = PlatInputFrame();
  while (headless.nextEvent < headless.replay.size() &&
         headless.replay[headless.nextEvent].frame <= frame)
    Replay(headless.replay[headless.nextEvent++]);
}
void Present(PlatWindow*, const void*, int, int, int, int, int) {}

// Line breaks of the text are written as the two characters "\n" so a box stays one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

int MessageBox(PlatWindow*, const std::string& text, const std::string& caption, uint32_t type) {
  fprintf(stderr, "msgbox: %s | %s\n", OneLine(caption).c_str(), OneLine(text).c_str());
  fflush(stderr);
  return PlatMessageBoxAnswer(type, PlatHeadlessAnswerRule());
}

int ButtonBox(PlatWindow*, const std::string& text, const std::string& caption,
              const PlatButton* buttons, int count) {
  fprintf(stderr, "msgbox: %s | %s\n", OneLine(caption).c_str(), OneLine(text).c_str());
  fflush(stderr);
  for (int i = 0; i < count; ++i)
    if (buttons[i].isCancel) return buttons[i].id;
  return buttons[count - 1].id;
}

void GetDesktopMode(PlatDisplayMode* out) { *out = headless.desktop; }

bool GetWorkArea(PlatRect* out) {
  *out = PlatRect{0, 0, headless.desktop.width, headless.desktop.height};
  return true;
}

void GetCursorPos(int* x, int* y) {
  *x = headless.cursorX;
  *y = headless.cursorY;
}

void ShowCursor(bool) {}

int CountControllers() { return headless.controllers; }

void AllowScreenSaver(bool) {}

void BeginMove(PlatWindow*) {}  // nobody holds a mouse button to move the window with

}  // namespace

const PlatBackend kHeadlessBackend = {
    "headless",    Init,         Shutdown,       CreateWindow, DestroyWindow,  ShowWindow,
    SetTitle,      SetClientSize, Raise,         PumpEvents,   Present,        MessageBox,
    ButtonBox,     GetDesktopMode, GetWorkArea, GetCursorPos, ShowCursor,
    CountControllers, AllowScreenSaver, BeginMove, nullptr,  // no GPU
    &kHeadlessAudio,
};
