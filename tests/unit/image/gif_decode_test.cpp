// GIF: the public GIF suite's expected first frames, and files built here for the frame table,
// interlacing, transparency and the limits.
#include <filesystem>
#include <fstream>
#include <map>

#include "gfx/image/gif_decode.h"
#include "image_test_util.h"

namespace {

using namespace image_test;
namespace fs = std::filesystem;

using GifDecode = ImageTest;

const std::string kSuite = Fixture("gifsuite");

// The [config] and [frame0] values of a suite test description.
std::map<std::string, std::string> ReadConf(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // For "[frame0]" the closing bracket is at position 7, so six characters from position 1
      // give "frame0".
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    // The line is split at the first " = ", so a later one stays in the value: "width = 8" under
    // [config] is stored as "config.width" with the value "8". The offset 3 below is the length of
    // this separator.
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    // The section goes into the key, so a name that occurs in both sections keeps two values.
    // Lines of other sections are dropped.
    if (section == "config" || section == "frame0") {
      values[section + "." + line.substr(0, eq)] = line.substr(eq + 3);
    }
  }
  // A description that cannot be opened gives an empty map, not an error; the caller notices only
  // through the missing keys.
  return values;
}

// Files whose outcome differs from "decodes to its first expected frame", and why.
struct Special {
  int code;  // the report the load ends with (0: it succeeds, the picture is not compared)
  const char* why;
};
// Keyed by the name of the .conf file without its extension. An entry here takes the file out of
// the pixel comparison and out of the count that the suite test checks at its end.
const std::map<std::string, Special> kSpecial = {
    {"max-width", {kErrImageTooLarge, "screen 65535 wide, over the 8192 limit"}},
    {"max-height", {kErrImageTooLarge, "screen 65535 high, over the 8192 limit"}},
    {"max-size", {kErrImageTooLarge, "screen 65535 x 65535"}},
    {"zero-width", {kErrImageTooLarge, "empty screen"}},
    {"zero-height", {kErrImageTooLarge, "empty screen"}},
    {"zero-size", {kErrImageTooLarge, "empty screen"}},
    {"invalid-code", {kErrGifDecode, "a code not yet defined"}},
    {"overflow-codes", {kErrGifDecode, "minimum code size 12"}},
    {"overflow-codes-max", {kErrGifDecode, "minimum code size 255"}},
    {"image-zero-width", {kErrGifDecode, "the image has no data; its trailer is read as the code size"}},
    {"image-zero-height", {kErrGifDecode, "the file ends inside the image"}},
    {"image-zero-size", {kErrGifDecode, "the file ends inside the local colour table"}},
    {"invalid-colors", {0, "indices past the colour table draw the table's zero entries"}},
    {"plain-text", {0, "the plain-text extension is read over, the image is drawn"}},
    // The picture shows the first image; these build their first frame from several images.
    {"images-combine", {0, "first frame made of four images"}},
    {"images-overlap", {0, "first frame made of two images"}},
    {"high-color", {0, "first frame made of four images with their own tables"}},
    {"animation-multi-image", {0, "first frame made of two images"}},
    {"animation-multi-image-explicit-zero-delay", {0, "first frame made of two images"}},
    {"dispose-restore-previous", {0, "first frame made of two images"}},
};

// Walks the .conf descriptions, decodes the GIF that each one names, and either checks the listed
// outcome or compares size and pixels with the raw RGBA file of frame 0.
TEST_F(GifDecode, TheSuitesFilesGiveTheirFirstFrame) {
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(kSuite)) {
    if (entry.path().extension() != ".conf") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    auto conf = ReadConf(entry.path().string());
    const std::string bytes = ReadFile(kSuite + "/" + conf["config.input"]);
    const int result = Decode(bytes, kFormatGif);
    auto special = kSpecial.find(name);
    if (special != kSpecial.end()) {
      EXPECT_EQ(code, special->second.code) << special->second.why;
      EXPECT_EQ(result, special->second.code ? -1 : 0);
      // The continue passes over the release at the end of the loop body, so a listed file frees
      // its picture here.
      FreeDecodedPicture(&picture);
      continue;
    }
    // Checked before the lookups below, because operator[] on the map would quietly add an empty
    // name for a missing key.
    ASSERT_TRUE(conf.count("frame0.pixels")) << "a file without frames needs its outcome listed";
    ASSERT_EQ(result, 0) << code;
    // Decode leaves clear pixels at zero, while the expected list writes them as
    // kTransparentPixel, so the decoded pixels are converted before the comparison.
    ApplyTransparentColour(picture.pixels, size_t(picture.width) * size_t(picture.height));
    EXPECT_EQ(std::to_string(picture.width), conf["config.width"]);
    EXPECT_EQ(std::to_string(picture.height), conf["config.height"]);
    const std::string rgba = ReadFile(kSuite + "/" + conf["frame0.pixels"]);
    // This guards both reads below: the loop takes four bytes at a time, and the number of
    // expected pixels decides how many are copied out of the picture. A 2 x 3 picture needs 24
    // bytes and gives 6 pixels.
    ASSERT_EQ(rgba.size(), size_t(picture.width) * size_t(picture.height) * 4);
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      const uint8_t* p = U8(rgba) + i;
      // With alpha 0 the colour bytes of the expected file are ignored, as such pixels all become
      // one value.
      expected.push_back(p[3] == 0 ? kTransparentPixel : Px(p[0], p[1], p[2], p[3]));
    }
    std::vector<uint32_t> got(picture.pixels, picture.pixels + expected.size());
    EXPECT_EQ(got, expected);
    FreeDecodedPicture(&picture);
    ++compared;
  }
  // Without the count, a directory that lost files would still pass. The number has to change when
  // a suite file is added or when one moves into or out of kSpecial.
  EXPECT_EQ(compared, 64) << "every file of the suite is compared or listed";
}

