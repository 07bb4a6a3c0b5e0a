// The interpreter inside the test process: pass order and stamps, waits, threads started during
// a pass, the ThreadState text both ways, script timers and the development-mode counter.
#include "vm_fixture.h"

namespace {

// Compiles short scripts with StartScript, steps them with Passes and reads the script's variables
// back by their place in the declarations, so IntVar(0) is the first one declared. Control returns
// to the test between passes, which lets it inspect or change gInterp, gEngine and single threads
// while the scripts stand at a Wait. The expected values therefore depend on the exact number of
// passes made so far.
class Interpreter : public VmTest {};

TEST_F(Interpreter, OrderStampsAndWaits) {
  // log gets one digit per run: 1 from the order-10 thread, 2 from the order-5 thread. Both are
  // started during the first pass in the part of the tree not yet walked, so they run in it.
  ASSERT_EQ(StartScript("int log = 0\nint waits = 0\n*SYSTEM_START\n"
                        "ThreadStart name=\"low\" label=\"low\" order=5\n"
                        "ThreadStart name=\"high\" label=\"high\" order=10\n"
                        "Wait frames=1\n"
                        "loop\n  waits += 1\n  Wait frames=3\nend\n"
                        "*low\nloop\n  log = log * 10 + 2\n  Wait frames=1\nend\n"
                        "*high\nloop\n  log = log * 10 + 1\n  Wait frames=1\nend\n"),
            0);
  Passes(1);
  EXPECT_EQ(IntVar(0), 12);
  Passes(2);
  EXPECT_EQ(IntVar(0), 121212) << "the order-10 thread runs first in every pass";
  // Nine passes have now run. SYSTEM spends the first on starting the threads, then adds to waits
  // in passes 2, 5 and 8, which gives 3.
  Passes(6);
  EXPECT_EQ(IntVar(1), 3) << "a wait of 3 passes runs again in the third following pass";
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(Interpreter, ARerunRequestMakesANewPassInTheSameFrame) {
  ASSERT_EQ(StartScript("int n = 0\n*SYSTEM_START\n"
                        "ThreadStart name=\"t\" label=\"t\" order=200 now\n"
                        "loop\n  Wait frames=1\nend\n"
                        "*t\nn += 1\nWait frames=1\nn += 1\nthread end\n"),
            0);
  // The word "now" in the script asks for another pass through rerunInterpreter, because the walk
  // has already gone by the place of order 200.
  Passes(1);
  EXPECT_EQ(IntVar(0), 0) << "order 200 lies in the part of the tree already walked";
  EXPECT_EQ(gEngine.rerunInterpreter, 1);
  // The test makes the requested pass itself. n stops at 1 because t reaches its Wait before the
  // second increment.
  Passes(1);
  EXPECT_EQ(IntVar(0), 1);
}

TEST_F(Interpreter, ThreadStateRoundTrip) {
  // Thread a waits inside step, called from an if within a loop, so its state has one entry on
  // each of the block, loop and call stacks. Thread b waits in a bare loop, so its block and call
  // depths of 1 can only come from the restored state.
  ASSERT_EQ(StartScript("int a = 0\nint b = 0\nstr state = \"\"\nstr copy = \"\"\n"
                        "*SYSTEM_START\n"
                        "thread start \"a\" at work\n"
                        "thread start \"b\" at other\n"
                        "Wait frames=1\n"
                        "ThreadGet name=\"a\" state result=state\n"
                        "ThreadStart name=\"b\" state=state\n"
                        "ThreadGet name=\"b\" state result=copy\n"
                        "loop\n  Wait frames=1\nend\n"
                        "*work\n"
                        "loop 5\n"
                        "  if 1\n"
                        "    call step()\n"
                        "  end\n"
                        "end\n"
                        "loop\n  Wait frames=1\nend\n"
                        "*step\n"
                        "Wait frames=1\n"
                        "a += 1\n"
                        "return\n"
                        "*other\nloop\n  Wait frames=1\nend\n"),
            0);
  Passes(2);  // the second pass copies a's state into b; both then run on in that pass
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  std::string state = StrVar(2);
  ASSERT_GT(state.size(), 8u);
  EXPECT_EQ(state.substr(0, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08"));
  EXPECT_EQ(StrVar(3), state) << "b now stands where a stood, with the same stacks";
  int kind = 0;
  bool failed = false;
  auto* a = static_cast<ScriptThread*>(FindThreadNode("a", &kind, &failed)->payload);
  auto* b = static_cast<ScriptThread*>(FindThreadNode("b", &kind, &failed)->payload);
  EXPECT_EQ(b->pc, a->pc);
  EXPECT_EQ(b->blockDepth, 1);
  EXPECT_EQ(b->loopDepth, 1);
  EXPECT_EQ(b->callDepth, 1);
  EXPECT_EQ(IntVar(0), 2) << "a and b both ran the rest of step from the same place";
  // After the increment both threads return, go round the loop and call step again, so each
  // further pass adds 2.
  Passes(1);
  EXPECT_EQ(IntVar(0), 4);
  EXPECT_EQ(b->pc, a->pc);
  EXPECT_EQ(b->loops[0].counter, a->loops[0].counter);

  // Damaged texts are refused without touching the thread.
  ResetErrorReports();
  gEngine.quitRequested = false;
  ScriptThread before = *b;
  EXPECT_EQ(RestoreThreadState(b, "nothing", 7), -1);
  EXPECT_EQ(LastError(), 900000);
  // The state ends with the seven characters of the program name. The replacement has the same
  // length, so the name is the only thing wrong with this text.
  std::string renamed = state.substr(0, state.size() - 7) + "nope.qs";
  EXPECT_EQ(RestoreThreadState(b, renamed.data(), renamed.size()), -1);
  EXPECT_EQ(LastError(), 102130);
  // Twenty bytes keep the correct first eight but lose most of the rest. The checks after it
  // compare with the copy taken before all three refusals, so a partial write to pc or loopDepth
  // by one of them would show.
  std::string cut = state.substr(0, 20);
  EXPECT_EQ(RestoreThreadState(b, cut.data(), cut.size()), -1);
  EXPECT_EQ(b->pc, before.pc);
  EXPECT_EQ(b->loopDepth, before.loopDepth);
  std::string upper = state.substr(0, state.size() - 7) + "MAIN.QS";
  EXPECT_EQ(RestoreThreadState(b, upper.data(), upper.size()), 0) << "names match ignoring case";
}

TEST_F(Interpreter, EndingThreads) {
  ASSERT_EQ(StartScript("int n = 0\n*SYSTEM_START\n"
                        "thread start \"t\" at t\n"
                        "Wait frames=1\n"
                        "thread end \"t\"\n"
                        "Wait frames=2\n"
                        "thread end \"SYSTEM\"\n"
                        "*t\nloop\n  n += 1\n  Wait frames=1\nend\n"),
            0);
  Passes(3);
  EXPECT_EQ(IntVar(0), 1) << "t ran in the first pass and was ended before the second";
  EXPECT_EQ(gInterp.root->childCount, 2) << "the empty folder and SYSTEM";
  // SYSTEM ended t in pass 2 and then waits two passes, so its attempt to end itself falls in pass
  // 4, the first of these two.
  Passes(2);
  EXPECT_EQ(LastError(), 101420);
}

TEST_F(Interpreter, ScriptTimersPauseAndResume) {
  ASSERT_EQ(StartScript("*SYSTEM_START\nloop\n  Wait frames=1\nend\n"), 0);
  uint32_t now = PlatTimeMs();
  // With every base at the current time all timers start from 0.
  for (uint32_t& base : gEngine.timerBase) base = now;
  PlatAdvanceClock(100);
  // The arrays count from 0 and ScriptTimerValue from 1, so index 1 is timer 2.
  gInterp.timerRunning[1] = 0;
  gInterp.timerPausedAt[1] = PlatTimeMs();
  PlatAdvanceClock(500);
  // Resuming moves the base forward by the time spent paused. 600 ms have passed since the start,
  // and a base 500 ms later leaves 100.
  gEngine.timerBase[1] += PlatTimeMs() - gInterp.timerPausedAt[1];
  gInterp.timerRunning[1] = 1;
  EXPECT_EQ(ScriptTimerValue(1), 600u);
  EXPECT_EQ(ScriptTimerValue(2), 100u) << "timer 2 lost the 500 paused ms";
  EXPECT_EQ(ScriptTimerValue(3), 600u);
}

TEST_F(Interpreter, BackgroundRunPausesAndResumesOneTimer) {
  ASSERT_EQ(StartScript("int t1 = 0\nint t2 = 0\n*SYSTEM_START\n"
                        "BackgroundRun timer2=0\n"
                        "Wait frames=1\n"
                        "BackgroundRun timer2=1\n"
                        "t1 = @clock[1]\nt2 = @clock[2]\n"
                        "loop\n  Wait frames=1\nend\n"),
            0);
  // The bases are set after StartScript and before the first pass, so both timers read 0 when the
  // script pauses timer 2. Timer 1 then shows the full 500 ms, which proves that the pause touched
  // one timer only.
  uint32_t now = PlatTimeMs();
  for (uint32_t& base : gEngine.timerBase) base = now;
  Passes(1);
  PlatAdvanceClock(500);
  Passes(1);
  EXPECT_EQ(IntVar(0), 500);
  EXPECT_EQ(IntVar(1), 0) << "timer 2 was paused for those 500 ms";
}

TEST_F(Interpreter, RunningPastTheEndOfAProgramIsReported) {
  ASSERT_EQ(StartScript("*SYSTEM_START\nQuit\n"), 0);
  auto* system = static_cast<ScriptThread*>(gInterp.systemNode->payload);
  // instrCount is one past the last instruction. The script ends in Quit and would not get there
  // by itself, so the test moves the thread.
  system->pc = system->instrCount;
  Passes(1);
  EXPECT_EQ(LastError(), 900000);
}

}  // namespace
