// vm_host.cpp: the installed host of the script machine and the answers it gives before one is
// installed (a machine with no input, no text box and no development check).
#include "vm/vm_host.h"

#include "platform/platform.h"

namespace {

int64_t NoInput(int) { return 0; }
void DropInput(int, int64_t) {}
int TextShownAtOnce() { return 1; }
void NoCheck() {}
const char* NoDroppedFile(int64_t, size_t* length) {
  *length = 0;
  return nullptr;
}
// Without an engine cursor state the system cursor is shown directly.
void ShowSystemCursor() {
  while (!PlatIsCursorShown()) PlatShowCursor(true);
}

constexpr VmHost kNoHost = {NoInput, DropInput, NoInput,   DropInput,     TextShownAtOnce,
                            NoCheck, nullptr,   nullptr,   NoInput,       DropInput,
                            NoDroppedFile,      ShowSystemCursor,         nullptr};

}  // namespace

VmHost gVmHost = kNoHost;

void SetVmHost(const VmHost& host) {
  gVmHost = kNoHost;
  if (host.readInputState) gVmHost.readInputState = host.readInputState;
  if (host.writeInputState) gVmHost.writeInputState = host.writeInputState;
  if (host.readPressCount) gVmHost.readPressCount = host.readPressCount;
  if (host.writePressCount) gVmHost.writePressCount = host.writePressCount;
  if (host.advanceTextWait) gVmHost.advanceTextWait = host.advanceTextWait;
  if (host.developmentCheck) gVmHost.developmentCheck = host.developmentCheck;
  if (host.readWindowInput) gVmHost.readWindowInput = host.readWindowInput;
  if (host.writeWindowInput) gVmHost.writeWindowInput = host.writeWindowInput;
  if (host.droppedFile) gVmHost.droppedFile = host.droppedFile;
  if (host.showCursorNow) gVmHost.showCursorNow = host.showCursorNow;
  gVmHost.readTextBox = host.readTextBox;
  gVmHost.writeTextBox = host.writeTextBox;
  gVmHost.timePassed = host.timePassed;
}

void ResetVmHost() { gVmHost = kNoHost; }