// A 16 x 10 picture of indices with a transparent index, interlaced or not.
std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> indices;
  // Rows 0 to 4 start with the indices 0, 3, 1, 4, 2, and then the pattern repeats. Two rows are
  // equal only when they are a multiple of five apart, so most misplaced interlaced rows show up
  // as wrong pixels.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) indices.push_back(uint8_t((x + 3 * y) % 5));
  return indices;
}

// Both storage orders must give the same top-down picture, so one expectation serves the two
// rounds.
TEST_F(GifDecode, InterlacedRowsAndTheTransparentIndex) {
  const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456};
  const std::vector<uint8_t> indices = Pattern(16, 10);
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    AddFile("anim.gif", GifHeader(16, 10, colours) + GifControl(0, true, 0, 3) +
                            GifImage(0, 0, 16, 10, indices, interlaced) + ";");
    ASSERT_EQ(Load("anim"), 0) << code;
    EXPECT_EQ(picture.hasAlpha, 1);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint8_t index = indices[size_t(y * 16 + x)];
        const uint32_t c = colours[index];
        // The colours are packed as 0xRRGGBB and the casts keep the low byte: 0x123456 becomes
        // Px(0x12, 0x34, 0x56). Index 3 is white in the table, so a decoder that ignored
        // transparency would fail here.
        const uint32_t expected =
            index == 3 ? kTransparentPixel : Px(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        ASSERT_EQ(At(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST_F(GifDecode, TheFrameTableKeepsEveryImageWithItsOwnValues) {
  const std::vector<uint32_t> global = {0x000000, 0xFF0000};
  const std::vector<uint32_t> local = {0x00FF00, 0x0000FF};
  // The third image has no graphic control extension of its own, and its expected row carries the
  // values of the second one: disposal 1, delay 40, transparent index 1. It also overhangs the 8 x
  // 6 screen, yet the table must keep its full 4 x 4 size.
  std::string gif = GifHeader(8, 6, global, 0) + GifLoop(7) +
                    GifControl(2, false, 25, 0) + GifImage(1, 2, 3, 2, {1, 0, 1, 0, 1, 0}) +
                    GifControl(1, true, 40, 1) +
                    GifImage(0, 0, 2, 2, {0, 1, 1, 0}, false, local, 0) +
                    GifImage(6, 5, 4, 4, std::vector<uint8_t>(16, 1)) + ";";
  ASSERT_EQ(Decode(gif, kFormatGif), 0) << code;
  // Must stop the test on a mismatch, since the loop below indexes three frames.
  ASSERT_EQ(GifFrameCount(picture.gifFrames), 3);
  auto* table = static_cast<GifFrameTable*>(picture.gifFrames);
  struct Expected {
    int32_t left, top, width, height, disposal, transparent, delay, transparentIndex, loops;
    uint32_t colour1;  // entry 1 of the frame's table
  } expected[] = {
      {1, 2, 3, 2, 2, 0, 25, 0, 7, 0xFF0000},
      {0, 0, 2, 2, 1, 1, 40, 1, 7, 0x0000FF},
      {6, 5, 4, 4, 1, 1, 40, 1, 7, 0xFF0000},  // the local table was that image's only
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const GifFrame* f = table->frames[i];
    const Expected& e = expected[i];
    EXPECT_EQ(f->left, e.left);
    EXPECT_EQ(f->top, e.top);
    EXPECT_EQ(f->width, e.width);
    EXPECT_EQ(f->height, e.height);
    EXPECT_EQ(f->disposal, e.disposal);
    EXPECT_EQ(f->transparent, e.transparent);
    EXPECT_EQ(f->delay, e.delay);
    EXPECT_EQ(f->transparentIndex, e.transparentIndex);
    EXPECT_EQ(f->loopCount, e.loops);
    // A table entry is three bytes, red first, so entry 1 occupies bytes 3 to 5.
    EXPECT_EQ(uint32_t(f->colours[3] << 16 | f->colours[4] << 8 | f->colours[5]), e.colour1);
  }
  // Indices are kept one byte per pixel, row after row, so the 3 x 2 frame has six.
  const uint8_t* first = GifFrameIndices(table->frames[0]);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 6), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));
  // The picture is the screen with the first frame at (1, 2); the rest is left clear.
  EXPECT_EQ(picture.width, 8);
  EXPECT_EQ(picture.height, 6);
  EXPECT_EQ(At(1, 2), Px(255, 0, 0));
  // Index 0 is opaque black here, which differs from the zero bytes of a pixel that no image
  // covers.
  EXPECT_EQ(At(2, 2), Px(0, 0, 0));
  // Column 1 of the frame's second row: index 1 * 3 + 1 = 4 in the list, which holds 1, red.
  EXPECT_EQ(At(2, 3), Px(255, 0, 0));
  EXPECT_EQ(At(0, 0), 0u);
  // The frame covers columns 1 to 3, so column 4 is the first one past its right edge.
  EXPECT_EQ(At(4, 2), 0u);
  EXPECT_EQ(picture.hasAlpha, 1) << "the last graphic control extension had transparency";

  // A second GIF load into the same record reuses the table and starts it again.
  void* sameTable = picture.gifFrames;
  // The picture is not freed in between, so the record still holds the first file's table when
  // this decode starts.
  ASSERT_EQ(Decode(GifHeader(1, 1, global, 0) + GifImage(0, 0, 1, 1, {1}) + ";", kFormatGif), 0);
  EXPECT_EQ(picture.gifFrames, sameTable);
  EXPECT_EQ(GifFrameCount(picture.gifFrames), 1);
  // This file has no graphic control extension, so the transparency of the previous load must not
  // linger.
  EXPECT_EQ(picture.hasAlpha, 0);
}

