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
#include "released_file.h"

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;
constexpr size_t kLargeJobEntries = 500;
constexpr uint64_t kLargeJobBytes = 64ull << 20;

const char kUsage[] =
    "Usage: qalmir-pack create [--no-parity] [--store] [--quiet] OUT.qpf DIR\n"
    "       qalmir-pack list PACK\n"
    "       qalmir-pack verify [--quiet] PACK\n"
    "       qalmir-pack extract [--quiet] PACK DIR [NAME...]\n"
    "       qalmir-pack release [--no-parity] [--include-sources] [--quiet] ENGINE GAME_DIR OUT\n"
    "       qalmir-pack --help | --version\n"
    "\n"
    "create   packs every file under DIR into OUT.qpf\n"
    "list     shows the entries of PACK\n"
    "verify   checks every entry of PACK, repairing what it can\n"
    "extract  writes the entries of PACK (or the NAMEs) under DIR\n"
    "release  copies ENGINE to OUT with the game in GAME_DIR appended: one file to ship\n"
    "PACK is a .qpf file or a released game made by release.\n"
    "\n"
    "  --no-parity        no repair data for the entries\n"
    "  --store            never compress\n"
    "  --include-sources  release scripts (*.qs), project files (*.qsp), the system folder,\n"
    "                     dot-files and editor backups too; they are left out otherwise\n"
    "  -q, --quiet        no progress; release prints only its summary line\n"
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

std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return text;
}

bool EndsWith(const std::string& text, const char* tail) {
  size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// What a release leaves out unless --include-sources: the files an author works with that the
// engine never reads from a released game. Dot-files and dot-folders (.git, .foo.swp), the
// scripts and project files, the top-level system folder of a development folder (the compiler
// link), and editor backups. `relative` is '/'-separated, from the game folder.
bool IsSourceName(const std::string& relative, bool isDirectory) {
  std::string lower = Lowered(relative);
  size_t slash = lower.rfind('/');
  std::string base = lower.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty() || base[0] == '.') return true;
  if (isDirectory) return lower == "system";
  return EndsWith(base, ".qs") || EndsWith(base, ".qsp") || EndsWith(base, "~") ||
         EndsWith(base, ".swp") || EndsWith(base, ".swo") ||
         (base.size() > 1 && base.front() == '#' && base.back() == '#');
}

// The same test for a whole path: any of its folders, or the file itself.
bool IsSourcePath(const std::string& relative) {
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1))
    if (IsSourceName(relative.substr(0, slash), true)) return true;
  return IsSourceName(relative, false);
}

