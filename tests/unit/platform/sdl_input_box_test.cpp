// The SDL backend's input box, clipboard and message-box buttons: the edit line, the box's layout,
// text wrapping and the default buttons without a display; then under Xvfb (a second run of this
// program) the clipboard shared with another X client, and input boxes fed synthetic events from
// a thread while a connection of the test's own reads the box's window back from the X server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_internal.h"
#include "unit/platform/sdl_child_run.h"

// Last: the X11 headers define names (None, Bool, Status) that GoogleTest's headers use.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::string Sjis(const std::string& utf8) {
  std::string out;
  PlatUtf8ToSjis(utf8.data(), utf8.size(), &out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The edit line

struct EditStep {
  SDL_Keycode key;   // 0: type `text` instead
  uint16_t mod;
  const char* text;
};
EditStep Key(SDL_Keycode key, uint16_t mod = 0) { return EditStep{key, mod, nullptr}; }
EditStep Type(const char* text) { return EditStep{0, 0, text}; }

TEST(SdlEditLine, KeysAndTypingEditWithinTheLimit) {
  struct Case {
    const char* name;
    const char* text;
    size_t caret, anchor;
    int maxBytes;
    std::vector<EditStep> steps;
    const char* expected;
    size_t expectedCaret;
  };
  const Case cases[] = {
      {"typing goes in at the caret", "ac", 1, 1, 0, {Type("b")}, "abc", 2},
      {"the limit cuts at a character", "", 0, 0, 5, {Type("あいう")}, "あい", 6},
      {"ASCII and Japanese share the limit", "ab", 2, 2, 5, {Type("あいう")}, "abあ", 5},
      {"a full line takes nothing", "abcd", 4, 4, 4, {Type("x")}, "abcd", 4},
      {"typing replaces the selection", "たろう", 9, 0, 0, {Type("花子")}, "花子", 6},
      {"the selection's bytes are free again", "あい", 6, 0, 4, {Type("かきく")}, "かき", 6},
      {"no Shift-JIS form or a control: left out", "", 0, 0, 0, {Type("a😀b\tc\x7f")}, "abc", 3},
      {"a broken sequence is left out", "", 0, 0, 0, {Type("x\xE3\x81")}, "x", 1},
      {"moves step over whole characters", "あいう", 9, 9, 0, {Key(SDLK_LEFT), Key(SDLK_BACKSPACE)}, "あう", 3},
      {"Home, then Delete", "あいう", 9, 9, 0, {Key(SDLK_HOME), Key(SDLK_DELETE)}, "いう", 0},
      {"Shift grows a selection that typing replaces", "あいう", 9, 9, 0,
       {Key(SDLK_LEFT, KMOD_LSHIFT), Key(SDLK_LEFT, KMOD_LSHIFT), Type("X")}, "あX", 4},
      {"Ctrl+A selects everything", "abc", 1, 1, 0, {Key(SDLK_a, KMOD_LCTRL), Key(SDLK_BACKSPACE)}, "", 0},
      {"Left ends a selection at its start", "abc", 3, 0, 0, {Key(SDLK_LEFT), Type("X")}, "Xabc", 1},
      {"Right ends a selection at its end", "abc", 0, 3, 0, {Key(SDLK_RIGHT), Type("X")}, "abcX", 4},
      {"nothing before the start", "ab", 0, 0, 0, {Key(SDLK_LEFT), Key(SDLK_BACKSPACE)}, "ab", 0},
      {"nothing after the end", "ab", 2, 2, 0, {Key(SDLK_RIGHT), Key(SDLK_DELETE)}, "ab", 2},
      {"End, then the initial text is edited", "Taro", 4, 0, 0,
       {Key(SDLK_END), Key(SDLK_BACKSPACE), Type("mu")}, "Tarmu", 5},
  };
  for (const Case& c : cases) {
    SdlEditLine line{c.text, c.caret, c.anchor, c.maxBytes};
    for (const EditStep& step : c.steps) {
      if (step.text) {
        SdlEditInsert(&line, step.text);
      } else {
        EXPECT_TRUE(SdlEditKey(&line, step.key, step.mod)) << c.name;
      }
    }
    EXPECT_EQ(line.text, c.expected) << c.name;
    EXPECT_EQ(line.caret, c.expectedCaret) << c.name;
    EXPECT_EQ(line.anchor, line.caret) << c.name;
  }
  // Keys that are not editing keys are left to the box (a plain "a" arrives as text).
  SdlEditLine line{"abc", 1, 1, 0};
  for (SDL_Keycode key : {SDLK_a, SDLK_TAB, SDLK_ESCAPE, SDLK_UP})
    EXPECT_FALSE(SdlEditKey(&line, key, 0)) << key;
  EXPECT_EQ(line.text, "abc");
  EXPECT_EQ(line.caret, 1u);
}

TEST(SdlEditLine, TheSelectionIsCopiedAndCut) {
  SdlEditLine line{"名前はたろう", 9, 18, 0};
  EXPECT_EQ(SdlEditSelection(line), "たろう");
  SdlEditDeleteSelection(&line);
  EXPECT_EQ(line.text, "名前は");
  EXPECT_EQ(line.caret, 9u);
  EXPECT_EQ(SdlEditSelection(line), "");
}

// ---------------------------------------------------------------------------------------------
// Layout and text

TEST(SdlInputBoxLayout, TheDialogFollowsItsFontAndScale) {
  SdlInputBoxLayout one = SdlLayoutInputBox(1.0), two = SdlLayoutInputBox(2.0);
  EXPECT_EQ(one.font.face, SDL_FACE_DIALOG);
  EXPECT_EQ(one.font.pixels, 13);  // 10 points at 96 dots per inch
  EXPECT_EQ(two.font.pixels, 27);
  for (const SdlInputBoxLayout& l : {one, two}) {
    const SdlFontMetrics m = SdlGetFontMetrics(l.font);
    SCOPED_TRACE(l.font.pixels);
    // 155 x 84 dialog units: a quarter of the mean character width and an eighth of a line.
    EXPECT_NEAR(l.width, 155.0 * m.averageWidth / 4, 1.0);
    EXPECT_NEAR(l.height, 84.0 * m.height / 8, 1.0);
    // The message and the line share their left edge and width, with equal margins either side;
    // the button is centred below the line, and everything is inside the box.
    EXPECT_EQ(l.message.x, l.field.x);
    EXPECT_EQ(l.message.w, l.field.w);
    EXPECT_NEAR(l.width - (l.field.x + l.field.w), l.field.x, 1);
    EXPECT_NEAR(l.button.x + l.button.w / 2.0, l.width / 2.0, m.averageWidth);
    EXPECT_LT(l.message.y + l.message.h, l.field.y);
    EXPECT_LT(l.field.y + l.field.h, l.button.y);
    EXPECT_LE(l.button.y + l.button.h, l.height);
    // A line of text fits in the edit line inside its sunken edge, and the message holds two.
    EXPECT_GE(l.field.h, m.height + 4);
    EXPECT_GE(l.message.h, 2 * m.height);
  }
  EXPECT_NEAR(two.width, 2.0 * one.width, 0.15 * one.width);
  EXPECT_NEAR(two.height, 2.0 * one.height, 0.15 * one.height);
}

TEST(SdlTextWrap, LinesBreakAtSpacesAndBetweenJapaneseCharacters) {
  const SdlFont font{SDL_FACE_DIALOG, 13};
  auto width = [&font](const char* text) { return SdlTextWidth(font, text); };
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 100, {""}},
      {"name please", width("name please"), {"name please"}},
      {"name please", width("name plea"), {"name", "please"}},
      {"あいうえお", width("あい"), {"あい", "うえ", "お"}},
      {"あい。", width("あい"), {"あ", "い。"}},  // a full stop never starts a line
      {"名前を entry して", width("entry し"), {"名前を", "entry し", "て"}},
      {"abcdefgh", width("abc"), {"abc", "def", "gh"}},  // a word wider than a line is cut
      {"one\ntwo\n", 1000, {"one", "two"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = SdlWrapText(font, c.text, c.width);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (const std::string& line : lines) EXPECT_LE(width(line.c_str()), c.width) << line;
  }
}

TEST(SdlMessageBoxButtons, DefaultButtonFlagsPickTheReturnKeyButton) {
  const uint32_t kDefButton4 = 0x300;  // a fourth button: no box has one
  struct Case {
    uint32_t type;
    std::vector<int> ids;
    int returnKey, escapeKey;  // button indexes; -1: none
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, 0, -1},
      {MB_OK | MB_DEFBUTTON2, {IDOK}, 0, -1},  // past the buttons: the first
      {MB_OKCANCEL, {IDOK, IDCANCEL}, 0, 1},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, 1, 1},
      {MB_OKCANCEL | MB_DEFBUTTON3, {IDOK, IDCANCEL}, 0, 1},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {IDYES, IDNO}, 1, 1},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, 1, 2},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, 2, 2},
      {MB_YESNOCANCEL | kDefButton4, {IDYES, IDNO, IDCANCEL}, 0, 2},
  };
  for (const Case& c : cases) {
    SDL_MessageBoxButtonData buttons[3];
    const int count = SdlMessageBoxButtons(c.type, buttons);
    ASSERT_EQ(count, int(c.ids.size())) << std::hex << c.type;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(buttons[i].buttonid, c.ids[size_t(i)]) << std::hex << c.type << " " << i;
      EXPECT_EQ((buttons[i].flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) != 0, i == c.returnKey)
          << std::hex << c.type << " " << i;
      EXPECT_EQ((buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) != 0, i == c.escapeKey)
          << std::hex << c.type << " " << i;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Under Xvfb

QALMIR_SDL_CHILD_RUN(SdlInputBox, SdlInputBoxUnderXvfb)

// Waits up to 10 s for `done`.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A connection of the test's own to the X server, as another program on the desktop has.
struct XClient {
  Display* display = XOpenDisplay(nullptr);
  ~XClient() {
    if (display) XCloseDisplay(display);
  }
  Atom AtomOf(const char* name) { return XInternAtom(display, name, False); }
  // The bytes of a window property (empty when it has none).
  std::string Property(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success && data) {
      if (format == 8) bytes.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return bytes;
  }
  // The top-level window whose UTF-8 title is `title`, or None.
  Window FindTitled(const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr, found = None;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return None;
    for (unsigned int i = 0; i < count && found == None; ++i)
      if (Property(children[i], AtomOf("_NET_WM_NAME")) == title) found = children[i];
    if (children) XFree(children);
    return found;
  }
};

// What the test thread saw of the box's window on the X server.
struct BoxSight {
  bool found = false;
  int x = 0, y = 0, width = 0, height = 0;
  Window transientFor = None;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows of `width`
  uint32_t At(int px, int py) const { return pixels[size_t(py) * size_t(width) + size_t(px)]; }
  // Pixels of the rectangle that pass `test`.
  int Count(const SDL_Rect& r, const std::function<bool(uint32_t)>& test) const {
    int count = 0;
    for (int py = r.y; py < r.y + r.h; ++py)
      for (int px = r.x; px < r.x + r.w; ++px) count += test(At(px, py));
    return count;
  }
  int Ink(const SDL_Rect& r) const {
    return Count(r, [](uint32_t rgb) { return (rgb & 0xFF) < 0x60; });
  }
};

// One thing the thread does to a running box.
struct BoxStep {
  enum Kind { kKeyDown, kKeyRepeat, kText, kComposing, kCloseEverything, kClickOk } kind;
  SDL_Keycode key = 0;
  uint16_t mod = 0;
  std::string text;
  int start = 0;
};
BoxStep Press(SDL_Keycode key, uint16_t mod = 0) { return BoxStep{BoxStep::kKeyDown, key, mod, "", 0}; }
BoxStep Repeat(SDL_Keycode key) { return BoxStep{BoxStep::kKeyRepeat, key, 0, "", 0}; }
BoxStep Text(const std::string& text) { return BoxStep{BoxStep::kText, 0, 0, text, 0}; }
BoxStep Composing(const std::string& text, int start) { return BoxStep{BoxStep::kComposing, 0, 0, text, start}; }
BoxStep CloseEverything() { return BoxStep{BoxStep::kCloseEverything, 0, 0, "", 0}; }
BoxStep ClickOk() { return BoxStep{BoxStep::kClickOk, 0, 0, "", 0}; }

std::vector<PlatMsg> received;  // what the owner's procedure got

intptr_t Log(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  received.push_back(PlatMsg{window, message, wParam, lParam});
  return PlatDefWindowProc(window, message, wParam, lParam);
}

// Window events seen as SDL queues them: the box's window (the one that is not the owner's) and
// how many times it was asked to close.
std::atomic<uint32_t> ownerId{0}, boxId{0};
std::atomic<int> boxCloses{0};

int WatchWindows(void*, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT || !event->window.windowID || event->window.windowID == ownerId) return 0;
  if (event->window.event == SDL_WINDOWEVENT_SHOWN) boxId = event->window.windowID;
  if (event->window.event == SDL_WINDOWEVENT_CLOSE) ++boxCloses;
  return 0;
}

