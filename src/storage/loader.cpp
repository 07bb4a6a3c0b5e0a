// loader.cpp: FindGameFile, GameFileExists and LoadGameFile over memory groups, compiler memory
// files, loose files and packs (see loader.h). Leans on the pack directory and the platform's
// case-insensitive path resolver.
#include "storage/loader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "storage/pack_directory.h"
#include "storage/pack_format.h"
#include "platform/platform.h"
#include "core/error_codes.h"
#include "core/errors.h"

namespace {

// Resolves a game-file name to a location record, then turns that record into a heap buffer.
// FindGameFile fills a FileRef from the memory sources, the loose files and the pack directory,
// and LoadGameFile switches on its kind to read or copy the bytes. KeepInMemoryGroup runs both
// steps and stores the result in this shared record, where later lookups find it first. A FileRef
// names a memory entry by position, so it holds only until that group is reordered or trimmed.
LoaderSources gSources;

// Loose files live in the data folder: the game folder of a release game, the project folder the
// compiler names during development.
const char* LooseBase() {
  // The first folder that is set wins; with neither set, names resolve against the current
  // directory.
  if (!gEngine.dataDir.empty()) return gEngine.dataDir.c_str();
  if (!gEngine.exeDir.empty()) return gEngine.exeDir.c_str();
  return ".";
}

// The sound thread loads files while it holds the engine's global lock; the memory groups
// change only under that lock, so its lookups never see a group half changed.
void LockSources() {
  if (gEngine.globalLock) PlatEnterLock(gEngine.globalLock);
}
void UnlockSources() {
  if (gEngine.globalLock) PlatLeaveLock(gEngine.globalLock);
}

// The scan order decides between equal names: a lower group hides a higher one, and the groups
// hide the compiler files. The fileType of a compiler file stays 0, as FindGameFile cleared it.
int FindInMemory(const char* name, size_t length, FileRef* ref) {
  for (int g = 0; g < kMemoryGroupCount; ++g) {
    const std::vector<MemoryGroupEntry>& entries = gSources.groups[g].entries;
    for (size_t s = 0; s < entries.size(); ++s) {
      const MemoryGroupEntry& entry = entries[s];
      if (!GameNamesEqual(name, length, entry.name.data(), entry.name.size())) continue;
      ref->kind = kFileMemoryGroup;
      ref->fileType = entry.fileType;
      ref->group = g;
      ref->slot = int32_t(s);
      return kFileMemoryGroup;
    }
  }
  for (size_t i = 0; i < gSources.compilerFiles.size(); ++i) {
    const CompilerMemoryFile& file = gSources.compilerFiles[i];
    if (!GameNamesEqual(name, length, file.name.data(), file.name.size())) continue;
    ref->kind = kFileCompilerMemory;
    ref->memoryIndex = int32_t(i);
    return kFileCompilerMemory;
  }
  return 0;
}

// When no type is wanted, fileType keeps the 0 that FindGameFile put there.
int FindLoose(const char* name, size_t length, FileRef* ref, bool wantTypeFromExtension) {
  std::string native;
  if (!FindLooseFile(name, &native)) return 0;
  ref->kind = kFileLoose;
  if (wantTypeFromExtension) ref->fileType = FileTypeFromExtension(name, length);
  return kFileLoose;
}

int CopyBytes(FileRef* ref, const char* name, const std::vector<uint8_t>& bytes) {
  // FileRef holds the size in 32 signed bits, so a larger file is refused as out of memory before
  // the cast could cut it.
  if (bytes.size() > size_t(INT32_MAX)) {
    ReportError(kErrFileOutOfMemory, 1, name);
    return -3;
  }
  // An empty file still gets one byte, because malloc(0) may return null and would then look like
  // a failed allocation. Success thus means non-null data, even with size 0.
  auto* data = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
  if (!data) {
    ReportError(kErrFileOutOfMemory, 1, name);
    return -3;
  }
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  ref->data = data;
  ref->size = int32_t(bytes.size());
  return 0;
}

int LoadLoose(FileRef* ref, const char* name) {
  std::string native;
  // The FileRef carries no path for a loose file, so the name is resolved again. If the file has
  // gone since the lookup, the open fails and is reported.
  PlatResolvePath(LooseBase(), name, &native);
  PlatFile* file = PlatIsDirectory(native.c_str()) ? nullptr : PlatOpenFile(native.c_str());
  if (!file) {
    ReportError(kErrFileUnreadable, 1, name);
    return -3;
  }
  int64_t length = PlatFileLength(file);
  if (length < 0) {
    PlatCloseFile(file);
    return -3;
  }
  if (length > INT32_MAX) {
    PlatCloseFile(file);
    ReportError(kErrFileOutOfMemory, 1, name);
    return -3;
  }
  auto* data = static_cast<uint8_t*>(malloc(length ? size_t(length) : 1));
  if (!data) {
    PlatCloseFile(file);
    ReportError(kErrFileOutOfMemory, 1, name);
    return -3;
  }
  int64_t got = PlatReadAt(file, 0, data, size_t(length));
  PlatCloseFile(file);
  if (got != length) {
    free(data);
    return -3;
  }
  ref->data = data;
  ref->size = int32_t(length);
  return 0;
}

}  // namespace

