// pack_directory.cpp: finding the packs, reading their entry tables into one sorted index, the
// duplicate rule (update packs win), lookup by binary search and extraction (see
// pack_directory.h). Leans on pack_format for the records and on the platform's positioned reads.
#include "storage/pack_directory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "storage/checksums.h"
#include "core/byte_order.h"
#include "core/engine_state.h"
#include "storage/pack_format.h"
#include "platform/platform.h"
#include "core/error_codes.h"
#include "core/errors.h"

namespace {

constexpr int kMaxQueuedFolders = 1000;
constexpr int kMaxFolderDepth = 32;
const char kConfigName[] = "qsbin\\qscfg.qbn";

// What the registration learnt of each pack's header, kept until its table is read.
struct PendingTable {
  int32_t entryCount;
  uint32_t tableSize;
};

struct PackDirectoryState {
  std::vector<PackArchive> archives;
  std::vector<PackIndexEntry> index;  // sorted by hash once the build is done
  int entryTotal = 0;
  // The packs stay open for the life of the process; they are closed when it ends.
  ~PackDirectoryState() {
    for (PackArchive& pack : archives) PlatCloseFile(pack.file);
  }
};

PackDirectoryState gPacks;

bool EndsWithIgnoringCase(const std::string& text, const char* tail) {
  size_t n = strlen(tail);
  return text.size() >= n && GameNamesEqual(text.data() + text.size() - n, n, tail, n);
}

// "update1.qpf" .. "update9.qpf" (any case): the slot 1..9, else 0.
int UpdateSlot(const std::string& fileName) {
  if (fileName.size() != 11 || !GameNamesEqual(fileName.data(), 6, "update", 6) ||
      !EndsWithIgnoringCase(fileName, ".qpf"))
    return 0;
  char digit = fileName[6];
  return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

std::string GamePathOf(const std::string& folderSjis, const char* utf8Name) {
  std::string name;
  PlatUtf8ToSjis(utf8Name, strlen(utf8Name), &name);
  NormalizeGameName(&name);
  return folderSjis + "\\" + name;
}

// Reads the stored hash and the plain name of the record whose encoded-length byte is at
// `namePos`, and the file-type byte after the name. Returns false when the pack cannot be read
// there.
bool ReadRecordName(const PackArchive& pack, int64_t namePos, uint32_t* storedHash,
                    std::string* name, uint8_t* fileType) {
  uint8_t bytes[4 + 1 + kMaxNameLength + 1];
  if (!pack.file || namePos < 4 || namePos >= pack.length) return false;
  int64_t want = std::min<int64_t>(int64_t(sizeof bytes), pack.length - (namePos - 4));
  if (PlatReadAt(pack.file, pack.base + namePos - 4, bytes, size_t(want)) != want) return false;
  size_t n = DecodeNameLength(bytes[4]);
  if (int64_t(4 + 1 + n + 1) > want) return false;
  *storedHash = LoadLe32(bytes);
  name->resize(n);
  for (size_t i = 0; i < n; ++i) (*name)[i] = char(uint8_t(~bytes[5 + i]));
  if (fileType) *fileType = bytes[5 + n];
  return true;
}

// Registers one pack file. Returns 0 (registered, or silently ignored when it is not a pack), or
// -1 after an error report.
int RegisterPack(const std::string& path, const std::string& nativePath, int64_t base,
                 bool isUpdate, std::vector<PendingTable>* pending) {
  PackArchive pack;
  pack.path = path;
  pack.nativePath = nativePath;
  pack.index = int(gPacks.archives.size());
  pack.isUpdate = isUpdate;
  pack.base = base;
  pack.file = PlatOpenFile(nativePath.c_str());
  if (!pack.file) {
    ReportError(kErrPackUnreadable, 1, path.c_str());
    return -1;
  }
  int64_t fileLength = PlatFileLength(pack.file);
  pack.length = fileLength - base;
  PackHeader header;
  PackHeaderResult head = ReadPackHeader(pack.file, base, fileLength, &header);
  if (head == kHeaderNotPack) {
    PlatCloseFile(pack.file);
    return 0;
  }
  gPacks.archives.push_back(pack);  // from here the directory owns the descriptor
  if (head == kHeaderMalformed) {
    ReportError(kErrPackUnreadable, 1, path.c_str());
    return -1;
  }
  if (header.version < kPackMinVersion) {
    ReportError(kErrPackFormat, 1, path.c_str());
    return -1;
  }
  if (header.entryCount < 0) {  // a count that would shrink the total is a damaged header
    ReportError(kErrPackUnreadable, 1, path.c_str());
    return -1;
  }
  if (header.entryCount > kMaxPackEntries - gPacks.entryTotal) {  // checked before the sum overflows
    ReportError(kErrTooManyPackEntries, 1, kMaxPackEntries);
    return -1;
  }
  gPacks.entryTotal += header.entryCount;
  if (int(gPacks.archives.size()) > kMaxPacks) {
    ReportError(kErrTooManyPacks, 1, kMaxPacks);
    return -1;
  }
  pending->push_back({header.entryCount, header.tableSize});
  return 0;
}

struct Folder {
  std::string native;  // ends in '/'
  std::string sjis;    // "." or ".\pac"
  int depth;
};

struct Listing {
  std::vector<std::pair<std::string, bool>> names;  // file-system order
};

bool CollectName(void* context, const char* name, bool isDirectory) {
  static_cast<Listing*>(context)->names.emplace_back(name, isDirectory);
  return true;
}

// Walks the game folder and one level of "pac", registering packs as they are found and the
// update packs 1..9 after the walk.
int FindAndRegisterPacks(std::vector<PendingTable>* pending) {
  std::string root = gEngine.exeDir.empty() ? "./" : gEngine.exeDir;
  if (root.back() != '/') root += '/';
  std::deque<Folder> queue;
  queue.push_back({root, ".", 1});
  int queued = 1;
  std::string updates[10], updatesNative[10];
  while (!queue.empty()) {
    Folder folder = queue.front();
    queue.pop_front();
    Listing listing;
    PlatListDirectory(folder.native.c_str(), CollectName, &listing);
    for (const auto& [name, isDirectory] : listing.names) {
      if (isDirectory) {
        if (!GameNamesEqual(name.data(), name.size(), "pac", 3) || folder.depth > 1) continue;
        if (queued >= kMaxQueuedFolders) {
          ReportErrorPlain(kErrPackTooManyFolders, 1);
          return -1;
        }
        if (folder.depth >= kMaxFolderDepth) {
          ReportErrorPlain(kErrPackFoldersTooDeep, 1);
          return -1;
        }
        queue.push_back({folder.native + name + "/", GamePathOf(folder.sjis, name.c_str()),
                         folder.depth + 1});
        ++queued;
        continue;
      }
      if (name.size() <= 3 || !EndsWithIgnoringCase(name, ".qpf")) continue;
      std::string path = GamePathOf(folder.sjis, name.c_str());
      if (int slot = UpdateSlot(name)) {
        updates[slot] = path;
        updatesNative[slot] = folder.native + name;
        continue;
      }
      if (RegisterPack(path, folder.native + name, 0, false, pending) != 0) return -1;
    }
  }
  for (int slot = 1; slot <= 9; ++slot) {
    if (updates[slot].empty()) continue;
    if (RegisterPack(updates[slot], updatesNative[slot], 0, true, pending) != 0) return -1;
  }
  return 0;
}

// The duplicate check: entries indexed by hash, each bucket a short chain through `next`.
struct DuplicateIndex {
  std::unordered_map<uint32_t, int32_t> head;
  std::vector<int32_t> next;

  void Add(uint32_t hash, int32_t entry) {
    auto [it, inserted] = head.try_emplace(hash, entry);
    next[size_t(entry)] = inserted ? -1 : it->second;
    it->second = entry;
  }
  void Remove(uint32_t hash, int32_t entry) {
    auto it = head.find(hash);
    if (it == head.end()) return;
    if (it->second == entry) {
      if (next[size_t(entry)] < 0) head.erase(it);
      else it->second = next[size_t(entry)];
      return;
    }
    for (int32_t at = it->second; next[size_t(at)] >= 0; at = next[size_t(at)]) {
      if (next[size_t(at)] == entry) {
        next[size_t(at)] = next[size_t(entry)];
        return;
      }
    }
  }
};

// Checks a new entry against every earlier entry with its hash. Returns 0, or -1 after a report.
int CheckDuplicates(DuplicateIndex* seen, int32_t entry, const std::string& name,
                    const PackArchive& pack) {
  uint32_t hash = gPacks.index[size_t(entry)].hash;
  auto it = seen->head.find(hash);
  std::vector<int32_t> replaced;
  for (int32_t at = it == seen->head.end() ? -1 : it->second; at >= 0;
       at = seen->next[size_t(at)]) {
    const PackIndexEntry& earlier = gPacks.index[size_t(at)];
    const PackArchive& earlierPack = gPacks.archives[size_t(earlier.pack)];
    uint32_t storedHash;
    std::string earlierName;
    if (!ReadRecordName(earlierPack, earlier.namePos, &storedHash, &earlierName, nullptr)) {
      ReportError(kErrPackUnreadable, 0, earlierPack.path.c_str());
      return -1;
    }
    if (!GameNamesEqual(name.data(), name.size(), earlierName.data(), earlierName.size()))
      continue;
    if (!pack.isUpdate) {
      ReportError(kErrPackEntryDuplicate, 0, name.c_str());
      return -1;
    }
    replaced.push_back(at);
  }
  // The update pack's entry wins: the earlier one is disabled (hash 0, or 1 if it was 0) and
  // from now on compares under its new hash, as its stored index value says.
  for (int32_t at : replaced) {
    PackIndexEntry& earlier = gPacks.index[size_t(at)];
    uint32_t disabled = earlier.hash == 0 ? 1 : 0;
    seen->Remove(earlier.hash, at);
    earlier.hash = disabled;
    seen->Add(disabled, at);
  }
  seen->Add(hash, entry);
  return 0;
}

int ReadEntryTables(const std::vector<PendingTable>& pending) {
  gPacks.index.clear();
  gPacks.index.reserve(size_t(gPacks.entryTotal));
  DuplicateIndex seen;
  seen.head.reserve(size_t(gPacks.entryTotal));
  seen.next.resize(size_t(gPacks.entryTotal));
  std::vector<uint8_t> table;
  PackEntryRecord record;
  for (size_t p = 0; p < gPacks.archives.size(); ++p) {
    const PackArchive& pack = gPacks.archives[p];
    const PendingTable& head = pending[p];
    if (int64_t(head.tableSize) > pack.length - int64_t(kPackHeaderSize)) {
      ReportError(kErrPackUnreadable, 1, pack.path.c_str());
      return -1;
    }
    table.resize(UsableTableSize(head.entryCount, head.tableSize));
    if (PlatReadAt(pack.file, pack.base + int64_t(kPackHeaderSize), table.data(), table.size()) !=
        int64_t(table.size())) {
      ReportError(kErrPackUnreadable, 1, pack.path.c_str());
      return -1;
    }
    size_t offset = 0;
    for (int32_t i = 0; i < head.entryCount; ++i) {
      size_t next = ParseEntryRecord(table.data(), table.size(), offset, &record, true);
      if (next == 0) {  // the table ends inside a record: a damaged pack
        ReportError(kErrPackUnreadable, 1, pack.path.c_str());
        return -1;
      }
      offset = next;
      auto entry = int32_t(gPacks.index.size());
      gPacks.index.push_back({record.hash, int32_t(p), record.recordPos});
      if (record.name.size() == sizeof kConfigName - 1 &&
          GameNamesEqual(record.name.data(), record.name.size(), kConfigName,
                         sizeof kConfigName - 1))
        gEngine.releaseGame = true;
      if (CheckDuplicates(&seen, entry, record.name, pack) != 0) return -1;
    }
  }
  std::sort(gPacks.index.begin(), gPacks.index.end(),
            [](const PackIndexEntry& a, const PackIndexEntry& b) {
              if (a.hash != b.hash) return a.hash < b.hash;
              if (a.pack != b.pack) return a.pack < b.pack;
              return a.namePos < b.namePos;
            });
  return 0;
}

}  // namespace

void ResetPackDirectory() {
  for (PackArchive& pack : gPacks.archives) PlatCloseFile(pack.file);
  gPacks.archives.clear();
  gPacks.index.clear();
  gPacks.entryTotal = 0;
}

int BuildPackDirectory() {
  ResetPackDirectory();
  std::vector<PendingTable> pending;
  if (gEngine.dataAppended) {
    // The engine binary is the only pack; its name stands for it in messages.
    std::string exe = gEngine.exePath;
    std::string name = exe.substr(exe.rfind('/') + 1);
    std::string path;
    PlatUtf8ToSjis(name.data(), name.size(), &path);
    NormalizeGameName(&path);
    if (RegisterPack(".\\" + path, exe, gEngine.embeddedSizeRecorded + gEngine.appendedBase,
                     false, &pending) != 0)
      return -1;
  } else if (FindAndRegisterPacks(&pending) != 0) {
    return -1;
  }
  return ReadEntryTables(pending);
}

int FindPackEntry(const char* name, FileRef* ref) {
  size_t length = strlen(name);
  uint32_t hash = Crc32(name, length);
  const std::vector<PackIndexEntry>& index = gPacks.index;
  auto it = std::lower_bound(index.begin(), index.end(), hash,
                             [](const PackIndexEntry& e, uint32_t h) { return e.hash < h; });
  std::string entryName;
  for (; it != index.end() && it->hash == hash; ++it) {
    const PackArchive& pack = gPacks.archives[size_t(it->pack)];
    uint32_t storedHash;
    uint8_t fileType;
    if (!ReadRecordName(pack, it->namePos, &storedHash, &entryName, &fileType)) return -2;
    // An entry an update pack replaced keeps its old hash in the file; it is never returned.
    if (storedHash != it->hash) continue;
    if (!GameNamesEqual(name, length, entryName.data(), entryName.size())) continue;
    ref->kind = 2;
    ref->fileType = fileType;
    ref->entryIndex = int32_t(it - index.begin());
    ref->packIndex = it->pack;
    ref->entryInfoPos = it->namePos + 1 + int64_t(entryName.size()) + 1;
    return 2;
  }
  return 0;
}

int ReadPackEntry(FileRef* ref, const char* name) {
  if (!name) name = "";
  if (ref->packIndex < 0 || size_t(ref->packIndex) >= gPacks.archives.size()) return -3;
  const PackArchive& pack = gPacks.archives[size_t(ref->packIndex)];
  if (!pack.file) {
    ReportError(kErrPackUnreadable, 1, pack.path.c_str());
    return -3;
  }
  PackReadResult read = ExtractPackEntry(pack.file, pack.base, pack.length, ref->entryInfoPos);
  switch (read.status) {
    case kReadOk:
      ref->data = read.data;
      ref->size = int32_t(read.size);
      return 0;
    case kReadIoError:
    case kReadBadMethod:
      ReportError(kErrPackUnreadable, 1, pack.path.c_str());
      return -3;
    case kReadNoMemory:
      ReportError(kErrFileOutOfMemory, 1, name);
      return -3;
    case kReadDamaged:
      ReportError(kErrPackEntryDamaged, 1, pack.path.c_str(), name);
      return -2;
    case kReadBufferError:
      ReportError(kErrUnpackBuffer, 1, name);
      return -2;
    case kReadZlibError:
      ReportError(kErrUnpackOutOfMemory, 1, name);
      return -2;
  }
  return -3;
}

int PackCount() { return int(gPacks.archives.size()); }
int PackEntryTotal() { return gPacks.entryTotal; }
const PackArchive* GetPackArchive(int index) {
  return index >= 0 && size_t(index) < gPacks.archives.size() ? &gPacks.archives[size_t(index)]
                                                              : nullptr;
}
const std::vector<PackIndexEntry>& GetPackIndex() { return gPacks.index; }
