// sdl_backend.cpp: the backend with real windows through SDL2. SDL events become the engine's
// window messages (the close box arrives as SC_CLOSE, as on the system the engine was built for),
// key codes become virtual-key codes (key_map.cpp), dropped files become one WM_DROPFILES per
// drop, game controllers feed the controller inputs, and presents are CPU blits into the window
// surface (or go through the GL presenter of gl_presenter.cpp, which gives the window an OpenGL
// native window while it is open).
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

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
};
SdlState sdl;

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
    case SDL_WINDOWEVENT_FOCUS_GAINED: PlatQueueMessage(window, WM_ACTIVATE, WA_ACTIVE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: PlatQueueMessage(window, WM_ACTIVATE, WA_INACTIVE, 0); break;
    case SDL_WINDOWEVENT_EXPOSED: PlatQueueMessage(window, WM_PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_MOVED:
      window->x = event.data1;
      window->y = event.data2;
      PlatQueueMessage(window, WM_MOVE, 0, MakeLParam(event.data1, event.data2));
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      window->clientWidth = event.data1;
      window->clientHeight = event.data2;
      PlatQueueMessage(window, WM_SIZE, 0, MakeLParam(event.data1, event.data2));
      break;
    case SDL_WINDOWEVENT_MINIMIZED: window->minimized = true; break;
    case SDL_WINDOWEVENT_MAXIMIZED: window->maximized = true; window->minimized = false; break;
    case SDL_WINDOWEVENT_RESTORED: window->minimized = false; window->maximized = false; break;
    case SDL_WINDOWEVENT_SHOWN:
      window->visible = true;
      SDL_GetWindowPosition(Native(window), &window->x, &window->y);  // where it really went
      break;
    case SDL_WINDOWEVENT_HIDDEN: window->visible = false; break;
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
  PlatSetKeyDown(vk, down);
  if (window) PlatQueueMessage(window, message, 0, MakeLParam(event.x, event.y));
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
      if (PlatWindow* window = WindowOf(event.motion.windowID))
        PlatQueueMessage(window, WM_MOUSEMOVE, 0, MakeLParam(event.motion.x, event.motion.y));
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
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Moving a window with the held button: the window manager's move request on X11. libX11 is
// the one SDL has loaded already; it is looked up at run time so the engine needs no link to it.

struct X11Calls {
  bool tried = false;
  void* library = nullptr;
  unsigned long (*internAtom)(Display*, const char*, int) = nullptr;
  int (*sendEvent)(Display*, unsigned long, int, long, XEvent*) = nullptr;
  int (*ungrabPointer)(Display*, unsigned long) = nullptr;
  unsigned long (*defaultRootWindow)(Display*) = nullptr;
  int (*flush)(Display*) = nullptr;
};
X11Calls x11;

bool LoadX11() {
  if (x11.tried) return x11.library != nullptr;
  x11.tried = true;
  x11.library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11.library) return false;
  x11.internAtom = reinterpret_cast<decltype(x11.internAtom)>(dlsym(x11.library, "XInternAtom"));
  x11.sendEvent = reinterpret_cast<decltype(x11.sendEvent)>(dlsym(x11.library, "XSendEvent"));
  x11.ungrabPointer = reinterpret_cast<decltype(x11.ungrabPointer)>(dlsym(x11.library, "XUngrabPointer"));
  x11.defaultRootWindow =
      reinterpret_cast<decltype(x11.defaultRootWindow)>(dlsym(x11.library, "XDefaultRootWindow"));
  x11.flush = reinterpret_cast<decltype(x11.flush)>(dlsym(x11.library, "XFlush"));
  if (!x11.internAtom || !x11.sendEvent || !x11.ungrabPointer || !x11.defaultRootWindow || !x11.flush) {
    dlclose(x11.library);
    x11.library = nullptr;
  }
  return x11.library != nullptr;
}

void BeginMove(PlatWindow* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(Native(window), &info) || info.subsystem != SDL_SYSWM_X11 || !LoadX11())
    return;
  Display* display = info.info.x11.display;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  unsigned long root = x11.defaultRootWindow(display);
  XEvent request;
  memset(&request, 0, sizeof request);
  request.xclient.type = ClientMessage;
  request.xclient.window = info.info.x11.window;
  request.xclient.message_type = x11.internAtom(display, "_NET_WM_MOVERESIZE", 0);
  request.xclient.format = 32;
  request.xclient.data.l[0] = x;
  request.xclient.data.l[1] = y;
  request.xclient.data.l[2] = 8;  // move
  request.xclient.data.l[3] = 1;  // with the left button
  request.xclient.data.l[4] = 1;  // from an application
  // The pointer grab of the press is handed to the window manager.
  x11.ungrabPointer(display, CurrentTime);
  x11.sendEvent(display, root, 0, SubstructureRedirectMask | SubstructureNotifyMask, &request);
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
  SdlAudioShutdown();
  SDL_Quit();
}

