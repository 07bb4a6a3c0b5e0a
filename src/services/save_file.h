// save_file.h: the save file format. A save file holds up to 1024 numbered blocks, each a zlib-
// compressed payload behind a small item header, found through an index of file offsets:
//
//   0     "QSSD"                  4112  block: its number (4), then its block item:
//   4     version 192                   0 kind (0 variable, 1 layer picture), 1 the byte 1,
//   8     number of blocks                2 two zero bytes, 4 compressed size c,
//   12    1024                            8 uncompressed size r, 12 c bytes of zlib data
//   16    index: 1024 offsets (entry k - 1 for block k; 0 = absent)
//
// Reading checks every offset and size against the file before use. Writing never puts a save in
// danger: a file is rewritten by writing a new one beside it and renaming it over the old one,
// and an append writes and flushes its blocks before the index that points at them.
// All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr int kSaveBlockCount = 1024;
constexpr uint32_t kSaveVersion = 192;
constexpr size_t kSaveHeaderBytes = 16;
constexpr size_t kSaveFirstBlock = 4112;    // header and index
constexpr size_t kBlockItemHeadBytes = 12;  // kind, 1, 0, 0, c, r
enum : uint8_t { kBlockVariable = 0, kBlockLayer = 1 };

// The codes of save data reports (the message templates come with the game's error texts).
enum SaveErrorCode : int {
  kErrSaveFileMissing = 102100,      // (command, argument, file)
  kErrSaveBlockMissing = 102110,     // (command, argument)
  kErrSaveTypeDiffers = 102120,      // (command, declare command of the target's type)
  kErrSaveCannotWrite = 102140,      // (command, file, error number, its text)
  kErrSaveNameHasFolder = 102150,
  kErrSaveNameTooLong = 102160,      // (command, name)
  kErrSaveBlockFilled = 102170,      // (command, argument, block number)
  kErrNotSaveFile = 108030,
  kErrSaveVersion = 108040,
  kErrSaveLayerIntoVariable = 108050,
  kErrSaveDataTooLarge = 108070,
  kErrSaveDimCount = 108080,
  kErrSaveDimSize = 108090,
  kErrSaveVariableIntoLayer = 108100,
  kErrSaveLayerDamaged = 108110,
};

// A save file being read: an open file, or (file null) a file image in memory.
struct SaveSource {
  const uint8_t* bytes;  // length bytes (null when length is 0)
  PlatFile* file;
  int64_t length;
};

struct SaveIndex {
  uint32_t count;                     // 8: number of blocks, as the file states it
  uint32_t offsets[kSaveBlockCount];  // 16: entry k - 1 is where block k starts; 0 = absent
};

// Reads and checks the header and the index. 0, kErrNotSaveFile (another signature, or a file too
// short for its index) or kErrSaveVersion.
int ReadSaveIndex(const SaveSource* source, SaveIndex* index);

// A block's payload after uncompressing (malloc'd; free it).
struct BlockPayload {
  uint8_t kind;
  uint8_t* data;
  size_t size;
};

enum BlockReadStatus : int {
  kBlockRead = 0,
  kBlockAbsent = 1,    // the index has no entry for the number
  kBlockDamaged = 2,   // the item lies outside the file, its sizes disagree, or it is not zlib
  kBlockNoMemory = 3,
};
// Reads block `number` (1..1024) and uncompresses its payload.
BlockReadStatus ReadSaveBlock(const SaveSource* source, const SaveIndex* index, int number,
                              BlockPayload* out);

// One block to write: its number and its block item (the 12-byte head and the compressed data).
struct SaveItem {
  int number;
  const uint8_t* item;
  size_t size;
};

struct SaveWriteResult {
  int code;         // 0, kErrSaveCannotWrite, kErrNotSaveFile, kErrSaveVersion, or 100010
  int errorNumber;  // with kErrSaveCannotWrite: the system's error number
};

// Writes the items (ascending numbers, each once) into the save file at `nativePath`.
// - A missing file is created with its folder, the blocks in number order from offset 4112.
// - When no item's number is in the file yet, the items are appended at its end: the blocks are
//   written and flushed first, then the count and the index, so the index never points past the
//   file. A failed append cuts the file back to its old length.
// - Otherwise the file is written anew beside the old one and renamed over it: the old blocks in
//   file order, each replaced by the item of its number where there is one, then the other items.
// An existing file must be a sound save file (kErrNotSaveFile for a damaged index or blocks that
// lie outside the file or overlap, so that nothing is built on them). On every failure the old
// file stays as it was.
SaveWriteResult WriteSaveFile(const char* nativePath, const SaveItem* items, int count);
