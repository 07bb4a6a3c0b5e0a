// loader.h: the one way the engine reads game data. A name is looked up in four sources in a fixed
// order (memory groups, compiler memory files, then loose files and packs, packs first when the
// data is appended to the engine binary) and loaded whole into a buffer the caller frees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/file_ref.h"

constexpr int kMemoryGroupCount = 4;
constexpr int kMemoryGroupSlots = 512;

// A file kept in memory by the file commands.
struct MemoryGroupEntry {
  std::string name;  // Shift-JIS, as it was found
  std::vector<uint8_t> bytes;
  uint8_t fileType = 0;
};
// A memory group: its entries from the oldest kept to the newest (at most kMemoryGroupSlots),
// and their bytes in all.
struct MemoryGroup {
  std::vector<MemoryGroupEntry> entries;
  int64_t totalBytes = 0;
};
// A file the script compiler hands over during development.
struct CompilerMemoryFile {
  std::string name;  // Shift-JIS
  std::vector<uint8_t> bytes;
};

// The first two sources. The file commands and the compiler link fill them; the loader only reads
// them. Memory groups change on the main thread only, under the engine's global lock (which the
// sound thread holds while it loads); compiler files change only at start-up.
struct LoaderSources {
  MemoryGroup groups[kMemoryGroupCount];
  std::vector<CompilerMemoryFile> compilerFiles;
};
LoaderSources& GetLoaderSources();
void ResetLoaderSources();

// Finds `name` as a loose file (not a folder) in the data folder; *native gets its path.
bool FindLooseFile(const char* name, std::string* native);
// Searches the four sources for `name` (Shift-JIS, backslashes; callers lower-case it). Clears
// kind and fileType first. Returns the kind (1..4), 0 when not found, -2 when a pack cannot be read
// (the caller reports 901040). With `wantTypeFromExtension` a loose file's fileType comes from its
// extension.
int FindGameFile(const char* name, FileRef* ref, bool wantTypeFromExtension);
// With folderCheck false: FindGameFile finds the name. With folderCheck true: the name is a folder
// under the game's data folder.
bool GameFileExists(const char* name, bool folderCheck);
// Loads the file (running FindGameFile first when `locate` is set). Returns 0 with ref->data and
// ref->size set; -1 not found (reported as 104060, or 901040 when a pack could not be read, only
// with `reportErrors`); -2 a damaged pack entry (always reported); -3 a file that cannot be opened
// (104010 or 901040) or memory ran out (104030), always reported; -3 without a report for a loose
// file read short or a kind out of range.
int LoadGameFile(FileRef* ref, const char* name, bool reportErrors, bool locate);

// Keeps the game file `name` (Shift-JIS, lower-cased, backslashes) in memory group `group`
// (0..3), so later loads of the name read it from memory: an entry of the group the name finds
// moves to the group's end; any other file is loaded and appended, releasing the group's oldest
// entry first when it holds kMemoryGroupSlots. 1 kept, 0 no such file, -1 after the loader's
// report (a damaged pack entry, a file that cannot be read, no memory).
int KeepInMemoryGroup(int group, const char* name);
