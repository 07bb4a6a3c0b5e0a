// Where a movie shows in window 0 for each player, and how its volume becomes a level.
#include <gtest/gtest.h>

#include "audio/movie_commands.h"

namespace {

struct RectCase {
  const char* name;
  MovieGeometry geometry;
  bool devicePlayer;
  MovieRect expected;
};

// x, y, width, height; window W x H; display; offset; target; scaling.
const RectCase kRectCases[] = {
    // A 640 x 480 game shown at 1280 x 960: a movie over the whole window fills it; a smaller one
    // keeps its position unscaled and doubles its size.
    {"graph, whole window at double size", {0, 0, 640, 480, 640, 480, 1280, 960, 0, 0, 1280, 960, 1},
     false, {0, 0, 1280, 960}},
    {"graph, position not scaled", {100, 50, 320, 240, 640, 480, 1280, 960, 32, 16, 1344, 992, 1},
     false, {132, 66, 640, 480}},
    {"graph, sizes truncate", {0, 0, 101, 99, 640, 480, 1000, 700, 0, 0, 1000, 700, 1}, false,
     {0, 0, 157, 144}},
    {"graph, negative place", {-20, -10, 320, 240, 640, 480, 640, 480, 0, 0, 640, 480, 1}, false,
     {-20, -10, 320, 240}},
    {"graph, window without size", {5, 6, 320, 240, 0, 0, 640, 480, 0, 0, 640, 480, 1}, false,
     {5, 6, 0, 0}},
    // The device player over the display area unless the scaling covers.
    {"device, display area", {100, 50, 320, 240, 640, 480, 1280, 960, 32, 16, 1344, 992, 1}, true,
     {132, 66, 640, 480}},
    // Cover scaling in full screen on 1920 x 1080: the 4:3 area fitted inside is 1440 x 1080 at
    // (240, 0), whatever the display size says.
    {"device, cover on a wide screen", {0, 0, 640, 480, 640, 480, 1920, 1440, 0, -180, 1920, 1080, 2},
     true, {240, 0, 1440, 1080}},
    {"device, cover on a tall target", {10, 0, 320, 240, 640, 480, 800, 600, 0, 0, 800, 900, 2},
     true, {10, 150, 400, 300}},
};

class MovieRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(MovieRectTest, PlacesTheMovie) {
  const RectCase& c = GetParam();
  const MovieRect r = ComputeMovieRect(c.geometry, c.devicePlayer);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.width, c.expected.width);
  EXPECT_EQ(r.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovieRectTest, ::testing::ValuesIn(kRectCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST(MovieVolume, TheGraphPlayersLevelIsFortyTimesTheLogOfTheShare) {
  const struct {
    int32_t volume, hundredths;
  } cases[] = {{256, 0}, {128, -1204}, {64, -2408}, {1, -9632}, {0, -10000}, {-5, -10000},
               {300, 0}, {200, -428}};
  for (const auto& c : cases) EXPECT_EQ(MovieVolumeToHundredthsDb(c.volume), c.hundredths) << c.volume;
}

TEST(MovieVolume, TheDevicePlayersScaleGivesTheSameLevels) {
  const struct {
    int32_t level, hundredths;
  } cases[] = {{1000, 0}, {500, -1204}, {0, -10000}, {1200, 0}};
  for (const auto& c : cases) EXPECT_EQ(DeviceLevelToHundredthsDb(c.level), c.hundredths) << c.level;
}

}  // namespace
