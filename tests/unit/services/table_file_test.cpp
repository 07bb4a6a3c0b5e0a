// The table splitter: fields, row markers, quotes, blanks and line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/table_file.h"

namespace {

// Feeds byte strings to SplitTable and compares the flat list it fills, in which fields and row
// markers share one vector. One test runs a table of small inputs; the other checks how fields
// beyond the length limit are cut.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> elements;
  SplitTable(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &elements);
  return elements;
}

const std::string R = "\r";  // the row marker

TEST(TableFile, SplitsFieldsAndMarksRows) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> elements;
  };
  // A line without a comma outside quotes stores only its marker, so "c" in the first row is lost.
  // The text behind the last comma is stored at the line end, which is why the final d of "c,d" is
  // missing when no line end follows. A line of one comma gives two empty fields and no marker.
  const Case cases[] = {
      {"two lines, the second without a comma", "a,b\r\nc\r\n", {"a", "b", R, R}},
      {"a comma inside double quotes", "\"x,y\",z\r\n", {"\"x,y\"", "z", R}},
      {"a comma inside apostrophes", "'x,y',z\n", {"'x,y'", "z", R}},
      {"LF and a lone CR end lines too", "a,b\nc,d\re,f\n", {"a", "b", R, "c", "d", R, "e", "f", R}},
      {"empty fields", ",a,,b,\r\n", {"", "a", "", "b", "", R}},
      {"a line of one comma", ",\n", {"", ""}},
      {"blanks before a field go, after it stay", "  a ,\tb\n", {"a ", "b", R}},
      {"blank lines store nothing", "a,b\n\n \t\nc,d\n", {"a", "b", R, "c", "d", R}},
      {"text after the last line end", "a,b\r\nc,d", {"a", "b", R, "c"}},
      {"double quotes close at a line end", "\"a,b\nc,d\n", {R, "c", "d", R}},
      {"apostrophes carry over", "'a\nb',c\nd,e\n", {R, "b'", "c", R, "d", "e", R}},
      {"Shift-JIS characters", "\x82\xa0,\x82\xa2\r\n", {"\x82\xa0", "\x82\xa2", R}},
      {"a lead byte before a line end", "a,\x82\nb,c\n", {"a", "\x82", R, "b", "c", R}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.elements) << c.what;
}

TEST(TableFile, LongFieldsAreCutAtACharacterBoundary) {
  const std::string ascii(5000, 'x');
  std::vector<std::string> elements = Split(ascii + ",y\n");
  // The cut field, y and the marker: the rest of the long field is dropped and does not become
  // another element.
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0], std::string(kTableFieldMax, 'x'));
  EXPECT_EQ(elements[1], "y");

  // 2048 two-byte characters: the 2048th would end at byte 4096, so 2047 are kept.
  std::string wide;
  for (int i = 0; i < 2048; ++i) wide += "\x82\xa0";
  // The comma is needed, since a line without one would store no field.
  elements = Split(wide + ",\n");
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0].size(), 4094u);
}

}  // namespace
