// layer_draw_test.cpp: LayerDraw run by compiled scripts inside the test process: which selector
// decides and the conditions it checks, destinations and masks made on first use, S placed on D
// (pasting, through a mask, comparisons), exchange, text and the folder source.
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "gfx/text.h"
#include "support/run_program.h"
#include "unit/vm/script_window_fixture.h"

// From gfx_test_util.h, whose slot helper shares a name with the interpreter's call records.
void BuildTablesOnce();

namespace {

// Each test builds its layers by hand with Make, runs script lines through Draw and then checks
// records, pixels and error codes. SetUp first lets the base class prepare the script window, then
// builds the tables and installs the primitive set named by the test parameter. Layers are named
// relative to W0 both when they are made and when L looks them up, just as the scripts name them.
class LayerDrawTest : public ScriptWindowTest, public testing::WithParamInterface<PrimitiveLevel> {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    BuildTablesOnce();
    InstallPrimitiveLevel(GetParam());
  }
  // A plain layer under W0 of width x height filled by `at(x, y)`.
  template <typename Fill>
  static Layer* Make(const char* path, int width, int height, Fill at, int x = 0, int y = 0) {
    ObjectNode* node = CreateObjectNode(gLayers.root, (std::string("W0/") + path).c_str(), false, 5);
    Layer* layer = NewLayerRecord(node);
    layer->width = width, layer->height = height, layer->x = x, layer->y = y;
    layer->opacity = 256, layer->visible = 1, layer->hasAlpha = 1;
    layer->pixels = AllocPixels(width, height);
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) layer->pixels[row * width + col] = at(col, row);
    // Marked last because the area marked in the parent comes from the position and size set
    // above.
    MarkInParent(node);
    return layer;
  }
  // Gives null for a path that names no layer, which the test of a missing source relies on. The
  // last argument 0 looks up a plain layer, while folders are looked up with 1.
  static Layer* L(const char* path) {
    return LayerOf(FindObjectQuiet(gLayers.root, (std::string("W0/") + path).c_str(), 0));
  }
  // Does no bounds check, so x and y must lie inside the layer.
  static uint32_t At(const Layer* layer, int x, int y) {
    return layer->pixels[size_t(y) * size_t(layer->width) + size_t(x)];
  }
  // Runs one script body after the layers were made (the game starts its first pass here).
  void Draw(const std::string& body) { Run("", body); }
};

// Encodes the position in the colour, so a pixel copied from the wrong place shows: (3, 1) gives
// Px(30, 20, 77, 255). The values stay distinct up to x = 25 and y = 12; beyond that the bytes
// wrap.
uint32_t Stripes(int x, int y) { return Px(uint8_t(10 * x), uint8_t(20 * y), 77, 255); }

TEST_P(LayerDrawTest, RefusalsNameTheirCodeAndStopTheGame) {
  struct Case {
    const char* line;
    // The first five rows expect the same code for different bad values. In the exchange row even
    // x1=0 is refused, so giving the argument counts there, not its value.
    int code;
  } cases[] = {
      {"LayerDraw source=\"s\" brightness=1 param=257", 101000},
      {"LayerDraw source=\"s\" threshold=1 param=-1", 101000},
      {"LayerDraw source=\"s\" trim=1 param=16", 101000},
      {"LayerDraw source=\"s\" nearest=1 outWidth100=819300 outHeight100=1000", 101000},
      {"LayerDraw source=\"s\" nearest=1 outWidth=10", 101000},
      {"LayerDraw source=\"s\" rotate=1 param=90 x1=1", 101282},
      {"LayerDraw source=\"s\" mosaic=1 param=2 y2=3", 101283},
      {"LayerDraw source=\"s\" shuffle=1 param=4 x2=3", 101284},
      {"LayerDraw source=\"s\" exchange=1 dest=\"d\" x1=0", 101281},
      {"LayerDraw source=\"s\" exchange=1", 101297},
      {"LayerDraw source=\"s\" paste=1", 101298},
      {"LayerDraw source=\"s\" difference=1 mask=\"m\"", 101298},
      {"LayerDraw source=\"s\" copy=1", 101296},
      {"LayerDraw source=\"s\" dest=\"f/\" negative=1", 101291},
  };
  for (const Case& c : cases) {
    // A refused line leaves an error report and a quit request behind, so each case gets a fresh
    // engine. The first pass tears down what the framework set up, and the framework's own
    // TearDown ends the last case.
    TearDown();
    SetUp();
    Make("s", 5, 3, Stripes);
    Draw(std::string(c.line) + "\n");
    EXPECT_EQ(LastError(), c.code) << c.line << ": " << GetErrorReports().lastText;
    EXPECT_TRUE(gEngine.quitRequested) << c.line;
  }
}

