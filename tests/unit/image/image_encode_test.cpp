// The BMP, PNG and JPEG writers, read back with our own decoders: BMP and PNG give the same
// pixels with and without alpha at widths that need row padding, JPEG stays within an error
// that depends on its quality, and sizes, levels and qualities out of range are refused.
#include <climits>
#include <cstdlib>

#include "core/byte_order.h"
#include "gfx/image/image_encode.h"
#include "image_test_util.h"

namespace {

using namespace image_test;

using ImageEncode = ImageTest;

std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every channel varies independently across the picture, alpha included (0 and 255 among
// the values), so a swapped channel, a flipped row or a lost alpha byte shows.
std::vector<uint32_t> Varied(int width, int height) {
  std::vector<uint32_t> pixels;
  uint32_t state = 0x9E3779B9u;
  for (int i = 0; i < width * height; ++i) {
    state = state * 1664525u + 1013904223u;
    pixels.push_back(state ^ (state >> 16) ^ uint32_t(i));
  }
  pixels[0] = Px(10, 20, 30, 0);  // alpha 0 with a colour that must survive
  if (pixels.size() > 1) pixels[1] = Px(200, 100, 50, 255);
  return pixels;
}

// A smooth picture: colour ramps across and down, alpha that the JPEG writer must ignore.
std::vector<uint32_t> Gradient(int width, int height) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      pixels.push_back(Px(uint8_t(x * 255 / (width - 1)), uint8_t(y * 255 / (height - 1)),
                          uint8_t(128 + (x - y) / 4), uint8_t(x * 7)));
    }
  return pixels;
}

uint32_t Opaque(uint32_t pixel) { return pixel | 0xFF000000u; }

TEST_F(ImageEncode, LosslessFormatsDecodeToTheSamePixels) {
  struct Writer {
    const char* what;
    int format;
    bool withAlpha;
    int level;  // PNG only
  } writers[] = {
      {"bmp 24-bit", kFormatBmp, false, 0}, {"bmp 32-bit", kFormatBmp, true, 0},
      {"png rgb level 0", kFormatPng, false, 0}, {"png rgb level 9", kFormatPng, false, 9},
      {"png rgba level 0", kFormatPng, true, 0}, {"png rgba level 6", kFormatPng, true, 6},
  };
  // Widths 1, 3 and 7 leave 24-bit rows 3, 9 and 21 bytes long before their padding.
  const int sizes[][2] = {{1, 1}, {1, 4}, {3, 2}, {7, 5}, {8, 3}, {33, 17}};
  for (const Writer& w : writers)
    for (const auto& size : sizes) {
      const int width = size[0], height = size[1];
      SCOPED_TRACE(std::string(w.what) + " " + std::to_string(width) + "x" + std::to_string(height));
      const std::vector<uint32_t> pixels = Varied(width, height);
      std::vector<uint8_t> file(5, 0xEE);  // an earlier file in the vector is replaced
      const int result = w.format == kFormatBmp
                             ? EncodeBmp(pixels.data(), width, height, w.withAlpha, &file)
                             : EncodePng(pixels.data(), width, height, w.withAlpha, w.level, &file);
      ASSERT_EQ(result, 0);
      ASSERT_EQ(Decode(Str(file), w.format), 0) << code;
      ASSERT_EQ(picture.width, width);
      ASSERT_EQ(picture.height, height);
      EXPECT_EQ(picture.hasAlpha, w.withAlpha ? 1 : 0);
      std::vector<uint32_t> expected = pixels;
      if (!w.withAlpha) {
        for (uint32_t& p : expected) p = Opaque(p);
      }
      EXPECT_EQ(std::vector<uint32_t>(picture.pixels, picture.pixels + width * height), expected);
    }
}

// The decoder reads 32-bit rows whatever their masks say, so the header fields that other
// viewers go by are checked here: a plain 24-bit file, and a 32-bit one whose masks name the
// alpha byte.
TEST_F(ImageEncode, BmpHeadersDescribeTheRows) {
  struct Case {
    bool withAlpha;
    uint32_t headerSize, bitCount, compression, rowBytes;
  } cases[] = {
      {false, 40, 24, 0, 12},  // 3 pixels: 9 bytes padded to 12
      {true, 124, 32, 3, 12},  // BITMAPV5HEADER, BI_BITFIELDS
  };
  const std::vector<uint32_t> pixels = Varied(3, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withAlpha ? "with alpha" : "without alpha");
    std::vector<uint8_t> file;
    ASSERT_EQ(EncodeBmp(pixels.data(), 3, 2, c.withAlpha, &file), 0);
    const uint32_t offset = 14 + c.headerSize;
    ASSERT_EQ(file.size(), offset + 2 * c.rowBytes);
    const uint8_t* f = file.data();
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(LoadLe32(f + 2), file.size());
    EXPECT_EQ(LoadLe32(f + 10), offset);
    EXPECT_EQ(LoadLe32(f + 14), c.headerSize);
    EXPECT_EQ(int32_t(LoadLe32(f + 22)), 2) << "positive height: bottom-up";
    EXPECT_EQ(LoadLe16(f + 26), 1);
    EXPECT_EQ(LoadLe16(f + 28), c.bitCount);
    EXPECT_EQ(LoadLe32(f + 30), c.compression);
    EXPECT_EQ(LoadLe32(f + 34), 2 * c.rowBytes);
    // The bottom row comes first.
    EXPECT_EQ(f[offset], uint8_t(pixels[3]));
    if (c.withAlpha) {
      EXPECT_EQ(LoadLe32(f + 54), 0x00FF0000u) << "red mask";
      EXPECT_EQ(LoadLe32(f + 58), 0x0000FF00u) << "green mask";
      EXPECT_EQ(LoadLe32(f + 62), 0x000000FFu) << "blue mask";
      EXPECT_EQ(LoadLe32(f + 66), 0xFF000000u) << "alpha mask";
    } else {
      for (uint32_t pad = 9; pad < 12; ++pad) EXPECT_EQ(f[offset + pad], 0) << "padding";
    }
  }
}

