// text_test.cpp: the text box and the typewriter run by compiled scripts inside the test process:
// the line-breaking rules (measured with a fixed-pitch face, whose advances are the character
// size), a page that fills, stops, the first character at once and the delays after it, skipping,
// the style and query commands, and the characters' pixels reaching the target layer.
#include <string>

#include "core/errors.h"
#include "gfx/layer.h"
#include "gfx/layer_tree.h"
#include "gfx/text.h"
#include "unit/vm/vm_fixture.h"

void BuildTablesOnce();

namespace {

// Scripts end in an endless wait so that the variables stay for the test to read.
std::string Game(const std::string& declarations, const std::string& body) {
  return declarations + "*SYSTEM_START\n" + body + "loop\n  Wait frames=1\nend\n";
}

class TextBoxTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    BuildTablesOnce();
    gEngine.gameWidth = 200;
    gEngine.gameHeight = 100;
    window_ = new DisplayWindow;
    window_->width = 200;
    window_->height = 100;
    gEngine.windows[0] = window_;
    ASSERT_EQ(CreateLayerTree(), 0);
    gEngine.checkSwitches[1] = 0;  // plain layers are made without a picture to load
    InitText();
    ASSERT_GT(FontCount(), 0) << "the tests need installed fonts (fonts-ipafont-gothic)";
  }
  void TearDown() override {
    DestroyLayerTree();
    gEngine.windows[0] = nullptr;
    delete window_;
    VmTest::TearDown();
  }

  // A message layer of width x height pixels as the text box's target, the script's own lines,
  // and one pass to run them.
  void Start(int width, int height, const std::string& body, const std::string& decls = "") {
    ASSERT_EQ(StartScript(Game(decls, "LayerSet path=\"msg\" priority=1 image=\"none\" width=" + std::to_string(width) +
                                          " height=" + std::to_string(height) +
                                          "\nTextTarget layer=\"msg\"\n" + body)),
              0);
    Passes(1);
    ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
    // An opaque black page, so that every pixel a character writes shows.
    if (Layer* layer = Target())
      for (int i = 0; i < layer->width * layer->height; ++i) layer->pixels[i] = kPage;
  }

  Layer* Target() { return gText.box.target ? LayerOf(gText.box.target) : nullptr; }

  static constexpr uint32_t kPage = 0xFF000000u;

  // Pixels of the target inside a rectangle that characters have written.
  int Inked(int x0, int y0, int w, int h) {
    Layer* layer = Target();
    int n = 0;
    for (int y = y0; y < y0 + h && y < layer->height; ++y)
      for (int x = x0; x < x0 + w && x < layer->width; ++x)
        n += layer->pixels[y * layer->width + x] != kPage;
    return n;
  }

  DisplayWindow* window_ = nullptr;
};

TEST_F(TextBoxTest, LineBreakingKeepsClosingMarksAndMovesOpeningBrackets) {
  struct Case {
    int width;
    const char* text;
    int penX, penY;
    const char* why;
  } cases[] = {
      {70, "ああ、", 60, 0, "a comma keeps its place at the end of a full line"},
      {70, "あああ", 20, 20, "any other character starts the next line"},
      {100, "あ「", 20, 20, "an opening bracket moves on when fewer than four fit"},
      {100, "ああ", 40, 0, "other characters stay"},
      {100, "ああ！？", 80, 0, "an exclamation and question mark stay together"},
      {100, "ああ！あ", 20, 20, "without the pair the last one moves on"},
      {70, "abcdef", 30, 20, "one-byte characters are half as wide (a line holds 4)"},
  };
  for (const Case& c : cases) {
    Start(c.width, 100, std::string("TextAppend text=\"") + c.text + "\"\n");
    TypeMessage();
    EXPECT_EQ(gText.box.penX, c.penX) << c.why;
    EXPECT_EQ(gText.box.penY, c.penY) << c.why;
    ResetScriptMachine();
    ResetLoaderSources();  // the next case's game replaces this one's
    DestroyLayerTree();
    ASSERT_EQ(CreateLayerTree(), 0);
    ResetText();
  }
}

