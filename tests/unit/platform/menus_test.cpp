// Menus on the headless backend: building and reading them, destroying one that a window shows as
// its bar or that another opens, the popup's printed line and its answers from the replay's
// `menu` events, `menu-bar` choosing only what the bar offers, and the new replay lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/input_replay.h"
#include "support/run_program.h"

namespace {

// Collects the WM_COMMAND and tray messages the main window receives.
struct Received {
  std::vector<PlatMsg> messages;
};

// The window's user data leads to the record. Messages are stored and then still handed to the
// default procedure, so recording does not change how the window behaves.
intptr_t Collect(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* received = static_cast<Received*>(PlatGetWindowUserData(window));
  if (received && (message == WM_COMMAND || message == PLAT_TRAY_MESSAGE))
    received->messages.push_back(PlatMsg{window, message, wParam, lParam});
  return PlatDefWindowProc(window, message, wParam, lParam);
}

// Tests that need a window or a replay call Start themselves; the others work on menus alone.
// TearDown runs for both kinds.
class HeadlessMenus : public ::testing::Test {
 protected:
  TempDir dir;
  Received received;
  PlatWindow* window = nullptr;
  std::vector<PlatMenu*> menus;

  // Starts the headless platform with the replay `input` (none when empty) and a shown main
  // window.
  void Start(const std::string& input = "") {
    std::string path = dir / "input.txt";
    if (!input.empty()) WriteFile(path, input);
    PlatOptions options;
    options.headless = 1;
    // An empty replay is passed as a null path, so no file is needed for tests without input.
    options.inputPath = input.empty() ? nullptr : path.c_str();
    ASSERT_EQ(PlatInit(&options), 0);
    PlatWindowDesc desc = {};
    desc.className = "test:menus";
    desc.title = "menus";
    desc.clientWidth = 320;
    desc.clientHeight = 240;
    desc.style = WS_CAPTION;
    desc.proc = Collect;
    // `received` is a member of the fixture and so outlives the window, which is gone after
    // PlatShutdown in TearDown.
    desc.userData = &received;
    desc.isMain = 1;
    window = PlatCreateWindow(&desc);
    ASSERT_NE(window, nullptr);
    PlatShowWindow(window, SW_SHOW);
  }
  void TearDown() override {
    PlatShutdown();
    // The list may hold menus that a test has destroyed already. This relies on a second
    // PlatDestroyMenu for the same menu doing nothing.
    for (PlatMenu* menu : menus) PlatDestroyMenu(menu);
  }
  // The menu is noted for TearDown, so tests need not destroy what they create here. A menu made
  // directly with PlatCreateMenu is the test's own to destroy.
  PlatMenu* NewMenu() {
    menus.push_back(PlatCreateMenu());
    return menus.back();
  }
  // File{Open=100,-,!Quit=101} in a bar with a checked View item and a Help submenu.
  PlatMenu* FileBar() {
    PlatMenu* file = NewMenu();
    PlatAppendMenuItem(file, 0, 100, "&Open", nullptr);
    // The id 7 and the label are there to be dropped: a separator reads back with id 0 and an
    // empty label, and prints as a bare dash.
    PlatAppendMenuItem(file, PLAT_MENU_SEPARATOR, 7, "ignored", nullptr);
    PlatAppendMenuItem(file, PLAT_MENU_DISABLED, 101, "Quit", nullptr);
    PlatMenu* bar = NewMenu();
    // The id 55 is lost as well, because an item that opens a submenu has no command of its own. A
    // replay event naming 55 must therefore choose nothing.
    PlatAppendMenuItem(bar, 0, 55, "&File", file);
    PlatAppendMenuItem(bar, PLAT_MENU_CHECKED, 200, "View", nullptr);
    return bar;
  }
  // Runs frame `frame`'s input: the replay's events due by then reach the window.
  void RunFrame(uint64_t frame) {
    // The frame has to be set before the queue is drained, since this is what makes the events due
    // by then available. Answers for popups are not consumed here; they wait for
    // PlatTrackPopupMenu.
    PlatSetInputFrame(frame);
    PlatMsg msg;
    while (PlatPeekMessage(&msg, true)) PlatDispatchMessage(&msg);
  }
  // The command id is the wParam of WM_COMMAND. Tray messages in the same record are skipped, and
  // the order of arrival is kept.
  std::vector<uintptr_t> Commands() const {
    std::vector<uintptr_t> ids;
    for (const PlatMsg& msg : received.messages)
      if (msg.message == WM_COMMAND) ids.push_back(msg.wParam);
    return ids;
  }
};

TEST_F(HeadlessMenus, ItemsReadBackAsAppendedWithSeparatorsAndSubmenusNormalised) {
  PlatMenu* sub = NewMenu();
  PlatMenu* menu = NewMenu();
  ASSERT_EQ(PlatAppendMenuItem(menu, PLAT_MENU_CHECKED | 0x100, 10, "One", nullptr), 0);
  // A separator loses its id, label and submenu and gains the disabled flag, so it can never be
  // chosen.
  ASSERT_EQ(PlatAppendMenuItem(menu, PLAT_MENU_SEPARATOR, 11, "sep", sub), 0);
  // The submenu stays attached although the item is disabled, but the id 12 reads back as 0.
  ASSERT_EQ(PlatAppendMenuItem(menu, PLAT_MENU_DISABLED, 12, "More", sub), 0);
  // A null label is accepted and stored as an empty one.
  ASSERT_EQ(PlatAppendMenuItem(menu, 0, 13, nullptr, nullptr), 0);
  struct Expected {
    uint32_t flags, id;
    const char* label;
    PlatMenu* submenu;
  } expected[] = {
      {PLAT_MENU_CHECKED, 10, "One", nullptr},  // unknown flag bits are dropped
      {PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, 0, "", nullptr},
      {PLAT_MENU_DISABLED, 0, "More", sub},
      {0, 13, "", nullptr},
  };
  ASSERT_EQ(PlatMenuItemCount(menu), 4);
  for (int i = 0; i < 4; ++i) {
    PlatMenuItem item;
    ASSERT_TRUE(PlatGetMenuItem(menu, i, &item));
    EXPECT_EQ(item.flags, expected[i].flags) << i;
    EXPECT_EQ(item.id, expected[i].id) << i;
    EXPECT_EQ(item.label, expected[i].label) << i;
    EXPECT_EQ(item.submenu, expected[i].submenu) << i;
  }
  PlatMenuItem item;
  // With four items the valid indexes are 0 to 3. An index on either side is refused, and so is a
  // null place for the result.
  EXPECT_FALSE(PlatGetMenuItem(menu, 4, &item));
  EXPECT_FALSE(PlatGetMenuItem(menu, -1, &item));
  EXPECT_FALSE(PlatGetMenuItem(menu, 0, nullptr));
}

TEST_F(HeadlessMenus, BadMenusAndSubmenuCyclesAreRefused) {
  PlatMenu* a = NewMenu();
  PlatMenu* b = NewMenu();
  // This one is made without NewMenu because the test destroys it at once and goes on using the
  // stale handle. Calls with that handle must be refused or do nothing.
  PlatMenu* gone = PlatCreateMenu();
  PlatDestroyMenu(gone);
  // Once `a` opens `b`, letting `b` open `a` would close a loop, and a walk down the submenus
  // would never end. The check has to look through nested menus, not just compare the two
  // arguments.
  ASSERT_EQ(PlatAppendMenuItem(a, 0, 0, "b", b), 0);
  EXPECT_EQ(PlatAppendMenuItem(b, 0, 0, "a", a), -1) << "b inside a inside b";
  EXPECT_EQ(PlatAppendMenuItem(a, 0, 0, "a", a), -1) << "a inside itself";
  EXPECT_EQ(PlatAppendMenuItem(a, 0, 0, "gone", gone), -1);
  EXPECT_EQ(PlatAppendMenuItem(gone, 0, 1, "x", nullptr), -1);
  EXPECT_EQ(PlatAppendMenuItem(nullptr, 0, 1, "x", nullptr), -1);
  EXPECT_EQ(PlatMenuItemCount(gone), 0);
  // The refused append has left nothing behind in `b`.
  EXPECT_EQ(PlatMenuItemCount(b), 0);
  PlatDestroyMenu(nullptr);
  PlatDestroyMenu(gone);  // twice is harmless
}

TEST_F(HeadlessMenus, DestroyingAMenuRemovesTheBarAndTheItemsThatOpenedIt) {
  Start();
  PlatMenu* bar = FileBar();
  PlatMenuItem file;
  ASSERT_TRUE(PlatGetMenuItem(bar, 0, &file));
  PlatSetWindowMenu(window, bar);
  EXPECT_EQ(PlatGetWindowMenu(window), bar);
  // The item that opened the menu stays in the bar with its label; it merely opens nothing any
  // more.
  PlatDestroyMenu(file.submenu);
  PlatMenuItem after;
  ASSERT_TRUE(PlatGetMenuItem(bar, 0, &after));
  EXPECT_EQ(after.submenu, nullptr) << "no item opens a destroyed menu";
  EXPECT_EQ(after.label, "&File");
  // The window must let go of the bar here, or it would be left holding a destroyed menu.
  PlatDestroyMenu(bar);
  EXPECT_EQ(PlatGetWindowMenu(window), nullptr);
  PlatSetWindowMenu(window, bar);  // a destroyed menu is not taken
  EXPECT_EQ(PlatGetWindowMenu(window), nullptr);
}

TEST_F(HeadlessMenus, APopupPrintsItsItemsAndTakesEachDueMenuEventOnce) {
  // Frame 3 brings two answers; frame 5 dismisses; frame 6 names an id the popup does not offer.
  Start("3 menu 100\n3 menu 200\n5 menu 0\n6 menu 101\n6 menu 999\n7 menu 100\n");
  PlatMenu* bar = FileBar();
  PlatMenu* popup = NewMenu();
  std::string file;  // labels are Shift-JIS
  PlatUtf8ToSjis("ファイル(&F)", strlen("ファイル(&F)"), &file);
  PlatAppendMenuItem(popup, 0, 55, file.c_str(), nullptr);
  PlatAppendMenuItem(popup, 0, 0, "Bar", bar);
  PlatAppendMenuItem(popup, 0, 300, "A && B", nullptr);

  testing::internal::CaptureStderr();
  // No frame has been run yet, so no event is due and the popup answers 0, which stands for a
  // dismissal.
  EXPECT_EQ(PlatTrackPopupMenu(window, popup, 10, 10), 0u);
  std::string printed = testing::internal::GetCapturedStderr();
  // In the printed line an ampersand that marks a shortcut letter disappears and a doubled one
  // becomes a single one. A disabled item is marked with an exclamation mark, a checked one with a
  // star, and a submenu is written in braces without an id. The Shift-JIS label comes out as
  // UTF-8.
  EXPECT_EQ(printed,
            "menu: popup ファイル(F)=55,Bar{File{Open=100,-,!Quit=101},*View=200},A & B=300\n");

  // The steps share one replay and must run in this order, because each popup uses up at most one
  // event. An event naming an item that cannot be chosen is used up too: the two of frame 6 cost
  // two popups, and neither gets in the way of the one of frame 7.
  struct Step {
    uint64_t frame;
    uint32_t answer;
  } steps[] = {
      {2, 0},    // nothing due yet
      {3, 100},  // the first event of frame 3
      {4, 200},  // the second, still unused
      {4, 0},    // both used
      {5, 0},    // an explicit dismissal
      {6, 0},    // 101 is disabled: not a choice
      {6, 0},    // 999 is not in the menu
      {9, 100},  // a late popup still finds the event of frame 7
      {9, 0},
  };
  // Each popup prints its line again; capturing keeps these repeats out of the test output.
  testing::internal::CaptureStderr();
  for (const Step& step : steps) {
    RunFrame(step.frame);
    EXPECT_EQ(PlatTrackPopupMenu(window, popup, 0, 0), step.answer) << "frame " << step.frame;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Commands().empty()) << "popup answers are returned, not posted";
  // Without a menu there is nothing to offer, so the answer is 0.
  EXPECT_EQ(PlatTrackPopupMenu(window, nullptr, 0, 0), 0u);
}

TEST_F(HeadlessMenus, MenuBarEventsPostOnlyTheCommandsTheBarOffers) {
  Start("2 menu-bar 100\n3 menu-bar 101\n3 menu-bar 999\n4 menu-bar 200\n5 menu-bar 55\n"
        "7 menu-bar 100\n");
  RunFrame(1);
  // The bar must be in place before frame 2, whose event picks one of its commands. That event,
  // 100, sits inside the File submenu, so the search covers nested menus as well as the top level.
  PlatSetWindowMenu(window, FileBar());
  for (uint64_t frame = 2; frame <= 5; ++frame) RunFrame(frame);
  // 101 is disabled, 999 is nowhere, 55 only names the File submenu.
  EXPECT_EQ(Commands(), (std::vector<uintptr_t>{100, 200}));
  PlatSetWindowMenu(window, nullptr);
  // The event of frame 7 names an id the old bar did offer, so an unchanged list shows that the
  // missing bar is what stops it.
  RunFrame(7);
  EXPECT_EQ(Commands(), (std::vector<uintptr_t>{100, 200})) << "no bar, nothing to choose";
}

TEST_F(HeadlessMenus, TrayEventsReachTheOwnerOnlyWhileTheIconIsShown) {
  Start("2 tray left\n3 tray double\n3 tray right\n4 tray left\n");
  // This click comes before there is an icon. It is lost rather than kept for later, which is why
  // the count at the end is two and not three.
  RunFrame(2);
  ASSERT_EQ(PlatShowTrayIcon(window, nullptr, "tip"), 0);
  EXPECT_TRUE(PlatTrayIconShown());
  RunFrame(3);
  PlatRemoveTrayIcon();
  EXPECT_FALSE(PlatTrayIconShown());
  // The left click of frame 4 finds the icon removed and is lost in the same way.
  RunFrame(4);
  ASSERT_EQ(received.messages.size(), 2u);
  EXPECT_EQ(received.messages[0].message, PLAT_TRAY_MESSAGE);
  EXPECT_EQ(received.messages[0].wParam, PLAT_TRAY_ICON_ID);
  // The kind of click travels in lParam as the matching mouse message, while wParam names the
  // icon.
  EXPECT_EQ(received.messages[0].lParam, intptr_t(WM_LBUTTONDBLCLK));
  EXPECT_EQ(received.messages[1].lParam, intptr_t(WM_RBUTTONUP));
}

TEST(MenuReplayFormat, ReadsTheMenuAndTrayEvents) {
  std::vector<ReplayEvent> events;
  std::string error;
  // Identifiers may be written in decimal or hexadecimal. 0xFFFF is 65535, the largest one
  // allowed, and 0 is valid because it dismisses a popup.
  ASSERT_EQ(ParseInputReplay("2 menu 0\n2 menu 0xFFFF\n3 menu-bar 40001\n4 tray left\n"
                             "4 tray double\n4 tray right\n",
                             &events, &error),
            0)
      << error;
  struct Expected {
    ReplayKind kind;
    // For menu and menu-bar events this is the command id; for tray events it is the mouse message
    // the click stands for.
    int a;
  } expected[] = {{ReplayKind::Menu, 0},       {ReplayKind::Menu, 0xFFFF},
                  {ReplayKind::MenuBar, 40001}, {ReplayKind::Tray, int(WM_LBUTTONDOWN)},
                  {ReplayKind::Tray, int(WM_LBUTTONDBLCLK)}, {ReplayKind::Tray, int(WM_RBUTTONUP)}};
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].kind) << i;
    EXPECT_EQ(events[i].a, expected[i].a) << i;
  }
}

TEST(MenuReplayFormat, RefusesBadMenuAndTrayLines) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"2 menu\n", "1: expected: menu ID"},
      {"2 menu 1 2\n", "1: expected: menu ID"},
      {"2 menu 65536\n", "1: a command identifier is 0 to 65535 (expected: menu ID)"},
      {"2 menu -1\n", "1: a command identifier is 0 to 65535"},
      {"2 menu-bar open\n", "1: a command identifier is 0 to 65535 (expected: menu-bar ID)"},
      {"2 menu-bar\n", "1: expected: menu-bar ID"},
      {"2 tray\n", "1: expected: tray left|double|right"},
      {"2 tray middle\n",
       "1: the click is left, double or right (expected: tray left|double|right)"},
  };
  for (const Case& c : cases) {
    std::vector<ReplayEvent> events;
    std::string error;
    EXPECT_EQ(ParseInputReplay(c.text, &events, &error), -1) << c.text;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. That lets the row for -1 leave out the end of its message. The leading 1 in each text
    // is the number of the replay line.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    // A refused replay hands out no events.
    EXPECT_TRUE(events.empty());
  }
}

}  // namespace
