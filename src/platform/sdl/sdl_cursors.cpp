// sdl_cursors.cpp: cursors and window icons of the SDL backend. SDL shows one cursor for the
// whole program, so each window's cursor is put up when the mouse enters that window (or at once
// when it is set for the window under the mouse) and the arrow when it leaves. Icons are set from
// the window's picture, or from the program's own built-in picture. Frames set cursors on their
// own thread while the pump shows them, so both hold the window lock of the backend.
#include <SDL.h>

#include <cstring>

#include "platform/sdl/sdl_internal.h"

namespace {

// The nearest SDL shape of each PLAT_CURSOR_* shape, in their order.
const SDL_SystemCursor kShapes[] = {
    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_WAIT,
    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_SIZENWSE,
    SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_HAND,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
};
static_assert(sizeof kShapes / sizeof kShapes[0] == PLAT_CURSOR_HELP + 1);

// A surface over packed BGRA rows (ARGB8888 is B, G, R, A in memory: the engine's own order).
// The pixels are not copied: the surface lives no longer than them.
SDL_Surface* SurfaceOf(const uint8_t* bgra, int width, int height) {
  return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32,
                                            width * 4, SDL_PIXELFORMAT_ARGB8888);
}

SDL_Cursor* NativeCursor(PlatCursor* cursor) {
  if (!cursor->native) SdlCreateCursor(cursor);
  return static_cast<SDL_Cursor*>(cursor->native);
}

// The window's cursor, or the arrow for a window without one (or without a native cursor).
void ShowCursorOf(PlatWindow* window) {
  SDL_Cursor* shown = window && window->cursor ? NativeCursor(window->cursor) : nullptr;
  SDL_SetCursor(shown ? shown : SDL_GetDefaultCursor());
}

bool MouseIsOver(PlatWindow* window) {
  return window->native && SDL_GetMouseFocus() == static_cast<SDL_Window*>(window->native);
}

}  // namespace

int SdlCreateCursor(PlatCursor* cursor) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  SDL_Cursor* native = nullptr;
  if (cursor->shape >= 0) {
    native = SDL_CreateSystemCursor(kShapes[cursor->shape]);
  } else {
    SDL_Surface* picture = SurfaceOf(cursor->bgra.data(), cursor->width, cursor->height);
    if (picture) native = SDL_CreateColorCursor(picture, cursor->hotX, cursor->hotY);
    SDL_FreeSurface(picture);
  }
  cursor->native = native;
  return native ? 0 : -1;
}

void SdlDestroyCursor(PlatCursor* cursor) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  auto* native = static_cast<SDL_Cursor*>(cursor->native);
  if (!native) return;
  // The cursor on screen goes back to the arrow before it is freed.
  if (SDL_GetCursor() == native) SDL_SetCursor(SDL_GetDefaultCursor());
  SDL_FreeCursor(native);
  cursor->native = nullptr;
}

void SdlSetWindowCursor(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (MouseIsOver(window)) ShowCursorOf(window);
}

void SdlCursorWindowEvent(PlatWindow* window, bool entered) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  ShowCursorOf(entered ? window : nullptr);
}

// ---------------------------------------------------------------------------------------------
// Icons

const uint8_t* SdlProgramIcon() {
  // A blue disc with a white ring, drawn once: the program's picture wherever the desktop wants
  // one and the game gave none.
  static uint8_t picture[16 * 16 * 4];
  static bool drawn = false;
  if (drawn) return picture;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int dx = 2 * x - 15, dy = 2 * y - 15;  // twice the distance from the centre
      int d2 = dx * dx + dy * dy;
      uint8_t* p = &picture[(y * 16 + x) * 4];
      if (d2 > 15 * 15) {
        memset(p, 0, 4);  // outside the disc: transparent
      } else if (d2 >= 7 * 7 && d2 <= 11 * 11) {
        p[0] = p[1] = p[2] = p[3] = 255;  // the ring
      } else {
        p[0] = 200, p[1] = 90, p[2] = 30, p[3] = 255;  // B, G, R, A
      }
    }
  drawn = true;
  return picture;
}

void SdlApplyIcon(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!window->native) return;
  bool own = window->icon.empty();
  SDL_Surface* icon = own ? SurfaceOf(SdlProgramIcon(), 16, 16)
                          : SurfaceOf(window->icon.data(), window->iconWidth, window->iconHeight);
  if (!icon) return;
  SDL_SetWindowIcon(static_cast<SDL_Window*>(window->native), icon);  // SDL copies the pixels
  SDL_FreeSurface(icon);
}