TEST_P(LayerDrawTest, AMissingSourceIsNoErrorAndMakesNothing) {
  // A destination is named because copy without one is refused with 101296, so the absent source
  // is the only thing out of order here.
  Draw("LayerDraw source=\"nothere\" dest=\"d\" copy=1\n");
  EXPECT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(L("d"), nullptr) << "nothing happens, not even the destination";
}

TEST_P(LayerDrawTest, TheFirstSelectorInTheOrderDecidesAndTheRectangleIsClamped) {
  Make("s", 5, 3, Stripes);
  // Selector 27 (sepia) comes before 42 (negative) in the order; a rotate value that is no
  // rotation does not count.
  Draw("LayerDraw source=\"s\" dest=\"both\" negative=1 sepia=1 rotate=0\n"
       "LayerDraw source=\"s\" dest=\"sepia\" sepia=1\n"
       "LayerDraw source=\"s\" dest=\"cut\" negative=1 x1=-5 y1=1 x2=99 y2=99\n"
       "LayerDraw source=\"s\" dest=\"rows\" negative=1 y1=1\n");
  // Stops here after a refusal, because the destinations looked up below would then be null.
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  const Layer* both = L("both");
  const Layer* sepia = L("sepia");
  ASSERT_EQ(both->width * both->height, 15);
  // Comparing with a plain sepia run shows which selector decided without working out the sepia
  // formula here.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(both->pixels[i], sepia->pixels[i]) << i;
  // Rows 1 to 99 of a picture three rows high clamp to rows 1 and 2, which makes 5 x 2 = 10
  // pixels. The line for "rows" gives only y1, so equal pixels show that clamped bounds act like
  // bounds left out.
  const Layer* cut = L("cut");
  const Layer* rows = L("rows");
  ASSERT_EQ(cut->width, 5) << "x1 -5 and x2 99 clamp to the picture";
  ASSERT_EQ(cut->height, 2) << "rows 1..2 of S";
  ASSERT_EQ(rows->width * rows->height, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cut->pixels[i], rows->pixels[i]) << i;
}

