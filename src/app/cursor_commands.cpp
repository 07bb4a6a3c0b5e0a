// cursor_commands.cpp: CursorSet (slot 55). Its arguments act in id order: the hiding mode, the
// hiding delay and the three "show again on" switches of window 0, the cursor's position in the
// picture, then its shape (a system shape, or a picture from a layer with its hot spot).
#include "app/cursor_commands.h"

#include <cstdint>

#include "app/input.h"
#include "core/engine_state.h"
#include "gfx/renderer.h"
#include "platform/platform.h"
#include "services/cursor_tray.h"
#include "vm/command_table.h"

namespace {

constexpr int kSlotCursorSet = 55;
enum : int64_t { kAlwaysHidden = 0, kHideWhileTyping = 1, kAlwaysShown = 2 };

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
  return value < low ? low : value > high ? high : value;
}

void SetHidingMode(DisplayWindow* main, int64_t mode) {
  switch (mode) {
    case kAlwaysHidden:
      if (gInput.cursorVisible == 1) {
        gInput.cursorChange = kCursorHide;
        gInput.cursorVisible = 0;
      }
      if (main) main->cursorHidden = false;
      gInput.cursorAutoHide = 0;  // movement and clicks no longer bring it back
      break;
    case kHideWhileTyping:
      if (main && !main->cursorHidden && gInput.cursorVisible == 0) ShowCursorNow();
      gInput.cursorAutoHide = 1;
      break;
    case kAlwaysShown:
      ShowCursorNow();
      if (main) main->cursorHidden = false;
      gInput.cursorAutoHide = 0;
      break;
    default:
      break;
  }
}

// A picture coordinate of window 0 in client pixels on one axis: scaled as the picture is shown
// (rounded up, so that the input snapshot reads the same coordinate back) and moved by the
// picture's offset in the client area.
int64_t PictureToClient(const DisplayWindow* main, int64_t value, bool vertical) {
  const int64_t picture = vertical ? main->height : main->width;
  const int64_t display = vertical ? gEngine.displayHeight : gEngine.displayWidth;
  int64_t client = value;
  if (picture > 0 && display > 0 && picture != display)
    client = value >= 0 ? (value * display + picture - 1) / picture : value * display / picture;
  int offsetX = 0, offsetY = 0;
  GetPictureOffset(&offsetX, &offsetY);
  return client + (vertical ? offsetY : offsetX);
}

// Puts the cursor at picture coordinate `value` on one axis of window 0; the other axis stays.
void MoveCursor(DisplayWindow* main, int64_t value, bool vertical) {
  if (!main || !main->hwnd) return;
  value = Clamp(value, -(int64_t(1) << 30), int64_t(1) << 30);
  int x = 0, y = 0, toClientX = 0, toClientY = 0;
  PlatGetCursorPos(&x, &y);
  PlatScreenToClient(main->hwnd, &toClientX, &toClientY);  // minus the client origin
  const int64_t client = PictureToClient(main, value, vertical);
  if (vertical) {
    y = int(Clamp(client - toClientY, INT32_MIN, INT32_MAX));
    main->cursorY = int(value);
  } else {
    x = int(Clamp(client - toClientX, INT32_MIN, INT32_MAX));
    main->cursorX = int(value);
  }
  PlatSetCursorPos(x, y);
}

}  // namespace

int CursorSet() {
  if (FetchArgs(kSlotCursorSet) < 0) return -1;
  DisplayWindow* main = gEngine.windows[0];
  if (ArgGiven(0)) SetHidingMode(main, ArgInt(0, 0));
  if (ArgGiven(1)) gInput.cursorHideDelay = uint32_t(Clamp(ArgInt(1, 0), 0, UINT32_MAX));
  if (main) {
    if (ArgGiven(2)) main->showOnMove = uint8_t(ArgInt(2, 0));
    if (ArgGiven(3)) main->showOnClick = uint8_t(ArgInt(3, 0));
    if (ArgGiven(4)) main->showOnWheel = uint8_t(ArgInt(4, 0));
  }
  if (ArgGiven(5)) MoveCursor(main, ArgInt(5, 0), false);
  if (ArgGiven(6)) MoveCursor(main, ArgInt(6, 0), true);
  if (ArgGiven(7)) SetSystemCursor(ArgInt(7, 0));
  if (!ArgGiven(10)) return 0;
  // The hot spot takes the low 16 bits of each coordinate; 0 when not given.
  return SetLayerCursor(ArgText(10), int(uint16_t(ArgInt(8, 0))), int(uint16_t(ArgInt(9, 0))));
}
