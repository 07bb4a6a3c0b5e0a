// lexer.cpp: turns source lines into tokens. Handles comments (#), line continuation (\ at the
// end), label lines (*name), text lines (> ...), literals and operators.
#include "lexer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Cuts source lines into tokens, reporting bad input and carrying on after it. LexFile picks a
// line's form from its first non-blank byte and hands ordinary code to LineLexer::Run; LexRange
// runs the same lexer over part of one line. Run appends to one token vector, and Number and
// String return the index just past what they consumed, which is where Run resumes. Bytes from
// 0x80 up count as identifier bytes, so UTF-8 names pass through without being decoded.
bool IsIdentStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsIdentChar(uint8_t c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

namespace {

// Run takes the first entry that matches, so the two-character operators must stay ahead of their
// one-character prefixes; with "=" first, "==" would become two tokens. The lone backslash is
// listed so that LexFile can find it as the last token of a continued line.
const char* const kPuncts[] = {"==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=",
                               "%=", "&=", "|=", "^=", "+",  "-",  "*",  "/",  "%",  "<",
                               ">",  "!",  "~",  "&",  "|",  "^",  "(",  ")",  "[",  "]",
                               ",",  "=",  "\\"};

// Works on one line and holds only references besides the line number, so the file, the line and
// the vector must outlive it. Indexes are 0-based byte positions in s.
struct LineLexer {
  const SourceFile& file;
  Diagnostics& diags;
  int line;
  const std::string& s;
  std::vector<Token>& out;

  void Error(int offset, const std::string& message) { diags.Error(file, line, offset, message); }

  Token Make(TokKind kind, int begin, int end) {
    Token t;
    t.kind = kind;
    t.line = line;
    t.offset = begin;
    t.endOffset = end;
    return t;
  }

  // Lexes bytes [i, end); stops at a comment.
  void Run(int i, int end) {
    // Each branch moves i forward by at least one byte, errors included, so the loop ends on any
    // input.
    while (i < end) {
      uint8_t c = uint8_t(s[size_t(i)]);
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      // A '#' inside a string literal does not get here, because String has already consumed it.
      if (c == '#') return;
      if (IsIdentStart(c)) {
        int j = i;
        while (j < end && IsIdentChar(uint8_t(s[size_t(j)]))) ++j;
        Token t = Make(TokKind::Ident, i, j);
        t.text = s.substr(size_t(i), size_t(j - i));
        out.push_back(t);
        i = j;
        continue;
      }
      if (c == '@') {
        int j = i + 1;
        while (j < end && IsIdentChar(uint8_t(s[size_t(j)]))) ++j;
        // Only the '@' is skipped; whatever follows it is lexed as usual.
        if (j == i + 1) {
          Error(i, "'@' must be followed by the name of a system variable");
          i = j;
          continue;
        }
        Token t = Make(TokKind::SysVar, i, j);
        t.text = s.substr(size_t(i + 1), size_t(j - i - 1));
        out.push_back(t);
        i = j;
        continue;
      }
      if (c >= '0' && c <= '9') {
        i = Number(i, end);
        continue;
      }
      // A leading dot needs a digit after it: ".5" is a number, while a lone "." is reported as an
      // unexpected character.
      if (c == '.' && i + 1 < end && s[size_t(i + 1)] >= '0' && s[size_t(i + 1)] <= '9') {
        i = Number(i, end);
        continue;
      }
      if (c == '"') {
        i = String(i, end);
        continue;
      }
      bool matched = false;
      for (const char* p : kPuncts) {
        size_t n = strlen(p);
        // The length test keeps an operator from matching across end, which matters when LexRange
        // stops in the middle of a line.
        if (size_t(end - i) >= n && s.compare(size_t(i), n, p) == 0) {
          Token t = Make(TokKind::Punct, i, i + int(n));
          t.text = p;
          out.push_back(t);
          i += int(n);
          matched = true;
          break;
        }
      }
      if (matched) continue;
      int j = i + 1;
      while (j < end && (uint8_t(s[size_t(j)]) & 0xC0) == 0x80) ++j;
      // Control characters would be invisible in the message, so they are shown by code: a
      // carriage return appears as U+000D.
      if (c < 0x20 || c == 0x7F) {
        char code[16];
        snprintf(code, sizeof code, "U+%04X", c);
        Error(i, std::string("unexpected control character ") + code);
      } else {
        Error(i, "unexpected character '" + s.substr(size_t(i), size_t(j - i)) + "'");
      }
      i = j;
    }
  }

  int Number(int i, int end) {
    int j = i;
    bool hex = s[size_t(i)] == '0' && i + 1 < end && (s[size_t(i + 1)] == 'x' || s[size_t(i + 1)] == 'X');
    bool real = false;
    if (hex) {
      j = i + 2;
      while (j < end && isxdigit(uint8_t(s[size_t(j)]))) ++j;
    } else {
      while (j < end && isdigit(uint8_t(s[size_t(j)]))) ++j;
      if (j < end && s[size_t(j)] == '.') {
        real = true;
        ++j;
        while (j < end && isdigit(uint8_t(s[size_t(j)]))) ++j;
      }
      // The 'e' is taken only when a digit follows it, after an optional sign. "1e5" is a real; in
      // "1e" j stays on the 'e', and the check below rejects the whole spelling.
      if (j < end && (s[size_t(j)] == 'e' || s[size_t(j)] == 'E')) {
        int k = j + 1;
        if (k < end && (s[size_t(k)] == '+' || s[size_t(k)] == '-')) ++k;
        if (k < end && isdigit(uint8_t(s[size_t(k)]))) {
          real = true;
          j = k;
          while (j < end && isdigit(uint8_t(s[size_t(j)]))) ++j;
        }
      }
    }
    // Identifier bytes stuck to the number make it malformed. For "12ab" j is 2 and stop is 4, so
    // the error names all of "12ab" and lexing resumes after it instead of producing a stray name
    // "ab".
    int stop = j;
    while (stop < end && IsIdentChar(uint8_t(s[size_t(stop)]))) ++stop;
    std::string spelling = s.substr(size_t(i), size_t(stop - i));
    if (stop != j || (hex && j == i + 2)) {
      Error(i, "malformed number '" + spelling + "'");
      return stop;
    }
    Token t = Make(real ? TokKind::Real : TokKind::Int, i, j);
    t.text = spelling;
    // The conversion functions set errno on a range error but do not clear it on success, so an
    // older value would be misread here.
    errno = 0;
    if (real) {
      t.realValue = strtod(spelling.c_str(), nullptr);
      if (errno == ERANGE) Error(i, "real number '" + spelling + "' is out of range");
    } else if (hex) {
      unsigned long long v = strtoull(spelling.c_str() + 2, nullptr, 16);
      // At most 16 digits may follow "0x", leading zeros included: 2 + 16 = 18 bytes.
      if (errno == ERANGE || spelling.size() > 18)
        Error(i, "number '" + spelling + "' does not fit in 64 bits");
      t.intValue = int64_t(v);  // 0x8000000000000000 and above wrap to negative numbers
    } else {
      unsigned long long v = strtoull(spelling.c_str(), nullptr, 10);
      // 9223372036854775808 is accepted only so that its negation can be written.
      if (errno == ERANGE || v > 9223372036854775808ull)
        Error(i, "number '" + spelling + "' does not fit in 64 bits");
      t.intValue = int64_t(v);
    }
    // A number out of range still yields its token, so the parser sees a complete expression and
    // does not add a second error.
    out.push_back(t);
    return j;
  }

  // text receives the decoded bytes and byteOffsets the place each came from. With the opening
  // quote at byte 4, "a\nb" decodes to three bytes with offsets 5, 6 and 8, and the method returns
  // 10.
  int String(int i, int end) {
    Token t = Make(TokKind::String, i, i);
    int j = i + 1;
    while (true) {
      if (j >= end) {
        Error(i, "string is not closed with '\"'");
        break;
      }
      char c = s[size_t(j)];
      if (c == '"') {
        ++j;
        break;
      }
      if (c == '\\') {
        // '\0' stands for a backslash that is the last byte of the range; j then advances by one,
        // not two, and the unclosed string is reported next.
        char e = j + 1 < end ? s[size_t(j + 1)] : '\0';
        char v = 0;
        switch (e) {
          case '\\': v = '\\'; break;
          case '"': v = '"'; break;
          case 'n': v = '\n'; break;
          case 't': v = '\t'; break;
          default:
            Error(j, std::string("unknown escape '\\") + (e ? std::string(1, e) : "") +
                         "' (the escapes are \\\\, \\\", \\n and \\t)");
        }
        // v stays 0 for an unknown escape, which is skipped without adding to text.
        if (v) {
          t.text.push_back(v);
          t.byteOffsets.push_back(j);
        }
        j += e ? 2 : 1;
        continue;
      }
      t.text.push_back(c);
      t.byteOffsets.push_back(j);
      ++j;
    }
    t.endOffset = j;
    out.push_back(t);
    return j;
  }
};

}  // namespace

// The result ends in an End token even for an empty file; the parser falls back on it when it
// peeks past the end.
std::vector<Token> LexFile(const SourceFile& file, Diagnostics& diags) {
  std::vector<Token> out;
  bool continued = false;  // the previous line ended in a backslash
  for (size_t n = 0; n < file.lines.size(); ++n) {
    const std::string& s = file.lines[n];
    int line = int(n + 1);
    LineLexer lx{file, diags, line, s, out};
    int i = 0;
    while (i < int(s.size()) && (s[size_t(i)] == ' ' || s[size_t(i)] == '\t')) ++i;
    // The '>' and '*' line forms apply only to a fresh line. After a continuation they are
    // operators, so "a = b \" followed by "* c" multiplies.
    if (!continued && i < int(s.size()) && s[size_t(i)] == '>') {
      Token t = lx.Make(TokKind::Text, i, int(s.size()));
      int start = i + 1;
      // One space after '>' is dropped and further ones belong to the message. For "  > ab" start
      // is 4 and the offsets are 4 and 5. A '#' or a final backslash in the message is plain text.
      if (start < int(s.size()) && s[size_t(start)] == ' ') ++start;
      t.text = s.substr(size_t(start));
      for (int k = start; k < int(s.size()); ++k) t.byteOffsets.push_back(k);
      out.push_back(t);
    } else if (!continued && i < int(s.size()) && s[size_t(i)] == '*') {
      int j = i + 1;
      while (j < int(s.size()) && IsIdentChar(uint8_t(s[size_t(j)]))) ++j;
      Token t = lx.Make(TokKind::LabelDef, i, j);
      t.text = s.substr(size_t(i + 1), size_t(j - i - 1));
      // The empty label is still emitted; the parser recognises it and drops the statement without
      // a second message.
      if (t.text.empty()) lx.Error(i, "'*' must be followed by the label's name");
      out.push_back(t);
      lx.Run(j, int(s.size()));
    } else {
      lx.Run(i, int(s.size()));
    }
    continued = false;
    // The line test matters after a line ending in two backslashes: one is popped and the other
    // stays last in out, and a blank line after it must not count as continued too.
    if (!out.empty() && out.back().kind == TokKind::Punct && out.back().text == "\\" &&
        out.back().line == line) {
      out.pop_back();
      continued = true;
      // Without a Newline token the parser sees one statement, while the tokens keep their own
      // line numbers for messages.
      continue;
    }
    Token nl;
    nl.kind = TokKind::Newline;
    nl.line = line;
    nl.offset = int(s.size());
    nl.endOffset = nl.offset;
    out.push_back(nl);
  }
  Token end;
  end.kind = TokKind::End;
  end.line = int(file.lines.size());
  end.offset = file.lines.empty() ? 0 : int(file.lines.back().size());
  out.push_back(end);
  return out;
}

// line is 1-based and must exist in the file. begin and end count bytes of that line, so token
// offsets need no adjusting. A range that is blank or only a comment yields End alone, which the
// parser tests for.
std::vector<Token> LexRange(const SourceFile& file, int line, int begin, int end,
                            Diagnostics& diags) {
  std::vector<Token> out;
  LineLexer lx{file, diags, line, file.lines[size_t(line - 1)], out};
  lx.Run(begin, end);
  Token t;
  t.kind = TokKind::End;
  t.line = line;
  t.offset = end;
  t.endOffset = end;
  out.push_back(t);
  return out;
}
