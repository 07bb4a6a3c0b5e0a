// text_wait.h: the script machine's text wait (installed as its host's advanceTextWait).
#pragma once

// Advances the text box for a waiting thread; 1 when the wait ends.
int AdvanceTextWait();
