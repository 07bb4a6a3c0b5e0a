// save_data.cpp: SaveDataWrite (slot 69), SaveDataLoad (slot 40) and SaveBlocksClear (slot 70),
// the pending blocks they share, and where save files live. Leans on save_file.h for the file
// and save_payload.h for what a block holds.
#include "services/save_data.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "gfx/layer_tree.h"
#include "platform/platform.h"
#include "services/save_payload.h"
#include "storage/media_name.h"
#include "vm/command_table.h"

// Scripts save in two stages that share this state: SaveDataWrite compresses a layer or variable
// into a numbered pending block, and a call that names a file writes out every filled block
// together. Blocks therefore collect over several calls and stay filled until a write succeeds or
// they are cleared. SaveDataLoad leaves them alone and reads one block straight from a file into a
// layer or variable.
SaveDataState gSaveData;

namespace {

constexpr int kSlotLoad = 40, kSlotWrite = 69, kSlotClear = 70;
constexpr size_t kMaxNameBytes = 32;
constexpr int kCompressLevel = 1;

const char* ArgName(int slot, int id) {
  const char* name = gCommands.argName[slot][id];
  return name ? name : "";
}

// The text of a system error number from the command table (empty beyond its 37 entries).
const char* ErrnoText(int errorNumber) {
  if (errorNumber < 0 || errorNumber >= kErrnoTextCount) return "";
  const char* text = gCommands.errnoTexts[errorNumber];
  return text ? text : "";
}

// Argument 1, the block number: its low 32 bits, which are what the argument's rule checks.
int64_t BlockNumber() { return int64_t(uint32_t(ArgInt(1, 0))); }

// Finds the layer a script names (argument 3) against the current layer folder, with its
// normalised path. 0, or -1 after a report: 101250 for a missing layer, also when a folder on
// the way is missing.
int FindSaveLayer(const char* command, const char* name, char* path, ObjectNode** node) {
  // A missing folder is reported the same way as a missing layer, so scripts see one error for
  // both.
  LayerLookup how;
  how.missingFolder = kFolderIsMissingLayer;
  how.path = path;
  *node = FindNamedLayer(command, name, how);
  return *node ? 0 : -1;
}

// The native path of a save file's game path (false when the name has no native form).
bool NativeSavePath(const std::string& gamePath, std::string* nativePath) {
  return PlatResolvePath(SaveBaseFolder().c_str(), gamePath.c_str(), nativePath) >= 0;
}

void ReportCannotWrite(const char* command, const std::string& gamePath, int errorNumber) {
  ReportScriptError(kErrSaveCannotWrite, 1, command, gamePath.c_str(), errorNumber,
                    ErrnoText(errorNumber));
}

// Step 2 of SaveDataWrite: the payload of the layer or the variable into pending block `m`.
int FillBlock(const char* command, int64_t m, ObjectNode* layerNode) {
  // Checked in 64 bits before the narrowing to int below, since m can be as large as 4294967295.
  if (m < 1 || m > kSaveBlockCount) {
    ReportScriptError(kErrArgOutOfRange, 1, command, ArgName(kSlotWrite, 1), m, 1,
                      kSaveBlockCount);
    return -1;
  }
  // A filled block is never overwritten: it has to be written out or cleared before its number can
  // be used again. A filled block's size includes its head, so 0 can only mean empty.
  if (gSaveData.pending[m - 1].used != 0) {
    ReportScriptError(kErrSaveBlockFilled, 1, command, ArgName(kSlotWrite, 1), m);
    return -1;
  }
  uint8_t* payload = nullptr;
  size_t size = 0;
  uint8_t kind = kBlockLayer;
  int built = 0;
  // The layer wins when both a layer and a variable are given.
  if (layerNode) {
    built = BuildLayerPayload(layerNode, &payload, &size);
  } else if (ArgGiven(2)) {
    const int p = ArgPos(2);
    kind = kBlockVariable;
    built = BuildVariablePayload(gArgs.varNumber[p], gArgs.varElement[p], gArgs.isWholeVar[p] != 0,
                                 &payload, &size);
    // A negative result ends the command without the "Compress Error." box, which a failed layer
    // payload does show.
    if (built < 0) return -1;
  } else {
    return 0;  // neither a layer nor a variable: nothing to keep
  }
  if (built == 0) built = FillPendingBlock(int(m), kind, payload, size);
  free(payload);
  if (built != 0) {
    ShowMessage("", "Compress Error.");
    return -1;
  }
  return 0;
}

}  // namespace

// ---- pending blocks ---------------------------------------------------------------------------

