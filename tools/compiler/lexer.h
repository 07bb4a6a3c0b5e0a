// lexer.h: tokens of the script language. The language is line-oriented: every physical line
// ends with a Newline token (blank lines too, so that text pages can end at them), except a
// line that ends in a backslash, which continues on the next one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source.h"

enum class TokKind {
  Ident,     // name, keyword or command
  SysVar,    // @name
  Int,       // integer literal
  Real,      // real literal
  String,    // "..." (text holds the decoded UTF-8 value)
  Punct,     // operator or bracket
  LabelDef,  // *name at the start of a line (text holds the name)
  Text,      // > message text (text holds the raw rest of the line)
  Newline,
  End,
};

struct Token {
  TokKind kind = TokKind::End;
  std::string text;
  int64_t intValue = 0;
  double realValue = 0;
  int line = 0;    // 1-based
  int offset = 0;  // byte offset in the line
  int endOffset = 0;
  // String and Text tokens: for each byte of `text`, its byte offset in the line.
  std::vector<int> byteOffsets;
};

// Tokens of a whole file. Errors (bad characters, unterminated strings, bad numbers) are
// reported; the offending characters are skipped.
std::vector<Token> LexFile(const SourceFile& file, Diagnostics& diags);
// Tokens of bytes [begin, end) of one line (an expression inside a text line), ending in End.
std::vector<Token> LexRange(const SourceFile& file, int line, int begin, int end,
                            Diagnostics& diags);

bool IsIdentStart(uint8_t c);
bool IsIdentChar(uint8_t c);
