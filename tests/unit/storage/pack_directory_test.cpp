// The pack directory: which files are packs, versions, limits, the duplicate rule with update
// packs, damaged entries and their repair, and damaged packs that must fail with a report.
#include "storage_test_util.h"

namespace {

using namespace storage_test;

// Builds packs in a temporary game folder, runs BuildPackDirectory over them and checks the
// directory, the loaded contents and the reported error code. Damage is made by patching bytes of
// a finished pack, either at offsets worked out from the file layout or through Damage, which
// looks up where an entry's stored bytes lie. Faults in a header or table have to stop the build,
// while faults in an entry's data or sizes come out only when the entry is loaded. Tests that
// build repeatedly reset the error reports in between, because the last code stays until then.
class PackDirectory : public StorageTest {
 protected:
  int Build() { return BuildPackDirectory(); }
  int LastCode() { return GetErrorReports().lastCode; }
  // Flips `length` bytes of entry `name`'s stored data at `offset` within it.
  void Damage(const fs::path& pack, const std::string& name, size_t offset, size_t length) {
    PackListing listing = ListPack(pack);
    const PackEntryRecord* record = FindRecord(listing, name);
    ASSERT_NE(record, nullptr);
    // Keeps the flipped range inside the entry's own stored bytes. A failed ASSERT leaves only
    // this helper, so the calling test goes on.
    ASSERT_LE(offset + length, record->storedSize);
    std::string bytes = ReadFile(pack).substr(record->dataOffset + offset, length);
    // XOR with a nonzero constant changes every byte, whatever it held before.
    for (char& c : bytes) c = char(c ^ 0xA5);
    PatchFile(pack, record->dataOffset + offset, bytes);
  }
};

TEST_F(PackDirectory, EmptyFolderFindsNothing) {
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(PackCount(), 0);
  FileRef ref;
  EXPECT_EQ(FindPackEntry("qsbin\\qscfg.qbn", &ref), 0);
  EXPECT_FALSE(gEngine.releaseGame);
  EXPECT_EQ(GetErrorReports().count, 0);
}

TEST_F(PackDirectory, FilesWithoutTheMagicAreIgnoredSilently) {
  WriteFile(game / "notes.qpf", "just some text");
  WriteFile(game / "tiny.qpf", "QP");
  // This file and the two-byte one are too short to hold the four-byte magic, and neither counts
  // as an error. The real pack also shows that an upper-case extension is accepted.
  WriteFile(game / ".qpf", "");
  MakePack(game / "real.QPF", {{"a.txt", "A"}});
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(PackCount(), 1);
  EXPECT_EQ(Load("a.txt"), "A");
  EXPECT_EQ(GetErrorReports().count, 0);
}

TEST_F(PackDirectory, Versions) {
  // The version is signed: -5 is written as 0xFFFFFFFB, which an unsigned comparison would accept
  // as newer than 234.
  struct {
    int32_t version;
    int result, code;
  } cases[] = {{233, -1, 104120}, {234, 0, 0}, {452, 0, 0}, {-5, -1, 104120}};
  for (const auto& c : cases) {
    ResetErrorReports();
    fs::path pack = game / "v.qpf";
    MakePack(pack, {{"a.txt", "A"}});
    PatchFile(pack, 4, Le32(uint32_t(c.version)));
    // Each build starts over. If entries of the previous round stayed, a.txt would count as a
    // duplicate when 452 is built after 234.
    EXPECT_EQ(Build(), c.result) << c.version;
    EXPECT_EQ(LastCode(), c.code) << c.version;
    if (c.code) {
      EXPECT_NE(GetErrorReports().lastText.find(".\\v.qpf"), std::string::npos);
    }
  }
}

TEST_F(PackDirectory, SameNameInTwoPacks) {
  struct {
    const char* second;
    int result, code;
    const char* loaded;
  } cases[] = {
      {"other.qpf", -1, 104150, nullptr},
      {"update3.qpf", 0, 0, "new"},
      {"UPDATE9.QPF", 0, 0, "new"},
      {"update10.qpf", -1, 104150, nullptr},  // not one of update1 .. update9
      {"update0.qpf", -1, 104150, nullptr},
      {"pac/update1.qpf", 0, 0, "new"},
  };
  for (const auto& c : cases) {
    // Empties the folder so that the second pack of an earlier row cannot take part in this one.
    fs::remove_all(game);
    fs::create_directories(game);
    ResetErrorReports();
    gEngine.errorStopped = false;
    // "zz" sorts after the update pack in most folders; update packs must win wherever they are.
    MakePack(game / "zz.qpf", {{"x.txt", "old"}, {"y.txt", "Y"}});
    // The upper-case name still collides with x.txt from the first pack, so names are compared
    // without regard to case.
    MakePack(game / c.second, {{"X.TXT", "new"}});
    EXPECT_EQ(Build(), c.result) << c.second;
    EXPECT_EQ(LastCode(), c.code) << c.second;
    if (c.code == 104150) {
      EXPECT_NE(GetErrorReports().lastText.find("x.txt"), std::string::npos);
      EXPECT_FALSE(gEngine.errorStopped) << "104150 carries the stop flag 0";
    }
    if (c.loaded) {
      EXPECT_EQ(Load("x.txt"), c.loaded) << c.second;
      EXPECT_EQ(Load("y.txt"), "Y");
    }
  }
}

TEST_F(PackDirectory, UpdatePacksReplaceInTurn) {
  MakePack(game / "base.qpf", {{"x.txt", "base"}});
  // update2 is written before update1 and its copy still wins, so the number in the name decides,
  // not the order of creation.
  MakePack(game / "update2.qpf", {{"x.txt", "two"}});
  MakePack(game / "update1.qpf", {{"x.txt", "one"}});
  ASSERT_EQ(Build(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(Load("x.txt"), "two");
  // Only one entry is live under the name's hash; the replaced ones moved to hashes 0 and 1.
  uint32_t hash = Crc32("x.txt", 5);
  int live = 0;
  for (const PackIndexEntry& e : GetPackIndex()) live += e.hash == hash;
  EXPECT_EQ(live, 1);
}

TEST_F(PackDirectory, OnlyOneLevelOfPac) {
  MakePack(game / "pac" / "inner.qpf", {{"inner.txt", "I"}});
  MakePack(game / "pac" / "pac" / "deep.qpf", {{"deep.txt", "D"}});
  MakePack(game / "other" / "side.qpf", {{"side.txt", "S"}});
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(PackCount(), 1);
  // The recorded path starts with ".\" and uses backslashes, whatever separator the host has.
  EXPECT_EQ(GetPackArchive(0)->path, ".\\pac\\inner.qpf");
  EXPECT_EQ(Load("inner.txt"), "I");
  EXPECT_EQ(Load("deep.txt", false), "<-1>");
  EXPECT_EQ(Load("side.txt", false), "<-1>");
}

TEST_F(PackDirectory, PacFolderMatchesInAnyCase) {
  MakePack(game / "PaC" / "Upper.QPF", {{"u.txt", "U"}});
  ASSERT_EQ(Build(), 0);
  ASSERT_EQ(PackCount(), 1);
  // The path is recorded in lower case although the folder and file on disk have capitals, and the
  // load below still opens the file.
  EXPECT_EQ(GetPackArchive(0)->path, ".\\pac\\upper.qpf");
  EXPECT_EQ(Load("u.txt"), "U");
}

TEST_F(PackDirectory, AHundredPacksAndNoMore) {
  // Every pack holds a differently named entry, so the duplicate rule cannot fail the build before
  // the pack limit is reached.
  for (int i = 0; i < 100; ++i)
    MakePack(game / Numbered("p", i, ".qpf"), {{Numbered("f", i), "x"}});
  ASSERT_EQ(Build(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(PackCount(), 100);
  EXPECT_EQ(Load("f99"), "x");
  MakePack(game / "p100.qpf", {{"f100", "x"}});
  EXPECT_EQ(Build(), -1);
  EXPECT_EQ(LastCode(), 104130);
  EXPECT_NE(GetErrorReports().lastText.find("100"), std::string::npos);
}

TEST_F(PackDirectory, EntryLimitCountsAllPacks) {
  // The limit is checked from the headers, before any table is read; a huge count must not
  // wrap the sum around.
  for (uint32_t second : {40001u, 0x7FFFFFFFu}) {
    ResetErrorReports();
    // A bare 32-byte header: magic, version, entry count, table size 0 and 16 zero bytes. The
    // length 4 keeps the zero byte that belongs to the magic.
    auto header = [](uint32_t count) {
      return std::string("QPF\0", 4) + Le32(452) + Le32(count) + Le32(0) + std::string(16, '\0');
    };
    WriteFile(game / "a.qpf", header(60000));
    WriteFile(game / "b.qpf", header(second));
    EXPECT_EQ(Build(), -1) << second;
    EXPECT_EQ(LastCode(), 104140) << second;
    EXPECT_NE(GetErrorReports().lastText.find("100000"), std::string::npos);
  }
}

TEST_F(PackDirectory, HundredThousandEntriesAreAccepted) {
  // 100 packs of 1000 entries reach the limit of 100000 exactly. Each entry holds its running
  // number, so entry 123 of pack 57 reads "57123" and a mix-up between packs would show.
  for (int p = 0; p < 100; ++p) {
    Entries entries;
    for (int i = 0; i < 1000; ++i)
      entries.push_back({Numbered("d", p, "\\").append(Numbered("e", i, ".bin")),
                         std::to_string(p * 1000 + i)});
    PackWriter writer;
    writer.options.parity = false;
    writer.options.allowZlib = false;
    std::string error;
    for (const auto& [name, bytes] : entries)
      ASSERT_EQ(PackWriterAddBytes(&writer, name, bytes.data(), bytes.size(), &error), 0);
    ASSERT_EQ(PackWriterWriteFile(&writer, (game / Numbered("p", p, ".qpf")).c_str(), &error), 0);
  }
  ASSERT_EQ(Build(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(PackEntryTotal(), 100000);
  EXPECT_EQ(Load("d0\\e0.bin"), "0");
  EXPECT_EQ(Load("d57\\e123.bin"), "57123");
  EXPECT_EQ(Load("d99\\e999.bin"), "99999");
}

TEST_F(PackDirectory, ReleaseGameFromThePackedConfiguration) {
  // The configuration is recognised although the pack was given its name in capitals.
  MakePack(game / "a.qpf", {{"QSBIN\\QSCFG.QBN", "cfg"}});
  ASSERT_EQ(Build(), 0);
  EXPECT_TRUE(gEngine.releaseGame);
}

TEST_F(PackDirectory, DamagedBlocksRepairedOnceOnly) {
  std::string raw = RandomBytes(5000, 11);  // stays stored: five blocks
  std::string text = TextBytes(3000, 12);   // zlib: its stored bytes span many blocks
  // One parity block can rebuild one lost block, so a single damaged block loads correctly and two
  // do not. Without parity even one is fatal.
  struct {
    const char* name;
    std::vector<size_t> blocks;
    bool parity;
    const char* expected;  // "ok", or the result code
  } cases[] = {
      {"raw.bin", {}, true, "ok"},
      {"raw.bin", {2}, true, "ok"},
      {"raw.bin", {1, 3}, true, "<-2>"},
      {"raw.bin", {2}, false, "<-2>"},
      {"text.txt", {1}, true, "ok"},
      {"text.txt", {0, 2}, true, "<-2>"},
      {"text.txt", {1}, false, "<-2>"},
  };
  for (const auto& c : cases) {
    ResetErrorReports();
    fs::path pack = game / "d.qpf";
    MakePack(pack, {{"raw.bin", raw}, {"text.txt", text}}, c.parity);
    ASSERT_EQ(ListPack(pack).entries[1].method, kMethodZlib);
    // The 40 bytes stay within one block: block 2 is hit at 2148 to 2187, well before block 3
    // starts at 3072.
    for (size_t block : c.blocks) Damage(pack, c.name, block * 1024 + 100, 40);
    // The build succeeds even with damaged data, since entry contents are checked only on loading.
    ASSERT_EQ(Build(), 0);
    std::string loaded = Load(c.name);
    std::string what = std::string(c.name) + " blocks " + std::to_string(c.blocks.size()) +
                       (c.parity ? " parity" : " no parity");
    if (std::string(c.expected) == "ok") {
      EXPECT_EQ(loaded, std::string(c.name) == "raw.bin" ? raw : text) << what;
      EXPECT_EQ(GetErrorReports().count, 0) << what;
    } else {
      EXPECT_EQ(loaded, c.expected) << what;
      EXPECT_EQ(LastCode(), 104100) << what;
      EXPECT_NE(GetErrorReports().lastText.find(".\\d.qpf"), std::string::npos) << what;
      EXPECT_NE(GetErrorReports().lastText.find(c.name), std::string::npos) << what;
    }
  }
}

// Packs damaged in their header, table or entry fields: the build or the load fails with a report.
TEST_F(PackDirectory, DamagedPacksFailWithAReport) {
  fs::path pack = game / "m.qpf";
  const std::string raw = "dir\\entry.bin", text = "t.txt";
  auto fresh = [&] { MakePack(pack, {{raw, RandomBytes(3000, 5)}, {text, TextBytes(200, 6)}}); };
  // A record is 23 fixed bytes plus its name: 5 before the name, 1 after it, then the method byte.
  // With a 13-character name this gives 32 + 5 + 13 + 1 = 51. From the method byte, the unpacked
  // size is at +1, the stored size at +5 and the data offset at +9.
  size_t rawFields = 32 + 5 + raw.size() + 1;                          // method byte of record 1
  // Skips the whole first record (23 + 13 bytes) to reach the same field of the second: 32 + 36 +
  // 5 + 5 + 1 = 79.
  size_t textFields = 32 + 23 + raw.size() + 5 + text.size() + 1;      // method byte of record 2
  struct Case {
    const char* what;
    std::string entry;
    uint64_t offset;
    std::string bytes;
    bool buildFails;
    int code;
  } cases[] = {
      {"negative entry count", raw, 8, Le32(0xFFFFFFFFu), true, 901040},
      {"table larger than the file", raw, 12, Le32(1u << 30), true, 901040},
      {"more entries than the table holds", raw, 8, Le32(5), true, 901040},
      {"header cut short", raw, 16, "", true, 901040},
      {"unknown storage method", raw, rawFields, std::string(1, '\x07'), false, 901040},
      {"data offset past the end", raw, rawFields + 9, Le32(0xFFFFFF00u), false, 104100},
      {"stored size past the end", raw, rawFields + 5, Le32(0x7FFFFFF0u), false, 104100},
      {"stored entry whose sizes differ", raw, rawFields + 1, Le32(100000), false, 104100},
      {"unpacked size beyond 2 GiB", raw, rawFields + 1, Le32(0x80000000u), false, 104030},
      {"zlib data larger than its unpacked size", text, textFields + 1, Le32(10), false, 900040},
      {"zlib data smaller than its unpacked size", text, textFields + 1, Le32(90000), false, 104100},
  };
  for (const Case& c : cases) {
    fresh();
    ASSERT_EQ(ListPack(pack).entries[1].method, kMethodZlib);
    // Empty bytes mean a cut instead of a patch: the file is shortened to `offset`, here 16, half
    // of the header.
    if (c.bytes.empty()) fs::resize_file(pack, c.offset);
    else PatchFile(pack, c.offset, c.bytes);
    ResetErrorReports();
    int built = Build();
    EXPECT_EQ(built != 0, c.buildFails) << c.what;
    if (!built) {
      // The intact entries have 3000 and 200 bytes, so a result this short can only be a failure
      // code.
      EXPECT_LT(Load(c.entry.c_str()).size(), 5u) << c.what;  // a "<-n>" code
    }
    EXPECT_EQ(LastCode(), c.code) << c.what;
  }
}

// Every truncation and every flipped byte of the header and table: nothing reads out of bounds,
// and every failure comes with a report.
TEST_F(PackDirectory, CorruptionSweep) {
  fs::path pack = game / "s.qpf";
  MakePack(pack, {{"a.txt", TextBytes(200, 1)}, {"b.bin", RandomBytes(1500, 2)}});
  std::string good = ReadFile(pack);
  // Two records of 23 bytes plus two five-letter names after the header end at 88. The flips below
  // run 40 bytes further, to byte 127, and so reach past the table.
  size_t tableEnd = 32 + 2 * 23 + 5 + 5;
  std::vector<std::string> variants;
  // Cuts are 13 bytes apart, starting with an empty file.
  for (size_t cut = 0; cut < good.size(); cut += 13) variants.push_back(good.substr(0, cut));
  for (size_t i = 0; i < tableEnd + 40; ++i) {
    std::string bad = good;
    bad[i] = char(bad[i] ^ 0xFF);
    variants.push_back(bad);
  }
  for (size_t v = 0; v < variants.size(); ++v) {
    WriteFile(pack, variants[v]);
    ResetErrorReports();
    if (Build() != 0) {
      EXPECT_GT(GetErrorReports().count, 0) << v;
      // A failed build leaves nothing to load, so its report is all that is checked.
      continue;
    }
    for (const char* name : {"a.txt", "b.bin"}) {
      FileRef ref;
      int result = LoadGameFile(&ref, name, false, true);
      // On success the caller owns the buffer and has to free it.
      if (result == 0) free(ref.data);
      // A result of -1 may pass without a report: a flipped magic byte makes the file no pack at
      // all, so the build succeeds and the names are simply not found.
      if (result == -2 || result == -3) {
        EXPECT_GT(GetErrorReports().count, 0) << v << name;
      }
    }
  }
}

}  // namespace
