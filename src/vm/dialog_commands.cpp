// dialog_commands.cpp: InputDialog in its message-box form (the text-input box comes with the
// dialogs of the services subsystem) and Quit, so that scripts can ask the player and end the
// game. Message boxes go through the platform (headless runs print them on standard error).
#include "core/engine_state.h"
#include "core/errors.h"
#include "vm/command_handlers.h"
#include "vm/command_table.h"
#include "vm/variables.h"
#include "vm/vm_host.h"

namespace {

constexpr int kSlotInputDialog = 10, kSlotQuit = 12;
constexpr uint32_t kDefaultButton2 = 0x100, kDefaultButton3 = 0x200;

}  // namespace

int InputDialog() {
  if (FetchArgs(kSlotInputDialog) < 0) return -1;
  if (ArgGiven(16)) return -1;  // the text-input box cannot be opened here yet
  enum { kOk, kOkCancel, kYesNo, kYesNoCancel } set = kOk;
  uint32_t type = MB_OK;
  if (ArgGiven(13)) set = kOkCancel, type = MB_OKCANCEL;
  if (ArgGiven(14)) set = kYesNo, type = MB_YESNO;
  if (ArgGiven(15)) set = kYesNoCancel, type = MB_YESNOCANCEL;
  switch (ArgInt(18, 0)) {
    case 2: type |= kDefaultButton2; break;
    case 3: type |= kDefaultButton3; break;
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
  DisplayWindow* main = gEngine.windows[0];
  int answer = PlatMessageBox(main ? main->hwnd : nullptr, ArgText(1), ArgText(0), type);
  int result = ArgPos(11);
  if (!result) return 0;
  int64_t value = 1;
  if (answer == IDNO) value = 2;
  if (answer == IDCANCEL) value = set == kYesNoCancel ? 3 : 2;
  return SetIntElement(gArgs.varNumber[result], gArgs.varElement[result], value) == 0 ? 0 : -1;
}

int Quit() {
  if (FetchArgs(kSlotQuit) < 0) return -1;
  if (ArgGiven(0)) gEngine.restartOnExit = uint8_t(ArgInt(0, 0)) != 0;
  gEngine.quitRequested = true;
  return 0;
}
