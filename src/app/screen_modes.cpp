// screen_modes.cpp: window 0 in windowed, maximised and full-screen state. Keeps the monitor
// table, chooses the full-screen display mode, fits the picture (FitDisplay of the renderer) into
// the client area or the screen, keeps a resizable window at the picture's aspect ratio, and runs
// the menu strip of full screen. The platform layer switches modes and frames; this file decides.
#include "app/screen_modes.h"

#include <cstdio>

#include "audio/movie_commands.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "app/input.h"
#include "services/menus.h"

// One set of saved sizes serves both full-screen entry and maximising, so the later save
// overwrites the earlier one; sizesSaved tells whether it still counts.
ScreenModeState gScreen;

namespace {

// Bounds the mode enumeration should the platform keep answering with further modes.
constexpr int kModeScanLimit = 10000;

PlatWindow* MainHwnd() {
  DisplayWindow* main = gEngine.windows[0];
  return main ? main->hwnd : nullptr;
}

// Until window 0 exists the game's own size stands in, so size computations work before the window
// is created.
int PictureWidth() { return gEngine.windows[0] ? gEngine.windows[0]->width : gEngine.gameWidth; }
int PictureHeight() {
  return gEngine.windows[0] ? gEngine.windows[0]->height : gEngine.gameHeight;
}

int RectWidth(const PlatRect& r) { return r.right - r.left; }
int RectHeight(const PlatRect& r) { return r.bottom - r.top; }

// screenWidth and screenHeight follow the monitor window 0 is on.
void TakeMonitorSize(int monitor) {
  // The index is not checked here: callers refresh the table first and pass 0 or the result of
  // MonitorOfWindow, which stays inside it.
  const PlatRect& rect = gScreen.monitors[monitor];
  gEngine.screenWidth = RectWidth(rect);
  gEngine.screenHeight = RectHeight(rect);
}

void CursorToMonitorCentre(int monitor) {
  const PlatRect& rect = gScreen.monitors[monitor];
  // Monitor rectangles are in desktop coordinates, so the origin has to be added: a monitor from x
  // 1920 to 3840 has its centre at 1920 + 960 = 2880.
  PlatSetCursorPos(rect.left + RectWidth(rect) / 2, rect.top + RectHeight(rect) / 2);
}

// Sets the display size and reallocates the display buffer when it changed; the picture is
// drawn again at the new size.
void SetDisplaySize(int width, int height) {
  // Compared before the new size is stored, since the old size is lost afterwards.
  const bool changed = width != gEngine.displayWidth || height != gEngine.displayHeight;
  gEngine.displayWidth = width;
  gEngine.displayHeight = height;
  // A missing buffer is allocated even when the size is unchanged, which covers the first call.
  if (changed || !gEngine.displayBuffer) ReallocDisplayBuffer();
  MarkRootLayerChanged(0);
}

void FrameOf(PlatWindow* hwnd, int* width, int* height) {
  uint32_t style = 0, exStyle = 0;
  PlatGetWindowStyle(hwnd, &style, &exStyle);
  PlatRect frame{};
  // The frame's four fields are border thicknesses rather than coordinates, so opposite sides are
  // added: 8 left and 8 right make 16.
  PlatGetFrameSize(hwnd, style, &frame);
  *width = frame.left + frame.right;
  *height = frame.top + frame.bottom;
}

double Aspect() {
  // A picture without height counts as square, which avoids a division by zero.
  const int ph = PictureHeight();
  return ph > 0 ? double(PictureWidth()) / ph : 1.0;
}

// The full-screen mode for a picture pw x ph on the current monitor: with mode changes allowed,
// the smallest mode of the monitor's aspect ratio and the desktop's depth that holds the picture;
// otherwise (or without one) the monitor's own size.
PlatDisplayMode ChooseFullscreenMode(int monitor, int pw, int ph) {
  // Reads the screen size that TakeMonitorSize stored, so that must have run for this monitor
  // first. This is also the result when no listed mode qualifies.
  PlatDisplayMode chosen{gEngine.screenWidth, gEngine.screenHeight, gEngine.screenBitsPerPixel, 0};
  if (!gEngine.fullscreenChangesMode || gEngine.screenHeight <= 0) return chosen;
  // The ratio is kept in whole thousandths, cut off, so equal shapes compare exactly: 1920 x 1080
  // and 1280 x 720 both give 1777, while 1366 x 768 gives 1778 and is passed over.
  const int64_t aspect = int64_t(gEngine.screenWidth) * 1000 / gEngine.screenHeight;
  bool found = false;
  PlatDisplayMode mode;
  for (int i = 0; i < kModeScanLimit && PlatGetDisplayMode(monitor, i, &mode); ++i) {
    if (mode.height <= 0 || int64_t(mode.width) * 1000 / mode.height != aspect) continue;
    if (mode.width < pw || mode.height < ph || mode.bitsPerPixel != gEngine.screenBitsPerPixel)
      continue;
    // The first match replaces the monitor's own size; later ones must be smaller in both
    // directions. For an 800 x 600 picture and the modes 1600 x 1200, 1024 x 768 and 1280 x 960,
    // the second replaces the first and the third is skipped.
    if (found && !(mode.width < chosen.width && mode.height < chosen.height)) continue;
    chosen = mode;
    found = true;
  }
  return chosen;
}

// Builds window 0's menu again after a switch: in full screen it goes to the menu strip, in
// windowed state back to the window.
void RebuildMainMenu() {
  DisplayWindow* main = gEngine.windows[0];
  if (main && !main->menuPath.empty()) SetWindowMenu(main->menuPath.c_str(), 0);
}

// A switch that did not happen: back to windowed state.
void FallBackToWindowed() {
  // LeaveFullscreen returns at once when the flag is already 0, so it has to run while the flag is
  // still set.
  LeaveFullscreen();
  gEngine.fullscreen = 0;
}

}  // namespace

