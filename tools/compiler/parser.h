// parser.h: statements and expressions from tokens. A line with a syntax error is reported and
// skipped, so one run finds the errors of every line.
#pragma once

#include <vector>

#include "ast.h"
#include "lexer.h"

std::vector<StmtPtr> ParseFile(const SourceFile& file, const std::vector<Token>& tokens,
                               Diagnostics& diags);

// Words the language reserves; no variable or label may use them.
bool IsKeyword(const std::string& word);
