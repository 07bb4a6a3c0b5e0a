// platform.cpp: the backend-neutral half of the platform layer: backend choice, the window
// registry and its stacking order, the one message queue with its default window procedure,
// keyboard state, message-box text conversion, argument checks of the monitor and window
// placement calls, frame capture (--screenshot, --dump-frames) for either backend, and the
// records of menus, cursors, window icons and the tray icon that the backends show.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/audio_capture.h"

namespace {

// The display backend a program registered; it outlives PlatInit and PlatShutdown.
const PlatBackend* displayBackend = nullptr;

struct PlatformCore {
  const PlatBackend* backend = nullptr;
  PlatOptions options;
  std::string screenshotPath, dumpFramesDir, answer, audioOutPath;
  std::string answerText;  // --answer-text (which may be empty: hasAnswerText tells)
  bool hasAnswerText = false;
  std::vector<PlatWindow*> windows;  // live windows, in creation order
  // Live windows from the top down, hidden ones included; topmost windows come first.
  std::vector<PlatWindow*> stack;
  std::deque<PlatMsg> queue;         // guarded by queueMutex
  uint8_t keyboard[256] = {};
  uint8_t controllers[PLAT_MAX_CONTROLLERS * PLAT_CONTROLLER_INPUTS] = {};
  int cursorCount = 0;
  std::map<uintptr_t, std::vector<std::string>> drops;  // open drop handles and their paths
  uintptr_t nextDrop = 1;
  // Capture of the main window's presented pictures, kept while --screenshot or --dump-frames
  // is on: the last picture as presented, where it was presented (client pixels), and the same
  // picture with the overlay drawn on it (one buffer reused from capture to capture).
  std::vector<uint8_t> lastPicture;
  int lastWidth = 0, lastHeight = 0, lastX = 0, lastY = 0;
  std::vector<uint8_t> composite;
  bool lastComposed = false;  // the last capture is `composite` rather than `lastPicture`
  // The frame number of the last dumped picture and how many pictures that frame has dumped: a
  // second picture of one frame (a movie frame over it) is named with a suffix, not written over
  // the first.
  uint64_t dumpFrame = 0;
  unsigned dumpsInFrame = 0;
  // The tray icon as the engine last set it (kept when the desktop cannot show it).
  bool trayShown = false;
  PlatWindow* trayOwner = nullptr;
  std::vector<uint8_t> trayPicture;  // 16 x 16 BGRA; empty: the program's own icon
  std::string trayTooltip;           // Shift-JIS
};
PlatformCore core;
// Menus and cursors are the engine's objects and may be made before PlatInit or outlive a
// backend, so they are listed apart from the record PlatInit resets.
struct PlatObjects {
  std::vector<PlatMenu*> menus;
  std::vector<PlatCursor*> cursors;
};
PlatObjects objects;
// The frames build menus and set cursors while the message pump reads them (a replayed menu-bar
// choice, a window's cursor): both hold this lock around the lists and the menus' items.
std::recursive_mutex objectsMutex;
// Posts come from any thread; the queue's lock lives outside the record that PlatInit resets.
std::mutex queueMutex;
std::condition_variable queueSignal;
// Written by the thread that runs the frames, read by the message pump of the main thread.
std::atomic<uint64_t> inputFrame{1};

// The largest client side a window takes: WM_SIZE carries sizes in 16 bits, and no display
// shows more.
constexpr int kMaxClientSide = 16384;
// A shape of more rectangles than this is refused (a picture's shape is one rectangle per run
// of opaque pixels, far fewer than this for any picture the engine loads).
constexpr int kMaxShapeRects = 1 << 20;

void StackRemove(PlatWindow* window) {
  auto found = std::find(core.stack.begin(), core.stack.end(), window);
  if (found != core.stack.end()) core.stack.erase(found);
}

// Topmost windows stay ahead of the others: the first normal window's place in the list.
size_t FirstNormalPlace() {
  size_t place = 0;
  while (place < core.stack.size() && (core.stack[place]->exStyle & WS_EX_TOPMOST)) ++place;
  return place;
}

// Puts the window on top of its group (the topmost windows, or the normal ones).
void StackToTop(PlatWindow* window) {
  StackRemove(window);
  size_t place = (window->exStyle & WS_EX_TOPMOST) ? 0 : FirstNormalPlace();
  core.stack.insert(core.stack.begin() + ptrdiff_t(place), window);
}

void StackBehind(PlatWindow* window, PlatWindow* other) {
  StackRemove(window);
  auto found = std::find(core.stack.begin(), core.stack.end(), other);
  size_t place = std::max(size_t(found - core.stack.begin()) + 1, FirstNormalPlace());
  core.stack.insert(core.stack.begin() + ptrdiff_t(std::min(place, core.stack.size())), window);
}

bool DisplayReachable() {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

void RemoveQueuedFor(PlatWindow* window) {
  std::lock_guard<std::mutex> hold(queueMutex);
  core.queue.erase(std::remove_if(core.queue.begin(), core.queue.end(),
                                  [window](const PlatMsg& m) { return m.window == window; }),
                   core.queue.end());
}

bool TakeQueued(PlatMsg* out, bool remove) {
  std::lock_guard<std::mutex> hold(queueMutex);
  if (core.queue.empty()) return false;
  *out = core.queue.front();
  if (remove) core.queue.pop_front();
  return true;
}

std::string ToUtf8(const char* sjis) {
  std::string out;
  PlatSjisToUtf8(sjis ? sjis : "", sjis ? strlen(sjis) : 0, &out);
  return out;
}

bool CaptureOn() { return !core.screenshotPath.empty() || !core.dumpFramesDir.empty(); }

// Draws the window's overlay frame on the captured picture (kept in `composite`): at its client
// rectangle less the picture's own position, cut to the picture. The sums are made in 64 bits:
// the rectangle's corner may lie anywhere.
void ComposeOverlay(const PlatWindow* window) {
  core.composite.assign(core.lastPicture.begin(), core.lastPicture.end());
  const int64_t left = int64_t(window->overlayX) - core.lastX;
  const int64_t top = int64_t(window->overlayY) - core.lastY;
  const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(left + window->overlayWidth, core.lastWidth);
  const int64_t y1 = std::min<int64_t>(top + window->overlayHeight, core.lastHeight);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t rowBytes = size_t(x1 - x0) * 4;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* from = &window->overlayPixels[(size_t(y - top) * size_t(window->overlayWidth) +
                                                  size_t(x0 - left)) * 4];
    memcpy(&core.composite[(size_t(y) * size_t(core.lastWidth) + size_t(x0)) * 4], from, rowBytes);
  }
}

// The file name of the next dumped picture: the number of the frame that showed it, so frame N's
// picture is easy to find. The engine has told the input replay the next frame's number by the
// time a frame presents, so the frame is one less (pictures before the first frame are frame 0).
// A second picture of the same frame gets "_001" and so on: '_' sorts after '.', so sorted names
// keep the order the pictures came in. Names never go back (the replay's count is set again after
// a pause of the scripts): a lower number continues the last frame's suffixes.
std::string NextDumpName() {
  const uint64_t next = inputFrame;
  const uint64_t frame = next > 0 ? next - 1 : 0;
  if (core.dumpsInFrame == 0 || frame > core.dumpFrame) {
    core.dumpFrame = frame;
    core.dumpsInFrame = 0;
  }
  char name[64];
  const unsigned long long shownFrame = core.dumpFrame;
  if (core.dumpsInFrame == 0)
    snprintf(name, sizeof name, "/frame%06llu.png", shownFrame);
  else
    snprintf(name, sizeof name, "/frame%06llu_%03u.png", shownFrame, core.dumpsInFrame);
  ++core.dumpsInFrame;
  return name;
}

// Takes the main window's picture as it shows now: the last presented one, with the overlay on
// it while the overlay has a frame. --dump-frames writes each one; --screenshot writes the last.
void CaptureShown(const PlatWindow* window) {
  core.lastComposed = window->overlayShown && !window->overlayPixels.empty();
  if (core.lastComposed) ComposeOverlay(window);
  if (core.dumpFramesDir.empty()) return;
  std::string name = NextDumpName();
  const std::vector<uint8_t>& shown = core.lastComposed ? core.composite : core.lastPicture;
  PlatWritePng((core.dumpFramesDir + name).c_str(), shown.data(), core.lastWidth, core.lastHeight,
               core.lastWidth * 4);
}

// A present of the main window: its picture is kept packed, with the place it went to.
void CapturePicture(const PlatWindow* window, const void* bgra, int width, int height, int stride,
                    int dstX, int dstY) {
  if (!CaptureOn()) return;
  core.lastWidth = width;
  core.lastHeight = height;
  core.lastX = dstX;
  core.lastY = dstY;
  core.lastPicture.resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    memcpy(&core.lastPicture[size_t(y) * width * 4],
           static_cast<const uint8_t*>(bgra) + size_t(y) * stride, size_t(width) * 4);
  CaptureShown(window);
}

// A new overlay frame of the main window: the last picture with it. Before any present the
// window shows black, so the base is a black picture of the client size at the origin.
void CaptureOverlayFrame(const PlatWindow* window) {
  if (!CaptureOn()) return;
  if (core.lastPicture.empty()) {
    core.lastWidth = window->clientWidth;
    core.lastHeight = window->clientHeight;
    core.lastX = core.lastY = 0;
    core.lastPicture.assign(size_t(core.lastWidth) * core.lastHeight * 4, 0);
    for (size_t i = 3; i < core.lastPicture.size(); i += 4) core.lastPicture[i] = 0xFF;
  }
  CaptureShown(window);
}

// The quad's corner as a client pixel; a corner no window reaches is held at a far edge.
int QuadCorner(double value) {
  if (std::isnan(value)) return 0;
  return int(std::lround(std::clamp(value, -1e9, 1e9)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void PlatRegisterDisplayBackend(const PlatBackend* backend) { displayBackend = backend; }

int PlatInit(const PlatOptions* options) {
  {
    std::lock_guard<std::mutex> hold(queueMutex);
    core = PlatformCore();
  }
  inputFrame = 1;
  if (options) core.options = *options;
  const char* forced = getenv("QALMIR_PLATFORM");
  bool headless = core.options.headless || (forced && strcmp(forced, "headless") == 0) ||
                  !DisplayReachable();
  core.options.headless = headless;
  // Capture paths are taken relative to the folder the engine was started from: the engine
  // moves into the game folder later.
  if (core.options.screenshotPath) core.screenshotPath = PlatAbsolutePath(core.options.screenshotPath);
  if (core.options.dumpFramesDir) {
    core.dumpFramesDir = PlatAbsolutePath(core.options.dumpFramesDir);
    PlatCreateDirectory(core.dumpFramesDir.c_str());
  }
  if (core.options.answer) core.answer = core.options.answer;
  core.hasAnswerText = core.options.answerText != nullptr;
  core.answerText = core.hasAnswerText ? core.options.answerText : "";
  if (core.options.audioOutPath) {
    core.audioOutPath = PlatAbsolutePath(core.options.audioOutPath);
    core.options.audioOutPath = core.audioOutPath.c_str();
  }
  core.options.screenshotPath = core.options.dumpFramesDir = core.options.answer = nullptr;
  core.options.answerText = nullptr;
  if (!headless && !displayBackend) {
    fprintf(stderr, "qalmir: this program has no display backend; use --headless\n");
    return -1;
  }
  core.backend = headless ? &kHeadlessBackend : displayBackend;
  if (core.backend->init(&core.options) != 0) {
    core.backend = nullptr;
    return -1;
  }
  return 0;
}

int PlatShutdown() {
  if (!core.backend) return 0;
  while (!core.windows.empty()) PlatDestroyWindow(core.windows.back());
  PlatRemoveTrayIcon();
  // The records stay for the engine to destroy; what the backend made for them ends with it.
  {
    std::lock_guard<std::recursive_mutex> hold(objectsMutex);
    for (PlatCursor* cursor : objects.cursors) core.backend->destroyCursor(cursor);
  }
  int result = 0;
  if (!core.screenshotPath.empty()) {
    if (core.lastPicture.empty()) {
      fprintf(stderr, "qalmir: no picture was presented; %s not written\n",
              core.screenshotPath.c_str());
      result = -1;
    } else if (PlatWritePng(core.screenshotPath.c_str(),
                            (core.lastComposed ? core.composite : core.lastPicture).data(),
                            core.lastWidth, core.lastHeight, core.lastWidth * 4) != 0) {
      fprintf(stderr, "qalmir: cannot write %s\n", core.screenshotPath.c_str());
      result = -1;
    }
  }
  // The --audio-out file fails the run like the screenshot (the backend would only report it).
  if (core.backend == &kHeadlessBackend && HeadlessAudioFinish() != 0) result = -1;
  core.backend->shutdown();
  core.backend = nullptr;
  core.drops.clear();  // drops no window procedure took
  std::lock_guard<std::mutex> hold(queueMutex);
  core.queue.clear();
  return result;
}

int PlatAudioOpen(int rate, int channels, PlatAudioCallback callback, void* user) {
  if (!core.backend || !core.backend->audio || !callback || rate <= 0 || rate > 384000 ||
      channels < 1 || channels > 2)
    return -1;
  return core.backend->audio->open(rate, channels, callback, user);
}

void PlatAudioPause(bool pause) {
  if (core.backend && core.backend->audio) core.backend->audio->pause(pause);
}

void PlatAudioClose() {
  if (core.backend && core.backend->audio) core.backend->audio->close();
}

void PlatAudioPump(uint32_t ms) {
  if (core.backend && core.backend->audio) core.backend->audio->pump(ms);
}

const char* PlatBackendName() { return core.backend ? core.backend->name : "none"; }
bool PlatIsHeadless() { return core.backend == &kHeadlessBackend; }

// ---------------------------------------------------------------------------------------------
// Windows

PlatWindow* PlatCreateWindow(const PlatWindowDesc* desc) {
  if (!core.backend) return nullptr;
  auto* window = new PlatWindow;
  window->className = desc->className ? desc->className : "";
  window->title = desc->title ? desc->title : "";
  window->proc = desc->proc;
  window->userData = desc->userData;
  window->clientWidth = std::clamp(desc->clientWidth, 1, kMaxClientSide);
  window->clientHeight = std::clamp(desc->clientHeight, 1, kMaxClientSide);
  window->style = desc->style;
  window->exStyle = desc->exStyle;
  window->isMain = desc->isMain;
  // The position asked for is the outer corner; the record keeps the client origin.
  PlatRect frame, work;
  PlatGetFrameSize(nullptr, window->style, &frame);
  if (desc->x == PLAT_CENTERED) {
    if (PlatGetWorkArea(&work)) {
      int outerWidth = window->clientWidth + frame.left + frame.right;
      int outerHeight = window->clientHeight + frame.top + frame.bottom;
      window->x = work.left + (work.right - work.left - outerWidth) / 2 + frame.left;
      window->y = work.top + (work.bottom - work.top - outerHeight) / 2 + frame.top;
    }
  } else {
    window->x = desc->x + frame.left;
    window->y = desc->y + frame.top;
  }
  if (core.backend->createWindow(window) != 0) {
    delete window;
    return nullptr;
  }
  core.windows.push_back(window);
  core.stack.push_back(window);  // hidden, so below the others until it is shown
  if (window->proc) window->proc(window, WM_CREATE, 0, 0);
  return window;
}

bool PlatIsWindow(PlatWindow* window) {
  return window &&
         std::find(core.windows.begin(), core.windows.end(), window) != core.windows.end();
}

void PlatDestroyWindow(PlatWindow* window) {
  if (!PlatIsWindow(window) || window->destroying) return;
  // Marked first, so that a window procedure reacting to WM_DESTROY cannot destroy the same
  // window twice; it still finds its record during the message.
  window->destroying = true;
  if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
  // Clicks on a tray icon whose owner is gone would reach nobody: the icon goes with it.
  if (core.trayOwner == window) PlatRemoveTrayIcon();
  core.windows.erase(std::find(core.windows.begin(), core.windows.end(), window));
  StackRemove(window);
  core.backend->destroyWindow(window);
  RemoveQueuedFor(window);
  delete window;
}

void PlatShowWindow(PlatWindow* window, int showCommand) {
  if (!PlatIsWindow(window)) return;
  core.backend->showWindow(window, showCommand);
  // A command that shows and activates the window also raises it.
  if (showCommand != SW_HIDE && showCommand != SW_MINIMIZE && showCommand != SW_SHOWMINIMIZED)
    StackToTop(window);
}

bool PlatIsWindowVisible(PlatWindow* window) { return PlatIsWindow(window) && window->visible; }
bool PlatIsMinimized(PlatWindow* window) { return PlatIsWindow(window) && window->minimized; }
bool PlatIsMaximized(PlatWindow* window) { return PlatIsWindow(window) && window->maximized; }

void PlatSetWindowTitle(PlatWindow* window, const char* titleSjis) {
  if (!PlatIsWindow(window)) return;
  window->title = titleSjis ? titleSjis : "";
  core.backend->setTitle(window);
}

void PlatSetClientSize(PlatWindow* window, int width, int height) {
  // In full screen the window covers its monitor whatever size is asked for.
  if (!PlatIsWindow(window) || window->fullscreen) return;
  core.backend->setClientSize(window, std::clamp(width, 1, kMaxClientSide),
                              std::clamp(height, 1, kMaxClientSide));
}

void PlatGetClientSize(PlatWindow* window, int* width, int* height) {
  bool live = PlatIsWindow(window);
  *width = live ? window->clientWidth : 0;
  *height = live ? window->clientHeight : 0;
}

void* PlatGetWindowUserData(PlatWindow* window) {
  return PlatIsWindow(window) ? window->userData : nullptr;
}

PlatWindow* PlatFindWindow(const char* className) {
  for (PlatWindow* window : core.windows)
    if (window->className == className) return window;
  return nullptr;
}

void PlatBringToFront(PlatWindow* window) {
  if (!PlatIsWindow(window)) return;
  if (window->minimized) core.backend->showWindow(window, SW_RESTORE);
  core.backend->raise(window);
  StackToTop(window);
}

// ---------------------------------------------------------------------------------------------
// Message queue

void PlatQueueMessage(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> hold(queueMutex);
    core.queue.push_back(PlatMsg{window, message, wParam, lParam});
  }
  queueSignal.notify_one();
}

void PlatPostMessage(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PlatQueueMessage(window, message, wParam, lParam);
}

void PlatPostQuitMessage(int exitCode) {
  PlatQueueMessage(nullptr, WM_QUIT, uintptr_t(exitCode), 0);
}

bool PlatPeekMessage(PlatMsg* out, bool remove) {
  if (core.backend) {
    core.backend->pumpEvents(0);
    PlatServiceActivationRequests();
  }
  return TakeQueued(out, remove);
}

bool PlatGetMessage(PlatMsg* out) {
  while (!PlatPeekMessage(out, true)) {
    if (core.backend && !PlatIsHeadless()) {
      core.backend->pumpEvents(10);
    } else {
      std::unique_lock<std::mutex> hold(queueMutex);
      queueSignal.wait_for(hold, std::chrono::milliseconds(10));
    }
  }
  return out->message != WM_QUIT;
}

void PlatTranslateMessage(const PlatMsg*) {
  // Character messages are produced by the backends directly (text input events).
}

intptr_t PlatDispatchMessage(const PlatMsg* msg) {
  if (!msg->window || !PlatIsWindow(msg->window)) return 0;
  PlatWindowProc proc = msg->window->proc ? msg->window->proc : PlatDefWindowProc;
  return proc(msg->window, msg->message, msg->wParam, msg->lParam);
}

intptr_t PlatSendMessage(PlatWindow* window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) {
  PlatMsg msg{window, message, wParam, lParam};
  return PlatDispatchMessage(&msg);
}

intptr_t PlatDefWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) {
  (void)lParam;
  switch (message) {
    case WM_CLOSE:
      PlatDestroyWindow(window);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) PlatPostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION && PlatIsWindow(window) && core.backend)
        core.backend->beginMove(window);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: PlatPostMessage(window, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: PlatShowWindow(window, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: PlatShowWindow(window, SW_MAXIMIZE); return 0;
        case SC_RESTORE: PlatShowWindow(window, SW_RESTORE); return 0;
        default: return 0;
      }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Input

void PlatSetKeyDown(uint8_t virtualKey, bool down) {
  core.keyboard[virtualKey] = down ? 0x80 : 0;
}

uint8_t PlatMessageKey(uint8_t vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

void PlatUpdateModifierKeys() {
  core.keyboard[VK_SHIFT] = (core.keyboard[VK_LSHIFT] | core.keyboard[VK_RSHIFT]) & 0x80;
  core.keyboard[VK_CONTROL] = (core.keyboard[VK_LCONTROL] | core.keyboard[VK_RCONTROL]) & 0x80;
  core.keyboard[VK_MENU] = (core.keyboard[VK_LMENU] | core.keyboard[VK_RMENU]) & 0x80;
}
void PlatGetKeyboardState(uint8_t state[256]) { memcpy(state, core.keyboard, 256); }
void PlatSetKeyboardState(const uint8_t state[256]) { memcpy(core.keyboard, state, 256); }

void PlatGetCursorPos(int* x, int* y) {
  *x = *y = 0;
  if (core.backend) core.backend->getCursorPos(x, y);
}

void PlatScreenToClient(PlatWindow* window, int* x, int* y) {
  if (!PlatIsWindow(window)) return;
  *x = int(std::lround((*x - window->x) * window->pixelScale));
  *y = int(std::lround((*y - window->y) * window->pixelScale));
}

int PlatShowCursor(bool show) {
  core.cursorCount += show ? 1 : -1;
  if (core.backend) core.backend->showCursor(core.cursorCount >= 0);
  return core.cursorCount;
}

bool PlatIsCursorShown() { return core.cursorCount >= 0; }

void PlatAllowScreenSaver(bool allow) {
  if (core.backend) core.backend->allowScreenSaver(allow);
}

int PlatCountControllers() { return core.backend ? core.backend->countControllers() : 0; }

void PlatGetControllerState(uint8_t state[PLAT_MAX_CONTROLLERS * PLAT_CONTROLLER_INPUTS]) {
  memcpy(state, core.controllers, sizeof core.controllers);
}

void PlatSetControllerInput(int device, int input, bool down) {
  if (device < 0 || device >= PLAT_MAX_CONTROLLERS || input < 0 || input >= PLAT_CONTROLLER_INPUTS)
    return;
  core.controllers[device * PLAT_CONTROLLER_INPUTS + input] = down ? 0x80 : 0;
}

void PlatClearController(int device) {
  if (device < 0 || device >= PLAT_MAX_CONTROLLERS) return;
  memset(&core.controllers[device * PLAT_CONTROLLER_INPUTS], 0, PLAT_CONTROLLER_INPUTS);
}

void PlatSetInputFrame(uint64_t frame) { inputFrame = frame; }
uint64_t PlatInputFrame() { return inputFrame; }

// ---------------------------------------------------------------------------------------------
// Dropped files

uintptr_t PlatCreateDrop(const std::vector<std::string>& pathsUtf8) {
  uintptr_t handle = core.nextDrop++;
  core.drops[handle] = pathsUtf8;
  return handle;
}

uint32_t PlatDropCount(uintptr_t drop) {
  auto found = core.drops.find(drop);
  return found == core.drops.end() ? 0 : uint32_t(found->second.size());
}

bool PlatDropPath(uintptr_t drop, uint32_t index, std::string* pathSjis) {
  auto found = core.drops.find(drop);
  if (found == core.drops.end() || index >= found->second.size()) return false;
  const std::string& path = found->second[index];
  PlatUtf8ToSjis(path.data(), path.size(), pathSjis);
  return true;
}

void PlatDropFinish(uintptr_t drop) { core.drops.erase(drop); }

// ---------------------------------------------------------------------------------------------
// Present and message boxes

void PlatPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                 int dstX, int dstY) {
  if (!PlatIsWindow(window) || !bgra || width <= 0 || height <= 0) return;
  if (int64_t(strideBytes) < int64_t(width) * 4) return;  // rows would overlap or run past
  if (window->isMain) CapturePicture(window, bgra, width, height, strideBytes, dstX, dstY);
  core.backend->present(window, bgra, width, height, strideBytes, dstX, dstY);
}

int PlatOverlayShow(PlatWindow* window, int x, int y, int width, int height) {
  if (!PlatIsWindow(window) || width <= 0 || height <= 0 || width > kMaxClientSide ||
      height > kMaxClientSide)
    return -1;
  // A frame of another size cannot be drawn in the new rectangle.
  if (width != window->overlayWidth || height != window->overlayHeight)
    window->overlayPixels.clear();
  window->overlayShown = true;
  window->overlayX = x;
  window->overlayY = y;
  window->overlayWidth = width;
  window->overlayHeight = height;
  return 0;
}

int PlatOverlayFrame(PlatWindow* window, const void* bgra, int strideBytes) {
  if (!PlatIsWindow(window) || !window->overlayShown || !bgra ||
      int64_t(strideBytes) < int64_t(window->overlayWidth) * 4)
    return -1;
  const int width = window->overlayWidth, height = window->overlayHeight;
  window->overlayPixels.resize(size_t(width) * height * 4);  // kept from frame to frame
  for (int y = 0; y < height; ++y)
    memcpy(&window->overlayPixels[size_t(y) * width * 4],
           static_cast<const uint8_t*>(bgra) + size_t(y) * strideBytes, size_t(width) * 4);
  if (window->isMain) CaptureOverlayFrame(window);
  if (core.backend->updateOverlay) core.backend->updateOverlay(window);
  return 0;
}

void PlatOverlayHide(PlatWindow* window) {
  if (!PlatIsWindow(window) || !window->overlayShown) return;
  // The frame goes too: shown again, the overlay must not flash the last movie's picture.
  window->overlayShown = false;
  window->overlayPixels.clear();
  window->overlayPixels.shrink_to_fit();
  if (core.backend->updateOverlay) core.backend->updateOverlay(window);
}

bool PlatOverlayShown(PlatWindow* window) { return PlatIsWindow(window) && window->overlayShown; }

// The GPU calls go to the backend's presenter; a backend without one (headless) fails them all
// (deleting does nothing).
static const PlatGpuBackend* Gpu() { return core.backend ? core.backend->gpu : nullptr; }

int PlatGpuOpen(PlatWindow* window, int textureWidth, int textureHeight) {
  if (!PlatIsWindow(window) || !Gpu()) return -1;
  if (textureWidth <= 0 || textureHeight <= 0) return -1;
  return Gpu()->open(window, textureWidth, textureHeight);
}

int PlatGpuPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                   const PlatGpuQuad* quad, int filter) {
  if (!PlatIsWindow(window) || !Gpu() || !bgra || !quad) return -1;
  if (width <= 0 || height <= 0 || int64_t(strideBytes) < int64_t(width) * 4) return -1;
  if (window->isMain)
    CapturePicture(window, bgra, width, height, strideBytes, QuadCorner(quad->x),
                   QuadCorner(quad->y));
  return Gpu()->present(window, bgra, width, height, strideBytes, quad, filter);
}

int PlatGpuReadBack(PlatWindow* window, void* bgra, int width, int height) {
  if (!PlatIsWindow(window) || !Gpu() || !bgra) return -1;
  if (width <= 0 || height <= 0) return -1;
  return Gpu()->readBack(window, bgra, width, height);
}

void PlatGpuClose(PlatWindow* window) {
  if (PlatIsWindow(window) && Gpu()) Gpu()->close(window);
}

int PlatGpuMaxTextureSize() { return Gpu() ? Gpu()->maxTextureSize() : 0; }

PlatGpuTexture PlatGpuCreateTexture(int width, int height, int levels) {
  if (!Gpu() || width <= 0 || height <= 0 || levels < 1) return 0;
  return Gpu()->createTexture(width, height, levels);
}

int PlatGpuUploadTexture(PlatGpuTexture texture, int level, const void* bgra, int width,
                         int height, int strideBytes) {
  if (!Gpu() || !texture || !bgra || strideBytes < width * 4) return -1;
  return Gpu()->uploadTexture(texture, level, bgra, width, height, strideBytes);
}

void PlatGpuDeleteTexture(PlatGpuTexture texture) {
  if (Gpu() && texture) Gpu()->deleteTexture(texture);
}

int PlatGpuClearSurface(int width, int height) {
  if (!Gpu() || width <= 0 || height <= 0) return -1;
  return Gpu()->clearSurface(width, height);
}

int PlatGpuDrawTiles(const PlatGpuTile* tiles, int count, int blendMode, int alpha,
                     const PlatGpuSampling* sampling) {
  if (!Gpu() || count < 0 || (count && !tiles) || !sampling) return -1;
  return Gpu()->drawTiles(tiles, count, blendMode, alpha < 0 ? 0 : alpha > 255 ? 255 : alpha,
                          sampling);
}

int PlatGpuReadSurface(void* bgra, int width, int height) {
  if (!Gpu() || !bgra || width <= 0 || height <= 0) return -1;
  return Gpu()->readSurface(bgra, width, height);
}

int PlatMessageBoxButtons(uint32_t type, int buttons[3]) {
  switch (type & 0xF) {
    case MB_OKCANCEL: buttons[0] = IDOK; buttons[1] = IDCANCEL; return 2;
    case MB_YESNOCANCEL: buttons[0] = IDYES; buttons[1] = IDNO; buttons[2] = IDCANCEL; return 3;
    case MB_YESNO: buttons[0] = IDYES; buttons[1] = IDNO; return 2;
    default: buttons[0] = IDOK; return 1;
  }
}

int PlatMessageBoxAnswer(uint32_t type, const char* rule) {
  int buttons[3];
  int count = PlatMessageBoxButtons(type, buttons);
  int wanted = 0;
  if (rule) {
    if (!strcmp(rule, "yes")) wanted = IDYES;
    if (!strcmp(rule, "no")) wanted = IDNO;
    if (!strcmp(rule, "ok")) wanted = IDOK;
    if (!strcmp(rule, "cancel")) wanted = IDCANCEL;
  }
  for (int i = 0; i < count; ++i)
    if (buttons[i] == wanted) return wanted;
  return buttons[0];
}

int PlatMessageBox(PlatWindow* owner, const char* textSjis, const char* captionSjis,
                   uint32_t type) {
  std::string text = ToUtf8(textSjis), caption = ToUtf8(captionSjis);
  if (!core.backend) {
    fprintf(stderr, "msgbox: %s | %s\n", caption.c_str(), text.c_str());
    return PlatMessageBoxAnswer(type, nullptr);
  }
  return core.backend->messageBox(PlatIsWindow(owner) ? owner : nullptr, text, caption, type);
}

int PlatButtonBox(PlatWindow* owner, const char* textSjis, const char* captionSjis,
                  const PlatButton* buttons, int count) {
  if (count <= 0) return 0;
  std::vector<std::string> labels;
  std::vector<PlatButton> converted(buttons, buttons + count);
  for (int i = 0; i < count; ++i) {
    std::string label = ToUtf8(buttons[i].label);
    label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
    labels.push_back(label);
  }
  for (int i = 0; i < count; ++i) converted[i].label = labels[size_t(i)].c_str();
  std::string text = ToUtf8(textSjis), caption = ToUtf8(captionSjis);
  if (!core.backend) {
    fprintf(stderr, "msgbox: %s | %s\n", caption.c_str(), text.c_str());
    for (const PlatButton& b : converted)
      if (b.isCancel) return b.id;
    return converted.back().id;
  }
  return core.backend->buttonBox(PlatIsWindow(owner) ? owner : nullptr, text, caption,
                                 converted.data(), count);
}

const char* PlatHeadlessAnswerRule() { return core.answer.empty() ? nullptr : core.answer.c_str(); }

const char* PlatHeadlessAnswerText() {
  return core.hasAnswerText ? core.answerText.c_str() : nullptr;
}

std::string PlatLimitSjisBytes(const std::string& utf8, int maxBytes) {
  std::string sjis;
  PlatUtf8ToSjis(utf8.data(), utf8.size(), &sjis);
  if (maxBytes <= 0 || sjis.size() <= size_t(maxBytes)) return sjis;
  size_t end = 0;
  while (end < sjis.size()) {
    const uint8_t lead = uint8_t(sjis[end]);
    const bool pair = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    const size_t next = end + (pair && end + 1 < sjis.size() ? 2 : 1);
    if (next > size_t(maxBytes)) break;
    end = next;
  }
  sjis.resize(end);
  return sjis;
}

int PlatInputBox(PlatWindow* owner, const PlatInputBoxRequest& request, std::string* resultSjis) {
  const std::string caption = ToUtf8(request.captionSjis), message = ToUtf8(request.messageSjis);
  const std::string initial = ToUtf8(request.initialSjis);
  if (!core.backend || !core.backend->inputBox) return -1;
  std::string result;
  const int got = core.backend->inputBox(PlatIsWindow(owner) ? owner : nullptr, caption, message,
                                         initial, request.maxBytes, &result);
  if (got != 1) return -1;
  *resultSjis = PlatLimitSjisBytes(result, request.maxBytes);
  return 1;
}

int PlatSetClipboardText(const char* sjis) {
  if (!core.backend || !core.backend->setClipboard) return -1;
  return core.backend->setClipboard(ToUtf8(sjis));
}

bool PlatGetClipboardText(std::string* sjis) {
  std::string utf8;
  if (!core.backend || !core.backend->getClipboard || !core.backend->getClipboard(&utf8))
    return false;
  sjis->clear();
  PlatUtf8ToSjis(utf8.data(), utf8.size(), sjis);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Displays

void PlatGetDesktopMode(PlatDisplayMode* out) {
  if (core.backend) {
    core.backend->getDesktopMode(out);
  } else {
    *out = PlatDisplayMode{1920, 1080, 32, 60};
  }
}

bool PlatGetWorkArea(PlatRect* out) { return core.backend && core.backend->getWorkArea(out); }

// ---------------------------------------------------------------------------------------------
// Monitors, display modes and full screen

int PlatGetMonitors(PlatRect* out, int max) {
  if (!out || max <= 0) return 0;
  max = std::min(max, PLAT_MAX_MONITORS);
  int count = core.backend ? core.backend->getMonitors(out, max) : 0;
  if (count > 0) return std::min(count, max);
  // Without a list the primary screen stands alone at the desktop's origin.
  PlatDisplayMode desktop;
  PlatGetDesktopMode(&desktop);
  out[0] = PlatRect{0, 0, desktop.width, desktop.height};
  return 1;
}

namespace {

int MonitorCount() {
  PlatRect rects[PLAT_MAX_MONITORS];
  return PlatGetMonitors(rects, PLAT_MAX_MONITORS);
}

bool ValidMonitor(int monitor) { return monitor >= 0 && monitor < MonitorCount(); }

// Distance from a point to a rectangle (0 inside), squared.
int64_t DistanceSquared(const PlatRect& rect, int x, int y) {
  int64_t dx = x < rect.left ? rect.left - x : x >= rect.right ? x - rect.right + 1 : 0;
  int64_t dy = y < rect.top ? rect.top - y : y >= rect.bottom ? y - rect.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

// Whether `mode` is in the monitor's list (width, height and bits; the refresh is not asked).
// The walk is bounded: a list longer than any real display's is cut there.
bool MonitorHasMode(int monitor, const PlatDisplayMode& mode) {
  PlatDisplayMode listed;
  for (int i = 0; i < 4096 && core.backend->getDisplayMode(monitor, i, &listed); ++i)
    if (listed.width == mode.width && listed.height == mode.height &&
        listed.bitsPerPixel == mode.bitsPerPixel)
      return true;
  return false;
}

}  // namespace

int PlatMonitorOfWindow(PlatWindow* window, std::string* name) {
  if (name) name->clear();
  int best = 0;
  if (PlatIsWindow(window)) {
    PlatRect monitors[PLAT_MAX_MONITORS], rect;
    int count = PlatGetMonitors(monitors, PLAT_MAX_MONITORS);
    PlatGetWindowRect(window, &rect);
    int x = rect.left + (rect.right - rect.left) / 2, y = rect.top + (rect.bottom - rect.top) / 2;
    int64_t nearest = INT64_MAX;
    for (int i = 0; i < count; ++i) {
      int64_t distance = DistanceSquared(monitors[i], x, y);
      if (distance < nearest) {
        nearest = distance;
        best = i;
      }
    }
  }
  if (name && core.backend) core.backend->monitorName(best, name);
  return best;
}

bool PlatGetDisplayMode(int monitor, int index, PlatDisplayMode* out) {
  if (!out || !core.backend || index < 0 || !ValidMonitor(monitor)) return false;
  return core.backend->getDisplayMode(monitor, index, out);
}

bool PlatGetCurrentDisplayMode(int monitor, PlatDisplayMode* out) {
  if (!out || !core.backend || !ValidMonitor(monitor)) return false;
  return core.backend->getCurrentDisplayMode(monitor, out);
}

int PlatEnterFullscreen(PlatWindow* window, int monitor, const PlatDisplayMode* mode) {
  if (!PlatIsWindow(window) || !ValidMonitor(monitor)) return -1;
  if (mode && !MonitorHasMode(monitor, *mode)) return -1;
  return core.backend->enterFullscreen(window, monitor, mode);
}

void PlatLeaveFullscreen(PlatWindow* window) {
  if (PlatIsWindow(window) && window->fullscreen) core.backend->leaveFullscreen(window);
}

bool PlatIsFullscreen(PlatWindow* window) { return PlatIsWindow(window) && window->fullscreen; }

// ---------------------------------------------------------------------------------------------
// Window placement, frame, order, shape

void PlatSetClientRect(PlatWindow* window, int x, int y, int width, int height) {
  bool sized = width != window->clientWidth || height != window->clientHeight;
  bool moved = x != window->x || y != window->y;
  window->x = x;
  window->y = y;
  window->clientWidth = width;
  window->clientHeight = height;
  auto pack = [](int low, int high) {
    return intptr_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
  };
  if (sized) PlatQueueMessage(window, WM_SIZE, 0, pack(width, height));
  if (moved) PlatQueueMessage(window, WM_MOVE, 0, pack(x, y));
}

void PlatGetFrameSize(PlatWindow* window, uint32_t style, PlatRect* out) {
  if (!out) return;
  *out = PlatRect{0, 0, 0, 0};
  if (core.backend) core.backend->getFrameSize(PlatIsWindow(window) ? window : nullptr, style, out);
}

void PlatGetWindowRect(PlatWindow* window, PlatRect* out) {
  if (!out) return;
  *out = PlatRect{0, 0, 0, 0};
  if (!PlatIsWindow(window)) return;
  PlatRect frame{0, 0, 0, 0};
  if (!window->fullscreen) PlatGetFrameSize(window, window->style, &frame);
  // The client size is in pixels; the desktop counts in its own units.
  int width = int(std::lround(window->clientWidth / window->pixelScale));
  int height = int(std::lround(window->clientHeight / window->pixelScale));
  *out = PlatRect{window->x - frame.left, window->y - frame.top, window->x + width + frame.right,
                  window->y + height + frame.bottom};
}

void PlatMoveWindow(PlatWindow* window, int x, int y) {
  // In full screen the window stays on its monitor.
  if (!PlatIsWindow(window) || window->fullscreen) return;
  PlatRect frame;
  PlatGetFrameSize(window, window->style, &frame);
  core.backend->moveWindow(window, x + frame.left, y + frame.top);
}

void PlatSetWindowStyle(PlatWindow* window, uint32_t style, uint32_t exStyle) {
  if (!PlatIsWindow(window)) return;
  bool wasTopmost = window->exStyle & WS_EX_TOPMOST;
  window->style = style;
  window->exStyle = exStyle;
  core.backend->setStyle(window);
  if (wasTopmost != bool(exStyle & WS_EX_TOPMOST)) StackToTop(window);
}

void PlatGetWindowStyle(PlatWindow* window, uint32_t* style, uint32_t* exStyle) {
  bool live = PlatIsWindow(window);
  if (style) *style = live ? window->style : 0;
  if (exStyle) *exStyle = live ? window->exStyle : 0;
}

void PlatSetClientSizeLimits(PlatWindow* window, int minWidth, int minHeight, int maxWidth,
                             int maxHeight) {
  if (!PlatIsWindow(window)) return;
  // Negative means no limit, like 0; a maximum below the minimum is raised to it.
  window->minWidth = std::clamp(minWidth, 0, kMaxClientSide);
  window->minHeight = std::clamp(minHeight, 0, kMaxClientSide);
  window->maxWidth = std::clamp(maxWidth, 0, kMaxClientSide);
  window->maxHeight = std::clamp(maxHeight, 0, kMaxClientSide);
  if (window->maxWidth) window->maxWidth = std::max(window->maxWidth, window->minWidth);
  if (window->maxHeight) window->maxHeight = std::max(window->maxHeight, window->minHeight);
  core.backend->setSizeLimits(window);
}

void PlatSetWindowOrder(PlatWindow* window, int order, PlatWindow* other) {
  if (!PlatIsWindow(window)) return;
  if (order == PLAT_ORDER_BEHIND && (!PlatIsWindow(other) || other == window)) return;
  switch (order) {
    case PLAT_ORDER_TOPMOST:
      window->exStyle |= WS_EX_TOPMOST;
      StackToTop(window);
      break;
    case PLAT_ORDER_TOP:
      window->exStyle &= ~WS_EX_TOPMOST;
      StackToTop(window);
      break;
    case PLAT_ORDER_BOTTOM:
      window->exStyle &= ~WS_EX_TOPMOST;
      StackRemove(window);
      core.stack.push_back(window);
      break;
    case PLAT_ORDER_BEHIND:
      window->exStyle &= ~WS_EX_TOPMOST;
      StackBehind(window, other);
      break;
    default:
      return;
  }
  core.backend->setOrder(window, order, other);
}

int PlatStackIndex(PlatWindow* window) {
  if (!PlatIsWindow(window) || !window->visible) return -1;
  int index = 0;
  for (PlatWindow* above : core.stack) {
    if (above == window) return index;
    if (above->visible) ++index;
  }
  return -1;
}

void PlatStackOnTop(PlatWindow* window) {
  if (PlatIsWindow(window)) StackToTop(window);
}

void PlatSetForegroundWindow(PlatWindow* window) {
  if (!PlatIsWindow(window)) return;
  StackToTop(window);
  core.backend->setForeground(window);
}

void PlatFlashWindow(PlatWindow* window, int count, int intervalMs) {
  if (!PlatIsWindow(window)) return;
  core.backend->flash(window, std::max(0, count), std::max(0, intervalMs));
}

int PlatSetWindowShape(PlatWindow* window, const PlatRect* rects, int count) {
  if (!PlatIsWindow(window) || count < 0 || count > kMaxShapeRects || (count && !rects)) return -1;
  for (int i = 0; i < count; ++i)
    if (rects[i].right < rects[i].left || rects[i].bottom < rects[i].top) return -1;
  if (core.backend->setShape(window, rects, count) != 0) return -1;
  window->shape.assign(rects, rects + count);
  return 0;
}

bool PlatHasWindowShape(PlatWindow* window) {
  return PlatIsWindow(window) && !window->shape.empty();
}

void PlatSetCursorPos(int x, int y) {
  if (core.backend) core.backend->setCursorPos(x, y);
}

// ---------------------------------------------------------------------------------------------
// Menus

namespace {

bool IsMenu(PlatMenu* menu) {
  return menu && std::find(objects.menus.begin(), objects.menus.end(), menu) != objects.menus.end();
}

// Whether `menu` can be reached from `from` through submenus (`from` itself included). The menus
// form no cycle (appending refuses one), so the walk ends.
bool Reaches(PlatMenu* from, PlatMenu* menu) {
  if (from == menu) return true;
  for (const PlatMenuItem& item : from->items)
    if (item.submenu && Reaches(item.submenu, menu)) return true;
  return false;
}

// A label as a menu shows it: UTF-8, "&" access-key marks removed and "&&" read as "&".
std::string ShownLabel(const std::string& sjis) {
  std::string utf8 = ToUtf8(sjis.c_str()), out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '&' && i + 1 < utf8.size()) ++i;
    else if (utf8[i] == '&') continue;
    out += utf8[i];
  }
  return out;
}

}  // namespace

PlatMenu* PlatCreateMenu() {
  auto* menu = new PlatMenu;
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  objects.menus.push_back(menu);
  return menu;
}

void PlatDestroyMenu(PlatMenu* menu) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (!IsMenu(menu)) return;
  objects.menus.erase(std::find(objects.menus.begin(), objects.menus.end(), menu));
  for (PlatWindow* window : core.windows)
    if (window->menu == menu) {
      window->menu = nullptr;
      core.backend->setMenu(window);
    }
  // Items that opened it keep their text but open nothing: a dangling submenu would be shown.
  for (PlatMenu* other : objects.menus)
    for (PlatMenuItem& item : other->items)
      if (item.submenu == menu) item.submenu = nullptr;
  delete menu;
}

int PlatAppendMenuItem(PlatMenu* menu, uint32_t flags, uint32_t id, const char* labelSjis,
                       PlatMenu* submenu) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (!IsMenu(menu)) return -1;
  PlatMenuItem item{flags & (PLAT_MENU_DISABLED | PLAT_MENU_CHECKED), id,
                    labelSjis ? labelSjis : "", nullptr};
  if (flags & PLAT_MENU_SEPARATOR) {
    item = PlatMenuItem{PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, 0, std::string(), nullptr};
  } else if (submenu) {
    // A menu that opens itself, directly or further down, would never end.
    if (!IsMenu(submenu) || Reaches(submenu, menu)) return -1;
    item.id = 0;
    item.submenu = submenu;
  }
  menu->items.push_back(std::move(item));
  return 0;
}

