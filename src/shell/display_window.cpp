// display_window.cpp: creating the display windows and the window procedure they share: close
// and destroy, activation with repaint, the system commands (close modes, minimise, maximise) and
// the keys that must never open a menu.
#include "display_window.h"

#include "errors.h"
#include "seams.h"

namespace {

DisplayWindow* RecordOf(PlatWindow* hwnd) {
  return static_cast<DisplayWindow*>(PlatGetWindowUserData(hwnd));
}

// Close by closeMode; returns true when the default handling (closing) should follow.
bool HandleClose(DisplayWindow* window) {
  switch (window->closeMode) {
    case 0:
      return false;  // the scripts read the request and decide
    case 1: {
      gEngine.framePaused = true;
      PlatShowCursor(true);
      int answer = PlatMessageBox(window->hwnd, Sjis("終了します。よろしいですか？").c_str(),
                                  gEngine.gameTitle.c_str(), MB_YESNO | MB_ICONINFORMATION);
      gEngine.framePaused = false;
      if (answer != IDYES) return false;
      gEngine.quitRequested = true;
      return true;
    }
    case 2:
      gEngine.quitRequested = true;
      return true;
    default:
      return true;  // close this window only
  }
}

}  // namespace

int CreateDisplayWindow(DisplayWindow* window, const char* className, const char* title) {
  uint32_t style = 0, exStyle = WS_EX_ACCEPTFILES;
  if (window->isMain) {
    style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  } else {
    style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  }
  PlatWindowDesc desc = {};
  desc.className = className;
  desc.title = title;
  desc.x = desc.y = PLAT_CENTERED;
  if (!window->isMain) desc.x = desc.y = 0;
  desc.clientWidth = window->isMain ? gEngine.displayWidth : window->width;
  desc.clientHeight = window->isMain ? gEngine.displayHeight : window->height;
  desc.style = style;
  desc.exStyle = exStyle;
  desc.proc = WindowProc;
  desc.userData = window;
  desc.isMain = window->isMain;
  window->hwnd = PlatCreateWindow(&desc);
  window->classRegistered = true;
  return window->hwnd ? 1 : 0;
}

intptr_t WindowProc(PlatWindow* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  DisplayWindow* window = RecordOf(hwnd);
  if (!window) return PlatDefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      window->hwnd = nullptr;
      window->active = false;
      if (window->closeMode != 3) PlatPostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      gEngine.windowOpen[window->index] = -1;
      PlatDestroyWindow(hwnd);
      return 0;
    case WM_ACTIVATE:
      window->active = (wParam & 0xFFFF) != 0;
      RepaintWindow(window->index);
      return 0;
    case WM_ACTIVATEAPP:
    case WM_PAINT:
      RepaintWindow(window->index);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == 0x79 || wParam == 0x12 || wParam == 0xA4 || wParam == 0xA5) return 0;
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          if (!HandleClose(window)) return 0;
          break;
        case SC_MINIMIZE:
          if (!window->canMinimize) return 0;
          break;
        case SC_KEYMENU:
          return 0;  // Alt and F10 never open a menu
        default:
          break;
      }
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    default:
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
  }
}
