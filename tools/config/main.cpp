// qalmir-config: reads and writes the player's machine settings of a game (qscfg.dat in the game
// folder, or beside a released game) by setting name. `qalmir /qscfg` starts it on the game's
// folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../pack/released_file.h"
#include "core/byte_order.h"
#include "storage/config.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "Usage: qalmir-config [GAME] [list | get NAME | set NAME VALUE]\n"
    "       qalmir-config --help | --version\n"
    "Shows or changes the machine settings of a game, kept in qscfg.dat in its folder. GAME is\n"
    "the game folder (default: the current folder) or a released game made by\n"
    "`qalmir-pack release`, whose settings lie in the folder the release is in.\n"
    "With no command the settings are listed.\n"
    "VALUE is one of the words `list` shows for the setting, or its stored number.\n"
    "Exit status: 0 done, 1 the game or its file cannot be read or written, 2 bad use.\n";

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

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

int BadUsage(const std::string& message) {
  fprintf(stderr, "qalmir-config: %s\nTry 'qalmir-config --help'.\n", message.c_str());
  return kExitUsage;
}

bool IsCommand(const std::string& word) { return word == "list" || word == "get" || word == "set"; }

// The folder whose qscfg.dat holds the settings of GAME: the folder itself, or for a released game
// the folder of the real file, where the started release looks (links resolved, as the engine
// finds its own binary). Empty after a message.
std::string SettingsFolder(const std::string& game) {
  if (PlatIsDirectory(game.c_str())) return game;
  PlatFile* file = PlatFileExists(game.c_str()) ? PlatOpenFile(game.c_str()) : nullptr;
  if (!file) {
    fprintf(stderr, "qalmir-config: %s is not a folder\n", game.c_str());
    return "";
  }
  ReleasedFileKind kind = ExamineReleasedFile(file, game).kind;
  PlatCloseFile(file);
  std::string real = PlatCanonicalPath(game.c_str());
  if (kind != kReleasedGame || real.empty()) {
    fprintf(stderr, "qalmir-config: %s is not a folder, and %s\n", game.c_str(),
            kind == kNotAnEngine ? "not a released game" : ReleasedFileProblem(kind));
    return "";
  }
  return real.substr(0, real.rfind('/') + 1);
}

struct Request {
  std::string game = ".";
  std::string command = "list";
  std::vector<std::string> args;  // what follows the command
};

// Splits the command line; -1 to go on, or an exit status (help, version, bad use).
int ParseCommandLine(int argc, char** argv, Request* request) {
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') words.push_back(arg);
    else if (arg == "--") optionsEnded = true;
    else if (arg == "--help" || arg == "-h") return fputs(kUsage, stdout) < 0 ? kExitFailed : kExitOk;
    else if (arg == "--version") return printf("qalmir-config %s\n", QALMIR_VERSION) < 0 ? kExitFailed : kExitOk;
    else return BadUsage("unknown option " + arg);
  }
  size_t at = 0;
  if (at < words.size() && !IsCommand(words[at])) request->game = words[at++];
  if (at < words.size()) {
    if (!IsCommand(words[at]))
      return BadUsage("unknown command \"" + words[at] + "\" (list, get or set)");
    request->command = words[at++];
  }
  request->args.assign(words.begin() + long(at), words.end());
  size_t wanted = request->command == "list" ? 0 : request->command == "get" ? 1 : 2;
  const char* needs = request->command == "get" ? "get needs NAME" : "set needs NAME and VALUE";
  if (request->args.size() < wanted) return BadUsage(needs);
  if (request->args.size() > wanted)
    return BadUsage(request->command + " takes " +
                    (wanted == 0 ? std::string("nothing") : wanted == 1 ? "only NAME" : "only NAME and VALUE") +
                    " (extra: " + request->args[wanted] + ")");
  return -1;
}

const MachineSetting* FindOrSay(const std::string& name) {
  const MachineSetting* setting = Find(name.c_str());
  if (!setting)
    fprintf(stderr, "qalmir-config: no setting named %s (`qalmir-config list` shows them)\n",
            name.c_str());
  return setting;
}

int Set(SettingsFile* file, const std::string& name, const std::string& word) {
  const MachineSetting* setting = FindOrSay(name);
  if (!setting) return kExitUsage;
  uint32_t value = 0;
  if (!ParseValue(*setting, word.c_str(), &value)) {
    fprintf(stderr, "qalmir-config: %s takes %s\n", setting->name, Choices(*setting).c_str());
    return kExitUsage;
  }
  SetSlot(file, setting->slot, value);
  if (PlatWriteWholeFile(file->path.c_str(), file->image, sizeof file->image) != 0) {
    fprintf(stderr, "qalmir-config: cannot write %s\n", file->path.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  int status = ParseCommandLine(argc, argv, &request);
  if (status >= 0) return status;
  std::string folder = SettingsFolder(request.game);
  if (folder.empty()) return kExitFailed;
  SettingsFile file;
  file.path = folder + (folder.back() == '/' ? "" : "/") + "qscfg.dat";
  if (!Load(&file)) {
    fprintf(stderr, "qalmir-config: cannot read %s\n", file.path.c_str());
    return kExitFailed;
  }
  if (request.command == "list") return List(file);
  if (request.command == "set") return Set(&file, request.args[0], request.args[1]);
  const MachineSetting* setting = FindOrSay(request.args[0]);
  if (!setting) return kExitUsage;
  bool known = false;
  printf("%s\n", WordOf(*setting, SlotValue(file, setting->slot), &known));
  return kExitOk;
}