LoaderSources& GetLoaderSources() { return gSources; }

bool FindLooseFile(const char* name, std::string* native) {
  // The resolver must match the whole path, and the file test then keeps folders out.
  return PlatResolvePath(LooseBase(), name, native) == 1 && PlatFileExists(native->c_str());
}

void ResetLoaderSources() {
  // Assigning a fresh group clears totalBytes together with the entries it counts.
  for (MemoryGroup& group : gSources.groups) group = MemoryGroup();
  gSources.compilerFiles.clear();
}

int FindGameFile(const char* name, FileRef* ref, bool wantTypeFromExtension) {
  ref->kind = kFileNotFound;
  ref->fileType = 0;
  size_t length = strlen(name);
  if (int kind = FindInMemory(name, length, ref)) return kind;
  if (gEngine.dataAppended) {
    int found = FindPackEntry(name, ref);
    // A negative result stops the search as well, so an unreadable pack is not covered up by a
    // loose file of the same name.
    if (found != 0) return found;
    return FindLoose(name, length, ref, wantTypeFromExtension);
  }
  // Here a loose file hides a pack entry of the same name, and the packs are not consulted at all
  // once it is found.
  if (int kind = FindLoose(name, length, ref, wantTypeFromExtension)) return kind;
  return FindPackEntry(name, ref);
}

bool GameFileExists(const char* name, bool folderCheck) {
  if (folderCheck) {
    std::string native;
    return PlatResolvePath(LooseBase(), name, &native) == 1 && PlatIsDirectory(native.c_str());
  }
  FileRef ref;
  // The -2 of an unreadable pack counts as not existing, and nothing is reported.
  return FindGameFile(name, &ref, false) > 0;
}

int LoadGameFile(FileRef* ref, const char* name, bool reportErrors, bool locate) {
  if (!name) name = "";
  ref->data = nullptr;
  ref->size = 0;
  // Without locate the caller's record from an earlier FindGameFile is used as it stands, so its
  // kind and indices must still be valid.
  int found = locate ? FindGameFile(name, ref, false) : ref->kind;
  if (found == 0) {
    if (reportErrors) ReportError(kErrNoSuchFile, 1, name);
    return -1;
  }
  if (found < 0) {
    if (reportErrors) ReportError(kErrPackUnreadable, 1, name);
    return -1;
  }
  switch (ref->kind) {
    case kFileLoose:
      return LoadLoose(ref, name);
    case kFilePackEntry:
      return ReadPackEntry(ref, name);
    case kFileCompilerMemory:
      // With locate unset the index comes from the caller and may be out of date, so it is checked
      // before use; the group and slot below are treated alike.
      if (ref->memoryIndex < 0 || size_t(ref->memoryIndex) >= gSources.compilerFiles.size())
        return -3;
      return CopyBytes(ref, name, gSources.compilerFiles[size_t(ref->memoryIndex)].bytes);
    case kFileMemoryGroup:
      if (ref->group < 0 || ref->group >= kMemoryGroupCount || ref->slot < 0 ||
          size_t(ref->slot) >= gSources.groups[ref->group].entries.size())
        return -3;
      return CopyBytes(ref, name, gSources.groups[ref->group].entries[size_t(ref->slot)].bytes);
    default:
      return -3;
  }
}

int KeepInMemoryGroup(int group, const char* name) {
  if (group < 0 || group >= kMemoryGroupCount || !name) return 0;
  MemoryGroup& kept = gSources.groups[group];
  FileRef ref;
  const int found = FindGameFile(name, &ref, true);
  if (found == kFileMemoryGroup && ref.group == group) {
    // Kept again: the entry becomes the newest of its group.
    LockSources();
    // Rotating the tail by one moves the entry without copying its bytes: with slot 1, A B C D
    // becomes A C D B. The total stays the same.
    std::rotate(kept.entries.begin() + ref.slot, kept.entries.begin() + ref.slot + 1,
                kept.entries.end());
    UnlockSources();
    return 1;
  }
  if (found == 0) return 0;
  if (found < 0) {
    ReportError(kErrPackUnreadable, 1, name);
    return -1;
  }
  const uint8_t fileType = ref.fileType;
  // The record just found is reused. A second lookup would ask for no type from the extension and
  // clear the one found above.
  if (LoadGameFile(&ref, name, true, false) != 0) return -1;
  MemoryGroupEntry entry;
  entry.name = name;
  // The entry gets its own copy, so the loader's buffer is freed here. This happens before the
  // lock is taken, which keeps the locked part short.
  entry.bytes.assign(ref.data, ref.data + ref.size);
  entry.fileType = fileType;
  free(ref.data);
  LockSources();
  if (kept.entries.size() >= size_t(kMemoryGroupSlots)) {
    // The size is subtracted while the oldest entry still exists; erasing it then moves the other
    // slots down by one.
    kept.totalBytes -= int64_t(kept.entries.front().bytes.size());
    kept.entries.erase(kept.entries.begin());
  }
  // Counted before the move below, which leaves entry.bytes without its contents.
  kept.totalBytes += int64_t(entry.bytes.size());
  kept.entries.push_back(std::move(entry));
  UnlockSources();
  return 1;
}
