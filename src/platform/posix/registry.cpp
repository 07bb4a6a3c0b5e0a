// registry.cpp: the registry stand-in, a read-only INI-style text file (UTF-8) whose sections are
// registry keys and whose lines are their values (format in docs/registry.md). Queries come in
// Shift-JIS and are matched against the file's UTF-8 text; values go back in Shift-JIS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace {

const char* const kRootNames[] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",     "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};
constexpr int kRootCount = int(sizeof kRootNames / sizeof kRootNames[0]);
// A registry file is a small hand-written text; anything larger is not one.
constexpr size_t kMaxFileBytes = 4u << 20;

std::string_view WithoutTrailingBackslashes(std::string_view text) {
  while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  return text;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// Registry names compare with ASCII letters folded; other bytes must be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// The value name of a line `name=value` and the rest after its '='. An unquoted "@" names the
// key's default value; a quoted name may hold '=' and '@'. False when the line is not a value.
bool SplitValueLine(std::string_view line, bool* isDefault, std::string_view* name,
                    std::string_view* rest) {
  if (line[0] == '"') {
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return false;
    *name = line.substr(1, close - 1);
    *isDefault = false;
    std::string_view after = PosixTrimBlanks(line.substr(close + 1));
    if (after.empty() || after[0] != '=') return false;
    *rest = after.substr(1);
    return true;
  }
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  *name = PosixTrimBlanks(line.substr(0, equals));
  *isDefault = *name == "@";
  *rest = line.substr(equals + 1);
  return true;
}

// A value's text: surrounding blanks go, and one pair of double quotes around it keeps the
// blanks inside.
std::string_view ValueText(std::string_view rest) {
  std::string_view value = PosixTrimBlanks(rest);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::string PlatRegistryPath() {
  const char* configHome = getenv("XDG_CONFIG_HOME");
  std::string folder = configHome && configHome[0] == '/' ? std::string(configHome)
                                                          : PosixHomeFolder() + "/.config";
  return folder + "/qalmir/registry.ini";
}

int PlatRegistryRead(int root, const char* subKey, const char* valueName, char* buffer,
                     size_t bufferSize) {
  if (root < 0 || root >= kRootCount || !buffer || bufferSize == 0) return -1;
  // The key and value asked for, in the file's encoding.
  std::string subKeyUtf8, valueUtf8;
  if (subKey && !PlatSjisToUtf8(subKey, strlen(subKey), &subKeyUtf8)) return -1;
  if (valueName && !PlatSjisToUtf8(valueName, strlen(valueName), &valueUtf8)) return -1;
  std::string wantedKey = kRootNames[root];
  std::string_view sub = WithoutTrailingBackslashes(subKeyUtf8);
  if (!sub.empty()) wantedKey.append("\\").append(sub);
  bool wantDefault = valueUtf8.empty();

  std::string file;
  if (!PosixReadSmallFile(PlatRegistryPath(), kMaxFileBytes, &file)) return -1;
  std::string_view text = file;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark

  bool inKey = false;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = PosixTrimBlanks(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      inKey = close != std::string_view::npos &&
              SameName(WithoutTrailingBackslashes(PosixTrimBlanks(line.substr(1, close - 1))), wantedKey);
      continue;
    }
    if (!inKey) continue;
    bool isDefault = false;
    std::string_view name, rest;
    if (!SplitValueLine(line, &isDefault, &name, &rest)) continue;
    if (wantDefault ? !isDefault : (isDefault || !SameName(name, valueUtf8))) continue;
    std::string_view value = ValueText(rest);
    // Characters without a Shift-JIS form arrive as '?', as the system's narrow-text registry
    // calls hand them over.
    std::string sjis;
    PlatUtf8ToSjis(value.data(), value.size(), &sjis);
    if (sjis.size() + 1 > bufferSize) return -1;
    memcpy(buffer, sjis.data(), sjis.size());
    buffer[sjis.size()] = '\0';
    return int(sjis.size());
  }
  return -1;
}
