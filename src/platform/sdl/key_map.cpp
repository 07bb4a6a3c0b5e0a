// key_map.cpp: SDL scancodes and keycodes to virtual-key codes (see key_map.h). The codes of the
// punctuation keys are those the system gives on a US keyboard and, with jisLayout, on a
// Japanese 106/109-key keyboard.
#include "platform/sdl/key_map.h"

#include <SDL.h>

namespace {

// Keys whose code does not depend on the layout.
uint8_t FixedKey(SDL_Keycode key, bool numLock) {
  if (key >= SDLK_F1 && key <= SDLK_F12) return uint8_t(0x70 + (key - SDLK_F1));
  if (key >= SDLK_F13 && key <= SDLK_F24) return uint8_t(0x7C + (key - SDLK_F13));
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
    // Without Num Lock the keypad is a second set of navigation keys.
    static const uint8_t kNavigation[9] = {0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};
    return numLock ? uint8_t(0x61 + (key - SDLK_KP_1)) : kNavigation[key - SDLK_KP_1];
  }
  switch (key) {
    case SDLK_KP_0: return numLock ? 0x60 : 0x2D;
    case SDLK_KP_PERIOD: return numLock ? 0x6E : 0x2E;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_CLEAR: return 0x0C;
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return 0x0D;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_SELECT: return 0x29;
    case SDLK_EXECUTE: return 0x2B;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_HELP: return 0x2F;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_APPLICATION: return 0x5D;
    case SDLK_SLEEP: return 0x5F;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_COMMA: return 0x6C;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    case SDLK_LSHIFT: return 0xA0;
    case SDLK_RSHIFT: return 0xA1;
    case SDLK_LCTRL: return 0xA2;
    case SDLK_RCTRL: return 0xA3;
    case SDLK_LALT: return 0xA4;
    case SDLK_RALT: case SDLK_MODE: return 0xA5;
    default: return 0;
  }
}

// Punctuation by the character of the key.
uint8_t CharacterKey(SDL_Keycode key, bool jis) {
  switch (key) {
    case ';': return jis ? 0xBB : 0xBA;  // the Japanese ";+" key is the "plus" key
    case ':': return 0xBA;
    case '=': case '+': return 0xBB;
    case ',': return 0xBC;
    case '-': return 0xBD;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case '`': case '@': return 0xC0;
    case '[': return 0xDB;
    case '\\': case 0xA5: return 0xDC;  // backslash, or the yen sign of Japanese layouts
    case ']': return 0xDD;
    case '\'': case '^': return 0xDE;
    default: return 0;
  }
}

// Punctuation of other layouts (letters with accents and the like) by the key's US position.
uint8_t PositionKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    default: return 0;
  }
}

}  // namespace

bool SdlLayoutIsJis(int keycodeAtApostrophe) { return keycodeAtApostrophe == SDLK_COLON; }

uint8_t SdlVirtualKey(int scancodeValue, int keycode, unsigned modifiers, bool jisLayout) {
  auto scancode = SDL_Scancode(scancodeValue);
  // The keys of Japanese (and Korean) keyboards, by position: their characters vary by layout.
  switch (scancode) {
    case SDL_SCANCODE_INTERNATIONAL1: return 0xE2;  // "\ _" (ro)
    case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;  // the extra key of ISO keyboards
    case SDL_SCANCODE_INTERNATIONAL3: return 0xDC;  // yen
    case SDL_SCANCODE_INTERNATIONAL2:               // katakana/hiragana
    case SDL_SCANCODE_LANG3:
    case SDL_SCANCODE_LANG4: return 0xF2;
    case SDL_SCANCODE_INTERNATIONAL4: return 0x1C;  // henkan (convert)
    case SDL_SCANCODE_INTERNATIONAL5: return 0x1D;  // muhenkan (no convert)
    case SDL_SCANCODE_LANG5: return 0xF3;           // hankaku/zenkaku
    case SDL_SCANCODE_LANG1: return 0x15;           // hangul / kana
    case SDL_SCANCODE_LANG2: return 0x19;           // hanja / kanji
    case SDL_SCANCODE_GRAVE:
      if (jisLayout) return 0xF3;  // hankaku/zenkaku sits where other keyboards have '`'
      break;
    default: break;
  }
  if (keycode >= 'a' && keycode <= 'z') return uint8_t('A' + (keycode - 'a'));
  if (keycode >= '0' && keycode <= '9') return uint8_t(keycode);
  if (uint8_t fixed = FixedKey(keycode, (modifiers & KMOD_NUM) != 0)) return fixed;
  if (uint8_t character = CharacterKey(keycode, jisLayout)) return character;
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return uint8_t('A' + (scancode - SDL_SCANCODE_A));  // letters of other scripts
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return uint8_t('1' + (scancode - SDL_SCANCODE_1));
  if (scancode == SDL_SCANCODE_0) return '0';
  return PositionKey(scancode);
}