// Five images more than the table has slots: the decode still succeeds and the count stops at
// kGifFrameSlots.
TEST_F(GifDecode, FramesPastTheTableAreReadOverAndNotKept) {
  std::string gif = GifHeader(1, 1, {0xFFFFFF}, 0);
  const std::string image = GifImage(0, 0, 1, 1, {0});
  for (int i = 0; i < kGifFrameSlots + 5; ++i) gif += image;
  ASSERT_EQ(Decode(gif + ";", kFormatGif), 0) << code;
  EXPECT_EQ(GifFrameCount(picture.gifFrames), kGifFrameSlots);
}

// The tail must not be longer than the bytes; otherwise the unsigned subtraction wraps and substr
// returns the whole string uncut.
std::string Cut(const std::string& bytes, size_t tail) { return bytes.substr(0, bytes.size() - tail); }

TEST_F(GifDecode, SizesAndMalformedBlocks) {
  const std::vector<uint32_t> colours = {0xFFFFFF};
  struct Case {
    const char* what;
    std::string file;
    int code;
  } cases[] = {
      {"screen 8193 wide", GifHeader(8193, 1, colours) + ";", kErrImageTooLarge},
      {"screen 8193 high", GifHeader(1, 8193, colours) + ";", kErrImageTooLarge},
      {"image 8193 wide", GifHeader(1, 1, colours) + GifImage(0, 0, 8193, 1, {}) + ";",
       kErrImageTooLarge},
      {"unknown block", GifHeader(1, 1, colours) + "X", kErrGifDecode},
      {"cut inside the colour table", GifHeader(1, 1, colours).substr(0, 20), kErrGifDecode},
      {"cut inside the image data", Cut(GifHeader(1, 1, colours) + GifImage(0, 0, 1, 1, {0}), 3),
       kErrGifDecode},
      {"cut inside an extension", GifHeader(1, 1, colours) + "!\xFE\x10" "abc", kErrGifDecode},
      {"no trailer", GifHeader(1, 1, colours) + GifImage(0, 0, 1, 1, {0}), 0},
      {"image larger than the screen", GifHeader(2, 2, colours) + GifImage(1, 1, 5, 5,
       std::vector<uint8_t>(25, 0)) + ";", 0},
  };
  // The overhanging image must stay the last case, because the pixel checks after the loop read
  // the picture that the final decode left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.file, kFormatGif), c.code ? -1 : 0);
    // Successful cases follow failing ones, so this also needs each decode to start with the code
    // cleared.
    EXPECT_EQ(code, c.code);
  }
  // The image that overhangs the screen is drawn where they overlap.
  EXPECT_EQ(At(1, 1), Px(255, 255, 255));
  // The 5 x 5 image starts at (1, 1) on a 2 x 2 screen, so they share a single pixel and (0, 0)
  // stays clear.
  EXPECT_EQ(At(0, 0), 0u);
}

}  // namespace
