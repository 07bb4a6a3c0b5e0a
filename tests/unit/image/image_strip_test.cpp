// Image strips: the scrambling, frames shown in a layer of the layer tree (colour, alpha plane,
// clamping, reallocation only on a size change, change marks), refused files, and the three
// commands in a compiled game.
#include <filesystem>
#include <map>

#include "gfx/image/image_strip.h"
#include "gfx/layer_commands.h"
#include "gfx/layer_tree.h"
#include "image_test_util.h"
#include "jpeg_test_util.h"

namespace {

using namespace image_test;

// A flat colour frame and an alpha plane whose left half is `leftAlpha`, right half 255.
StripFrame Frame(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t leftAlpha,
                 int alphaWidth = -1, int alphaHeight = -1) {
  // A negative alpha size means the size of the colour picture.
  if (alphaWidth < 0) alphaWidth = width;
  if (alphaHeight < 0) alphaHeight = height;
  std::vector<uint8_t> colour, alpha;
  for (int i = 0; i < width * height; ++i) colour.insert(colour.end(), {r, g, b});
  for (int y = 0; y < alphaHeight; ++y)
    for (int x = 0; x < alphaWidth; ++x) alpha.push_back(x < alphaWidth / 2 ? leftAlpha : 255);
  return {EncodeJpeg(width, height, 3, JCS_RGB, colour),
          EncodeJpeg(alphaWidth, alphaHeight, 1, JCS_GRAYSCALE, alpha)};
}

// JPEG is lossy, so samples are compared with a tolerance: 247 passes for 250, 246 does not.
bool Near(int a, int b) { return std::abs(a - b) <= 3; }

// Adds a layer tree with one object node and its layer record to the headless engine. Tests load a
// strip with LoadStrip, show frames in that node with Show, then read the layer's pixels and the
// change marks of the parent's layer.
class ImageStrip : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    // The tree has to exist before a node can be hung under its root, and the node before its
    // layer record. A failed ASSERT in SetUp keeps the test body from running with null pointers.
    ASSERT_EQ(CreateLayerTree(), 0);
    node = CreateObjectNode(gLayers.root, "W0/strip", false, 5);
    ASSERT_NE(node, nullptr);
    layer = NewLayerRecord(node);
    ASSERT_NE(layer, nullptr);
    folder = LayerOf(node->parent);
  }
  // Valid only once a frame has been shown, since `pixels` is null before that. The coordinates
  // are not checked.
  uint32_t LayerPixel(int x, int y) const { return layer->pixels[size_t(y) * size_t(layer->width) + size_t(x)]; }
  int LoadStrip(const std::string& bytes) {
    // Written in lower case and loaded in mixed case, so each load also depends on the name being
    // matched without regard to capitals.
    AddFile("anim/walk.qst", bytes);
    // lastCode keeps the code of an older report, so only a changed count shows that this call
    // made one.
    int before = GetErrorReports().count;
    int result = LoadImageStrip("Anim/Walk.qst");
    code = GetErrorReports().count == before ? 0 : GetErrorReports().lastCode;
    return result;
  }
  int Show(int64_t frame) {
    int before = GetErrorReports().count;
    int result = ShowImageStripFrame(node, frame);
    code = GetErrorReports().count == before ? 0 : GetErrorReports().lastCode;
    return result;
  }

  // Borrowed from the layer tree, which is reset when the headless engine stops; the fixture frees
  // none of them.
  ObjectNode* node = nullptr;
  Layer* layer = nullptr;
  Layer* folder = nullptr;
};

TEST(StripScrambling, BlocksAreMaskedByPositionInA16ByteCycle) {
  // Zero bytes turn into the mask itself. Forty bytes cover two full cycles and half a third:
  // position 5 gives (90 + 185) % 256 = 19, and position 16 starts again at 90.
  std::vector<uint8_t> block(40, 0);
  ScrambleStripBlock(block.data(), block.size());
  for (size_t k = 0; k < block.size(); ++k) EXPECT_EQ(block[k], ExpectedStripMask(k)) << k;
  ScrambleStripBlock(block.data(), block.size());
  EXPECT_EQ(block, std::vector<uint8_t>(40, 0)) << "the same operation unscrambles";
}

