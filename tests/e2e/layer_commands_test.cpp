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

}  // namespace
