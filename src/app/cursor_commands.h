// cursor_commands.h: the cursor command. It switches the automatic hiding of the cursor (the
// input state of input.h, which is why it lives here rather than with the cursor pictures of
// services/cursor_tray.h), moves the cursor over window 0's picture and sets its shape.
#pragma once

int CursorSet();  // slot 55