TEST_F(TextBoxTest, AFullPageDrawsNoMoreButAStopAmongTheHiddenCharactersStillStops) {
  // 70 x 50: two lines of 20 pixels fit (a line needs its height plus 2 below it).
  Start(70, 50, "TextAppend text=\"ああああああああ\"\nTextTarget stop=1 pageMode=0\n"
                "TextAppend text=\"いい\"\n");
  TypeMessage();
  EXPECT_TRUE(gText.box.stopped) << "the stop behind the full page";
  EXPECT_EQ(gText.box.penY, 40);
  EXPECT_EQ(Inked(0, 40, 70, 10), 0) << "nothing below the last line";
  const int drawn = Inked(0, 0, 70, 40);
  EXPECT_GT(drawn, 0);
  gText.box.stopped = false;
  TypeMessage();
  EXPECT_EQ(gText.box.next, gText.box.count) << "the rest was passed over";
  EXPECT_EQ(Inked(0, 0, 70, 50), drawn) << "and not drawn";
}

TEST_F(TextBoxTest, ANewPageAfterAFullPageShowsTheCharactersBehindIt) {
  // The page fills after four characters; the new page clears it and the rest is drawn there.
  Start(70, 50, "TextAppend text=\"ああああああ\"\nTextTarget newPage=1\n"
                "TextAppend text=\"いう\"\n");
  TypeMessage();
  EXPECT_EQ(gText.box.penX, 40) << "two characters on the new page";
  EXPECT_EQ(gText.box.penY, 0);
  EXPECT_GT(Inked(0, 0, 40, 20), 0);
  Layer* layer = Target();
  int cleared = 0;
  for (int i = 20 * 70; i < 50 * 70; ++i) cleared += layer->pixels[i] == 0;
  EXPECT_EQ(cleared, 30 * 70) << "the old page was cleared to zero bytes";
}

TEST_F(TextBoxTest, AStringIsDrawnCharacterByCharacterWithTheSlotsSettings) {
  Start(200, 100, "");
  const std::string text = Sjis("あa");
  EXPECT_EQ(DrawString(text.c_str(), text.size(), 5, 10, gText.box.target), 5 + 20 + 10)
      << "a fixed-pitch face: the size, then half of it";
  EXPECT_GT(Inked(5, 10, 30, 20), 0);
  EXPECT_EQ(Inked(0, 0, 200, 10), 0) << "y stays";
}

TEST_F(TextBoxTest, TheFirstCharacterComesAtOnceAndTheOthersAfterTheirDelays) {
  Start(200, 100, "TextTarget charDelay=100\nTextAppend text=\"あいa\"\n");
  TypeMessage();
  EXPECT_EQ(gText.box.next, 1) << "the first character at once";
  PlatAdvanceClock(99);
  TypeMessage();
  EXPECT_EQ(gText.box.next, 1);
  PlatAdvanceClock(1);
  TypeMessage();
  EXPECT_EQ(gText.box.next, 2) << "a two-byte character waits the whole delay";
  PlatAdvanceClock(50);
  TypeMessage();
  EXPECT_EQ(gText.box.next, 3) << "a one-byte character half of it";
}

TEST_F(TextBoxTest, ALateFrameCatchesUpAndSkippingDrawsTheRestInOneFrame) {
  Start(200, 100, "TextTarget charDelay=100\nTextAppend text=\"あいうえお\"\n");
  TypeMessage();
  PlatAdvanceClock(250);
  TypeMessage();
  EXPECT_EQ(gText.box.next, 3) << "two delays passed: two more characters";
  gText.box.skipping = true;
  TypeMessage();
  EXPECT_EQ(gText.box.next, 5);
  EXPECT_FALSE(gText.box.skipping) << "the skip ends with the message";
}

