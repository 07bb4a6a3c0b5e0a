// file_ref.h: the result record of a game-file lookup and load, shared by every loader.
#pragma once

#include <cstdint>

enum : uint8_t {
  kFileNotFound = 0,
  kFileLoose = 1,
  kFilePackEntry = 2,
  kFileCompilerMemory = 3,
  kFileMemoryGroup = 4,
};

// File types (FileRef::fileType), from the extension of a loose file or pack entry, or the code a
// memory-group slot was stored with.
enum : uint8_t {
  kFormatBmp = 1,
  kFormatPng = 2,
  kFormatJpeg = 3,
  kFormatGif = 4,
  kFormatWav = 5,
  kFormatOgg = 6,
  kFormatPsd = 7,
};

struct FileRef {
  int32_t size = 0;          // bytes in data
  uint8_t* data = nullptr;   // malloc'd by the loader; the caller releases it with free()
  uint8_t kind = 0;          // kFile*
  uint8_t fileType = 0;      // kFormat*, 0 none
  int32_t entryIndex = 0;    // kind 2: index in the pack directory
  int32_t packIndex = 0;     // kind 2: index of the pack
  int64_t entryInfoPos = 0;  // kind 2: position of the storage-method byte, from the pack start
  int32_t memoryIndex = 0;   // kind 3: index of the compiler memory file
  int32_t group = 0, slot = 0;  // kind 4: memory group (0..3) and slot
};
