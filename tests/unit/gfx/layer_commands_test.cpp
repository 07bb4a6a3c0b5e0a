// layer_commands_test.cpp: LayerSet, LayerDelete and LayerGet run by compiled scripts inside the
// test process: creation rules and their errors, the operators and their bounds, image crop and
// pad, the alpha source, folder resizing with recomposition, change marks of a move, priority
// lifts, every LayerGet selector, deletion of folders and window roots, and the bake seam.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/layer_commands.h"
#include "gfx/layer_tiles.h"
#include "gfx/layer_tree.h"
#include "storage/pack_directory.h"
#include "support/run_program.h"
#include "unit/vm/script_window_fixture.h"

// From gfx_test_util.h, whose slot helper shares a name with the interpreter's call records.
void BuildTablesOnce();

namespace {

// Appends the value lowest byte first, the order of BMP header fields: 54 goes out as 36 00 00 00
// in hex.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// A bottom-up 32-bit BMP (its alpha bytes count) of the given rows, top row first.
std::vector<uint8_t> Bmp32(const std::vector<std::vector<uint32_t>>& rows) {
  // The width comes from the first row alone, so `rows` must not be empty and the rows must be
  // equally long; otherwise the header would not match the data.
  const uint32_t height = uint32_t(rows.size()), width = uint32_t(rows[0].size());
  // Four bytes per pixel make each row a multiple of four, so no row padding is needed.
  const uint32_t dataSize = width * height * 4;
  std::vector<uint8_t> out = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header, and also the offset of the pixels.
  // A 4 x 2 picture gives 54 + 32 = 86 bytes.
  Put32(&out, 54 + dataSize);
  Put32(&out, 0);
  Put32(&out, 54);
  Put32(&out, 40);
  Put32(&out, width);
  Put32(&out, height);
  // Two 16-bit fields, again low byte first: one plane and 32 bits per pixel.
  out.push_back(1), out.push_back(0), out.push_back(32), out.push_back(0);
  Put32(&out, 0);
  Put32(&out, dataSize);
  Put32(&out, 2835), Put32(&out, 2835), Put32(&out, 0), Put32(&out, 0);
  // A positive height means the bottom row is stored first. The test `r-- > 0` compares before it
  // decrements, so the unsigned counter ends after row 0 instead of wrapping inside the loop.
  for (size_t r = rows.size(); r-- > 0;)
    for (uint32_t px : rows[r]) Put32(&out, px);
  return out;
}

std::vector<std::vector<uint32_t>> Solid(int w, int h, uint32_t px) {
  return std::vector<std::vector<uint32_t>>(size_t(h), std::vector<uint32_t>(size_t(w), px));
}

// Stopping the headless engine (the fixture's TearDown) puts back the bake hook and the check
// switches and frees the layer tree and the pack directory.
class LayerCommands : public ScriptWindowTest {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    BuildTablesOnce();
    // With this switch on, LayerSet on a missing path reports 101230; with it off the command does
    // nothing. The error cases below depend on it being on.
    gEngine.checkSwitches[1] = 1;
    // Pictures the scripts load: a 4 x 2 picture of four colours per row with alpha 255 and
    // one pixel of alpha 128, a 3 x 3 half-transparent picture and a fully transparent one.
    AddImage("quad.bmp", {{Px(255, 0, 0), Px(0, 255, 0), Px(0, 0, 255), Px(9, 9, 9)},
                          {Px(1, 2, 3), Px(4, 5, 6), Px(7, 8, 9), Px(10, 20, 30, 128)}});
    // The blue byte 77 is what the alpha source test expects to find later as alpha.
    AddImage("blue.bmp", Solid(4, 2, Px(0, 0, 77)));
    AddImage("clear.bmp", Solid(3, 3, Px(0, 0, 0, 0)));
    AddImage("dot.bmp", {{Px(0, 0, 0, 0), Px(0, 0, 0, 0), Px(0, 0, 0, 0), Px(0, 0, 0, 0)},
                         {Px(0, 0, 0, 0), Px(0, 0, 0, 0), Px(5, 5, 5, 9), Px(0, 0, 0, 0)},
                         {Px(0, 0, 0, 0), Px(6, 6, 6, 1), Px(0, 0, 0, 0), Px(0, 0, 0, 0)}});
    AddImage("big.bmp", Solid(2, 2, Px(200, 100, 50)));
  }

  void AddImage(const std::string& name, const std::vector<std::vector<uint32_t>>& rows) {
    const std::vector<uint8_t> bytes = Bmp32(rows);
    // The string is built from a byte range, so zero bytes in the header do not cut the file
    // short.
    WriteFile(game_ / name, std::string(bytes.begin(), bytes.end()));
  }

