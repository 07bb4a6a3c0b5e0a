// Menus as a game meets them in the built engine, headless: the File/Open example chosen from the
// window's menu bar and read back through @menu_command, and a popup menu chosen at the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compiled_game.h"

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

}  // namespace
