// Small games compiled by qalmir-compile and run by qalmir --headless --fixed-step: threads,
// waits, blocks, loops, jumps across programs, calls, return slots and script timers. Scripts
// report through message boxes, which a headless run prints as "msgbox: <caption> | <text>".
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "storage/pack_writer.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// A game compiled from script sources; its configuration goes into a pack so that it starts as
// a release game.
struct ScriptGame {
  // Both directories are members because Run hands game.path to the engine after the constructor
  // has returned, and a test may change the compiled files before it runs the game.
  TempDir source, game;
  // The checks here are EXPECT because gtest's ASSERT macros cannot be used in a constructor; a
  // failed compile is recorded and the steps below still run.
  explicit ScriptGame(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) WriteFile(source / name, text);
    ProgramResult compiled =
        RunProgram({BinPath("qalmir-compile"), "-o", game.path, source.path});
    EXPECT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
    // The configuration is read before its loose file is removed below. The other compiled files
    // stay loose in qsbin, so a test can delete a single program.
    std::string config = ReadFile(game / "qsbin/qscfg.qbn");
    PackWriter writer;
    std::string error;
    // The name inside the pack uses a backslash, while the path on disk uses a slash.
    PackWriterAddBytes(&writer, "qsbin\\qscfg.qbn", config.data(), config.size(), &error);
    EXPECT_EQ(PackWriterWriteFile(&writer, (game / "game.qpf").c_str(), &error), 0) << error;
    fs::remove(game / "qsbin/qscfg.qbn");
  }
  explicit ScriptGame(const std::string& main) : ScriptGame(std::map<std::string, std::string>{{"main.qs", main}}) {}

  // The frames argument caps the run, so a script that never reaches Quit cannot hang the test.
  // The args are meant for the script and not for the engine: the first one is read as
  // @cmdline[1].
  ProgramResult Run(int frames = 100, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                     std::to_string(frames), game.path};
    if (!args.empty()) {
      // The separator keeps the engine from taking the script's arguments as its own options or as
      // another game path.
      argv.push_back("--");
      argv.insert(argv.end(), args.begin(), args.end());
    }
    return RunProgram(argv);
  }
};

using Lines = std::vector<std::string>;

// Each text is logged once because SYSTEM quits early in pass 2: late runs first in that pass,
// then SYSTEM returns from its one-pass wait and ends the game before high and low get a second
// turn.
TEST(ScriptRuns, ThreadsRunByOrderAndAThreadStartedInAPassRunsWhereTheWalkHasNotBeen) {
  ScriptGame game(
      "*SYSTEM_START\n"
      "ThreadStart name=\"low\" label=\"low\" order=5\n"
      "ThreadStart name=\"high\" label=\"high\" order=10\n"
      "ThreadStart name=\"late\" label=\"late\" order=500\n"
      "InputDialog caption=\"log\" message=\"system\"\n"
      "Wait frames=1\n"
      "Quit\n"
      "*low\nloop\n  InputDialog caption=\"log\" message=\"low\"\n  Wait frames=1\nend\n"
      "*high\nloop\n  InputDialog caption=\"log\" message=\"high\"\n  Wait frames=1\nend\n"
      "*late\nloop\n  InputDialog caption=\"log\" message=\"late\"\n  Wait frames=1\nend\n");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Pass 1: SYSTEM, then high and low (walked from the highest order down); late (order 500)
  // was placed where the walk had been and runs from pass 2 on, before SYSTEM.
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"system", "high", "low", "late"}));
}

// SYSTEM logs "before" in pass 1 and is due again in pass 4. The tick thread runs after it in
// passes 1, 2 and 3, which gives three ticks; in pass 4 SYSTEM comes first and quits before a
// fourth.
TEST(ScriptRuns, AWaitOfNPassesRunsAgainInTheNthFollowingPass) {
  ScriptGame game(
      "*SYSTEM_START\n"
      "thread start \"tick\" at tick\n"
      "InputDialog caption=\"log\" message=\"before\"\n"
      "Wait frames=3\n"
      "InputDialog caption=\"log\" message=\"after\"\n"
      "Quit\n"
      "*tick\nloop\n  InputDialog caption=\"log\" message=\"tick\"\n  Wait frames=1\nend\n");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"before", "tick", "tick", "tick", "after"}));
}

