// system_commands.cpp: clipboard, dialogs, Quit and the Flash stand-in (see system_commands.h).
// Texts cross to the desktop through the platform, which converts Shift-JIS at the boundary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/system_commands.h"

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "platform/platform.h"
#include "storage/loader.h"
#include "storage/media_name.h"
#include "vm/command_table.h"
#include "vm/variables.h"
#include "vm/vm_host.h"

namespace {

constexpr int kSlotClipboardSet = 5, kSlotClipboardGet = 6, kSlotInputDialog = 10;
constexpr int kSlotQuit = 12, kSlotFlashOpen = 17, kSlotFlashClose = 18, kSlotFlashGet = 19;
constexpr size_t kInputResultMax = 4095;

// The embedded player's settings. Nothing here can play a Flash movie, so `created` stays false
// and the frame counts stay 0; the settings a script stores read back as it stored them.
struct FlashPlayer {
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::string movie;  // the remembered file name (Shift-JIS, lower-cased)
  bool created = false;
  int64_t userValue = 0;
  int32_t frameCount = 0;
};
FlashPlayer gFlash;

PlatWindow* MainWindow() {
  DisplayWindow* main = gEngine.windows[0];
  return main ? main->hwnd : nullptr;
}

// The clipboard's text as a script string: at most kClipboardReadMax bytes, control bytes (31
// and below) dropped, double-byte characters kept whole.
std::string ScriptClipboardText(const std::string& text) {
  std::string out;
  const size_t end = FitSjisText(text.data(), text.size(), kClipboardReadMax);
  for (size_t i = 0; i < end; ++i) {
    const uint8_t byte = uint8_t(text[i]);
    if (IsSjisLeadByte(byte) && i + 1 < end) {
      out.append(text, i, 2);
      ++i;
    } else if (byte > 31) {
      out.push_back(char(byte));
    }
  }
  return out;
}

int MessageBoxForm() {
  enum { kOk, kOkCancel, kYesNo, kYesNoCancel } set = kOk;
  uint32_t type = MB_OK;
  if (ArgGiven(13)) set = kOkCancel, type = MB_OKCANCEL;
  if (ArgGiven(14)) set = kYesNo, type = MB_YESNO;
  if (ArgGiven(15)) set = kYesNoCancel, type = MB_YESNOCANCEL;
  switch (ArgInt(18, 0)) {
    case 2: type |= MB_DEFBUTTON2; break;
    case 3: type |= MB_DEFBUTTON3; break;
    default: break;
  }
  switch (ArgInt(19, 0)) {
    case 1: type |= MB_ICONINFORMATION; break;
    case 2: type |= MB_ICONQUESTION; break;
    case 3: type |= MB_ICONWARNING; break;
    case 4: type |= MB_ICONERROR; break;
    default: break;
  }
  gVmHost.showCursorNow();  // through the engine's cursor state, which stays in step
  const int answer = PlatMessageBox(MainWindow(), ArgText(1), ArgText(0), type);
  int64_t value = 1;
  if (answer == IDNO) value = 2;
  if (answer == IDCANCEL) value = set == kYesNoCancel ? 3 : 2;
  return StoreNumber(ArgPos(11), value) == 0 ? 0 : -1;
}

int InputBoxForm() {
  gVmHost.showCursorNow();
  PlatInputBoxRequest request;
  request.captionSjis = ArgText(0);
  request.messageSjis = ArgText(1);
  request.initialSjis = ArgText(9);
  const int64_t limit = ArgInt(17, 0);
  request.maxBytes = limit > 0 ? int(limit < int64_t(kInputResultMax) ? limit : kInputResultMax)
                               : int(kInputResultMax);
  std::string text;
  // The box and PlatInputBox both keep the answer within maxBytes, whole characters only.
  if (PlatInputBox(MainWindow(), request, &text) != 1) return -1;
  if (StoreNumber(ArgPos(11), 1) != 0) return -1;
  return StoreText(ArgPos(10), text.data(), text.size()) == 0 ? 0 : -1;
}

}  // namespace

int ClipboardSet() {
  if (FetchArgs(kSlotClipboardSet) < 0) return -1;
  // A desktop that refuses the text (no clipboard owner can be had) is not the script's error.
  if (ArgGiven(0) && ArgGiven(1)) PlatSetClipboardText(ArgText(1));
  return 0;
}

int ClipboardGet() {
  if (FetchArgs(kSlotClipboardGet) < 0) return -1;
  if (!ArgGiven(0)) return 0;
  std::string text;
  if (!PlatGetClipboardText(&text)) return -1;
  const std::string kept = ScriptClipboardText(text);
  return StoreText(ArgPos(1), kept.data(), kept.size()) == 0 ? 0 : -1;
}

int InputDialog() {
  if (FetchArgs(kSlotInputDialog) < 0) return -1;
  return ArgGiven(16) ? InputBoxForm() : MessageBoxForm();
}

int Quit() {
  if (FetchArgs(kSlotQuit) < 0) return -1;
  if (ArgGiven(0)) gEngine.restartOnExit = uint8_t(ArgInt(0, 0)) != 0;
  gEngine.quitRequested = true;
  return 0;
}

int FlashOpen() {
  if (FetchArgs(kSlotFlashOpen) < 0) return -1;
  int32_t* fields[] = {&gFlash.x, &gFlash.y, &gFlash.width, &gFlash.height};
  for (int id = 2; id <= 5; ++id) {
    if (!ArgGiven(id)) continue;
    int32_t* field = fields[id - 2];
    *field = int32_t(ApplyArgOperator(ArgPos(id), *field, ArgInt(id, 0)));
  }
  if (ArgGiven(0)) {
    std::string name = ArgText(0);
    LowerGameName(name.data());
    std::string native;
    if (!FindLooseFile(name.c_str(), &native)) {
      ReportScriptError(kErrNoSuchFile, 1, name.c_str());
      return -1;
    }
    gFlash.movie = name;
    if (!ArgGiven(2)) gFlash.x = 0;
    if (!ArgGiven(3)) gFlash.y = 0;
    if (!ArgGiven(4)) gFlash.width = gEngine.gameWidth;
    if (!ArgGiven(5)) gFlash.height = gEngine.gameHeight;
    gFlash.created = false;
  }
  // The player needs the desktop's ActiveX control host, which this system does not have: the
  // same notice a desktop without it gives, and the game goes on without the movie.
  if (ArgInt(1, 0) == 1) ShowMessage("", "%s", Sjis("ATL.DLLが見つかりませんでした。").c_str());
  return 0;
}

void ResetFlashPlayer() { gFlash = FlashPlayer(); }

int FlashClose() {
  if (FetchArgs(kSlotFlashClose) < 0) return -1;
  gFlash.movie.clear();
  gFlash.created = false;
  gFlash.userValue = 0;
  gFlash.frameCount = 0;
  return 0;
}

int FlashGet() {
  if (FetchArgs(kSlotFlashGet) < 0) return -1;
  int query = -1;
  for (int id = 0; id <= 8 && query < 0; ++id)
    if (ArgGiven(id)) query = id;
  int64_t value = 0;
  switch (query) {
    case 2: value = gFlash.x; break;
    case 3: value = gFlash.y; break;
    case 4: value = gFlash.width; break;
    case 5: value = gFlash.height; break;
    case 7: value = gFlash.created ? gFlash.userValue : 0; break;
    case 8: value = gFlash.created ? gFlash.frameCount : 0; break;
    case -1: return 0;
    default: break;  // not playing, no movie variables, no current frame
  }
  return StoreNumber(ArgPos(9), value) == 0 ? 0 : -1;
}
