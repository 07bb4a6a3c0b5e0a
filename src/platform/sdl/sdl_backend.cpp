// sdl_backend.cpp: the backend with real windows through SDL2. SDL events become the engine's
// window messages (the close box arrives as SC_CLOSE, as on the system the engine was built for),
// key codes become virtual-key codes (key_map.cpp), dropped files become one WM_DROPFILES per
// drop, game controllers feed the controller inputs, and presents are CPU blits into the window
// surface (or go through the GL presenter of gl_presenter.cpp, which gives the window an OpenGL
// native window while it is open). Cursors and icons are in sdl_cursors.cpp, the tray icon in
// sdl_tray.cpp, the input box in sdl_input_box.cpp, menus in sdl_menus.cpp (a window with a menu
// bar holds it above the client area: sizes, mouse positions and presents here are in client
// terms). Windows are high-DPI aware: client sizes and mouse positions are drawable pixels,
// positions on the desktop are SDL's window units. Stacking, shapes and the move request use X11
// directly where SDL has nothing (libX11 and libXext opened at run time).
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/posix/posix.h"
#include "platform/sdl/key_map.h"

namespace {

inline intptr_t MakeLParam(int low, int high) {
  return intptr_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}

PlatWindow* WindowOf(uint32_t sdlWindowId) {
  SDL_Window* native = SDL_GetWindowFromID(sdlWindowId);
  return native ? static_cast<PlatWindow*>(SDL_GetWindowData(native, "plat")) : nullptr;
}

SDL_Window* Native(PlatWindow* window) { return static_cast<SDL_Window*>(window->native); }

// The window the GPU presenter gave an OpenGL native window (SDL may give windows OpenGL for its
// own surface drawing; those are left alone).
PlatWindow* glWindow = nullptr;

// A window asking for attention: the flashes still to come and when the next one is due.
struct Flashing {
  PlatWindow* window;
  int remaining, intervalMs;
  uint32_t next;  // SDL_GetTicks time
};

struct SdlState {
  // The code each held key went down with, so that its release matches even when Num Lock or
  // the layout changed in between.
  uint8_t downKey[SDL_NUM_SCANCODES] = {};
  // Files of a drop in progress (between SDL_DROPBEGIN and SDL_DROPCOMPLETE).
  std::vector<std::string> dropping;
  uint32_t droppingWindow = 0;
  bool inDrop = false;
  SDL_GameController* controllers[PLAT_MAX_CONTROLLERS] = {};
  bool controllerSubsystem = false;
  std::vector<Flashing> flashes;
  // The frame the window manager last drew around a decorated window (desktop units): the frame
  // a style would have while the window itself is borderless or in full screen.
  PlatRect borders{0, 0, 0, 0};
};
SdlState sdl;

// Pixel and unit conversions of a high-DPI window (the scale is 1 elsewhere).
int ToPixels(PlatWindow* window, int units) { return int(std::lround(units * window->pixelScale)); }
int ToUnits(PlatWindow* window, int pixels) {
  return std::max(1, int(std::lround(pixels / window->pixelScale)));
}

// Reads the window's drawable size, and with it how many pixels make one desktop unit.
void ReadPixelSize(PlatWindow* window, int* width, int* height) {
  int unitWidth = 0, unitHeight = 0;
  SDL_GetWindowSize(Native(window), &unitWidth, &unitHeight);
  SDL_GetWindowSizeInPixels(Native(window), width, height);
  if (unitWidth > 0 && *width > 0) window->pixelScale = double(*width) / unitWidth;
  *height -= SdlMenuBarHeight(window);
}

// The bar in desktop units, for placing the native window around the client area.
int BarUnits(PlatWindow* window) {
  int bar = SdlMenuBarHeight(window);
  return bar ? ToUnits(window, bar) : 0;
}

// A window shows the system's frame unless it is a popup without a caption (as it was created).
bool Decorated(uint32_t style) { return !((style & WS_POPUP) && !(style & WS_CAPTION)); }

// Alt with a letter or digit opens the bar's entry of that access key; F10 opens its first.
bool OpenMenuBarByKey(PlatWindow* window, const SDL_Keysym& key) {
  if (!SdlMenuBarHeight(window)) return false;
  if (key.sym == SDLK_F10 && !(key.mod & (KMOD_ALT | KMOD_CTRL | KMOD_SHIFT))) {
    return SdlMenuBarKey(window, 0);
  }
  bool letter = key.sym > 0 && key.sym < 128 && std::isalnum(int(key.sym));
  if (!letter || !(key.mod & KMOD_ALT) || (key.mod & KMOD_CTRL)) return false;
  return SdlMenuBarKey(window, char(key.sym));
}

void TranslateKey(const SDL_KeyboardEvent& event) {
  PlatWindow* window = WindowOf(event.windowID);
  bool down = event.type == SDL_KEYDOWN;
  int scancode = event.keysym.scancode;
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  uint8_t vk;
  if (down) {
    bool jis = SdlLayoutIsJis(SDL_GetKeyFromScancode(SDL_SCANCODE_APOSTROPHE));
    vk = SdlVirtualKey(scancode, event.keysym.sym, event.keysym.mod, jis);
    if (!event.repeat || !sdl.downKey[scancode]) sdl.downKey[scancode] = vk;
    vk = sdl.downKey[scancode];
  } else {
    vk = sdl.downKey[scancode];
    sdl.downKey[scancode] = 0;
  }
  if (!vk) return;
  PlatSetKeyDown(vk, down);
  PlatUpdateModifierKeys();
  if (!window) return;
  if (down && !event.repeat && OpenMenuBarByKey(window, event.keysym)) return;
  // Messages name the generic Shift, Control and Alt codes, as the system's do.
  uint8_t reported = PlatMessageKey(vk);
  // Alt combinations, Alt itself and F10 are "system" keys.
  bool system = (event.keysym.mod & KMOD_ALT) || reported == VK_MENU || reported == VK_F10;
  uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PlatQueueMessage(window, message, reported,
                   down ? intptr_t(event.repeat ? 0x40000001 : 1) : intptr_t(0xC0000001u));
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
  PlatWindow* window = WindowOf(event.windowID);
  if (!window) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: PlatQueueMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      PlatStackOnTop(window);  // the user clicked it or the desktop gave it the focus: it is on top
      PlatQueueMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST: PlatQueueMessage(window, WM_ACTIVATE, WA_INACTIVE, 0); break;
    case SDL_WINDOWEVENT_EXPOSED:
      SdlDrawMenuBar(window);
      PlatQueueMessage(window, WM_PAINT, 0, 0);
      break;
    // Both report only what differs from what the window was last given or told.
    case SDL_WINDOWEVENT_MOVED:
      PlatSetClientRect(window, event.data1, event.data2 + BarUnits(window), window->clientWidth,
                        window->clientHeight);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int width = 0, height = 0;
      ReadPixelSize(window, &width, &height);
      if (width > 0 && height > 0) PlatSetClientRect(window, window->x, window->y, width, height);
      SdlDrawMenuBar(window);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED: window->minimized = true; break;
    // The window manager's own maximise button and restore reach the engine as the system
    // commands they stand for, followed by the size they left, so that the engine fits the
    // picture to it (what the engine asked for itself is marked already and sends nothing).
    case SDL_WINDOWEVENT_MAXIMIZED:
      window->minimized = false;
      if (!window->maximized) {
        window->maximized = true;
        PlatQueueMessage(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        PlatQueueMessage(window, WM_SIZE, 0, MakeLParam(window->clientWidth, window->clientHeight));
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      window->minimized = false;
      if (window->maximized) {
        window->maximized = false;
        PlatQueueMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        PlatQueueMessage(window, WM_SIZE, 0, MakeLParam(window->clientWidth, window->clientHeight));
      }
      break;
    case SDL_WINDOWEVENT_SHOWN:
      window->visible = true;
      SDL_GetWindowPosition(Native(window), &window->x, &window->y);  // where it really went
      window->y += BarUnits(window);
      SdlDrawMenuBar(window);
      break;
    case SDL_WINDOWEVENT_HIDDEN: window->visible = false; break;
    case SDL_WINDOWEVENT_ENTER: SdlCursorWindowEvent(window, true); break;
    case SDL_WINDOWEVENT_LEAVE: SdlCursorWindowEvent(window, false); break;
    default: break;
  }
}

void TranslateButton(const SDL_MouseButtonEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;  // touches come as touch events as well
  PlatWindow* window = WindowOf(event.windowID);
  bool down = event.type == SDL_MOUSEBUTTONDOWN;
  uint8_t vk = 0;
  uint32_t message = 0;
  switch (event.button) {
    case SDL_BUTTON_LEFT: vk = VK_LBUTTON; message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: vk = VK_RBUTTON; message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: vk = VK_MBUTTON; message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default: return;  // slots 5 and 6 belong to the wheel
  }
  int y = window ? ToPixels(window, event.y) - SdlMenuBarHeight(window) : 0;
  if (window && y < 0) {
    // A press on the menu bar is the bar's; a release there only lets go of the button.
    if (down && event.button == SDL_BUTTON_LEFT) SdlMenuBarClick(window, ToPixels(window, event.x), y + SdlMenuBarHeight(window));
    if (!down) PlatSetKeyDown(vk, false);
    return;
  }
  PlatSetKeyDown(vk, down);
  if (window) PlatQueueMessage(window, message, 0, MakeLParam(ToPixels(window, event.x), y));
}

void TranslateWheel(const SDL_MouseWheelEvent& event) {
  PlatWindow* window = WindowOf(event.windowID);
  if (!window || event.which == SDL_TOUCH_MOUSEID) return;
  int notches = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.y : event.y;
  if (notches == 0) return;
  int delta = notches * 120;
  if (delta > 32767) delta = 32767;
  if (delta < -32768) delta = -32768;
  PlatQueueMessage(window, WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(delta))) << 16, 0);
}

