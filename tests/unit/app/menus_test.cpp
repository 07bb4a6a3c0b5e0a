// The menu commands inside a headless engine: a window menu built from the tree and chosen through
// the bar, what each item field shows in a built menu, priorities and their operators, relative
// paths against the current menu folder, reading and deleting items, popups chosen and dismissed,
// the 127-menu limit, and window 0's bar in full screen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "services/menus.h"
#include "unit/app/replay_engine.h"
#include "vm/variables.h"

namespace {

// One item of a built menu, as the platform keeps it.
struct Shown {
  std::string label;
  uint32_t flags;
  uint32_t id;
  bool opensMenu;
  bool operator==(const Shown& o) const {
    return label == o.label && flags == o.flags && id == o.id && opensMenu == o.opensMenu;
  }
};
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "{\"" << s.label << "\", flags " << s.flags << ", id " << s.id
             << (s.opensMenu ? ", submenu}" : "}");
}

// Asks the platform for index 0, 1, 2 and so on until PlatGetMenuItem answers false, so the items
// come in display order and no count is needed. Submenus are not followed; SubmenuOf reaches them.
std::vector<Shown> ItemsOf(PlatMenu* menu) {
  std::vector<Shown> items;
  PlatMenuItem item{};
  for (int i = 0; PlatGetMenuItem(menu, i, &item); ++i)
    items.push_back({item.label, item.flags, item.id, item.submenu != nullptr});
  return items;
}

// Gives null both for an index past the end and for an item that opens no menu.
PlatMenu* SubmenuOf(PlatMenu* menu, int index) {
  PlatMenuItem item{};
  return PlatGetMenuItem(menu, index, &item) ? item.submenu : nullptr;
}

// The File/Open example: File (priority 10) holds Open (priority 1, command 100).
const char kFileOpen[] =
    "MenuItemSet path=\"File/\" label=\"File\" priority=10\n"
    "MenuItemSet path=\"File/Open\" label=\"Open\" priority=1 command=100\n";

