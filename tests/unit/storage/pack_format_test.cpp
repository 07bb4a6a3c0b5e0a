// The pack format as bytes: the name-length code, game-name rules, a pack assembled by hand from
// the format's rules (read by the engine), and the writer's own bytes checked field by field.
#include <zlib.h>

#include <cstring>
#include <tuple>

#include "storage_test_util.h"

namespace {

using namespace storage_test;

// Checks the on-disk pack layout from both sides, so a mistake shared by writer and reader would
// show. The plain tests call the naming functions with fixed inputs and expected outputs.
// HandMadePack assembles a pack without the writer, and the engine loads it through
// BuildPackDirectory and Load; the writer test goes the other way and compares a MakePack file
// with offsets and checksums recomputed here. The PackFormat tests rely on their fixture to reset
// the global engine state and make a new game folder.
TEST(NameLengthCode, IsTheSharedPermutation) {
  bool seen[256] = {};
  for (int b = 0; b < 256; ++b) {
    uint8_t length = DecodeNameLength(uint8_t(b));
    // The factor 167 is odd, so it shares no divisor with 256 and no two bytes give the same
    // length. Byte 255 gives 29 and byte 254 gives 167 + 29 = 196.
    EXPECT_EQ(length, uint8_t((167 * (255 - b) + 29) % 256)) << b;
    EXPECT_FALSE(seen[length]) << b;
    seen[length] = true;
    EXPECT_EQ(EncodeNameLength(length), uint8_t(b));
  }
}

TEST(GameNames, NormaliseCompareAndType) {
  struct {
    std::string in, out;
  } normalised[] = {
      {"QSBIN/QSCFG.QBN", "qsbin\\qscfg.qbn"},
      {"Bg\\Sky.PNG", "bg\\sky.png"},
      // 0x83 0x41 is a katakana character whose trail byte looks like 'A': it stays.
      {"\x83\x41/X", "\x83\x41\\x"},
  };
  for (const auto& row : normalised) {
    std::string name = row.in;
    NormalizeGameName(&name);
    EXPECT_EQ(name, row.out) << row.in;
  }
  struct {
    std::string a, b;
    bool equal;
  } compared[] = {
      {"abc.TXT", "ABC.txt", true},
      {"abc", "abcd", false},
      {"\x83\x41", "\x83\x61", false},  // two different double-byte characters
      {"\x83\x41z", "\x83\x41Z", true},
  };
  for (const auto& row : compared)
    EXPECT_EQ(GameNamesEqual(row.a.data(), row.a.size(), row.b.data(), row.b.size()), row.equal)
        << row.a << " / " << row.b;
  struct {
    const char* name;
    uint8_t type;
  } types[] = {{"a.bmp", 1}, {"a.PNG", 2}, {"a.jpg", 3}, {"a.gif", 4}, {"a.wav", 5},
               {"a.ogg", 6}, {"a.psd", 7}, {"a.jpeg", 0}, {"bmp", 0},  {"a.txt", 0}};
  // Type 0 means not recognised: "a.jpeg" has an unlisted extension and "bmp" has no dot.
  for (const auto& row : types)
    EXPECT_EQ(FileTypeFromExtension(row.name, strlen(row.name)), row.type) << row.name;
}

// A pack written byte by byte from the format's rules, not by the pack writer.
std::string HandMadePack(const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
  std::string table, data;
  size_t tableSize = 0;
  // The offsets written below need the table's full size, hence a separate pass first. The 23
  // fixed bytes of a record are hash 4, length code 1, type 1, method 1 and four 32-bit fields 16.
  for (const auto& [name, bytes, packed] : entries) tableSize += 23 + name.size();
  size_t cursor = 32 + tableSize;
  for (const auto& [name, bytes, packed] : entries) {
    std::string stored = bytes;
    if (packed) {
      uLongf size = compressBound(uLong(bytes.size()));
      stored.resize(size);
      compress2(reinterpret_cast<Bytef*>(stored.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 9);
      // compress2 leaves the real length in size; without this cut the slack from compressBound
      // would be stored and checksummed too.
      stored.resize(size);
    }
    table += Le32(uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()))));
    // Searches for the byte that decodes to the name's length: a 10-byte name ends at code 180, as
    // 167 * 75 + 29 = 12554 and 12554 % 256 = 10. A name over 255 bytes would never match.
    int code = 0;
    while ((167 * (255 - code) + 29) % 256 != int(name.size())) ++code;
    table += char(code);
    // Name bytes are stored inverted, while the hash above is taken over the plain name.
    for (char c : name) table += char(~c);
    table += char(2);                       // file type
    table += char(packed ? 1 : 0);          // method
    table += Le32(uint32_t(bytes.size()));  // unpacked
    table += Le32(uint32_t(stored.size()));
    table += Le32(uint32_t(cursor));
    table += Le32(uint32_t(adler32(1L, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size()))));
    data += stored + Le32(0);               // no repair data
    // The four zero bytes after the data count too, or the next entry's offset would fall 4 short.
    cursor += stored.size() + 4;
  }
  // The explicit length 4 keeps the NUL, which would otherwise end the literal one byte early.
  return std::string("QPF\0", 4) + Le32(452) + Le32(uint32_t(entries.size())) +
         Le32(uint32_t(tableSize)) + std::string(16, '\0') + table + data;
}