// The message box after the refused command must not appear: the error ends the whole game with
// exit code 1, not just the one statement.
TEST(ScriptRuns, EndingSystemIsRefusedAndStopsTheGame) {
  ScriptGame game("*SYSTEM_START\nthread end \"SYSTEM\"\nInputDialog caption=\"log\" message=\"on\"\n");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("The SYSTEM thread cannot be ended."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("main.qs"), std::string::npos) << "the report names the script";
  EXPECT_TRUE(MessageBoxTexts(run.err).empty());
}

// BlockBreak runs at depth 3 and closes two blocks, so both x += 100 and x += 10 are skipped.
// Execution goes on in the outermost if, where x becomes 1 and blockDepth reads 1, hence "1 1".
TEST(ScriptRuns, BlockBreakTwoLandsOnTheMiddleBlocksEnd) {
  ScriptGame game(
      "int x = 0\nint depth = 0\n"
      "*SYSTEM_START\n"
      "if 1\n"
      "  if 1\n"
      "    if 1\n"
      "      BlockBreak count=2\n"
      "      x += 100\n"
      "    end\n"
      "    x += 10\n"
      "  end\n"
      "  x += 1\n"
      "  ThreadGet blockDepth result=depth\n"
      "end\n"
      "InputDialog caption=\"log\" message=(str(x) + \" \" + str(depth))\n"
      "Quit\n");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"1 1"}));
}

// A count of zero skips the body altogether. In the second loop @loop_count starts at 1 and next
// jumps over the "x"; on the third pass next has to leave the loop instead of starting a fourth,
// which gives "123" and then "!".
TEST(ScriptRuns, CountedLoopsAndNextOnTheLastPass) {
  ScriptGame game(
      "int zero = 0\nstr s = \"\"\n"
      "*SYSTEM_START\n"
      "loop zero\n  s += \"never\"\nend\n"
      "loop 3\n  s += str(@loop_count)\n  next\n  s += \"x\"\nend\n"
      "s += \"!\"\n"
      "InputDialog caption=\"log\" message=s\n"
      "Quit\n");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"123!"}));
}

// The first goto loads other.qs, sets n to 5 and raises it to 6. With visits at 1, main.qs jumps
// there again and n becomes 7; then visits is 2 and the game quits. The variable visits is shared
// by both programs, and the thread is still SYSTEM after a jump.
TEST(ScriptRuns, AJumpIntoAnotherProgramLoadsItOnce) {
  ScriptGame game({{"main.qs",
                    "int visits = 0\n"
                    "*SYSTEM_START\n"
                    "goto visit\n"
                    "*back\n"
                    "if visits < 2\n"
                    "  goto visit\n"
                    "end\n"
                    "Quit\n"},
                   {"other.qs",
                    "local int n = 5\n"
                    "*visit\n"
                    "n += 1\n"
                    "visits += 1\n"
                    "InputDialog caption=\"log\" message=(@thread_name + \" \" + str(n))\n"
                    "goto back\n"}});
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"SYSTEM 6", "SYSTEM 7"})) << "n is set to 5 only when other.qs loads";
}