TEST_F(TextBoxTest, ATextLineWaitsForAClickAtTheEndOfItsPage) {
  ASSERT_EQ(StartScript("int after = 0\n*SYSTEM_START\n"
                        "LayerSet path=\"msg\" priority=1 image=\"none\" width=200 height=100\nTextTarget layer=\"msg\"\n"
                        "> こんにちは\nafter = 1\n"
                        "loop\n  Wait frames=1\nend\n"),
            0);
  Passes(1);  // up to the page's end: the thread waits from here
  Layer* layer = Target();
  ASSERT_NE(layer, nullptr);
  for (int i = 0; i < layer->width * layer->height; ++i) layer->pixels[i] = kPage;
  Passes(2);
  EXPECT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(IntVar(0), 0) << "the thread waits for the reader";
  EXPECT_TRUE(gText.box.stopped);
  EXPECT_GT(Inked(0, 0, 100, 20), 0) << "the page is drawn";
  gText.box.stopped = false;  // what a click does
  Passes(1);
  EXPECT_EQ(IntVar(0), 1) << "the page was read: the thread goes on";
  EXPECT_EQ(gText.box.count, 0) << "the shown message is reset";
}

TEST_F(TextBoxTest, StyleCommandsSetTheBoxAndQueriesReadIt) {
  const int n = FontCount();
  Start(200, 100,
        "TextStyle size=24 height=30 bold=1 topColour=255 blend=1\n"
        "TextStyleGet size=1 result=v[0]\nTextStyleGet height=1 result=v[1]\n"
        "TextStyleGet topColour=1 result=v[2]\nTextStyleGet fontCount=1 result=v[3]\n"
        "TextStyleGet zero=1 result=v[4]\n"
        "TextStyle font=" + std::to_string(n) + "\nTextStyleGet faceName=1 result=s\n"
        "TextGet pageMode=1 result=v[5]\n",
        "int v[6]\nstr s\n");
  EXPECT_EQ(IntVar(0, 0), 24);
  EXPECT_EQ(IntVar(0, 1), 30);
  EXPECT_EQ(IntVar(0, 2), 255);
  EXPECT_EQ(IntVar(0, 3), n);
  EXPECT_EQ(IntVar(0, 4), 0);
  EXPECT_EQ(IntVar(0, 5), 1);
  EXPECT_EQ(StrVar(1), FontByNumber(n)->faceName) << "font N is the last font";
  EXPECT_EQ(gText.slots[0].font, n);
}

TEST_F(TextBoxTest, AFontNumberPastTheLastIsRefused) {
  ASSERT_EQ(StartScript(Game("", "TextStyle font=" + std::to_string(FontCount() + 1) + "\n")), 0);
  Passes(1);
  EXPECT_EQ(LastError(), 101240);
}

TEST_F(TextBoxTest, DeletingTheTargetLeavesTheBoxWithout) {
  Start(200, 100, "LayerDelete path=\"msg\"\n");
  EXPECT_EQ(gText.box.target, nullptr);
  TypeMessage();  // nothing to draw into: nothing happens
}

TEST_F(TextBoxTest, TheTextBufferVariableReadsAndReplacesTheMessage) {
  Start(200, 100,
        "TextAppend text=\"hello\"\ns = @text_buffer\n@text_buffer = \"xyz\"\nt = @text_buffer\n",
        "str s\nstr t\n");
  EXPECT_EQ(StrVar(0), "hello");
  EXPECT_EQ(StrVar(1), "xyz");
  EXPECT_EQ(gText.box.count, 3) << "the written text is the new message";
}

TEST_F(TextBoxTest, ValuesAreWrittenAsTextAndControlCharactersBecomeSpaces) {
  Start(200, 100, "TextValue value=42\nTextValue value=1.5\nTextValue value=\"x\\ty\"\n");
  EXPECT_EQ(std::string(gText.box.text, size_t(gText.box.textBytes)), "421.500000x y");
}

}  // namespace
