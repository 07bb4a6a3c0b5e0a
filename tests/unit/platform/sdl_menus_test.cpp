// Menus on the SDL backend: label reading, popup and bar layout and keyboard moves without a
// display, then under Xvfb (a second run of this program) popups chosen with keys and a window
// whose menu bar is clicked with the real X pointer (xdotool).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/sdl_internal.h"
#include "unit/platform/sdl_child_run.h"

namespace {

std::string Sjis(const char* utf8) {
  std::string out;
  PlatUtf8ToSjis(utf8, strlen(utf8), &out);
  return out;
}

PlatMenuItem Item(uint32_t flags, uint32_t id, const char* utf8, PlatMenu* submenu = nullptr) {
  return PlatMenuItem{flags, id, Sjis(utf8), submenu};
}

std::vector<SdlMenuLabel> Labels(const std::vector<PlatMenuItem>& items) {
  std::vector<SdlMenuLabel> labels;
  for (const PlatMenuItem& item : items) labels.push_back(SdlParseMenuLabel(item.label));
  return labels;
}

TEST(SdlMenuLabels, MarksBecomeAccessKeysAndUnderlines) {
  struct Case {
    const char* label;
    const char* text;
    const char* shortcut;
    char key;
    size_t underline;
  };
  const size_t none = std::string::npos;
  const Case cases[] = {
      {"ファイル(&F)", "ファイル(F)", "", 'F', strlen("ファイル(")},
      {"Save &as\tCtrl+S", "Save as", "Ctrl+S", 'A', 5},
      {"A&&B", "A&B", "", 0, none},
      {"&&&n", "&n", "", 'N', 1},
      {"end&", "end", "", 0, none},
      {"&1 first", "1 first", "", '1', 0},
      {"&保存", "保存", "", 0, 0},  // a Japanese access character is underlined, has no key
      {"", "", "", 0, none},
  };
  for (const Case& c : cases) {
    SdlMenuLabel label = SdlParseMenuLabel(Sjis(c.label));
    EXPECT_EQ(label.text, c.text) << c.label;
    EXPECT_EQ(label.shortcut, c.shortcut) << c.label;
    EXPECT_EQ(label.accessKey, c.key) << c.label;
    EXPECT_EQ(label.underline, c.underline) << c.label;
  }
}

TEST(SdlMenuLayout, RowsStackAndHitTestingFindsThem) {
  std::vector<PlatMenuItem> items = {Item(0, 1, "&Open"), Item(PLAT_MENU_SEPARATOR, 0, ""),
                                     Item(PLAT_MENU_DISABLED, 2, "A much longer label here"),
                                     Item(PLAT_MENU_CHECKED, 3, "&Save\tCtrl+S")};
  std::vector<SdlMenuLabel> labels = Labels(items);
  SdlPopupLayout layout = SdlLayoutPopup(items, labels);
  ASSERT_EQ(layout.rowTop.size(), 4u);
  EXPECT_LT(layout.rowHeight[1], layout.rowHeight[0]);  // a separator is a thin row
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(layout.rowTop[i], layout.rowTop[i - 1] + layout.rowHeight[i - 1]);
  EXPECT_GE(layout.height, layout.rowTop[3] + layout.rowHeight[3]);
  EXPECT_GT(layout.width, SdlMenuTextWidth(labels[2].text));
  EXPECT_GT(layout.width, layout.shortcutX + SdlMenuTextWidth("Ctrl+S") - 1);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(SdlPopupRowAt(layout, 10, layout.rowTop[size_t(row)] + layout.rowHeight[size_t(row)] / 2), row);
  const int outside[][2] = {{-1, layout.rowTop[0]}, {layout.width, layout.rowTop[0]}, {10, 0},
                            {10, layout.height + 5}};
  for (const auto& p : outside) EXPECT_EQ(SdlPopupRowAt(layout, p[0], p[1]), -1) << p[0] << "," << p[1];
  // An empty menu still has a frame to dismiss.
  SdlPopupLayout empty = SdlLayoutPopup({}, {});
  EXPECT_GT(empty.width, 0);
  EXPECT_GT(empty.height, 0);
  EXPECT_EQ(SdlPopupRowAt(empty, 5, 2), -1);
}

TEST(SdlMenuLayout, KeyboardMovesSkipWhatCannotBeChosen) {
  std::vector<PlatMenuItem> items = {Item(0, 1, "&One"), Item(PLAT_MENU_SEPARATOR, 0, ""),
                                     Item(PLAT_MENU_DISABLED, 2, "&Two"), Item(0, 3, "&Three"),
                                     Item(0, 4, "&Tea")};
  struct Move {
    int from, step, to;
  };
  const Move moves[] = {{-1, 1, 0}, {0, 1, 3}, {3, 1, 4}, {4, 1, 0}, {0, -1, 4}, {3, -1, 0}, {-1, -1, 4}};
  for (const Move& m : moves) EXPECT_EQ(SdlNextSelectable(items, m.from, m.step), m.to) << m.from << m.step;
  std::vector<PlatMenuItem> nothing = {Item(PLAT_MENU_SEPARATOR, 0, ""), Item(PLAT_MENU_DISABLED, 1, "x")};
  EXPECT_EQ(SdlNextSelectable(nothing, -1, 1), -1);
  EXPECT_EQ(SdlNextSelectable({}, -1, 1), -1);
  // Access keys: the disabled "Two" is passed over, two "T" rows take turns.
  std::vector<SdlMenuLabel> labels = Labels(items);
  EXPECT_EQ(SdlFindAccessKey(items, labels, 't', -1), 3);
  EXPECT_EQ(SdlFindAccessKey(items, labels, 'T', 3), 4);
  EXPECT_EQ(SdlFindAccessKey(items, labels, 'T', 4), 3);
  EXPECT_EQ(SdlFindAccessKey(items, labels, 'o', 0), 0);
  EXPECT_EQ(SdlFindAccessKey(items, labels, 'x', -1), -1);
}

TEST(SdlMenuLayout, BarEntriesSitSideBySide) {
  std::vector<PlatMenuItem> items = {Item(0, 0, "ファイル(&F)"), Item(0, 0, "&Help")};
  SdlBarLayout bar = SdlLayoutBar(Labels(items));
  ASSERT_EQ(bar.left.size(), 2u);
  EXPECT_EQ(bar.left[0], 0);
  EXPECT_EQ(bar.left[1], bar.right[0]);
  EXPECT_GT(bar.right[0] - bar.left[0], SdlMenuTextWidth("ファイル(F)"));
  EXPECT_EQ(SdlBarEntryAt(bar, 1, 5), 0);
  EXPECT_EQ(SdlBarEntryAt(bar, bar.right[0], 5), 1);
  EXPECT_EQ(SdlBarEntryAt(bar, bar.right[1], 5), -1);
  EXPECT_EQ(SdlBarEntryAt(bar, 1, kSdlMenuBarHeight), -1);
}

// ---------------------------------------------------------------------------------------------
// Under Xvfb

QALMIR_SDL_CHILD_RUN(SdlMenus, SdlMenusUnderXvfb)

std::vector<uint32_t> commands;

intptr_t Collect(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_COMMAND) commands.push_back(uint32_t(wParam));
  return PlatDefWindowProc(window, message, wParam, lParam);
}