void ResetScreenModes() {
  gScreen = ScreenModeState();
}

void WindowedDisplaySize(int pictureWidth, int pictureHeight, int* width, int* height) {
  *width = pictureWidth;
  *height = pictureHeight;
  // A picture too large in either direction gets half the screen in both: 2560 x 1440 on a 1920 x
  // 1080 screen opens at 960 x 540.
  if (pictureWidth > gEngine.screenWidth || pictureHeight > gEngine.screenHeight) {
    *width = gEngine.screenWidth / 2;
    *height = gEngine.screenHeight / 2;
  }
}

void ShowWindowedAt(int width, int height) {
  // The target size goes first because OnSize compares the client area with it; with the old
  // target it would set the window back to the previous size.
  gRenderer.targetWidth = width;
  gRenderer.targetHeight = height;
  SetDisplaySize(width, height);
  DisplayWindow* main = gEngine.windows[0];
  if (!main || !main->hwnd) return;
  PlatSetClientSize(main->hwnd, width, height);
  OnGetMinMaxInfo(main);
}

void RefreshMonitors() {
  gScreen.monitorCount = PlatGetMonitors(gScreen.monitors, PLAT_MAX_MONITORS);
  // Without a reported monitor the desktop becomes the single entry, so index 0 can be used after
  // every refresh.
  if (gScreen.monitorCount < 1) {
    PlatDisplayMode desktop;
    PlatGetDesktopMode(&desktop);
    gScreen.monitors[0] = PlatRect{0, 0, desktop.width, desktop.height};
    gScreen.monitorCount = 1;
  }
}

int MonitorOfWindow(DisplayWindow* window) {
  int index = window && window->hwnd ? PlatMonitorOfWindow(window->hwnd, nullptr) : 0;
  // An answer outside the table, such as a negative index, falls back to the first monitor.
  if (index < 0 || index >= gScreen.monitorCount) index = 0;
  const PlatRect& rect = gScreen.monitors[index];
  // An entry without area would give a zero screen size, so the first monitor with a real area is
  // taken instead; if there is none, the index stays.
  if (RectWidth(rect) <= 0 || RectHeight(rect) <= 0) {
    for (int i = 0; i < gScreen.monitorCount; ++i) {
      if (RectWidth(gScreen.monitors[i]) > 0 && RectHeight(gScreen.monitors[i]) > 0) {
        index = i;
        break;
      }
    }
  }
  // The result is also stored, so a caller that wants to detect a change must read currentMonitor
  // before calling, as OnMove does.
  gScreen.currentMonitor = index;
  return index;
}

