// script_window_fixture.h: a compiled game run inside the test process with a 64 x 48 main window
// and its layer tree, the game folder a temporary folder. Shared by the tests of the script
// commands that make, draw and save layers; each adds the pixel tables and data it needs.
#pragma once

#include <cstdint>
#include <string>

#include "core/worker_pool.h"
#include "gfx/layer_tree.h"
#include "support/run_program.h"
#include "unit/vm/vm_fixture.h"

// A pixel as layers hold it: bytes B, G, R, A.
constexpr uint32_t Px(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// Scripts end in an endless wait so that the variables stay for the test to read.
inline std::string Game(const std::string& declarations, const std::string& body) {
  return declarations + "*SYSTEM_START\n" + body + "loop\n  Wait frames=1\nend\n";
}

class ScriptWindowTest : public VmTest {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;

  // The layer tree is made before the subclass builds its pixel tables: making it draws nothing.
  void SetUp() override {
    VmTest::SetUp();
    gEngine.exeDir = game_.path + "/";
    gEngine.gameWidth = kWidth;
    gEngine.gameHeight = kHeight;
    window_ = new DisplayWindow;
    window_->width = kWidth;
    window_->height = kHeight;
    gEngine.windows[0] = window_;
    ASSERT_EQ(CreateLayerTree(), 0);
  }
  // Stopping the headless engine frees the layer tree; the window is the test's own.
  void TearDown() override {
    StopWorkerPool();
    gEngine.windows[0] = nullptr;
    delete window_;
    VmTest::TearDown();
  }

  // Starts a script and runs `passes` passes (one game per test: a second start would find the
  // first game's program again among the compiler's files).
  void Run(const std::string& declarations, const std::string& body, int passes = 1) {
    ASSERT_EQ(StartScript(Game(declarations, body)), 0);
    Passes(passes);
  }

  TempDir game_;  // the game folder: pictures are loose files in it, saves go to its save/
  DisplayWindow* window_ = nullptr;
};
