// qalmir-pack: the pack tool. create / list / verify / extract .qpf packs, and release: a copy of
// the engine binary with the game's files appended as one pack and its own length stamped.
// Leans on the engine's storage code (pack writer, record reader, repair) and the platform files.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "storage/appended_data.h"
#include "platform/platform.h"
#include "storage/checksums.h"
#include "storage/pack_format.h"
#include "storage/pack_writer.h"

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;
constexpr size_t kLargeJobEntries = 500;
constexpr uint64_t kLargeJobBytes = 64ull << 20;

const char kUsage[] =
    "usage: qalmir-pack create [--no-parity] [--store] [--quiet] OUT.qpf DIR\n"
    "       qalmir-pack list PACK\n"
    "       qalmir-pack verify PACK\n"
    "       qalmir-pack extract PACK DIR [NAME...]\n"
    "       qalmir-pack release [--no-parity] [--quiet] ENGINE GAME_DIR OUT\n"
    "Exit status: 0 success, 1 damaged or refused input, 2 bad usage.\n";

bool gQuiet = false;

void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("qalmir-pack: error: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}

std::string Utf8(const std::string& sjis) {
  std::string out;
  PlatSjisToUtf8(sjis.data(), sjis.size(), &out);
  return out;
}

// Progress on standard error for large jobs: one line per tenth of the work.
struct Progress {
  const char* verb;
  size_t total = 0;
  int lastTenth = 0;
  bool enabled = false;
};

void Begin(Progress* progress, const char* verb, size_t total, uint64_t bytes) {
  progress->verb = verb;
  progress->total = total;
  progress->lastTenth = 0;
  progress->enabled = !gQuiet && (total >= kLargeJobEntries || bytes >= kLargeJobBytes);
}

void Step(Progress* progress, size_t done) {
  if (!progress->enabled || progress->total == 0) return;
  int tenth = int(done * 10 / progress->total);
  if (tenth == progress->lastTenth) return;
  progress->lastTenth = tenth;
  fprintf(stderr, "qalmir-pack: %s %zu/%zu entries (%d%%)\n", progress->verb, done,
          progress->total, tenth * 10);
}

void WriterProgress(void* context, size_t done, size_t, const std::string&) {
  Step(static_cast<Progress*>(context), done);
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// ---- Walking a folder -------------------------------------------------------------------------

struct FoundFile {
  std::string relativeUtf8;  // with '/'
  std::string native;
};

struct DirNames {
  std::vector<std::pair<std::string, bool>> names;
};

bool CollectName(void* context, const char* name, bool isDirectory) {
  static_cast<DirNames*>(context)->names.emplace_back(name, isDirectory);
  return true;
}

// Every file under `root`, sorted by path so packs come out the same on every machine.
int WalkFolder(const std::string& root, const std::string& relative, int depth,
               std::vector<FoundFile>* files) {
  if (depth > 64) {
    Error("folders nested too deep under %s", root.c_str());
    return -1;
  }
  DirNames listing;
  std::string folder = root + relative;
  if (PlatListDirectory(folder.c_str(), CollectName, &listing) != 0) {
    Error("cannot read the folder %s", folder.c_str());
    return -1;
  }
  std::sort(listing.names.begin(), listing.names.end());
  for (const auto& [name, isDirectory] : listing.names) {
    std::string path = relative + name;
    if (isDirectory) {
      if (WalkFolder(root, path + "/", depth + 1, files) != 0) return -1;
    } else {
      files->push_back({path, root + path});
    }
  }
  return 0;
}

// A relative UTF-8 path as a pack name: Shift-JIS, backslashes, ASCII lowered.
bool PackNameOf(const std::string& relativeUtf8, std::string* name) {
  if (!PlatUtf8ToSjis(relativeUtf8.data(), relativeUtf8.size(), name)) return false;
  NormalizeGameName(name);
  return true;
}

std::string FolderPath(std::string path) {
  if (path.empty()) path = ".";
  if (path.back() != '/') path += '/';
  return path;
}

// ---- Reading a pack ---------------------------------------------------------------------------

struct OpenPack {
  PlatFile* file = nullptr;
  PackListing listing;
};

int OpenPackFile(const std::string& path, OpenPack* pack) {
  pack->file = PlatOpenFile(path.c_str());
  if (!pack->file) {
    Error("cannot open %s", path.c_str());
    return -1;
  }
  std::string error;
  if (ReadPackListing(pack->file, 0, &pack->listing, &error) != 0) {
    Error("%s: %s", path.c_str(), error.c_str());
    PlatCloseFile(pack->file);
    pack->file = nullptr;
    return -1;
  }
  return 0;
}

PackEntryInfo InfoOf(const PackEntryRecord& record) {
  PackEntryInfo info;
  info.method = record.method;
  info.unpackedSize = record.unpackedSize;
  info.storedSize = record.storedSize;
  info.dataOffset = record.dataOffset;
  info.adler = record.adler;
  return info;
}

const char* ReadStatusText(PackReadStatus status) {
  switch (status) {
    case kReadOk: return "ok";
    case kReadIoError: return "cannot be read";
    case kReadBadMethod: return "unknown storage method";
    case kReadNoMemory: return "too large to hold in memory";
    case kReadDamaged: return "damaged beyond repair";
    case kReadBufferError: return "unpacks to more than its recorded size";
    case kReadZlibError: return "cannot be decompressed";
  }
  return "?";
}

// ---- create -----------------------------------------------------------------------------------

// Adds one file under its pack name. 0, or -1 after a message.
int AddFile(PackWriter* writer, const FoundFile& file) {
  std::string name, error;
  if (!PackNameOf(file.relativeUtf8, &name)) {
    Error("%s: the name has no Shift-JIS form", file.relativeUtf8.c_str());
    return -1;
  }
  if (PackWriterAddFile(writer, name, file.native, &error) != 0) {
    Error("%s: %s", file.relativeUtf8.c_str(), Utf8(error).c_str());
    return -1;
  }
  return 0;
}

int AddFolder(PackWriter* writer, const std::string& dir, const std::string& skipReal) {
  std::vector<FoundFile> files;
  if (WalkFolder(dir, "", 0, &files) != 0) return -1;
  for (const FoundFile& file : files) {
    if (!skipReal.empty() && RealPath(file.native) == skipReal) continue;
    if (AddFile(writer, file) != 0) return -1;
  }
  return 0;
}

int Create(const std::string& out, const std::string& dir, const PackWriterOptions& options) {
  if (!PlatIsDirectory(dir.c_str())) {
    Error("%s is not a folder", dir.c_str());
    return kExitFailed;
  }
  PackWriter writer;
  writer.options = options;
  // A previous output inside the folder is not packed into the new one.
  if (AddFolder(&writer, FolderPath(dir), RealPath(out)) != 0) return kExitFailed;
  Progress progress;
  Begin(&progress, "packed", writer.entries.size(), writer.totalBytes);
  writer.options.progress = WriterProgress;
  writer.options.progressContext = &progress;
  std::string error;
  if (PackWriterWriteFile(&writer, out.c_str(), &error) != 0) {
    Error("%s", Utf8(error).c_str());
    return kExitFailed;
  }
  if (!gQuiet) fprintf(stderr, "qalmir-pack: %s: %zu entries\n", out.c_str(), writer.entries.size());
  return kExitOk;
}

// ---- list -------------------------------------------------------------------------------------

int List(const std::string& path) {
  OpenPack pack;
  if (OpenPackFile(path, &pack) != 0) return kExitFailed;
  printf("version %d, %zu entries\n", pack.listing.header.version, pack.listing.entries.size());
  printf("%-6s %10s %10s %4s  %s\n", "method", "size", "stored", "type", "name");
  for (const PackEntryRecord& e : pack.listing.entries) {
    const char* method = e.method == kMethodStored ? "stored" : e.method == kMethodZlib ? "zlib" : "?";
    printf("%-6s %10u %10u %4u  %s\n", method, e.unpackedSize, e.storedSize, e.fileType,
           Utf8(e.name).c_str());
  }
  PlatCloseFile(pack.file);
  return kExitOk;
}

// ---- verify ---------------------------------------------------------------------------------

// Whether good stored bytes also give the entry's unpacked bytes; null when they do.
const char* UnpackProblem(const PackEntryRecord& e, const std::vector<uint8_t>& stored) {
  if (e.method == kMethodStored)
    return e.storedSize == e.unpackedSize ? nullptr : "stored size differs from its size";
  if (e.method != kMethodZlib) return ReadStatusText(kReadBadMethod);
  std::vector<uint8_t> out(e.unpackedSize ? e.unpackedSize : 1);
  uLongf produced = e.unpackedSize;
  int z = uncompress(out.data(), &produced, stored.data(), uLong(stored.size()));
  if (z == Z_BUF_ERROR) return ReadStatusText(kReadBufferError);
  if (z != Z_OK || produced != e.unpackedSize) return ReadStatusText(kReadZlibError);
  return nullptr;
}

bool WriteAt(FILE* out, int64_t offset, const void* data, size_t size) {
  return fseek(out, long(offset), SEEK_SET) == 0 && fwrite(data, 1, size, out) == size &&
         fflush(out) == 0;
}

int Verify(const std::string& path) {
  OpenPack pack;
  if (OpenPackFile(path, &pack) != 0) return kExitFailed;
  std::vector<PackEntryRecord>& entries = pack.listing.entries;
  int64_t length = pack.listing.length;
  // Where each entry's bytes begin, so a rebuilt repair record never spills into another entry.
  std::vector<int64_t> starts;
  for (const PackEntryRecord& e : entries) starts.push_back(e.dataOffset);
  std::sort(starts.begin(), starts.end());

  FILE* writable = nullptr;
  int repaired = 0, lost = 0, rebuilt = 0;
  Progress progress;
  Begin(&progress, "verified", entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const PackEntryRecord& e = entries[i];
    std::string name = Utf8(e.name);
    int64_t dataEnd = int64_t(e.dataOffset) + e.storedSize;
    std::vector<uint8_t> stored(e.storedSize);
    if (dataEnd > length ||
        PlatReadAt(pack.file, e.dataOffset, stored.data(), stored.size()) != int64_t(stored.size())) {
      printf("damaged: %s (its bytes lie outside the pack)\n", name.c_str());
      ++lost;
      continue;
    }
    int verified = VerifyAndRepair(pack.file, dataEnd, stored.data(), stored.size(), e.adler);
    if (verified < 0) {
      printf("damaged: %s (more than one block, or no repair data)\n", name.c_str());
      ++lost;
      continue;
    }
    if (const char* problem = UnpackProblem(e, stored)) {
      printf("damaged: %s (%s)\n", name.c_str(), problem);
      ++lost;
      continue;
    }
    // The repair record as the good bytes say it should be.
    uint8_t parityField[4] = {};
    bool hasParity = PlatReadAt(pack.file, dataEnd, parityField, 4) == 4 &&
                     (parityField[0] | parityField[1] | parityField[2] | parityField[3]) != 0;
    std::string expected, actual;
    BuildRepairRecord(stored.data(), stored.size(), hasParity, &expected);
    actual.resize(expected.size());
    int64_t recordEnd = dataEnd + int64_t(expected.size());
    auto next = std::upper_bound(starts.begin(), starts.end(), int64_t(e.dataOffset));
    bool fits = recordEnd <= length && (next == starts.end() || recordEnd <= *next);
    bool recordOk =
        fits && PlatReadAt(pack.file, dataEnd, actual.data(), actual.size()) == int64_t(actual.size()) &&
        actual == expected;
    if (verified == 0 && recordOk) {
      Step(&progress, i + 1);
      continue;
    }
    if (!writable) writable = fopen(path.c_str(), "r+b");
    if (!writable) {
      Error("cannot open %s for writing the repair", path.c_str());
      PlatCloseFile(pack.file);
      return kExitFailed;
    }
    if (verified == 1) {
      if (!WriteAt(writable, e.dataOffset, stored.data(), stored.size())) {
        Error("cannot write the repair of %s", name.c_str());
        fclose(writable);
        PlatCloseFile(pack.file);
        return kExitFailed;
      }
      printf("repaired: %s\n", name.c_str());
      ++repaired;
    }
    if (!recordOk && fits) {
      if (!WriteAt(writable, dataEnd, expected.data(), expected.size())) {
        Error("cannot rewrite the repair record of %s", name.c_str());
        fclose(writable);
        PlatCloseFile(pack.file);
        return kExitFailed;
      }
      printf("repair record rebuilt: %s\n", name.c_str());
      ++rebuilt;
    }
    Step(&progress, i + 1);
  }
  if (writable) fclose(writable);
  PlatCloseFile(pack.file);
  printf("%zu entries: %zu intact, %d repaired, %d damaged beyond repair%s\n", entries.size(),
         entries.size() - size_t(repaired) - size_t(lost), repaired, lost,
         rebuilt ? " (some repair records rebuilt)" : "");
  return lost ? kExitFailed : kExitOk;
}

// ---- extract ----------------------------------------------------------------------------------

// The entry name as a path under the output folder; false for a name that would leave it.
bool SafeRelativePath(const std::string& nameSjis, std::string* relative) {
  std::string utf8;
  if (!PlatSjisToUtf8(nameSjis.data(), nameSjis.size(), &utf8)) return false;
  relative->clear();
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find('\\', start);
    if (end == std::string::npos) end = utf8.size();
    std::string part = utf8.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
        part.find(':') != std::string::npos)
      return false;
    if (!relative->empty()) *relative += '/';
    *relative += part;
    start = end + 1;
  }
  return !relative->empty();
}

