// headless.cpp: the backend without a display. Windows are records, presents only feed the
// capture of platform.cpp, message boxes print "msgbox: <caption> | <text>" to standard error and
// are answered by the --answer rule, the clock may be virtual (--fixed-step), and --input FILE
// replays timed input events as a desktop would deliver them. Sound is pulled by the frames'
// time and kept for --audio-out (audio_capture.cpp). The desktop is a row of monitors
// (--monitors) with a fixed list of display modes each, and windows have a fixed frame model,
// so tests of placement and full screen see exact numbers. Menus, cursors, icons and the tray
// icon are the records platform.cpp keeps; a popup menu prints its items and is answered by the
// replay's `menu` events.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/posix.h"
#include "platform/headless/audio_capture.h"
#include "platform/headless/input_replay.h"

namespace {

struct Monitor {
  int left = 0;                     // its top is at 0; monitors stand side by side
  int nativeWidth = 0, nativeHeight = 0;
  PlatDisplayMode current{};        // the native size at 32 bits until full screen switches it
  std::vector<PlatDisplayMode> modes;
};

struct HeadlessState {
  std::vector<Monitor> monitors;
  int cursorX = 0, cursorY = 0;  // screen position; starts at the desktop's top-left corner
  PlatWindow* focused = nullptr;
  PlatWindow* main = nullptr;    // the window replayed events go to
  std::vector<ReplayEvent> replay;
  size_t nextEvent = 0;
  size_t nextMenuEvent = 0;      // the first `menu` event no popup has used yet
  int controllers = 0;           // one more than the highest device the replay uses
  std::string clipboard;         // the run's own clipboard (UTF-8)
  bool clipboardHasText = false;
};
HeadlessState headless;

// ---------------------------------------------------------------------------------------------
// Monitors and their display modes

// The sizes a monitor offers when its native size holds them (besides the native size itself).
const int kModeSizes[][2] = {
    {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 800},
    {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200},
    {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160},
};
constexpr int kMaxMonitorSide = 16384;

// Every table size that fits the native size, plus the native size, at 32 and at 16 bits: the
// 32-bit modes first, each group by area from the largest (the wider first on equal areas).
std::vector<PlatDisplayMode> ModesOf(int width, int height) {
  std::vector<PlatDisplayMode> sizes;
  bool nativeListed = false;
  for (const auto& size : kModeSizes) {
    if (size[0] > width || size[1] > height) continue;
    sizes.push_back(PlatDisplayMode{size[0], size[1], 32, 60});
    nativeListed = nativeListed || (size[0] == width && size[1] == height);
  }
  if (!nativeListed) sizes.push_back(PlatDisplayMode{width, height, 32, 60});
  std::sort(sizes.begin(), sizes.end(), [](const PlatDisplayMode& a, const PlatDisplayMode& b) {
    int64_t areaA = int64_t(a.width) * a.height, areaB = int64_t(b.width) * b.height;
    return areaA != areaB ? areaA > areaB : a.width > b.width;
  });
  std::vector<PlatDisplayMode> modes = sizes;
  for (PlatDisplayMode mode : sizes) {
    mode.bitsPerPixel = 16;
    modes.push_back(mode);
  }
  return modes;
}

// One side of "WxH": 1 to 16384, digits only.
bool ParseSide(const std::string& text, int* out) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxMonitorSide) return false;
  *out = value;
  return true;
}

