// game_folder.h: hand-made game folders for tests of the engine's start-up: the game
// configuration file qsbin\qscfg.qbn written field by field.
#pragma once

#include <cstdint>
#include <string>

struct GameConfigFields {
  int32_t width = 640, height = 480;
  int32_t showAfterFirstFrame = 1;
  uint8_t imageOrder[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  uint8_t soundOrder[4] = {1, 2, 0, 0};
  int32_t frameOnOwnThread = 0, debugMode = 0, soundEnabled = 0, resizableFrame = 0;
  int32_t windowFrame = 1;
  std::string title = "test game";  // Shift-JIS bytes
  // The game's script: by default SYSTEM waits one pass after another, so the game runs until it
  // is quit.
  std::string mainScript = "*SYSTEM_START\nloop\n  Wait frames=1\nend\n";
};

// The bytes of a qscfg.qbn file.
std::string GameConfigBytes(const GameConfigFields& fields);
// Makes `folder` a release game: <folder>/game.qpf holding qsbin\qscfg.qbn (a configuration
// found inside a pack marks a release game, which needs no script compiler at start) and the
// compiled scripts of a game whose SYSTEM thread waits one pass after another.
void WriteGameConfig(const std::string& folder, const GameConfigFields& fields = {});
