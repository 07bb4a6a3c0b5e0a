// present_test.cpp: the engine in-process with a game folder: start-up creates W0 of the game
// size on window 0, every frame composes it, and the picture presented for window 0 (written by
// --screenshot) is the composition.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/layer_tree.h"
#include "gfx/image/pixel_buffer.h"
#include "app/engine.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "support/headless_engine.h"
#include "support/game_folder.h"
#include "support/png_file.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace {

TEST(WindowZero, ShowsTheComposedW0) {
  TempDir game;
  std::string shot = game / "shot.png";
  PlatOptions options;
  options.screenshotPath = shot.c_str();
  ASSERT_TRUE(StartHeadlessEngine(options));
  gEngine.exeDir = game.path + "/";
  gEngine.instanceName = "test:" + game.path;
  gEngine.frameLimit = 3;
  GameConfigFields config;
  config.width = 160;
  config.height = 120;
  WriteGameConfig(game.path, config);
  ScopedCurrentFolder inGame(game.path);  // the engine runs inside its game folder
  ASSERT_TRUE(inGame.entered());

  ASSERT_EQ(EngineInit(), 0);
  ObjectNode* w0 = static_cast<ObjectNode*>(gEngine.windows[0]->rootLayer);
  ASSERT_NE(w0, nullptr);
  EXPECT_EQ(LayerOf(w0)->width, 160);
  EXPECT_EQ(LayerOf(w0)->height, 120);
  // A half-transparent red square over an opaque green background.
  const struct {
    const char* path;
    int x, y, w, h;
    uint32_t value;
    uint8_t hasAlpha;
  } kLayers[] = {{"W0/bg", 0, 0, 160, 120, 0xFF00C000u, 0}, {"W0/sq", 40, 30, 20, 10, 0x80FF0000u, 1}};
  int priority = 1;
  for (const auto& want : kLayers) {
    ObjectNode* node = CreateObjectNode(gLayers.root, want.path, false, priority++);
    Layer* layer = NewLayerRecord(node);
    layer->x = want.x, layer->y = want.y, layer->width = want.w, layer->height = want.h;
    layer->hasAlpha = want.hasAlpha;
    layer->pixels = AllocPixels(want.w, want.h);
    for (int i = 0; i < want.w * want.h; ++i) layer->pixels[i] = want.value;
    MarkInParent(node);
  }
  MessageLoop();
  std::vector<uint32_t> composed(LayerOf(w0)->pixels, LayerOf(w0)->pixels + 160 * 120);
  EngineShutdown();
  EXPECT_EQ(StopHeadlessEngine(), 0);

  PngPicture shown;
  ASSERT_TRUE(ReadPngFile(shot, &shown));
  ASSERT_EQ(shown.width, 160);
  ASSERT_EQ(shown.height, 120);
  EXPECT_EQ(shown.pixels[5 * 160 + 5], 0xFF00C000u);
  EXPECT_NE(shown.pixels[35 * 160 + 45], 0xFF00C000u) << "the square is drawn";
  for (size_t i = 0; i < shown.pixels.size(); ++i)
    ASSERT_EQ(shown.pixels[i], composed[i] | 0xFF000000u) << "pixel " << i % 160 << "," << i / 160;
}

}  // namespace