void Push(SDL_Event event) { EXPECT_EQ(SDL_PushEvent(&event), 1); }

SDL_Event WindowEvent(uint32_t windowId, uint8_t what, int data1 = 0, int data2 = 0) {
  SDL_Event event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = windowId;
  event.window.event = what;
  event.window.data1 = data1;
  event.window.data2 = data2;
  return event;
}

SDL_Event KeyEvent(SDL_Keycode key, uint16_t mod, uint32_t windowId, bool repeat = false) {
  SDL_Event event = {};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat;
  event.key.windowID = windowId;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event ButtonEvent(uint32_t type, uint32_t windowId, int x, int y) {
  SDL_Event event = {};
  event.type = type;
  event.button.windowID = windowId;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  return event;
}

class SdlInputBoxUnderXvfb : public SdlChildTest {
 protected:
  Window ownerXWindow = None;

  void SetUp() override {
    received.clear();
    if (!StartSdl("test:inputbox", 100, 80, 320, 200, WS_CAPTION, Log)) return;
    SDL_Window* native = static_cast<SDL_Window*>(window->native);
    ownerId = SDL_GetWindowID(native);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(SDL_GetWindowWMInfo(native, &info)) << SDL_GetError() << " (" << (driver ? driver : "none") << ")";
    ownerXWindow = info.info.x11.window;
    Pump();
    received.clear();
    SDL_AddEventWatch(WatchWindows, nullptr);
  }
  void TearDown() override {
    if (IsXvfbChildRun()) SDL_DelEventWatch(WatchWindows, nullptr);
    SdlChildTest::TearDown();
  }
  static void Pump() {
    PlatMsg msg;
    for (int i = 0; i < 20; ++i) {
      while (PlatPeekMessage(&msg, true)) PlatDispatchMessage(&msg);
      PlatSleepReal(10);
    }
  }
  bool Received(uint32_t message, uintptr_t wParam = ~uintptr_t(0)) {
    for (const PlatMsg& m : received)
      if (m.message == message && (wParam == ~uintptr_t(0) || (m.wParam & 0xFFF0) == wParam)) return true;
    return false;
  }

  // Runs a box captioned `caption` (owned by the window, or by none) while a thread does `steps`
  // to it (and, with `sight`, first reads its window back from the X server); returns what
  // PlatInputBox gave.
  std::string RunBox(const std::string& caption, const std::string& message, const std::string& initial,
                     int maxBytes, const std::vector<BoxStep>& steps, BoxSight* sight = nullptr,
                     bool owned = true) {
    boxId = 0;
    boxCloses = 0;
    // A driver that gave up still ends the box, so that the test fails instead of hanging.
    std::thread driver([&] {
      if (!Drive(caption, steps, sight)) Push(KeyEvent(SDLK_RETURN, 0, 0));
    });
    PlatInputBoxRequest request;
    const std::string captionSjis = Sjis(caption), messageSjis = Sjis(message), initialSjis = Sjis(initial);
    request.captionSjis = captionSjis.c_str();
    request.messageSjis = messageSjis.c_str();
    request.initialSjis = initialSjis.c_str();
    request.maxBytes = maxBytes;
    std::string result = "(not set)";
    EXPECT_EQ(PlatInputBox(owned ? window : nullptr, request, &result), 1);
    driver.join();
    std::string utf8;
    PlatSjisToUtf8(result.data(), result.size(), &utf8);
    return utf8;
  }

  bool Drive(const std::string& caption, const std::vector<BoxStep>& steps, BoxSight* sight) {
    XClient x;
    Window box = None;
    if (!WaitFor([] { return boxId != 0; }) || !x.display ||
        !WaitFor([&] { return (box = x.FindTitled(caption)) != None; })) {
      ADD_FAILURE() << "the box " << caption << " never showed";
      return false;
    }
    if (sight) Look(&x, box, sight);
    for (const BoxStep& step : steps) {
      switch (step.kind) {
        case BoxStep::kKeyDown: Push(KeyEvent(step.key, step.mod, 0)); break;
        case BoxStep::kKeyRepeat: Push(KeyEvent(step.key, 0, 0, true)); break;
        case BoxStep::kText: {
          SDL_Event event = {};
          event.type = SDL_TEXTINPUT;
          strncpy(event.text.text, step.text.c_str(), sizeof event.text.text - 1);
          Push(event);
          break;
        }
        case BoxStep::kComposing: {
          SDL_Event event = {};
          event.type = SDL_TEXTEDITING;
          strncpy(event.edit.text, step.text.c_str(), sizeof event.edit.text - 1);
          event.edit.start = step.start;
          Push(event);
          break;
        }
        case BoxStep::kCloseEverything:
          if (!SendCloses(&x, box)) return false;
          break;
        case BoxStep::kClickOk: {
          const SDL_Rect& b = SdlLayoutInputBox(1.0).button;
          Push(ButtonEvent(SDL_MOUSEBUTTONDOWN, boxId, b.x + b.w / 2, b.y + b.h / 2));
          Push(ButtonEvent(SDL_MOUSEBUTTONUP, boxId, b.x + b.w / 2, b.y + b.h / 2));
          break;
        }
      }
    }
    return true;
  }

  // The window manager's close (WM_DELETE_WINDOW) and SDL's own close and quit events for the
  // box, and input and a close for the owner; waits until both closes of the box are queued,
  // so that what the thread pushes next comes after them.
  bool SendCloses(XClient* x, Window box) {
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = box;
    close.xclient.message_type = x->AtomOf("WM_PROTOCOLS");
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(x->AtomOf("WM_DELETE_WINDOW"));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x->display, box, False, NoEventMask, &close);
    XSync(x->display, False);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    Push(quit);
    Push(WindowEvent(boxId, SDL_WINDOWEVENT_CLOSE));
    Push(WindowEvent(ownerId, SDL_WINDOWEVENT_CLOSE));
    Push(KeyEvent(SDLK_q, 0, ownerId));
    Push(ButtonEvent(SDL_MOUSEBUTTONDOWN, ownerId, 10, 10));
    Push(ButtonEvent(SDL_MOUSEBUTTONUP, ownerId, 10, 10));
    Push(WindowEvent(ownerId, SDL_WINDOWEVENT_MOVED, 150, 90));
    const bool closed = WaitFor([] { return boxCloses >= 2; });
    EXPECT_TRUE(closed) << "the window manager's close never came";
    return closed;
  }

  // Reads the box's place, owner and pixels once it shows its face.
  void Look(XClient* x, Window box, BoxSight* sight) {
    XWindowAttributes attributes;
    Window child = None;
    if (!XGetWindowAttributes(x->display, box, &attributes) ||
        !XTranslateCoordinates(x->display, box, DefaultRootWindow(x->display), 0, 0, &sight->x,
                               &sight->y, &child))
      return;
    sight->width = attributes.width;
    sight->height = attributes.height;
    XGetTransientForHint(x->display, box, &sight->transientFor);
    auto read = [&] {
      XImage* image = XGetImage(x->display, DefaultRootWindow(x->display), sight->x, sight->y,
                                unsigned(sight->width), unsigned(sight->height), AllPlanes, ZPixmap);
      if (!image) return false;
      sight->pixels.clear();
      for (int py = 0; py < sight->height; ++py)
        for (int px = 0; px < sight->width; ++px)
          sight->pixels.push_back(uint32_t(XGetPixel(image, px, py)) & 0xFFFFFF);
      XDestroyImage(image);
      return sight->At(2, 2) == 0xF0F0F0;
    };
    sight->found = WaitFor(read);
  }
};