int PlatMenuItemCount(PlatMenu* menu) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  return IsMenu(menu) ? int(menu->items.size()) : 0;
}

bool PlatGetMenuItem(PlatMenu* menu, int index, PlatMenuItem* out) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (!IsMenu(menu) || !out || index < 0 || size_t(index) >= menu->items.size()) return false;
  *out = menu->items[size_t(index)];
  return true;
}

void PlatSetWindowMenu(PlatWindow* window, PlatMenu* menu) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (!PlatIsWindow(window) || (menu && !IsMenu(menu))) return;
  window->menu = menu;
  core.backend->setMenu(window);
}

PlatMenu* PlatGetWindowMenu(PlatWindow* window) {
  return PlatIsWindow(window) ? window->menu : nullptr;
}

uint32_t PlatTrackPopupMenu(PlatWindow* owner, PlatMenu* menu, int x, int y) {
  {
    std::lock_guard<std::recursive_mutex> hold(objectsMutex);
    if (!core.backend || !IsMenu(menu)) return 0;
  }
  // Not held while the popup is open: the pump keeps reading the menus meanwhile.
  return core.backend->trackPopupMenu(PlatIsWindow(owner) ? owner : nullptr, menu, x, y);
}

bool PlatMenuHasCommand(PlatMenu* menu, uint32_t id) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (!IsMenu(menu)) return false;
  for (const PlatMenuItem& item : menu->items) {
    if (item.submenu ? PlatMenuHasCommand(item.submenu, id)
                     : !(item.flags & PLAT_MENU_DISABLED) && item.id == id)
      return true;
  }
  return false;
}