// Tests write menu commands as script text, run them with Frames and then look at script variables
// through Int and Str, at the platform's menus through Bar and ItemsOf, and at gEngine, gInput and
// gMenus. All of these read live engine state, so StartGame has to come first.
class Menus : public ReplayEngine {
 protected:
  // Starts a game whose SYSTEM thread runs `body` once and then waits; `declarations` come
  // before it (script variables are numbered from 1000 in their order).
  void StartGame(const std::string& body, const std::string& replay = "",
                 const std::string& declarations = "") {
    GameConfigFields config;
    // The texts are joined without a separator, so each must be empty or end in a newline, or its
    // last line would run into the label or the loop. The closing loop keeps the thread waiting
    // once `body` is done.
    config.mainScript = declarations + "*SYSTEM_START\n" + body + "loop\n  Wait frames=1\nend\n";
    Start(replay, {}, config);
  }
  PlatWindow* Hwnd(int index) { return gEngine.windows[index]->hwnd; }
  // Null means that the platform window has no menu attached. The engine may still hold one for
  // it, as in full screen, where WindowMenuOf(0) answers and this does not.
  PlatMenu* Bar() { return PlatGetWindowMenu(Hwnd(0)); }
  int64_t Int(int index) { return GetIntElement(1000 + index, 0); }
  std::string Str(int index) {
    uint32_t length = 0;
    const char* text = GetStrElement(1000 + index, 0, &length);
    return std::string(text, length);
  }
  // Runs frames with standard error captured; returns what was written.
  std::string FramesCaptured(int count) {
    testing::internal::CaptureStderr();
    Frames(count);
    // A failed assertion inside Frames returns from Frames alone, so the capture is still ended
    // here and a later one can start.
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Menus, TheFileOpenExampleIsChosenFromTheWindowBar) {
  // Frame 1 builds the menu and leaves the script polling @menu_command. The replay line chooses
  // command 100 at frame 3, and the fourth frame gives the script time to see a value other than 0
  // and copy it into `chosen`.
  StartGame(std::string(kFileOpen) + "WindowSet window=0 menu=\"M0\"\n"
                                     "while @menu_command == 0\n  Wait frames=1\nend\n"
                                     "chosen = @menu_command\n",
            "3 menu-bar 100\n", "int chosen = 0\n");
  Frames(1);
  ASSERT_NE(Bar(), nullptr);
  EXPECT_EQ(ItemsOf(Bar()), (std::vector<Shown>{{"File", 0, 0, true}}));
  EXPECT_EQ(ItemsOf(SubmenuOf(Bar(), 0)), (std::vector<Shown>{{"Open", 0, 100, false}}));
  Frames(3);
  EXPECT_EQ(Int(0), 100) << "system variable 97 reads the command chosen";
}

TEST_F(Menus, EachFieldShowsInTheBuiltMenu) {
  // The priorities 1 to 9 fix the order of the expected list. In the last item 0x100000063 keeps
  // its low 32 bits, 0x63 or 99, and 0x10000 keeps its low 16 bits, which are 0, so the item is
  // disabled.
  StartGame(
      "MenuItemSet path=\"plain\" label=\"Plain\" priority=1 command=11\n"
      "MenuItemSet path=\"gap\" label=\"\" priority=2 command=12\n"
      "MenuItemSet path=\"grey\" label=\"Grey\" priority=3 enabled=0 command=13\n"
      "MenuItemSet path=\"ticked\" label=\"Ticked\" priority=4 check=1 command=14\n"
      "MenuItemSet path=\"check2\" label=\"Check2\" priority=5 check=2 command=15\n"
      "MenuItemSet path=\"hidden\" label=\"Hidden\" priority=6 visible=0 command=16\n"
      "MenuItemSet path=\"empty/\" label=\"Empty\" priority=7 command=17\n"
      "MenuItemSet path=\"gapFolder/\" label=\"\" priority=8\n"
      "MenuItemSet path=\"gapFolder/inner\" label=\"Inner\" priority=1\n"
      "MenuItemSet path=\"wide\" label=\"Wide\" priority=9 command=0x100000063 enabled=0x10000\n"
      "WindowSet window=0 menu=\"M0\"\n");
  Frames(1);
  ASSERT_NE(Bar(), nullptr);
  const uint32_t kSeparator = PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED;
  // Nine top-level items were set but eight are shown: the hidden one, priority 6, leaves neither
  // an entry nor a gap.
  EXPECT_EQ(ItemsOf(Bar()), (std::vector<Shown>{
                                {"Plain", 0, 11, false},
                                {"", kSeparator, 0, false},  // an empty label
                                {"Grey", PLAT_MENU_DISABLED, 13, false},
                                {"Ticked", PLAT_MENU_CHECKED, 14, false},
                                {"Check2", 0, 15, false},  // only 1 ticks
                                {"Empty", 0, 17, false},   // a folder without children
                                {"", kSeparator, 0, false},  // never opens its children
                                // The low 32 bits name the command; enabled keeps 16 bits.
                                {"Wide", PLAT_MENU_DISABLED, 99, false},
                            }));
}

// Priorities: the operator of argument 2 on the item's priority (1 for a new item).
struct PriorityCase {
  // Becomes part of the gtest test name through the lambda given to INSTANTIATE_TEST_SUITE_P, so
  // it must be unique in the suite and free of spaces.
  const char* name;
  const char* commands;  // on item "a"
  int64_t priority;
};

class MenuPriorities : public Menus, public testing::WithParamInterface<PriorityCase> {};

TEST_P(MenuPriorities, TheOperatorWorksOnThePriority) {
  // `v` starts at 0, which no case expects, so a MenuItemGet that wrote nothing would fail the
  // test.
  StartGame(std::string(GetParam().commands) + "MenuItemGet result=v path=\"a\" priority=1\n",
            "", "int v = 0\n");
  Frames(1);
  EXPECT_EQ(GetErrorReports().count, 0) << GetErrorReports().lastText;
  EXPECT_EQ(Int(0), GetParam().priority);
}

// 5 - 10 = -5 and 6 * -7 = -42 are both raised to 1, while a plain set and += let a negative
// result stand: 2 + -7 = -5. A new item counts as 1 before the operator, so += 4 gives 5. Division
// drops the remainder, 50 / 7 = 7, and a zero divisor leaves -50 as it was. 0x180000005 is cut to
// 0x80000005, which as a signed 32-bit number is -2147483643.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPriorities,
    testing::Values(
        PriorityCase{"SubtractStopsAtOne",
                     "MenuItemSet path=\"a\" label=\"a\" priority=5\n"
                     "MenuItemSet path=\"a\" priority-=10\n", 1},
        PriorityCase{"SetMayGoNegative", "MenuItemSet path=\"a\" label=\"a\" priority=-5\n", -5},
        PriorityCase{"MinusOneIsAPriorityToo",
                     "MenuItemSet path=\"a\" label=\"a\" priority=-1\n", -1},
        PriorityCase{"AddToANewItemStartsFromOne",
                     "MenuItemSet path=\"a\" label=\"a\" priority+=4\n", 5},
        PriorityCase{"AddMayGoNegative",
                     "MenuItemSet path=\"a\" label=\"a\" priority=2\n"
                     "MenuItemSet path=\"a\" priority+=-7\n", -5},
        PriorityCase{"Multiply",
                     "MenuItemSet path=\"a\" label=\"a\" priority=6\n"
                     "MenuItemSet path=\"a\" priority*=7\n", 42},
        PriorityCase{"MultiplyBelowOneIsOne",
                     "MenuItemSet path=\"a\" label=\"a\" priority=6\n"
                     "MenuItemSet path=\"a\" priority*=-7\n", 1},
        PriorityCase{"Divide",
                     "MenuItemSet path=\"a\" label=\"a\" priority=50\n"
                     "MenuItemSet path=\"a\" priority/=7\n", 7},
        PriorityCase{"DivideByZeroKeepsIt",
                     "MenuItemSet path=\"a\" label=\"a\" priority=-50\n"
                     "MenuItemSet path=\"a\" priority/=0\n", -50},
        PriorityCase{"KeepsTheLow32Bits",
                     "MenuItemSet path=\"a\" label=\"a\" priority=0x180000005\n", -2147483643},
        PriorityCase{"NoPriorityKeepsIt",
                     "MenuItemSet path=\"a\" label=\"a\" priority=9\n"
                     "MenuItemSet path=\"a\" label=\"b\"\n", 9}),
    [](const testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

TEST_F(Menus, ItemsFollowTheirPrioritiesAndMove) {
  // Creation order is C, A, B and the first priorities alone would give A, B, C. Raising "a" from
  // 10 to 40 puts it behind 20 and 30, so B, C, A shows both the sorting and the move of an
  // existing item.
  StartGame(
      "MenuItemSet path=\"c\" label=\"C\" priority=30\n"
      "MenuItemSet path=\"a\" label=\"A\" priority=10\n"
      "MenuItemSet path=\"b\" label=\"B\" priority=20\n"
      "MenuItemSet path=\"a\" priority=40\n"
      "WindowSet window=0 menu=\"M0\"\n");
  Frames(1);
  ASSERT_NE(Bar(), nullptr);
  std::vector<std::string> labels;
  for (const Shown& item : ItemsOf(Bar())) labels.push_back(item.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"B", "C", "A"}));
}