// Needs no window: it starts from the first monitor, and SetupDisplayModes corrects the choice
// once window 0 exists.
void SurveyMonitors() {
  RefreshMonitors();
  gScreen.currentMonitor = 0;
  TakeMonitorSize(0);
}

void SetupDisplayModes() {
  gRenderer.targetWidth = gEngine.displayWidth;
  gRenderer.targetHeight = gEngine.displayHeight;
  DisplayWindow* main = gEngine.windows[0];
  if (main && main->hwnd) {
    RefreshMonitors();
    TakeMonitorSize(MonitorOfWindow(main));
    OnGetMinMaxInfo(main);
  }
}

// After this a restore in OnWindowPosChanged redraws the picture but applies no old sizes.
void ReleaseDisplayModes() { gScreen.sizesSaved = false; }

// ---------------------------------------------------------------------------------------------
// Full screen

int SetScreenMode(int mode) {
  // Only 1 means full screen: any other value is windowed state, kept as 0.
  const uint8_t wanted = mode == 1 ? 1 : 0;
  // 0 means nothing changed. 1 means a switch was tried, and is returned even when EnterFullscreen
  // had to fall back to windowed state.
  if (wanted == gEngine.fullscreen) return 0;
  if (wanted == 1) {
    // Set before the switch so that size messages arriving during it are ignored by OnSize, and so
    // that a failed switch can be undone through LeaveFullscreen.
    gEngine.fullscreen = 1;
    EnterFullscreen();
  } else {
    LeaveFullscreen();
    gEngine.fullscreen = 0;
    gEngine.windowMaximized = 0;
  }
  return 1;
}

// Chooses a mode and fits the picture to it before asking the platform to switch. When the
// platform refuses, the windowed sizes are computed afresh, so a failed attempt leaves no
// full-screen fit behind.
void EnterFullscreen() {
  PlatWindow* hwnd = MainHwnd();
  if (!hwnd) return;
  RefreshMonitors();
  const int monitor = MonitorOfWindow(gEngine.windows[0]);
  TakeMonitorSize(monitor);
  gScreen.sizesSaved = true;
  gScreen.savedTargetWidth = gRenderer.targetWidth;
  gScreen.savedTargetHeight = gRenderer.targetHeight;
  gScreen.savedDisplayWidth = gEngine.displayWidth;
  gScreen.savedDisplayHeight = gEngine.displayHeight;
  PlatSetWindowMenu(hwnd, nullptr);  // the bar would take screen rows: the strip stands in

  const int pw = PictureWidth(), ph = PictureHeight();
  PlatDisplayMode mode = ChooseFullscreenMode(monitor, pw, ph);
  FitDisplay(pw, ph, mode.width, mode.height);
  // Without permission to change modes the platform gets no mode; the fit above then used the
  // monitor's own size.
  const int switched =
      PlatEnterFullscreen(hwnd, monitor, gEngine.fullscreenChangesMode ? &mode : nullptr);
  // This one result gets a message naming the resolution; other failures go through ReportError.
  // Both end in windowed state.
  if (switched == -1) {
    char text[200];
    snprintf(text, sizeof text, "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。",
             mode.width, mode.height);
    PlatMessageBox(hwnd, Sjis(text).c_str(), "", MB_OK);
    FallBackToWindowed();
    return;
  }
  if (switched != 0) {
    ReportError(kErrScreenModeRefused, 0);
    FallBackToWindowed();
    return;
  }
  // The device is not rebuilt here, only flagged for it, and only when the GPU draws.
  if (gEngine.gpuDrawing) gEngine.deviceRebuildRequest = 1;
  MarkRootLayerChanged(0);
  CursorToMonitorCentre(monitor);
  RebuildMainMenu();
}

