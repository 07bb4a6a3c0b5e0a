// cursor_tray.h: the pictures the engine gives the mouse cursor over window 0 (system shapes and
// cursors made from layers) and the notification-area (tray) icon with its tooltip and menu
// (IconSet). The cursor command itself lives with the input state it switches (app).
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatCursor;

constexpr int kTrayIconSide = 16;
constexpr size_t kTrayTooltipBytes = 127;

struct CursorTrayState {
  PlatCursor* systemCursor;  // the system shape last set (made for us, so ours to destroy)
  PlatCursor* customCursor;  // the cursor last made from a layer; lives until the next one
  bool trayIconShown;
  char trayTooltip[kTrayTooltipBytes + 1];  // Shift-JIS
  bool customTrayIcon;       // trayIcon holds a picture taken from a layer
  uint32_t trayIcon[kTrayIconSide * kTrayIconSide];  // BGRA, top-down rows
};
extern CursorTrayState gCursorTray;

// Removes the tray icon and destroys the cursors made (shutdown, and between engine starts).
void ResetCursorTray();

// The platform shape of a script's shape number (its low 32 bits): 1..13 the shapes of
// PLAT_CURSOR_IBEAM up to PLAT_CURSOR_HELP in that order, any other number the arrow.
int SystemCursorShape(int64_t value);
// Window 0 shows the system shape of a script's shape number (nothing changes when the desktop
// has no such shape).
void SetSystemCursor(int64_t value);
// Window 0 shows a cursor made from the picture of the layer `name` names (against the current
// layer folder) with its hot spot at (hotX, hotY); it replaces the previous such cursor. A layer
// that is not there changes nothing; a cursor that cannot be made shows a message box. 0, or -1
// after a report (a name the path rules refuse).
int SetLayerCursor(const char* name, int hotX, int hotY);

// Slot handler (bound to slot 82 by the app's slot table).
int IconSet();
// Removes the tray icon if it is shown (window 0 is being destroyed, or IconSet turned it off).
void RemoveTrayIcon();