TEST_P(LayerDrawTest, ADestinationIsMadeOnFirstUseAsAPlainLayerOfPriorityOne) {
  Make("s", 3, 2, Stripes);
  // The path climbs out of "sub" again, so the layer is expected as W0/made. Difference keeps the
  // size of its destination, which leaves the initial 1 x 1 picture visible to the checks.
  Draw("LayerDraw source=\"s\" dest=\"sub/../made\" difference=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  const ObjectNode* node = FindObjectQuiet(gLayers.root, "W0/made", 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->priority, 1);
  const Layer* made = LayerOf(node);
  EXPECT_EQ(made->width, 1);
  EXPECT_EQ(made->height, 1);
  EXPECT_EQ(At(made, 0, 0), Stripes(0, 0)) << "its one pixel differed from S's: it took S's";
}

// S placed at (x1, y1) of D, partly outside: only the overlap changes.
TEST_P(LayerDrawTest, PastingAnOpaqueSourceCopiesItOverTheOverlap) {
  Make("s", 4, 3, Stripes);
  Layer* d = Make("d", 5, 5, [](int, int) { return Px(1, 2, 3, 40); });
  // Cleared so that the last check can see the paste set it.
  d->hasAlpha = 0;
  // S covers columns 3 to 6 and rows -1 to 1 of D, so the overlap is columns 3 and 4 of rows 0 and
  // 1. D's pixel (4, 1) takes S's pixel (1, 2).
  Draw("LayerDraw source=\"s\" dest=\"d\" paste=1 x1=3 y1=-1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 3 && y <= 1;
      EXPECT_EQ(At(d, x, y), inside ? Stripes(x - 3, y + 1) : Px(1, 2, 3, 40)) << x << "," << y;
    }
  EXPECT_EQ(d->hasAlpha, 1);
}

TEST_P(LayerDrawTest, ASourceOfOpacityZeroPastesNothing) {
  Layer* s = Make("s", 2, 2, Stripes);
  s->opacity = 0;
  Layer* d = Make("d", 2, 2, [](int, int) { return Px(9, 9, 9); });
  d->hasAlpha = 0;
  Draw("LayerDraw source=\"s\" dest=\"d\" paste=1\n");
  EXPECT_EQ(At(d, 1, 1), Px(9, 9, 9));
  EXPECT_EQ(d->hasAlpha, 0) << "nothing drawn, nothing changed";
}

// Through a mask: with P = 0 only mask bytes of 255 let the source through; the alpha stays D's.
TEST_P(LayerDrawTest, AMaskLetsTheSourceThroughWhereItIsFull) {
  Make("s", 4, 2, [](int, int) { return Px(200, 100, 50); });
  // Odd columns are full and even columns empty, so neighbouring pixels check both outcomes in one
  // row.
  Make("m", 4, 2, [](int x, int) { return x % 2 ? Px(255, 255, 255) : Px(0, 0, 0); });
  Layer* d = Make("d", 4, 2, [](int, int) { return Px(10, 20, 30, 99); });
  Draw("LayerDraw source=\"s\" dest=\"d\" mask=\"m\" pasteMasked=1 param=0\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(At(d, x, 1), x % 2 ? Px(200, 100, 50, 99) : Px(10, 20, 30, 99)) << x;
}

TEST_P(LayerDrawTest, DifferenceAndIntersectionCompareWholePixels) {
  auto mixed = [](int x, int y) { return (x + y) % 2 ? Px(1, 1, 1) : Px(7, 7, 7, 7); };
  Make("s", 3, 3, Stripes);
  // Where x + y is odd D holds S's own pixel; elsewhere it holds Px(7, 7, 7, 7), which can't equal
  // a Stripes pixel because their third value is 77.
  Layer* d1 = Make("d1", 3, 3, [&](int x, int y) { return (x + y) % 2 ? Stripes(x, y) : mixed(x, y); });
  Layer* d2 = Make("d2", 3, 3, [&](int x, int y) { return (x + y) % 2 ? Stripes(x, y) : mixed(x, y); });
  Draw("LayerDraw source=\"s\" dest=\"d1\" difference=1\n"
       "LayerDraw source=\"s\" dest=\"d2\" intersection=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      // At (1, 0) the pixels match, so difference leaves 0 and intersection leaves S's pixel. At
      // (0, 0) they differ and the two results change places.
      const bool same = (x + y) % 2 != 0;
      EXPECT_EQ(At(d1, x, y), same ? 0u : Stripes(x, y));
      EXPECT_EQ(At(d2, x, y), same ? Stripes(x, y) : 0u);
    }
}

TEST_P(LayerDrawTest, ExchangeSwapsNamesAndPlaces) {
  Layer* a = Make("a", 2, 2, Stripes, 10, 20);
  Layer* b = Make("b", 3, 3, Stripes, 30, 40);
  a->opacity = 100;
  Draw("LayerDraw source=\"a\" dest=\"b\" exchange=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  // The records themselves change nodes and no pixels are copied, so the pointers a and b stay
  // usable while the paths lead to the other record.
  EXPECT_EQ(L("a"), b) << "the path of A finds the picture that was B's";
  EXPECT_EQ(L("b"), a);
  EXPECT_EQ(b->x, 10);
  EXPECT_EQ(b->y, 20) << "at A's old position";
  EXPECT_EQ(a->x, 30);
  EXPECT_EQ(a->opacity, 100) << "exchange=1 keeps the drawing properties";
  Draw("");
}

TEST_P(LayerDrawTest, ExchangeAllSwapsTheDrawingPropertiesToo) {
  Layer* a = Make("a", 2, 2, Stripes, 1, 2);
  Layer* b = Make("b", 2, 2, Stripes, 3, 4);
  a->opacity = 100, a->blendMode = 3, a->visible = 0, a->maskLevel = 7;
  Draw("LayerDraw source=\"a\" dest=\"b\" exchangeAll=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  // The properties stay with the path: b is now found as "a" and carries the values that a had
  // there.
  EXPECT_EQ(b->opacity, 100);
  EXPECT_EQ(b->blendMode, 3);
  EXPECT_EQ(b->visible, 0);
  EXPECT_EQ(b->maskLevel, 7);
  // Opacity 256 came from b, so the values are swapped and not just copied one way.
  EXPECT_EQ(a->opacity, 256);
  EXPECT_EQ(L("a"), b);
}

TEST_P(LayerDrawTest, TextIsDrawnIntoTheSourceAndTheSlotGoesBackToZero) {
  InitText();
  ASSERT_GT(FontCount(), 0) << "the test needs installed fonts (fonts-ipafont-gothic)";
  Layer* s = Make("s", 64, 32, [](int, int) { return Px(0, 0, 0, 0); });
  // Slot 2 is styled first because the LayerDraw line picks it with textSlot=2.
  Draw("TextStyle slot=2 size=24 height=24 topColour=16777215\n"
       "LayerDraw source=\"s\" textSlot=2 drawText=1 text=\"AB\" x1=2 y1=2\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  int inked = 0;
  // The picture starts fully transparent, so a pixel with any alpha was drawn by the text. The
  // limit of 20 is low because the shapes depend on the installed font.
  for (int i = 0; i < 64 * 32; ++i) inked += (s->pixels[i] >> 24) != 0;
  EXPECT_GT(inked, 20) << "the characters were drawn";
  EXPECT_EQ(gText.current, 0);
}

TEST_P(LayerDrawTest, AFolderSourceIsComposedInFullFirst) {
  ASSERT_NE(CreateFolderLayer("W0/f", 4, 4, 3), nullptr);
  ObjectNode* child = CreateObjectNode(gLayers.root, "W0/f/c", false, 1);
  Layer* c = NewLayerRecord(child);
  c->width = c->height = 2, c->x = c->y = 1, c->opacity = 256, c->visible = 1;
  c->pixels = AllocPixels(2, 2);
  for (int i = 0; i < 4; ++i) c->pixels[i] = Px(50, 60, 70);
  MarkInParent(child);
  // Only the composition of the source matters here; the result in "d" is not checked. The
  // trailing slash names the source as a folder.
  Draw("LayerDraw source=\"f/\" dest=\"d\" intersection=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  const Layer* folder = LayerOf(FindObjectQuiet(gLayers.root, "W0/f", 1));
  // The child covers columns and rows 1 to 2 of the folder, so (1, 1) is its top left pixel.
  EXPECT_EQ(At(folder, 1, 1), Px(50, 60, 70)) << "the child is in the folder's picture";
}

// Runs each test above once per primitive set with the same expected pixels, so the two sets must
// agree.
INSTANTIATE_TEST_SUITE_P(BothSets, LayerDrawTest, testing::Values(kLevelBaseline, kLevelSse2));

}  // namespace