std::string PlatDescribeMenu(PlatMenu* menu) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  std::string out;
  if (!IsMenu(menu)) return out;
  for (const PlatMenuItem& item : menu->items) {
    if (!out.empty()) out += ',';
    if (item.flags & PLAT_MENU_SEPARATOR) {
      out += '-';
      continue;
    }
    if (item.flags & PLAT_MENU_DISABLED) out += '!';
    if (item.flags & PLAT_MENU_CHECKED) out += '*';
    out += ShownLabel(item.label);
    if (item.submenu) {
      out += '{' + PlatDescribeMenu(item.submenu) + '}';
    } else {
      out += '=' + std::to_string(item.id);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Cursors and window icons

namespace {

// The largest cursor or icon picture taken; desktops show far smaller ones.
constexpr int kMaxIconSide = 1024;

bool IsCursor(PlatCursor* cursor) {
  return cursor &&
         std::find(objects.cursors.begin(), objects.cursors.end(), cursor) != objects.cursors.end();
}

bool PictureFits(const void* bgra, int width, int height, int strideBytes) {
  return bgra && width > 0 && height > 0 && width <= kMaxIconSide && height <= kMaxIconSide &&
         strideBytes >= width * 4;
}

// Copies a picture into packed rows.
std::vector<uint8_t> PackPicture(const void* bgra, int width, int height, int strideBytes) {
  std::vector<uint8_t> packed(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    memcpy(&packed[size_t(y) * width * 4],
           static_cast<const uint8_t*>(bgra) + size_t(y) * strideBytes, size_t(width) * 4);
  return packed;
}

// Lists the cursor once the backend (if one is running) has made it; null when it could not.
PlatCursor* AdoptCursor(PlatCursor* cursor) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (core.backend && core.backend->createCursor(cursor) != 0) {
    delete cursor;
    return nullptr;
  }
  objects.cursors.push_back(cursor);
  return cursor;
}

}  // namespace

PlatCursor* PlatCreateSystemCursor(int shape) {
  if (shape < PLAT_CURSOR_ARROW || shape > PLAT_CURSOR_HELP) return nullptr;
  auto* cursor = new PlatCursor;
  cursor->shape = shape;
  return AdoptCursor(cursor);
}

PlatCursor* PlatCreateImageCursor(const void* bgra, int width, int height, int strideBytes,
                                  int hotX, int hotY) {
  if (!PictureFits(bgra, width, height, strideBytes)) return nullptr;
  if (hotX < 0 || hotY < 0 || hotX >= width || hotY >= height) return nullptr;
  auto* cursor = new PlatCursor;
  cursor->shape = -1;
  cursor->width = width;
  cursor->height = height;
  cursor->hotX = hotX;
  cursor->hotY = hotY;
  cursor->bgra = PackPicture(bgra, width, height, strideBytes);
  return AdoptCursor(cursor);
}

void PlatSetWindowCursor(PlatWindow* window, PlatCursor* cursor) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (!PlatIsWindow(window) || (cursor && !IsCursor(cursor))) return;
  window->cursor = cursor;
  core.backend->setWindowCursor(window);
}

PlatCursor* PlatGetWindowCursor(PlatWindow* window) {
  return PlatIsWindow(window) ? window->cursor : nullptr;
}

int PlatCursorShape(PlatCursor* cursor) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  return IsCursor(cursor) ? cursor->shape : -1;
}

