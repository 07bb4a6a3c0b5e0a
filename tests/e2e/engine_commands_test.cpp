// Engine switches and queries as a game meets them in the built engine: random numbers that
// repeat from run to run under --fixed-step, EngineFlags keeping replayed keys from the scripts,
// and RegistryGet reading the player's registry file (scripts log through message boxes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compiled_game.h"

namespace {

using Lines = std::vector<std::string>;

TEST(EngineCommands, RandomNumbersRepeatFromRunToRunOnTheVirtualClock) {
  CompiledGame game(
      "int n = 0\n*SYSTEM_START\n"
      "loop 4\n"
      "  MathFunc result=n random a=1 b=1000000\n"
      "  InputDialog caption=\"log\" message=str(n)\n"
      "end\nQuit\n");
  ProgramResult first = game.Run({});
  ProgramResult second = game.Run({});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  Lines numbers = MessageBoxTexts(first.err);
  ASSERT_EQ(numbers.size(), 4u) << first.err;
  EXPECT_EQ(MessageBoxTexts(second.err), numbers) << "the seed comes from the virtual clock";
  EXPECT_FALSE(numbers[0] == numbers[1] && numbers[1] == numbers[2] && numbers[2] == numbers[3]);
}

TEST(EngineCommands, KeysPressedWhileKeyboardInputIsOffNeverReachTheScripts) {
  CompiledGame game(
      "*SYSTEM_START\n"
      "EngineFlags keyboard=0\n"
      "Wait frames=8\n"
      "InputDialog caption=\"log\" message=str(@keycount_a)\n"
      "EngineFlags keyboard=1\n"
      "Wait frames=8\n"
      "InputDialog caption=\"log\" message=str(@keycount_a)\n"
      "Quit\n");
  TempDir files;
  WriteFile(files / "input.txt",
            "3 key-down 0x41\n5 key-up 0x41\n"      // while the keyboard is off
            "12 key-down 0x41\n14 key-up 0x41\n");  // after it is on again
  ProgramResult run = game.Run({"--input", files / "input.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"0", "1"}));
}

TEST(EngineCommands, RegistryGetReadsThePlayersRegistryFile) {
  CompiledGame game(
      "str path = \"\"\nint exists = 1\n*SYSTEM_START\n"
      "RegistryGet key=\"HKEY_CURRENT_USER/Software/Qalmir Test/Game\" value=\"InstallPath\" "
      "result=path\n"
      "InputDialog caption=\"log\" message=path\n"
      "RegistryGet key=\"HKEY_CURRENT_USER/Software/Qalmir Test/Game\" value=\"Missing\" "
      "result=exists\n"
      "InputDialog caption=\"log\" message=str(exists)\n"
      "Quit\n");
  ProgramResult run =
      game.Run({}, 60, {std::string("XDG_CONFIG_HOME=") + QALMIR_FIXTURES_DIR + "/registry"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"C:\\Games\\Qalmir Test", "0"}));
}

}  // namespace
