// key_map.h: SDL keys to the engine's virtual-key codes. Letters, digits and punctuation follow
// the character the layout gives (as the system's virtual keys do); the keys only Japanese
// keyboards have follow their position.
#pragma once

#include <cstdint>

// scancode and keycode are SDL_Scancode and SDL_Keycode values, modifiers the SDL_Keymod of the
// event; jisLayout tells that the keyboard layout is the Japanese one (see SdlLayoutIsJis).
// Returns 0 for a key without a code.
uint8_t SdlVirtualKey(int scancode, int keycode, unsigned modifiers, bool jisLayout);
// The Japanese layout puts ':' where the US layout has the apostrophe.
bool SdlLayoutIsJis(int keycodeAtApostrophe);