  // Paths start at the tree's root, hence the "W0/" prefix in the checks, while scripts name the
  // same layers without it. The tests pass kind 1 to look up a folder and leave it 0 for a plain
  // layer.
  static ObjectNode* Node(const char* path, int kind = 0) {
    return FindObjectQuiet(gLayers.root, path, kind);
  }
  static Layer* L(const char* path, int kind = 0) { return LayerOf(Node(path, kind)); }
  // Row-major index with no bounds check: the layer must have pixels and the point must lie inside
  // it, so tests check the record or its size first where these are in question.
  static uint32_t PixelOf(const Layer* layer, int x, int y) {
    return layer->pixels[size_t(y) * size_t(layer->width) + size_t(x)];
  }
};

// ---- operators ------------------------------------------------------------------------------

TEST(LayerOperators, BoundsAndDivisionFollowTheOperator) {
  // The two flags say whether a lower and an upper bound apply, and the numbers are those bounds.
  // `priority` has only the lower bound 1, so its last number is not used.
  const OpBounds level = {true, true, 0, 256}, priority = {true, false, 1, 0};
  const OpBounds none = {false, false, 0, 0};
  struct Case {
    int64_t current;
    uint8_t op;
    int64_t value;
    OpBounds bounds;
    int64_t expected;
  } cases[] = {
      {200, kOpAdd, 100, level, 256},         // += stops at the upper bound
      {200, kOpSub, 300, level, 0},           // -= stops at the lower bound
      {-50, kOpAdd, 10, level, -40},          // += does not lift to the lower bound
      {300, kOpSub, 10, level, 290},          // -= does not lower to the upper bound
      {200, kOpDiv, 0, level, 200},           // /= 0 keeps the value
      {999, kOpDiv, 0, level, 999},           // ... even outside the bounds
      {100, kOpMul, 3, level, 256},
      {100, kOpMul, -3, level, 0},
      {-7, kOpDiv, 2, none, -3},              // truncation toward zero
      {3, kOpSub, 5, priority, 1},
      {3, kOpAdd, 1000, priority, 1003},      // priority has no upper bound
      {3, kOpSet, -9, priority, -9},          // = stores the value as given
      {INT64_MIN, kOpDiv, -1, none, INT64_MIN},  // wraps, no trap
      {INT64_MAX, kOpAdd, 1, none, INT64_MIN},
      {5, 9, 1, none, 5},                     // an unknown operator changes nothing
  };
  // An addition is held by the upper bound only and a subtraction by the lower one, while a
  // product meets both: 100 * 3 = 300 becomes 256 and 100 * -3 becomes 0. With no bounds the
  // arithmetic wraps, so INT64_MAX + 1 gives INT64_MIN.
  for (const Case& c : cases)
    EXPECT_EQ(ApplyLayerOperator(c.current, c.op, c.value, c.bounds), c.expected)
        << c.current << " op " << int(c.op) << " " << c.value;
}

// ---- creation -------------------------------------------------------------------------------

TEST_F(LayerCommands, APlainLayerTakesItsImagesSizeWithTheDefaults) {
  Run("", "LayerSet path=\"bg\" image=\"quad.bmp\" priority=3\n");
  const Layer* layer = L("W0/bg");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->width, 4);
  EXPECT_EQ(layer->height, 2);
  EXPECT_EQ(layer->x, 0);
  EXPECT_EQ(layer->y, 0);
  EXPECT_EQ(layer->visible, 1);
  EXPECT_EQ(layer->opacity, 256);
  // quad.bmp has one pixel of alpha 128, and the flag comes out set.
  EXPECT_EQ(layer->hasAlpha, 1);
  EXPECT_EQ(Node("W0/bg")->priority, 3);
  EXPECT_EQ(PixelOf(layer, 1, 0), Px(0, 255, 0));
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_TRUE(LayerOf(Node("W0", 1))->needsCompose) << "the new layer is marked in W0";
}

TEST_F(LayerCommands, AFolderNeedsSizeAndPriorityAndOtherwiseNothingHappens) {
  // The second command lacks only the priority. It creates nothing and reports nothing, whereas a
  // plain layer with an image and no priority fails with 100240.
  Run("", "LayerSet path=\"f/\" width=20 height=10 priority=2\n"
          "LayerSet path=\"g/\" width=20 height=10\n");
  const Layer* folder = L("W0/f", 1);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->width, 20);
  EXPECT_EQ(folder->height, 10);
  // The folder has a pixel buffer of its own as soon as it exists, before it has children.
  ASSERT_NE(folder->pixels, nullptr);
  EXPECT_EQ(Node("W0/g", 1), nullptr);
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(LayerCommands, ASharedLayerShowsTheSameRecord) {
  // The third command moves the layer through node b, and the checks read it back through node a.
  // Both nodes point at one record, which counts them in refCount.
  Run("", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1\n"
          "LayerSet path=\"b\" share=\"a\" priority=2\n"
          "LayerSet path=\"b\" x=7\n");
  ASSERT_NE(L("W0/b"), nullptr);
  EXPECT_EQ(L("W0/a"), L("W0/b"));
  EXPECT_EQ(L("W0/a")->refCount, 2);
  EXPECT_EQ(L("W0/a")->x, 7) << "a change through one node shows in the other";
}

