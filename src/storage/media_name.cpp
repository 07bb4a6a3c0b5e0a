// media_name.cpp: name completion for media files (see media_name.h). Leans on the game-file
// loader and the path normaliser of the object trees.
#include "storage/media_name.h"

#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/text_bytes.h"
#include "storage/loader.h"

void LowerGameName(char* name) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(name); *p; ++p) {
    if (IsSjisLeadByte(*p)) {
      if (!p[1]) break;
      ++p;
    } else if (*p >= 'A' && *p <= 'Z') {
      *p = char(*p - 'A' + 'a');
    } else if (*p == '/') {
      *p = '\\';
    }
  }
}

namespace {

// Looks the completed name up: found, missing, or an error (a pack that cannot be read).
int LookUp(const char* name, FileRef* ref) {
  int kind = FindGameFile(name, ref, true);
  if (kind > 0) return kResolveFound;
  if (kind == 0) return kResolveMissing;
  ReportScriptError(kErrPackUnreadable, 1, name);
  return kResolveError;
}

bool EndsWith(const char* name, size_t length, const char* suffix) {
  size_t n = strlen(suffix);
  return length >= n && memcmp(name + length - n, suffix, n) == 0;
}

// True when the last path component holds a dot (a backslash inside a Shift-JIS character is
// not a separator).
bool LastComponentHasDot(const char* name) {
  bool dot = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (IsSjisLeadByte(*p)) {
      if (!p[1]) break;
      ++p;
    } else if (*p == '\\') {
      dot = false;
    } else if (*p == '.') {
      dot = true;
    }
  }
  return dot;
}

}  // namespace

int ResolveMediaFile(const char* name, const char* const* extensions, int extensionCount,
                     const uint8_t* order, int orderCount, char* out, FileRef* ref) {
  char path[kObjectPathMax];
  if (NormalizeObjectPath(path, name, "", true) < 0) return kResolveError;
  LowerGameName(path);
  size_t length = strlen(path);
  memcpy(out, path, length + 1);

  bool complete = !LastComponentHasDot(path);
  for (int k = 0; k < extensionCount && complete; ++k) {
    if (EndsWith(path, length, extensions[k])) complete = false;
  }
  if (!complete) return LookUp(out, ref);

  for (int i = 0; i < orderCount; ++i) {
    int code = order[i];
    if (code < 1 || code > extensionCount) continue;
    size_t extLength = strlen(extensions[code - 1]);
    memcpy(out + length, extensions[code - 1], extLength + 1);
    int result = LookUp(out, ref);
    if (result != kResolveMissing) return result;
  }
  out[length] = '\0';
  return kResolveMissing;
}

