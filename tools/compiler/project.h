// project.h: the project file (project.qsp), which gives the game configuration written to
// qsbin/qscfg.qbn and the script the game starts in.
#pragma once

#include <cstdint>
#include <string>

#include "source.h"

struct GameConfig {
  int32_t width = 640;   // 0 together with a height of 0: the desktop size
  int32_t height = 480;
  int32_t showAfterFirstFrame = 1;
  uint8_t imageOrder[8] = {1, 2, 3, 4, 0, 0, 0, 0};  // 1 png, 2 bmp, 3 jpg, 4 gif
  uint8_t soundOrder[4] = {1, 2, 0, 0};              // 1 ogg, 2 wav
  int32_t frameThread = 0;
  int32_t debugMode = 0;
  int32_t soundEnabled = 1;
  int32_t resizableFrame = 0;
  int32_t windowFrame = 1;  // 0 frameless, 1 normal, 2 tool window
  std::string titleSjis = "QALMIR";
  std::string start = "main.qs";  // the script whose first line is SYSTEM_START by default
  int startLine = 0;              // where the project file names it (0: not named there)
  int startOffset = 0;
  int32_t projectValue = 0;       // offset 12 of qst.qbn, read by scripts as @project_value
};

// Reads the project file. Errors are reported with their line and column.
void ParseProjectFile(const SourceFile& file, GameConfig* config, Diagnostics& diags);