TEST_F(LayerCommands, TurningTheMissingLayerCheckOffMakesTheCommandDoNothing) {
  // Only the low byte counts: 256 turns the check off as 0 does.
  Run("int after = 0\n", "CheckOptions check1=256 check2=7\n"
                         "LayerSet path=\"nobody\" x=3\nafter = 1\n");
  EXPECT_EQ(gEngine.checkSwitches[1], 0);
  EXPECT_EQ(gEngine.checkSwitches[2], 7);
  EXPECT_EQ(Node("W0/nobody"), nullptr);
  // The variable set by the last script line proves that the thread went on past the command that
  // did nothing.
  EXPECT_EQ(IntVar(0), 1);
  EXPECT_EQ(ErrorCount(), 0);
}

// One failing script and what it must leave behind. The name becomes the test's suffix, and the
// script has to end in a newline because another statement is appended to it.
struct ErrorCase {
  const char* name;
  const char* script;
  int code;
  const char* mustNotExist;  // a path (plain) that the failed command must not have created
};

class LayerSetErrors : public LayerCommands, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LayerSetErrors, ReportsAndStops) {
  const ErrorCase& c = GetParam();
  // The appended assignment runs only if the thread survives the command, so `after` still being 0
  // shows that it stopped.
  Run("int after = 0\n", std::string(c.script) + "after = 1\n");
  EXPECT_EQ(LastError(), c.code);
  EXPECT_EQ(IntVar(0), 0) << "the thread does not go on after the failed command";
  // A null path skips this check, as in the cases where an earlier command has legitimately
  // created the object.
  if (c.mustNotExist) {
    EXPECT_EQ(Node(c.mustNotExist), nullptr);
  }
}

