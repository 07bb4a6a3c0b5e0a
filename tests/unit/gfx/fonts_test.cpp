// fonts_test.cpp: the installed-font inventory (its order, the pitch and Japanese flags, the
// Windows face names and the faces they stand for, font-number checks) and the rasterising of
// a character into a text slot's cell (cell size, where the ink lies, the measures of fixed and
// proportional faces, plain and anti-aliased, bold, a character the font lacks, the failures).
// The IPA faces come from scripts/install-deps.sh; glyph shapes of a font version are never
// compared, only coarse properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "gfx/fonts.h"
#include "support/engine_fixture.h"

namespace {

struct InkBox {
  int left = -1, top = -1, right = -1, bottom = -1;
  int count = 0;
};

InkBox Ink(const FontCell& cell) {
  InkBox box;
  for (int y = 0; y < cell.side; ++y)
    for (int x = 0; x < cell.side; ++x) {
      if (!FontCellInk(&cell, x, y)) continue;
      if (box.count++ == 0) box.left = box.right = x, box.top = y;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.bottom = y;
    }
  return box;
}

int FontNamed(const char* familyUtf8) {
  for (int n = 1; n <= FontCount(); ++n)
    if (FontByNumber(n)->family == familyUtf8) return n;
  return 0;
}

class Fonts : public HeadlessEngine {
 protected:
  void SetUp() override {
    HeadlessEngine::SetUp();
    ASSERT_GT(BuildFontInventory(), 0) << "no fonts installed (bash scripts/install-deps.sh)";
    for (const char* family : {"IPAGothic", "IPAPGothic", "IPAMincho", "IPAPMincho"})
      ASSERT_NE(FontNamed(family), 0) << family << " is not installed";
    gothic_ = FontNamed("IPAGothic");
    pgothic_ = FontNamed("IPAPGothic");
  }
  void TearDown() override {
    ReleaseFontCell(&cell_);
    HeadlessEngine::TearDown();
  }

  // Rasterises one character (UTF-8 in the test, Shift-JIS to the engine); the measures.
  GlyphMeasure Draw(int font, const char* utf8, int size, int height, int bold = 0,
                    int antialias = 1) {
    GlyphMeasure measure{-1, -1};
    EXPECT_EQ(RasteriseChar(&cell_, font, Sjis(utf8).c_str(), size, height, bold, antialias,
                            &measure),
              0)
        << utf8;
    return measure;
  }

  int ReportedCode(int before) const {
    return GetErrorReports().count == before ? 0 : GetErrorReports().lastCode;
  }

