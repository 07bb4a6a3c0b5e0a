// file_commands.cpp: FileReadTable, FileInfo, FileOp and FileFind (see file_commands.h).
#include "services/file_commands.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_commands.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "gfx/image/image_decode.h"
#include "gfx/image/image_encode.h"
#include "gfx/layer.h"
#include "gfx/layer_tree.h"
#include "platform/platform.h"
#include "services/save_data.h"
#include "services/table_file.h"
#include "storage/loader.h"
#include "storage/media_name.h"
#include "vm/command_table.h"
#include "vm/variables.h"

namespace {

constexpr int kSlotReadTable = 7, kSlotInfo = 8, kSlotFileOp = 15, kSlotFileFind = 16;

enum ImageFormat { kSaveBmp, kSavePng, kSaveJpeg };

// A script's file name as every file command uses it: ASCII lower-cased, '/' as '\'.
std::string GameName(const char* text) {
  std::string name = text ? text : "";
  LowerGameName(name.data());
  return name;
}

bool EndsWith(const std::string& text, const char* ending) {
  const size_t length = strlen(ending);
  return text.size() >= length && AsciiEqualNoCase(text.c_str() + text.size() - length, ending);
}

// Loads a table file and splits it. 0, or -1 after the loader's report.
int ReadTable(const char* argText, std::vector<std::string>* elements) {
  const std::string name = GameName(argText);
  FileRef ref;
  if (LoadGameFile(&ref, name.c_str(), true, true) != 0) return -1;
  SplitTable(ref.data, size_t(ref.size), elements);
  free(ref.data);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// FileOp steps

// Step 3: keeps the image or sound file id 0 names in memory group `group` (1..4). A name that
// finds no file keeps nothing, as a picture that is not there shows nothing.
int KeepFile(const char* argText, bool sound, int64_t group) {
  if (group < 1 || group > 4) return 0;
  char resolved[kMediaNameMax];
  FileRef ref;
  const int found = sound ? ResolveSoundFile(argText, resolved, &ref)
                          : ResolveImageFile(argText, resolved, &ref);
  if (found == kResolveError) return -1;
  if (found == kResolveMissing) return 0;
  return KeepInMemoryGroup(int(group - 1), resolved) < 0 ? -1 : 0;
}

int EncodeLayer(const Layer* layer, ImageFormat format, int64_t quality,
                std::vector<uint8_t>* file) {
  if (!layer->pixels) return -1;
  const bool alpha = layer->hasAlpha != 0;
  switch (format) {
    case kSaveBmp:
      return EncodeBmp(layer->pixels, layer->width, layer->height, alpha, file);
    case kSaveJpeg: {
      const int64_t q = quality < 1 ? 1 : quality > 100 ? 100 : quality;
      return EncodeJpeg(layer->pixels, layer->width, layer->height, int(q), file);
    }
    case kSavePng:
    default: {
      const int64_t level = quality < 0 ? 0 : quality > 9 ? 9 : quality;
      return EncodePng(layer->pixels, layer->width, layer->height, alpha, int(level), file);
    }
  }
}

// Step 4: the layer id 10 names, written to the file of id 0 in the chosen format.
int SaveLayerFile(const std::string& fileName, ImageFormat format) {
  ObjectNode* node = FindNamedLayer(CommandName(kSlotFileOp), ArgText(10));
  if (!node) return -1;
  static const char* const kExtensions[] = {".bmp", ".png", ".jpg"};
  std::string name = fileName;
  if (!EndsWith(name, kExtensions[format])) name += kExtensions[format];
  const int64_t quality = ArgInt(9, format == kSaveJpeg ? 90 : 5);
  std::vector<uint8_t> file;
  std::string native;
  if (EncodeLayer(LayerOf(node), format, quality, &file) != 0 ||
      !ScriptFilePath(name.c_str(), false, &native) ||
      PlatReplaceFile(native.c_str(), file.data(), file.size(), nullptr) != 0) {
    ShowMessage("", "File Create Error.");
    return -1;
  }
  return 0;
}

// Step 7: only save files go, whatever the script names: ".sd" is appended to a name that does
// not end so, and a name that turns out to be a folder is left alone.
void DeleteSaveFile(const std::string& fileName) {
  std::string name = fileName;
  if (!EndsWith(name, ".sd")) name += ".sd";
  std::string native;
  if (!ScriptFilePath(name.c_str(), false, &native) || PlatIsDirectory(native.c_str())) return;
  PlatDeleteFile(native.c_str());
}

// "scheme://..." or "mailto:...": an address for the desktop's handler, not a file.
bool IsAddress(const char* text) {
  size_t i = 0;
  while ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z') ||
         (i > 0 && ((text[i] >= '0' && text[i] <= '9') || strchr("+.-", text[i]) != nullptr)))
    ++i;
  if (i < 2 || text[i] != ':') return false;  // "c:" is a drive, not a scheme
  return (text[i + 1] == '/' && text[i + 2] == '/') || AsciiEqualNoCase(text, "mailto:", 7);
}

// The parameters of a program as its arguments: split at blanks, "..." keeping blanks inside one
// argument (the quotes removed). UTF-8.
std::vector<std::string> SplitParameters(const char* sjis) {
  std::string text;
  PlatSjisToUtf8(sjis, strlen(sjis), &text);
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, started = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (started) arguments.push_back(current);
      current.clear();
      started = false;
    } else {
      current.push_back(c);
      started = true;
    }
  }
  if (started) arguments.push_back(current);
  return arguments;
}

