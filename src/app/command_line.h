// command_line.h: the engine's command line, `qalmir [options] [GAME_DIR] [-- ARGS...]`.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct CommandLine {
  PlatOptions platform;
  // Storage behind the platform options.
  std::string screenshotPath, dumpFramesDir, answer, inputPath, audioOutPath, monitors;
  std::string answerText;
  bool hasAnswerText = false;  // --answer-text was given (its text may be empty)
  std::string gameDir;            // empty: the current folder (or the binary's, when released)
  std::vector<std::string> args;  // the game's arguments (UTF-8), after "--"
  unsigned long long frameLimit = 0;
  std::string scriptKey = "QALMIR";
  unsigned compilerTimeoutSeconds = 120;
  unsigned timeoutSeconds = 0;  // --timeout: real seconds before the run quits (0: none)
  bool restartOnExit = false;
  bool verbose = false;
  bool traceInput = false;  // print input transitions to standard error
  // Options handed on to the engine when it starts itself again (without the restart request).
  std::vector<std::string> restartOptions;
};

enum CommandLineResult { kRunEngine, kExitSuccess, kExitUsage };

// Parses argv; prints help, version or a usage error itself. `out` keeps its strings, so its
// platform options stay valid while it lives.
CommandLineResult ParseCommandLine(int argc, char** argv, CommandLine* out);
