// source.h: source files of a project and the compile errors found in them. Positions are kept
// as (line, byte offset in the line); columns are counted in characters when an error is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SourceFile {
  std::string displayPath;  // as shown in messages ("demo/main.qs")
  std::string relPath;      // relative to the project folder, with '/' ("scenes/ch1.qs")
  std::string text;         // UTF-8
  std::vector<std::string> lines;  // without line ends
};

// Splits `text` into lines (LF, CRLF or CR end a line).
void SplitLines(SourceFile* file);

// 1-based column of byte `offset` in line `line` (1-based), counting UTF-8 characters.
int ColumnOf(const SourceFile& file, int line, int offset);

struct Diagnostic {
  std::string file;
  int line = 0;  // 0: the message has no location in the file
  int column = 0;
  std::string message;
};

class Diagnostics {
 public:
  void Error(const SourceFile& file, int line, int offset, const std::string& message);
  void ErrorAt(const std::string& file, int line, int column, const std::string& message);
  bool Empty() const { return list_.empty(); }
  const std::vector<Diagnostic>& List() const { return list_; }
  // "file:line:col: message" per error, in the order they were found.
  std::string Format(size_t maxCount = 100) const;

 private:
  std::vector<Diagnostic> list_;
};

// The candidate nearest to `word` by Damerau-Levenshtein distance (adjacent swaps count one),
// ASCII case ignored when `ignoreCase`; the first of equally near ones. distance is -1 and name
// empty when none is close enough to be a likely misspelling: at most 2 edits and fewer than
// half the word's length.
struct NameMatch {
  std::string name;
  int distance = -1;
};
NameMatch ClosestName(const std::string& word, const std::vector<std::string>& candidates,
                      bool ignoreCase);
// The hint every "unknown name" error ends with: " (did you mean 'name'?)", or "" for no match.
std::string DidYouMean(const NameMatch& match);
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates,
                       bool ignoreCase);

// UTF-8 to Shift-JIS (code page 932). On a character without a Shift-JIS form returns false
// with *badOffset = the byte offset of that character in `utf8`.
bool ToSjis(const std::string& utf8, std::string* sjis, size_t* badOffset);
// Byte offset of the first invalid UTF-8 sequence, or -1 when the text is valid.
long FindInvalidUtf8(const std::string& text);