// SDL reports a drop file by file; the engine takes one drop with all its files.
void FinishDrop() {
  PlatWindow* window = WindowOf(sdl.droppingWindow);
  if (window && !sdl.dropping.empty())
    PlatQueueMessage(window, WM_DROPFILES, PlatCreateDrop(sdl.dropping), 0);
  sdl.dropping.clear();
  sdl.inDrop = false;
}

void TranslateDrop(const SDL_DropEvent& event) {
  switch (event.type) {
    case SDL_DROPBEGIN:
      sdl.dropping.clear();
      sdl.droppingWindow = event.windowID;
      sdl.inDrop = true;
      break;
    case SDL_DROPFILE:
      if (!sdl.inDrop) sdl.droppingWindow = event.windowID;  // a drop without a bracket
      if (event.file) sdl.dropping.push_back(event.file);
      if (!sdl.inDrop) FinishDrop();
      break;
    case SDL_DROPCOMPLETE: FinishDrop(); break;
    default: break;
  }
  if (event.file) SDL_free(event.file);
}

// ---------------------------------------------------------------------------------------------
// Game controllers: device slots in the order they were connected; a slot is free again once its
// controller is unplugged.

int ControllerSlot(SDL_JoystickID id) {
  for (int i = 0; i < PLAT_MAX_CONTROLLERS; ++i)
    if (sdl.controllers[i] &&
        SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(sdl.controllers[i])) == id)
      return i;
  return -1;
}

void OpenController(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  if (ControllerSlot(SDL_JoystickGetDeviceInstanceID(deviceIndex)) >= 0) return;  // open already
  for (int i = 0; i < PLAT_MAX_CONTROLLERS; ++i) {
    if (sdl.controllers[i]) continue;
    sdl.controllers[i] = SDL_GameControllerOpen(deviceIndex);
    PlatClearController(i);
    return;
  }
}

void CloseController(SDL_JoystickID id) {
  int slot = ControllerSlot(id);
  if (slot < 0) return;
  SDL_GameControllerClose(sdl.controllers[slot]);
  sdl.controllers[slot] = nullptr;
  PlatClearController(slot);
}

