// compiler_protocol.h: the exchange between the engine and the script compiler at a development
// start, shared by both programs. The engine creates a control block, starts the compiler and
// waits; the compiler compiles, says how many files and bytes it will hand over and waits; the
// engine creates the transfer area of that size; the compiler fills it with its files, says
// whether the game may start and ends; the engine copies the files and goes on (or ends).
//
// Control block (kControlBlockSize bytes, little-endian integers):
//   0 int32 resultReady   (compiler) 1: the result is known, make the transfer area
//   4 int32 transferReady (engine)   1: the transfer area exists and is cleared
//  12 byte  startGame     (compiler) 1: start the game; anything else: the engine ends
//  16 int32 fileCount     (compiler) records in the transfer area
//  20 int32 transferSize  (compiler) bytes of the transfer area; 0 stands for 16
// 128 int32 engineVersion (engine)   kLinkEngineVersion
// 132 text  projectFolder (engine, then compiler) zero-terminated: the game folder, ending in a
//           separator; the compiler may name another, which becomes the data folder
// Transfer area: fileCount records, each uint32 nameBytes (the terminating zero included), the
// name (Shift-JIS, backslashes, as the loader is asked for it), uint32 size, the bytes.
//
// Both areas are named shared memory of this user. Their names carry a tag the engine chooses
// (its process id) and gives the compiler in the environment, so two development starts at once
// never meet in one area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char kControlBlockBaseName[] = "QALMIRCompilerFileMapObject";
constexpr char kTransferAreaBaseName[] = "QALMIRCompilerFileMapObject2";
constexpr size_t kControlBlockSize = 512;
constexpr size_t kResultReadyAt = 0, kTransferReadyAt = 4, kStartGameAt = 12, kFileCountAt = 16,
                 kTransferSizeAt = 20, kEngineVersionAt = 128, kProjectFolderAt = 132;
constexpr size_t kProjectFolderBytes = kControlBlockSize - kProjectFolderAt;  // with its zero
constexpr int32_t kLinkEngineVersion = 452;
constexpr size_t kEmptyTransferSize = 16;  // the area made when transferSize is 0

// The environment of the compiler the engine starts: the areas' tag and the script key text.
constexpr char kLinkTagVariable[] = "QALMIR_COMPILER_LINK";
constexpr char kLinkKeyVariable[] = "QALMIR_SCRIPT_KEY";

// The name of an area for a tag ("QALMIRCompilerFileMapObject.1234").
inline std::string LinkAreaName(const char* baseName, const std::string& tag) {
  return tag.empty() ? std::string(baseName) : std::string(baseName) + "." + tag;
}

inline int32_t ReadLinkInt(const uint8_t* area, size_t at) {
  return int32_t(uint32_t(area[at]) | uint32_t(area[at + 1]) << 8 | uint32_t(area[at + 2]) << 16 |
                 uint32_t(area[at + 3]) << 24);
}
inline void WriteLinkInt(uint8_t* area, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) area[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}
