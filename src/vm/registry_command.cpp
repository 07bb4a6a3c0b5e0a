// registry_command.cpp: RegistryGet, which reads a value of the registry stand-in (a read-only
// file, PlatRegistryRead) into a variable. A string variable receives the text; a numeric one is
// left alone when the value exists and becomes 0 when it does not, so scripts can test for it.
#include <cstring>

#include "core/text_bytes.h"
#include "platform/platform.h"
#include "vm/command_table.h"
#include "vm/query_commands.h"
#include "vm/variables.h"

namespace {

constexpr int kSlotRegistryGet = 61;
constexpr size_t kValueBytes = 1024;  // a value and its NUL; a longer value is not read

struct RootPrefix {
  const char* text;
  int root;
};
const RootPrefix kRootPrefixes[] = {
    {"HKEY_CLASSES_ROOT\\", PLAT_HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER\\", PLAT_HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE\\", PLAT_HKEY_LOCAL_MACHINE},
    {"HKEY_USERS\\", PLAT_HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA\\", PLAT_HKEY_PERFORMANCE_DATA},
    {"HKEY_CURRENT_CONFIG\\", PLAT_HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA\\", PLAT_HKEY_DYN_DATA},
};

// Turns the slashes of a key path into backslashes, stepping over the trail byte of every
// Shift-JIS character (a trail byte may be 0x5C or 0x2F itself).
void SlashesToBackslashes(char* path) {
  for (size_t i = 0; path[i]; ++i) {
    if (IsSjisLeadByte(uint8_t(path[i]))) {
      if (!path[i + 1]) break;
      ++i;
    } else if (path[i] == '/') {
      path[i] = '\\';
    }
  }
}

}  // namespace

// Argument 0 is the key path (a root name, a backslash, the sub-key), argument 1 the value name
// (absent: the key's default value), argument 2 the destination.
int RegistryGet() {
  if (FetchArgs(kSlotRegistryGet) < 0) return -1;
  static char path[kArgTextBytes];
  int root = -1;
  const char* subKey = nullptr;
  if (ArgGiven(0)) {
    const char* text = ArgText(0);
    size_t textLength = strnlen(text, sizeof path - 1);
    memcpy(path, text, textLength);
    path[textLength] = '\0';
    SlashesToBackslashes(path);
    for (const RootPrefix& prefix : kRootPrefixes) {
      size_t length = strlen(prefix.text);
      if (strncmp(path, prefix.text, length) == 0) {
        root = prefix.root;
        subKey = path + length;
        break;
      }
    }
    if (root < 0) return 0;  // not a registry path: nothing is read or written
  }
  const char* valueName = ArgGiven(1) ? ArgText(1) : nullptr;
  if (!ArgGiven(2)) return 0;
  int number = gArgs.varNumber[ArgPos(2)];
  int64_t element = gArgs.varElement[ArgPos(2)];

  char value[kValueBytes];
  value[0] = '\0';
  int length = root >= 0 ? PlatRegistryRead(root, subKey, valueName, value, sizeof value) : -1;
  const Variable* var = VarRecord(number);
  uint8_t type = var ? var->type : uint8_t(kVarNone);
  if (length >= 0) {
    if (type == kVarString) SetStrElement(number, element, value, strlen(value));
    return 0;
  }
  switch (type) {
    case kVarInt: SetIntElement(number, element, 0); break;
    case kVarReal: SetRealElement(number, element, 0.0); break;
    case kVarString: SetStrElement(number, element, "", 0); break;
    default: break;  // an undeclared destination is never written
  }
  return 0;
}
