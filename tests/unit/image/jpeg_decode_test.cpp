// JPEG files written with libjpeg: colour and grey pictures decode to opaque B, G, R pixels;
// what libjpeg refuses, colour spaces without a conversion and oversized pictures fail with
// their codes.
#include <cstdlib>

#include "image_test_util.h"
#include "jpeg_test_util.h"

namespace {

using namespace image_test;

using JpegDecode = ImageTest;

// Flat blocks at quality 100 decode to within a few steps of their colour.
constexpr int kTolerance = 3;

// Round-trips small pictures through libjpeg's encoder and the decoder under test. The pixel tests
// build theirs from flat 8 x 8 blocks, the unit JPEG transforms, so no block mixes two colours and
// a pixel's position tells its expected colour. They add the file and load it by name, while the
// refusal test hands the bytes straight to Decode; both read the outcome from the fixture's
// picture and code. Near takes a pixel as 0xAARRGGBB and allows the tolerance on the colour
// channels only, since alpha must be exactly 255.
bool Near(uint32_t pixel, uint8_t r, uint8_t g, uint8_t b) {
  return (pixel >> 24) == 255 && std::abs(int(pixel >> 16 & 0xFF) - r) <= kTolerance &&
         std::abs(int(pixel >> 8 & 0xFF) - g) <= kTolerance &&
         std::abs(int(pixel & 0xFF) - b) <= kTolerance;
}

TEST_F(JpegDecode, ColourPicturesBecomeOpaqueBgrPixels) {
  const std::vector<std::vector<uint8_t>> colours = {
      {250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {200, 150, 60}, {0, 0, 0}, {255, 255, 255}};
  AddFile("photo.jpg", EncodeJpeg(24, 16, 3, JCS_RGB, BlockSamples(3, 2, 3, colours)));
  ASSERT_EQ(Load("photo"), 0) << code;
  ASSERT_EQ(picture.width, 24);
  ASSERT_EQ(picture.height, 16);
  EXPECT_EQ(picture.hasAlpha, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      // Three blocks make a row, so pixel (17, 9) belongs to block (9 / 8) * 3 + 17 / 8 = 5, the
      // white one.
      const std::vector<uint8_t>& c = colours[size_t((y / 8) * 3 + x / 8)];
      ASSERT_TRUE(Near(At(x, y), c[0], c[1], c[2])) << x << "," << y << " 0x" << std::hex << At(x, y);
    }
}

TEST_F(JpegDecode, GreyPicturesGiveEqualColourBytes) {
  const std::vector<std::vector<uint8_t>> greys = {{0}, {60}, {128}, {255}};
  AddFile("grey.jpg", EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, BlockSamples(2, 2, 1, greys)));
  ASSERT_EQ(Load("grey.jpg"), 0) << code;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t p = At(x, y);
      const uint8_t v = greys[size_t((y / 8) * 2 + x / 8)][0];
      // The colour bytes must agree exactly, as a grey JPEG stores one sample per pixel; only the
      // value itself may be a few steps off.
      ASSERT_EQ(p & 0xFF, p >> 8 & 0xFF);
      ASSERT_EQ(p & 0xFF, p >> 16 & 0xFF);
      ASSERT_TRUE(Near(p, v, v, v)) << x << "," << y;
    }
}

TEST_F(JpegDecode, RefusedFilesReportTheirCodes) {
  const std::string good = EncodeJpeg(8, 8, 3, JCS_RGB, std::vector<uint8_t>(8 * 8 * 3, 90));
  struct Case {
    const char* what;
    std::string file;
    int code;
  } cases[] = {
      {"empty file", "", kErrJpegDecode},
      {"not a JPEG", "GIF89a and some more bytes", kErrJpegDecode},
      {"cut inside the header", good.substr(0, 120), kErrJpegDecode},
      {"CMYK", EncodeJpeg(8, 8, 4, JCS_CMYK, std::vector<uint8_t>(8 * 8 * 4, 50)), kErrJpegDecode},
      {"8193 wide", EncodeJpeg(8193, 1, 1, JCS_GRAYSCALE, std::vector<uint8_t>(8193, 7)),
       kErrImageTooLarge},
      {"8193 high", EncodeJpeg(1, 8193, 1, JCS_GRAYSCALE, std::vector<uint8_t>(8193, 7)),
       kErrImageTooLarge},
  };
  // The oversized pictures are one pixel across in the other direction, so each side's limit is
  // tested by itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.file, kFormatJpeg), -1);
    EXPECT_EQ(code, c.code);
  }
}

}  // namespace