TEST_F(ImageEncode, PngLevelZeroStoresWhatLevelNineCompresses) {
  const std::vector<uint32_t> pixels = Gradient(64, 64);
  std::vector<uint8_t> stored, packed;
  ASSERT_EQ(EncodePng(pixels.data(), 64, 64, true, 0, &stored), 0);
  ASSERT_EQ(EncodePng(pixels.data(), 64, 64, true, 9, &packed), 0);
  EXPECT_GT(stored.size(), 64u * 64u * 4u) << "level 0 keeps every sample byte";
  EXPECT_LT(packed.size() * 4, stored.size());
}

// Mean absolute difference over the colour channels; every decoded pixel must be opaque.
double MeanColourError(const DecodedPicture& picture, const std::vector<uint32_t>& pixels) {
  double total = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t got = picture.pixels[i];
    EXPECT_EQ(got >> 24, 255u) << "pixel " << i;
    for (int shift = 0; shift < 24; shift += 8) {
      total += std::abs(int(got >> shift & 0xFF) - int(pixels[i] >> shift & 0xFF));
    }
  }
  return total / double(pixels.size() * 3);
}

TEST_F(ImageEncode, JpegErrorShrinksWithQuality) {
  // Odd sizes: partial blocks and a chroma row and column without a partner.
  const int width = 61, height = 47;
  const std::vector<uint32_t> pixels = Gradient(width, height);
  struct Case {
    int quality;
    double meanError;
  } cases[] = {{100, 1.0}, {90, 1.5}, {50, 3.0}, {1, 30.0}};
  size_t previousSize = SIZE_MAX;
  for (const Case& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality));
    std::vector<uint8_t> file;
    ASSERT_EQ(EncodeJpeg(pixels.data(), width, height, c.quality, &file), 0);
    EXPECT_LT(file.size(), previousSize);
    previousSize = file.size();
    ASSERT_EQ(Decode(Str(file), kFormatJpeg), 0) << code;
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    EXPECT_LE(MeanColourError(picture, pixels), c.meanError);
  }
}

TEST_F(ImageEncode, BadArgumentsAreRefusedWithAnEmptyFile) {
  const std::vector<uint32_t> pixels(8192, Px(1, 2, 3));
  struct Case {
    const char* what;
    const uint32_t* pixels;
    int width, height, level, quality;
  } cases[] = {
      {"zero width", pixels.data(), 0, 1, 6, 90},
      {"zero height", pixels.data(), 1, 0, 6, 90},
      {"negative width", pixels.data(), -4, 2, 6, 90},
      {"width over the limit", pixels.data(), 8193, 1, 6, 90},
      {"height over the limit", pixels.data(), 1, 8193, 6, 90},
      {"both at INT_MAX", pixels.data(), INT_MAX, INT_MAX, 6, 90},
      {"no pixels", nullptr, 1, 1, 6, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file(3, 1);
    EXPECT_EQ(EncodeBmp(c.pixels, c.width, c.height, true, &file), -1);
    EXPECT_TRUE(file.empty());
    file.assign(3, 1);
    EXPECT_EQ(EncodePng(c.pixels, c.width, c.height, false, c.level, &file), -1);
    EXPECT_TRUE(file.empty());
    file.assign(3, 1);
    EXPECT_EQ(EncodeJpeg(c.pixels, c.width, c.height, c.quality, &file), -1);
    EXPECT_TRUE(file.empty());
  }
  std::vector<uint8_t> file;
  for (int level : {-1, 10}) EXPECT_EQ(EncodePng(pixels.data(), 1, 1, true, level, &file), -1) << level;
  for (int quality : {0, 101}) EXPECT_EQ(EncodeJpeg(pixels.data(), 1, 1, quality, &file), -1) << quality;
  EXPECT_EQ(EncodeBmp(pixels.data(), 1, 1, false, nullptr), -1);
}

TEST_F(ImageEncode, PicturesAtTheSizeLimitAreWritten) {
  const std::vector<uint32_t> pixels(8192, Px(40, 80, 120));
  const int sizes[][2] = {{8192, 1}, {1, 8192}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    std::vector<uint8_t> bmp, png, jpeg;
    EXPECT_EQ(EncodeBmp(pixels.data(), size[0], size[1], false, &bmp), 0);
    EXPECT_EQ(EncodePng(pixels.data(), size[0], size[1], false, 6, &png), 0);
    EXPECT_EQ(EncodeJpeg(pixels.data(), size[0], size[1], 75, &jpeg), 0);
    ASSERT_EQ(Decode(Str(jpeg), kFormatJpeg), 0) << code;
    EXPECT_EQ(picture.width, size[0]);
    EXPECT_EQ(picture.height, size[1]);
  }
}

}  // namespace
