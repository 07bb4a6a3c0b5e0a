// pack_writer.h: writes .qpf packs. qalmir-pack uses it for create and release, and the script
// compiler can write its output as a pack directly. Entries are queued (bytes or a file to read
// later), then written in the order they were added: header, entry table, each entry's stored bytes
// followed by its repair record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

struct PackWriterOptions {
  bool parity = true;      // write a parity block and check values for every entry
  bool allowZlib = true;   // zlib per entry when it makes the entry smaller; false stores all
  int zlibLevel = 6;       // 1..9
  // Called after each entry is written (done of total, the entry's Shift-JIS name).
  void (*progress)(void* context, size_t done, size_t total, const std::string& name) = nullptr;
  void* progressContext = nullptr;
};

struct PackWriterEntry {
  std::string name;        // plain name: Shift-JIS, lower-cased ASCII, backslashes
  std::string sourcePath;  // native file to read at write time, or empty
  std::vector<uint8_t> bytes;  // the data when sourcePath is empty
};

struct PackWriter {
  PackWriterOptions options;
  std::vector<PackWriterEntry> entries;
  std::unordered_set<std::string> names;
  uint64_t totalBytes = 0;
};

// Queues an entry. The name is normalised (ASCII lowered, slashes to backslashes); it must be
// relative, 1..255 bytes, and not already in the pack. Returns 0, or -1 with `error` set.
int PackWriterAddBytes(PackWriter* writer, const std::string& nameSjis, const void* data,
                       size_t size, std::string* error);
int PackWriterAddFile(PackWriter* writer, const std::string& nameSjis,
                      const std::string& nativePath, std::string* error);

// Writes the pack at the current position of `out` (positions inside the pack count from there).
// Returns 0, or -1 with `error` set.
int PackWriterWrite(PackWriter* writer, FILE* out, std::string* error);
// Writes the pack as the file `nativePath` (replaced; removed again on failure).
int PackWriterWriteFile(PackWriter* writer, const char* nativePath, std::string* error);
