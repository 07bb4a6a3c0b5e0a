// error_texts.h: the message templates written to qsbin/qse.qbn and the file-system error texts
// written to qsbin/qsc.qbn.
#pragma once

#include <cstdint>

struct ErrorTemplate {
  int32_t code;
  const char* text;  // printf template (UTF-8 here; written in Shift-JIS)
};

// One template per error code the engine reports, in code order.
const ErrorTemplate* ErrorTemplates(int* count);

// Texts of the file-system error numbers 0..36 (POSIX numbering as on Linux).
constexpr int kErrnoTextCount = 37;
extern const char* const kErrnoTexts[kErrnoTextCount];