int CreateWindow(PlatWindow* window) {
  uint32_t flags = SDL_WINDOW_HIDDEN;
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
  return 0;
}

void DestroyWindow(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  SdlGpuClose(window);
  if (glWindow == window) glWindow = nullptr;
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

void SetClientSize(PlatWindow* window) {
  SDL_SetWindowSize(Native(window), window->clientWidth, window->clientHeight);
}

void Raise(PlatWindow* window) { SDL_RaiseWindow(Native(window)); }

void PumpEvents(uint32_t timeoutMs) {
  SDL_Event event;
  if (timeoutMs && SDL_WaitEventTimeout(&event, int(timeoutMs))) Translate(event);
  while (SDL_PollEvent(&event)) Translate(event);
}

void Present(PlatWindow* window, const void* bgra, int width, int height, int stride, int dstX,
              int dstY) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  // While the GPU presenter owns the window it alone draws there; a window it has left gets a
  // native window without OpenGL back first.
  if (window == glWindow) {
    if (SdlGpuIsOpen(window)) return;
    if (SdlRecreateWindow(window, false) != 0) return;
  }
  SDL_Window* native = Native(window);
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  if (!surface) return;
  // Clip the picture to the surface.
  int srcX = dstX < 0 ? -dstX : 0, srcY = dstY < 0 ? -dstY : 0;
  int x = dstX < 0 ? 0 : dstX, y = dstY < 0 ? 0 : dstY;
  int w = width - srcX, h = height - srcY;
  if (x + w > surface->w) w = surface->w - x;
  if (y + h > surface->h) h = surface->h - y;
  if (w > 0 && h > 0) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    int bytes = surface->format->BytesPerPixel;
    const auto* source = static_cast<const uint8_t*>(bgra) + size_t(srcY) * stride + srcX * 4;
    auto* target = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch + x * bytes;
    // ARGB8888 is B, G, R, A in memory on little-endian machines: the engine's own order.
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, source, stride, surface->format->format,
                      target, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurface(native);
}

int MessageBox(PlatWindow* owner, const std::string& text, const std::string& caption,
               uint32_t type) {
  int ids[3];
  int count = PlatMessageBoxButtons(type, ids);
  SDL_MessageBoxButtonData buttons[3];
  for (int i = 0; i < count; ++i) {
    const char* label = ids[i] == IDOK ? "OK" : ids[i] == IDYES ? "Yes" : ids[i] == IDNO ? "No" : "Cancel";
    uint32_t flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
    if (ids[i] == IDCANCEL || (count == 2 && ids[i] == IDNO)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[i] = SDL_MessageBoxButtonData{flags, ids[i], label};
  }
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
    return ids[0];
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
                        SDL_WINDOW_SKIP_TASKBAR;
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
  if (oldFlags & SDL_WINDOW_SHOWN) SDL_ShowWindow(native);
  if (oldFlags & SDL_WINDOW_FULLSCREEN_DESKTOP)
    SDL_SetWindowFullscreen(native, oldFlags & SDL_WINDOW_FULLSCREEN_DESKTOP);
  window->native = native;
  glWindow = openGl ? window : nullptr;
  SDL_SetWindowData(old, "plat", nullptr);
  SDL_DestroyWindow(old);
  return 0;
}

namespace {

const PlatGpuBackend kSdlGpu = {
    SdlGpuOpen,           SdlGpuPresent,       SdlGpuReadBack,      SdlGpuClose,
    SdlGpuMaxTextureSize, SdlGpuCreateTexture, SdlGpuUploadTexture, SdlGpuDeleteTexture,
    SdlGpuClearSurface,   SdlGpuDrawTiles,     SdlGpuReadSurface,
};

const PlatBackend kSdlBackend = {
    "sdl",          Init,         Shutdown,       CreateWindow, DestroyWindow,  ShowWindow,
    SetTitle,       SetClientSize, Raise,         PumpEvents,   Present,        MessageBox,
    ButtonBox,      GetDesktopMode, GetWorkArea,  GetCursorPos, ShowCursor,
    CountControllers, AllowScreenSaver, BeginMove, &kSdlGpu,
    &kSdlAudio,
};

}  // namespace

const PlatBackend* PlatSdlBackend() { return &kSdlBackend; }
