// source.cpp: line splitting, columns, error collection and the Shift-JIS conversion of source
// text. The conversion runs character by character so that a failure names its column.
#include "source.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/platform.h"

void SplitLines(SourceFile* file) {
  file->lines.clear();
  const std::string& t = file->text;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\n' && t[i] != '\r') continue;
    file->lines.push_back(t.substr(start, i - start));
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < t.size()) file->lines.push_back(t.substr(start));
}

int ColumnOf(const SourceFile& file, int line, int offset) {
  if (line < 1 || line > int(file.lines.size())) return offset + 1;
  const std::string& text = file.lines[size_t(line - 1)];
  int column = 1;
  for (int i = 0; i < offset && i < int(text.size()); ++i)
    if ((uint8_t(text[size_t(i)]) & 0xC0) != 0x80) ++column;
  return column;
}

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
  for (const Diagnostic& d : list_) rank.emplace(d.file, rank.size());
  std::vector<Diagnostic> sorted = list_;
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

std::string ClosestName(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = std::min<size_t>(3, word.size() / 2 + 1);
  for (const std::string& c : candidates) {
    std::vector<size_t> row(c.size() + 1);
    for (size_t j = 0; j <= c.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= word.size(); ++i) {
      size_t diag = row[0];
      row[0] = i;
      for (size_t j = 1; j <= c.size(); ++j) {
        size_t up = row[j];
        bool same = tolower(uint8_t(word[i - 1])) == tolower(uint8_t(c[j - 1]));
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
        diag = up;
      }
    }
    if (row[c.size()] < bestDistance) {
      bestDistance = row[c.size()];
      best = c;
    }
  }
  return best;
}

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
    if (n == 0 || i + n > text.size()) return long(i);
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return long(i);
    i += n;
  }
  return -1;
}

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
