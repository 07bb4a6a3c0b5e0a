// text_wait.h: the script machine's text wait (installed as its host's advanceTextWait).
#pragma once

#include <cstddef>
#include <cstdint>

// Advances the text box for a waiting thread; 1 when the wait ends.
int AdvanceTextWait();
// System variable 87: the text box's message text, and a new message put in its place (the box
// is reset and the text appended as TextAppend does). 0, or -1 after a report.
const char* ReadTextBoxText(uint32_t* length);
int WriteTextBoxText(const char* text, size_t length);
