// str() of integers and reals in a compiled game run by the engine: every string context shows
// an integer in decimal and a real with six decimals (the script logs through message boxes).
// A program of its own: the test support's CompiledGame is not the compiler's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compiled_game.h"

namespace {

TEST(StrRun, IntegersAndRealsKeepTheirOwnFormInEveryStringContext) {
  CompiledGame game(
      "real speed = 1.5\n"
      "int lap = 2\n"
      "str line = \"v\" + str(1.5) + \"/\" + str(7 / 2)\n"
      "*SYSTEM_START\n"
      "InputDialog caption=\"log\" message=line\n"
      "line = \"speed \" + str(speed)\n"
      "InputDialog caption=\"log\" message=line\n"
      "line = \"speed \" + str(speed) + \" lap \" + str(lap)\n"
      "InputDialog caption=\"log\" message=line\n"
      "call show(\"speed \" + str(speed), str(lap) + \"|\" + str(speed * 2))\n"
      "InputDialog caption=\"log\" message=@result_str[1]\n"
      "Quit\n"
      "*show\n"
      "InputDialog caption=\"log\" message=@arg_str[1] + \";\" + @arg_str[2]\n"
      "return \"r\" + str(speed / 4)\n");
  ProgramResult run = game.Run({});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err),
            (std::vector<std::string>{"v1.500000/3", "speed 1.500000", "speed 1.500000 lap 2",
                                      "speed 1.500000;2|3.000000", "r0.375000"}));
}

}  // namespace
