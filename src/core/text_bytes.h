// text_bytes.h: byte-level helpers for the engine's Shift-JIS strings: the lead-byte test (a
// two-byte character starts with a byte in 0x81..0x9F or 0xE0..0xFC) and comparisons that fold
// only the ASCII letters, as the engine's names are matched.
#pragma once

#include <cstddef>
#include <cstdint>

inline bool IsSjisLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// How many bytes of a text of `length` bytes fit in `limit` without splitting a two-byte
// character.
inline size_t FitSjisText(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t kept = 0;
  while (kept < limit) {
    const size_t step = IsSjisLeadByte(uint8_t(text[kept])) ? 2 : 1;
    if (kept + step > limit) break;
    kept += step;
  }
  return kept;
}

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// Compares at most n bytes with ASCII letters folded; true when they agree (a shorter string
// agrees only where the other ends too).
inline bool AsciiEqualNoCase(const char* a, const char* b, size_t n = size_t(-1)) {
  for (size_t i = 0; i < n; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    if (!a[i]) return true;
  }
  return true;
}
