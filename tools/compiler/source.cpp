// source.cpp: line splitting, columns, error collection and the Shift-JIS conversion of source
// text. The conversion runs character by character so that a failure names its column.
#include "source.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/platform.h"

// Blank lines are kept, so lines[n] is line n + 1 of the file. A line end at the very end adds no
// empty line: "a\r\nb\n" gives "a" and "b".
void SplitLines(SourceFile* file) {
  file->lines.clear();
  const std::string& t = file->text;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\n' && t[i] != '\r') continue;
    file->lines.push_back(t.substr(start, i - start));
    // Steps over the LF of a CRLF pair, which would otherwise count as a second, empty line.
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < t.size()) file->lines.push_back(t.substr(start));
}

// Counts the bytes before offset that are not UTF-8 continuation bytes (10xxxxxx). After one
// two-byte character, offset 2 gives column 2. For a line outside the file the column is just
// offset + 1.
int ColumnOf(const SourceFile& file, int line, int offset) {
  if (line < 1 || line > int(file.lines.size())) return offset + 1;
  const std::string& text = file.lines[size_t(line - 1)];
  int column = 1;
  for (int i = 0; i < offset && i < int(text.size()); ++i)
    if ((uint8_t(text[size_t(i)]) & 0xC0) != 0x80) ++column;
  return column;
}

// The column is worked out now, from file.lines, so the file must be split before errors are
// reported on it.
void Diagnostics::Error(const SourceFile& file, int line, int offset, const std::string& message) {
  list_.push_back({file.displayPath, line, ColumnOf(file, line, offset), message});
}

void Diagnostics::ErrorAt(const std::string& file, int line, int column,
                          const std::string& message) {
  list_.push_back({file, line, column, message});
}

std::string Diagnostics::Format(size_t maxCount) const {
  // By file (in the order files first appear), then by position.
  std::map<std::string, size_t> rank;
  // emplace ignores a file that is already present, so each keeps the rank of its first error.
  for (const Diagnostic& d : list_) rank.emplace(d.file, rank.size());
  std::vector<Diagnostic> sorted = list_;
  // The stable sort leaves errors at the same position in the order they were reported.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Diagnostic& a, const Diagnostic& b) {
    if (a.file != b.file) return rank[a.file] < rank[b.file];
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  std::string out;
  for (size_t i = 0; i < sorted.size() && i < maxCount; ++i) {
    const Diagnostic& d = sorted[i];
    out += d.file;
    if (d.line > 0) {
      out += ':';
      out += std::to_string(d.line);
      out += ':';
      out += std::to_string(d.column);
    }
    out += ": ";
    out += d.message;
    out += '\n';
  }
  if (list_.size() > maxCount)
    out += std::to_string(list_.size() - maxCount) + " more errors not shown\n";
  return out;
}

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring characters each count one.
static int EditDistance(const std::string& a, const std::string& b, bool ignoreCase) {
  auto same = [&](char x, char y) {
    return ignoreCase ? tolower(uint8_t(x)) == tolower(uint8_t(y)) : x == y;
  };
  size_t w = b.size() + 1;
  // A table stored row by row: d[i * w + j] is the distance between the first i bytes of a and the
  // first j bytes of b. The first row and column are distances from the empty string.
  std::vector<int> d((a.size() + 1) * w);
  for (size_t i = 0; i <= a.size(); ++i) d[i * w] = int(i);
  for (size_t j = 0; j <= b.size(); ++j) d[j] = int(j);
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      int cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
      int v = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1, d[(i - 1) * w + j - 1] + cost});
      // Two crossed neighbours cost one edit instead of two substitutions, so "widht" is 1 away
      // from "width".
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        v = std::min(v, d[(i - 2) * w + j - 2] + 1);
      d[i * w + j] = v;
    }
  return d[a.size() * w + b.size()];
}

NameMatch ClosestName(const std::string& word, const std::vector<std::string>& candidates,
                      bool ignoreCase) {
  NameMatch best;
  for (const std::string& c : candidates) {
    // Names far longer or shorter than the word cannot be within two edits.
    if (c.size() > word.size() + 2 || word.size() > c.size() + 2) continue;
    int d = EditDistance(word, c, ignoreCase);
    // One edit needs a word of at least 3 bytes and two edits at least 5; shorter words would
    // match almost anything. An empty word matches nothing.
    if (d > 2 || 2 * d >= int(word.size())) continue;
    // The strict comparison keeps the first of equally near candidates.
    if (best.distance < 0 || d < best.distance) best = {c, d};
  }
  return best;
}

std::string DidYouMean(const NameMatch& match) {
  return match.distance < 0 ? "" : " (did you mean '" + match.name + "'?)";
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates,
                       bool ignoreCase) {
  return DidYouMean(ClosestName(word, candidates, ignoreCase));
}

// Length of a sequence judged by its first byte; 0 for a byte that cannot start one, such as a
// continuation byte.
static size_t Utf8Length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

long FindInvalidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = Utf8Length(uint8_t(text[i]));
    // The length is checked against the end of the text before the loop reads the following bytes.
    if (n == 0 || i + n > text.size()) return long(i);
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return long(i);
    i += n;
  }
  return -1;
}

// Converts one character per call, so i is the start of the failing character when a call fails.
// In that case sjis holds what was converted before it.
bool ToSjis(const std::string& utf8, std::string* sjis, size_t* badOffset) {
  sjis->clear();
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t lead = uint8_t(utf8[i]);
    if (lead < 0x80) {  // ASCII is the same in code page 932
      sjis->push_back(char(lead));
      ++i;
      continue;
    }
    size_t n = Utf8Length(lead);
    std::string one;
    // The bounds test comes first so that the conversion isn't handed bytes past the end. An empty
    // result counts as a failure too.
    if (n == 0 || i + n > utf8.size() || !PlatUtf8ToSjis(utf8.data() + i, n, &one) ||
        one.empty()) {
      *badOffset = i;
      return false;
    }
    *sjis += one;
    i += n;
  }
  return true;
}