TEST_F(ImageStrip, FramesShowTheirColourAndAlphaInTheLayer) {
  ASSERT_EQ(LoadStrip(MakeStrip({Frame(16, 8, 250, 20, 20, 0), Frame(16, 8, 20, 20, 250, 128)},
                                1, 11, -5, 7)),
            0) << code;
  EXPECT_EQ(ImageStripFrameCount(), 2);
  // The argument is the byte offset of the field in the file header. The -5 shows that the value
  // is read as signed.
  EXPECT_EQ(ImageStripHeaderValue(16), 11);
  EXPECT_EQ(ImageStripHeaderValue(20), -5);
  EXPECT_EQ(ImageStripHeaderValue(24), 7);

  // Frame numbers out of range are clamped: 9 shows the last frame, 1, and -4 shows frame 0.
  // Neighbouring steps expect different frames, so a Show that left the old picture in place would
  // fail.
  struct Step {
    int64_t frame;
    uint8_t r, b, leftAlpha;
  } steps[] = {{1, 20, 250, 128}, {0, 250, 20, 0}, {9, 20, 250, 128}, {-4, 250, 20, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frame);
    ASSERT_EQ(Show(s.frame), 0) << code;
    EXPECT_EQ(layer->hasAlpha, 1);
    ASSERT_EQ(layer->width, 16);
    ASSERT_EQ(layer->height, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t p = LayerPixel(x, y);
        // Green is 20 in both frames and would tell nothing; red and blue change places between
        // them.
        ASSERT_TRUE(Near(int(p >> 16 & 0xFF), s.r) && Near(int(p & 0xFF), s.b)) << x << "," << y;
        ASSERT_TRUE(Near(int(p >> 24), x < 8 ? s.leftAlpha : 255)) << x << "," << y;
      }
  }
}

TEST_F(ImageStrip, ThePictureIsReallocatedOnlyWhenTheFrameSizeChanges) {
  ASSERT_EQ(LoadStrip(MakeStrip({Frame(16, 8, 9, 9, 9, 0), Frame(16, 8, 9, 9, 9, 0),
                                 Frame(8, 24, 9, 9, 9, 0)},
                                0)),
            0);
  // An offset layer shows that the marks are in the parent's coordinates. Their right and bottom
  // edges are inclusive: 100 + 16 - 1 = 115 and 50 + 8 - 1 = 57.
  layer->x = 100;
  layer->y = 50;
  ASSERT_EQ(Show(0), 0);
  EXPECT_EQ(layer->hasAlpha, 0);
  // The frames do carry alpha planes with a left half of 0, but the strip's alpha flag is 0, so
  // they are not applied.
  EXPECT_EQ(LayerPixel(0, 0) >> 24, 255u) << "without alpha planes the pixels stay opaque";
  const uint32_t* first = layer->pixels;
  // Clears the marks made by the first Show, so the count and rectangle below belong to the second
  // one alone.
  ResetChangeRecords();
  ASSERT_EQ(Show(1), 0);
  EXPECT_EQ(layer->pixels, first) << "same size: decoded into the same picture";
  EXPECT_EQ(folder->changeCount, 1);
  EXPECT_EQ(folder->dirtyLeft, 100);
  EXPECT_EQ(folder->dirtyTop, 50);
  EXPECT_EQ(folder->dirtyRight, 115);
  EXPECT_EQ(folder->dirtyBottom, 57);
  ResetChangeRecords();
  ASSERT_EQ(Show(2), 0);
  EXPECT_EQ(layer->width, 8);
  EXPECT_EQ(layer->height, 24);
  // The old and the new rectangle are both marked.
  EXPECT_EQ(folder->dirtyRight, 115);
  // The new 8 x 24 picture reaches x = 107 and y = 50 + 24 - 1 = 73, the old one x = 115 and y =
  // 57. The union takes the larger of each.
  EXPECT_EQ(folder->dirtyBottom, 73);
}

TEST_F(ImageStrip, AnAlphaPlaneOfAnotherSizeFillsWhereItOverlaps) {
  // The colour is 16 x 16 and the alpha plane 8 x 8, with columns 0 to 3 at 0 and columns 4 to 7
  // at 255.
  ASSERT_EQ(LoadStrip(MakeStrip({Frame(16, 16, 9, 9, 9, 0, 8, 8)}, 1)), 0);
  ASSERT_EQ(Show(0), 0);
  EXPECT_TRUE(Near(int(LayerPixel(0, 0) >> 24), 0));
  EXPECT_TRUE(Near(int(LayerPixel(7, 7) >> 24), 255));
  EXPECT_EQ(LayerPixel(12, 3) >> 24, 255u);
  // Below the plane but in a column where its alpha is 0: a plane stretched or repeated over the
  // picture would give 0 here.
  EXPECT_EQ(LayerPixel(3, 12) >> 24, 255u);
}

TEST_F(ImageStrip, NothingIsShownWithoutAStrip) {
  // No strip has been loaded yet; this succeeds and leaves the layer without a picture.
  EXPECT_EQ(Show(0), 0);
  EXPECT_EQ(layer->pixels, nullptr);
  ASSERT_EQ(LoadStrip(MakeStrip({}, 0)), 0);
  EXPECT_EQ(Show(0), 0) << "a strip without frames has nothing to show";
  EXPECT_EQ(layer->pixels, nullptr);
}

