// run_program.h: runs a built program as a user would and collects what it printed. Output is
// read until every writer has closed it, so processes the program starts (a restarted engine)
// are waited for too.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;  // -1 when killed or not started
  std::string out, err;
};

struct RunningProgram {
  int pid = -1;
  int outFd = -1, errFd = -1;  // -1 once the program closed them
  std::string out, err;        // what was read so far (by WaitForOutput)
};

// Starts argv[0] (a path) with the given arguments and extra environment ("NAME=value"). The
// program runs in the background until FinishProgram.
RunningProgram StartProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env = {});
// Reads the program's output until `text` appears on its standard error (standard output with
// `onStdout`). False when the program closes that output first or timeoutSeconds pass; what was
// read stays in program->out and program->err either way.
bool WaitForOutput(RunningProgram* program, const std::string& text, int timeoutSeconds,
                   bool onStdout = false);
// Waits for it (killing it after timeoutSeconds; 0 kills it at once) and returns its exit code
// and all its output, including what WaitForOutput read.
ProgramResult FinishProgram(RunningProgram program, int timeoutSeconds = 120);
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {}, int timeoutSeconds = 120);

// A fresh empty folder under the system's temporary folder, removed by the destructor.
struct TempDir {
  std::string path;  // ends without '/'
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Path of a program in build/bin/.
std::string BinPath(const std::string& program);
// Number of times `needle` occurs in `text`.
int CountOf(const std::string& text, const std::string& needle);

// The texts of the message boxes captioned `caption` in a headless run's standard error (each box
// prints "msgbox: <caption> | <text>"), in order. Games under test log through boxes captioned
// "log".
std::vector<std::string> MessageBoxTexts(const std::string& err, const std::string& caption = "log");

// The path of the executable `name` as the shell finds it through PATH (a name with a slash is
// taken as it is); empty when there is none. Tests that need an outside program use
// QALMIR_REQUIRE_PROGRAM (support/required_program.h).
std::string FindOnPath(const std::string& name);
// Whether the tests run under continuous integration: the environment variable CI is "true".
bool IsCiRun();

// Tests that need a real display run in a second run of their own test program under xvfb-run
// (the path `xvfbRun`), with Mesa's software OpenGL and the SDL platform. The first run starts
// it with the tests of `gtestFilter`; those tests skip themselves unless IsXvfbChildRun().
bool IsXvfbChildRun();
// `command` run under a server of its own started by xvfb-run (the path `xvfbRun`) with one screen
// of `screen` ("1280x1024x24"). Each test process looks for a free server number from a place of
// its own (taken from its process id): xvfb-run's search is not atomic, and test programs run
// side by side would otherwise both take the same free number.
std::vector<std::string> XvfbCommand(const std::string& xvfbRun, const std::string& screen,
                                     const std::vector<std::string>& command);
// The engine driven by a shell script under a server of its own (1280 x 1024), with the SDL
// platform. `script` defines a shell function `steps`; it may use $xdo (the xdotool path), $pid
// (the engine's process), $log (the file of the engine's standard error) and `seen TEXT`, which
// waits up to 30 s for TEXT in that log (failing when the engine ends first). After the steps the
// engine is killed, unless `waitForEngine` is set and the steps succeeded: then the run waits for
// it and its exit status is the run's; otherwise the steps' status is. The engine's log follows on
// the result's standard error.
struct XvfbEngineRun {
  std::string xvfbRun, xdotool;
  std::vector<std::string> engineArgs;  // after the engine's path (options, the game folder)
  std::string script;
  bool waitForEngine = false;
  std::vector<std::string> env;  // besides the SDL platform and the leak check off
  int timeoutSeconds = 120;
};
ProgramResult RunEngineUnderXvfb(const XvfbEngineRun& run);
// `text` quoted for a POSIX shell.
std::string ShellQuote(const std::string& text);
ProgramResult RunSelfUnderXvfb(const std::string& xvfbRun, const std::string& gtestFilter,
                               int timeoutSeconds = 120);
