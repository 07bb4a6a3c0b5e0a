// cursor_tray.cpp: cursors for window 0 (system shapes and pictures taken from layers) and the
// tray icon of IconSet with its tooltip and its menu (table 2 of the menu tables). Pictures are
// handed to the platform as BGRA; layers are found the way the menu folders are.
#include "services/cursor_tray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "core/object_tree.h"
#include "gfx/layer_tree.h"
#include "platform/platform.h"
#include "services/menus.h"
#include "vm/command_table.h"

CursorTrayState gCursorTray;

namespace {

constexpr int kSlotIconSet = 82;

// Script shape numbers 1..13, in order; any other number is the arrow.
constexpr int kSystemShapes[] = {
    PLAT_CURSOR_IBEAM,    PLAT_CURSOR_WAIT,    PLAT_CURSOR_CROSS,       PLAT_CURSOR_UPARROW,
    PLAT_CURSOR_SIZENWSE, PLAT_CURSOR_SIZENESW, PLAT_CURSOR_SIZEWE,     PLAT_CURSOR_SIZENS,
    PLAT_CURSOR_SIZEALL,  PLAT_CURSOR_NO,      PLAT_CURSOR_HAND,        PLAT_CURSOR_APPSTARTING,
    PLAT_CURSOR_HELP,
};

PlatWindow* MainHwnd() {
  DisplayWindow* main = gEngine.windows[0];
  return main ? main->hwnd : nullptr;
}

// The layer a script names, found like a menu folder (by name alone, folder or not). 0 with
// *layer set or null when there is none, or -1 after a report.
int FindLayerByName(const char* name, const Layer** layer) {
  *layer = nullptr;
  char path[kObjectPathMax];
  if (NormalizeObjectPath(path, name, CurrentLayerFolder(), false) < 0) return -1;
  *layer = LayerOf(FindNodeByName(gLayers.root, path));
  return 0;
}

// Whether the alpha bytes of a picture shape it: only when the layer keeps alpha and some pixel
// is not wholly transparent (an icon whose alpha is all zero shows whole, as Windows draws one).
bool AlphaShapes(const Layer* layer) {
  if (!layer->hasAlpha) return false;
  const size_t count = size_t(layer->width) * size_t(layer->height);
  for (size_t i = 0; i < count; ++i)
    if (layer->pixels[i] >> 24) return true;
  return false;
}

// The layer's pixels with the alpha a cursor or icon shows them by, into `out` (width x height).
void CopyIconPixels(const Layer* layer, uint32_t* out) {
  const size_t count = size_t(layer->width) * size_t(layer->height);
  const uint32_t opaque = AlphaShapes(layer) ? 0 : 0xFF000000u;
  for (size_t i = 0; i < count; ++i) out[i] = layer->pixels[i] | opaque;
}

// The picture message boxes of cursor and icon making: no caption, an OK button.
void ShowPictureMessage(const char* textUtf8) { ShowMessage("", "%s", Sjis(textUtf8).c_str()); }

// Steps of IconSet's showing: the icon picture from a layer (none without one), then the icon.
void TakeTrayPicture(const Layer* layer) {
  gCursorTray.customTrayIcon = false;
  if (!layer) return;
  if (layer->width != kTrayIconSide || layer->height != kTrayIconSide) {
    char text[160];
    snprintf(text, sizeof text, "ICON ERR.\r\nレイヤサイズが %dx%d ではありません。",
             kTrayIconSide, kTrayIconSide);
    ShowPictureMessage(text);
    return;
  }
  if (!layer->pixels) {
    ShowPictureMessage("ICON CreateDIBSection エラー");
    return;
  }
  CopyIconPixels(layer, gCursorTray.trayIcon);
  gCursorTray.customTrayIcon = true;
}

void ShowTrayIcon(const Layer* layer) {
  TakeTrayPicture(layer);
  PlatWindow* owner = MainHwnd();
  if (!owner) return;  // clicks on the icon need window 0 to arrive at
  // A desktop without a notification area keeps the icon for later; it counts as shown.
  PlatShowTrayIcon(owner, gCursorTray.customTrayIcon ? gCursorTray.trayIcon : nullptr,
                   gCursorTray.trayTooltip);
  gCursorTray.trayIconShown = true;
}

// Window 0's cursor becomes `cursor` (shown at once while the mouse is over it).
void ShowOnWindow0(PlatCursor* cursor) {
  if (PlatWindow* hwnd = MainHwnd()) PlatSetWindowCursor(hwnd, cursor);
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void ResetCursorTray() {
  RemoveTrayIcon();
  PlatDestroyCursor(gCursorTray.systemCursor);
  PlatDestroyCursor(gCursorTray.customCursor);
  gCursorTray = CursorTrayState{};
}

int SystemCursorShape(int64_t value) {
  constexpr int64_t count = sizeof kSystemShapes / sizeof kSystemShapes[0];
  const int64_t number = int32_t(uint32_t(uint64_t(value)));  // the low 32 bits
  return number >= 1 && number <= count ? kSystemShapes[number - 1] : PLAT_CURSOR_ARROW;
}

void SetSystemCursor(int64_t value) {
  PlatCursor* cursor = PlatCreateSystemCursor(SystemCursorShape(value));
  if (!cursor) return;
  ShowOnWindow0(cursor);
  PlatDestroyCursor(gCursorTray.systemCursor);  // the window shows the new one already
  gCursorTray.systemCursor = cursor;
}

int SetLayerCursor(const char* name, int hotX, int hotY) {
  const Layer* layer = nullptr;
  if (FindLayerByName(name, &layer) < 0) return -1;
  if (!layer) return 0;
  const bool hasPicture = layer->pixels && layer->width > 0 && layer->height > 0;
  const size_t count = hasPicture ? size_t(layer->width) * size_t(layer->height) : 0;
  uint32_t* picture = count ? static_cast<uint32_t*>(malloc(count * 4)) : nullptr;
  if (!picture) {
    ShowPictureMessage("CURSOR CreateDIBSection エラー");
    return 0;
  }
  CopyIconPixels(layer, picture);
  // A hot spot beyond the picture would make no cursor at all: it is kept on the picture.
  PlatCursor* cursor = PlatCreateImageCursor(picture, layer->width, layer->height,
                                             layer->width * 4, Clamp(hotX, 0, layer->width - 1),
                                             Clamp(hotY, 0, layer->height - 1));
  free(picture);
  if (!cursor) {
    ShowPictureMessage("CURSOR CreateIconIndirect エラー");
    return 0;
  }
  ShowOnWindow0(cursor);
  PlatDestroyCursor(gCursorTray.customCursor);
  gCursorTray.customCursor = cursor;
  return 0;
}

int IconSet() {
  if (FetchArgs(kSlotIconSet) < 0) return -1;
  const Layer* layer = nullptr;
  if (ArgGiven(2)) {
    if (FindLayerByName(ArgText(2), &layer) < 0) return -1;
    if (!layer) return 0;
  }
  if (ArgGiven(1)) {
    const size_t kept = FitSjisText(ArgText(1), ArgTextLength(1), kTrayTooltipBytes);
    memcpy(gCursorTray.trayTooltip, ArgText(1), kept);
    gCursorTray.trayTooltip[kept] = '\0';
  }
  if (ArgGiven(0)) {
    if (ArgInt(0, 0) == 1) {
      ShowTrayIcon(layer);
    } else {
      RemoveTrayIcon();
    }
  }
  if (ArgGiven(3)) {
    char path[kObjectPathMax];
    if (NormalizeObjectPath(path, ArgText(3), CurrentMenuFolder(), false) < 0) return -1;
    ObjectNode* folder = FindNodeByName(gMenus.root, path);
    if (!folder) return 0;
    BuildHolderMenu(kMenuTableTray, folder);
  }
  return 0;
}

void RemoveTrayIcon() {
  if (!gCursorTray.trayIconShown) return;
  gCursorTray.trayIconShown = false;
  PlatRemoveTrayIcon();
  gCursorTray.customTrayIcon = false;
}