int FillPendingBlock(int number, uint8_t kind, const uint8_t* payload, size_t size) {
  // The number must already be within 1 to kSaveBlockCount; nothing here checks it.
  PendingBlock& block = gSaveData.pending[number - 1];
  const uLong bound = compressBound(uLong(size));
  const size_t needed = kBlockItemHeadBytes + bound;
  // The buffer only grows and is reused after a write. Its old bytes are not needed, so it is
  // freed before the larger one is allocated; if that fails, capacity 0 makes the next fill
  // allocate again.
  if (block.capacity < needed) {
    free(block.data);
    block.data = static_cast<uint8_t*>(malloc(needed));
    block.capacity = block.data ? needed : 0;
    if (!block.data) return -1;
  }
  // Passed in as the room available and returned as the bytes actually produced.
  uLongf compressedSize = bound;
  if (compress2(block.data + kBlockItemHeadBytes, &compressedSize, payload, uLong(size),
                kCompressLevel) != Z_OK)
    return -1;
  // The head goes in front of the compressed data. A payload of 1000 bytes that shrinks to 300
  // stores 300 at offset 4 and 1000 at offset 8, both little-endian, and the block then uses the
  // head size plus 300.
  block.data[0] = kind;
  block.data[1] = 1;
  block.data[2] = 0;
  block.data[3] = 0;
  StoreLe32(block.data + 4, uint32_t(compressedSize));
  StoreLe32(block.data + 8, uint32_t(size));
  // Set last, so a failed compression does not mark the block as filled.
  block.used = kBlockItemHeadBytes + compressedSize;
  return 0;
}

SaveWriteResult WritePendingBlocks(const char* nativePath) {
  // The items only borrow the blocks' buffers. Gaps are closed but numbers kept: with blocks 2 and
  // 5 filled, items 0 and 1 carry the numbers 2 and 5.
  SaveItem items[kSaveBlockCount];
  int count = 0;
  for (int k = 1; k <= kSaveBlockCount; ++k) {
    const PendingBlock& block = gSaveData.pending[k - 1];
    if (block.used != 0) items[count++] = {k, block.data, block.used};
  }
  const SaveWriteResult result = WriteSaveFile(nativePath, items, count);
  // Only a successful write empties the blocks, so a script can try again after a failure. The
  // buffers stay allocated for the next fill.
  if (result.code == 0)
    for (PendingBlock& block : gSaveData.pending) block.used = 0;
  return result;
}

void ClearPendingBlocks() {
  for (PendingBlock& block : gSaveData.pending) {
    free(block.data);
    block = PendingBlock{};
  }
}

void ResetSaveData() { ClearPendingBlocks(); }

// ---- where save files live --------------------------------------------------------------------

std::string SaveGameName() {
  // The last component of the game folder: "/games/demo/" gives "demo". Without any slash, npos +
  // 1 wraps to 0 and the whole string is kept.
  std::string folder = gEngine.exeDir;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  folder = folder.substr(folder.find_last_of('/') + 1);
  std::string title;
  PlatSjisToUtf8(gEngine.gameTitle.data(), gEngine.gameTitle.size(), &title);
  const size_t first = title.find_first_not_of(' ');
  const size_t last = title.find_last_not_of(' ');
  // A title of nothing but spaces counts as empty. Otherwise folder "demo" and title " My Game "
  // give "demo-My Game".
  title = first == std::string::npos ? "" : title.substr(first, last - first + 1);
  std::string name = folder;
  if (!title.empty()) name += (name.empty() ? "" : "-") + title;
  // One folder name: no slashes, no control characters, never "." or "..".
  for (char& c : name)
    if (c == '/' || uint8_t(c) < 0x20) c = '_';
  if (name.empty() || name == "." || name == "..") name = "game";
  return name;
}

std::string SaveBaseFolder() {
  if (!gEngine.gameFolderReadOnly) return gEngine.exeDir;
  // Renaming the game folder or changing the title changes this path, so earlier saves are no
  // longer found there. No slash is added after appDataDir.
  return gEngine.appDataDir + "qalmir/" + SaveGameName() + "/";
}

int SaveGamePath(const char* command, const char* name, std::string* gamePath) {
  std::string lowered = name;
  LowerGameName(lowered.data());
  // The limit counts bytes and applies before the suffix is added, so a 32-byte name without ".sd"
  // still passes and becomes 35 bytes.
  if (lowered.size() > kMaxNameBytes) {
    ReportScriptError(kErrSaveNameTooLong, 1, command, lowered.c_str());
    return -1;
  }
  // A backslash is a separator only where it is not the second byte of a Shift-JIS character.
  for (size_t i = 0; i < lowered.size(); ++i) {
    // Skips both bytes of a two-byte character: in 0x83 0x5C the second byte equals a backslash
    // but is no separator.
    if (IsSjisLeadByte(uint8_t(lowered[i]))) {
      ++i;
    } else if (lowered[i] == '\\') {
      ReportScriptError(kErrSaveNameHasFolder, 1);
      return -1;
    }
  }
  // The length test comes first because size() - 3 would wrap around for a shorter name. Both
  // "slot1" and "slot1.sd" end up as "save\slot1.sd".
  if (lowered.size() < 3 || lowered.compare(lowered.size() - 3, 3, ".sd") != 0) lowered += ".sd";
  *gamePath = "save\\" + lowered;
  return 0;
}

