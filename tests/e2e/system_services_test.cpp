// The desktop's services as a game meets them in the built engine, headless: message boxes with
// each button set answered by --answer, the text-input box answered by --answer-text (name
// entry), and a program the game starts without waiting (scripts log through message boxes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compiled_game.h"

namespace {

using Lines = std::vector<std::string>;

TEST(SystemServices, MessageBoxesAnswerWithTheButtonPressed) {
  struct Case {
    const char* buttons;  // the InputDialog arguments that pick the set
    const char* answer;   // --answer, or "" for the default (the first button)
    const char* result;
  } cases[] = {
      {"", "", "1"},
      {"okCancel=1", "ok", "1"},
      {"okCancel=1", "cancel", "2"},
      {"yesNo=1", "yes", "1"},
      {"yesNo=1", "no", "2"},
      {"yesNoCancel=1 icon=2", "cancel", "3"},
      {"yesNoCancel=1 defaultButton=3", "no", "2"},
      {"yesNo=1 yesNoCancel=1", "cancel", "3"},  // later ids win
      {"okCancel=1", "yes", "1"},                // no such button: the first
  };
  for (const Case& c : cases) {
    CompiledGame game(std::string("int r = 0\n*SYSTEM_START\n"
                                  "InputDialog caption=\"ask\" message=\"Go on?\" ") +
                      c.buttons + " result=r\nInputDialog caption=\"log\" message=str(r)\nQuit\n");
    ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
    std::vector<std::string> options;
    if (*c.answer) options = {"--answer", c.answer};
    ProgramResult run = game.Run(options);
    ASSERT_EQ(run.exitCode, 0) << c.buttons << run.err;
    EXPECT_EQ(MessageBoxTexts(run.err, "ask"), (Lines{"Go on?"})) << c.buttons;
    EXPECT_EQ(MessageBoxTexts(run.err), (Lines{c.result})) << c.buttons << " " << c.answer;
  }
}

TEST(SystemServices, TheInputBoxTakesTheAnswerTextForNameEntry) {
  CompiledGame game(
      "str name = \"\"\nint ok = 0\n*SYSTEM_START\n"
      "InputDialog caption=\"Name\" message=\"Your name?\" inputBox=1 initial=\"Ren\" "
      "maxLength=8 input=name result=ok\n"
      "InputDialog caption=\"log\" message=name + \"/\" + str(ok)\nQuit\n");
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  struct Case {
    std::vector<std::string> options;
    const char* logged;
  } cases[] = {
      {{}, "Ren/1"},
      {{"--answer-text", "Aoi"}, "Aoi/1"},
      {{"--answer-text", "あおい"}, "あおい/1"},
      {{"--answer-text", "あおいそら"}, "あおいそ/1"},  // 8 bytes of Shift-JIS
      {{"--answer-text", ""}, "/1"},
  };
  for (const Case& c : cases) {
    ProgramResult run = game.Run(c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(MessageBoxTexts(run.err, "Name"), (Lines{"Your name?"}));
    EXPECT_EQ(MessageBoxTexts(run.err), (Lines{c.logged})) << c.logged;
  }
  EXPECT_EQ(RunProgram({BinPath("qalmir"), "--headless", "--answer-text"}).exitCode, 2)
      << "the option needs its text";
}

TEST(SystemServices, AProgramStartedWithoutWaitingRunsBesideTheGame) {
  TempDir out;
  CompiledGame game(
      "int found = 0\n*SYSTEM_START\n"
      "FileOp file=\"/bin/sh\" params=\"-c \\\"echo ran > '" + out.path + "/mark'\\\"\" run=1\n"
      "while found == 0\n"
      "  FileFind path=\"" + out.path + "/mark\" exists=1 result=found\n"
      "  Wait frames=1\n"
      "end\n"
      "InputDialog caption=\"log\" message=\"seen\"\nQuit\n");
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  // On the real clock: the frames wait for the program as a player's game would.
  ProgramResult run =
      RunProgram({BinPath("qalmir"), "--headless", "--frames", "3000", game.game.path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"seen"}));
  EXPECT_EQ(ReadFile(out / "mark"), "ran\n");
}

}  // namespace