// A direction is down while the pad or the left stick (past half its travel) points there.
void UpdateDirections(int slot) {
  SDL_GameController* pad = sdl.controllers[slot];
  const int kHalf = 16384;
  int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
  auto button = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
  PlatSetControllerInput(slot, 0, x < -kHalf || button(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
  PlatSetControllerInput(slot, 1, x > kHalf || button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
  PlatSetControllerInput(slot, 2, y < -kHalf || button(SDL_CONTROLLER_BUTTON_DPAD_UP));
  PlatSetControllerInput(slot, 3, y > kHalf || button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
}

// Buttons 0.. are SDL's controller buttons in their order (A, B, X, Y, back, guide, start,
// sticks, shoulders, pad, ...); the two triggers, pressed past half, follow them.
void TranslateController(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: OpenController(event.cdevice.which); return;
    case SDL_CONTROLLERDEVICEREMOVED: CloseController(event.cdevice.which); return;
    default: break;
  }
  SDL_JoystickID id = event.type == SDL_CONTROLLERAXISMOTION ? event.caxis.which : event.cbutton.which;
  int slot = ControllerSlot(id);
  if (slot < 0) return;
  if (event.type == SDL_CONTROLLERAXISMOTION) {
    int axis = event.caxis.axis;
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
      int button = SDL_CONTROLLER_BUTTON_MAX + (axis - SDL_CONTROLLER_AXIS_TRIGGERLEFT);
      PlatSetControllerInput(slot, 4 + button, event.caxis.value > 16384);
    }
  } else {
    int button = event.cbutton.button;
    if (button < PLAT_CONTROLLER_INPUTS - 4)
      PlatSetControllerInput(slot, 4 + button, event.type == SDL_CONTROLLERBUTTONDOWN);
  }
  UpdateDirections(slot);
}

void AllowScreenSaver(bool allow) {
  if (allow) {
    SDL_EnableScreenSaver();
  } else {
    SDL_DisableScreenSaver();
  }
}

int CountControllers() {
  int count = 0;
  for (SDL_GameController* pad : sdl.controllers) count += pad != nullptr;
  return count;
}

void Translate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(event.key); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(event.button); break;
    case SDL_MOUSEMOTION:
      if (PlatWindow* window = WindowOf(event.motion.windowID)) {
        int y = ToPixels(window, event.motion.y) - SdlMenuBarHeight(window);
        if (y >= 0)  // over the bar the client sees no mouse
          PlatQueueMessage(window, WM_MOUSEMOVE, 0, MakeLParam(ToPixels(window, event.motion.x), y));
      }
      break;
    case SDL_MOUSEWHEEL: TranslateWheel(event.wheel); break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: TranslateDrop(event.drop); break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: TranslateController(event); break;
#if SDL_VERSION_ATLEAST(2, 0, 22)
    // A composition too long for the plain event, left over from an input box: its text is ours.
    case SDL_TEXTEDITING_EXT: SDL_free(event.editExt.text); break;
#endif
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// X11 where SDL has no call: the window manager's move request (moving a window with the held
// button), stacking and window shapes. libX11 is the one SDL has loaded already; it and libXext
// are looked up at run time so the engine needs no link to them.

template <typename Slot>
bool Find(void* library, Slot& slot, const char* name) {
  slot = reinterpret_cast<Slot>(dlsym(library, name));
  return slot != nullptr;
}

struct X11Calls {
  bool tried = false;
  void* library = nullptr;
  unsigned long (*internAtom)(Display*, const char*, int) = nullptr;
  int (*sendEvent)(Display*, unsigned long, int, long, XEvent*) = nullptr;
  int (*ungrabPointer)(Display*, unsigned long) = nullptr;
  unsigned long (*defaultRootWindow)(Display*) = nullptr;
  int (*defaultScreen)(Display*) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*raiseWindow)(Display*, unsigned long) = nullptr;
  int (*lowerWindow)(Display*, unsigned long) = nullptr;
  int (*reconfigureWMWindow)(Display*, unsigned long, int, unsigned, XWindowChanges*) = nullptr;
  int (*moveResizeWindow)(Display*, unsigned long, int, int, unsigned, unsigned) = nullptr;
};
X11Calls x11;

bool LoadX11() {
  if (x11.tried) return x11.library != nullptr;
  x11.tried = true;
  x11.library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11.library) return false;
  void* l = x11.library;
  bool found = Find(l, x11.internAtom, "XInternAtom") && Find(l, x11.sendEvent, "XSendEvent") &&
               Find(l, x11.ungrabPointer, "XUngrabPointer") &&
               Find(l, x11.defaultRootWindow, "XDefaultRootWindow") &&
               Find(l, x11.defaultScreen, "XDefaultScreen") && Find(l, x11.flush, "XFlush") &&
               Find(l, x11.raiseWindow, "XRaiseWindow") && Find(l, x11.lowerWindow, "XLowerWindow") &&
               Find(l, x11.reconfigureWMWindow, "XReconfigureWMWindow") &&
               Find(l, x11.moveResizeWindow, "XMoveResizeWindow");
  if (!found) {
    dlclose(x11.library);
    x11.library = nullptr;
  }
  return x11.library != nullptr;
}

// The X11 display and window of an SDL window; false on other video drivers.
bool X11Of(PlatWindow* window, Display** display, unsigned long* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window->native || !SDL_GetWindowWMInfo(Native(window), &info) ||
      info.subsystem != SDL_SYSWM_X11 || !LoadX11())
    return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

// The shape extension (libXext); the constants are those of X11/extensions/shape.h.
constexpr int kShapeSet = 0, kShapeBounding = 0, kUnsorted = 0;
struct XextCalls {
  bool tried = false;
  void* library = nullptr;
  int (*queryExtension)(Display*, int*, int*) = nullptr;
  void (*combineRectangles)(Display*, unsigned long, int, int, int, XRectangle*, int, int,
                            int) = nullptr;
  void (*combineMask)(Display*, unsigned long, int, int, int, unsigned long, int) = nullptr;
};
XextCalls xext;

bool LoadXext() {
  if (xext.tried) return xext.library != nullptr;
  xext.tried = true;
  xext.library = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!xext.library) return false;
  void* l = xext.library;
  if (!Find(l, xext.queryExtension, "XShapeQueryExtension") ||
      !Find(l, xext.combineRectangles, "XShapeCombineRectangles") ||
      !Find(l, xext.combineMask, "XShapeCombineMask")) {
    dlclose(xext.library);
    xext.library = nullptr;
  }
  return xext.library != nullptr;
}

