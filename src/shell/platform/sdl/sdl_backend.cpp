// sdl_backend.cpp: the backend with real windows through SDL2. SDL events become the engine's
// window messages (the close box arrives as SC_CLOSE, as on the system the engine was built for),
// key codes become virtual-key codes, and presents are CPU blits into the window surface.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../backend.h"
#include "../posix/posix.h"

namespace {

// Each half is cut to 16 bits before it is shifted and joined, so a negative coordinate can't
// spill its sign bits into the other half. MakeLParam(-1, 2) gives 0x0002FFFF, and a reader must
// sign-extend each half to get -1 back.
inline intptr_t MakeLParam(int low, int high) {
  return intptr_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}

// Depends on CreateWindow having stored the PlatWindow under "plat". An event can still be queued
// when its window is already destroyed; the lookup then gives null, so callers test the result
// before they use it.
PlatWindow* WindowOf(uint32_t sdlWindowId) {
  SDL_Window* native = SDL_GetWindowFromID(sdlWindowId);
  return native ? static_cast<PlatWindow*>(SDL_GetWindowData(native, "plat")) : nullptr;
}

SDL_Window* Native(PlatWindow* window) { return static_cast<SDL_Window*>(window->native); }

// SDL key codes to virtual-key codes for the keys every keyboard has.
uint8_t VirtualKeyOf(SDL_Keycode key) {
  // SDL's letter codes are lowercase ASCII while virtual-key codes use the capitals: SDLK_c
  // becomes 'A' + 2 = 0x43.
  if (key >= SDLK_a && key <= SDLK_z) return uint8_t('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return uint8_t('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return uint8_t(0x70 + (key - SDLK_F1));
  // SDL's codes for F13 to F24 don't follow on from F12, so they need a range of their own,
  // although the virtual-key codes run on: F12 is 0x7B and F13 is 0x7C.
  if (key >= SDLK_F13 && key <= SDLK_F24) return uint8_t(0x7C + (key - SDLK_F13));
  // SDL places keypad 0 after keypad 9, so only 1 to 9 fit the range; 0 has its own case below.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return uint8_t(0x61 + (key - SDLK_KP_1));
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_PAUSE: return 0x13;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    // Modifiers map to their left and right codes only. UpdateModifierKeys derives the generic
    // codes 0x10 to 0x12 from these.
    case SDLK_LSHIFT: return 0xA0;
    case SDLK_RSHIFT: return 0xA1;
    case SDLK_LCTRL: return 0xA2;
    case SDLK_RCTRL: return 0xA3;
    case SDLK_LALT: return 0xA4;
    case SDLK_RALT: return 0xA5;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    // Zero means the key has no virtual-key code here, and TranslateKey then drops the event.
    default: return 0;
  }
}

// The generic Shift, Control and Alt codes follow their left and right keys.
void UpdateModifierKeys() {
  // Must run after the left or right key has been recorded, because it reads the table back. Bit
  // 0x80 marks a key that is down. With both Shifts held, releasing the left one leaves 0xA1 set,
  // so 0x10 stays down.
  uint8_t state[256];
  PlatGetKeyboardState(state);
  PlatSetKeyDown(0x10, (state[0xA0] | state[0xA1]) & 0x80);
  PlatSetKeyDown(0x11, (state[0xA2] | state[0xA3]) & 0x80);
  PlatSetKeyDown(0x12, (state[0xA4] | state[0xA5]) & 0x80);
}

void TranslateKey(const SDL_KeyboardEvent& event) {
  PlatWindow* window = WindowOf(event.windowID);
  uint8_t vk = VirtualKeyOf(event.keysym.sym);
  if (!vk) return;
  bool down = event.type == SDL_KEYDOWN;
  // The key table is updated before the window test, so a release counts even if its window is
  // gone; otherwise the key would stay down in the table.
  PlatSetKeyDown(vk, down);
  UpdateModifierKeys();
  if (!window) return;
  // Alt combinations and F10 are "system" keys; the engine swallows them so no menu opens.
  bool system = (event.keysym.mod & KMOD_ALT) || vk == 0x79 || vk == 0xA4 || vk == 0xA5;
  // Alt's own codes are tested as well as the modifier bit, since the bit may already be cleared
  // when Alt itself is released. Alt+Enter arrives as WM_SYSKEYDOWN with 0x0D.
  uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // The low word is a repeat count of 1, and bit 30 marks a key that was already down, so
  // auto-repeat of a held key sends 0x40000001.
  PlatQueueMessage(window, message, vk, intptr_t(event.repeat ? 0x40000001 : 1));
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
  PlatWindow* window = WindowOf(event.windowID);
  if (!window) return;
  switch (event.event) {
    // This only queues the request. The SDL window stays open until DestroyWindow is called.
    case SDL_WINDOWEVENT_CLOSE: PlatQueueMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: PlatQueueMessage(window, WM_ACTIVATE, WA_ACTIVE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: PlatQueueMessage(window, WM_ACTIVATE, WA_INACTIVE, 0); break;
    case SDL_WINDOWEVENT_EXPOSED: PlatQueueMessage(window, WM_PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_MOVED:
      // The fields change before the message is queued, so a handler that reads the window finds
      // the position the message reports. The size case below keeps the same order.
      window->x = event.data1;
      window->y = event.data2;
      PlatQueueMessage(window, WM_MOVE, 0, MakeLParam(event.data1, event.data2));
      break;
    // SDL sends this event for sizes set by the program as well as by the user, so a change made
    // through SetClientSize also comes back as WM_SIZE.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      window->clientWidth = event.data1;
      window->clientHeight = event.data2;
      PlatQueueMessage(window, WM_SIZE, 0, MakeLParam(event.data1, event.data2));
      break;
    // From here down only the state flags change and no message is queued; code that needs these
    // states must read them from the window.
    case SDL_WINDOWEVENT_MINIMIZED: window->minimized = true; break;
    case SDL_WINDOWEVENT_MAXIMIZED: window->maximized = true; window->minimized = false; break;
    case SDL_WINDOWEVENT_RESTORED: window->minimized = false; window->maximized = false; break;
    case SDL_WINDOWEVENT_SHOWN: window->visible = true; break;
    case SDL_WINDOWEVENT_HIDDEN: window->visible = false; break;
    default: break;
  }
}

void TranslateButton(const SDL_MouseButtonEvent& event) {
  PlatWindow* window = WindowOf(event.windowID);
  bool down = event.type == SDL_MOUSEBUTTONDOWN;
  uint8_t vk = 0;
  uint32_t message = 0;
  switch (event.button) {
    case SDL_BUTTON_LEFT: vk = 1; message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: vk = 2; message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: vk = 4; message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    // Other buttons leave here, before vk 0 could reach the key table.
    default: return;
  }
  // Buttons share the key table with the keyboard, under codes 1, 2 and 4. The message's wParam
  // stays 0 and carries no button or modifier flags.
  PlatSetKeyDown(vk, down);
  if (window) PlatQueueMessage(window, message, 0, MakeLParam(event.x, event.y));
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
    case SDL_MOUSEWHEEL:
      if (PlatWindow* window = WindowOf(event.wheel.windowID)) {
        // One wheel notch counts as 120, carried as a signed 16-bit value in the high word. One
        // notch down is -120, or 0xFF88, which gives a wParam of 0xFF880000.
        int delta = event.wheel.y * 120;
        PlatQueueMessage(window, WM_MOUSEWHEEL, uintptr_t(uint32_t(uint16_t(delta)) << 16), 0);
      }
      break;
    default: break;
  }
}

int Init(const PlatOptions*) {
  PlatUseVirtualClock(false);
  // Hints must be set before SDL_Init. Without this one SDL would turn the signal into SDL_QUIT,
  // which Translate ignores.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in a terminal ends the engine
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "qalmir: cannot open the display: %s\n", SDL_GetError());
    return -1;
  }
  return 0;
}