  FontCell cell_;
  int gothic_ = 0, pgothic_ = 0;
};

// ---- the inventory --------------------------------------------------------------------------

TEST_F(Fonts, TheListIsSortedByFamilyAndTheSameOnEveryBuild) {
  std::vector<InstalledFont> first;
  for (int n = 1; n <= FontCount(); ++n) first.push_back(*FontByNumber(n));
  for (size_t i = 1; i < first.size(); ++i)
    EXPECT_LT(first[i - 1].family, first[i].family) << "font " << i + 1;
  EXPECT_EQ(FontByNumber(0), nullptr);
  EXPECT_EQ(FontByNumber(FontCount() + 1), nullptr);

  ShutdownFonts();
  ASSERT_EQ(BuildFontInventory(), int(first.size()));
  for (int n = 1; n <= FontCount(); ++n) {
    const InstalledFont& again = *FontByNumber(n);
    EXPECT_EQ(again.family, first[size_t(n - 1)].family);
    EXPECT_EQ(again.faceName, first[size_t(n - 1)].faceName);
    EXPECT_EQ(again.proportional, first[size_t(n - 1)].proportional);
    EXPECT_EQ(again.notJapanese, first[size_t(n - 1)].notJapanese);
  }
}

TEST_F(Fonts, FamiliesCarryTheirPitchAndWhetherTheyCoverJapanese) {
  struct Case {
    const char* family;
    int proportional, notJapanese;
    bool required;
  } cases[] = {
      {"IPAGothic", 0, 0, true},         {"IPAPGothic", 1, 0, true},
      {"IPAMincho", 0, 0, true},         {"IPAPMincho", 1, 0, true},
      {"DejaVu Sans", 1, 1, false},      {"DejaVu Sans Mono", 0, 1, false},
  };
  for (const Case& c : cases) {
    const int n = FontNamed(c.family);
    if (!n && !c.required) continue;
    ASSERT_NE(n, 0) << c.family;
    EXPECT_EQ(FontByNumber(n)->proportional, c.proportional) << c.family;
    EXPECT_EQ(FontByNumber(n)->notJapanese, c.notJapanese) << c.family;
    EXPECT_EQ(FontByNumber(n)->faceName, Sjis(c.family)) << c.family;
  }
}

TEST_F(Fonts, WindowsFaceNamesSelectAnInstalledFaceOfTheSameKind) {
  struct Case {
    const char* name;
    const char* family;  // nullptr: no font
  } cases[] = {
      {"ＭＳ ゴシック", "IPAGothic"},   {"ＭＳ Ｐゴシック", "IPAPGothic"},
      {"ＭＳ 明朝", "IPAMincho"},       {"ＭＳ Ｐ明朝", "IPAPMincho"},
      {"標準ゴシック", "IPAGothic"},    {"標準明朝", "IPAMincho"},
      {"MS PGothic", "IPAPGothic"},     {"MS Mincho", "IPAMincho"},
      // a family's own names, in every language it has
      {"IPAGothic", "IPAGothic"},       {"IPAゴシック", "IPAGothic"},
      {"IPA P明朝", "IPAPMincho"},
      // anything else selects nothing: no generic names, no near misses
      {"ＭＳ ゴシ", nullptr},           {"No Such Face", nullptr},
      {"sans-serif", nullptr},          {"", nullptr},
  };
  for (const Case& c : cases) {
    const int n = FindFontByName(Sjis(c.name).c_str());
    if (!c.family) {
      EXPECT_EQ(n, 0) << c.name;
      continue;
    }
    ASSERT_NE(n, 0) << c.name;
    EXPECT_EQ(FontByNumber(n)->family, c.family) << c.name;
  }
}

TEST_F(Fonts, ASlotStartsWithTheFixedPitchGothic) {
  EXPECT_EQ(DefaultFontNumber(), gothic_);
}

TEST_F(Fonts, FontNumbersOneToNAreAcceptedAndOthersReported) {
  const int n = FontCount();
  struct Case {
    int64_t number;
    int code;
  } cases[] = {{1, 0}, {n, 0}, {n + 1, 101240}, {0, 101010}, {-3, 101010}, {INT64_MAX, 101240}};
  for (const Case& c : cases) {
    const int before = GetErrorReports().count;
    EXPECT_EQ(CheckFontNumber(c.number, "TextStyle", "font"), c.code ? -1 : 0) << c.number;
    EXPECT_EQ(ReportedCode(before), c.code) << c.number;
  }
}

// ---- rasterising ----------------------------------------------------------------------------

TEST_F(Fonts, TheCellHoldsFourTimesTheSizeWithRoomToSpare) {
  struct Case {
    int size, side;
  } cases[] = {{1, 64}, {7, 64}, {8, 96}, {20, 128}, {24, 160}, {256, 1088}};
  for (const Case& c : cases) {
    Draw(gothic_, "漢", c.size, c.size);
    EXPECT_EQ(cell_.side, c.side) << c.size;
    EXPECT_EQ(cell_.stride * 8, c.side) << c.size;
    const InkBox box = Ink(cell_);
    EXPECT_GT(box.count, 0) << c.size;
    EXPECT_LT(box.right, 4 * c.size + 2) << c.size;
    EXPECT_LT(box.bottom, 4 * c.size + 2) << c.size;
  }
}

TEST_F(Fonts, AKanjiFillsItsSquareAndALetterStandsOnTheBaseline) {
  struct Case {
    int antialias;
    int scale;  // the glyph is drawn at this many times the size
  } cases[] = {{1, 4}, {0, 1}, {2, 1}};
  for (const Case& c : cases) {
    const int em = 20 * c.scale;
    Draw(gothic_, "漢", 20, 20, 0, c.antialias);
    InkBox kanji = Ink(cell_);
    EXPECT_GE(kanji.right - kanji.left + 1, em * 3 / 4) << c.antialias;
    EXPECT_GE(kanji.bottom - kanji.top + 1, em * 3 / 4) << c.antialias;
    EXPECT_LE(kanji.bottom, em) << c.antialias;

    Draw(gothic_, "A", 20, 20, 0, c.antialias);
    InkBox letter = Ink(cell_);
    EXPECT_LE(letter.right, em / 2) << c.antialias;  // a half-width letter
    EXPECT_LT(letter.bottom, cell_.ascent) << c.antialias;  // rows above the baseline
    EXPECT_GE(letter.bottom, cell_.ascent - 1 - c.scale) << c.antialias;
    EXPECT_GT(letter.top, kanji.top) << c.antialias;  // capitals are lower than the kanji
  }
}

TEST_F(Fonts, FixedPitchMeasuresFollowTheCharacterWidth) {
  struct Case {
    const char* text;
    int antialias, advance;
  } cases[] = {{"漢", 1, 24}, {"A", 1, 12}, {"ｱ", 1, 12}, {"漢", 0, 24}, {" ", 1, 12},
               {"i", 0, 12}};
  for (const Case& c : cases) {
    GlyphMeasure m = Draw(gothic_, c.text, 24, 30, 0, c.antialias);
    EXPECT_EQ(m.advance, c.advance) << c.text;
    EXPECT_EQ(m.inkHeight, 30) << c.text;
  }
  // A lead byte with nothing after it stands alone: no ink, a one-byte width.
  GlyphMeasure m;
  ASSERT_EQ(RasteriseChar(&cell_, gothic_, "\x8A", 24, 30, 0, 1, &m), 0);
  EXPECT_EQ(Ink(cell_).count, 0);
  EXPECT_EQ(m.advance, 12);
}

TEST_F(Fonts, ProportionalMeasuresFollowTheInk) {
  // Narrow letters advance less than wide ones, never more than the size; a character without
  // ink advances 4; a character low in the cell is shorter than one that reaches the top.
  for (int antialias : {1, 0}) {
    GlyphMeasure i = Draw(pgothic_, "i", 24, 28, 0, antialias);
    GlyphMeasure w = Draw(pgothic_, "W", 24, 28, 0, antialias);
    GlyphMeasure kanji = Draw(pgothic_, "漢", 24, 28, 0, antialias);
    GlyphMeasure space = Draw(pgothic_, " ", 24, 28, 0, antialias);
    GlyphMeasure dot = Draw(pgothic_, ".", 24, 28, 0, antialias);
    EXPECT_LT(i.advance, w.advance - 6) << antialias;
    EXPECT_GT(i.advance, 4) << antialias;
    EXPECT_EQ(kanji.advance, 24) << antialias;
    EXPECT_EQ(space.advance, 4) << antialias;
    EXPECT_EQ(space.inkHeight, 4) << antialias;
    EXPECT_EQ(w.inkHeight, 28) << antialias;
    EXPECT_LT(dot.inkHeight, w.inkHeight) << antialias;
  }
  // Plain drawing measures the same glyph as the four-times drawing does, give or take the
  // hinting of the two sizes.
  for (const char* text : {"i", "W", "A", "m", "1"}) {
    const int plain = Draw(pgothic_, text, 24, 28, 0, 0).advance;
    const int fourTimes = Draw(pgothic_, text, 24, 28, 0, 1).advance;
    EXPECT_NEAR(plain, fourTimes, 2) << text;
  }
}

TEST_F(Fonts, ASizeOfZeroDrawsNothing) {
  GlyphMeasure fixed = Draw(gothic_, "漢", 0, 20);
  EXPECT_EQ(Ink(cell_).count, 0);
  EXPECT_EQ(cell_.side, 64);
  EXPECT_EQ(fixed.advance, 0);
  GlyphMeasure proportional = Draw(pgothic_, "漢", 0, 20);
  EXPECT_EQ(Ink(cell_).count, 0);
  EXPECT_EQ(proportional.advance, 0);
  EXPECT_EQ(proportional.inkHeight, 4);
}

TEST_F(Fonts, BoldThickensTheStrokesOfAFamilyWithoutABoldFace) {
  for (int antialias : {1, 0}) {
    Draw(gothic_, "漢", 20, 20, 0, antialias);
    const InkBox regular = Ink(cell_);
    GlyphMeasure m = Draw(gothic_, "漢", 20, 20, 1, antialias);
    const InkBox bold = Ink(cell_);
    EXPECT_GT(bold.count, regular.count * 11 / 10) << antialias;
    EXPECT_LE(bold.right - regular.right, 20 * (antialias == 1 ? 4 : 1) / 8) << antialias;
    EXPECT_EQ(m.advance, 20);
  }
}

TEST_F(Fonts, TheSameCharacterGivesTheSameBitsWhateverCameBefore) {
  Draw(gothic_, "あ", 20, 20);
  const std::vector<uint8_t> first(cell_.bits, cell_.bits + cell_.side * cell_.stride);
  Draw(gothic_, "W", 20, 20);
  Draw(gothic_, "あ", 20, 20, 1);  // another weight: the cell is made again
  Draw(pgothic_, "あ", 20, 20);    // another font
  Draw(gothic_, "あ", 20, 20);
  EXPECT_EQ(std::vector<uint8_t>(cell_.bits, cell_.bits + cell_.side * cell_.stride), first);
}

TEST_F(Fonts, ACharacterTheFontLacksComesFromAFaceThatHasIt) {
  EXPECT_EQ(Draw(gothic_, "漢", 20, 20).advance, 20);
  EXPECT_STREQ(cell_.drawnFamily, "IPAGothic");

  int latin = FontNamed("DejaVu Sans");
  for (int n = 1; !latin && n <= FontCount(); ++n)
    if (FontByNumber(n)->notJapanese && FontByNumber(n)->proportional) latin = n;
  if (!latin) GTEST_SKIP() << "no font without Japanese is installed";
  Draw(latin, "A", 20, 20);
  EXPECT_EQ(cell_.drawnFamily, FontByNumber(latin)->family);
  GlyphMeasure m = Draw(latin, "漢", 20, 20);
  EXPECT_STRNE(cell_.drawnFamily, FontByNumber(latin)->family.c_str());
  EXPECT_STRNE(cell_.drawnFamily, "");
  const InkBox box = Ink(cell_);
  EXPECT_GE(box.right - box.left + 1, 60);
  EXPECT_GE(m.advance, 18);  // the kanji's own width, measured from its ink
}

TEST_F(Fonts, CharactersWithoutAGlyphStayBlank) {
  for (const char* text : {"\x01", "\x7F", "\xFD", "", "\x80"}) {
    GlyphMeasure m;
    ASSERT_EQ(RasteriseChar(&cell_, gothic_, text, 20, 20, 0, 1, &m), 0);
    EXPECT_EQ(Ink(cell_).count, 0);
    EXPECT_EQ(m.advance, 10);
  }
}

TEST_F(Fonts, AFontNumberOutsideTheListIsAFontThatCannotBeMade) {
  for (int font : {0, -1, FontCount() + 1}) {
    const int before = GetErrorReports().count;
    GlyphMeasure m{7, 7};
    EXPECT_EQ(RasteriseChar(&cell_, font, "A", 20, 20, 0, 1, &m), -1) << font;
    EXPECT_EQ(ReportedCode(before), 102040) << font;
    EXPECT_EQ(m.advance, 0);
    EXPECT_EQ(m.inkHeight, 0);
  }
  // The cell still serves a valid font afterwards.
  EXPECT_EQ(Draw(gothic_, "A", 20, 20).advance, 10);
}

}  // namespace
