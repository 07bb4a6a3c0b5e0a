// screen_modes.h: how window 0 shows the game picture: the monitor table and the monitor window 0
// is on, the switch between windowed and full-screen state (with a change of display mode when
// the player's settings ask for one), the size the picture is fitted to in every state, the
// aspect-keeping resizable window, maximise and restore, and the menu strip of full screen.
// The window procedure (display_window.cpp) calls the On* handlers for window 0; the window
// command (window_commands.cpp) asks for the switches.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct DisplayWindow;

struct ScreenModeState {
  PlatRect monitors[PLAT_MAX_MONITORS];  // each monitor's rectangle on the desktop
  int monitorCount;
  int currentMonitor;                   // the monitor window 0 is on
  // Target and display sizes kept while window 0 is maximised or in full screen.
  bool sizesSaved;
  int savedTargetWidth, savedTargetHeight, savedDisplayWidth, savedDisplayHeight;
};
extern ScreenModeState gScreen;

void ResetScreenModes();

// Start-up: the monitor table, window 0's monitor, and the target size of windowed state.
void SurveyMonitors();
void SetupDisplayModes();
void ReleaseDisplayModes();
// The display size of windowed state: the picture size, or half the screen for a picture larger
// than the screen.
void WindowedDisplaySize(int pictureWidth, int pictureHeight, int* width, int* height);

// Window 0 in windowed state shows its picture at width x height: the target and display sizes,
// the display buffer, the client size and the size limits follow.
void ShowWindowedAt(int width, int height);

// Reads the monitor table again.
void RefreshMonitors();
// The index of the monitor the window is on (the first monitor with an area when that entry has
// none).
int MonitorOfWindow(DisplayWindow* window);

// 1: full screen; any other value: windowed. 0 when the mode was current already, else 1 after
// the switch (which may have fallen back to windowed state; gEngine.fullscreen tells).
int SetScreenMode(int mode);
void EnterFullscreen();
// Back to windowed state; nothing outside full screen.
void LeaveFullscreen();

// Window 0's messages.
void OnMove(DisplayWindow* window);
void OnSize(DisplayWindow* window);
// The user drags an edge (WMSZ_* code) of window 0; `rect` is the proposed outer rectangle and
// is changed so that the client area keeps the picture's aspect ratio.
enum : int {
  WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
  WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8,
};
void OnSizing(DisplayWindow* window, int edge, PlatRect* rect);
// The smallest and largest outer sizes the user may drag window 0 to, applied to the window as
// client-size limits (none while maximised or in full screen).
struct TrackingSizes {
  int minWidth, minHeight, maxWidth, maxHeight;
};
TrackingSizes ComputeTrackingSizes(int pictureWidth, int pictureHeight, int frameWidth,
                                   int frameHeight);
void OnGetMinMaxInfo(DisplayWindow* window);
void OnWindowPosChanged(DisplayWindow* window);
void SaveSizesForMaximize();

// The full-screen menu strip: shown while the cursor is at the top of the screen and window 0
// has a menu.
void CreateMenuBarWindow();
void UpdateMenuBar();
