// Damaged files of every format: cut at every length and with bytes changed at random (seeded,
// so every run tries the same files). Each decode either succeeds or fails through its
// report; none reads or writes outside its buffers (the sanitizer build checks that).
#include <random>
#include <set>

#include "gfx/image/gif_decode.h"
#include "gfx/image/image_strip.h"
#include "gfx/layer_commands.h"
#include "gfx/layer_tree.h"
#include "image_test_util.h"
#include "jpeg_test_util.h"

namespace {

using namespace image_test;

struct Seed {
  const char* what;
  int format;
  std::string bytes;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 16; ++i) palette.push_back(Px(uint8_t(i * 16), 0, uint8_t(255 - i), 0));
  seeds.push_back({"bmp 4-bit", kFormatBmp,
                   MakeBmp(7, 3, 4, palette, {"\x01\x23\x45\x60", "\x78\x9A\xBC\xD0", "\xEF\x01\x23\x40"})});
  seeds.push_back({"bmp 24-bit", kFormatBmp, MakeBmp(3, 2, 24, {}, {std::string(9, 'a'), std::string(9, 'b')})});
  for (const char* png : {"basi3p02", "basn6a16", "tbbn0g04", "s09i3p02", "basi2c08"}) {
    seeds.push_back({png, kFormatPng, ReadFile(Fixture("pngsuite/png/") + png + ".png")});
  }
  std::vector<uint8_t> samples;
  for (int i = 0; i < 16 * 16 * 3; ++i) samples.push_back(uint8_t(i * 7));
  seeds.push_back({"jpeg baseline", kFormatJpeg, EncodeJpeg(16, 16, 3, JCS_RGB, samples, 80)});
  seeds.push_back({"jpeg progressive", kFormatJpeg, EncodeJpeg(16, 16, 3, JCS_RGB, samples, 80, true)});
  seeds.push_back({"jpeg grey", kFormatJpeg,
                   EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, std::vector<uint8_t>(samples.begin(), samples.begin() + 256), 80)});
  for (const char* gif : {"interlace", "animation", "large-codes", "loop-buffer", "local-color-table"}) {
    seeds.push_back({gif, kFormatGif, ReadFile(Fixture("gifsuite/") + gif + ".gif")});
  }
  return seeds;
}

// Codes a failed decode of each format may end with.
const std::set<int> kAllowed[] = {
    {},
    {kErrBmpSignature, kErrBmpDataOffset, kErrBmpCompressed, kErrImageTooLarge, kErrBmpTopDown,
     kErrOutOfMemory},
    {kErrPngDecode, kErrImageTooLarge, kErrOutOfMemory},
    {kErrJpegDecode, kErrImageTooLarge, kErrOutOfMemory},
    {kErrGifDecode, kErrImageTooLarge, kErrOutOfMemory},
};

// The damaged copies of a file: every cut of the first 600 bytes (then every 37th), and 300
// copies with one to four bytes replaced.
std::vector<std::string> Damaged(const std::string& bytes, uint32_t seed) {
  std::vector<std::string> out;
  for (size_t length = 0; length < bytes.size(); length += length < 600 ? 1 : 37) {
    out.push_back(bytes.substr(0, length));
  }
  std::mt19937 rng(seed);
  for (int i = 0; i < 300; ++i) {
    std::string copy = bytes;
    int changes = 1 + int(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      // Headers are where offsets and sizes live: half of the changes go to the first 64 bytes.
      size_t at = rng() % 2 ? rng() % std::min<size_t>(64, copy.size()) : rng() % copy.size();
      copy[at] = char(rng() % 4 ? rng() & 0xFF : (rng() % 2 ? 0xFF : 0x00));
    }
    out.push_back(copy);
  }
  return out;
}

using CorruptInput = ImageTest;

TEST_F(CorruptInput, DamagedFilesDecodeOrFailThroughTheirReport) {
  uint32_t seedNumber = 1;
  for (const Seed& seed : Seeds()) {
    SCOPED_TRACE(seed.what);
    ASSERT_EQ(Decode(seed.bytes, seed.format), 0) << "the undamaged file decodes, " << code;
    int failures = 0;
    for (const std::string& file : Damaged(seed.bytes, seedNumber++)) {
      int result = Decode(file, seed.format);
      if (result == 0) continue;
      ++failures;
      ASSERT_EQ(result, -1);
      ASSERT_TRUE(kAllowed[seed.format].count(code)) << code;
    }
    EXPECT_GT(failures, 0);
  }
}

TEST_F(CorruptInput, DamagedImageStripsLoadAndShowSafely) {
  ASSERT_EQ(CreateLayerTree(), 0);
  ObjectNode* node = CreateObjectNode(gLayers.root, "W0/strip", false, 1);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(NewLayerRecord(node), nullptr);
  std::vector<uint8_t> samples(8 * 8 * 3, 77);
  StripFrame frame = {EncodeJpeg(8, 8, 3, JCS_RGB, samples, 80),
                      EncodeJpeg(8, 8, 1, JCS_GRAYSCALE, std::vector<uint8_t>(64, 9), 80)};
  const std::string strip = MakeStrip({frame, frame}, 1);
  int shown = 0;
  for (const std::string& file : Damaged(strip, 99)) {
    AddFile("s.qst", file);
    if (LoadImageStrip("s.qst") != 0) continue;
    for (int i = 0; i < ImageStripFrameCount() && i < 4; ++i) shown += ShowImageStripFrame(node, i) == 0;
  }
  EXPECT_GT(shown, 0);
}

}  // namespace
