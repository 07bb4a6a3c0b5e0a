// vm.h: what the engine program (app/) calls in the script virtual machine: the start of the
// game, one interpreter pass per call, the location of the running instruction for error
// reports, and the pause of the game clock while the game window is inactive.
#pragma once

#include <string>

// Creates the thread tree with its root and the SYSTEM thread. 0, or -1 when memory runs out.
int CreateThreadTree();
// Loads the compiled scripts and points SYSTEM at SYSTEM_START. 0, or nonzero after a report.
int StartGame();
// One interpreter pass over the thread tree; nonzero to quit.
int StepThreadTree();
// The script name and source line of the instruction being executed; false when no script
// thread runs or the script list is not loaded.
bool CurrentScriptLocation(std::string* scriptName, int* line);
// Window 0 became inactive (true) or active again: scripts pause unless they run in the
// background, and the paused time is kept out of the script timers.
void SetGameClockInactive(bool inactive);
// True while that pause holds (other threads may ask: the sound pauses with the game clock).
bool GameClockPaused();
// Frees everything the script machine holds and resets its state (tests start engines again).
void ResetScriptMachine();