class PackFormat : public StorageTest {};

TEST_F(PackFormat, EngineReadsAPackMadeByHand) {
  std::string big = TextBytes(400, 1);
  WriteFile(game / "hand.qpf", HandMadePack({{"qsbin\\qscfg.qbn", "config", false},
                                             {"bg\\sky.png", big, true}}));
  ASSERT_EQ(BuildPackDirectory(), 0) << GetErrorReports().lastText;
  EXPECT_TRUE(gEngine.releaseGame);
  EXPECT_EQ(Load("qsbin\\qscfg.qbn"), "config");
  EXPECT_EQ(Load("bg\\sky.png"), big);
  FileRef ref;
  ASSERT_EQ(FindGameFile("bg\\sky.png", &ref, false), 2);
  EXPECT_EQ(ref.fileType, 2);
  EXPECT_EQ(ref.packIndex, 0);
  // The storage-method byte: header, first record (23 + 15), then hash, length code, name, type.
  EXPECT_EQ(ref.entryInfoPos, int64_t(32 + 38 + 4 + 1 + 10 + 1));
}

TEST_F(PackFormat, WriterBytesFollowTheLayout) {
  std::string text = TextBytes(300, 2), noise = RandomBytes(3000, 3);
  fs::path path = game / "w.qpf";
  MakePack(path, {{"Data\\Note.TXT", text}, {"noise.wav", noise}, {"empty", ""}});
  std::string pack = ReadFile(path);
  ASSERT_GE(pack.size(), 32u);
  EXPECT_EQ(pack.substr(0, 8), std::string("QPF\0", 4) + Le32(452));
  EXPECT_EQ(pack.substr(8, 4), Le32(3));
  PackListing listing = ListPack(path);
  ASSERT_EQ(listing.entries.size(), 3u);
  const PackEntryRecord& note = listing.entries[0];
  EXPECT_EQ(note.name, "data\\note.txt");  // stored lower-cased
  EXPECT_EQ(note.hash, Crc32("data\\note.txt", 13));
  EXPECT_EQ(note.method, kMethodZlib);     // text shrinks
  EXPECT_EQ(listing.entries[1].method, kMethodStored);  // noise does not
  EXPECT_EQ(listing.entries[1].fileType, 5);
  EXPECT_EQ(listing.entries[2].storedSize, 0u);
  for (const PackEntryRecord& e : listing.entries) {
    std::string stored = pack.substr(e.dataOffset, e.storedSize);
    // The checksum covers the bytes as stored, so a compressed entry is checked without unpacking
    // it.
    EXPECT_EQ(e.adler, Adler32(stored.data(), stored.size())) << e.name;
    std::string record;
    BuildRepairRecord(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), true, &record);
    EXPECT_EQ(pack.substr(e.dataOffset + e.storedSize, record.size()), record) << e.name;
  }
  // Stored bytes follow the table directly; the last record ends the file.
  EXPECT_EQ(note.dataOffset, 32 + 3 * 23 + 13 + 9 + 5u);
}

TEST(PackWriterNames, RefusesWhatTheEngineCouldNotUse) {
  PackWriter writer;
  std::string error;
  EXPECT_EQ(PackWriterAddBytes(&writer, "A.txt", "x", 1, &error), 0);
  EXPECT_EQ(PackWriterAddBytes(&writer, "a.TXT", "y", 1, &error), -1) << "same name, other case";
  EXPECT_EQ(PackWriterAddBytes(&writer, "", "y", 1, &error), -1);
  // The table holds the length in one byte, so 255 is the longest name that fits.
  EXPECT_EQ(PackWriterAddBytes(&writer, std::string(256, 'n'), "y", 1, &error), -1);
  EXPECT_EQ(PackWriterAddBytes(&writer, std::string(255, 'n'), "y", 1, &error), 0);
  EXPECT_EQ(PackWriterAddBytes(&writer, "/abs", "y", 1, &error), -1);
}

}  // namespace