void PlatDestroyCursor(PlatCursor* cursor) {
  std::lock_guard<std::recursive_mutex> hold(objectsMutex);
  if (!IsCursor(cursor)) return;
  objects.cursors.erase(std::find(objects.cursors.begin(), objects.cursors.end(), cursor));
  for (PlatWindow* window : core.windows)
    if (window->cursor == cursor) {
      window->cursor = nullptr;
      core.backend->setWindowCursor(window);
    }
  if (core.backend) core.backend->destroyCursor(cursor);
  delete cursor;
}

void PlatSetWindowIcon(PlatWindow* window, const void* bgra, int width, int height,
                       int strideBytes) {
  if (!PlatIsWindow(window)) return;
  if (bgra && !PictureFits(bgra, width, height, strideBytes)) return;
  window->icon = bgra ? PackPicture(bgra, width, height, strideBytes) : std::vector<uint8_t>();
  window->iconWidth = bgra ? width : 0;
  window->iconHeight = bgra ? height : 0;
  core.backend->setIcon(window);
}

// ---------------------------------------------------------------------------------------------
// The tray icon

int PlatShowTrayIcon(PlatWindow* owner, const void* bgra16, const char* tooltipSjis) {
  if (!PlatIsWindow(owner)) return -1;
  core.trayShown = true;
  core.trayOwner = owner;
  core.trayPicture = bgra16 ? PackPicture(bgra16, 16, 16, 16 * 4) : std::vector<uint8_t>();
  core.trayTooltip = tooltipSjis ? tooltipSjis : "";
  return core.backend->showTrayIcon(owner, bgra16 ? core.trayPicture.data() : nullptr,
                                    ToUtf8(core.trayTooltip.c_str()));
}

void PlatRemoveTrayIcon() {
  if (!core.trayShown) return;
  core.trayShown = false;
  core.trayOwner = nullptr;
  core.trayPicture.clear();
  core.trayTooltip.clear();
  if (core.backend) core.backend->removeTrayIcon();
}

bool PlatTrayIconShown() { return core.trayShown; }

void PlatTrayClicked(uint32_t mouseMessage) {
  if (core.trayShown && PlatIsWindow(core.trayOwner))
    PlatQueueMessage(core.trayOwner, PLAT_TRAY_MESSAGE, PLAT_TRAY_ICON_ID, intptr_t(mouseMessage));
}