// Reads "WxH[,WxH...]" (1 to PLAT_MAX_MONITORS entries) into monitors placed left to right.
bool ParseMonitors(const std::string& text, std::vector<Monitor>* out) {
  out->clear();
  size_t start = 0;
  int left = 0;
  while (true) {
    size_t end = text.find(',', start);
    std::string entry = text.substr(start, end == std::string::npos ? end : end - start);
    size_t cross = entry.find_first_of("xX");
    Monitor monitor;
    if (cross == std::string::npos || out->size() == size_t(PLAT_MAX_MONITORS) ||
        !ParseSide(entry.substr(0, cross), &monitor.nativeWidth) ||
        !ParseSide(entry.substr(cross + 1), &monitor.nativeHeight))
      return false;
    monitor.left = left;
    left += monitor.nativeWidth;
    monitor.current = PlatDisplayMode{monitor.nativeWidth, monitor.nativeHeight, 32, 60};
    monitor.modes = ModesOf(monitor.nativeWidth, monitor.nativeHeight);
    out->push_back(std::move(monitor));
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

PlatRect MonitorRect(const Monitor& monitor) {
  return PlatRect{monitor.left, 0, monitor.left + monitor.current.width, monitor.current.height};
}

int GetMonitors(PlatRect* out, int max) {
  int count = std::min(max, int(headless.monitors.size()));
  for (int i = 0; i < count; ++i) out[i] = MonitorRect(headless.monitors[size_t(i)]);
  return count;
}

void MonitorName(int monitor, std::string* name) {
  *name = "Headless monitor " + std::to_string(monitor + 1);
}

bool GetDisplayMode(int monitor, int index, PlatDisplayMode* out) {
  const std::vector<PlatDisplayMode>& modes = headless.monitors[size_t(monitor)].modes;
  if (size_t(index) >= modes.size()) return false;
  *out = modes[size_t(index)];
  return true;
}

bool GetCurrentDisplayMode(int monitor, PlatDisplayMode* out) {
  *out = headless.monitors[size_t(monitor)].current;
  return true;
}

// ---------------------------------------------------------------------------------------------

int Init(const PlatOptions* options) {
  headless = HeadlessState();
  std::string monitors = options->monitors && *options->monitors ? options->monitors : "1920x1080";
  if (!ParseMonitors(monitors, &headless.monitors)) {
    fprintf(stderr,
            "qalmir: bad --monitors value: %s (expected WxH[,WxH...]: 1 to %d monitors, each "
            "side 1 to %d)\n",
            monitors.c_str(), PLAT_MAX_MONITORS, kMaxMonitorSide);
    return -1;
  }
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

// A full screen that switched its monitor's mode gives the native mode back.
void RestoreMode(PlatWindow* window) {
  if (!window->modeSwitched) return;
  Monitor& monitor = headless.monitors[size_t(window->fullscreenMonitor)];
  monitor.current = PlatDisplayMode{monitor.nativeWidth, monitor.nativeHeight, 32, 60};
  window->modeSwitched = false;
}

void DestroyWindow(PlatWindow* window) {
  RestoreMode(window);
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

// The frame of a desktop with a 26-pixel caption and 3-pixel borders; a sizing frame adds 4.
void GetFrameSize(PlatWindow*, uint32_t style, PlatRect* out) {
  *out = PlatRect{0, 0, 0, 0};
  if ((style & WS_CAPTION) == WS_CAPTION) *out = PlatRect{3, 26, 3, 3};
  if (style & WS_THICKFRAME) {
    out->left += 4;
    out->top += 4;
    out->right += 4;
    out->bottom += 4;
  }
}

// A maximised window's outer rectangle is its monitor's work area (the whole monitor here).
void Maximize(PlatWindow* window) {
  if (!window->maximized)
    window->beforeMaximize = PlatWindowPlace{window->x, window->y, window->clientWidth,
                                             window->clientHeight, window->style};
  window->maximized = true;
  if (window->fullscreen) return;  // it keeps covering its monitor until it leaves full screen
  PlatRect area = MonitorRect(headless.monitors[size_t(PlatMonitorOfWindow(window, nullptr))]);
  PlatRect frame;
  GetFrameSize(window, window->style, &frame);
  int width = area.right - area.left - frame.left - frame.right;
  int height = area.bottom - area.top - frame.top - frame.bottom;
  PlatSetClientRect(window, area.left + frame.left, area.top + frame.top, std::max(1, width),
                    std::max(1, height));
}

void Restore(PlatWindow* window) {
  if (!window->maximized) return;
  window->maximized = false;
  if (window->fullscreen) return;
  const PlatWindowPlace& normal = window->beforeMaximize;
  PlatSetClientRect(window, normal.x, normal.y, normal.width, normal.height);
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
      Maximize(window);
      Focus(window);
      break;
    default:  // show, show normally, restore
      window->visible = true;
      window->minimized = false;
      if (command == SW_RESTORE) Restore(window);
      Focus(window);
      break;
  }
}

void SetTitle(PlatWindow*) {}

void SetClientSize(PlatWindow* window, int width, int height) {
  PlatSetClientRect(window, window->x, window->y, width, height);
}

void Raise(PlatWindow* window) { Focus(window); }

// ---------------------------------------------------------------------------------------------
// Full screen and placement

int EnterFullscreen(PlatWindow* window, int monitor, const PlatDisplayMode* mode) {
  // A window moving from one full screen to another keeps what it was before the first.
  if (window->fullscreen) {
    RestoreMode(window);
  } else {
    window->beforeFullscreen = PlatWindowPlace{window->x, window->y, window->clientWidth,
                                               window->clientHeight, window->style};
  }
  Monitor& target = headless.monitors[size_t(monitor)];
  if (mode) {
    target.current = PlatDisplayMode{mode->width, mode->height, mode->bitsPerPixel, 60};
    window->modeSwitched = true;
  }
  window->fullscreen = true;
  window->fullscreenMonitor = monitor;
  PlatSetClientRect(window, target.left, 0, target.current.width, target.current.height);
  return 0;
}

void LeaveFullscreen(PlatWindow* window) {
  RestoreMode(window);
  window->fullscreen = false;
  const PlatWindowPlace& before = window->beforeFullscreen;
  window->style = before.style;
  PlatSetClientRect(window, before.x, before.y, before.width, before.height);
}

void MoveWindow(PlatWindow* window, int x, int y) {
  PlatSetClientRect(window, x, y, window->clientWidth, window->clientHeight);
}

// The desktop keeps the style, limits and order platform.cpp stored; nothing draws them.
void SetStyle(PlatWindow*) {}
void SetSizeLimits(PlatWindow*) {}
void SetOrder(PlatWindow*, int, PlatWindow*) {}
void SetForeground(PlatWindow* window) { Focus(window); }
void Flash(PlatWindow*, int, int) {}
int SetShape(PlatWindow*, const PlatRect*, int) { return 0; }

void SetCursorPos(int x, int y) {
  headless.cursorX = x;
  headless.cursorY = y;
}

// A user's resize stops at the limits the window set, as a window manager keeps it there.
int Clamp(int size, int low, int high) {
  if (low && size < low) size = low;
  if (high && size > high) size = high;
  return size;
}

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
    case ReplayKind::Activate:
      Focus(main);
      PlatStackOnTop(main);
      break;
    case ReplayKind::Deactivate: Focus(nullptr); break;
    case ReplayKind::SysCommand:
      if (main) PlatQueueMessage(main, WM_SYSCOMMAND, uintptr_t(event.a), 0);
      break;
    case ReplayKind::Command:
      if (main) PlatQueueMessage(main, WM_COMMAND, uintptr_t(event.a), 0);
      break;
    case ReplayKind::Resize:
      if (!main || main->fullscreen) break;  // a full-screen window has no border to drag
      PlatSetClientRect(main, main->x, main->y, Clamp(event.a, main->minWidth, main->maxWidth),
                        Clamp(event.b, main->minHeight, main->maxHeight));
      break;
    case ReplayKind::CaptionDoubleClick:
      if (main) PlatQueueMessage(main, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
      break;
    case ReplayKind::PadDown: PlatSetControllerInput(event.a, event.b, true); break;
    case ReplayKind::PadUp: PlatSetControllerInput(event.a, event.b, false); break;
    case ReplayKind::Menu: break;  // answers a popup menu instead (TrackPopupMenu)
    case ReplayKind::MenuBar:
      // A player can only choose what the bar offers.
      if (main && PlatMenuHasCommand(PlatGetWindowMenu(main), uint32_t(event.a)))
        PlatQueueMessage(main, WM_COMMAND, uintptr_t(event.a), 0);
      break;
    case ReplayKind::Tray: PlatTrayClicked(uint32_t(event.a)); break;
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

// Nobody types here: the --answer-text text stands for what the player would type, and without
// it the player keeps the initial text. Either is cut to the limit like typing would be.
int InputBox(PlatWindow*, const std::string& caption, const std::string& message,
             const std::string& initial, int, std::string* result) {
  fprintf(stderr, "msgbox: %s | %s\n", OneLine(caption).c_str(), OneLine(message).c_str());
  fflush(stderr);
  const char* answer = PlatHeadlessAnswerText();
  *result = answer ? answer : initial;
  return 1;
}

int SetClipboard(const std::string& text) {
  headless.clipboard = text;
  headless.clipboardHasText = true;
  return 0;
}

bool GetClipboard(std::string* text) {
  if (!headless.clipboardHasText) return false;
  *text = headless.clipboard;
  return true;
}

// The primary monitor's native mode: a full-screen switch is not the desktop's mode.
void GetDesktopMode(PlatDisplayMode* out) {
  const Monitor& primary = headless.monitors[0];
  *out = PlatDisplayMode{primary.nativeWidth, primary.nativeHeight, 32, 60};
}

bool GetWorkArea(PlatRect* out) {
  *out = MonitorRect(headless.monitors[0]);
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

// ---------------------------------------------------------------------------------------------
// Menus, cursors, icons, tray: records only

void SetMenu(PlatWindow*) {}

// Prints the menu, then answers with the first `menu` event due by this frame that no popup used
// yet. An id the menu does not offer (or offers disabled) cannot be chosen: the player dismissed
// the menu, and the answer is 0.
uint32_t TrackPopupMenu(PlatWindow*, PlatMenu* menu, int, int) {
  fprintf(stderr, "menu: popup %s\n", PlatDescribeMenu(menu).c_str());
  fflush(stderr);
  std::vector<ReplayEvent>& replay = headless.replay;
  size_t& next = headless.nextMenuEvent;
  while (next < replay.size() && replay[next].kind != ReplayKind::Menu) ++next;
  if (next == replay.size() || replay[next].frame > PlatInputFrame()) return 0;
  uint32_t id = uint32_t(replay[next++].a);
  return id && PlatMenuHasCommand(menu, id) ? id : 0;
}

int CreateCursor(PlatCursor*) { return 0; }  // every shape exists
void DestroyCursor(PlatCursor*) {}
void SetWindowCursor(PlatWindow*) {}
void SetIcon(PlatWindow*) {}
int ShowTrayIcon(PlatWindow*, const uint8_t*, const std::string&) { return 0; }
void RemoveTrayIcon() {}

}  // namespace

const PlatBackend kHeadlessBackend = {
    .name = "headless",
    .init = Init,
    .shutdown = Shutdown,
    .createWindow = CreateWindow,
    .destroyWindow = DestroyWindow,
    .showWindow = ShowWindow,
    .setTitle = SetTitle,
    .setClientSize = SetClientSize,
    .raise = Raise,
    .pumpEvents = PumpEvents,
    .present = Present,
    .updateOverlay = nullptr,  // nothing is shown
    .messageBox = MessageBox,
    .buttonBox = ButtonBox,
    .inputBox = InputBox,
    .setClipboard = SetClipboard,
    .getClipboard = GetClipboard,
    .getDesktopMode = GetDesktopMode,
    .getWorkArea = GetWorkArea,
    .getCursorPos = GetCursorPos,
    .showCursor = ShowCursor,
    .countControllers = CountControllers,
    .allowScreenSaver = AllowScreenSaver,
    .beginMove = BeginMove,
    .getMonitors = GetMonitors,
    .monitorName = MonitorName,
    .getDisplayMode = GetDisplayMode,
    .getCurrentDisplayMode = GetCurrentDisplayMode,
    .enterFullscreen = EnterFullscreen,
    .leaveFullscreen = LeaveFullscreen,
    .getFrameSize = GetFrameSize,
    .moveWindow = MoveWindow,
    .setStyle = SetStyle,
    .setSizeLimits = SetSizeLimits,
    .setOrder = SetOrder,
    .setForeground = SetForeground,
    .flash = Flash,
    .setShape = SetShape,
    .setCursorPos = SetCursorPos,
    .setMenu = SetMenu,
    .trackPopupMenu = TrackPopupMenu,
    .createCursor = CreateCursor,
    .destroyCursor = DestroyCursor,
    .setWindowCursor = SetWindowCursor,
    .setIcon = SetIcon,
    .showTrayIcon = ShowTrayIcon,
    .removeTrayIcon = RemoveTrayIcon,
    .gpu = nullptr,  // no GPU
    .audio = &kHeadlessAudio,
};
