// A compiled game shows a background and a half-transparent sprite that it fades and moves; the
// headless screenshot holds what the blend rows give for those layers, and LayerGet reads the
// properties and a pixel back (scripts report through message boxes captioned "log").
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/blend.h"
#include "gfx/primitives.h"
#include "platform/platform.h"
#include "support/compiled_game.h"
#include "support/png_file.h"
#include "support/run_program.h"

namespace {

constexpr uint32_t Px(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}


// A PNG file (straight alpha) of one pixel value per position.
template <typename F>
void WritePicture(const std::string& path, int width, int height, F pixelAt) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(pixelAt(x, y));
  ASSERT_EQ(PlatWritePng(path.c_str(), pixels.data(), width, height, width * 4), 0);
}

// One pixel drawn as the composition draws it: the row operator of pictures with alpha, on a
// row of 8 equal pixels (the operators treat a row's last odd pixel apart; every pixel the test
// looks at lies inside the rows' pixel pairs).
uint32_t Draw(uint32_t dst, uint32_t src, int opacity) {
  uint32_t dstRow[8], srcRow[8];
  for (int i = 0; i < 8; ++i) dstRow[i] = dst, srcRow[i] = src;
  gBlend.operators[kGroupAlpha][kBlendNormal][opacity == 256 ? 1 : 0](
      reinterpret_cast<uint8_t*>(dstRow), reinterpret_cast<const uint8_t*>(srcRow), nullptr,
      opacity, 0, 0, sizeof dstRow);
  return dstRow[0];
}

TEST(LayerScripts, ABackgroundAndAFadedMovedSpriteReachTheScreen) {
  const uint32_t bg = Px(40, 80, 120), solid = Px(200, 100, 0), half = Px(200, 100, 0, 128);
  TempDir source, game, shots;
  WriteFile(source / "main.qs",
            "int v = 0\n"
            "*SYSTEM_START\n"
            "LayerSet path=\"bg\" image=\"bg.png\" priority=1\n"
            "LayerSet path=\"sp\" image=\"sprite.png\" priority=2 x=10 y=5\n"
            "LayerSet path=\"sp\" opacity-=128 x+=6\n"
            "LayerGet path=\"sp\" x result=v\nInputDialog caption=\"log\" message=str(v)\n"
            "LayerGet path=\"sp\" opacity result=v\nInputDialog caption=\"log\" message=str(v)\n"
            "LayerGet path=\"sp\" width result=v\nInputDialog caption=\"log\" message=str(v)\n"
            "LayerGet path=\"sp\" colourAt px=5 py=0 result=v\n"
            "InputDialog caption=\"log\" message=str(v)\n"
            "Wait frames=2\n"
            "LayerGet path=\":/W0/\" colourAt px=0 py=0 result=v\n"
            "InputDialog caption=\"log\" message=str(v)\n"
            "LayerGet path=\":/W0/\" colourAt px=16 py=5 result=v\n"
            "InputDialog caption=\"log\" message=str(v)\n"
            "LayerGet path=\":/W0/\" colourAt px=20 py=5 result=v\n"
            "InputDialog caption=\"log\" message=str(v)\n"
            "Wait frames=2\n"
            "Quit\n");
  // A release game: the compiled scripts in a pack beside the loose media files.
  ProgramResult compiled = RunProgram(
      {BinPath("qalmir-compile"), "--pack", game / "game.qpf", source.path});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  WritePicture(game / "bg.png", 64, 48, [&](int, int) { return bg; });
  WritePicture(game / "sprite.png", 8, 8, [&](int x, int) { return x < 4 ? solid : half; });

  ProgramResult run = RunProgram({BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                  "30", "--screenshot", shots / "shot.png", game.path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  InstallPrimitives();
  BuildBlendTables();
  const uint32_t background = Draw(0, bg, 256) & 0xFFFFFFu;
  const uint32_t overSolid = Draw(background, solid, 128) & 0xFFFFFFu;
  const uint32_t overHalf = Draw(background, half, 128) & 0xFFFFFFu;
  ASSERT_NE(overSolid, overHalf);
  // The properties and a pixel read back, then window 0's composed picture read with LayerGet.
  EXPECT_EQ(MessageBoxTexts(run.err), (std::vector<std::string>{"16", "128", "8", "13132800",
                                                std::to_string(background),
                                                std::to_string(overSolid),
                                                std::to_string(overHalf)}));

  // The presented picture holds exactly the same values.
  PngPicture shot;
  ASSERT_TRUE(ReadPngFile(shots / "shot.png", &shot));
  ASSERT_GE(shot.width, 65);
  ASSERT_GE(shot.height, 48);
  struct Case {
    int x, y;
    uint32_t expected;
  } cases[] = {
      {0, 0, background},   {15, 5, background},  // background only, left of the sprite
      {16, 5, overSolid},   {19, 12, overSolid},  // opaque half of the sprite at opacity 128
      {20, 5, overHalf},    {23, 12, overHalf},   // its half-transparent half
      {24, 5, background},  {64, 0, 0},           // right of it; beyond the background
  };
  for (const Case& c : cases) {
    const uint32_t got = shot.pixels[size_t(c.y) * size_t(shot.width) + size_t(c.x)] & 0xFFFFFFu;
    EXPECT_EQ(got, c.expected) << "pixel " << c.x << ", " << c.y << ": " << std::hex << got
                               << " for " << c.expected;
  }
}

// A chain of image operations on a picture: brightened, mirrored, cut to a rectangle and
// inverted there, then doubled into a second layer; the screenshot holds what the formulas give.
TEST(LayerScripts, AChainOfImageOperationsReachesTheScreen) {
  CompiledGame game(
      "*SYSTEM_START\n"
      "LayerSet path=\"bg\" image=\"pic.png\" priority=1\n"
      "LayerDraw source=\"bg\" brightness=1 param=160\n"
      "LayerDraw source=\"bg\" flipHorizontal=1\n"
      "LayerDraw source=\"bg\" negative=1 x1=4 y1=2 x2=23 y2=16\n"
      "LayerDraw source=\"bg\" dest=\"big\" nearest=1 outWidth=40 outHeight=30\n"
      "LayerSet path=\"big\" x=50\n"
      "Wait frames=100000\n");
  ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
  auto original = [](int x, int y) { return Px(uint8_t(x * 6), uint8_t(y * 8), 100); };
  WritePicture(game.game / "pic.png", 40, 30, original);
  TempDir shots;
  ProgramResult run = game.Run({"--screenshot", shots / "shot.png"}, 10);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  auto channelUp = [](uint32_t px, int by) {
    uint32_t out = px & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const int c = int(px >> shift & 0xFF) + by;
      out |= uint32_t(c > 255 ? 255 : c) << shift;
    }
    return out;
  };
  // The cut picture: 20 x 15 pixels of the mirrored, brightened original, inverted.
  auto cut = [&](int u, int v) {
    const uint32_t bright = channelUp(original(39 - (u + 4), v + 2), 32);
    return (~bright & 0x00FFFFFFu) | 0xFF000000u;
  };
  // The layers have alpha: the screen shows them as the composition draws them.
  InstallPrimitives();
  BuildBlendTables();
  PngPicture shot;
  ASSERT_TRUE(ReadPngFile(shots / "shot.png", &shot));
  ASSERT_GE(shot.width, 90);
  auto at = [&](int x, int y) { return shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)] & 0xFFFFFFu; };
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 90; ++x) {
      uint32_t expected = 0;
      if (x < 20 && y < 15) expected = Draw(0, cut(x, y), 256) & 0xFFFFFFu;
      if (x >= 50) expected = Draw(0, cut((x - 50) / 2, y / 2), 256) & 0xFFFFFFu;
      if (at(x, y) != expected && ++wrong <= 5)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << at(x, y) << " for " << expected;
    }
  EXPECT_EQ(wrong, 0);
}

