// qalmir-config: reads and writes the player's machine settings of a game (qscfg.dat in the game
// folder) by setting name. `qalmir /qscfg` starts it on the game's folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/byte_order.h"
#include "storage/config.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "Usage: qalmir-config [GAME_DIR] [list | get NAME | set NAME VALUE]\n"
    "Shows or changes the machine settings of the game in GAME_DIR (default: the current\n"
    "folder), kept in GAME_DIR/qscfg.dat. With no command the settings are listed.\n"
    "VALUE is one of the words `list` shows for the setting, or its stored number.\n"
    "Exit status: 0 done, 1 the file cannot be read or written, 2 bad use.\n";

struct SettingsFile {
  std::string path;
  uint8_t image[kMachineSettingsBytes] = {};
};

uint32_t SlotValue(const SettingsFile& file, int slot) { return LoadLe32(file.image + slot * 4); }

void SetSlot(SettingsFile* file, int slot, uint32_t value) {
  StoreLe32(file->image + slot * 4, value);
}

// A missing file means "every default": start from the default value of every slot the engine
// reads (a zero would not be the default for all of them).
bool Load(SettingsFile* file) {
  size_t count = 0;
  const MachineSetting* table = MachineSettingTable(&count);
  for (size_t i = 0; i < count; ++i) SetSlot(file, table[i].slot, table[i].defaultValue);
  if (!PlatFileExists(file->path.c_str())) return true;
  uint8_t* data = nullptr;
  size_t size = 0;
  if (PlatReadWholeFile(file->path.c_str(), &data, &size) != 0) return false;
  memset(file->image, 0, sizeof file->image);  // a short file reads as zeros, as the engine reads it
  memcpy(file->image, data, size < sizeof file->image ? size : sizeof file->image);
  free(data);
  return true;
}

const MachineSetting* Find(const char* name) {
  size_t count = 0;
  const MachineSetting* table = MachineSettingTable(&count);
  for (size_t i = 0; i < count; ++i)
    if (!strcmp(table[i].name, name)) return &table[i];
  return nullptr;
}

// The word for a stored value; values the engine does not accept read as the default.
const char* WordOf(const MachineSetting& setting, uint32_t value, bool* known) {
  for (const SettingChoice* c = setting.choices; c->word; ++c)
    if (c->value == value) {
      *known = true;
      return c->word;
    }
  // Slot 4 keeps two workers for any value but 0.
  *known = false;
  for (const SettingChoice* c = setting.choices; c->word; ++c)
    if (c->value == setting.defaultValue) return c->word;
  return "?";
}

std::string Choices(const MachineSetting& setting) {
  std::string words;
  for (const SettingChoice* c = setting.choices; c->word; ++c) {
    if (!words.empty()) words += "|";
    words += c->word;
  }
  return words;
}

int List(const SettingsFile& file) {
  size_t count = 0;
  const MachineSetting* table = MachineSettingTable(&count);
  for (size_t i = 0; i < count; ++i) {
    bool known = false;
    const char* word = WordOf(table[i], SlotValue(file, table[i].slot), &known);
    printf("%-24s %-14s %s (%s)\n", table[i].name, word, table[i].description,
           Choices(table[i]).c_str());
  }
  return 0;
}

bool ParseValue(const MachineSetting& setting, const char* text, uint32_t* value) {
  for (const SettingChoice* c = setting.choices; c->word; ++c) {
    if (!strcmp(c->word, text) || std::to_string(c->value) == text) {
      *value = c->value;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  if (at < argc && (!strcmp(argv[at], "--help") || !strcmp(argv[at], "-h"))) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (at < argc && !strcmp(argv[at], "--version")) {
    printf("qalmir-config %s\n", QALMIR_VERSION);
    return 0;
  }
  std::string folder = ".";
  auto isCommand = [](const char* word) {
    return !strcmp(word, "list") || !strcmp(word, "get") || !strcmp(word, "set");
  };
  if (at < argc && !isCommand(argv[at])) folder = argv[at++];
  const char* command = at < argc ? argv[at++] : "list";
  SettingsFile file;
  file.path = folder + "/qscfg.dat";
  if (!PlatIsDirectory(folder.c_str())) {
    fprintf(stderr, "qalmir-config: %s is not a folder\n", folder.c_str());
    return 1;
  }
  if (!Load(&file)) {
    fprintf(stderr, "qalmir-config: cannot read %s\n", file.path.c_str());
    return 1;
  }
  if (!strcmp(command, "list") && at == argc) return List(file);
  if (!strcmp(command, "get") && at + 1 == argc) {
    const MachineSetting* setting = Find(argv[at]);
    if (!setting) {
      fprintf(stderr, "qalmir-config: no setting named %s\n", argv[at]);
      return 2;
    }
    bool known = false;
    printf("%s\n", WordOf(*setting, SlotValue(file, setting->slot), &known));
    return 0;
  }
  if (!strcmp(command, "set") && at + 2 == argc) {
    const MachineSetting* setting = Find(argv[at]);
    uint32_t value = 0;
    if (!setting) {
      fprintf(stderr, "qalmir-config: no setting named %s\n", argv[at]);
      return 2;
    }
    if (!ParseValue(*setting, argv[at + 1], &value)) {
      fprintf(stderr, "qalmir-config: %s takes %s\n", setting->name, Choices(*setting).c_str());
      return 2;
    }
    SetSlot(&file, setting->slot, value);
    if (PlatWriteWholeFile(file.path.c_str(), file.image, sizeof file.image) != 0) {
      fprintf(stderr, "qalmir-config: cannot write %s\n", file.path.c_str());
      return 1;
    }
    return 0;
  }
  fputs(kUsage, stderr);
  return 2;
}