// Sends a window manager request about the window to the root window (EWMH client message).
void SendWmRequest(Display* display, unsigned long xwindow, const char* type, long a, long b,
                   long c, long d, long e) {
  XEvent request;
  memset(&request, 0, sizeof request);
  request.xclient.type = ClientMessage;
  request.xclient.window = xwindow;
  request.xclient.message_type = x11.internAtom(display, type, 0);
  request.xclient.format = 32;
  request.xclient.data.l[0] = a;
  request.xclient.data.l[1] = b;
  request.xclient.data.l[2] = c;
  request.xclient.data.l[3] = d;
  request.xclient.data.l[4] = e;
  x11.sendEvent(display, x11.defaultRootWindow(display), 0,
                SubstructureRedirectMask | SubstructureNotifyMask, &request);
}

void BeginMove(PlatWindow* window) {
  Display* display = nullptr;
  unsigned long xwindow = 0;
  if (!X11Of(window, &display, &xwindow)) return;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  // The pointer grab of the press is handed to the window manager: a move (8) with the left
  // button (1), asked by an application (1).
  x11.ungrabPointer(display, CurrentTime);
  SendWmRequest(display, xwindow, "_NET_WM_MOVERESIZE", x, y, 8, 1, 1);
  x11.flush(display);
  // The window manager owns the press from here and the engine's loop never stopped: the move
  // is over as far as the engine is concerned.
  PlatSetKeyDown(VK_LBUTTON, false);
  PlatQueueMessage(window, WM_EXITSIZEMOVE, 0, 0);
}

int Init(const PlatOptions* options) {
  if (options->inputPath) {
    fprintf(stderr, "qalmir: --input replays input in headless mode only (add --headless)\n");
    return -1;
  }
  if (options->audioOutPath) {
    fprintf(stderr, "qalmir: --audio-out captures sound in headless mode only (add --headless)\n");
    return -1;
  }
  if (options->monitors && *options->monitors) {
    fprintf(stderr, "qalmir: --monitors sets the monitors of headless mode only (add --headless)\n");
    return -1;
  }
  sdl = SdlState();
  PlatUseVirtualClock(false);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in a terminal ends the engine
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  // A press that activates the window is also a click, as on the system the games were made for.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "qalmir: cannot open the display: %s\n", SDL_GetError());
    return -1;
  }
  // Keys are keys: no input method composes text from them until a text field asks for it.
  SDL_StopTextInput();
  // Controllers are optional: without the subsystem the game simply sees none.
  sdl.controllerSubsystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (sdl.controllerSubsystem)
    for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenController(i);
  return 0;
}

void Shutdown() {
  for (SDL_GameController*& pad : sdl.controllers) {
    if (pad) SDL_GameControllerClose(pad);
    pad = nullptr;
  }
  if (x11.library) dlclose(x11.library);
  x11 = X11Calls();
  if (xext.library) dlclose(xext.library);
  xext = XextCalls();
  sdl.flashes.clear();
  SdlMenusShutdown();
  SdlAudioShutdown();
  SDL_Quit();
}