// The call made from SYSTEM counts as the first, so limit is the number of calls open at the
// deepest point. It comes from the command line, which lets one compiled game serve both the
// accepted and the refused depth.
TEST(ScriptRuns, SixtyThreeNestedCallsAreAcceptedAndTheSixtyFourthIsRefused) {
  ScriptGame game(
      "int depth = 0\nint limit = 0\n"
      "*SYSTEM_START\n"
      "limit = val(@cmdline[1])\n"
      "call down()\n"
      "InputDialog caption=\"log\" message=str(depth)\n"
      "Quit\n"
      "*down\n"
      "depth += 1\n"
      "if depth < limit\n"
      "  call down()\n"
      "end\n"
      "return\n");
  ProgramResult ok = game.Run(100, {"63"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(MessageBoxTexts(ok.err), (Lines{"63"}));
  ProgramResult refused = game.Run(100, {"64"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("nested more than 64 deep"), std::string::npos) << refused.err;
}

// Arguments and results are indexed by position whatever their type: 5 is @arg_int[2] and "abc" is
// @arg_str[1], so f leaves 10 in slot 1 and "abc" in slot 2. The call to g must reset those slots
// to 0 and an empty string instead of leaving what f returned.
TEST(ScriptRuns, CallsPassParametersAndAPlainReturnClearsTheReturnSlots) {
  ScriptGame game(
      "*SYSTEM_START\n"
      "call f(\"abc\", 5)\n"
      "InputDialog caption=\"log\" message=(str(@result_int[1]) + @result_str[2])\n"
      "call g()\n"
      "InputDialog caption=\"log\" message=(str(@result_int[1]) + \"|\" + @result_str[2])\n"
      "Quit\n"
      "*f\nreturn @arg_int[2] * 2, @arg_str[1]\n"
      "*g\nreturn\n");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"10abc", "0|"}));
}

// Timer 2 stands still between timer2=0 and timer2=1 while timers 1 and 3 run on, so the gap
// between timers 1 and 2 is the length of the pause.
TEST(ScriptRuns, AScriptTimerPausedAndResumedLagsByThePause) {
  ScriptGame game(
      "int lag = 0\n"
      "*SYSTEM_START\n"
      "Wait frames=2\n"
      "BackgroundRun timer2=0\n"
      "Wait ms=500\n"
      "BackgroundRun timer2=1\n"
      "Wait frames=2\n"
      "lag = @clock[1] - @clock[2]\n"
      "InputDialog caption=\"log\" message=(str(lag) + \" \" + str(@clock[1] - @clock[3]))\n"
      "Quit\n");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Lines log = MessageBoxTexts(run.err);
  // This check is fatal because log[0] is read next.
  ASSERT_EQ(log.size(), 1u) << run.err;
  // If the text does not parse, the values stay at -1 and the checks on them fail.
  int lag = -1, other = -1;
  sscanf(log[0].c_str(), "%d %d", &lag, &other);
  EXPECT_GE(lag, 500) << "the pause lasted until the 500 ms wait was over";
  // The wait can only end on a frame, so the pause may run somewhat past 500 ms; the limit leaves
  // 40 ms for that.
  EXPECT_LT(lag, 540);
  EXPECT_EQ(other, 0) << "timers 1 and 3 were not paused";
}

// The engine is started directly because ScriptGame::Run puts its extra arguments after the
// separator, where --answer would reach the script. The answer picks the third button, so result
// is 3, and the box after Quit must not show up in the log.
TEST(ScriptRuns, InputDialogAnswersAndQuitEndsTheGameNormally) {
  ScriptGame game(
      "int answer = 0\n"
      "*SYSTEM_START\n"
      "InputDialog caption=\"ask\" message=\"Go on?\" yesNoCancel icon=2 result=answer\n"
      "InputDialog caption=\"log\" message=str(answer)\n"
      "Quit\n"
      "InputDialog caption=\"log\" message=\"not reached\"\n");
  ProgramResult yes = RunProgram({BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                  "10", "--answer", "cancel", game.game.path});
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_NE(yes.err.find("msgbox: ask | Go on?"), std::string::npos);
  EXPECT_EQ(MessageBoxTexts(yes.err), (Lines{"3"})) << "Cancel in the Yes/No/Cancel set";
}

TEST(ScriptRuns, AProgramThatCannotBeReadIsReportedWhenAThreadEntersIt) {
  ScriptGame game({{"main.qs", "*SYSTEM_START\nInputDialog caption=\"log\" message=\"in\"\ngoto gone\n"},
                   {"other.qs", "*gone\nQuit\n"}});
  // The file goes only after a successful compile, so the jump to gone is already resolved and the
  // failure can come only from reading other.qs at run time.
  fs::remove(game.game / "qsbin/qst00001.qbn");
  ProgramResult run = game.Run();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"in"})) << "the game started; other.qs is read only when entered";
  EXPECT_NE(run.err.find("[qsbin\\qst00001.qbn]"), std::string::npos) << run.err;
}

}  // namespace
