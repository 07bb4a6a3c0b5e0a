// headless.cpp: the backend without a display. Windows are records, presents only feed the
// capture of platform.cpp, message boxes print "msgbox: <caption> | <text>" to standard error and
// are answered by the --answer rule, and the clock may be virtual (--fixed-step).
#include <cstdio>
#include <string>

#include "../backend.h"
#include "../posix/posix.h"

namespace {

struct HeadlessState {
  PlatDisplayMode desktop{1920, 1080, 32, 60};
  int cursorX = 0, cursorY = 0;
  PlatWindow* focused = nullptr;
};
HeadlessState headless;

int Init(const PlatOptions* options) {
  headless = HeadlessState();
  headless.desktop.width = options->desktopWidth;
  headless.desktop.height = options->desktopHeight;
  PlatUseVirtualClock(options->fixedStep != 0);
  return 0;
}

void Shutdown() { PlatUseVirtualClock(false); }

int CreateWindow(PlatWindow*) { return 0; }

void DestroyWindow(PlatWindow* window) {
  if (headless.focused == window) headless.focused = nullptr;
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
void PumpEvents(uint32_t) {}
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

int GetMonitors(PlatMonitor* out, int maxCount) {
  if (maxCount < 1) return 1;
  PlatRect bounds{0, 0, headless.desktop.width, headless.desktop.height};
  out[0] = PlatMonitor{bounds, bounds, 1};
  return 1;
}

void GetCursorPos(int* x, int* y) {
  *x = headless.cursorX;
  *y = headless.cursorY;
}

void ShowCursor(bool) {}

}  // namespace

const PlatBackend kHeadlessBackend = {
    "headless",    Init,         Shutdown,       CreateWindow, DestroyWindow,  ShowWindow,
    SetTitle,      SetClientSize, Raise,         PumpEvents,   Present,        MessageBox,
    ButtonBox,     GetDesktopMode, GetWorkArea, GetMonitors,    GetCursorPos, ShowCursor,
};