// Every file under `root`, sorted by path so packs come out the same on every machine. With
// `leftOut` set, source files and folders are skipped and their paths recorded there.
int WalkFolder(const std::string& root, const std::string& relative, int depth,
               std::vector<FoundFile>* files, std::vector<std::string>* leftOut = nullptr) {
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
    if (leftOut && IsSourceName(path, isDirectory)) {
      leftOut->push_back(isDirectory ? path + "/" : path);
      continue;
    }
    if (isDirectory) {
      if (WalkFolder(root, path + "/", depth + 1, files, leftOut) != 0) return -1;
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
  PackListing listing;     // listing.base: where the pack starts in the file
  ReleasedFile release;    // kReleasedGame when the pack is appended to an engine binary
};

// Opens a pack file, or the pack appended to a single-file release (the engine part is only
// looked for when the file does not start as a pack).
int OpenPackFile(const std::string& path, OpenPack* pack) {
  pack->file = PlatOpenFile(path.c_str());
  if (!pack->file) {
    Error("cannot open %s", path.c_str());
    return -1;
  }
  std::string error;
  int read = ReadPackListing(pack->file, 0, &pack->listing, &error);
  if (read != 0 && error.rfind("not a pack", 0) == 0) {
    pack->release = ExamineReleasedFile(pack->file, path);
    if (pack->release.kind != kReleasedGame) {
      error = ReleasedFileProblem(pack->release.kind);
    } else if (ReadPackListing(pack->file, pack->release.packBase, &pack->listing, &error) == 0) {
      read = 0;
    } else {
      error = "the pack appended to this released game: " + error;
    }
  }
  if (read != 0) {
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
  if (pack.release.kind == kReleasedGame)
    printf("released game: engine of %lld bytes, pack from byte %lld\n",
           (long long)pack.release.engineSize, (long long)pack.listing.base);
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
  // Deflate packs at most about 1032 to 1: a larger recorded size is damage, not a reason to
  // allocate gigabytes.
  if (uint64_t(e.unpackedSize) > uint64_t(stored.size()) * 1032 + 64)
    return ReadStatusText(kReadZlibError);
  std::vector<uint8_t> out(e.unpackedSize ? e.unpackedSize : 1);
  uLongf produced = e.unpackedSize;
  int z = uncompress(out.data(), &produced, stored.data(), uLong(stored.size()));
  if (z == Z_BUF_ERROR) return ReadStatusText(kReadBufferError);
  if (z != Z_OK || produced != e.unpackedSize) return ReadStatusText(kReadZlibError);
  return nullptr;
}

bool WriteAt(FILE* out, int64_t offset, const void* data, size_t size) {
  return fseeko(out, off_t(offset), SEEK_SET) == 0 && fwrite(data, 1, size, out) == size &&
         fflush(out) == 0;
}

int Verify(const std::string& path) {
  OpenPack pack;
  if (OpenPackFile(path, &pack) != 0) return kExitFailed;
  std::vector<PackEntryRecord>& entries = pack.listing.entries;
  // Entry offsets count from the start of the pack, which is not the start of a release file.
  int64_t base = pack.listing.base, length = pack.listing.length;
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
    // The recorded size is only trusted for the allocation once it fits the pack.
    std::vector<uint8_t> stored;
    if (dataEnd <= length) stored.resize(e.storedSize);
    if (dataEnd > length ||
        PlatReadAt(pack.file, base + e.dataOffset, stored.data(), stored.size()) !=
            int64_t(stored.size())) {
      printf("damaged: %s (its bytes lie outside the pack)\n", name.c_str());
      ++lost;
      continue;
    }
    int verified =
        VerifyAndRepair(pack.file, base + dataEnd, stored.data(), stored.size(), e.adler);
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
    bool hasParity = PlatReadAt(pack.file, base + dataEnd, parityField, 4) == 4 &&
                     (parityField[0] | parityField[1] | parityField[2] | parityField[3]) != 0;
    std::string expected, actual;
    BuildRepairRecord(stored.data(), stored.size(), hasParity, &expected);
    actual.resize(expected.size());
    int64_t recordEnd = dataEnd + int64_t(expected.size());
    auto next = std::upper_bound(starts.begin(), starts.end(), int64_t(e.dataOffset));
    bool fits = recordEnd <= length && (next == starts.end() || recordEnd <= *next);
    bool recordOk =
        fits &&
        PlatReadAt(pack.file, base + dataEnd, actual.data(), actual.size()) ==
            int64_t(actual.size()) &&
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
      if (!WriteAt(writable, base + e.dataOffset, stored.data(), stored.size())) {
        Error("cannot write the repair of %s", name.c_str());
        fclose(writable);
        PlatCloseFile(pack.file);
        return kExitFailed;
      }
      printf("repaired: %s\n", name.c_str());
      ++repaired;
    }
    if (!recordOk && fits) {
      if (!WriteAt(writable, base + dataEnd, expected.data(), expected.size())) {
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
    PackReadResult read =
        ExtractPackEntry(pack.file, pack.listing.base, pack.listing.length, InfoOf(e));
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

// One release in the making: the pack, and what it reports once the binary is written.
struct ReleaseJob {
  PackWriter writer;
  bool includeSources = false;
  std::vector<std::string> packed;   // one line per entry, with the pack it came from
  std::vector<std::string> leftOut;  // source files and folders not packed
};

struct FolderPacks {
  std::vector<FoundFile> packs;  // ordinary packs, then the update packs in order 1 .. 9
  size_t firstUpdate = 0;
};

// Sorts the files of the game folder into loose files (added at once) and packs (merged later).
int AddLooseFiles(const std::vector<FoundFile>& files, const std::string& skipReal1,
                  const std::string& skipReal2, ReleaseJob* job, FolderPacks* found) {
  std::vector<FoundFile> updates(10);
  for (const FoundFile& file : files) {
    std::string real = RealPath(file.native);
    if (real == skipReal1 || real == skipReal2) continue;
    std::string lower = Lowered(file.relativeUtf8);
    size_t slash = lower.rfind('/');
    std::string folder = slash == std::string::npos ? "" : lower.substr(0, slash);
    std::string base = lower.substr(slash == std::string::npos ? 0 : slash + 1);
    bool isPack = EndsWith(base, ".qpf") && base.size() > 4 && (folder.empty() || folder == "pac");
    if (!isPack) {
      if (AddFile(&job->writer, file) != 0) return -1;
      job->packed.push_back(file.relativeUtf8);
      continue;
    }
    if (base.size() == 11 && base.compare(0, 6, "update") == 0 && base[6] >= '1' &&
        base[6] <= '9') {
      // The engine searches pac after the game folder, so an update pack in pac wins.
      FoundFile& update = updates[size_t(base[6] - '0')];
      if (update.native.empty() || !folder.empty()) update = file;
    } else {
      found->packs.push_back(file);
    }
  }
  found->firstUpdate = found->packs.size();
  for (size_t slot = 1; slot <= 9; ++slot)
    if (!updates[slot].native.empty()) found->packs.push_back(updates[slot]);
  return 0;
}

// Merges the entries of the folder's packs: an update pack replaces earlier entries of its names,
// the same name in two ordinary packs is refused as the engine refuses it, and a loose file
// beside the game overrides its pack copy.
int MergePacks(const FolderPacks& found, ReleaseJob* job) {
  const std::vector<FoundFile>& packs = found.packs;
  struct Source {
    size_t pack;
    PackEntryRecord record;
  };
  std::map<std::string, Source> chosen;
  std::vector<OpenPack> opened(packs.size());
  auto closeAll = [&opened] {
    for (OpenPack& pack : opened)
      if (pack.file) PlatCloseFile(pack.file);
  };
  for (size_t p = 0; p < packs.size(); ++p) {
    opened[p].file = PlatOpenFile(packs[p].native.c_str());
    if (!opened[p].file) {
      Error("cannot open %s", packs[p].native.c_str());
      closeAll();
      return -1;
    }
    std::string error;
    if (ReadPackListing(opened[p].file, 0, &opened[p].listing, &error) != 0) {
      if (error.rfind("not a pack", 0) == 0) continue;  // the engine ignores such files too
      Error("%s: %s", packs[p].relativeUtf8.c_str(), error.c_str());
      closeAll();
      return -1;
    }
    for (const PackEntryRecord& record : opened[p].listing.entries) {
      std::string key = record.name;
      NormalizeGameName(&key);
      auto [it, inserted] = chosen.try_emplace(key, Source{p, record});
      if (inserted) continue;
      if (p < found.firstUpdate) {
        Error("%s is in two packs (%s); the engine refuses such a game",
              Utf8(record.name).c_str(), packs[p].relativeUtf8.c_str());
        closeAll();
        return -1;
      }
      it->second = Source{p, record};
    }
  }
  std::string error;
  for (const auto& [key, source] : chosen) {
    if (job->writer.names.count(key)) continue;
    std::string shown = Utf8(source.record.name);
    std::string slashed = shown;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string& packName = packs[source.pack].relativeUtf8;
    if (!job->includeSources && IsSourcePath(slashed)) {
      job->leftOut.push_back(shown + " (in " + packName + ")");
      continue;
    }
    OpenPack& pack = opened[source.pack];
    PackReadResult read = ExtractPackEntry(pack.file, 0, pack.listing.length, InfoOf(source.record));
    if (read.status != kReadOk) {
      Error("%s in %s: %s", shown.c_str(), packName.c_str(), ReadStatusText(read.status));
      closeAll();
      return -1;
    }
    int added = PackWriterAddBytes(&job->writer, key, read.data, read.size, &error);
    free(read.data);
    if (added != 0) {
      Error("%s", Utf8(error).c_str());
      closeAll();
      return -1;
    }
    job->packed.push_back(shown + " (from " + packName + ")");
  }
  closeAll();
  return 0;
}

// The game as the engine sees it from its folder: loose files first, then the packs of the folder
// and of pac (update packs last). Packs are merged into the one appended pack; loose .qpf files
// are not copied themselves. Sources are left out unless the job includes them.
int CollectGame(const std::string& dir, ReleaseJob* job, const std::string& skipReal1,
                const std::string& skipReal2) {
  std::vector<FoundFile> files;
  if (WalkFolder(FolderPath(dir), "", 0, &files, job->includeSources ? nullptr : &job->leftOut) != 0)
    return -1;
  FolderPacks found;
  if (AddLooseFiles(files, skipReal1, skipReal2, job, &found) != 0) return -1;
  return MergePacks(found, job);
}

// The engine part of `engine` with its stamp slot, ready to be stamped; 0 or -1 after a message.
int ReadEngine(const std::string& engine, uint8_t** image, size_t* size, int64_t* slot) {
  if (PlatReadWholeFile(engine.c_str(), image, size) != 0) {
    Error("cannot read the engine %s", engine.c_str());
    return -1;
  }
  *slot = FindStampSlot(*image, *size);
  const char* problem = nullptr;
  if (*slot < 0) problem = "is not a QALMIR engine (no single stamp slot)";
  uint32_t stamped = *slot < 0 ? kUnstampedSize : LoadLe32(*image + *slot);
  if (stamped != kUnstampedSize) {
    // A released engine: keep only the engine part and release the new game with it.
    if (stamped < uint64_t(*slot) + 4 || stamped > *size) problem = "carries a stamp that does not fit the file";
    else *size = stamped;
  }
  if (!problem && *size > UINT32_MAX) problem = "is too large to stamp";
  if (problem) {
    free(*image);
    *image = nullptr;
    Error("%s %s", engine.c_str(), problem);
    return -1;
  }
  return 0;
}

// Writes engine, block header and pack to OUT.part, then renames it over OUT with the engine's
// permissions (executable). 0, or -1 after a message with nothing left behind.
int WriteRelease(const std::string& engine, const uint8_t* image, size_t size,
                 const std::string& out, PackWriter* writer) {
  std::string temp = out + ".part";
  FILE* file = fopen(temp.c_str(), "wb");
  if (!file) {
    Error("cannot create %s", temp.c_str());
    return -1;
  }
  uint8_t block[16] = {'Q', 'S', 'E', 'R'};
  StoreLe32(block + 4, sizeof block);  // the pack follows the block header
  std::string error;
  bool ok = fwrite(image, 1, size, file) == size && fwrite(block, 1, sizeof block, file) == sizeof block;
  if (ok && PackWriterWrite(writer, file, &error) != 0) ok = false;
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
    return -1;
  }
  return 0;
}

// What went into the release, on standard output: a line per file unless --quiet, and a summary.
void ReportRelease(const ReleaseJob& job, const std::string& out, size_t engineSize) {
  if (!gQuiet) {
    for (const std::string& line : job.packed) printf("packed:   %s\n", line.c_str());
    for (const std::string& line : job.leftOut) printf("left out: %s\n", line.c_str());
  }
  printf("%s: engine of %zu bytes with %zu files appended", out.c_str(), engineSize,
         job.writer.entries.size());
  if (!job.leftOut.empty())
    printf("; %zu source files and folders left out (--include-sources packs them)",
           job.leftOut.size());
  printf("\n");
}

int Release(const std::string& engine, const std::string& dir, const std::string& out,
            const PackWriterOptions& options, bool includeSources) {
  uint8_t* image = nullptr;
  size_t size = 0;
  int64_t slot = -1;
  if (ReadEngine(engine, &image, &size, &slot) != 0) return kExitFailed;
  if (!PlatIsDirectory(dir.c_str())) {
    free(image);
    Error("%s is not a folder", dir.c_str());
    return kExitFailed;
  }
  ReleaseJob job;
  job.writer.options = options;
  job.includeSources = includeSources;
  if (CollectGame(dir, &job, RealPath(engine), RealPath(out)) != 0) {
    free(image);
    return kExitFailed;
  }
  StoreLe32(image + slot, uint32_t(size));
  Progress progress;
  Begin(&progress, "packed", job.writer.entries.size(), job.writer.totalBytes);
  job.writer.options.progress = WriterProgress;
  job.writer.options.progressContext = &progress;
  int written = WriteRelease(engine, image, size, out, &job.writer);
  free(image);
  if (written != 0) return kExitFailed;
  ReportRelease(job, out, size);
  return kExitOk;
}

// ---- command line -----------------------------------------------------------------------------

struct CommandForm {
  const char* name;
  size_t minArgs, maxArgs;  // maxArgs SIZE_MAX: any number more
  const char* arguments;    // as the usage names them
  const char* options;      // the options it takes, each followed by a space
};

const CommandForm kCommands[] = {
    {"create", 2, 2, "OUT.qpf and DIR", "--no-parity --store --quiet "},
    {"list", 1, 1, "PACK", "--quiet "},
    {"verify", 1, 1, "PACK", "--quiet "},
    {"extract", 2, SIZE_MAX, "PACK and DIR", "--quiet "},
    {"release", 3, 3, "ENGINE, GAME_DIR and OUT", "--no-parity --include-sources --quiet "},
};

int BadUsage(const char* format, ...) __attribute__((format(printf, 1, 2)));
int BadUsage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("qalmir-pack: ", stderr);
  vfprintf(stderr, format, args);
  fputs("\nTry 'qalmir-pack --help'.\n", stderr);
  va_end(args);
  return kExitUsage;
}

struct CommandLine {
  std::vector<std::string> words;    // the command and its arguments
  std::vector<std::string> options;  // as given, for the check against the command
  PackWriterOptions writer;
  bool includeSources = false;
};

// Options may stand anywhere; "--" ends them. Returns -1 to go on, or an exit status.
int ParseOptions(int argc, char** argv, CommandLine* line) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      line->words.push_back(arg);
      continue;
    }
    if (arg == "--") optionsEnded = true;
    else if (arg == "--help" || arg == "-h") return fputs(kUsage, stdout) < 0 ? kExitFailed : kExitOk;
    else if (arg == "--version") return printf("qalmir-pack %s\n", QALMIR_VERSION) < 0 ? kExitFailed : kExitOk;
    else if (arg == "--no-parity") line->writer.parity = false;
    else if (arg == "--store") line->writer.allowZlib = false;
    else if (arg == "--include-sources") line->includeSources = true;
    else if (arg == "--quiet" || arg == "-q") gQuiet = true;
    else return BadUsage("unknown option %s", arg.c_str());
    if (arg != "--") line->options.push_back(arg == "-q" ? "--quiet" : arg);
  }
  return -1;
}

