// run_guard.cpp: the stop signals, the --timeout watchdog and the debug-mode runaway question
// (see run_guard.h). Both measure real time: a run on the virtual clock still ends on time.
#include "app/run_guard.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "app/input.h"
#include "core/byte_order.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "vm/interpreter.h"
#include "vm/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the watchdog looks at the signal flag and the deadline.
constexpr uint32_t kWatchIntervalMs = 20;
// Between two runaway checks (1024 instructions) a longer gap means a command waited (a message
// box, a file dialog): that time is not counted as running.
constexpr std::chrono::milliseconds kBlockedGap{1000};
constexpr std::chrono::seconds kRunawayTime{kRunawaySeconds};

// Set by the signal handler (a lock-free atomic is safe there); 0 until a stop signal came.
std::atomic<int> stopSignal{0};

extern "C" void OnStopSignal(int signalNumber) {
  stopSignal.store(signalNumber, std::memory_order_relaxed);
  // A second signal takes the default action: the process ends at once.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

struct RunGuard {
  PlatThread* thread = nullptr;
  PlatEvent* finish = nullptr;
  unsigned timeoutSeconds = 0;
  Clock::time_point deadline;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> bySignal{false};
};
RunGuard guard;

struct RunawayGuard {
  const ScriptThread* thread = nullptr;  // the thread being timed and the pass it runs in
  uint64_t pass = 0;
  Clock::time_point lastCheck;
  Clock::duration ran{};    // running time counted so far in this pass
  Clock::duration askAt{};  // the running time at which the next question comes
};
RunawayGuard runaway;

// Asks the engine to quit from the watchdog thread: the interpreter loop and the frame see
// quitRequested; the message loop takes the stop request and posts the quit.
void AskToQuit() {
  __atomic_store_n(&gEngine.quitRequested, true, __ATOMIC_RELAXED);
  guard.stopRequested.store(true);
}

int Watch(void*) {
  for (;;) {
    if (PlatWaitEvent(guard.finish, kWatchIntervalMs)) return 0;
    const int signalNumber = stopSignal.load(std::memory_order_relaxed);
    if (signalNumber != 0) {
      fprintf(stderr, "qalmir: %s received; quitting\n",
              signalNumber == SIGINT ? "SIGINT" : "SIGTERM");
      guard.bySignal.store(true);
      AskToQuit();
      return 0;
    }
    if (guard.timeoutSeconds != 0 && Clock::now() >= guard.deadline) {
      fprintf(stderr, "qalmir: --timeout of %u s reached\n", guard.timeoutSeconds);
      AskToQuit();
      return 0;
    }
  }
}

// The script and line of the thread's next instruction: the check runs between instructions, and
// after a jump pc - 1 (what an error report names) is the instruction before the jump's target.
bool NextInstructionLocation(const char** script, int* line) {
  const ScriptThread* thread = gInterp.current;
  if (!thread || !thread->lineNumbers || thread->pc >= thread->instrCount) return false;
  *script = ScriptName(thread->program);
  *line = int(LoadLe32(thread->lineNumbers + 4 * size_t(thread->pc)));
  return true;
}

void AskAboutRunaway() {
  const char* script = "?";
  int line = 0;
  NextInstructionLocation(&script, &line);
  char text[1024];
  snprintf(text, sizeof text,
           "The script has run for %lld seconds without waiting (%s line %d). Stop the game?",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(runaway.ran).count()),
           script, line);
  ShowCursorNow();
  DisplayWindow* main = gEngine.windows[0];
  const int answer = PlatMessageBox(main ? main->hwnd : nullptr, text,
                                    Sjis("[デバッグ機能]").c_str(), MB_YESNO | MB_ICONINFORMATION);
  runaway.lastCheck = Clock::now();  // the time the box was open is not running time
  if (answer == IDYES) {
    gEngine.quitRequested = true;
    return;
  }
  runaway.askAt = runaway.ran + kRunawayTime;
}

}  // namespace

void InstallStopSignals() {
  stopSignal.store(0);
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

void RestoreStopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

void StartRunGuard(unsigned timeoutSeconds) {
  StopRunGuard();
  guard.timeoutSeconds = timeoutSeconds;
  guard.deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  guard.stopRequested.store(false);
  guard.bySignal.store(false);
  guard.finish = PlatCreateEvent(false);
  if (guard.finish) guard.thread = PlatStartThread(Watch, nullptr, 0);
  if (!guard.thread && (timeoutSeconds != 0 || stopSignal.load() != 0))
    fprintf(stderr, "qalmir: cannot start the watchdog; --timeout and signals are not seen\n");
}

void StopRunGuard() {
  if (guard.thread) {
    PlatSetEvent(guard.finish);
    PlatJoinThread(guard.thread);
    guard.thread = nullptr;
  }
  if (guard.finish) {
    PlatDestroyEvent(guard.finish);
    guard.finish = nullptr;
  }
}

bool TakeStopRequest() { return guard.stopRequested.exchange(false); }

bool StoppedBySignal() { return guard.bySignal.load(); }

void CheckRunawayScript() {
  const Clock::time_point now = Clock::now();
  if (gInterp.current != runaway.thread || gEngine.interpreterPassCount != runaway.pass) {
    // Another thread, or the same one in a later pass: it waited in between.
    runaway.thread = gInterp.current;
    runaway.pass = gEngine.interpreterPassCount;
    runaway.lastCheck = now;
    runaway.ran = Clock::duration::zero();
    runaway.askAt = kRunawayTime;
    return;
  }
  // Summed in the clock's own unit: 1024 instructions take well under a millisecond.
  const Clock::duration gap = now - runaway.lastCheck;
  runaway.lastCheck = now;
  if (gap > kBlockedGap) return;
  runaway.ran += gap;
  if (runaway.ran >= runaway.askAt) AskAboutRunaway();
}

void ResetRunawayGuard() { runaway = RunawayGuard(); }