int CreateWindow(PlatWindow* window) {
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (window->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if ((window->style & WS_POPUP) && !(window->style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
  if (window->exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (window->exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
  std::string title;
  PlatSjisToUtf8(window->title.data(), window->title.size(), &title);
  SDL_Window* native = SDL_CreateWindow(title.c_str(), window->x, window->y, window->clientWidth,
                                        window->clientHeight, flags);
  if (!native) {
    fprintf(stderr, "qalmir: cannot create a window: %s\n", SDL_GetError());
    return -1;
  }
  SDL_SetWindowData(native, "plat", window);
  window->native = native;
  SdlApplyIcon(window);
  // The size asked for is in pixels: on a high-DPI display the window takes fewer units.
  int width = 0, height = 0;
  ReadPixelSize(window, &width, &height);
  if (width != window->clientWidth || height != window->clientHeight) {
    SDL_SetWindowSize(native, ToUnits(window, window->clientWidth), ToUnits(window, window->clientHeight));
    ReadPixelSize(window, &width, &height);
  }
  if (width > 0 && height > 0) {
    window->clientWidth = width;
    window->clientHeight = height;
  }
  return 0;
}

void StopFlashing(PlatWindow* window) {
  sdl.flashes.erase(std::remove_if(sdl.flashes.begin(), sdl.flashes.end(),
                                   [window](const Flashing& f) { return f.window == window; }),
                    sdl.flashes.end());
}

void DestroyWindow(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  StopFlashing(window);
  SdlGpuClose(window);
  if (glWindow == window) glWindow = nullptr;
  SdlMenuWindowDestroyed(window);
  if (window->native) SDL_DestroyWindow(Native(window));
  window->native = nullptr;
}

void ShowWindow(PlatWindow* window, int command) {
  SDL_Window* native = Native(window);
  switch (command) {
    case SW_HIDE: SDL_HideWindow(native); window->visible = false; break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: SDL_MinimizeWindow(native); window->minimized = true; break;
    case SW_MAXIMIZE: SDL_MaximizeWindow(native); window->maximized = true; break;
    case SW_RESTORE:
      SDL_RestoreWindow(native);
      window->minimized = window->maximized = false;
      break;
    default:
      SDL_ShowWindow(native);
      window->visible = true;
      break;
  }
}

void SetTitle(PlatWindow* window) {
  std::string title;
  PlatSjisToUtf8(window->title.data(), window->title.size(), &title);
  SDL_SetWindowTitle(Native(window), title.c_str());
}

// The window's size limits in SDL's terms (units); the largest stands for "none", as SDL has no
// call that takes a limit away once set. SDL holds every size of the window inside them, the
// engine's own as well as the user's.
void ApplySizeLimits(PlatWindow* window) {
  const int kNone = 32767;
  auto units = [window](int pixels, int none) { return pixels ? ToUnits(window, pixels) : none; };
  SDL_Window* native = Native(window);
  int bar = SdlMenuBarHeight(window);
  auto tall = [bar](int pixels) { return pixels ? pixels + bar : 0; };
  SDL_SetWindowMinimumSize(native, units(window->minWidth, 1), units(tall(window->minHeight), 1));
  SDL_SetWindowMaximumSize(native, units(window->maxWidth, kNone), units(tall(window->maxHeight), kNone));
}

bool HasSizeLimits(PlatWindow* window) {
  return window->minWidth || window->minHeight || window->maxWidth || window->maxHeight;
}

void SetClientSize(PlatWindow* window, int width, int height) {
  SdlSetNativeClientSize(window, width, height);
  // The record takes the size SDL gave, which keeps it inside the size limits: a size the window
  // cannot have must not come back as WM_SIZE for the engine to ask for again. A different size
  // the window manager settles on later arrives as SDL_WINDOWEVENT_SIZE_CHANGED.
  int given = 0, givenHeight = 0;
  ReadPixelSize(window, &given, &givenHeight);
  if (given <= 0 || givenHeight <= 0) {
    given = width;
    givenHeight = height;
  }
  PlatSetClientRect(window, window->x, window->y, given, givenHeight);
}

void SetSizeLimits(PlatWindow* window) { ApplySizeLimits(window); }

void Raise(PlatWindow* window) { SDL_RaiseWindow(Native(window)); }

// Flashes the windows whose next flash is due.
void ServiceFlashes() {
  uint32_t now = SDL_GetTicks();
  for (size_t i = 0; i < sdl.flashes.size();) {
    Flashing& f = sdl.flashes[i];
    if (int32_t(now - f.next) < 0) {
      ++i;
      continue;
    }
    SDL_FlashWindow(Native(f.window), SDL_FLASH_BRIEFLY);
    f.next = now + uint32_t(f.intervalMs);
    if (--f.remaining > 0) {
      ++i;
    } else {
      sdl.flashes.erase(sdl.flashes.begin() + ptrdiff_t(i));
    }
  }
}

void Flash(PlatWindow* window, int count, int intervalMs) {
  StopFlashing(window);
  if (count <= 0) {
    SDL_FlashWindow(Native(window), SDL_FLASH_CANCEL);
    return;
  }
  sdl.flashes.push_back(Flashing{window, count, intervalMs, SDL_GetTicks()});
  ServiceFlashes();
}

void PumpEvents(uint32_t timeoutMs) {
  ServiceFlashes();
  SdlPumpTray();
  SDL_Event event;
  if (timeoutMs && SDL_WaitEventTimeout(&event, int(timeoutMs))) Translate(event);
  while (SDL_PollEvent(&event)) Translate(event);
}

// The client area's rows start below the menu bar.
int ClientTop(PlatWindow* window) { return SdlMenuBarHeight(window); }

// A window surface in desktop units on a high-DPI display (SDL versions before the surface took
// the drawable's size): the picture is scaled down to it, cut to the client part below the bar.
void PresentScaled(SDL_Surface* surface, PlatWindow* window, const void* bgra, int width,
                   int height, int stride, int dstX, int dstY) {
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(bgra), width, height,
                                                            32, stride, SDL_PIXELFORMAT_ARGB8888);
  if (!picture) return;
  double scale = double(surface->w) / window->clientWidth;
  SDL_Rect target{int(std::lround(dstX * scale)), int(std::lround(dstY * scale)) + ClientTop(window),
                  std::max(1, int(std::lround(width * scale))),
                  std::max(1, int(std::lround(height * scale)))};
  const SDL_Rect client{0, ClientTop(window), surface->w, surface->h - ClientTop(window)};
  SDL_SetClipRect(surface, &client);
  SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
  SDL_BlitScaled(picture, nullptr, surface, &target);
  SDL_SetClipRect(surface, nullptr);
  SDL_FreeSurface(picture);
}

// Copies a picture 1:1 into the client part of the surface (the rows below the bar) at client
// position (dstX, dstY), cut to it. The sums are made in 64 bits: an overlay's corner may lie
// anywhere.
void BlitClipped(SDL_Surface* surface, int top, const void* bgra, int width, int height,
                 int stride, int dstX, int dstY) {
  const int64_t left = dstX, upper = int64_t(dstY) + top;
  const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(upper, top);
  const int64_t x1 = std::min<int64_t>(left + width, surface->w);
  const int64_t y1 = std::min<int64_t>(upper + height, surface->h);
  if (x0 >= x1 || y0 >= y1) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const int bytes = surface->format->BytesPerPixel;
  const auto* source = static_cast<const uint8_t*>(bgra) + size_t(y0 - upper) * stride +
                       size_t(x0 - left) * 4;
  auto* target = static_cast<uint8_t*>(surface->pixels) + size_t(y0) * surface->pitch +
                 size_t(x0) * bytes;
  // ARGB8888 is B, G, R, A in memory on little-endian machines: the engine's own order.
  SDL_ConvertPixels(int(x1 - x0), int(y1 - y0), SDL_PIXELFORMAT_ARGB8888, source, stride,
                    surface->format->format, target, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// Draws a picture, 1:1 or scaled to a surface in desktop units.
void BlitToClient(SDL_Surface* surface, PlatWindow* window, const void* bgra, int width,
                  int height, int stride, int dstX, int dstY) {
  if (surface->w != window->clientWidth && window->clientWidth > 0) {
    PresentScaled(surface, window, bgra, width, height, stride, dstX, dstY);
  } else {
    BlitClipped(surface, ClientTop(window), bgra, width, height, stride, dstX, dstY);
  }
}

// The overlay's frame over whatever the surface holds, when it is shown with one.
void BlitOverlay(SDL_Surface* surface, PlatWindow* window) {
  if (!window->overlayShown || window->overlayPixels.empty()) return;
  BlitToClient(surface, window, window->overlayPixels.data(), window->overlayWidth,
               window->overlayHeight, window->overlayWidth * 4, window->overlayX,
               window->overlayY);
}

// The surface CPU presents draw into; null while the GPU presenter owns the window. A window the
// presenter has left gets a native window without OpenGL back first.
SDL_Surface* CpuSurface(PlatWindow* window) {
  if (window == glWindow) {
    if (SdlGpuIsOpen(window)) return nullptr;
    if (SdlRecreateWindow(window, false) != 0) return nullptr;
  }
  return SDL_GetWindowSurface(Native(window));
}

void Present(PlatWindow* window, const void* bgra, int width, int height, int stride, int dstX,
              int dstY) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  SDL_Surface* surface = CpuSurface(window);
  if (!surface) return;
  BlitToClient(surface, window, bgra, width, height, stride, dstX, dstY);
  BlitOverlay(surface, window);
  SDL_UpdateWindowSurface(Native(window));
}

// A new overlay frame shows at once over what the window shows; a hidden overlay goes with the
// engine's next present (the surface keeps no picture of its own to put back).
void UpdateOverlay(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!window->overlayShown) return;
  if (SdlGpuIsOpen(window)) {
    SdlGpuUpdateOverlay(window);
    return;
  }
  SDL_Surface* surface = CpuSurface(window);
  if (!surface) return;
  BlitOverlay(surface, window);
  SDL_UpdateWindowSurface(Native(window));
}

int MessageBox(PlatWindow* owner, const std::string& text, const std::string& caption,
               uint32_t type) {
  SDL_MessageBoxButtonData buttons[3];
  const int count = SdlMessageBoxButtons(type, buttons);
  uint32_t icon = type & 0xF0;
  uint32_t flags = icon == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
                   : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                            : SDL_MESSAGEBOX_INFORMATION;
  flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  SDL_MessageBoxData data{flags, owner ? Native(owner) : nullptr, caption.c_str(), text.c_str(),
                          count, buttons, nullptr};
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) {
    fprintf(stderr, "msgbox: %s | %s\n", caption.c_str(), text.c_str());
    return buttons[0].buttonid;
  }
  return chosen;
}

int ButtonBox(PlatWindow* owner, const std::string& text, const std::string& caption,
              const PlatButton* buttons, int count) {
  std::vector<SDL_MessageBoxButtonData> data;
  int cancel = buttons[count - 1].id;
  for (int i = 0; i < count; ++i) {
    uint32_t flags = 0;
    if (buttons[i].isDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons[i].isCancel) {
      flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      cancel = buttons[i].id;
    }
    data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, buttons[i].label});
  }
  SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                         owner ? Native(owner) : nullptr, caption.c_str(), text.c_str(), count,
                         data.data(), nullptr};
  int chosen = -1;
  if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen < 0) {
    fprintf(stderr, "msgbox: %s | %s\n", caption.c_str(), text.c_str());
    return cancel;
  }
  return chosen;
}

