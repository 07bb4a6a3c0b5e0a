// text_commands.h: the slot handlers of text (bound to their slots by the app's slot table).
#pragma once

int TextStyle();
int TextStyleGet();
int TextTarget();
int TextGet();
int TextValue();
int TextAppend();
int TextWait();