TEST_F(ImageStrip, RefusedFilesAreReportedAndNotHeld) {
  const std::string good = MakeStrip({Frame(8, 8, 1, 2, 3, 0)}, 1);
  // Overwrites one field of the good file. Offset 8 is the frame count. With one frame the tables
  // start at 32: block offset at 32, colour length at 36, alpha length at 40, and the first block
  // at 44. A count of 1000 would need 32 + 12 * 1000 = 12032 bytes before any block, and a block
  // offset of 20 lies inside the header.
  auto with32 = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    Put32(&bytes, offset, value);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"shorter than the header", good.substr(0, 31)},
      {"negative frame count", with32(8, uint32_t(-1))},
      {"tables past the end", with32(8, 1000)},
      {"block past the end", with32(32, uint32_t(good.size()))},
      {"alpha block past the end", with32(40, 0x7FFFFFFF)},
      {"block over the tables", with32(32, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid strip is held before each refused one, so the frame count of 0 below shows that a
    // failed load also drops the earlier strip.
    ASSERT_EQ(LoadStrip(good), 0);
    EXPECT_EQ(LoadStrip(c.file), -1);
    EXPECT_EQ(code, 104010);
    EXPECT_EQ(ImageStripFrameCount(), 0);
  }
  int before = GetErrorReports().count;
  // Unlike a missing image, which loads as one transparent pixel, a missing strip is an error with
  // the same code as a damaged one.
  EXPECT_EQ(LoadImageStrip("missing.qst"), -1);
  EXPECT_EQ(GetErrorReports().count, before + 1);
  EXPECT_EQ(GetErrorReports().lastCode, 104010);
}

TEST_F(ImageStrip, AFrameThatIsNoJpegFails) {
  // The load succeeds because the tables are sound; the block is decoded, and found not to be a
  // JPEG, only when the frame is shown.
  ASSERT_EQ(LoadStrip(MakeStrip({{"not a jpeg", ""}}, 0)), 0);
  EXPECT_EQ(Show(0), -1);
  EXPECT_EQ(code, kErrJpegDecode);
}

// ---- the commands, in a compiled game ---------------------------------------------------------

TEST(ImageStripCommands, LoadGetAndFreeInAScript) {
  TempDir source, game;
  // The first log shows the loaded strip. The second, after ImageStripFree, has 0 frames but still
  // 11 for value16, so the header values outlive the strip. The last load names a layer that does
  // not exist and must end the script before "not reached".
  WriteFile(source / "main.qs",
            "int n = 0\nint a = 0\nint b = 0\nint c = 0\n"
            "*SYSTEM_START\n"
            "ImageStripLoad file=\"Anim/Walk.qst\"\n"
            "ImageStripGet result=n frames\n"
            "ImageStripGet result=a value16\n"
            "ImageStripGet result=b value20\n"
            "ImageStripGet result=c value24\n"
            "InputDialog caption=\"log\" message=(str(n) + \" \" + str(a) + \" \" + str(b) + \" \" + str(c))\n"
            "ImageStripFree\n"
            "ImageStripGet result=n frames\n"
            "ImageStripGet result=a value16\n"
            "InputDialog caption=\"log\" message=(str(n) + \" \" + str(a))\n"
            "ImageStripLoad layer=\"nowhere\" frame=0\n"
            "InputDialog caption=\"log\" message=\"not reached\"\n"
            "Quit\n");
  // A release game: the compiled scripts in a pack beside the loose media files.
  ProgramResult compiled = RunProgram(
      {BinPath("qalmir-compile"), "--pack", game / "game.qpf", source.path});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  std::filesystem::create_directories(game / "anim");
  WriteFile(game / "anim/walk.qst",
            MakeStrip({Frame(8, 8, 1, 2, 3, 0), Frame(8, 8, 1, 2, 3, 0)}, 1, 11, -5, 7));

  ProgramResult run = RunProgram({BinPath("qalmir"), "--headless", "--fixed-step", "--frames",
                                  "20", game.path});
  EXPECT_EQ(run.exitCode, 1) << "the missing layer ends the game\n" << run.err;
  // Exactly two texts: a third would mean the script went on after the failed command.
  EXPECT_EQ(MessageBoxTexts(run.err), (std::vector<std::string>{"2 11 -5 7", "0 11"})) << run.err;
  EXPECT_NE(run.err.find("ImageStripLoad: [W0/nowhere] does not exist."), std::string::npos)
      << "101250 names the command and the path\n" << run.err;
}

}  // namespace
