// display_window.cpp: creating the display windows and the one window procedure they share:
// closing by close mode (with the quit confirmation), activation with repaint, the system
// commands the scripts may answer, keys that must never open a menu, mouse and wheel input,
// dropped files, and the messages that belong to screen modes, movies and the tray.
#include "app/display_window.h"

#include <cstdio>

#include "core/errors.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "app/engine.h"
#include "app/input.h"
#include "app/screen_modes.h"
#include "audio/movie_commands.h"
#include "app/window_commands.h"
#include "services/cursor_tray.h"
#include "services/menus.h"
#include "vm/interpreter.h"
#include "vm/vm.h"

namespace {

constexpr uint32_t kResetSizeCommand = 30001;  // system-menu item "reset the window size"
constexpr uint32_t kMovieNotify = WM_USER + 200;
constexpr uint32_t kMovieGraphEvent = WM_APP + 1;

inline int LowWord(uintptr_t value) { return int(value & 0xFFFF); }
inline int16_t HighWordSigned(uintptr_t value) { return int16_t(uint16_t(value >> 16)); }

DisplayWindow* RecordOf(PlatWindow* hwnd) {
  return static_cast<DisplayWindow*>(PlatGetWindowUserData(hwnd));
}

bool Windowed() { return !gEngine.fullscreen && !gEngine.windowMaximized; }

// The close box by closeMode; true when the default handling (closing the window) follows.
bool HandleClose(DisplayWindow* window) {
  switch (window->closeMode) {
    case 0:
      gInput.closeRequest = 1;  // the scripts read the request and decide
      return false;
    case 1: {
      // No frame runs while the box is open, so no interpreter pass is lost or doubled.
      gEngine.framePaused = true;
      ShowCursorNow();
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

// Ctrl+R in window 0 of a development start in debug mode: recompile and restart.
bool IsRecompileKey(const DisplayWindow* window, uintptr_t key) {
  if (key != 'R' || window->index != 0 || !gEngine.debugMode || gEngine.releaseGame) return false;
  uint8_t keys[256];
  PlatGetKeyboardState(keys);
  return (keys[VK_CONTROL] & 0x80) != 0;
}

// WM_SYSCOMMAND; returns true when the default handling follows.
bool HandleSystemCommand(DisplayWindow* window, uint32_t command) {
  bool main = window->index == 0;
  if (command == (kResetSizeCommand & 0xFFF0)) {
    if (gEngine.gpuDrawing) gEngine.deviceRebuildRequest = 1;
    gInput.lastMenuCommand = kResetSizeCommand;
    return false;
  }
  switch (command) {
    case SC_MINIMIZE:
      gInput.minimizeRequest = window->index + 1;
      return window->canMinimize != 0;
    case SC_SCREENSAVE:
      return gEngine.screenSaverMode || !gInterp.screenSaverBlock;
    case SC_CLOSE:
      return HandleClose(window);
    case SC_MAXIMIZE:
      gInput.maximizeRequest = window->index + 1;
      if (!window->isMain || (main && gEngine.fullscreen)) return false;
      if (!main) return true;  // a script window allowed to maximise: the desktop's handling only
      gEngine.windowMaximized = 1;
      SaveSizesForMaximize();
      if (gEngine.gpuDrawing) gEngine.deviceRebuildRequest = 1;
      return true;
    case SC_RESTORE:
      if (main && !gEngine.fullscreen && !PlatIsMinimized(window->hwnd)) gInput.restoreRequest = 1;
      return true;
    case SC_KEYMENU:
      return false;  // no menu opens from the keyboard
    default:
      return true;
  }
}

// A press on the picture of a window whose drag layer has colour under the cursor moves the
// window (UpdateInput posts the request).
void CheckPictureDrag(DisplayWindow* window, intptr_t position) {
  if (window->cursorOutside) return;
  if (!DragLayerPixelSet(window->index, window->cursorX, window->cursorY)) return;
  gInput.dragRequestWindow = window->index + 1;
  gInput.dragRequestPosition = position;
}

void PauseClockForDrag() {
  if (gInput.clockPausedByDrag) return;
  gInput.clockPausedByDrag = true;
  SetGameClockInactive(true);
}

void ResumeClockAfterDrag() {
  if (!gInput.clockPausedByDrag) return;
  gInput.clockPausedByDrag = false;
  DisplayWindow* main = gEngine.windows[0];
  SetGameClockInactive(!(main && main->active));
}

// The notification-area icon of window 0.
void HandleTrayIcon(DisplayWindow* window, uintptr_t iconId, intptr_t mouseMessage) {
  if (window->index != 0 || iconId != PLAT_TRAY_ICON_ID) return;
  uint32_t event = uint32_t(mouseMessage);
  if (event == WM_LBUTTONDOWN || event == WM_LBUTTONDBLCLK || event == WM_RBUTTONUP) {
    PlatBringToFront(window->hwnd);
    RepaintWindow(window->index);
  }
  if (event == WM_LBUTTONDBLCLK || event == WM_RBUTTONUP) {
    MarkRootLayerChanged(window->index);
    int x = 0, y = 0, offsetX = 0, offsetY = 0;
    PlatGetCursorPos(&x, &y);
    GetPictureOffset(&offsetX, &offsetY);
    gEngine.popupMenuRequest = 2;
    gEngine.popupX = x - offsetX;
    gEngine.popupY = y - offsetY;
  }
}

}  // namespace

int CreateDisplayWindow(DisplayWindow* window, const char* className, const char* title) {
  uint32_t style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  if (window->isMain) {
    style |= WS_CLIPCHILDREN;
    if (gEngine.resizableFrame) style |= WS_THICKFRAME;
    if (gEngine.windowFrame == 0) style = WS_POPUP | WS_CLIPCHILDREN;
  }
  uint32_t exStyle = WS_EX_ACCEPTFILES;
  if (gEngine.windowFrame == 1) {
    if (gEngine.screenSaverMode) exStyle |= WS_EX_TOPMOST;
  } else if (window->isMain) {
    exStyle |= WS_EX_TOOLWINDOW;  // no taskbar button
  }
  PlatWindowDesc desc = {};
  desc.className = className;
  desc.title = title;
  if (!window->isMain && gEngine.windowFrame != 0) {
    desc.x = desc.y = 0;
  } else {
    desc.x = desc.y = PLAT_CENTERED;  // the platform falls back to (0, 0) without a work area
  }
  // Window 0 shows the picture at the display size (half the desktop for a game larger than
  // the desktop); the others at their picture size.
  desc.clientWidth = window->isMain ? gEngine.displayWidth : window->width;
  desc.clientHeight = window->isMain ? gEngine.displayHeight : window->height;
  desc.style = style;
  desc.exStyle = exStyle;
  desc.proc = WindowProc;
  desc.userData = window;
  desc.isMain = window->isMain;
  window->hwnd = PlatCreateWindow(&desc);
  // Neither backend has a system menu, so the reset-size item (30001) reaches the window only as
  // a system command (the headless replay sends it).
  return window->hwnd ? 1 : 0;
}

intptr_t WindowProc(PlatWindow* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  DisplayWindow* window = RecordOf(hwnd);
  if (!window) return PlatDefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      if (window->index == 0) {
        RemoveTrayIcon();
        DeleteWindowRegion(0);
      }
      window->hwnd = nullptr;
      window->active = false;
      if (window->closeMode != 3) {
        DestroyMenuTable(kMenuTableWindow);
        PlatPostQuitMessage(0);
      }
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_CLOSE:
      gEngine.windowOpen[window->index] = -1;
      PlatDestroyWindow(hwnd);
      return 0;
    case WM_MOVE:
      if (window->index == 0) OnMove(window);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_SIZE:
      // The platform reports a new size only after the fact, so the maximised and restored
      // sizes are settled here before the windowed sizing rules run.
      if (window->index == 0) OnWindowPosChanged(window);
      OnSize(window);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_SIZING:  // lParam: the proposed outer rectangle (PlatRect*), changed in place
      if (window->index == 0) OnSizing(window, int(wParam), reinterpret_cast<PlatRect*>(lParam));
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_GETMINMAXINFO:
      if (window->index == 0) OnGetMinMaxInfo(window);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_WINDOWPOSCHANGED:
      if (window->index == 0) OnWindowPosChanged(window);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND:
      if (Windowed()) return 0;  // the picture covers the client area
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_ACTIVATE:
      window->active = LowWord(wParam) != 0;
      RepaintWindow(window->index);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_ACTIVATEAPP:
      RepaintWindow(window->index);
      return 0;
    case WM_PAINT:
      RepaintWindow(window->index);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) PauseClockForDrag();
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP:
    case WM_EXITSIZEMOVE:
      ResumeClockAfterDrag();
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCLBUTTONDBLCLK:
      if (!gEngine.doubleClickFullscreen) return PlatDefWindowProc(hwnd, message, wParam, lParam);
      if (!gEngine.windowMaximized) gInput.fullscreenRequest = window->index + 1;
      return 0;
    case WM_KEYDOWN:
      gInput.lastKeyDown = int(wParam);
      if (IsRecompileKey(window, wParam)) {
        // An author's edit shows at once: the engine ends and starts again, and the new start
        // compiles the project.
        gEngine.restartOnExit = true;
        RequestQuit();
        return 0;
      }
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 || wParam == VK_MENU) return 0;  // the menu bar never activates
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_COMMAND:
      gInput.lastMenuCommand = uint64_t(LowWord(wParam));
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case WM_SYSCOMMAND: {
      if (!HandleSystemCommand(window, uint32_t(wParam) & 0xFFF0)) return 0;
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_MOUSEMOVE:
      gInput.mouseMoved = 0x80;
      return 0;
    case WM_LBUTTONDOWN:
      gInput.lastClick = 1;
      CheckPictureDrag(window, lParam);
      return 0;
    case WM_RBUTTONDOWN:
      gInput.lastClick = 2;
      return 0;
    case WM_MBUTTONDOWN:
      gInput.lastClick = 4;
      return 0;
    case WM_MOUSEWHEEL:
      gInput.wheelDelta = HighWordSigned(wParam);
      return 0;
    case WM_DROPFILES:
      TakeDroppedFiles(wParam);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    case MM_MCINOTIFY:
    case kMovieNotify:
      MovieNotify(window->index, message, wParam, lParam);
      return 0;
    case PLAT_TRAY_MESSAGE:
      HandleTrayIcon(window, wParam, lParam);
      return 0;
    case kMovieGraphEvent:
      MovieNotify(window->index, message, wParam, lParam);
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
    default:
      return PlatDefWindowProc(hwnd, message, wParam, lParam);
  }
}
