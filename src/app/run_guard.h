// run_guard.h: what ends a run that would not end by itself: --timeout and SIGINT/SIGTERM (both
// through the normal shutdown), and in debug mode the question about a script thread that has run
// for seconds without waiting.
#pragma once

#include <cstdint>

// The process's SIGINT and SIGTERM handlers: the first signal only asks the engine to quit (a
// second one, while it shuts down, ends the process at once). Restore puts the defaults back.
void InstallStopSignals();
void RestoreStopSignals();

// Starts the watchdog thread of one engine run: it notices a stop signal and the --timeout
// deadline (0: none, in real seconds from now) and then asks the engine to quit from any thread:
// quitRequested ends the running interpreter pass, TakeStopRequest tells the message loop.
void StartRunGuard(unsigned timeoutSeconds);
void StopRunGuard();
// True once after the watchdog asked the engine to quit; the message loop then quits as
// RequestQuit does.
bool TakeStopRequest();
// True when a stop signal ended this run (the engine is not started again).
bool StoppedBySignal();

// The runaway check, every 1024 script instructions in debug mode: a thread that has run for
// kRunawaySeconds within one pass without waiting is named with its script line in a Yes/No box;
// Yes quits, No lets it run that long again before the next question.
constexpr uint32_t kRunawaySeconds = 3;
void CheckRunawayScript();
void ResetRunawayGuard();
