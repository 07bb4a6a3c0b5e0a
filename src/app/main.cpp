// main.cpp: the qalmir program: parse the command line, start the platform, run the engine.
#include <cstdio>

#include "app/command_line.h"
#include "app/engine.h"
#include "app/run_guard.h"
#include "platform/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  CommandLine commandLine;
  switch (ParseCommandLine(argc, argv, &commandLine)) {
    case kExitSuccess: return 0;
    case kExitUsage: return 2;
    case kRunEngine: break;
  }
  // Before the platform starts: the display library keeps handlers installed before its own.
  InstallStopSignals();
  PlatRegisterDisplayBackend(PlatSdlBackend());
  if (PlatInit(&commandLine.platform) != 0) return 1;
  int status = EngineMain(commandLine);
  // A screenshot that was asked for and could not be written fails the run.
  if (PlatShutdown() != 0 && status == 0) status = 1;
  RestoreStopSignals();
  return status;
}
