// engine.h: the spine: process entry, start-up, the message loop, one frame, pacing, quitting
// and shutdown.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

// Runs the engine for a parsed command line; returns the process exit status (0 normal quit,
// 1 stopped on an error report).
int EngineMain(const CommandLine& commandLine);

// Puts every module back to its start-up state and installs what the engine wires between them
// (the command slots, the script location of error reports, the script machine's host). The
// start of EngineMain, and of every engine a test starts, goes through here.
void ResetEngineModules();

int EngineInit();      // 0: run; -1 refused or failed; 1 the start-up script failed
int MessageLoop();     // returns the exit code carried by WM_QUIT
int RunFrame();        // nonzero: the engine must quit
bool PaceFrame();      // true: the next frame's drawing is skipped
void ResetAudioPump();  // the sound of a run starts with its first frame
void PumpAudio();       // the time since the last pump passes for the sound (pacer, pauses)
void RequestQuit();
void EngineShutdown();
int FrameThread(void* arg);