TEST_F(SdlInputBoxUnderXvfb, TheClipboardIsSharedWithOtherPrograms) {
  std::string sjis;
  EXPECT_FALSE(PlatGetClipboardText(&sjis)) << "a fresh server's clipboard holds no text";
  const std::string text = "名前：山田 Taro";
  ASSERT_EQ(PlatSetClipboardText(Sjis(text).c_str()), 0);
  ASSERT_TRUE(PlatGetClipboardText(&sjis));
  EXPECT_EQ(sjis, Sjis(text));
  char* seen = SDL_GetClipboardText();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::string(seen), text) << "SDL holds the UTF-8 form";
  SDL_free(seen);

  // Another program asks for the clipboard as UTF-8 while the engine pumps its events.
  XClient x;
  ASSERT_NE(x.display, nullptr);
  const Atom clipboard = x.AtomOf("CLIPBOARD"), utf8 = x.AtomOf("UTF8_STRING"), into = x.AtomOf("PASTE");
  const Window reader = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 1, 1, 0, 0, 0);
  std::atomic<bool> answered{false}, finished{false};
  std::string pasted;
  std::thread other([&] {
    XConvertSelection(x.display, clipboard, utf8, into, reader, CurrentTime);
    XFlush(x.display);
    answered = WaitFor([&] {
      XEvent event;
      while (XPending(x.display)) {
        XNextEvent(x.display, &event);
        if (event.type == SelectionNotify) return true;
      }
      return false;
    });
    pasted = x.Property(reader, into);
    finished = true;
  });
  while (!finished) Pump();
  other.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(pasted, text);

  // And the engine reads what another program put there.
  const std::string theirs = "コピーした名前";
  XSetSelectionOwner(x.display, clipboard, reader, CurrentTime);
  XSync(x.display, False);
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    while (!stop) {
      XEvent event;
      while (XPending(x.display)) {
        XNextEvent(x.display, &event);
        if (event.type != SelectionRequest) continue;
        XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply = {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == utf8) {
          XChangeProperty(x.display, request.requestor, request.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(theirs.data()), int(theirs.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(x.display, request.requestor, False, NoEventMask, &reply);
        XFlush(x.display);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool got = PlatGetClipboardText(&sjis);
  stop = true;
  owner.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(sjis, Sjis(theirs));
  XDestroyWindow(x.display, reader);
}

TEST_F(SdlInputBoxUnderXvfb, TheBoxShowsCentredOverItsOwnerAndEditsItsText) {
  BoxSight sight;
  const std::string caption = "名前の入力";
  EXPECT_EQ(RunBox(caption, "あなたの名前を入力してください。", "Taro", 0,
                   {Press(SDLK_END), Press(SDLK_BACKSPACE), Text("mu"), Press(SDLK_RETURN)}, &sight),
            "Tarmu");
  ASSERT_TRUE(sight.found) << "the box never showed its face";
  const SdlInputBoxLayout layout = SdlLayoutInputBox(1.0);
  EXPECT_EQ(sight.width, layout.width);
  EXPECT_EQ(sight.height, layout.height);
  EXPECT_NEAR(sight.x, 100 + (320 - layout.width) / 2, 1);
  EXPECT_NEAR(sight.y, 80 + (200 - layout.height) / 2, 1);
  EXPECT_EQ(sight.transientFor, ownerXWindow) << "modal for its owner";
  // Face grey around, a white edit line inside a sunken edge, ink in the message and on the
  // default button (its dark outline and "OK").
  const SDL_Rect& f = layout.field;
  EXPECT_EQ(sight.At(f.x + f.w - 6, f.y + f.h / 2), 0xFFFFFFu);
  EXPECT_EQ(sight.At(f.x, f.y + f.h / 2), 0xA0A0A0u);
  EXPECT_EQ(sight.At(f.x + 1, f.y + f.h / 2), 0x696969u);
  const SDL_Rect& b = layout.button;
  EXPECT_EQ(sight.At(b.x, b.y + b.h / 2), 0x000000u);
  EXPECT_EQ(sight.At(b.x + b.w / 4, b.y + b.h / 2), 0xF0F0F0u);
  EXPECT_GT(sight.Ink(SDL_Rect{b.x + 4, b.y + 4, b.w - 8, b.h - 8}), 10) << "the OK label";
  EXPECT_GT(sight.Ink(layout.message), 40) << "the message";
  EXPECT_GT(sight.Count(SDL_Rect{f.x + 3, f.y + 3, f.w / 2, f.h - 6}, [](uint32_t rgb) { return rgb == 0x3399FF; }),
            20)
      << "the initial text, selected";
}

TEST_F(SdlInputBoxUnderXvfb, WithoutAnOwnerTheBoxIsCentredOnTheScreen) {
  BoxSight sight;
  EXPECT_EQ(RunBox("no owner", "", "name", 0, {Press(SDLK_RETURN)}, &sight, false), "name");
  ASSERT_TRUE(sight.found);
  EXPECT_NEAR(sight.x, (1024 - sight.width) / 2, 1);
  EXPECT_NEAR(sight.y, (768 - sight.height) / 2, 1);
  EXPECT_NE(sight.transientFor, ownerXWindow);
}

TEST_F(SdlInputBoxUnderXvfb, TypingFollowsTheLimitTheSelectionAndTheInputMethod) {
  ASSERT_EQ(PlatSetClipboardText(Sjis("一行目\n二行目").c_str()), 0);
  struct Case {
    const char* name;
    const char* initial;
    int maxBytes;
    std::vector<BoxStep> steps;
    const char* expected;
  };
  const Case cases[] = {
      {"the limit in Shift-JIS bytes", "", 5, {Text("あいう"), Press(SDLK_RETURN)}, "あい"},
      {"typing replaces the initial text", "たろう", 0, {Text("花子"), Press(SDLK_KP_ENTER)}, "花子"},
      {"Return while composing is the input method's", "", 0,
       {Composing("やまだ", 3), Press(SDLK_RETURN), Text("山田"), Composing("", 0), Press(SDLK_RETURN)},
       "山田"},
      {"Ctrl+V pastes the first line", "x", 0, {Press(SDLK_v, KMOD_LCTRL), Press(SDLK_RETURN)}, "一行目"},
      {"a click on OK", "", 0, {Text("ok"), ClickOk()}, "ok"},
      {"Return held from before the box repeats in vain", "", 0,
       {Text("a"), Repeat(SDLK_RETURN), Text("b"), Press(SDLK_RETURN)}, "ab"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunBox(c.name, "", c.initial, c.maxBytes, c.steps), c.expected) << c.name;
}

TEST_F(SdlInputBoxUnderXvfb, OnlyOkEndsItAndTheOwnerGetsNoInput) {
  EXPECT_EQ(RunBox("close", "message", "", 0, {Text("A"), CloseEverything(), Text("B"), Press(SDLK_RETURN)}),
            "AB");
  Pump();
  EXPECT_FALSE(Received(WM_SYSCOMMAND, SC_CLOSE)) << "the owner's close waits for the box";
  EXPECT_FALSE(Received(WM_KEYDOWN) || Received(WM_CHAR) || Received(WM_KEYUP)) << "keys were the box's";
  EXPECT_FALSE(Received(WM_LBUTTONDOWN)) << "clicks on the owner are dropped";
  // The owner's window events waited and came after the box.
  EXPECT_TRUE(Received(WM_MOVE));
  EXPECT_EQ(window->x, 150);
  EXPECT_TRUE(PlatIsWindow(window));
}

}  // namespace