// The pixel shuffle draws from a generator seeded with the calendar time, which the virtual clock
// fixes: two runs under --fixed-step show the same scattered picture.
TEST(LayerScripts, TheShuffleRepeatsFromRunToRunOnTheVirtualClock) {
  auto picture = [](int x, int y) { return Px(uint8_t(x * 8), uint8_t(y * 8), uint8_t(x ^ y)); };
  auto gameWith = [](const std::string& draw) {
    return "*SYSTEM_START\nLayerSet path=\"bg\" image=\"pic.png\" priority=1\n" + draw +
           "Wait frames=100000\n";
  };
  CompiledGame shuffled(gameWith("LayerDraw source=\"bg\" shuffle=1 param=8\n"));
  CompiledGame plain(gameWith(""));
  ASSERT_EQ(shuffled.compiled.exitCode, 0) << shuffled.compiled.err;
  ASSERT_EQ(plain.compiled.exitCode, 0) << plain.compiled.err;
  WritePicture(shuffled.game / "pic.png", 32, 32, picture);
  WritePicture(plain.game / "pic.png", 32, 32, picture);
  TempDir shots;
  ASSERT_EQ(shuffled.Run({"--screenshot", shots / "a.png"}, 5).exitCode, 0);
  ASSERT_EQ(shuffled.Run({"--screenshot", shots / "b.png"}, 5).exitCode, 0);
  ASSERT_EQ(plain.Run({"--screenshot", shots / "plain.png"}, 5).exitCode, 0);
  PngPicture a, b, unshuffled;
  ASSERT_TRUE(ReadPngFile(shots / "a.png", &a));
  ASSERT_TRUE(ReadPngFile(shots / "b.png", &b));
  ASSERT_TRUE(ReadPngFile(shots / "plain.png", &unshuffled));
  EXPECT_EQ(a.pixels, b.pixels);
  int moved = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) moved += a.pixels[i] != unshuffled.pixels[i];
  EXPECT_GT(moved, 100) << "the colours were scattered";
}

}  // namespace