// Step 8: a program file runs with the parameters as its arguments; an address, a document or a
// folder opens with the desktop's handler; a bare name that is no file is looked up along PATH.
// Never through a shell. The process id, or -1 when nothing started.
int StartFile(const std::string& fileName, const char* original, const char* parameters) {
  if (IsAddress(original)) return PlatOpenWithDesktop(original);
  std::string native;
  if (!ScriptFilePath(fileName.c_str(), true, &native)) return -1;
  const bool exists = PlatFileExists(native.c_str()) || PlatIsDirectory(native.c_str());
  std::string program = native;
  if (!exists) {
    if (fileName.find('\\') != std::string::npos) return -1;
    PlatSjisToUtf8(fileName.data(), fileName.size(), &program);
  } else if (!PlatIsProgramFile(native.c_str())) {
    return PlatOpenWithDesktop(native.c_str());
  }
  std::vector<std::string> arguments = SplitParameters(parameters);
  std::vector<const char*> argv = {program.c_str()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return PlatStartProcess(program.c_str(), argv.data());
}

// ---------------------------------------------------------------------------------------------
// FileFind

// The first form of a game name that some source holds, trying the endings in order after the
// name itself; empty when none does.
std::string FindGameForm(const std::string& name, const char* const* endings, int count) {
  FileRef ref;
  if (FindGameFile(name.c_str(), &ref, false) > 0) return name;
  for (int i = 0; i < count; ++i) {
    const std::string form = name + endings[i];
    if (FindGameFile(form.c_str(), &ref, false) > 0) return form;
  }
  return std::string();
}

// The program that opens a game file: by the loose file when there is one, else by the name.
std::string ProgramForGameName(const std::string& name) {
  std::string native;
  if (!FindLooseFile(name.c_str(), &native)) PlatSjisToUtf8(name.data(), name.size(), &native);
  return PlatAssociatedProgram(native.c_str());
}

int StoreProgram(const std::string& programUtf8) {
  const int position = ArgPos(7);
  const Variable* var = position ? VarRecord(gArgs.varNumber[position]) : nullptr;
  if (!var || var->type != kVarString) return StoreNumber(position, 0);
  std::string sjis;
  PlatUtf8ToSjis(programUtf8.data(), programUtf8.size(), &sjis);
  while (!sjis.empty() && sjis.back() == ' ') sjis.pop_back();
  return StoreText(position, sjis.data(), sjis.size());
}

}  // namespace

bool ScriptFilePath(const char* name, bool forReading, std::string* native) {
  const std::string writable = SaveBaseFolder();
  const int found = PlatResolvePath(writable.c_str(), name, native);
  if (found < 0) return false;
  if (found == 1 || !forReading || writable == gEngine.exeDir) return true;
  std::string inGame;
  if (PlatResolvePath(gEngine.exeDir.c_str(), name, &inGame) == 1) *native = inGame;
  return true;
}

int FileReadTable() {
  if (FetchArgs(kSlotReadTable) < 0) return -1;
  std::vector<std::string> elements;
  if (ReadTable(ArgText(0), &elements) != 0) return -1;
  const int position = ArgPos(1);
  if (!position) return 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const std::string& element = elements[i];
    if (SetStrElement(gArgs.varNumber[position], int64_t(i), element.data(), element.size()) != 0)
      return -1;
  }
  return 0;
}