void LeaveFullscreen() {
  // Makes a repeated call harmless, for example after a failed switch has already gone back to
  // windowed state.
  if (!gEngine.fullscreen) return;
  PlatWindow* hwnd = MainHwnd();
  gEngine.menuBarShowing = false;
  // The windowed size is computed from the picture below, so the saved sizes are dropped; a later
  // restore would otherwise bring back those from before full screen.
  gScreen.sizesSaved = false;
  int width = 0, height = 0;
  WindowedDisplaySize(PictureWidth(), PictureHeight(), &width, &height);
  gRenderer.targetWidth = width;
  gRenderer.targetHeight = height;
  // Stored directly rather than through SetDisplaySize, so the display buffer is reallocated only
  // after the window has left full screen.
  gEngine.displayWidth = width;
  gEngine.displayHeight = height;
  // Marked windowed before the window changes, so the size messages it sends are windowed ones.
  gEngine.fullscreen = 0;
  if (hwnd) PlatLeaveFullscreen(hwnd);
  if (gEngine.gpuDrawing) gEngine.deviceRebuildRequest = 1;
  ReallocDisplayBuffer();
  MarkRootLayerChanged(0);
  // The switch back can change the monitor's size or the window's place, so the table and the
  // screen size are read again before limits and cursor use them.
  RefreshMonitors();
  const int monitor = MonitorOfWindow(gEngine.windows[0]);
  TakeMonitorSize(monitor);
  // During a quit the window is about to go, so limits, cursor and menu are left alone.
  if (hwnd && !gEngine.quitRequested) {
    OnGetMinMaxInfo(gEngine.windows[0]);
    CursorToMonitorCentre(monitor);
    RebuildMainMenu();
  }
}

// ---------------------------------------------------------------------------------------------
// Window 0's messages

void OnMove(DisplayWindow* window) {
  if (!window || window->index != 0 || !window->hwnd) return;
  // Read first, because MonitorOfWindow overwrites it.
  const int previous = gScreen.currentMonitor;
  RefreshMonitors();
  const int monitor = MonitorOfWindow(window);
  TakeMonitorSize(monitor);
  if (monitor != previous && gEngine.gpuDrawing && !gEngine.fullscreen &&
      !gEngine.windowMaximized)
    gEngine.deviceRebuildRequest = 1;
  // The largest allowed size depends on the screen size, which may just have changed.
  OnGetMinMaxInfo(window);
}

void OnSize(DisplayWindow* window) {
  // A minimised window's client size says nothing about the wanted picture size and must not
  // become the display size.
  if (!window || !window->hwnd || PlatIsMinimized(window->hwnd)) return;
  int clientWidth = 0, clientHeight = 0;
  PlatGetClientSize(window->hwnd, &clientWidth, &clientHeight);
  if (window->index != 0) {
    // Script windows show their picture one to one.
    if (clientWidth != window->width || clientHeight != window->height)
      PlatSetClientSize(window->hwnd, window->width, window->height);
    return;
  }
  // Full screen covers the monitor and a maximised window fills the work area (its fit follows
  // in OnWindowPosChanged): the platform sized both. The platform's own maximised state counts
  // too: the window manager may maximise before the engine hears of it.
  if (gEngine.fullscreen || gEngine.windowMaximized || PlatIsMaximized(window->hwnd)) return;
  // While a movie covers the window its size is held, even with a resizable frame.
  if (MovieCoversWindow0()) {
    if (clientWidth != gRenderer.targetWidth || clientHeight != gRenderer.targetHeight)
      PlatSetClientSize(window->hwnd, gRenderer.targetWidth, gRenderer.targetHeight);
    return;
  }
  if (!gEngine.resizableFrame) {
    if (clientWidth != gRenderer.targetWidth || clientHeight != gRenderer.targetHeight)
      PlatSetClientSize(window->hwnd, gRenderer.targetWidth, gRenderer.targetHeight);
    return;
  }
  // A resizable window keeps the picture's aspect ratio inside the area the user gave it.
  int availableWidth = clientWidth < gEngine.screenWidth ? clientWidth : gEngine.screenWidth;
  int availableHeight = clientHeight < gEngine.screenHeight ? clientHeight : gEngine.screenHeight;
  // Keeps the division by availableHeight below defined when the client area is empty.
  if (availableWidth < 1) availableWidth = 1;
  if (availableHeight < 1) availableHeight = 1;
  const double aspect = Aspect();
  int width, height;
  // The side that limits the picture is kept and the other is rounded from it. At 4:3, an area of
  // 1000 x 600 is too wide and becomes 800 x 600; 800 x 700 is too tall and becomes 800 x 600.
  if (aspect < double(availableWidth) / availableHeight) {
    width = int(aspect * availableHeight + 0.5);
    height = availableHeight;
  } else {
    width = availableWidth;
    height = int(availableWidth / aspect + 0.5);
  }
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  // A client area that already fits is not resized again, which lets the size message caused by a
  // correction settle.
  if (width != clientWidth || height != clientHeight)
    PlatSetClientSize(window->hwnd, width, height);
  gRenderer.targetWidth = width;
  gRenderer.targetHeight = height;
  SetDisplaySize(width, height);
}