// Creates every folder of `relative` up to its last slash under `root`.
int MakeParents(const std::string& root, const std::string& relative) {
  for (size_t slash = relative.find('/', 1); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string folder = root + relative.substr(0, slash);
    if (PlatCreateDirectory(folder.c_str()) != 0 || !PlatIsDirectory(folder.c_str())) return -1;
  }
  return 0;
}

int Extract(const std::string& path, const std::string& dir, const std::vector<std::string>& wanted) {
  OpenPack pack;
  if (OpenPackFile(path, &pack) != 0) return kExitFailed;
  const std::vector<PackEntryRecord>& entries = pack.listing.entries;
  std::vector<size_t> chosen;
  int failures = 0;
  if (wanted.empty()) {
    for (size_t i = 0; i < entries.size(); ++i) chosen.push_back(i);
  } else {
    for (const std::string& want : wanted) {
      std::string name;
      PlatUtf8ToSjis(want.data(), want.size(), &name);
      NormalizeGameName(&name);
      size_t before = chosen.size();
      for (size_t i = 0; i < entries.size(); ++i)
        if (GameNamesEqual(name.data(), name.size(), entries[i].name.data(), entries[i].name.size()))
          chosen.push_back(i);
      if (chosen.size() == before) {
        Error("%s: no entry named %s", path.c_str(), want.c_str());
        ++failures;
      }
    }
  }
  std::string root = FolderPath(dir);
  if (MakeParents("", root) != 0) {
    Error("cannot create the folder %s", dir.c_str());
    PlatCloseFile(pack.file);
    return kExitFailed;
  }
  Progress progress;
  Begin(&progress, "extracted", chosen.size(), 0);
  size_t done = 0;
  for (size_t i : chosen) {
    const PackEntryRecord& e = entries[i];
    std::string relative;
    if (!SafeRelativePath(e.name, &relative)) {
      Error("refusing the entry %s: its name leaves the output folder", Utf8(e.name).c_str());
      ++failures;
      continue;
    }
    PackReadResult read = ExtractPackEntry(pack.file, 0, pack.listing.length, InfoOf(e));
    if (read.status != kReadOk) {
      Error("%s: %s", relative.c_str(), ReadStatusText(read.status));
      ++failures;
      continue;
    }
    if (read.repaired && !gQuiet)
      fprintf(stderr, "qalmir-pack: %s: one damaged block repaired\n", relative.c_str());
    std::string target = root + relative;
    if (MakeParents(root, relative) != 0 || PlatWriteWholeFile(target.c_str(), read.data, read.size) != 0) {
      Error("cannot write %s", target.c_str());
      ++failures;
    }
    free(read.data);
    Step(&progress, ++done);
  }
  PlatCloseFile(pack.file);
  return failures ? kExitFailed : kExitOk;
}