// The command named on the line, with its argument count and options checked.
int CheckCommand(const CommandLine& line, const CommandForm** found) {
  if (line.words.empty())
    return BadUsage("no command given (create, list, verify, extract or release)");
  const std::string& name = line.words[0];
  *found = nullptr;
  for (const CommandForm& form : kCommands)
    if (name == form.name) *found = &form;
  const CommandForm* form = *found;
  if (!form)
    return BadUsage("unknown command \"%s\" (create, list, verify, extract or release)", name.c_str());
  size_t n = line.words.size() - 1;
  if (n < form->minArgs) return BadUsage("%s needs %s", form->name, form->arguments);
  if (n > form->maxArgs)
    return BadUsage("%s takes only %s (extra: %s)", form->name, form->arguments,
                    line.words[form->maxArgs + 1].c_str());
  for (const std::string& option : line.options)
    if (!strstr(form->options, (option + " ").c_str()))
      return BadUsage("%s does not apply to %s", option.c_str(), form->name);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  int status = ParseOptions(argc, argv, &line);
  if (status >= 0) return status;
  const CommandForm* form = nullptr;
  status = CheckCommand(line, &form);
  if (status >= 0) return status;
  const std::vector<std::string>& args = line.words;
  std::string command = form->name;
  if (command == "create") return Create(args[1], args[2], line.writer);
  if (command == "list") return List(args[1]);
  if (command == "verify") return Verify(args[1]);
  if (command == "extract")
    return Extract(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  return Release(args[1], args[2], args[3], line.writer, line.includeSources);
}
