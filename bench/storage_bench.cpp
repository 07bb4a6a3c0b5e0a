// Start-up and lookups of a game with 100 packs and 100,000 entries. The engine's directory
// (sorted index, binary search, hashed duplicate check, packs kept open for positioned reads) is
// timed against references in the same run: the straightforward procedure (duplicate check against
// every earlier entry, lookups by linear scan opening the pack per hash match) and an in-memory
// std::unordered_map keyed by name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine_state.h"
#include "storage/storage.h"
#include "storage/pack_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPacks = 100;
constexpr int kEntriesPerPack = 1000;

// The underscore keeps pack and entry numbers apart: pack 1, entry 11 gives bg\scene1_11.png,
// while pack 11, entry 1 gives bg\scene11_1.png. Without it the two would collide.
std::string EntryName(int pack, int entry) {
  return std::string("bg\\scene").append(std::to_string(pack)).append("_")
      .append(std::to_string(entry)).append(".png");
}

// The game folder, written once per process and removed at exit.
struct TempGame {
  std::string folder;
  ~TempGame() {
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // which would terminate the process from a destructor.
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

const std::string& GameFolder() {
  // The packs are built inside the static's initialiser, so whichever benchmark asks first pays
  // for them. An abort in here skips the destructor and leaves the folder on disk.
  static TempGame game{[] {
    std::string pattern = (fs::temp_directory_path() / "qalmir-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder path, without
    // a trailing slash.
    if (!mkdtemp(pattern.data())) abort();
    for (int p = 0; p < kPacks; ++p) {
      PackWriter writer;
      writer.options.allowZlib = false;
      std::string error;
      for (int i = 0; i < kEntriesPerPack; ++i) {
        std::string bytes = std::string(64, char('a' + i % 26));
        if (PackWriterAddBytes(&writer, EntryName(p, i), bytes.data(), bytes.size(), &error) != 0)
          abort();
      }
      std::string path = pattern + "/p" + std::to_string(p) + ".qpf";
      if (PackWriterWriteFile(&writer, path.c_str(), &error) != 0) abort();
    }
    return pattern;
  }()};
  return game.folder;
}

void UseGame() {
  ResetEngineState();
  // Set after the reset, so that the reset cannot overwrite it.
  gEngine.exeDir = GameFolder() + "/";
}

// Names to look up: 90% present, 10% missing, in random order.
std::vector<std::string> LookupNames(size_t count) {
  // The fixed seed gives every caller the same names for the same count, so the lookup benchmarks
  // can be compared with each other.
  std::mt19937 rng(42);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    int pack = int(rng() % kPacks), entry = int(rng() % kEntriesPerPack);
    // Indices 9, 19, 29 and so on get the suffix, which no packed name has: 100 misses in 1000
    // names. Names may repeat.
    names.push_back(i % 10 == 9 ? EntryName(pack, entry) + ".missing" : EntryName(pack, entry));
  }
  return names;
}

// ---- the engine -------------------------------------------------------------------------------

void BM_StartUp_Engine(benchmark::State& state) {
  // Called before the timed loop, so writing the packs is never counted as start-up.
  UseGame();
  for (auto _ : state) {
    if (BuildPackDirectory() != 0) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(PackEntryTotal());
  }
  state.counters["entries"] = PackEntryTotal();
  ResetPackDirectory();
}
// Wall time also includes waiting on file operations, which CPU time would leave out.
BENCHMARK(BM_StartUp_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lookup_Engine(benchmark::State& state) {
  UseGame();
  BuildPackDirectory();
  std::vector<std::string> names = LookupNames(1000);
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      FileRef ref;
      // A result of 2 means the name was found in a pack; the comparison adds 1 or 0.
      found += FindPackEntry(name.c_str(), &ref) == 2;
    }
  }
  // Keeps the count observable, so the compiler cannot discard the work behind it.
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
  ResetPackDirectory();
}
BENCHMARK(BM_Lookup_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- reference: the straightforward procedure -------------------------------------------------

struct ReferenceDirectory {
  std::vector<std::string> paths;
  // hash, pack and namePos run in parallel: index i describes one entry in all three, so they must
  // grow and be reordered together. pack is an index into paths.
  std::vector<uint32_t> hash;
  std::vector<int32_t> pack;
  std::vector<int64_t> namePos;
};

bool ReadNameByOpening(const std::string& path, int64_t namePos, std::string* name) {
  PlatFile* file = PlatOpenFile(path.c_str());
  if (!file) return false;
  // Room for the length byte and the longest name, so one read is enough. Near the end of the file
  // it may come back short, hence the check of the decoded length against got.
  uint8_t bytes[1 + 255];
  int64_t got = PlatReadAt(file, namePos, bytes, sizeof bytes);
  PlatCloseFile(file);
  if (got < 1) return false;
  size_t n = DecodeNameLength(bytes[0]);
  if (int64_t(1 + n) > got) return false;
  name->resize(n);
  // Name bytes are stored complemented: 0x9D becomes 0x62, 'b'. The cast drops the high bits that
  // ~ sets after promotion to int.
  for (size_t i = 0; i < n; ++i) (*name)[i] = char(uint8_t(~bytes[1 + i]));
  return true;
}

// Registration and table reading as the engine does it, but with the duplicate check against
// every earlier entry and a plain sort of the three arrays afterwards.
void BuildReference(ReferenceDirectory* dir) {
  *dir = ReferenceDirectory();
  for (int p = 0; p < kPacks; ++p) dir->paths.push_back(GameFolder() + "/p" + std::to_string(p) + ".qpf");
  for (size_t p = 0; p < dir->paths.size(); ++p) {
    PlatFile* file = PlatOpenFile(dir->paths[p].c_str());
    PackListing listing;
    std::string error;
    ReadPackListing(file, 0, &listing, &error);
    PlatCloseFile(file);
    for (const PackEntryRecord& record : listing.entries) {
      // Entry number n is compared with the n before it, about 5 billion hash comparisons for
      // 100,000 entries. A pack is reopened only when hashes match.
      size_t count = dir->hash.size();
      for (size_t j = 0; j < count; ++j) {
        if (dir->hash[j] != record.hash) continue;
        std::string earlier;
        if (ReadNameByOpening(dir->paths[size_t(dir->pack[j])], dir->namePos[j], &earlier) &&
            GameNamesEqual(earlier.data(), earlier.size(), record.name.data(), record.name.size()))
          abort();  // the bench game has no duplicates
      }
      dir->hash.push_back(record.hash);
      dir->pack.push_back(int32_t(p));
      dir->namePos.push_back(record.recordPos);
    }
  }
  std::vector<size_t> order(dir->hash.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices rather than the arrays: hashes 30, 10, 20 give the order 1, 2, 0, which then
  // rearranges all three arrays alike.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dir->hash[a] < dir->hash[b]; });
  // A separate copy receives the result, because writing in place would overwrite values still to
  // be read. paths keeps its order, so pack numbers stay valid.
  ReferenceDirectory sorted = *dir;
  for (size_t i = 0; i < order.size(); ++i) {
    sorted.hash[i] = dir->hash[order[i]];
    sorted.pack[i] = dir->pack[order[i]];
    sorted.namePos[i] = dir->namePos[order[i]];
  }
  *dir = std::move(sorted);
}

void BM_StartUp_ReferenceQuadratic(benchmark::State& state) {
  ReferenceDirectory dir;
  for (auto _ : state) {
    BuildReference(&dir);
    benchmark::DoNotOptimize(dir.hash.data());
  }
  state.counters["entries"] = double(dir.hash.size());
}
// Fixed at one iteration, since a single quadratic build is already long; the time reported is
// that of one pass.
BENCHMARK(BM_StartUp_ReferenceQuadratic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Lookup_ReferenceLinearScan(benchmark::State& state) {
  ReferenceDirectory dir;
  BuildReference(&dir);
  std::vector<std::string> names = LookupNames(1000);
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      uint32_t hash = Crc32(name.data(), name.size());
      // The scan makes no use of the sorted order, so a missing name costs a comparison with every
      // entry.
      for (size_t j = 0; j < dir.hash.size(); ++j) {
        if (dir.hash[j] != hash) continue;
        std::string entry;
        // Different names can share a CRC, so a hash match counts only once the stored name
        // agrees; otherwise the scan goes on.
        if (ReadNameByOpening(dir.paths[size_t(dir.pack[j])], dir.namePos[j], &entry) &&
            GameNamesEqual(entry.data(), entry.size(), name.data(), name.size())) {
          ++found;
          break;
        }
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_Lookup_ReferenceLinearScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- reference: every name in memory ----------------------------------------------------------

void BM_Lookup_ReferenceUnorderedMap(benchmark::State& state) {
  std::unordered_map<std::string, int64_t> byName;
  // The map is filled before timing starts. Its values are distinct, as entry numbers stay below
  // 100000, but the lookups only test for presence.
  for (int p = 0; p < kPacks; ++p)
    for (int i = 0; i < kEntriesPerPack; ++i) byName.emplace(EntryName(p, i), int64_t(p) * 100000 + i);
  std::vector<std::string> names = LookupNames(1000);
  size_t found = 0;
  for (auto _ : state)
    for (const std::string& name : names) found += byName.count(name);
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_Lookup_ReferenceUnorderedMap)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
