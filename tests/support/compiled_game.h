// compiled_game.h: a release game compiled by qalmir-compile from script sources into a pack, and
// headless runs of the engine on it (scripts log through message boxes: MessageBoxTexts).
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"

struct CompiledGame {
  TempDir source, game;
  // Compiles main.qs (and the other files given, name then text) into game/game.qpf; the
  // compiler's output is kept for tests of failures.
  explicit CompiledGame(const std::string& main,
                        const std::vector<std::pair<std::string, std::string>>& files = {});
  ProgramResult compiled;
  // qalmir --headless --fixed-step --frames N [options] GAME.
  ProgramResult Run(const std::vector<std::string>& options, int frames = 60,
                    const std::vector<std::string>& env = {});
};
