// BMP files written by the tests: every supported bit count with row padding and palettes,
// and the refusals with their codes.
#include <functional>

#include "image_test_util.h"

namespace {

using namespace image_test;

using BmpDecode = ImageTest;

// Palette entries as the file stores them (B, G, R, reserved 0) and as pixels.
uint32_t FileEntry(uint8_t r, uint8_t g, uint8_t b) { return Px(r, g, b, 0); }

struct BmpCase {
  const char* what;
  int width, height, bitCount;
  std::vector<uint32_t> palette;  // file entries
  std::vector<std::string> rows;  // top-down, unpadded
  std::vector<uint32_t> expected; // top-down pixels
  uint8_t hasAlpha;
};

std::vector<BmpCase> Cases() {
  const uint32_t red = Px(255, 0, 0), blue = Px(0, 0, 255), white = Px(255, 255, 255);
  const uint32_t k0 = FileEntry(255, 0, 0), k1 = FileEntry(0, 0, 255), k2 = FileEntry(255, 255, 255);
  std::vector<BmpCase> cases;
  // 1 bit: width 10 -> 2 bytes of bits, a 4-byte row; most significant bit first.
  cases.push_back({"1-bit", 10, 2, 1, {k0, k1},
                   {std::string("\xA0\x40", 2), std::string("\x00\xC0", 2)},
                   {blue, red, blue, red, red, red, red, red, red, blue,
                    red, red, red, red, red, red, red, red, blue, blue}, 0});
  // 4 bit: width 3 -> high nibble first.
  cases.push_back({"4-bit", 3, 2, 4, {k0, k1, k2},
                   {std::string("\x01\x20", 2), std::string("\x22\x10", 2)},
                   {red, blue, white, white, white, blue}, 0});
  // 8 bit: width 3 -> 3 bytes padded to 4.
  cases.push_back({"8-bit", 3, 2, 8, {k0, k1, k2},
                   {std::string("\x02\x01\x00", 3), std::string("\x00\x00\x02", 3)},
                   {white, blue, red, red, red, white}, 0});
  // 24 bit: width 3 -> 9 bytes in a 12-byte row; bytes B, G, R.
  cases.push_back({"24-bit", 3, 2, 24, {},
                   {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9),
                    std::string("\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12", 9)},
                   {Px(3, 2, 1), Px(6, 5, 4), Px(9, 8, 7), Px(12, 11, 10), Px(15, 14, 13),
                    Px(18, 17, 16)}, 0});
  // 32 bit: the fourth byte is alpha; alpha 0 becomes the transparent colour.
  cases.push_back({"32-bit", 2, 2, 32, {},
                   {std::string("\x01\x02\x03\x80\x04\x05\x06\x00", 8),
                    std::string("\x07\x08\x09\xFF\x00\x00\x00\x00", 8)},
                   {Px(3, 2, 1, 0x80), kTransparentPixel, Px(9, 8, 7), kTransparentPixel}, 1});
  return cases;
}

TEST_F(BmpDecode, EveryBitCountDecodesTopDownWithItsPalette) {
  for (const BmpCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    AddFile("pic.bmp", MakeBmp(c.width, c.height, c.bitCount, c.palette, c.rows));
    ASSERT_EQ(Load("pic"), 0) << code;
    EXPECT_EQ(code, 0);
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.hasAlpha, c.hasAlpha);
    std::vector<uint32_t> got(picture.pixels, picture.pixels + c.width * c.height);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(BmpDecode, ColoursUsedLimitsThePaletteAndUnsetEntriesAreTransparent) {
  // Eight-bit file with two palette entries announced; index 5 has no entry.
  std::string bmp = MakeBmp(3, 1, 8, {FileEntry(1, 2, 3), FileEntry(4, 5, 6)},
                            {std::string("\x01\x05\x00", 3)}, 2);
  ASSERT_EQ(Decode(bmp, kFormatBmp), 0);
  EXPECT_EQ(At(0, 0), Px(4, 5, 6));
  EXPECT_EQ(At(1, 0), 0u) << "no entry: all bytes 0 (the load turns it grey)";
  EXPECT_EQ(At(2, 0), Px(1, 2, 3));
}

TEST_F(BmpDecode, SixteenBitFilesAreNotDecodedAndStayTransparent) {
  AddFile("pic.bmp", MakeBmp(2, 2, 16, {}, {"\x1F\x00\x1F\x00", "\x1F\x00\x1F\x00"}));
  ASSERT_EQ(Load("pic.bmp"), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(picture.hasAlpha, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(picture.pixels[i], kTransparentPixel);
}

TEST_F(BmpDecode, RefusedFilesReportTheirCodes) {
  const std::string good =
      MakeBmp(4, 2, 8, {FileEntry(1, 1, 1)}, {std::string(4, '\0'), std::string(4, '\0')});
  auto patch = [](size_t offset, uint32_t value) {
    return [=](std::string* b) { Put32(b, offset, value); };
  };
  auto cut = [](size_t length) { return [=](std::string* b) { b->resize(length); }; };
  struct Refusal {
    const char* what;
    std::function<void(std::string*)> change;
    int expected;
  } refusals[] = {
      {"no BM", [](std::string* b) { (*b)[1] = 'X'; }, kErrBmpSignature},
      {"one byte", cut(1), kErrBmpSignature},
      {"pixel-data offset 10", patch(10, 10), kErrBmpDataOffset},
      {"pixel data beyond the file", patch(10, 1000), kErrBmpDataOffset},
      {"cut inside the pixel rows", cut(60), kErrBmpDataOffset},
      {"cut inside the headers", cut(40), kErrBmpDataOffset},
      {"palette past the end",
       [](std::string* b) {  // 256 entries announced, one present, pixel data in the headers
         Put32(b, 46, 0);
         Put32(b, 10, 11);
         b->resize(58);
       },
       kErrBmpDataOffset},
      {"width 8193", patch(18, 8193), kErrImageTooLarge},
      {"height 8193", patch(22, 8193), kErrImageTooLarge},
      {"width 0", patch(18, 0), kErrImageTooLarge},
      {"height 0", patch(22, 0), kErrImageTooLarge},
      {"negative width", patch(18, uint32_t(-4)), kErrImageTooLarge},
      {"top-down (negative height)", patch(22, uint32_t(-2)), kErrBmpTopDown},
      {"top-down and tall", patch(22, uint32_t(-9000)), kErrBmpTopDown},
      {"run-length 8-bit", patch(30, 1), kErrBmpCompressed},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    std::string bytes = good;
    r.change(&bytes);
    EXPECT_EQ(Decode(bytes, kFormatBmp), -1);
    EXPECT_EQ(code, r.expected);
  }
  // A 4-bit file with run-length compression is refused too; a 24-bit one is not checked.
  std::string rle4 = MakeBmp(2, 1, 4, {FileEntry(1, 1, 1)}, {std::string(1, '\0')});
  Put32(&rle4, 30, 2);
  EXPECT_EQ(Decode(rle4, kFormatBmp), -1);
  EXPECT_EQ(code, kErrBmpCompressed);
  std::string bitfields24 = MakeBmp(1, 1, 24, {}, {std::string(3, '\x7F')});
  Put32(&bitfields24, 30, 3);
  EXPECT_EQ(Decode(bitfields24, kFormatBmp), 0);
  EXPECT_EQ(At(0, 0), Px(0x7F, 0x7F, 0x7F));
}

}  // namespace
