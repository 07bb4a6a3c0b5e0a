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
  int outFd = -1, errFd = -1;
};

// Starts argv[0] (a path) with the given arguments and extra environment ("NAME=value").
RunningProgram StartProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env = {});
// Waits for it (killing it after timeoutSeconds) and returns its exit code and output.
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

// Whether a program is found on PATH.
bool HaveProgram(const std::string& name);

// Tests that need a real display run in a second run of their own test program under xvfb-run,
// with Mesa's software OpenGL and the SDL platform. The first run starts it with the tests of
// `gtestFilter`; those tests skip themselves unless IsXvfbChildRun().
bool IsXvfbChildRun();
ProgramResult RunSelfUnderXvfb(const std::string& gtestFilter, int timeoutSeconds = 120);
