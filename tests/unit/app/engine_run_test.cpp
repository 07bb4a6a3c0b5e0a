// The spine inside the test process: start-up, the loop and shutdown, with the frames on the
// main thread or on the frame thread.
#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "core/worker_pool.h"
#include "support/game_folder.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace {

class EngineRun : public HeadlessEngine {
 protected:
  TempDir game;
  ScopedCurrentFolder folder;  // back to the starting folder before the game folder goes
  void SetUp() override {
    HeadlessEngine::SetUp();
    gEngine.exeDir = game.path + "/";
    gEngine.instanceName = "test:" + game.path;
    gEngine.frameLimit = 30;
    WriteGameConfig(game.path);
    ASSERT_TRUE(folder.Enter(game.path));  // the engine runs inside its game folder
  }
  int Run() {
    int init = EngineInit();
    int code = init == 0 ? MessageLoop() : -1;
    EngineShutdown();
    return code;
  }
};

TEST_F(EngineRun, RunsTheFramesOnTheMainThreadAndShutsDown) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(gEngine.framesRun, 30u);
  EXPECT_EQ(gEngine.interpreterPassCount, 30u);
  EXPECT_EQ(gEngine.windowOpen[0], -1) << "window 0 closed on the way out";
  EXPECT_EQ(WorkerPoolSize(), 0) << "workers ended";
  EXPECT_EQ(gEngine.frameThreadState, kThreadNeverStarted);
}

TEST_F(EngineRun, RunsTheFramesOnTheFrameThreadAndEndsItBeforeShutdown) {
  GameConfigFields config;
  config.frameOnOwnThread = 1;
  WriteGameConfig(game.path, config);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(gEngine.framesRun, 30u);
  EXPECT_EQ(gEngine.frameThreadState, kThreadFinished);
  EXPECT_EQ(gEngine.frameThread, nullptr) << "joined";
  EXPECT_EQ(WorkerPoolSize(), 0);
}

TEST_F(EngineRun, SixtyFramesOfGameTimeTakeOneSecondOfTheVirtualClock) {
  gEngine.frameLimit = 60;
  uint32_t start = PlatTimeMs();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(PlatTimeMs() - start, 1000u);
}

TEST_F(EngineRun, TheWindowShowsAfterTheFirstFrame) {
  gEngine.frameLimit = 1;
  ASSERT_EQ(EngineInit(), 0);
  PlatWindow* window = gEngine.windows[0]->hwnd;
  EXPECT_FALSE(PlatIsWindowVisible(window));
  EXPECT_EQ(RunFrame(), 1);
  EXPECT_TRUE(PlatIsWindowVisible(window));
  RequestQuit();
  MessageLoop();
  EngineShutdown();
}

}  // namespace