// Corrects the outer rectangle during a drag. The ratio holds for the client area, so the frame is
// taken off first and added back at the end: with a 4:3 picture and a frame of 16 x 39, dragging
// the right edge to an outer width of 816 gives a client of 800 x 600 and an outer height of 639.
void OnSizing(DisplayWindow* window, int edge, PlatRect* rect) {
  if (!window || !window->hwnd || !rect) return;
  PlatRect frame{};
  uint32_t style = 0, exStyle = 0;
  PlatGetWindowStyle(window->hwnd, &style, &exStyle);
  PlatGetFrameSize(window->hwnd, style, &frame);
  const int frameWidth = frame.left + frame.right, frameHeight = frame.top + frame.bottom;
  const double aspect = Aspect();
  const int clientWidth = RectWidth(*rect) - frameWidth;
  const int clientHeight = RectHeight(*rect) - frameHeight;
  const int widthFromHeight = int(clientHeight * aspect + 0.5);
  const int heightFromWidth = int(clientWidth / aspect + 0.5);
  switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT:
      rect->bottom = rect->top + heightFromWidth + frameHeight;
      break;
    // Here the dragged height leads and the right edge follows, the reverse of a drag on the left
    // or right side.
    case WMSZ_TOP:
    case WMSZ_BOTTOM:
      rect->right = rect->left + widthFromHeight + frameWidth;
      break;
    case WMSZ_TOPLEFT:
    case WMSZ_TOPRIGHT:
    case WMSZ_BOTTOMLEFT:
    case WMSZ_BOTTOMRIGHT: {
      const bool left = edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
      const bool top = edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
      // A corner drag grows the side that is too short, and the corner opposite the dragged one
      // stays put. At 4:3 a client of 800 x 660 is widened to 880, while 800 x 500 is heightened
      // to 600.
      if (widthFromHeight > clientWidth) {
        if (left) {
          rect->left = rect->right - widthFromHeight - frameWidth;
        } else {
          rect->right = rect->left + widthFromHeight + frameWidth;
        }
      } else if (top) {
        rect->top = rect->bottom - heightFromWidth - frameHeight;
      } else {
        rect->bottom = rect->top + heightFromWidth + frameHeight;
      }
      break;
    }
    default:
      break;
  }
}

// Returns outer sizes, frame included. An 800 x 600 picture on a 1920 x 1080 screen with a frame
// of 16 x 39 fits at most at 1440 x 1080, giving a maximum of 1456 x 1119; a quarter of the
// picture, 200 x 150, gives a minimum of 216 x 189.
TrackingSizes ComputeTrackingSizes(int pictureWidth, int pictureHeight, int frameWidth,
                                   int frameHeight) {
  const double aspect = pictureHeight > 0 ? double(pictureWidth) / pictureHeight : 1.0;
  const double screenWidth = gEngine.screenWidth, screenHeight = gEngine.screenHeight;
  double fitWidth = screenWidth, fitHeight = screenWidth / aspect;
  if (fitHeight > screenHeight) {
    fitWidth = screenHeight * aspect;
    fitHeight = screenHeight;
  }
  const double largest = fitWidth < fitHeight ? fitWidth : fitHeight;
  const double smallest = (pictureWidth < pictureHeight ? pictureWidth : pictureHeight) / 4.0;
  return TrackingSizes{int(frameWidth + smallest * aspect), int(frameHeight + smallest),
                       int(frameWidth + largest * aspect), int(frameHeight + largest)};
}

