// SDL keys to virtual-key codes: the keys of US and Japanese keyboards give the codes the
// system gives them, and every keyboard key the engine watches can be reached.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "app/input.h"
#include "platform/sdl/key_map.h"
#include "support/scoped_state.h"

namespace {

// SdlVirtualKey maps an SDL scancode, keycode, modifier state and JIS flag to a virtual-key code.
// The first two tests feed it fixed values, for the two keyboard layouts and for Num Lock. The
// last one starts SDL to get its default key map and runs every scancode through the function, to
// see that the codes in kKeyboardKeys can be produced.
TEST(SdlKeyMap, GivesTheSystemCodesOnUsAndJapaneseKeyboards) {
  struct Case {
    const char* key;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    // Semicolon has the same scancode and keycode on both layouts, and this flag alone decides
    // between 0xBA and 0xBB. The keycode is not enough either: the yen and ro keys both report a
    // backslash, and the scancode tells 0xDC from 0xE2. A letter of another script, such as 0x3C0
    // on the Q key, takes the code of its position, 0x51.
    bool jis;
    uint8_t vk;
  } cases[] = {
      {"A", SDL_SCANCODE_A, SDLK_a, false, 0x41},
      {"Enter on the keypad", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, 0x0D},
      {"F24", SDL_SCANCODE_F24, SDLK_F24, false, 0x87},
      {"US ;:", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, false, 0xBA},
      {"US '\"", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, false, 0xDE},
      {"US `~", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false, 0xC0},
      {"US \\|", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, false, 0xDC},
      {"ISO <>", SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, false, 0xE2},
      {"JIS ;+", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, true, 0xBB},
      {"JIS :*", SDL_SCANCODE_APOSTROPHE, SDLK_COLON, true, 0xBA},
      {"JIS @`", SDL_SCANCODE_LEFTBRACKET, SDLK_AT, true, 0xC0},
      {"JIS [{", SDL_SCANCODE_RIGHTBRACKET, SDLK_LEFTBRACKET, true, 0xDB},
      {"JIS ]}", SDL_SCANCODE_BACKSLASH, SDLK_RIGHTBRACKET, true, 0xDD},
      {"JIS ^~", SDL_SCANCODE_EQUALS, SDLK_CARET, true, 0xDE},
      {"JIS -=", SDL_SCANCODE_MINUS, SDLK_MINUS, true, 0xBD},
      {"JIS yen", SDL_SCANCODE_INTERNATIONAL3, SDLK_BACKSLASH, true, 0xDC},
      {"JIS ro", SDL_SCANCODE_INTERNATIONAL1, SDLK_BACKSLASH, true, 0xE2},
      {"JIS henkan", SDL_SCANCODE_INTERNATIONAL4, SDLK_UNKNOWN, true, 0x1C},
      {"JIS muhenkan", SDL_SCANCODE_INTERNATIONAL5, SDLK_UNKNOWN, true, 0x1D},
      {"JIS katakana/hiragana", SDL_SCANCODE_INTERNATIONAL2, SDLK_UNKNOWN, true, 0xF2},
      {"JIS hankaku/zenkaku", SDL_SCANCODE_GRAVE, SDLK_UNKNOWN, true, 0xF3},
      {"a letter of another script", SDL_SCANCODE_Q, 0x3C0, false, 0x51},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SdlVirtualKey(c.scancode, c.keycode, KMOD_NONE, c.jis), c.vk) << c.key;
}

TEST(SdlKeyMap, TheKeypadFollowsNumLock) {
  struct Case {
    SDL_Keycode key;
    // Without Num Lock the digits act as navigation keys, for example 0x60 becomes 0x2D (Insert).
    // Minus is there as a key that Num Lock leaves alone.
    uint8_t withNumLock, without;
  } cases[] = {
      {SDLK_KP_0, 0x60, 0x2D}, {SDLK_KP_1, 0x61, 0x23}, {SDLK_KP_5, 0x65, 0x0C},
      {SDLK_KP_8, 0x68, 0x26}, {SDLK_KP_9, 0x69, 0x21}, {SDLK_KP_PERIOD, 0x6E, 0x2E},
      {SDLK_KP_MINUS, 0x6D, 0x6D},
  };
  for (const Case& c : cases) {
    int scancode = SDL_GetScancodeFromKey(c.key);
    EXPECT_EQ(SdlVirtualKey(scancode, c.key, KMOD_NUM, false), c.withNumLock) << c.key;
    EXPECT_EQ(SdlVirtualKey(scancode, c.key, KMOD_NONE, false), c.without) << c.key;
  }
}

TEST(SdlKeyMap, EveryWatchedKeyboardKeyIsReachableOnAUsKeyboard) {
  // SDL's default key map is the US layout.
  ScopedEnv videoDriver("SDL_VIDEODRIVER", "dummy");
  // SDL picks its video driver from this variable. The dummy driver needs no display, so make sure
  // SDL sees the setting before it starts.
  ASSERT_STREQ(SDL_getenv("SDL_VIDEODRIVER"), "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // The layout is judged by what the apostrophe key types: a quote on a US keyboard, a colon on a
  // Japanese one.
  bool jis = SdlLayoutIsJis(SDL_GetKeyFromScancode(SDL_SCANCODE_APOSTROPHE));
  EXPECT_FALSE(jis);
  std::set<int> reached = {0x10, 0x11, 0x12};  // Shift, Ctrl, Alt follow their left and right keys
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    // Num Lock is on so that the keypad gives its digit codes; the navigation codes then have to
    // come from the separate navigation keys.
    reached.insert(SdlVirtualKey(scancode, key, KMOD_NUM, jis));
  }
  SDL_Quit();
  // Checked in one direction only: codes that are reached but not watched are no error.
  for (uint8_t vk : kKeyboardKeys) EXPECT_TRUE(reached.count(vk)) << "no key gives 0x" << std::hex << int(vk);
}

}  // namespace
