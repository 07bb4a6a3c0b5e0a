// PNG against the public PngSuite: every file libpng reads matches the suite's reference RGBA
// after our own rules (B, G, R order; 16-bit samples keep their high byte; gamma corrected for
// a 2.2 screen when the file has a gamma chunk; alpha-0 pixels become the transparent colour;
// hasAlpha only for grey-alpha and RGBA files); the corrupt files fail with 100200.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "image_test_util.h"

namespace {

using namespace image_test;
namespace fs = std::filesystem;

using PngSuite = ImageTest;

const std::string kSuite = Fixture("pngsuite");

// The numbers of a JSON array of integers.
std::vector<long> ReadJsonArray(const std::string& path) {
  std::string text = ReadFile(path);
  std::vector<long> values;
  const char* p = text.c_str();
  while (*p) {
    if (*p >= '0' && *p <= '9') {
      char* end;
      values.push_back(strtol(p, &end, 10));
      p = end;
    } else {
      ++p;
    }
  }
  return values;
}

struct PngFacts {
  int bitDepth = 0, colourType = 0;
  double gamma = 0;  // 0: no gamma chunk
};

// Header fields and the gamma chunk, read by walking the chunks.
PngFacts ReadFacts(const std::string& bytes) {
  PngFacts facts;
  facts.bitDepth = uint8_t(bytes[24]);
  facts.colourType = uint8_t(bytes[25]);
  for (size_t p = 8; p + 12 <= bytes.size();) {
    auto be32 = [&](size_t at) {
      return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
             uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    uint32_t length = be32(p);
    if (bytes.compare(p + 4, 4, "gAMA") == 0) facts.gamma = be32(p + 8) / 100000.0;
    p += 12 + size_t(length);
  }
  return facts;
}

// The range of acceptable 8-bit results for a reference sample `v` of `depth` bits with the
// gamma exponent `exponent` (0: none). Uncorrected and 8-bit corrected samples are exact;
// libpng corrects 16-bit samples at their top 11 bits while reducing them to 8, so those may
// land one step to either side of the exact value of a neighbouring 11-bit input.
std::pair<int, int> ExpectedSample(long v, int depth, double exponent) {
  if (exponent == 0) {
    int value = depth == 16 ? int(v >> 8) : int(v);
    return {value, value};
  }
  auto correct = [&](double linear) {
    return int(std::floor(255 * std::pow(std::clamp(linear, 0.0, 1.0), exponent) + 0.5));
  };
  if (depth != 16) {
    int value = correct(v / 255.0);
    return {value, value};
  }
  const double step = 32 / 65535.0;
  return {correct(v / 65535.0 - step) - 1, correct(v / 65535.0 + step) + 1};
}

TEST_F(PngSuite, EveryReadableFileMatchesTheReferencePixels) {
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(kSuite + "/png")) {
    const std::string stem = entry.path().stem().string();
    if (stem[0] == 'x') continue;
    SCOPED_TRACE(stem);
    const std::string bytes = ReadFile(entry.path().string());
    const PngFacts facts = ReadFacts(bytes);
    const std::vector<long> reference = ReadJsonArray(kSuite + "/json/" + stem + ".json");

    AddFile(stem + ".png", bytes);
    ASSERT_EQ(Load(stem.c_str()), 0) << code;
    ASSERT_EQ(size_t(picture.width) * size_t(picture.height) * 4, reference.size());
    const bool alphaType = facts.colourType == 4 || facts.colourType == 6;
    EXPECT_EQ(picture.hasAlpha, alphaType ? 1 : 0);

    // libpng leaves a correction within 5% of none undone.
    const double product = facts.gamma * double(2.2f);
    const double exponent = facts.gamma != 0 && std::fabs(product - 1) >= 0.05 ? 1 / product : 0;
    int mismatches = 0;
    for (size_t i = 0; i < reference.size() / 4 && mismatches < 5; ++i) {
      const uint32_t got = picture.pixels[i];
      const long* ref = &reference[4 * i];
      bool ok;
      if (ref[3] == 0) {
        ok = got == kTransparentPixel;
      } else {
        int channels[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
        ok = int(got >> 24) == int(facts.bitDepth == 16 ? ref[3] >> 8 : ref[3]);
        for (int c = 0; c < 3; ++c) {
          auto [low, high] = ExpectedSample(ref[c], facts.bitDepth, exponent);
          ok = ok && channels[c] >= low && channels[c] <= high;
        }
      }
      if (!ok) {
        ++mismatches;
        ADD_FAILURE() << "pixel " << i << ": got 0x" << std::hex << got << std::dec << ", reference "
                      << ref[0] << " " << ref[1] << " " << ref[2] << " " << ref[3];
      }
    }
    FreeDecodedPicture(&picture);
    fs::remove(game / (stem + ".png"));
    ++compared;
  }
  EXPECT_EQ(compared, 161);
}

TEST_F(PngSuite, CorruptFilesFailWithTheLibraryCode) {
  int corrupt = 0;
  for (const auto& entry : fs::directory_iterator(kSuite + "/png")) {
    const std::string stem = entry.path().stem().string();
    if (stem[0] != 'x') continue;
    SCOPED_TRACE(stem);
    EXPECT_EQ(Decode(ReadFile(entry.path().string()), kFormatPng), -1);
    EXPECT_EQ(code, kErrPngDecode);
    ++corrupt;
  }
  EXPECT_EQ(corrupt, 14);
}

}  // namespace