// The clipboard: SDL converts between UTF-8 and the desktop's text. On X11 the text stays on
// offer only while the engine runs (a selection ends with its owner) unless the desktop's
// clipboard manager keeps a copy. SDL 2.26 owns the selection through an unmapped window of its
// own, so the clipboard works before the engine has any window; early SDL 2.0 releases tied it to
// their newest window, refused it without one and lost it when that window closed.
int SetClipboard(const std::string& text) { return SdlSetClipboard(text); }
bool GetClipboard(std::string* text) { return SdlGetClipboard(text); }

void GetDesktopMode(PlatDisplayMode* out) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
    *out = PlatDisplayMode{1920, 1080, 32, 60};
    return;
  }
  int bits = SDL_BYTESPERPIXEL(mode.format) * 8;
  *out = PlatDisplayMode{mode.w, mode.h, bits ? bits : 32, mode.refresh_rate};
}

bool GetWorkArea(PlatRect* out) {
  SDL_Rect rect;
  if (SDL_GetDisplayUsableBounds(0, &rect) != 0) return false;
  *out = PlatRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
  return true;
}

void GetCursorPos(int* x, int* y) { SDL_GetGlobalMouseState(x, y); }

void ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void SetCursorPos(int x, int y) { SDL_WarpMouseGlobal(x, y); }

// Menus are kept by platform.cpp and shown by sdl_menus.cpp.
void SetMenu(PlatWindow* window) { SdlSetMenu(window); }
uint32_t TrackPopupMenu(PlatWindow* owner, PlatMenu* menu, int x, int y) {
  return SdlTrackPopupMenu(owner, menu, x, y);
}

// ---------------------------------------------------------------------------------------------
// Monitors and full screen

int GetMonitors(PlatRect* out, int max) {
  int count = std::min(SDL_GetNumVideoDisplays(), max);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) != 0) break;
    out[written++] = PlatRect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
  }
  return written;
}

void MonitorName(int monitor, std::string* name) {
  const char* text = SDL_GetDisplayName(monitor);
  *name = text ? text : "";
}

PlatDisplayMode ModeOf(const SDL_DisplayMode& mode) {
  // 24-bit colour in 32-bit pixels (XRGB) reads 32, as the desktop's own mode does.
  int bits = SDL_BYTESPERPIXEL(mode.format) * 8;
  return PlatDisplayMode{mode.w, mode.h, bits ? bits : 32, mode.refresh_rate};
}

// The display's modes in SDL's order (largest first), each width x height x bits once: `index`
// counts the distinct ones. `native` receives SDL's mode of the one found.
bool FindDisplayMode(int monitor, int index, PlatDisplayMode* out, SDL_DisplayMode* native) {
  std::vector<PlatDisplayMode> seen;
  int count = SDL_GetNumDisplayModes(monitor);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(monitor, i, &mode) != 0) return false;
    PlatDisplayMode listed = ModeOf(mode);
    bool repeated = std::any_of(seen.begin(), seen.end(), [&listed](const PlatDisplayMode& m) {
      return m.width == listed.width && m.height == listed.height &&
             m.bitsPerPixel == listed.bitsPerPixel;
    });
    if (repeated) continue;
    if (int(seen.size()) == index) {
      *out = listed;
      if (native) *native = mode;
      return true;
    }
    seen.push_back(listed);
  }
  return false;
}

bool GetDisplayMode(int monitor, int index, PlatDisplayMode* out) {
  return FindDisplayMode(monitor, index, out, nullptr);
}

bool GetCurrentDisplayMode(int monitor, PlatDisplayMode* out) {
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(monitor, &mode) != 0) return false;
  *out = ModeOf(mode);
  return true;
}

// SDL's mode of exactly this width, height and bits (the first, so the highest refresh).
bool FindSdlMode(int monitor, const PlatDisplayMode& wanted, SDL_DisplayMode* out) {
  PlatDisplayMode listed;
  for (int i = 0; FindDisplayMode(monitor, i, &listed, out); ++i)
    if (listed.width == wanted.width && listed.height == wanted.height &&
        listed.bitsPerPixel == wanted.bitsPerPixel)
      return true;
  return false;
}

