// layer_tree_fixture.h: the set-up the graphics tests share: a headless platform with the engine
// state and error reports reset, and on top of it window 0 with a fresh layer tree whose W0 is
// attached to it. Tests derive from these and add their own set-up after the base's.
#pragma once

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/errors.h"
#include "core/worker_pool.h"
#include "gfx/layer_tree.h"
#include "platform/platform.h"

// From gfx_test_util.h, declared alone: this header is also read next to the interpreter's
// headers, whose call records share a name with that file's slot helper.
void BuildTablesOnce();

// The headless platform and a reset engine; the engine state is reset again before shutdown.
class HeadlessPlatformFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    ResetEngineState();
    ResetErrorReports();
  }
  void TearDown() override {
    ResetEngineState();
    PlatShutdown();
  }
};

// Window 0 and a fresh layer tree of kGameWidth x kGameHeight, W0 attached to the window, the
// pixel tables built. A derived SetUp calls this one first and returns on HasFatalFailure(); a
// derived TearDown undoes its own set-up and then calls this one, which stops the worker pool
// before the tree goes.
class LayerTreeFixture : public HeadlessPlatformFixture {
 public:
  static constexpr int kGameWidth = 64, kGameHeight = 48;

 protected:
  void SetUp() override {
    HeadlessPlatformFixture::SetUp();
    if (HasFatalFailure()) return;
    BuildTablesOnce();
    gEngine.gameWidth = kGameWidth;
    gEngine.gameHeight = kGameHeight;
    window_ = new DisplayWindow;
    gEngine.windows[0] = window_;
    ASSERT_EQ(CreateLayerTree(), 0);
  }
  void TearDown() override {
    StopWorkerPool();
    DestroyLayerTree();
    gEngine.windows[0] = nullptr;
    delete window_;
    window_ = nullptr;
    HeadlessPlatformFixture::TearDown();
  }

  DisplayWindow* window_ = nullptr;
};
