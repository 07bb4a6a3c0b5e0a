// replay_engine.h: a headless engine inside the test process, driven by an input replay file
// and run one message-loop pass at a time, so tests can read the input state after each frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input.h"
#include "support/game_folder.h"
#include "support/headless_engine.h"
#include "support/run_program.h"

class ReplayEngine : public ::testing::Test {
 protected:
  TempDir game, files;
  std::string inputPath;
  bool started = false;

  // Starts the engine on a game of the given configuration with `replay` as its input file.
  void Start(const std::string& replay, PlatOptions options = {},
             const GameConfigFields& config = {}) {
    inputPath = files / "input.txt";
    WriteFile(inputPath, replay);
    WriteGameConfig(game.path, config);
    options.inputPath = inputPath.c_str();
    ASSERT_TRUE(StartHeadlessEngine(options));
    gEngine.exeDir = game.path + "/";
    gEngine.instanceName = "test:" + game.path;
    started = true;
    ASSERT_EQ(EngineInit(), 0);
  }

  // The first half of a pass: the pending messages and the events of the coming frame. False at
  // WM_QUIT.
  bool Dispatch() {
    PlatMsg msg;
    while (PlatPeekMessage(&msg, true)) {
      if (msg.message == WM_QUIT) {
        gEngine.running = false;
        return false;
      }
      PlatDispatchMessage(&msg);
    }
    return gEngine.running;
  }

  // One pass of the message loop: the pending messages (and the replayed events they carry),
  // then the input snapshot and one frame. False once the engine has quit.
  bool Frame() {
    if (!Dispatch() || gEngine.quitRequested) return false;
    TakeInputSnapshot();
    if (RunFrame() != 0) RequestQuit();
    return true;
  }

  void Frames(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(Frame()) << "frame " << gInput.frame + 1;
  }

  // keyHeld of `slot` after each of the next `count` frames.
  std::vector<int64_t> HeldOver(int slot, int count) {
    std::vector<int64_t> held;
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(Frame());
      held.push_back(gInput.keyHeld[slot]);
    }
    return held;
  }

  void TearDown() override {
    if (!started) return;
    if (gEngine.running) {
      RequestQuit();
      PlatMsg msg;
      for (int guard = 0; guard < 1000 && PlatPeekMessage(&msg, true); ++guard) {
        if (msg.message == WM_QUIT) break;
        PlatDispatchMessage(&msg);
      }
    }
    EngineShutdown();
    StopHeadlessEngine();
  }
};