// ---- release ----------------------------------------------------------------------------------

// The game as the engine sees it from its folder: loose files first, then the packs of the folder
// and of pac (update packs last, replacing earlier entries of their names). Packs are merged into
// the one appended pack; loose .qpf files are not copied themselves.
int CollectGame(const std::string& dir, PackWriter* writer, const std::string& skipReal1,
                const std::string& skipReal2) {
  std::string root = FolderPath(dir);
  std::vector<FoundFile> files;
  if (WalkFolder(root, "", 0, &files) != 0) return -1;
  std::vector<FoundFile> packs, updates(10);
  for (const FoundFile& file : files) {
    std::string real = RealPath(file.native);
    if (real == skipReal1 || real == skipReal2) continue;
    std::string lower = file.relativeUtf8;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    size_t slash = lower.rfind('/');
    std::string folder = slash == std::string::npos ? "" : lower.substr(0, slash);
    std::string base = lower.substr(slash == std::string::npos ? 0 : slash + 1);
    bool isPack = base.size() > 4 && base.compare(base.size() - 4, 4, ".qpf") == 0 &&
                  (folder.empty() || folder == "pac");
    if (!isPack) {
      if (AddFile(writer, file) != 0) return -1;
      continue;
    }
    if (base.size() == 11 && base.compare(0, 6, "update") == 0 && base[6] >= '1' &&
        base[6] <= '9') {
      // The engine searches pac after the game folder, so an update pack in pac wins.
      FoundFile& update = updates[size_t(base[6] - '0')];
      if (update.native.empty() || !folder.empty()) update = file;
    } else {
      packs.push_back(file);
    }
  }
  size_t firstUpdateIndex = packs.size();
  for (size_t slot = 1; slot <= 9; ++slot)
    if (!updates[slot].native.empty()) packs.push_back(updates[slot]);

  // Pack entries by name: which pack and record wins.
  struct Source {
    size_t pack;
    PackEntryRecord record;
  };
  std::map<std::string, Source> chosen;
  std::vector<OpenPack> opened(packs.size());
  for (size_t p = 0; p < packs.size(); ++p) {
    opened[p].file = PlatOpenFile(packs[p].native.c_str());
    if (!opened[p].file) {
      Error("cannot open %s", packs[p].native.c_str());
      return -1;
    }
    std::string error;
    if (ReadPackListing(opened[p].file, 0, &opened[p].listing, &error) != 0) {
      if (error.rfind("not a pack", 0) == 0) continue;  // the engine ignores such files too
      Error("%s: %s", packs[p].relativeUtf8.c_str(), error.c_str());
      return -1;
    }
    for (const PackEntryRecord& record : opened[p].listing.entries) {
      std::string key = record.name;
      NormalizeGameName(&key);
      auto [it, inserted] = chosen.try_emplace(key, Source{p, record});
      if (inserted) continue;
      if (p < firstUpdateIndex) {
        Error("%s is in two packs (%s); the engine refuses such a game",
              Utf8(record.name).c_str(), packs[p].relativeUtf8.c_str());
        return -1;
      }
      it->second = Source{p, record};
    }
  }
  std::string error;
  for (const auto& [key, source] : chosen) {
    if (writer->names.count(key)) continue;  // a loose file beside the game overrides its pack copy
    OpenPack& pack = opened[source.pack];
    PackReadResult read = ExtractPackEntry(pack.file, 0, pack.listing.length, InfoOf(source.record));
    if (read.status != kReadOk) {
      Error("%s in %s: %s", Utf8(source.record.name).c_str(),
            packs[source.pack].relativeUtf8.c_str(), ReadStatusText(read.status));
      return -1;
    }
    int added = PackWriterAddBytes(writer, key, read.data, read.size, &error);
    free(read.data);
    if (added != 0) {
      Error("%s", Utf8(error).c_str());
      return -1;
    }
  }
  for (OpenPack& pack : opened) PlatCloseFile(pack.file);
  return 0;
}