// What the desktop shows of the window's style: frame, sizing frame, staying on top.
void ApplyStyle(PlatWindow* window) {
  SDL_Window* native = Native(window);
  SDL_SetWindowBordered(native, Decorated(window->style) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(native, (window->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(native, (window->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

// Puts the window back where it was before full screen, framed as its style says.
void PlaceWindowed(PlatWindow* window) {
  SDL_Window* native = Native(window);
  const PlatWindowPlace& before = window->beforeFullscreen;
  SDL_SetWindowFullscreen(native, 0);
  window->fullscreen = window->modeSwitched = false;
  window->style = before.style;
  ApplyStyle(window);
  SdlSetMenu(window);  // the bar comes back with the frame
  SdlSetNativeClientSize(window, before.width, before.height);
  SDL_SetWindowPosition(native, before.x, before.y - BarUnits(window));
  PlatSetClientRect(window, before.x, before.y, before.width, before.height);
}

// On X11 full screen is the window manager's work; an X server without one (a kiosk, Xvfb)
// leaves the window as it was, while SDL believes it covers the display. The window asks to be
// moved over the display itself, which a window manager that made it full screen already did.
void CoverDisplay(PlatWindow* window, const SDL_Rect& bounds) {
  Display* display = nullptr;
  unsigned long xwindow = 0;
  if (!X11Of(window, &display, &xwindow)) return;
  x11.moveResizeWindow(display, xwindow, bounds.x, bounds.y, unsigned(bounds.w), unsigned(bounds.h));
  x11.flush(display);
}

int EnterFullscreen(PlatWindow* window, int monitor, const PlatDisplayMode* mode) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  SDL_Window* native = Native(window);
  SDL_DisplayMode wanted;
  if (mode && !FindSdlMode(monitor, *mode, &wanted)) return -1;
  if (window->fullscreen) {
    SDL_SetWindowFullscreen(native, 0);  // SDL moves only windowed windows between displays
  } else {
    window->beforeFullscreen = PlatWindowPlace{window->x, window->y, window->clientWidth,
                                               window->clientHeight, window->style};
  }
  // Full screen covers the display the window is on: it goes there first.
  SDL_SetWindowPosition(native, SDL_WINDOWPOS_CENTERED_DISPLAY(monitor),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(monitor));
  bool switched = mode && SDL_SetWindowDisplayMode(native, &wanted) == 0 &&
                  SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN) == 0;
  bool covered = switched || (!mode && SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0);
  if (!covered) {
    fprintf(stderr, "qalmir: full screen refused: %s\n", SDL_GetError());
    PlaceWindowed(window);
    return -2;
  }
  window->fullscreen = true;
  SdlSetMenu(window);  // a full-screen window shows no bar
  window->modeSwitched = switched;
  window->fullscreenMonitor = monitor;
  SDL_Rect bounds{0, 0, 0, 0};
  SDL_GetDisplayBounds(monitor, &bounds);
  CoverDisplay(window, bounds);
  PlatSetClientRect(window, bounds.x, bounds.y, ToPixels(window, bounds.w), ToPixels(window, bounds.h));
  return 0;
}

void LeaveFullscreen(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  PlaceWindowed(window);
}

// ---------------------------------------------------------------------------------------------
// Placement, frame, order, shape

void GetFrameSize(PlatWindow* window, uint32_t style, PlatRect* out) {
  *out = PlatRect{0, 0, 0, 0};
  if (!Decorated(style)) {
    if (window) out->top = BarUnits(window);
    return;
  }
  // The window manager's frame can only be measured on a decorated window that shows it.
  if (window && window->native && !window->fullscreen &&
      !(SDL_GetWindowFlags(Native(window)) & SDL_WINDOW_BORDERLESS)) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(Native(window), &top, &left, &bottom, &right) == 0 &&
        (top || left || bottom || right))
      sdl.borders = PlatRect{left, top, right, bottom};
  }
  *out = sdl.borders;
  if (window) out->top += BarUnits(window);
}

void MoveWindow(PlatWindow* window, int x, int y) {
  SDL_SetWindowPosition(Native(window), x, y - BarUnits(window));
  PlatSetClientRect(window, x, y, window->clientWidth, window->clientHeight);
}

// SDL leaves the frame of a full-screen window alone: leaving full screen applies the style.
void SetStyle(PlatWindow* window) {
  if (window->fullscreen) {
    SDL_SetWindowAlwaysOnTop(Native(window), (window->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
    return;
  }
  ApplyStyle(window);
}

// SDL raises only by focusing; other orders restack the X11 window without taking the focus,
// directly and through the window manager (which owns the stacking of framed windows).
void SetOrder(PlatWindow* window, int order, PlatWindow* other) {
  SDL_Window* native = Native(window);
  SDL_SetWindowAlwaysOnTop(native, order == PLAT_ORDER_TOPMOST ? SDL_TRUE : SDL_FALSE);
  if (order == PLAT_ORDER_TOPMOST) return;
  if (order == PLAT_ORDER_TOP && (SDL_GetWindowFlags(native) & SDL_WINDOW_INPUT_FOCUS)) {
    SDL_RaiseWindow(native);
    return;
  }
  Display* display = nullptr;
  unsigned long xwindow = 0, sibling = 0;
  if (!X11Of(window, &display, &xwindow)) return;
  const long kFromApplication = 1, kAbove = 0, kBelow = 1;
  if (order == PLAT_ORDER_BEHIND) {
    Display* otherDisplay = nullptr;
    if (!X11Of(other, &otherDisplay, &sibling)) return;
    XWindowChanges changes;
    memset(&changes, 0, sizeof changes);
    changes.sibling = sibling;
    changes.stack_mode = Below;
    // Unlike XConfigureWindow this turns into a request to the window manager when the windows
    // are framed (no longer siblings) instead of failing.
    x11.reconfigureWMWindow(display, xwindow, x11.defaultScreen(display), CWSibling | CWStackMode,
                            &changes);
  } else if (order == PLAT_ORDER_TOP) {
    x11.raiseWindow(display, xwindow);
    SendWmRequest(display, xwindow, "_NET_RESTACK_WINDOW", kFromApplication, 0, kAbove, 0, 0);
  } else {
    x11.lowerWindow(display, xwindow);
    SendWmRequest(display, xwindow, "_NET_RESTACK_WINDOW", kFromApplication, 0, kBelow, 0, 0);
  }
  x11.flush(display);
}

void SetForeground(PlatWindow* window) {
  SDL_RaiseWindow(Native(window));
  SDL_SetWindowInputFocus(Native(window));
}

// Sets the X11 shape of the window from client rectangles in pixels (none: rectangular).
int ApplyShape(PlatWindow* window, const PlatRect* rects, int count) {
  Display* display = nullptr;
  unsigned long xwindow = 0;
  int eventBase = 0, errorBase = 0;
  if (!X11Of(window, &display, &xwindow) || !LoadXext() ||
      !xext.queryExtension(display, &eventBase, &errorBase))
    return -1;
  if (count == 0) {
    xext.combineMask(display, xwindow, kShapeBounding, 0, 0, None, kShapeSet);
    x11.flush(display);
    return 0;
  }
  // X11 rectangles are 16-bit and in window units: pixels are divided, growing each rectangle
  // to whole units so that no shown pixel is cut.
  auto clamp16 = [](double v) { return int(std::clamp(v, -32768.0, 32767.0)); };
  std::vector<XRectangle> shape;
  shape.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    int left = clamp16(std::floor(rects[i].left / window->pixelScale));
    int top = clamp16(std::floor(rects[i].top / window->pixelScale));
    int right = clamp16(std::ceil(rects[i].right / window->pixelScale));
    int bottom = clamp16(std::ceil(rects[i].bottom / window->pixelScale));
    if (right <= left || bottom <= top) continue;
    shape.push_back(XRectangle{short(left), short(top), (unsigned short)(right - left),
                               (unsigned short)(bottom - top)});
  }
  xext.combineRectangles(display, xwindow, kShapeBounding, 0, 0, shape.data(), int(shape.size()),
                         kShapeSet, kUnsorted);
  x11.flush(display);
  return 0;
}

int SetShape(PlatWindow* window, const PlatRect* rects, int count) {
  return ApplyShape(window, rects, count);
}

}  // namespace

std::recursive_mutex& SdlWindowLock() {
  static std::recursive_mutex lock;
  return lock;
}

int SdlRecreateWindow(PlatWindow* window, bool openGl) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  SDL_Window* old = Native(window);
  if (!old) return -1;
  const uint32_t kept = SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                        SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALLOW_HIGHDPI;
  const uint32_t oldFlags = SDL_GetWindowFlags(old);
  if (openGl && (oldFlags & SDL_WINDOW_OPENGL)) {
    glWindow = window;
    return 0;
  }
  if (!openGl && glWindow != window) return 0;
  uint32_t flags = (oldFlags & kept) | SDL_WINDOW_HIDDEN | (openGl ? SDL_WINDOW_OPENGL : 0);
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(old, &x, &y);
  SDL_GetWindowSize(old, &width, &height);
  if (openGl) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  }
  SDL_Window* native = SDL_CreateWindow(SDL_GetWindowTitle(old), x, y, width, height, flags);
  if (!native) return -1;
  SDL_SetWindowData(native, "plat", window);
  // Either kind of full screen carries over: the desktop's (FULLSCREEN_DESKTOP) or a switched
  // mode (FULLSCREEN with the old window's mode).
  const uint32_t fullscreen = oldFlags & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_DisplayMode mode;
  if (fullscreen == SDL_WINDOW_FULLSCREEN && SDL_GetWindowDisplayMode(old, &mode) == 0)
    SDL_SetWindowDisplayMode(native, &mode);
  window->native = native;
  SdlApplyIcon(window);
  if (HasSizeLimits(window)) ApplySizeLimits(window);
  if (!window->shape.empty()) ApplyShape(window, window->shape.data(), int(window->shape.size()));
  if (oldFlags & SDL_WINDOW_SHOWN) SDL_ShowWindow(native);
  if (fullscreen) SDL_SetWindowFullscreen(native, fullscreen);
  glWindow = openGl ? window : nullptr;
  SDL_SetWindowData(old, "plat", nullptr);
  SDL_DestroyWindow(old);
  if (!openGl) SdlDrawMenuBar(window);
  return 0;
}