// ---- the commands -----------------------------------------------------------------------------

int SaveDataWrite() {
  if (FetchArgs(kSlotWrite) < 0) return -1;
  const char* command = CommandName(kSlotWrite);
  char layerPath[kObjectPathMax];
  ObjectNode* layerNode = nullptr;
  if (ArgGiven(3) && FindSaveLayer(command, ArgText(3), layerPath, &layerNode) != 0) return -1;
  // The block is filled before the file name is looked at. If the name is then refused, the block
  // stays pending, and repeating the same call fails because it is already filled.
  if (ArgGiven(1) && FillBlock(command, BlockNumber(), layerNode) != 0) return -1;
  // Without a file name the command only collects a block; with a name alone it writes what
  // earlier calls collected.
  if (!ArgGiven(0)) return 0;

  std::string gamePath, nativePath;
  if (SaveGamePath(command, ArgText(0), &gamePath) != 0) return -1;
  if (!NativeSavePath(gamePath, &nativePath)) {
    ReportCannotWrite(command, gamePath, EINVAL);
    return -1;
  }
  const SaveWriteResult result = WritePendingBlocks(nativePath.c_str());
  if (result.code == kErrSaveCannotWrite) {
    ReportCannotWrite(command, gamePath, result.errorNumber);
    return -1;
  }
  if (result.code != 0) {
    ReportScriptError(result.code, 1);
    return -1;
  }
  return 0;
}

int SaveDataLoad() {
  if (FetchArgs(kSlotLoad) < 0) return -1;
  const char* command = CommandName(kSlotLoad);
  char layerPath[kObjectPathMax];
  ObjectNode* layerNode = nullptr;
  if (ArgGiven(3) && FindSaveLayer(command, ArgText(3), layerPath, &layerNode) != 0) return -1;

  std::string gamePath, nativePath;
  if (SaveGamePath(command, ArgText(0), &gamePath) != 0) return -1;
  PlatFile* file = nullptr;
  // A name with no native form, a missing file and a failed open all lead to the same report.
  if (NativeSavePath(gamePath, &nativePath) && PlatFileExists(nativePath.c_str()))
    file = PlatOpenFile(nativePath.c_str());
  if (!file) {
    ReportScriptError(kErrSaveFileMissing, 1, command, ArgName(kSlotLoad, 0), gamePath.c_str());
    return -1;
  }
  const SaveSource source = {nullptr, file, PlatFileLength(file)};
  SaveIndex index;
  BlockPayload block = {};
  int code = ReadSaveIndex(&source, &index);
  // Clamped before narrowing: 4294967295 would turn into -1 as an int, but becomes one past the
  // last block number SaveDataWrite accepts.
  const int number = int(std::min<int64_t>(BlockNumber(), kSaveBlockCount + 1));
  const BlockReadStatus status =
      code == 0 ? ReadSaveBlock(&source, &index, number, &block) : kBlockAbsent;
  // The block is in memory by now, so closing here covers every return below.
  PlatCloseFile(file);
  if (code != 0) {
    ReportScriptError(code, 1);
    return -1;
  }
  switch (status) {
    case kBlockRead:
      break;
    case kBlockAbsent:
      ReportScriptError(kErrSaveBlockMissing, 1, command, ArgName(kSlotLoad, 1));
      return -1;
    case kBlockNoMemory:
      ShowMessage("", "%s", Sjis("[Load]メモリ不足エラーです。").c_str());
      return -1;
    case kBlockDamaged:
      ShowMessage("", "Load Error.");
      return -1;
  }

  int result = 0;
  // The kind stored in the block must match the destination, so a variable's bytes are never read
  // as a layer or the reverse. With neither destination given, the command succeeds once the block
  // has been read.
  if (layerNode) {
    if (block.kind != kBlockLayer) {
      ReportScriptError(kErrSaveVariableIntoLayer, 1);
      result = -1;
    } else {
      result = LoadLayerPayload(layerNode, layerPath, block.data, block.size);
    }
  } else if (ArgGiven(2)) {
    const int p = ArgPos(2);
    if (block.kind != kBlockVariable) {
      ReportScriptError(kErrSaveLayerIntoVariable, 1);
      result = -1;
    } else {
      result = LoadVariablePayload(command, gArgs.varNumber[p], gArgs.varElement[p],
                                   gArgs.isWholeVar[p] != 0, block.data, block.size);
    }
  }
  // Reached after a kind mismatch or a failed load too, so the block's memory is released in each
  // case.
  free(block.data);
  return result;
}

int SaveBlocksClear() {
  if (FetchArgs(kSlotClear) < 0) return -1;
  // Blocks not yet written to a file are lost; existing save files are not touched.
  ClearPendingBlocks();
  return 0;
}