class SdlMenusUnderXvfb : public SdlChildTest {
 protected:
  std::vector<PlatMenu*> menus;

  void SetUp() override {
    commands.clear();
    StartSdl("test:menus", 100, 80, 320, 200, WS_CAPTION, Collect);
  }
  void TearDown() override {
    SdlChildTest::TearDown();
    for (PlatMenu* menu : menus) PlatDestroyMenu(menu);
  }
  // A menu of (flags, id, label, submenu) items.
  PlatMenu* Menu(const std::vector<PlatMenuItem>& items) {
    PlatMenu* menu = PlatCreateMenu();
    menus.push_back(menu);
    for (const PlatMenuItem& item : items)
      EXPECT_EQ(PlatAppendMenuItem(menu, item.flags, item.id, item.label.c_str(), item.submenu), 0);
    return menu;
  }
  // Key presses waiting for the popup: keys go to the open menu whichever window has the focus;
  // those for the bar name the window.
  static void PushKeys(const std::vector<SDL_Keycode>& keys, uint16_t mod = 0, PlatWindow* to = nullptr) {
    for (SDL_Keycode key : keys) {
      SDL_Event event = {};
      event.type = SDL_KEYDOWN;
      event.key.state = SDL_PRESSED;
      event.key.keysym.sym = key;
      event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
      event.key.keysym.mod = mod;
      event.key.windowID = to ? SDL_GetWindowID(static_cast<SDL_Window*>(to->native)) : 0;
      ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
  }
  // Pumps messages until a WM_COMMAND arrived or 10 s passed.
  void WaitForCommand() {
    PlatMsg msg;
    for (int i = 0; i < 1000 && commands.empty(); ++i) {
      while (PlatPeekMessage(&msg, true)) PlatDispatchMessage(&msg);
      PlatSleepReal(10);
    }
  }
};

TEST_F(SdlMenusUnderXvfb, PopupsAreChosenAndDismissedWithKeys) {
  PlatMenu* inner = Menu({Item(0, 20, "&Inner")});
  PlatMenu* menu = Menu({Item(0, 10, "&Open"), Item(PLAT_MENU_SEPARATOR, 0, ""),
                         Item(PLAT_MENU_DISABLED, 11, "Gone"), Item(0, 12, "&Save"),
                         Item(0, 0, "S&ub", inner)});
  struct Case {
    std::vector<SDL_Keycode> keys;
    uint32_t chosen;
  };
  const Case cases[] = {
      {{SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, 12},             // the separator and "Gone" are skipped
      {{SDLK_ESCAPE}, 0},                                    // dismissed
      {{SDLK_s}, 12},                                        // an access key chooses
      {{SDLK_u, SDLK_RETURN}, 20},                           // ... or opens the submenu
      {{SDLK_UP, SDLK_RIGHT, SDLK_ESCAPE, SDLK_UP, SDLK_RETURN}, 12},  // Escape closes only the submenu
      {{SDLK_UP, SDLK_RIGHT, SDLK_LEFT, SDLK_ESCAPE}, 0},
  };
  for (const Case& c : cases) {
    PushKeys(c.keys);
    EXPECT_EQ(PlatTrackPopupMenu(window, menu, 300, 300), c.chosen) << c.keys.size();
  }
  // A popup at the screen's corner is kept on it, and an empty one is simply dismissed.
  PushKeys({SDLK_DOWN, SDLK_RETURN});
  EXPECT_EQ(PlatTrackPopupMenu(window, menu, 1020, 760), 10u);
  PushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_ESCAPE});
  EXPECT_EQ(PlatTrackPopupMenu(window, Menu({}), 10, 10), 0u);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// The window's top rows show the bar: mostly the menu face, with the dark pixels of the labels
// at the left, where the entries are.
void ExpectBarDrawn(SDL_Window* native, int width) {
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  ASSERT_NE(surface, nullptr);
  ASSERT_GE(surface->h, kSdlMenuBarHeight);
  int face = 0, ink = 0, inkRight = 0;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  for (int y = 0; y < kSdlMenuBarHeight; ++y) {
    for (int x = 0; x < width && x < surface->w; ++x) {
      const auto* row = static_cast<const uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
      uint32_t pixel = 0;
      memcpy(&pixel, row + size_t(x) * surface->format->BytesPerPixel,
             std::min<size_t>(4, surface->format->BytesPerPixel));
      uint8_t r = 0, g = 0, b = 0;
      SDL_GetRGB(pixel, surface->format, &r, &g, &b);
      if (r == 0xF0 && g == 0xF0 && b == 0xF0) ++face;
      if (r < 0x60 && g < 0x60 && b < 0x60) (x < width / 2 ? ink : inkRight)++;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  EXPECT_GT(face, width * kSdlMenuBarHeight / 2) << "the menu face fills the bar";
  EXPECT_GT(ink, 20) << "the labels are drawn";
  EXPECT_EQ(inkRight, 0) << "nothing right of the entries";
}

TEST_F(SdlMenusUnderXvfb, TheBarGrowsTheFrameAndAClickChoosesAnItem) {
  QALMIR_REQUIRE_PROGRAM(xdotool, "xdotool");
  PlatMenu* file = Menu({Item(0, 101, "&New"), Item(0, 102, "&Quit")});
  PlatMenu* bar = Menu({Item(0, 0, "ファイル(&F)", file), Item(0, 200, "&About")});
  PlatSetWindowMenu(window, bar);
  PlatMsg msg;
  while (PlatPeekMessage(&msg, true)) PlatDispatchMessage(&msg);
  EXPECT_EQ(window->clientWidth, 320);
  EXPECT_EQ(window->clientHeight, 200);
  int outerWidth = 0, outerHeight = 0, outerX = 0, outerY = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(window->native), &outerWidth, &outerHeight);
  SDL_GetWindowPosition(static_cast<SDL_Window*>(window->native), &outerX, &outerY);
  EXPECT_EQ(outerWidth, 320);
  EXPECT_EQ(outerHeight, 200 + kSdlMenuBarHeight);
  EXPECT_EQ(outerY, window->y - kSdlMenuBarHeight);
  PlatRect frame;
  PlatGetFrameSize(window, WS_CAPTION, &frame);
  EXPECT_GE(frame.top, kSdlMenuBarHeight);
  ExpectBarDrawn(static_cast<SDL_Window*>(window->native), outerWidth);

  // The real pointer: a click on the first entry opens its popup below it, a click on its
  // second row chooses "Quit".
  std::string script = "(sleep 1; " + xdotool + " mousemove " + std::to_string(outerX + 10) + " " +
                       std::to_string(outerY + 10) + " click 1; sleep 1; " + xdotool + " mousemove " +
                       std::to_string(outerX + 40) + " " +
                       std::to_string(outerY + kSdlMenuBarHeight + 2 + 20 + 10) + " click 1) &";
  ASSERT_EQ(system(script.c_str()), 0);
  WaitForCommand();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], 102u);

  // Alt+access key opens the entry; an entry without a submenu is a command at once.
  commands.clear();
  PushKeys({SDLK_f}, KMOD_LALT, window);
  PushKeys({SDLK_DOWN, SDLK_RETURN});
  WaitForCommand();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], 102u);
  commands.clear();
  PushKeys({SDLK_a}, KMOD_LALT, window);
  WaitForCommand();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], 200u);

  // Taking the bar away (or destroying its menu) gives the frame back its size.
  PlatDestroyMenu(bar);
  menus.erase(std::find(menus.begin(), menus.end(), bar));
  SDL_GetWindowSize(static_cast<SDL_Window*>(window->native), &outerWidth, &outerHeight);
  EXPECT_EQ(outerHeight, 200);
  EXPECT_EQ(window->clientHeight, 200);
}

}  // namespace
