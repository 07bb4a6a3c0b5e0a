// pack_directory.h: the engine's in-memory directory of every pack of the game (the game folder
// and its pac folder, update packs last, or the pack appended to the engine binary), with lookup
// by name and extraction of entries. Built once at start-up; read-only and thread-safe afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/file_ref.h"

struct PlatFile;

struct PackArchive {
  std::string path;        // ".\name.qpf" or ".\pac\name.qpf", lower-cased Shift-JIS (messages)
  std::string nativePath;  // the real file
  int index = 0;           // registration order
  bool isUpdate = false;   // update1 .. update9: its entries replace earlier ones of that name
  int64_t base = 0;        // where the pack starts in the file (non-zero inside the engine binary)
  int64_t length = 0;      // bytes from base to the end of the file
  PlatFile* file = nullptr;  // kept open: every read is a positioned read, no shared position
};

// One entry of the index, sorted by hash (unsigned) after the build.
struct PackIndexEntry {
  uint32_t hash;     // CRC-32 of the name; 0 or 1 for an entry an update pack replaced
  int32_t pack;      // index of its PackArchive
  int64_t namePos;   // position of the encoded-length byte, from the pack start
};

// Reads every pack's entry table into the directory. Returns 0, or -1 after an error report (the
// engine then does not start). Sets gEngine.releaseGame when a pack holds qsbin\qscfg.qbn.
int BuildPackDirectory();
// Closes the packs and empties the directory (shutdown, and tests that build it again).
void ResetPackDirectory();

// Finds `name` (as passed; callers lower-case it) in the packs. Returns 2 and fills `ref` (kind,
// fileType, entryIndex, packIndex, entryInfoPos) when found, 0 when not, -2 when a pack cannot be
// read.
int FindPackEntry(const char* name, FileRef* ref);
// Extracts the entry `ref` names into a new buffer (ref->data, ref->size). Returns 0; -2 after a
// report of a damaged entry (104100, 900040, 106010); -3 after a report that the pack cannot be
// read (901040) or memory ran out (104030), or without a report for a ref that names no entry.
int ReadPackEntry(FileRef* ref, const char* name);

// Read access for the tools, tests and benchmarks.
int PackCount();
int PackEntryTotal();
const PackArchive* GetPackArchive(int index);
const std::vector<PackIndexEntry>& GetPackIndex();
