// compiled_game.cpp: see compiled_game.h.
#include "support/compiled_game.h"

#include <gtest/gtest.h>

// Writes the script sources into one temporary folder, has the compiler program pack them into
// another, and runs the engine headless on the packed result. The compile check is a non-fatal
// expectation, so construction completes after a failure and `compiled` can still be examined.
CompiledGame::CompiledGame(const std::string& main,
                           const std::vector<std::pair<std::string, std::string>>& files) {
  WriteFile(source / "main.qs", main);
  for (const auto& [name, text] : files) WriteFile(source / name, text);
  compiled = RunProgram({BinPath("qalmir-compile"), "--pack", game / "game.qpf", source.path});
  EXPECT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
}

ProgramResult CompiledGame::Run(const std::vector<std::string>& options, int frames,
                                const std::vector<std::string>& env) {
  std::vector<std::string> argv = {BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                   std::to_string(frames)};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(game.path);
  return RunProgram(argv, env);
}
