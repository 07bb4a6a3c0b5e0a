// The load of a script's image: name completion in the configured order, missing files, the
// format code deciding the decoder, refused formats, the transparent colour and the frame
// pacer's fresh start after a load.
#include <filesystem>
#include <map>

#include "image_test_util.h"
#include "jpeg_test_util.h"
#include "unit/storage/storage_test_util.h"

namespace {

using namespace image_test;

using ImageLoad = ImageTest;

// One small file per format, told apart by their widths.
std::string BmpFile() { return MakeBmp(5, 1, 24, {}, {std::string(15, '\x40')}); }
// With bits 0 the colour table has 2^(0 + 1) = 2 entries, green and one black entry of padding.
// The three indices are all 0, so the row is green.
std::string GifFile() { return GifHeader(3, 1, {0x00FF00}, 0) + GifImage(0, 0, 3, 1, {0, 0, 0}) + ";"; }
std::string JpegFile() { return EncodeJpeg(8, 8, 1, JCS_GRAYSCALE, std::vector<uint8_t>(64, 200)); }
std::string PngFile(const TempDir& scratch) {
  const uint32_t pixels[2] = {Px(0, 0, 255), Px(0, 0, 255)};
  // EXPECT, not ASSERT: a failing ASSERT returns without a value, which does not compile in a
  // function that returns a string.
  EXPECT_EQ(PlatWritePng((scratch / "two.png").c_str(), pixels, 2, 1, 8), 0);
  return ReadFile(scratch / "two.png");
}
// These must follow the writers above and stay different from each other and from 1, the width of
// the picture a missing file gives.
constexpr int kBmpWidth = 5, kPngWidth = 2, kGifWidth = 3, kJpegWidth = 8;

TEST_F(ImageLoad, NamesAreCompletedInTheConfiguredOrder) {
  // Kept apart from the game folder, so two.png cannot be found by a load.
  TempDir scratch;
  const std::map<std::string, std::string> files = {{"bmp", BmpFile()}, {"png", PngFile(scratch)},
                                                    {"jpg", JpegFile()}, {"gif", GifFile()}};
  struct Case {
    const char* what;
    // Exactly four values, because the loop copies four bytes. The expected widths fix their
    // meaning: 1 is png, 2 bmp, 3 jpg and 4 gif, so {0, 9, 3, 1} tries jpg before png.
    std::vector<uint8_t> order;
    std::vector<std::string> present;  // files in the game folder (content by extension)
    const char* name;
    int width;                         // of the file loaded; 0: none (the 1 x 1 picture)
  } cases[] = {
      {"no png: the bmp comes before the jpg", {1, 2, 3, 4}, {"pic.bmp", "pic.jpg"}, "pic",
       kBmpWidth},
      {"all present: the first in order", {1, 2, 3, 4},
       {"pic.bmp", "pic.png", "pic.jpg", "pic.gif"}, "pic", kPngWidth},
      {"reversed order", {4, 3, 2, 1}, {"pic.bmp", "pic.png", "pic.jpg", "pic.gif"}, "pic",
       kGifWidth},
      {"other values skip their place", {0, 9, 3, 1}, {"pic.png", "pic.jpg"}, "pic", kJpegWidth},
      {"an extension left out is never tried", {2, 0, 0, 0}, {"pic.png"}, "pic", 0},
      {"a given extension is looked up once", {1, 2, 3, 4}, {"pic.png", "pic.jpg"}, "pic.jpg",
       kJpegWidth},
      {"a given extension that is missing", {1, 2, 3, 4}, {"pic.png"}, "pic.jpg", 0},
      {"capitals and slashes", {1, 2, 3, 4}, {"sub/pic.bmp"}, "Sub/PIC", kBmpWidth},
      {"another extension is not completed", {1, 2, 3, 4}, {"pic.v2.png"}, "pic.v2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file left from the previous case could be found by this one, so each case starts with an
    // empty folder.
    std::filesystem::remove_all(game.path);
    std::filesystem::create_directories(game.path);
    for (const std::string& file : c.present) AddFile(file, files.at(file.substr(file.rfind('.') + 1)));
    memcpy(gEngine.imageExtensionOrder, c.order.data(), 4);
    ASSERT_EQ(Load(c.name), 0);
    EXPECT_EQ(code, 0);
    if (c.width) {
      EXPECT_EQ(picture.width, c.width);
    } else {
      EXPECT_EQ(picture.width, 1);
      EXPECT_EQ(picture.height, 1);
      EXPECT_EQ(picture.pixels[0], kTransparentPixel);
      EXPECT_EQ(picture.hasAlpha, 0);
    }
  }
}

TEST_F(ImageLoad, AnEmptyOrMissingNameGivesOneTransparentPixelAndNoReport) {
  for (const char* name : {"", "nothing", "nothing.png"}) {
    SCOPED_TRACE(name);
    // Set to the wrong value first, so the 0 expected below must have been written by the load.
    picture.hasAlpha = 1;
    ASSERT_EQ(Load(name), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 1);
    EXPECT_EQ(picture.pixels[0], kTransparentPixel);
    EXPECT_EQ(picture.hasAlpha, 0);
  }
}

TEST_F(ImageLoad, TheFormatCodeDecidesTheDecoder) {
  // A memory-group file carries its own code: JPEG bytes under a .png name decode as JPEG.
  const std::string jpeg = JpegFile();
  GetLoaderSources().groups[0].entries.push_back(
      {"mem.png", std::vector<uint8_t>(jpeg.begin(), jpeg.end()), kFormatJpeg});
  // The name is completed to mem.png, yet the width of 8 can only come from the JPEG decoder
  // reading those bytes.
  ASSERT_EQ(Load("mem"), 0) << code;
  EXPECT_EQ(picture.width, kJpegWidth);

  struct Case {
    const char* what;
    const char* file;
    int code;
  } refused[] = {
      {"Photoshop", "art.psd", kErrPsdRefused},
      {"a sound", "voice.wav", kErrImageNoDecoder},
      {"no format code", "notes.txt", kErrImageNoDecoder},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    // All three files hold the same bytes, so the different codes below come from the file name
    // and not from the content.
    AddFile(c.file, "8BPS and more bytes");
    EXPECT_EQ(Load(c.file), -1);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(ImageLoad, AnUnreadablePackIsAnErrorNotAMissingFile) {
  const std::filesystem::path pack = std::filesystem::path(game.path) / "images.qpf";
  storage_test::MakePack(pack, {{"pic.png", "x"}});
  // The directory must be built while the pack is still whole. The name pic.png is then known and
  // only reading its data fails; an unknown name would load as the 1 x 1 picture with result 0.
  ASSERT_EQ(BuildPackDirectory(), 0);
  std::filesystem::resize_file(pack, 0);  // the pack, still open, can no longer be read
  EXPECT_EQ(Load("pic"), -1);
  EXPECT_EQ(code, kErrPackUnreadable);
}

TEST_F(ImageLoad, ASuccessfulLoadStartsTheFramePacerAgain) {
  AddFile("pic.bmp", BmpFile());
  AddFile("bad.bmp", "BM");
  // Moves the clock away from frameTime; otherwise a failed load that wrongly restarted the pacer
  // could go unnoticed.
  PlatAdvanceClock(5000);
  const uint32_t before = gEngine.frameTime;
  EXPECT_EQ(Load("bad"), -1);
  EXPECT_EQ(gEngine.frameTime, before) << "a failed load changes nothing";
  ASSERT_EQ(Load("pic"), 0);
  EXPECT_EQ(gEngine.frameTime, PlatTimeMs());
  EXPECT_EQ(gEngine.lastFrameTime, PlatTimeMs());
  // A second step, so the times set by the load of pic.bmp cannot satisfy the check after the
  // missing file.
  PlatAdvanceClock(700);
  ASSERT_EQ(Load("missing"), 0);
  EXPECT_EQ(gEngine.frameTime, PlatTimeMs()) << "a missing file is a successful load";
}

}  // namespace
