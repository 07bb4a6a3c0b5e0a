// Menus as a game meets them in the built engine, headless: the File/Open example chosen from the
// window's menu bar and read back through @menu_command, and a popup menu chosen at the cursor;
// under Xvfb the same with the real X pointer on the drawn bar and popup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compiled_game.h"
#include "support/required_program.h"

namespace {

using Lines = std::vector<std::string>;

// Waits until a menu command arrives, logs it (a message box with caption "log") and clears it.
const char kLogNextCommand[] =
    "while @menu_command == 0\n  Wait frames=1\nend\n"
    "InputDialog caption=\"log\" message=str(@menu_command)\n"
    "@menu_command = 0\n";

TEST(Menus, TheFileOpenExampleIsChosenFromTheMenuBar) {
  CompiledGame game(
      "*SYSTEM_START\n"
      "MenuItemSet path=\"File/\" label=\"File\" priority=10\n"
      "MenuItemSet path=\"File/Open\" label=\"Open\" priority=1 command=100\n"
      "WindowSet window=0 menu=\"M0\"\n" +
      std::string(kLogNextCommand) +
      "MenuItemSet path=\"Pop/\" label=\"Pop\" priority=20\n"
      "MenuItemSet path=\"Pop/a\" label=\"A\" priority=1 command=5\n"
      "MenuPopup path=\"Pop/\" show=1\n" +
      kLogNextCommand + "Quit\n");
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  TempDir files;
  // A command the bar does not offer is never chosen. The popup takes the first `menu` answer
  // due by the frame it opens in.
  WriteFile(files / "input.txt", "2 menu-bar 101\n3 menu-bar 100\n3 menu 5\n");
  ProgramResult run = game.Run({"--input", files / "input.txt"}, 30);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"100", "5"})) << run.err;
  EXPECT_NE(run.err.find("menu: popup A=5"), std::string::npos) << run.err;
}

// The game renames its window only after File/Open (100) came from its menu bar and then "A" (5)
// from a popup opened at the cursor; the clicks are real X pointer clicks (xdotool) on what the
// engine drew.
TEST(Menus, TheRealPointerChoosesFromTheBarAndFromAPopupUnderXvfb) {
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  QALMIR_REQUIRE_PROGRAM(xdotool, "xdotool");
  CompiledGame game(
      "*SYSTEM_START\n"
      "MenuItemSet path=\"File/\" label=\"File(&F)\" priority=10\n"
      "MenuItemSet path=\"File/Open\" label=\"Open(&O)\" priority=1 command=100\n"
      "MenuItemSet path=\"Pop/\" label=\"Pop\" priority=20 visible=0\n"
      "MenuItemSet path=\"Pop/a\" label=\"A\" priority=1 command=5\n"
      "WindowSet window=0 menu=\"M0\"\n"
      "while @menu_command != 100\n  Wait frames=1\nend\n"
      "MenuPopup path=\"Pop/\" show=1\n"
      "while @menu_command != 5\n  Wait frames=1\nend\n"
      "WindowSet window=0 title=\"both chosen\"\n"
      "Wait frames=100000\n");
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  // The window's outer rectangle holds the 20-pixel bar above the 640 x 480 client area. A click
  // on the bar's first entry opens File below it; its first row (2 pixels of edge, rows of 20)
  // is Open. The popup then opens at the cursor; its first row is A.
  XvfbEngineRun drive;
  drive.xvfbRun = xvfbRun;
  drive.xdotool = xdotool;
  drive.engineArgs = {"--frames", "3000", game.game.path};
  drive.env = {"SDL_AUDIODRIVER=dummy"};
  drive.script =
      " steps() {"
      "   id=$(\"$xdo\" search --sync --onlyvisible --pid $pid | head -n 1) || return 1;"
      "   tries=0;"
      "   until \"$xdo\" getwindowgeometry --shell \"$id\" | grep -q 'HEIGHT=500'; do"
      "     tries=$((tries + 1)); [ $tries -gt 600 ] && { echo 'no menu bar' >&2; return 1; };"
      "     sleep 0.05;"
      "   done;"
      "   eval $(\"$xdo\" getwindowgeometry --shell \"$id\");"
      "   \"$xdo\" mousemove $((X + 10)) $((Y + 10)) click 1; sleep 0.7;"
      "   \"$xdo\" mousemove $((X + 30)) $((Y + 32)) click 1; sleep 0.7;"
      "   \"$xdo\" mousemove $((X + 50)) $((Y + 44)) click 1;"
      "   timeout 20 \"$xdo\" search --sync --name 'both chosen' >/dev/null ||"
      "     { echo 'the game never saw both choices' >&2; return 1; };"
      " }";
  ProgramResult run = RunEngineUnderXvfb(drive);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

}  // namespace
