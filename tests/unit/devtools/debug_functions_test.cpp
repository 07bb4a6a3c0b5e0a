// The forced quit of debug mode: the corners of the desktop the pointer visits, the question once
// all four have been visited, and what each answer does.
#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "devtools/debug_functions.h"
#include "platform/platform.h"

namespace {

class Corners : public ::testing::Test {
 protected:
  void Start(const char* answer) {
    PlatOptions options;
    options.headless = 1;
    options.answer = answer;
    ASSERT_EQ(PlatInit(&options), 0);
    ResetEngineState();
    ResetDebugFunctions();
    gEngine.screenWidth = 1920;
    gEngine.screenHeight = 1080;
  }
  void TearDown() override {
    ResetDebugFunctions();
    PlatShutdown();
  }
  // Moves the pointer and runs the check as the interpreter would.
  void VisitAt(int x, int y) {
    PlatSetCursorPos(x, y);
    CheckForceQuitCorners();
  }
};

TEST_F(Corners, EachCornerCountsWithinEightPixelsOfItsEdges) {
  Start("no");
  const struct {
    int x, y, corner;
  } cases[] = {
      {0, 0, 1},       {8, 8, 1},       {9, 9, 0},       {8, 9, 0},     {0, 1071, 2},
      {8, 1079, 2},    {0, 1070, 0},    {1911, 0, 4},    {1919, 8, 4},  {1910, 0, 0},
      {1911, 1071, 8}, {1919, 1079, 8}, {960, 540, 0},   {1911, 9, 0},
  };
  for (const auto& c : cases) {
    ResetDebugFunctions();
    VisitAt(c.x, c.y);
    EXPECT_EQ(CornersVisited(), c.corner) << c.x << "," << c.y;
  }
}

TEST_F(Corners, AllFourInAnyOrderAskAndNoStartsTheCountAgain) {
  Start("no");
  VisitAt(1919, 1079);
  VisitAt(960, 540);  // the middle between visits changes nothing
  VisitAt(0, 1079);
  VisitAt(0, 0);
  EXPECT_EQ(CornersVisited(), 1 | 2 | 8);
  VisitAt(1919, 0);
  EXPECT_EQ(CornersVisited(), 0) << "asked, and counting starts again";
  EXPECT_FALSE(gEngine.quitRequested) << "No: the game goes on";
  // Three corners again are not enough to ask a second time.
  VisitAt(0, 0);
  VisitAt(0, 1079);
  VisitAt(1919, 0);
  EXPECT_EQ(CornersVisited(), 1 | 2 | 4);
  EXPECT_FALSE(gEngine.quitRequested);
}

TEST_F(Corners, YesEndsTheGame) {
  Start("yes");
  for (auto [x, y] : {std::pair{0, 0}, {0, 1079}, {1919, 0}, {1919, 1079}}) VisitAt(x, y);
  EXPECT_TRUE(gEngine.quitRequested);
  EXPECT_EQ(CornersVisited(), 0);
}

}  // namespace
