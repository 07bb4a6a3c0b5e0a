// The resource loader: the order of the four sources, the pack appended to the engine binary,
// loose-file details, and every result code with its report.
#include <atomic>
#include <thread>

#include "storage/appended_data.h"
#include "storage_test_util.h"

namespace {

using namespace storage_test;

class Loader : public StorageTest {
 protected:
  // A stand-in engine binary: some bytes, a "QSER" block, then the pack, as a release writes it.
  void MakeEngineWithPack(const Entries& entries) {
    fs::path packPath = game / "built" / "appended.qpf";
    MakePack(packPath, entries);
    std::string engine = RandomBytes(3000, 99);
    std::string block = std::string("QSER") + Le32(16) + Le32(0) + Le32(0);
    exePath = game / "built" / "game-engine";
    WriteFile(exePath, engine + block + ReadFile(packPath));
    fs::remove(packPath);
    AppendedInfo info = ReadAppendedData(exePath.c_str(), int64_t(engine.size()));
    ASSERT_TRUE(info.dataAppended);
    gEngine.exePath = exePath.string();
    gEngine.embeddedSizeRecorded = int64_t(engine.size());
    gEngine.appendedBase = info.appendedBase;
    gEngine.dataAppended = true;
  }
  fs::path exePath;
};

TEST_F(Loader, SourcePrecedence) {
  struct {
    const char* what;
    bool loose, packed, appended;
    const char* expected;
  } cases[] = {
      {"loose only", true, false, false, "loose"},
      {"pack only", false, true, false, "packed"},
      {"both: the loose file overrides the pack", true, true, false, "loose"},
      {"both, data appended: the packed copy wins", true, true, true, "packed"},
      {"loose only, data appended", true, false, true, "loose"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    if (c.loose) WriteFile(game / "data" / "a.txt", "loose");
    Entries entries = {{"other.txt", "o"}};
    if (c.packed) entries.push_back({"data\\a.txt", "packed"});
    if (c.appended) MakeEngineWithPack(entries);
    else MakePack(game / "p.qpf", entries);
    ASSERT_EQ(BuildPackDirectory(), 0) << c.what << GetErrorReports().lastText;
    EXPECT_EQ(Load("data\\a.txt"), c.expected) << c.what;
    EXPECT_EQ(Load("other.txt"), "o") << c.what;
  }
}

TEST_F(Loader, AppendedPackIsTheOnlyPack) {
  MakePack(game / "beside.qpf", {{"beside.txt", "B"}});
  MakeEngineWithPack({{"qsbin\\qscfg.qbn", "cfg"}, {"big.txt", TextBytes(500, 4)}});
  ASSERT_EQ(BuildPackDirectory(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(PackCount(), 1);
  EXPECT_TRUE(gEngine.releaseGame);
  EXPECT_EQ(GetPackArchive(0)->path, ".\\game-engine");
  EXPECT_EQ(Load("big.txt"), TextBytes(500, 4));
  EXPECT_EQ(Load("beside.txt", false), "<-1>");
  // Positions reported back count from the start of the pack, not of the binary.
  FileRef ref;
  ASSERT_EQ(FindGameFile("qsbin\\qscfg.qbn", &ref, false), 2);
  EXPECT_EQ(ref.entryInfoPos, int64_t(32 + 4 + 1 + 15 + 1));
}

TEST_F(Loader, MemoryGroupsAndCompilerFilesComeFirst) {
  WriteFile(game / "m.txt", "loose");
  MakePack(game / "p.qpf", {{"c.txt", "packed"}});
  ASSERT_EQ(BuildPackDirectory(), 0);
  LoaderSources& sources = GetLoaderSources();
  sources.groups[2].entries.resize(8);
  sources.groups[2].entries[7] = {"M.TXT", {'m', 'g'}, 3};
  sources.compilerFiles.push_back({"c.txt", {'c', 'f'}});
  FileRef ref;
  EXPECT_EQ(FindGameFile("m.txt", &ref, true), 4);
  EXPECT_EQ(ref.group, 2);
  EXPECT_EQ(ref.slot, 7);
  EXPECT_EQ(ref.fileType, 3);
  EXPECT_EQ(Load("m.txt"), "mg");
  EXPECT_EQ(FindGameFile("C.txt", &ref, false), 3);
  EXPECT_EQ(Load("c.txt"), "cf");
}

TEST_F(Loader, AMemoryGroupKeepsThe512FilesKeptLast) {
  for (int i = 0; i <= kMemoryGroupSlots; ++i)
    WriteFile(game / Numbered("f", i, ".txt"), Numbered("loose ", i));
  MakePack(game / "p.qpf", {{"packed.txt", "from the pack"}});
  ASSERT_EQ(BuildPackDirectory(), 0);
  for (int i = 0; i < kMemoryGroupSlots; ++i)
    ASSERT_EQ(KeepInMemoryGroup(0, Numbered("f", i, ".txt").c_str()), 1);
  const MemoryGroup& group = GetLoaderSources().groups[0];
  ASSERT_EQ(group.entries.size(), size_t(kMemoryGroupSlots));
  EXPECT_EQ(group.entries.front().name, "f0.txt");

  // Keeping f0 again makes it the newest, so the 513th file releases f1 instead.
  EXPECT_EQ(KeepInMemoryGroup(0, "f0.txt"), 1);
  EXPECT_EQ(group.entries.back().name, "f0.txt");
  EXPECT_EQ(KeepInMemoryGroup(0, "f512.txt"), 1);
  ASSERT_EQ(group.entries.size(), size_t(kMemoryGroupSlots));
  EXPECT_EQ(group.entries.front().name, "f2.txt");
  EXPECT_EQ(group.entries.back().name, "f512.txt");
  int64_t total = 0;
  for (const MemoryGroupEntry& entry : group.entries) total += int64_t(entry.bytes.size());
  EXPECT_EQ(group.totalBytes, total);

  // Kept files come from memory even after the file on disk changed; released ones do not.
  WriteFile(game / "f0.txt", "changed");
  WriteFile(game / "f1.txt", "changed");
  EXPECT_EQ(Load("f0.txt"), "loose 0");
  EXPECT_EQ(Load("f1.txt"), "changed");
  // A pack entry kept in another group is found there before the pack.
  EXPECT_EQ(KeepInMemoryGroup(3, "packed.txt"), 1);
  FileRef ref;
  EXPECT_EQ(FindGameFile("packed.txt", &ref, false), 4);
  EXPECT_EQ(ref.group, 3);
  EXPECT_EQ(Load("packed.txt"), "from the pack");
  EXPECT_EQ(KeepInMemoryGroup(1, "missing.txt"), 0);
  EXPECT_TRUE(GetLoaderSources().groups[1].entries.empty());
}

TEST_F(Loader, LooseFileDetails) {
  WriteFile(game / "empty.dat", "");
  WriteFile(game / "Data" / "Pic.PNG", "png");
  fs::create_directories(game / "folder.txt");
  MakePack(game / "p.qpf", {{"packed.png", "p"}});
  ASSERT_EQ(BuildPackDirectory(), 0);

  FileRef ref;
  ASSERT_EQ(LoadGameFile(&ref, "empty.dat", true, true), 0);
  EXPECT_EQ(ref.size, 0);
  EXPECT_NE(ref.data, nullptr);
  free(ref.data);

  // A capitalised name finds the loose file (case-insensitive folder) but not the pack entry,
  // whose hash is over the lower-cased name.
  EXPECT_EQ(Load("DATA\\PIC.png"), "png");
  EXPECT_EQ(FindGameFile("PACKED.PNG", &ref, false), 0);
  EXPECT_EQ(FindGameFile("packed.png", &ref, false), 2);

  // Type from the extension only when asked; pack entries carry theirs.
  EXPECT_EQ(FindGameFile("data\\pic.png", &ref, true), 1);
  EXPECT_EQ(ref.fileType, 2);
  EXPECT_EQ(FindGameFile("data\\pic.png", &ref, false), 1);
  EXPECT_EQ(ref.fileType, 0);
  EXPECT_EQ(FindGameFile("packed.png", &ref, false), 2);
  EXPECT_EQ(ref.fileType, 2);

  // A folder is not a file; GameFileExists tells folders apart on request.
  EXPECT_EQ(FindGameFile("folder.txt", &ref, false), 0);
  EXPECT_TRUE(GameFileExists("FOLDER.TXT", true));
  EXPECT_FALSE(GameFileExists("folder.txt", false));
  EXPECT_TRUE(GameFileExists("data\\pic.png", false));
  EXPECT_FALSE(GameFileExists("data\\pic.png", true));
}

TEST_F(Loader, ResultCodesAndReports) {
  ASSERT_EQ(BuildPackDirectory(), 0);
  EXPECT_EQ(Load("missing.txt", false), "<-1>");
  EXPECT_EQ(GetErrorReports().count, 0) << "a quiet miss reports nothing";
  EXPECT_EQ(Load("missing.txt", true), "<-1>");
  EXPECT_EQ(GetErrorReports().lastCode, 104060);
  EXPECT_NE(GetErrorReports().lastText.find("missing.txt"), std::string::npos);

  ResetErrorReports();
  FileRef ref;
  ref.kind = 9;
  EXPECT_EQ(LoadGameFile(&ref, "x", true, false), -3);
  EXPECT_EQ(GetErrorReports().count, 0);

  // A pack cut short after the start: the search cannot read it (901040 with the name, only
  // when asked), and an entry found before the cut cannot be read at load time (901040 with
  // the pack's path, always).
  MakePack(game / "p.qpf", {{"first.txt", "1"}, {"second.bin", RandomBytes(3000, 1)}});
  ASSERT_EQ(BuildPackDirectory(), 0);
  FileRef found;
  ASSERT_EQ(FindGameFile("second.bin", &found, false), 2);
  fs::resize_file(game / "p.qpf", 40);
  ResetErrorReports();
  EXPECT_EQ(Load("first.txt", false), "<-1>");
  EXPECT_EQ(GetErrorReports().count, 0);
  EXPECT_EQ(Load("first.txt", true), "<-1>");
  EXPECT_EQ(GetErrorReports().lastCode, 901040);
  EXPECT_NE(GetErrorReports().lastText.find("first.txt"), std::string::npos);
  ResetErrorReports();
  EXPECT_EQ(LoadGameFile(&found, "second.bin", false, false), -3);
  EXPECT_EQ(GetErrorReports().lastCode, 901040);
  EXPECT_NE(GetErrorReports().lastText.find(".\\p.qpf"), std::string::npos);

  // A loose file found, then gone before the load: reported even without reportErrors.
  WriteFile(game / "gone.txt", "g");
  ASSERT_EQ(FindGameFile("gone.txt", &ref, false), 1);
  fs::remove(game / "gone.txt");
  EXPECT_EQ(LoadGameFile(&ref, "gone.txt", false, false), -3);
  EXPECT_EQ(GetErrorReports().lastCode, 104010);
}

// The sound thread and the main thread load at the same time: each read names its own position,
// so the loads never disturb each other.
TEST_F(Loader, ConcurrentLoadsFromOnePack) {
  Entries entries;
  for (int i = 0; i < 64; ++i) entries.push_back({Numbered("e", i), RandomBytes(2000 + 37 * size_t(i), uint32_t(i))});
  MakePack(game / "p.qpf", entries);
  ASSERT_EQ(BuildPackDirectory(), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 64; ++i) {
          int k = (i * 7 + t * 13 + round) % 64;
          FileRef ref;
          std::string name = Numbered("e", k);
          if (LoadGameFile(&ref, name.c_str(), false, true) != 0) {
            ++wrong;
            continue;
          }
          if (std::string(reinterpret_cast<char*>(ref.data), size_t(ref.size)) != entries[size_t(k)].second)
            ++wrong;
          free(ref.data);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