int Release(const std::string& engine, const std::string& dir, const std::string& out,
            const PackWriterOptions& options) {
  uint8_t* image = nullptr;
  size_t size = 0;
  if (PlatReadWholeFile(engine.c_str(), &image, &size) != 0) {
    Error("cannot read the engine %s", engine.c_str());
    return kExitFailed;
  }
  int64_t slot = FindStampSlot(image, size);
  if (slot < 0) {
    free(image);
    Error("%s is not a QALMIR engine (no single stamp slot)", engine.c_str());
    return kExitFailed;
  }
  uint32_t stamped = LoadLe32(image + slot);
  if (stamped != kUnstampedSize) {
    // A released engine: keep only the engine part and release the new game with it.
    if (stamped < uint64_t(slot) + 4 || stamped > size) {
      free(image);
      Error("%s carries a stamp that does not fit the file", engine.c_str());
      return kExitFailed;
    }
    size = stamped;
  }
  if (size > UINT32_MAX) {
    free(image);
    Error("%s is too large to stamp", engine.c_str());
    return kExitFailed;
  }
  if (!PlatIsDirectory(dir.c_str())) {
    free(image);
    Error("%s is not a folder", dir.c_str());
    return kExitFailed;
  }
  PackWriter writer;
  writer.options = options;
  if (CollectGame(dir, &writer, RealPath(engine), RealPath(out)) != 0) {
    free(image);
    return kExitFailed;
  }
  StoreLe32(image + slot, uint32_t(size));

  Progress progress;
  Begin(&progress, "packed", writer.entries.size(), writer.totalBytes);
  writer.options.progress = WriterProgress;
  writer.options.progressContext = &progress;
  std::string temp = out + ".part";
  FILE* file = fopen(temp.c_str(), "wb");
  if (!file) {
    free(image);
    Error("cannot create %s", temp.c_str());
    return kExitFailed;
  }
  uint8_t block[16] = {'Q', 'S', 'E', 'R'};
  StoreLe32(block + 4, sizeof block);  // the pack follows the block header
  std::string error;
  bool ok = fwrite(image, 1, size, file) == size && fwrite(block, 1, sizeof block, file) == sizeof block;
  free(image);
  if (ok && PackWriterWrite(&writer, file, &error) != 0) ok = false;
  else if (!ok) error = "cannot write " + temp;
  if (fclose(file) != 0 && ok) {
    ok = false;
    error = "cannot write " + temp;
  }
  struct stat info;
  mode_t mode = stat(engine.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
  if (ok && (chmod(temp.c_str(), mode | 0111) != 0 || rename(temp.c_str(), out.c_str()) != 0)) {
    ok = false;
    error = "cannot write " + out;
  }
  if (!ok) {
    remove(temp.c_str());
    Error("%s", Utf8(error).c_str());
    return kExitFailed;
  }
  if (!gQuiet)
    fprintf(stderr, "qalmir-pack: %s: engine of %zu bytes with %zu files appended\n", out.c_str(),
            size, writer.entries.size());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  PackWriterOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "--no-parity") options.parity = false;
    else if (arg == "--store") options.allowZlib = false;
    else if (arg == "--quiet" || arg == "-q") gQuiet = true;
    else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      fprintf(stderr, "qalmir-pack: unknown option %s\n%s", arg.c_str(), kUsage);
      return kExitUsage;
    } else if (arg != "--") args.push_back(arg);
  }
  auto usage = [] {
    fputs(kUsage, stderr);
    return kExitUsage;
  };
  if (args.empty()) return usage();
  const std::string& command = args[0];
  size_t n = args.size() - 1;
  if (command == "create" && n == 2) return Create(args[1], args[2], options);
  if (command == "list" && n == 1) return List(args[1]);
  if (command == "verify" && n == 1) return Verify(args[1]);
  if (command == "extract" && n >= 2)
    return Extract(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  if (command == "release" && n == 3) return Release(args[1], args[2], args[3], options);
  return usage();
}