void OnGetMinMaxInfo(DisplayWindow* window) {
  if (!window || window->index != 0 || !window->hwnd) return;
  // The computed limits are for a window the user can resize; in these other states zeros replace
  // them, so that an earlier maximum does not hold the window back.
  if (gEngine.fullscreen || gEngine.windowMaximized || gEngine.displayWidth <= 0 ||
      gEngine.displayHeight <= 0 || !gEngine.resizableFrame) {
    PlatSetClientSizeLimits(window->hwnd, 0, 0, 0, 0);
    return;
  }
  int frameWidth = 0, frameHeight = 0;
  FrameOf(window->hwnd, &frameWidth, &frameHeight);
  TrackingSizes sizes = ComputeTrackingSizes(PictureWidth(), PictureHeight(), frameWidth,
                                             frameHeight);
  // The platform call takes client sizes, so the frame comes off again: 216 - 16 = 200. The floor
  // of 1 keeps a tiny picture from yielding 0.
  auto clientOf = [](int outer, int frame) { return outer - frame > 1 ? outer - frame : 1; };
  PlatSetClientSizeLimits(window->hwnd, clientOf(sizes.minWidth, frameWidth),
                          clientOf(sizes.minHeight, frameHeight),
                          clientOf(sizes.maxWidth, frameWidth),
                          clientOf(sizes.maxHeight, frameHeight));
}

void OnWindowPosChanged(DisplayWindow* window) {
  if (!window || window->index != 0 || !window->hwnd || gEngine.fullscreen) return;
  if (gInput.restoreRequest) {
    // The request is used up before any size changes, so a further position message does not
    // restore a second time.
    gInput.restoreRequest = 0;
    // Must be cleared before OnGetMinMaxInfo below, which would otherwise set zero limits as for a
    // maximised window.
    gEngine.windowMaximized = 0;
    if (gScreen.sizesSaved) {
      gRenderer.targetWidth = gScreen.savedTargetWidth;
      gRenderer.targetHeight = gScreen.savedTargetHeight;
      gScreen.sizesSaved = false;
      SetDisplaySize(gScreen.savedDisplayWidth, gScreen.savedDisplayHeight);
    } else {
      MarkRootLayerChanged(0);
    }
    if (gEngine.gpuDrawing) gEngine.deviceRebuildRequest = 1;
    OnGetMinMaxInfo(window);
    return;
  }
  if (!gEngine.windowMaximized) return;
  int width = 0, height = 0;
  PlatGetClientSize(window->hwnd, &width, &height);
  if (width <= 0 || height <= 0) return;
  // When the client area already matches the target there is nothing to fit, so a position change
  // alone causes no redraw.
  if (width == gRenderer.targetWidth && height == gRenderer.targetHeight) return;
  FitDisplay(PictureWidth(), PictureHeight(), width, height);
  MarkRootLayerChanged(0);
}

// Has to run before the maximised fit replaces the sizes; OnWindowPosChanged puts them back on
// restore.
void SaveSizesForMaximize() {
  gScreen.sizesSaved = true;
  gScreen.savedTargetWidth = gRenderer.targetWidth;
  gScreen.savedTargetHeight = gRenderer.targetHeight;
  gScreen.savedDisplayWidth = gEngine.displayWidth;
  gScreen.savedDisplayHeight = gEngine.displayHeight;
  DisplayWindow* main = gEngine.windows[0];
  // The limits of the resizable window would keep it from filling the work area.
  if (main && main->hwnd) PlatSetClientSizeLimits(main->hwnd, 0, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The menu strip of full screen

void CreateMenuBarWindow() { gEngine.menuBarShowing = false; }

void UpdateMenuBar() {
  DisplayWindow* main = gEngine.windows[0];
  if (!gEngine.fullscreen || !main || !main->hwnd) {
    gEngine.menuBarShowing = false;
    return;
  }
  if (!gEngine.menuBarShowing) {
    // cursorY is in picture coordinates and negative above the picture, so the border over a
    // centred picture opens the strip too. Without a menu the strip stays closed.
    if (main->cursorY < gEngine.menuBarHeight && WindowMenuOf(0))
      gEngine.menuBarShowing = true;
    return;
  }
  int x = 0, y = 0;
  // Closing is decided in client coordinates from the current cursor position, since the strip's
  // height is measured from the top of the client area and not of the picture.
  PlatGetCursorPos(&x, &y);
  PlatScreenToClient(main->hwnd, &x, &y);
  if (y >= gEngine.menuBarHeight || !WindowMenuOf(0)) {
    gEngine.menuBarShowing = false;
    // The picture has to be drawn again where the strip covered it.
    MarkRootLayerChanged(0);
  }
}