namespace {

const PlatGpuBackend kSdlGpu = {
    SdlGpuOpen,           SdlGpuPresent,       SdlGpuReadBack,      SdlGpuClose,
    SdlGpuMaxTextureSize, SdlGpuCreateTexture, SdlGpuUploadTexture, SdlGpuDeleteTexture,
    SdlGpuClearSurface,   SdlGpuDrawTiles,     SdlGpuReadSurface,
};

const PlatBackend kSdlBackend = {
    .name = "sdl",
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
    .updateOverlay = UpdateOverlay,
    .messageBox = MessageBox,
    .buttonBox = ButtonBox,
    .inputBox = SdlInputBox,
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
    .createCursor = SdlCreateCursor,
    .destroyCursor = SdlDestroyCursor,
    .setWindowCursor = SdlSetWindowCursor,
    .setIcon = SdlApplyIcon,
    .showTrayIcon = SdlShowTrayIcon,
    .removeTrayIcon = SdlRemoveTrayIcon,
    .gpu = &kSdlGpu,
    .audio = &kSdlAudio,
};

}  // namespace

const PlatBackend* PlatSdlBackend() { return &kSdlBackend; }

void SdlTranslateEvent(const SDL_Event& event) { Translate(event); }

void SdlSetNativeClientSize(PlatWindow* window, int width, int height) {
  SDL_SetWindowSize(Native(window), ToUnits(window, width),
                    ToUnits(window, height + SdlMenuBarHeight(window)));
}

int SdlMessageBoxButtons(uint32_t type, SDL_MessageBoxButtonData buttons[3]) {
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 number the Return-key default from 0; a number past the
  // buttons leaves it on the first, as the system the games were made for does.
  int ids[3];
  const int count = PlatMessageBoxButtons(type, ids);
  int returnDefault = int((type & MB_DEFBUTTONMASK) >> 8);
  if (returnDefault >= count) returnDefault = 0;
  for (int i = 0; i < count; ++i) {
    const char* label = ids[i] == IDOK ? "OK" : ids[i] == IDYES ? "Yes" : ids[i] == IDNO ? "No" : "Cancel";
    uint32_t flags = i == returnDefault ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
    if (ids[i] == IDCANCEL || (count == 2 && ids[i] == IDNO)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[i] = SDL_MessageBoxButtonData{flags, ids[i], label};
  }
  return count;
}

int SdlSetClipboard(const std::string& utf8) {
  if (SDL_SetClipboardText(utf8.c_str()) == 0) return 0;
  fprintf(stderr, "qalmir: the clipboard refused the text: %s\n", SDL_GetError());
  return -1;
}

bool SdlGetClipboard(std::string* utf8) {
  if (!SDL_HasClipboardText()) return false;
  char* text = SDL_GetClipboardText();
  if (!text) return false;
  utf8->assign(text);
  SDL_free(text);
  return !utf8->empty();
}