// Errors of MenuItemSet and of the window menu: each stops the game with its code.
struct ErrorCase {
  const char* name;
  const char* commands;
  int code;
};

class MenuErrors : public Menus, public testing::WithParamInterface<ErrorCase> {};

TEST_P(MenuErrors, AreReported) {
  StartGame(GetParam().commands);
  FramesCaptured(1);
  EXPECT_EQ(GetErrorReports().lastCode, GetParam().code) << GetErrorReports().lastText;
  EXPECT_EQ(GetErrorReports().count, 1) << "one report, not two";
}

// A new item needs both a label and a priority, though a later change may leave either out. 100230
// means that a folder before the last path part is missing, for both commands; a missing last
// folder of a window menu is 101250. In SpaceInTheName the folder File does not exist either, so
// 100242 shows that the name is checked before the folders are looked up.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuErrors,
    testing::Values(
        ErrorCase{"NewItemWithoutPriority", "MenuItemSet path=\"a\" label=\"A\"\n", 100240},
        ErrorCase{"NewItemWithoutLabel", "MenuItemSet path=\"a\" priority=1\n", 100260},
        ErrorCase{"MissingFolderOnTheWay", "MenuItemSet path=\"No/a\" label=\"A\" priority=1\n",
                  100230},
        ErrorCase{"SpaceInTheName", "MenuItemSet path=\"File/a b\" label=\"A\" priority=1\n",
                  100242},
        ErrorCase{"WindowMenuFolderMissing", "WindowSet window=0 menu=\"M0/Nothing\"\n", 101250},
        ErrorCase{"WindowMenuFolderOnTheWayMissing", "WindowSet window=0 menu=\"No/M\"\n",
                  100230}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(Menus, TheNewItemWithoutLabelIsNamedByItsFullPath) {
  StartGame("MenuItemSet path=\"File/\" label=\"File\" priority=1\n"
            "MenuItemSet path=\"File/Open\" priority=1\n");
  FramesCaptured(1);
  // The script says "File/Open", so the M0 in front comes from resolving the path against the
  // current menu folder, which is still the one the game starts with.
  EXPECT_NE(GetErrorReports().lastText.find("M0/File/Open"), std::string::npos)
      << GetErrorReports().lastText;
}

TEST_F(Menus, RelativePathsFollowTheCurrentMenuFolder) {
  // File/ and Edit/ are made while M0 is current. After the switch "Save" lands in M0/File,
  // "../Edit/Copy" goes up to M0 and down into Edit, and the leading colon of ":M0/Top" starts
  // from the root whatever the current folder is.
  StartGame(
      "MenuItemSet path=\"File/\" label=\"File\" priority=1\n"
      "MenuItemSet path=\"Edit/\" label=\"Edit\" priority=2\n"
      "@menu_folder = \"M0/File\"\n"
      "folder = @menu_folder\n"
      "MenuItemSet path=\"Save\" label=\"Save\" priority=1\n"
      "MenuItemSet path=\"../Edit/Copy\" label=\"Copy\" priority=1\n"
      "MenuItemSet path=\":M0/Top\" label=\"Top\" priority=3\n",
      "", "str folder = \"\"\n");
  Frames(1);
  EXPECT_EQ(GetErrorReports().count, 0) << GetErrorReports().lastText;
  EXPECT_EQ(Str(0), "M0/File");
  EXPECT_EQ(std::string(CurrentMenuFolder()), "M0/File") << "the variable is the folder";
  for (const char* path : {"M0/File/Save", "M0/Edit/Copy", "M0/Top"})
    EXPECT_NE(FindObjectQuiet(gMenus.root, path, 0), nullptr) << path;
}

TEST_F(Menus, TheCurrentMenuFolderKeeps255Bytes) {
  // 254 bytes and a two-byte character make 256, one over the limit. Cutting at 255 would leave
  // half a character, so all of it goes and 254 bytes remain.
  StartGame("@menu_folder = \"" + std::string(254, 'a') + "あ\"\n"
            "folder = @menu_folder\n",
            "", "str folder = \"\"\n");
  Frames(1);
  EXPECT_EQ(Str(0), std::string(254, 'a')) << "cut before the two-byte character";
}

TEST_F(Menus, MenuItemGetAnswersEveryField) {
  // `v` begins as 9 throughout, so the 9 expected in v[7] means untouched, while the 0 in v[8] was
  // written. The item is hidden, so visible alone would put 0 in v[6]; the expected 1 comes from
  // exists. enabled=3 comes back as 3, not reduced to 1.
  StartGame(
      "MenuItemSet path=\"x\" label=\"Ex\" priority=7 visible=0 enabled=3 check=1 command=42\n"
      "MenuItemGet result=v[0] path=\"x\" exists=1\n"
      "MenuItemGet result=v[1] path=\"x\" visible=1\n"
      "MenuItemGet result=v[2] path=\"x\" enabled=1\n"
      "MenuItemGet result=v[3] path=\"x\" priority=1\n"
      "MenuItemGet result=v[4] path=\"x\" check=1\n"
      "MenuItemGet result=v[5] path=\"x\" command=1\n"
      "MenuItemGet result=v[6] path=\"x\" visible=1 exists=1\n"  // exists comes first
      "MenuItemGet result=s path=\"x\" label=1\n"
      "MenuItemGet result=v[7] path=\"x\" label=1\n"  // a number variable gets no label
      "MenuItemGet result=v[8] path=\"missing\" exists=1\n"
      "MenuItemGet result=gone path=\"missing\" label=1\n"
      "MenuItemGet result=r path=\"missing\" priority=1\n",
      "", "int v[9] = 9\nstr s = \"\"\nstr gone = \"old\"\nreal r = 2.5\n");
  Frames(1);
  EXPECT_EQ(GetErrorReports().count, 0) << GetErrorReports().lastText;
  std::vector<int64_t> answers;
  for (int i = 0; i < 9; ++i) answers.push_back(GetIntElement(1000, i));
  EXPECT_EQ(answers, (std::vector<int64_t>{1, 0, 3, 7, 1, 42, 1, 9, 0}));
  EXPECT_EQ(Str(1), "Ex");
  EXPECT_EQ(Str(2), "") << "a missing item clears a text";
  EXPECT_EQ(GetRealElement(1003, 0), 0.0) << "and a real";
}

TEST_F(Menus, DeletingAFolderTakesItsItems) {
  // Deleting File/ has to take Open, Sub/ and Deep along, and deleting NotThere must pass without
  // an error. `v` starts as 9, so the 0 checked below is an answer and not a leftover.
  StartGame(std::string(kFileOpen) +
            "MenuItemSet path=\"File/Sub/\" label=\"Sub\" priority=2\n"
            "MenuItemSet path=\"File/Sub/Deep\" label=\"Deep\" priority=1\n"
            "MenuItemSet path=\"Help\" label=\"Help\" priority=20 command=7\n"
            "MenuItemDelete path=\"File/\"\n"
            "MenuItemDelete path=\"NotThere\"\n"
            "MenuItemGet result=v path=\"File/\" exists=1\n"
            "WindowSet window=0 menu=\"M0\"\n",
            "", "int v = 9\n");
  Frames(1);
  EXPECT_EQ(GetErrorReports().count, 0) << GetErrorReports().lastText;
  EXPECT_EQ(Int(0), 0);
  EXPECT_EQ(FindObjectQuiet(gMenus.root, "M0/File", 1), nullptr);
  ObjectNode* m0 = FindObjectQuiet(gMenus.root, "M0", 1);
  ASSERT_NE(m0, nullptr);
  EXPECT_EQ(m0->childCount, 1);
  EXPECT_EQ(ItemsOf(Bar()), (std::vector<Shown>{{"Help", 0, 7, false}}));
}

TEST_F(Menus, ChangesShowWhenTheMenuIsBuiltAgain) {
  // The menu is built in frame 1, the item changed in frame 2 and the menu built again in frame 3.
  // The change names no command, so Open keeps 100.
  StartGame(std::string(kFileOpen) + "WindowSet window=0 menu=\"M0\"\n"
            "Wait frames=1\n"
            "MenuItemSet path=\"File/Open\" label=\"Open...\" enabled=0\n"
            "Wait frames=1\n"
            "WindowSet window=0 menu=\"M0\"\n");
  Frames(2);
  EXPECT_EQ(ItemsOf(SubmenuOf(Bar(), 0)), (std::vector<Shown>{{"Open", 0, 100, false}}))
      << "a built menu is a snapshot";
  Frames(2);
  EXPECT_EQ(ItemsOf(SubmenuOf(Bar(), 0)),
            (std::vector<Shown>{{"Open...", PLAT_MENU_DISABLED, 100, false}}));
}

TEST_F(Menus, TheEmptyPathRemovesTheWindowMenu) {
  StartGame(std::string(kFileOpen) + "WindowSet window=0 menu=\"M0\"\nWait frames=1\n"
                                     "WindowSet window=0 menu=\"\"\n");
  Frames(1);
  EXPECT_NE(Bar(), nullptr);
  Frames(1);
  EXPECT_EQ(Bar(), nullptr);
  // The window's bar, the engine's menu and the stored path are separate records, and removing the
  // menu has to clear all three.
  EXPECT_EQ(WindowMenuOf(0), nullptr);
  EXPECT_TRUE(gEngine.windows[0]->menuPath.empty());
}

TEST_F(Menus, AMenuNeedingMoreThan127MenusIsNotAttached) {
  // 130 folders of one item each: every folder needs a submenu of its own.
  std::string body;
  for (int i = 1; i <= 130; ++i) {
    body += "MenuItemSet path=\"f" + std::to_string(i) + "/\" label=\"F\" priority=" +
            std::to_string(i) + "\n";
    // Without a child the folder would be built as a plain item and need no submenu, as "Empty" is
    // in EachFieldShowsInTheBuiltMenu, and the limit would not be reached.
    body += "MenuItemSet path=\"f" + std::to_string(i) + "/x\" label=\"X\" priority=1\n";
  }
  StartGame(body + "WindowSet window=0 menu=\"M0\"\n");
  Frames(1);
  EXPECT_EQ(GetErrorReports().count, 0) << "the limit is no script error";
  EXPECT_EQ(Bar(), nullptr);
  EXPECT_EQ(WindowMenuOf(0), nullptr);
}

TEST_F(Menus, AnotherWindowsMenuTakesTheWindowTable) {
  // Both menus are built in frame 1, window 1's last, so it replaces window 0's in the table they
  // share. Frame 2 then removes window 0's menu while the table holds window 1's.
  StartGame(std::string(kFileOpen) +
            "MenuItemSet path=\"Other/\" label=\"Other\" priority=1\n"
            "MenuItemSet path=\"Other/o\" label=\"O\" priority=1 command=5\n"
            "WindowSet window=0 menu=\"M0\"\n"
            "WindowSet window=1 title=\"sub\" menu=\"M0/Other\"\n"
            "Wait frames=1\nWindowSet window=0 menu=\"\"\n");
  Frames(1);
  EXPECT_EQ(Bar(), nullptr) << "window 0's menus went with the table";
  EXPECT_EQ(ItemsOf(PlatGetWindowMenu(Hwnd(1))), (std::vector<Shown>{{"O", 0, 5, false}}));
  Frames(1);
  EXPECT_NE(PlatGetWindowMenu(Hwnd(1)), nullptr) << "removing window 0's menu keeps window 1's";
}

TEST_F(Menus, InFullScreenTheBarGoesToTheMenuStrip) {
  // The game is windowed in frame 1, in full screen in frame 2 and windowed again in frame 3, so
  // each Frames(1) below moves on by one state.
  StartGame(std::string(kFileOpen) + "WindowSet window=0 menu=\"M0\"\nWait frames=1\n"
                                     "WindowSet window=0 fullscreen=1\nWait frames=1\n"
                                     "WindowSet window=0 fullscreen=0\n");
  Frames(1);
  PlatMenu* windowed = Bar();
  ASSERT_NE(windowed, nullptr);
  Frames(1);
  ASSERT_EQ(gEngine.fullscreen, 1);
  EXPECT_EQ(Bar(), nullptr) << "the window shows no bar in full screen";
  ASSERT_NE(WindowMenuOf(0), nullptr) << "the strip has a menu to show";
  EXPECT_EQ(ItemsOf(WindowMenuOf(0)), (std::vector<Shown>{{"File", 0, 0, true}}));
  Frames(1);
  ASSERT_EQ(gEngine.fullscreen, 0);
  ASSERT_NE(Bar(), nullptr) << "the bar comes back";
  EXPECT_EQ(ItemsOf(Bar()), (std::vector<Shown>{{"File", 0, 0, true}}));
}

TEST_F(Menus, APopupIsChosenThroughTheMenuEvent) {
  StartGame(
      "MenuItemSet path=\"Pop/\" label=\"Pop\" priority=1\n"
      "MenuItemSet path=\"Pop/one\" label=\"One\" priority=1 command=5\n"
      "MenuItemSet path=\"Pop/two\" label=\"Two\" priority=2 command=6\n"
      "MenuPopup path=\"Pop/\" show=1\n",
      "1 menu 6\n");
  // Each popup shown appears on standard error as label=command pairs in priority order. The
  // replay line supplies the answer, command 6.
  const std::string err = FramesCaptured(2);
  EXPECT_NE(err.find("menu: popup One=5,Two=6"), std::string::npos) << err;
  EXPECT_EQ(gInput.lastMenuCommand, 6u);
  EXPECT_EQ(gEngine.popupMenuRequest, 0) << "the request was cleared";
  // The holder of the popup table: one item that opens the menu shown.
  EXPECT_EQ(ItemsOf(gMenus.tables[kMenuTablePopup][0]),
            (std::vector<Shown>{{"MENUSET", 0, 0, true}}));
}

TEST_F(Menus, ADismissedPopupPostsCommandZero) {
  // Presetting 99 tells a posted 0 from a command that was never written. The replay is empty, so
  // nothing is chosen from the popup.
  StartGame(
      "MenuItemSet path=\"Pop/\" label=\"Pop\" priority=1\n"
      "MenuItemSet path=\"Pop/one\" label=\"One\" priority=1 command=5\n"
      "@menu_command = 99\n"
      "MenuPopup path=\"Pop/\" show=1\n");
  const std::string err = FramesCaptured(2);
  EXPECT_NE(err.find("menu: popup"), std::string::npos) << err;
  EXPECT_EQ(gInput.lastMenuCommand, 0u);
}

TEST_F(Menus, APopupNotAskedToShowDoesNothing) {
  // Three requests show nothing: show=0, no show at all, and a missing folder, which is no error
  // here although it is one in WindowSet. The replay holds the answer 5, so a popup that did open
  // could change the preset 99.
  StartGame(
      "MenuItemSet path=\"Pop/\" label=\"Pop\" priority=1\n"
      "MenuItemSet path=\"Pop/one\" label=\"One\" priority=1 command=5\n"
      "@menu_command = 99\n"
      "MenuPopup path=\"Pop/\" show=0\n"
      "MenuPopup path=\"Pop/\"\n"
      "MenuPopup path=\"Missing/\" show=1\n",
      "1 menu 5\n");
  const std::string err = FramesCaptured(2);
  EXPECT_EQ(err.find("menu: popup"), std::string::npos) << err;
  EXPECT_EQ(gInput.lastMenuCommand, 99u);
  EXPECT_EQ(GetErrorReports().count, 0) << GetErrorReports().lastText;
}

}  // namespace
