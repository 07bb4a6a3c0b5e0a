// text_wait.cpp: the text wait of a script thread that shows a message. Each pass the text box
// reveals more of the message; a click code pressed this frame or a skip code held passes a stop
// in the message, or else shows the rest at once. When everything is shown the box is reset and
// the thread runs on in the same pass. Also the script machine's view of the message (system
// variable 87).
#include "app/text_wait.h"

#include "app/input.h"
#include "gfx/text.h"

namespace {

bool AnyHeld(const int (&codes)[kTextCodeCount]) {
  for (int code : codes)
    if (code != kNoInputCode && ReadInputState(code) > 0) return true;
  return false;
}

bool AnyPressedThisFrame(const int (&codes)[kTextCodeCount]) {
  for (int code : codes)
    if (code != kNoInputCode && ReadInputState(code) == 1) return true;
  return false;
}

void ResetShownMessage() {
  gText.box.resetRequest = true;
  ResetTextBox();
}

}  // namespace

const char* ReadTextBoxText(uint32_t* length) {
  *length = uint32_t(gText.box.textBytes);
  return gText.box.text;
}

int WriteTextBoxText(const char* text, size_t length) {
  ResetShownMessage();
  return AppendText(text, length, false, kTextBufferBytes + 1);
}

int AdvanceTextWait() {
  TextBox& box = gText.box;
  if (!TextBoxRevealing()) {
    ResetShownMessage();
    return 1;
  }
  if (AnyHeld(box.skipCodes) || AnyPressedThisFrame(box.clickCodes)) {
    if (box.stopped) {
      box.stopped = false;
    } else {
      box.skipping = true;
    }
  }
  if (!box.stopped) TypeMessage();
  if (!TextBoxDone()) return 0;
  ResetShownMessage();
  return 1;
}