int FileInfo() {
  if (FetchArgs(kSlotInfo) < 0) return -1;
  if (!ArgGiven(1)) return 0;
  std::vector<std::string> elements;
  if (ReadTable(ArgText(0), &elements) != 0) return -1;
  const int position = ArgPos(2);
  if (!position) return 0;
  const int64_t stored = GetIntElement(gArgs.varNumber[position], gArgs.varElement[position]);
  return StoreNumber(position, ApplyArgOperator(position, stored, int64_t(elements.size()))) == 0
             ? 0
             : -1;
}

int FileOp() {
  if (FetchArgs(kSlotFileOp) < 0) return -1;
  const std::string file = GameName(ArgText(0)), dest = GameName(ArgText(1));
  std::string folder = GameName(ArgText(2));
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  ImageFormat format = kSavePng;
  if (ArgInt(11, 0) == 1) format = kSaveBmp;
  if (ArgInt(12, 0) == 1) format = kSavePng;
  if (ArgInt(13, 0) == 1) format = kSaveJpeg;
  if (ArgGiven(14) && KeepFile(ArgText(0), false, ArgInt(14, 0)) != 0) return -1;
  if (ArgGiven(15) && KeepFile(ArgText(0), true, ArgInt(15, 0)) != 0) return -1;
  if (ArgGiven(10) && SaveLayerFile(file, format) != 0) return -1;
  // Failed copies, deletes and starts are not the script's errors: the game goes on.
  std::string native, target;
  if (ArgGiven(3) && ScriptFilePath(folder.c_str(), false, &native))
    PlatCreateFolders(native.c_str(), nullptr);
  if (ArgGiven(4) && ScriptFilePath(file.c_str(), true, &native) &&
      ScriptFilePath(dest.c_str(), false, &target))
    PlatCopyFile(native.c_str(), target.c_str(), nullptr);
  if (ArgGiven(5)) {
    if (ArgGiven(0)) DeleteSaveFile(file);
    if (ArgGiven(2) && ScriptFilePath(folder.c_str(), false, &native))
      PlatRemoveEmptyFolder(native.c_str());
  }
  if (ArgGiven(6) || ArgGiven(7)) {
    const int pid = StartFile(file, ArgText(0), ArgText(8));
    if (ArgGiven(6)) {
      PlatReapProcessLater(pid);
    } else if (pid > 0) {
      PlatWaitProcess(pid);  // the game stands still until the program ends
    }
  }
  return 0;
}

int FileFind() {
  if (FetchArgs(kSlotFileFind) < 0) return -1;
  int kind = -1;
  for (int id = 0; id <= 3; ++id)
    if (ArgGiven(id)) kind = id;
  if (kind < 0) return 0;
  const std::string name = GameName(ArgText(kind));
  static const char* const kImageEndings[] = {".bmp", ".png", ".jpg", ".gif", ".psd"};
  static const char* const kSoundEndings[] = {".ogg", ".wav"};
  std::string found, native;
  bool isFile = false;
  switch (kind) {
    case 0: found = FindGameForm(name, nullptr, 0); break;
    case 1:
      if (ScriptFilePath(name.c_str(), true, &native)) {
        isFile = PlatFileExists(native.c_str()) && !PlatIsDirectory(native.c_str());
        if (isFile || PlatIsDirectory(native.c_str())) found = name;
      }
      break;
    case 2: found = FindGameForm(name, kImageEndings, 5); break;
    case 3: found = FindGameForm(name, kSoundEndings, 2); break;
  }
  if (ArgGiven(6)) {
    if (kind == 0) return StoreProgram(std::string());
    if (kind == 1) return StoreProgram(PlatAssociatedProgram(native.c_str()));
    return StoreProgram(ProgramForGameName(found.empty() ? name : found));
  }
  if (ArgGiven(5)) {
    const int64_t size = isFile ? PlatFileSize(native.c_str()) : 0;
    return StoreNumber(ArgPos(7), size < 0 ? 0 : size) == 0 ? 0 : -1;
  }
  if (ArgGiven(4)) return StoreNumber(ArgPos(7), found.empty() ? 0 : 1) == 0 ? 0 : -1;
  return 0;
}