// A size on a plain layer is accepted only with an image and only with both numbers: width and
// height without an image give 100244, and an image with width alone gives 100243. An image on a
// folder gives 101280, whether the folder is being created or already exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerSetErrors,
    ::testing::Values(
        ErrorCase{"Missing", "LayerSet path=\"nobody\" x=3\n", 101230, "W0/nobody"},
        ErrorCase{"NoPriority", "LayerSet path=\"p\" image=\"quad.bmp\"\n", 100240, "W0/p"},
        ErrorCase{"NoShareSource", "LayerSet path=\"p\" share=\"ghost\" priority=1\n", 101250,
                  "W0/p"},
        ErrorCase{"FolderImage", "LayerSet path=\"f/\" image=\"quad.bmp\" priority=1\n", 101280,
                  nullptr},
        ErrorCase{"ExistingFolderImage",
                  "LayerSet path=\"f/\" width=4 height=4 priority=1\n"
                  "LayerSet path=\"f/\" image=\"quad.bmp\"\n",
                  101280, nullptr},
        ErrorCase{"SizeWithoutImage",
                  "LayerSet path=\"p\" image=\"quad.bmp\" priority=1\n"
                  "LayerSet path=\"p\" width=2 height=2\n",
                  100244, nullptr},
        ErrorCase{"HalfSize", "LayerSet path=\"p\" image=\"quad.bmp\" priority=1 width=2\n",
                  100243, nullptr},
        ErrorCase{"MissingFolderOnTheWay", "LayerSet path=\"nofolder/p\" image=\"quad.bmp\" priority=1\n",
                  100230, "W0/nofolder/p"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// ---- properties -----------------------------------------------------------------------------

TEST_F(LayerCommands, OperatorsOnPropertiesKeepTheirBounds) {
  // Values outside an argument's range are refused before the command runs, so the clamps
  // show where an operator carries a property past its bound.
  Run("", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1 opacity=200\n"
          "LayerSet path=\"a\" opacity+=100 maskLevel=10 sprite=250 storedLevel=5 draw1=-5\n"
          "LayerSet path=\"a\" maskLevel-=200 sprite+=100 storedLevel*=256 storedColour=16777000\n"
          "LayerSet path=\"a\" storedColour+=1000 shrinkInPlace=1 draw1*=3 float1=7 y+=30\n"
          "LayerSet path=\"a\" shrinkInPlace+=1 float1/=2 tileCapWidth=9 tileCapHeight-=4 y-=5\n"
          "LayerSet path=\"a\" opacity/=0 x=-12 visible=0 blend=3 maskSoftness=256\n"
          "LayerSet path=\"a\" mask=\"m\" auxName=\"aux\" storedByte=7 designated=1\n");
  const Layer* a = L("W0/a");
  ASSERT_NE(a, nullptr);
  // 200 + 100 = 300 stops at 256, and the later division by 0 leaves that value alone.
  EXPECT_EQ(a->opacity, 256);
  // 10 - 200 = -190 is held at the lower bound 0.
  EXPECT_EQ(a->maskLevel, 0);
  EXPECT_EQ(a->spriteValue, 256);
  // 5 * 256 = 1280 is held at 256.
  EXPECT_EQ(a->storedValue, 256);
  // 16777000 + 1000 = 16778000 is held at 16777216.
  EXPECT_EQ(a->storedColour, 16777216) << "the colour bound is 2^24, one above white";
  EXPECT_EQ(a->shrinkInPlace, 1);
  EXPECT_EQ(a->drawValues[0], -15);
  // 7 / 2 gives 3, not 3.5: the operator works on whole numbers and only the result is stored as a
  // float.
  EXPECT_EQ(a->storedReals[0], 3.0f);
  EXPECT_EQ(a->tileCaps[0], 9);
  // The tile caps accept a negative result, so subtracting 4 gives -4 instead of stopping at 0.
  EXPECT_EQ(a->tileCaps[1], -4);
  EXPECT_EQ(a->x, -12);
  // 30 is added and then 5 taken away by two separate commands, so the record keeps the value
  // between them.
  EXPECT_EQ(a->y, 25);
  EXPECT_EQ(a->visible, 0);
  EXPECT_EQ(a->blendMode, 3);
  EXPECT_EQ(a->maskSoftness, 256);
  EXPECT_STREQ(a->maskName, "m");
  EXPECT_STREQ(a->auxName, "aux");
  EXPECT_EQ(a->storedByte, 7);
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(LayerCommands, PriorityLiftsAboveEqualsAndHasALowerBound) {
  // Setting a priority again moves the layer above its equals even if the number does not change.
  // The order a, b, c becomes b, a, c after the fourth command; the last one computes 3 - 5 = -2,
  // is held at 1, and puts c above both.
  Run("", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1\n"
          "LayerSet path=\"b\" image=\"quad.bmp\" priority=1\n"
          "LayerSet path=\"c\" image=\"quad.bmp\" priority=3\n"
          "LayerSet path=\"a\" priority=1\n"
          "LayerSet path=\"c\" priority-=5\n");
  // Siblings are linked from the bottom to the top, so lastChild is the one on top.
  ObjectNode* w0 = Node("W0", 1);
  EXPECT_EQ(Node("W0/c")->priority, 1);
  EXPECT_EQ(w0->lastChild, Node("W0/c")) << "the last one moved to priority 1 is on top";
  EXPECT_EQ(w0->lastChild->prev, Node("W0/a"));
  EXPECT_EQ(w0->firstChild, Node("W0/b"));
}

TEST_F(LayerCommands, AMoveMarksTheOldAndTheNewPlace) {
  // The wait splits creation and move over two passes, so the marks of the move can be looked at
  // alone.
  Run("", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1 x=2 y=3\n"
          "Wait frames=1\n"
          "LayerSet path=\"a\" x=20\n");
  // Clears the marks left by creating the layer; without this the box could not be put down to the
  // move.
  ResetChangeRecords();
  Passes(1);
  const Layer* w0 = L("W0", 1);
  EXPECT_TRUE(w0->dirtyValid);
  // The box is the union of both places with inclusive edges. The 4 x 2 picture covered columns
  // 2..5 and now covers 20..23, both on rows 3..4, which gives 2..23 and 3..4.
  EXPECT_EQ(w0->dirtyLeft, 2);
  EXPECT_EQ(w0->dirtyTop, 3);
  EXPECT_EQ(w0->dirtyRight, 23);
  EXPECT_EQ(w0->dirtyBottom, 4);
}

TEST_F(LayerCommands, WidthAndHeightCropOrPadTheImageWithOpaqueBlack) {
  // The source is 4 x 2. Layer a loses columns 2 and 3 and gains a third row; layer b loses its
  // second row and gains columns 4 and 5. One command can therefore crop one way and pad the
  // other.
  Run("", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1 width=2 height=3\n"
          "LayerSet path=\"b\" image=\"quad.bmp\" priority=1 width=6 height=1\n");
  const Layer* a = L("W0/a");
  ASSERT_EQ(a->width, 2);
  ASSERT_EQ(a->height, 3);
  EXPECT_EQ(PixelOf(a, 0, 0), Px(255, 0, 0));
  EXPECT_EQ(PixelOf(a, 1, 1), Px(4, 5, 6));
  EXPECT_EQ(PixelOf(a, 0, 2), 0xFF000000u);
  EXPECT_EQ(PixelOf(a, 1, 2), 0xFF000000u);
  const Layer* b = L("W0/b");
  ASSERT_EQ(b->width, 6);
  ASSERT_EQ(b->height, 1);
  EXPECT_EQ(PixelOf(b, 3, 0), Px(9, 9, 9));
  EXPECT_EQ(PixelOf(b, 4, 0), 0xFF000000u);
  EXPECT_EQ(PixelOf(b, 5, 0), 0xFF000000u);
}

TEST_F(LayerCommands, TheAlphaSourceGivesItsBlueBytesAsAlpha) {
  Run("", "LayerSet path=\"m\" image=\"blue.bmp\" priority=1\n"
          "LayerSet path=\"a\" image=\"quad.bmp\" priority=1 alphaFrom=\"m\"\n"
          "LayerSet path=\"b\" image=\"quad.bmp\" priority=1 alphaFrom=\"nobody\"\n");
  const Layer* a = L("W0/a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->hasAlpha, 1);
  EXPECT_EQ(PixelOf(a, 0, 0), Px(255, 0, 0, 77));
  // This pixel had alpha 128 of its own, so the source's 77 replaces the alpha instead of being
  // combined with it.
  EXPECT_EQ(PixelOf(a, 3, 1), Px(10, 20, 30, 77));
  // The command still succeeds when the alpha source is missing, and the layer keeps the alpha of
  // its own picture.
  EXPECT_EQ(PixelOf(L("W0/b"), 0, 0), Px(255, 0, 0)) << "a missing source changes nothing";
}

TEST_F(LayerCommands, AnAlphaSourceOfAnotherSizeEndsTheGame) {
  // big.bmp is 2 x 2 while quad.bmp is 4 x 2. The difference requests the end of the game, and
  // `after` stays 0 because the thread does not go on.
  Run("int after = 0\n", "LayerSet path=\"m\" image=\"big.bmp\" priority=1\n"
                         "LayerSet path=\"a\" image=\"quad.bmp\" priority=1 alphaFrom=\"m\"\n"
                         "after = 1\n");
  EXPECT_TRUE(gEngine.quitRequested);
  EXPECT_EQ(IntVar(0), 0);
  EXPECT_EQ(PixelOf(L("W0/a"), 0, 0), Px(255, 0, 0)) << "the picture is left as it was";
}

TEST_F(LayerCommands, AResizedFolderIsComposedAgainFromItsChildren) {
  // The child covers columns 5 and 6, outside a folder 4 wide, and comes into view once the folder
  // is 8 wide. Only the width is given: an existing folder keeps its height, while a plain layer
  // with half a size is an error.
  Run("", "LayerSet path=\"f/\" width=4 height=4 priority=1\n"
          "LayerSet path=\"f/a\" image=\"big.bmp\" priority=1 x=5 y=1\n"
          "LayerSet path=\"f/\" width=8\n");
  const Layer* folder = L("W0/f", 1);
  ASSERT_EQ(folder->width, 8);
  ASSERT_EQ(folder->height, 4);
  // Colours only: what the blend rows leave in a folder's alpha bytes is theirs to decide.
  EXPECT_EQ(PixelOf(folder, 5, 1) & 0xFFFFFFu, 0xC86432u) << "the child now inside is drawn";
  EXPECT_EQ(PixelOf(folder, 6, 2) & 0xFFFFFFu, 0xC86432u);
  // The child does not reach this corner, so it shows that the enlarged buffer is empty where
  // nothing is drawn.
  EXPECT_EQ(PixelOf(folder, 0, 0), 0u);
  EXPECT_EQ(ErrorCount(), 0);
}

// ---- LayerGet -------------------------------------------------------------------------------

TEST_F(LayerCommands, LayerGetReadsEveryPropertyBack) {
  Run("int r[14]\nstr mask = \"x\"\n",
      "LayerSet path=\"a\" image=\"quad.bmp\" priority=4 x=3 y=-2 opacity=99 visible=0 blend=5 "
      "maskLevel=77 maskSoftness=12 mask=\"mm\"\n"
      "LayerGet path=\"a\" exists result=r[1]\n"
      "LayerGet path=\"a\" visible result=r[2]\n"
      "LayerGet path=\"a\" opacity result=r[3]\n"
      "LayerGet path=\"a\" x result=r[4]\n"
      "LayerGet path=\"a\" y result=r[5]\n"
      "LayerGet path=\"a\" priority result=r[6]\n"
      "LayerGet path=\"a\" maskLevel result=r[8]\n"
      "LayerGet path=\"a\" maskSoftness result=r[10]\n"
      "LayerGet path=\"a\" blend result=r[11]\n"
      "LayerGet path=\"a\" width result=r[12]\n"
      "LayerGet path=\"a\" height result=r[13]\n"
      "LayerGet path=\"a\" result=r[0]\n"
      "LayerGet path=\"a\" maskName result=mask\n"
      "LayerGet path=\"a\" height opacity x result=r[7]\n");
  // Indexed by r[]. Entry 0 asked for no property and entry 9 is not written by the script, so
  // both are 0. Entry 7 named height, opacity and x together and got the opacity, 99: the choice
  // does not follow the order in the script.
  const int64_t expected[14] = {0, 1, 0, 99, 3, -2, 4, 99, 77, 0, 12, 5, 4, 2};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(IntVar(0, i), expected[i]) << "selector " << i;
  // Script variables are numbered in the order of their declaration, an array counting as one, so
  // the string after r[14] is variable 1.
  EXPECT_EQ(StrVar(1), "mm");
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(LayerCommands, LayerGetOnAMissingLayerClearsTheResult) {
  // The variables start out filled, so 0 and the empty string afterwards can only come from the
  // failed lookups. One path is plain and the other a folder path, and both are handled alike.
  Run("int n = 5\nstr s = \"full\"\nint after = 0\n",
      "LayerGet path=\"ghost\" width result=n\n"
      "LayerGet path=\"ghost/\" maskName result=s\n"
      "after = 1\n");
  EXPECT_EQ(IntVar(0), 0);
  EXPECT_EQ(StrVar(1), "");
  EXPECT_EQ(IntVar(2), 1);
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(LayerCommands, PixelsUnderTheCursorAndAtAPoint) {
  // The layer sits at (10, 5) in folder f at (20, 10): its top-left pixel is at (30, 15).
  window_->cursorX = 33;
  // The cursor at (33, 16) minus the layer's corner (30, 15) gives pixel (3, 1) of the picture.
  window_->cursorY = 16;
  // The number given to the cursor selectors is the window. px and py each replace one cursor
  // coordinate, so px=31 alone keeps the cursor's row 16 and reads pixel (1, 1). colourAt instead
  // takes its point in the layer's own pixels, where px=4 is already one past the last column.
  Run("int r[12]\n",
      "LayerSet path=\"f/\" width=40 height=30 priority=1 x=20 y=10\n"
      "LayerSet path=\"f/a\" image=\"quad.bmp\" priority=1 x=10 y=5\n"
      "LayerGet path=\"f/a\" cursorColour=0 result=r[0]\n"
      "LayerGet path=\"f/a\" cursorAlpha=0 result=r[1]\n"
      "LayerGet path=\"f/a\" cursorPixel=0 result=r[2]\n"
      "LayerGet path=\"f/a\" cursorColour=0 px=30 py=15 result=r[3]\n"
      "LayerGet path=\"f/a\" cursorColour=0 px=29 result=r[4]\n"
      "LayerGet path=\"f/a\" cursorColour=0 px=64 result=r[5]\n"
      "LayerGet path=\"f/a\" cursorColour=-4 py=-1 result=r[6]\n"
      "LayerGet path=\"f/a\" cursorColour=3 result=r[7]\n"
      "LayerGet path=\"f/a\" colourAt px=2 py=0 result=r[8]\n"
      "LayerGet path=\"f/a\" colourAt px=4 py=0 result=r[9]\n"
      "LayerGet path=\"f/a\" colourAt px=0 py=-1 result=r[10]\n"
      "LayerGet path=\"f/a\" cursorPixel=0 px=31 result=r[11]\n");
  const uint32_t under = Px(10, 20, 30, 128);  // pixel (3, 1) of the picture
  // The colour selector drops the alpha byte; only cursorPixel returns all four bytes.
  EXPECT_EQ(IntVar(0, 0), int64_t(under & 0xFFFFFF));
  EXPECT_EQ(IntVar(0, 1), 128);
  // The pixel 0x800A141E has its top bit set and reads as -2146823138 once taken as a signed
  // 32-bit number.
  EXPECT_EQ(IntVar(0, 2), int64_t(int32_t(under))) << "alpha 128 and above reads negative";
  EXPECT_LT(IntVar(0, 2), 0);
  EXPECT_EQ(IntVar(0, 3), 0xFF0000) << "the layer's top-left pixel, red";
  EXPECT_EQ(IntVar(0, 4), -1) << "left of the layer";
  EXPECT_EQ(IntVar(0, 5), -1) << "beyond the window's width";
  EXPECT_EQ(IntVar(0, 6), -1) << "a negative point (window clamped to 0)";
  EXPECT_EQ(IntVar(0, 7), -1) << "window 3 does not exist";
  EXPECT_EQ(IntVar(0, 8), 0x0000FF);
  EXPECT_EQ(IntVar(0, 9), -1);
  EXPECT_EQ(IntVar(0, 10), -1);
  EXPECT_EQ(IntVar(0, 11), int64_t(int32_t(Px(4, 5, 6))));
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(LayerCommands, TheColourAtAPointNeedsBothCoordinates) {
  // With colourAt a missing py is not filled in from the cursor, so the command fails and the
  // thread stops before `after` is set.
  Run("int r = 0\nint after = 0\n", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1\n"
                                    "LayerGet path=\"a\" colourAt px=1 result=r\n"
                                    "after = 1\n");
  EXPECT_EQ(LastError(), 101295);
  EXPECT_EQ(IntVar(1), 0);
}

TEST_F(LayerCommands, TheEdgesOfTheVisibleBox) {
  Run("int e[6]\nint t[6]\n",
      "LayerSet path=\"d\" image=\"dot.bmp\" priority=1\n"
      "LayerSet path=\"c\" image=\"clear.bmp\" priority=1\n"
      "LayerGet path=\"d\" edge px=1 result=e[1]\n"
      "LayerGet path=\"d\" edge px=2 result=e[2]\n"
      "LayerGet path=\"d\" edge px=3 result=e[3]\n"
      "LayerGet path=\"d\" edge px=4 result=e[4]\n"
      "LayerGet path=\"d\" edge px=5 result=e[5]\n"
      "LayerGet path=\"c\" edge px=1 result=t[1]\n"
      "LayerGet path=\"c\" edge px=2 result=t[2]\n"
      "LayerGet path=\"c\" edge px=3 result=t[3]\n"
      "LayerGet path=\"c\" edge px=4 result=t[4]\n"
      "LayerGet path=\"c\" edge px=5 result=t[5]\n");
  // The visible pixels lie at (2, 1) and (1, 2), the second with alpha 1, which is enough to
  // count. The box is 1..2 in both directions: edges 1 and 3 give its lower ends, 2 and 4 its
  // upper ends, and 5 gives 0.
  const int64_t dot[6] = {0, 1, 2, 1, 2, 0};
  // A picture with nothing visible has no box, so the four edges read -1, which cannot be mistaken
  // for a position.
  const int64_t clear[6] = {0, -1, -1, -1, -1, 0};
  // Starts at 1 because the script asks for edges 1 to 5 and leaves element 0 unused.
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(IntVar(0, i), dot[i]) << "edge " << i;
    EXPECT_EQ(IntVar(1, i), clear[i]) << "edge " << i;
  }
}

// ---- LayerDelete ----------------------------------------------------------------------------

TEST_F(LayerCommands, DeletingAFolderRemovesItsSubtreeAndAWindowRoot) {
  // The layer `share` holds a second reference to f/g/a when the folder goes. The next two
  // deletions name things that are not there, the second by asking for a folder where only a plain
  // layer has that name, and neither raises an error. The last path starts at the root and removes
  // window 0's own folder.
  Run("int after = 0\n",
      "LayerSet path=\"f/\" width=8 height=8 priority=1\n"
      "LayerSet path=\"f/g/\" width=4 height=4 priority=1\n"
      "LayerSet path=\"f/g/a\" image=\"quad.bmp\" priority=1\n"
      "LayerSet path=\"keep\" image=\"quad.bmp\" priority=1\n"
      "LayerSet path=\"share\" share=\"f/g/a\" priority=1\n"
      "LayerDelete path=\"f/\"\n"
      "LayerDelete path=\"ghost\"\n"
      "LayerDelete path=\"keep/\"\n"
      "LayerDelete path=\":/W0/\"\n"
      "after = 1\n");
  EXPECT_EQ(IntVar(0), 1);
  EXPECT_EQ(Node("W0", 1), nullptr);
  EXPECT_EQ(window_->rootLayer, nullptr) << "window 0 shows nothing afterwards";
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(LayerCommands, DeletingOneOfTwoSharersKeepsThePicture) {
  Run("", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1\n"
          "LayerSet path=\"b\" share=\"a\" priority=1\n"
          "LayerDelete path=\"a\"\n");
  EXPECT_EQ(Node("W0/a"), nullptr);
  const Layer* b = L("W0/b");
  ASSERT_NE(b, nullptr);
  // The count falls from 2 to 1, and the picture lives on with the remaining node.
  EXPECT_EQ(b->refCount, 1);
  EXPECT_EQ(PixelOf(b, 0, 0), Px(255, 0, 0));
}

// ---- bake -----------------------------------------------------------------------------------

int FakeBake(ObjectNode*, int width, int height, uint32_t* out) {
  // Each pixel carries its own index under an opaque alpha, so a later check can tell which
  // position of the renderer's picture ended up where.
  for (int i = 0; i < width * height; ++i) out[i] = 0xFF000000u | uint32_t(i);
  return 0;
}

TEST_F(LayerCommands, TheBakeTakesTheRenderersPictureOnlyWhileItDraws) {
  gLayerCommands.bake = FakeBake;
  gEngine.gpuDrawing = false;
  // The wait lets the test change the drawing mode between the two bake commands. The first runs
  // while the CPU draws and leaves the 4-pixel-wide picture; the second runs after the switch
  // below.
  Run("", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1 bake\n"
          "Wait frames=1\n"
          "LayerSet path=\"a\" bake=0\n");
  EXPECT_EQ(L("W0/a")->width, 4) << "CPU drawing: nothing happens";
  gEngine.gpuDrawing = true;
  Passes(1);
  const Layer* a = L("W0/a");
  // The layer takes the size of the window's picture, not the size of the image it was loaded
  // from.
  ASSERT_EQ(a->width, kWidth);
  ASSERT_EQ(a->height, kHeight);
  // Pixel (1, 1) has index kWidth * 1 + 1, so this also proves that the rows are laid out with the
  // new width.
  EXPECT_EQ(PixelOf(a, 1, 1), 0xFF000000u | uint32_t(kWidth + 1));
  // Goes back to CPU drawing before the fixture stops the engine.
  gEngine.gpuDrawing = false;
}

}  // namespace

namespace {

TEST_F(LayerCommands, AFailedLoadEndsTheGameAndKeepsTheOldPicture) {
  // The file has the BM mark but far fewer than the 54 header bytes, so the type is recognisable
  // and the load must still fail.
  WriteFile(game_ / "broken.bmp", "BM\x10\0\0\0");
  Run("int after = 0\n", "LayerSet path=\"a\" image=\"quad.bmp\" priority=1\n"
                         "LayerSet path=\"a\" image=\"broken.bmp\"\n"
                         "after = 1\n");
  EXPECT_TRUE(gEngine.quitRequested);
  EXPECT_EQ(IntVar(0), 0);
  const Layer* a = L("W0/a");
  ASSERT_NE(a, nullptr);
  // The size is asserted first, since the pixel index in the next check is computed from it.
  ASSERT_EQ(a->width, 4);
  EXPECT_EQ(PixelOf(a, 3, 1), Px(10, 20, 30, 128));
}

TEST_F(LayerCommands, EmptyAndRootNamesNeverCrash) {
  // r starts at 7, so 0 at the end shows that the lookups cleared it. None of the commands stops
  // the thread, and the three deletions remove neither the tree's root nor W0, although the full
  // path \":/W0/\" does delete it in an earlier test.
  Run("int r = 7\nint after = 0\n",
      "LayerSet path=\"\" x=1\n"
      "LayerSet path=\":/\" width=9 height=9 priority=1\n"
      "LayerGet path=\"..\" width result=r\n"
      "LayerGet path=\"\" width result=r\n"
      "LayerGet path=\":/\" width result=r\n"
      "LayerDelete path=\"\"\n"
      "LayerDelete path=\":/\"\n"
      "LayerDelete path=\"..\"\n"
      "after = 1\n");
  EXPECT_EQ(IntVar(0), 0);
  EXPECT_EQ(IntVar(1), 1);
  EXPECT_NE(Node("W0", 1), nullptr);
  EXPECT_NE(gLayers.root, nullptr);
}

TEST_F(LayerCommands, TheGifFrameTableStaysWithTheRecordUntilItIsDeleted) {
  // A 1 x 1 GIF: one white pixel.
  static const char kGif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
  // The length is passed explicitly because the picture contains zero bytes; the 1 taken off is
  // the literal's own terminating zero.
  WriteFile(game_ / "one.gif", std::string(kGif, sizeof kGif - 1));
  Run("", "LayerSet path=\"a\" image=\"one.gif\" priority=1\n"
          "Wait frames=1\n"
          "LayerSet path=\"a\" image=\"quad.bmp\"\n"
          "Wait frames=1\n"
          "LayerDelete path=\"a\"\n");
  const Layer* a = L("W0/a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 1);
  // Only the address is kept, to be compared after the picture has changed.
  const void* table = a->gifFrames;
  EXPECT_NE(table, nullptr);
  // This pass loads quad.bmp into the same record, so `a` remains valid and shows the new width.
  Passes(1);
  EXPECT_EQ(a->width, 4);
  EXPECT_EQ(a->gifFrames, table) << "a later picture of another kind keeps the table";
  // This pass deletes the layer. From here on `a` must not be read, so the check looks the path up
  // again.
  Passes(1);
  EXPECT_EQ(Node("W0/a"), nullptr) << "deleted with its table";
  EXPECT_EQ(ErrorCount(), 0);
}

}  // namespace