void Shutdown() { SDL_Quit(); }

int CreateWindow(PlatWindow* window) {
  // Windows start hidden and appear only through ShowWindow.
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (window->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  // A popup loses its border only when no WS_CAPTION bit is set.
  if ((window->style & WS_POPUP) && !(window->style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
  if (window->exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (window->exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
  std::string title;
  // The engine holds titles in Shift-JIS, while SDL expects UTF-8.
  PlatSjisToUtf8(window->title.data(), window->title.size(), &title);
  SDL_Window* native = SDL_CreateWindow(title.c_str(), window->x, window->y, window->clientWidth,
                                        window->clientHeight, flags);
  if (!native) {
    fprintf(stderr, "qalmir: cannot create a window: %s\n", SDL_GetError());
    return -1;
  }
  // This is the link back that WindowOf follows; without it the window's events would be dropped.
  // SDL keeps only the pointer, so the PlatWindow must stay at its address until DestroyWindow.
  SDL_SetWindowData(native, "plat", window);
  window->native = native;
  return 0;
}

void DestroyWindow(PlatWindow* window) {
  if (window->native) SDL_DestroyWindow(Native(window));
  // Clearing the handle makes a second call do nothing.
  window->native = nullptr;
}

void ShowWindow(PlatWindow* window, int command) {
  SDL_Window* native = Native(window);
  switch (command) {
    // The flags are set at once rather than when SDL's own events arrive, so code that reads them
    // before the next PumpEvents sees the new state.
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
  // Waits for the first event only, then drains the rest without blocking. The wait takes that
  // event off the queue, so it must be translated here. A timeout of 0 skips the wait, and
  // 0xFFFFFFFF becomes -1, which SDL takes as no limit.
  if (timeoutMs && SDL_WaitEventTimeout(&event, int(timeoutMs))) Translate(event);
  while (SDL_PollEvent(&event)) Translate(event);
}

void Present(PlatWindow* window, const void* bgra, int width, int height, int stride, int dstX,
              int dstY) {
  SDL_Window* native = Native(window);
  // Fetched anew for each present, because a resize makes the previous surface invalid.
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  if (!surface) return;
  // Clip the picture to the surface.
  int srcX = dstX < 0 ? -dstX : 0, srcY = dstY < 0 ? -dstY : 0;
  int x = dstX < 0 ? 0 : dstX, y = dstY < 0 ? 0 : dstY;
  // Whatever is cut off at the left or top is skipped in the source too. With dstX -10 and width
  // 100, srcX is 10, x is 0 and w is 90; an 80-pixel-wide surface then cuts w to 80.
  int w = width - srcX, h = height - srcY;
  if (x + w > surface->w) w = surface->w - x;
  if (y + h > surface->h) h = surface->h - y;
  // A picture wholly outside the surface leaves w or h at zero or less and is not copied, but the
  // window is still updated.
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
    // Escape picks Cancel, or No when there are just two buttons. In a Yes, No and Cancel box,
    // count is 3, so No doesn't compete with Cancel for the key.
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
  // A box that fails, or is closed without a button, leaves no usable id. The text then goes to
  // stderr and the first button's id is returned, so the caller never gets -1.
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) {
    fprintf(stderr, "msgbox: %s | %s\n", caption.c_str(), text.c_str());
    return ids[0];
  }
  return chosen;
}

int ButtonBox(PlatWindow* owner, const std::string& text, const std::string& caption,
              const PlatButton* buttons, int count) {
  std::vector<SDL_MessageBoxButtonData> data;
  // Needs at least one button. The last one is the fallback answer unless a button is marked
  // isCancel; if several are marked, the last of them wins.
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
  // If SDL can't report the mode, a fixed one stands in, so the caller still gets usable numbers.
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
    *out = PlatDisplayMode{1920, 1080, 32, 60};
    return;
  }
  // Counts whole bytes, so a format with 24 colour bits stored in 4 bytes reports 32. An unknown
  // format gives 0, which the next line replaces with 32.
  int bits = SDL_BYTESPERPIXEL(mode.format) * 8;
  *out = PlatDisplayMode{mode.w, mode.h, bits ? bits : 32, mode.refresh_rate};
}

bool GetWorkArea(PlatRect* out) {
  SDL_Rect rect;
  // On failure the caller's rectangle is left untouched. On success, its right and bottom are
  // position plus size, one past the last pixel.
  if (SDL_GetDisplayUsableBounds(0, &rect) != 0) return false;
  *out = PlatRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
  return true;
}

int GetMonitors(PlatMonitor* out, int maxCount) {
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count && i < maxCount; ++i) {
    SDL_Rect bounds, usable;
    SDL_GetDisplayBounds(i, &bounds);
    // A display without a known usable area counts as usable in full.
    if (SDL_GetDisplayUsableBounds(i, &usable) != 0) usable = bounds;
    out[i] = PlatMonitor{{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h},
                         {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h},
                         i == 0};
  }
  // This is the number of displays, not of entries written: with three displays and a maxCount of
  // 2 it returns 3, so the caller must not read past its own array.
  return count < 0 ? 0 : count;
}

// These are desktop coordinates, unlike the window-relative ones in the mouse messages.
void GetCursorPos(int* x, int* y) { SDL_GetGlobalMouseState(x, y); }

void ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

}  // namespace

// The entries are matched by position and must keep the field order of PlatBackend. DestroyWindow,
// SetTitle, SetClientSize and Raise share one signature, so swapping them would still compile.
const PlatBackend kSdlBackend = {
    "sdl",          Init,         Shutdown,       CreateWindow, DestroyWindow,  ShowWindow,
    SetTitle,       SetClientSize, Raise,         PumpEvents,   Present,        MessageBox,
    ButtonBox,      GetDesktopMode, GetWorkArea,  GetMonitors,    GetCursorPos, ShowCursor,
};
