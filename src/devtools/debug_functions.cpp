// debug_functions.cpp: see debug_functions.h.
#include "devtools/debug_functions.h"

#include "core/engine_state.h"
#include "core/errors.h"
#include "platform/platform.h"

namespace {

constexpr int kAllCorners = 15;

struct DebugFunctions {
  int cornersVisited = 0;  // kept from one check to the next
};
DebugFunctions debug;

// The corner bit of a screen position on a W x H desktop; the first matching corner wins.
int CornerAt(int x, int y, int width, int height) {
  if (x <= 8 && y <= 8) return 1;
  if (x <= 8 && y >= height - 9) return 2;
  if (x >= width - 9 && y <= 8) return 4;
  if (x >= width - 9 && y >= height - 9) return 8;
  return 0;
}

}  // namespace

void CheckForceQuitCorners() {
  int x = 0, y = 0;
  PlatGetCursorPos(&x, &y);
  debug.cornersVisited |= CornerAt(x, y, gEngine.screenWidth, gEngine.screenHeight);
  if (debug.cornersVisited != kAllCorners) return;
  debug.cornersVisited = 0;
  DisplayWindow* main = gEngine.windows[0];
  const int answer = PlatMessageBox(
      main ? main->hwnd : nullptr,
      Sjis("マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？").c_str(),
      Sjis("[デバッグ機能]").c_str(), MB_YESNO | MB_ICONINFORMATION);
  if (answer == IDYES) gEngine.quitRequested = true;
}

void RunDevelopmentCheck() { CheckForceQuitCorners(); }

int CornersVisited() { return debug.cornersVisited; }

void ResetDebugFunctions() { debug = DebugFunctions(); }
