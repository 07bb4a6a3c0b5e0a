// CRC-32 against zlib's, and the one-block parity repair over damaged copies of a 4-block buffer.
#include <zlib.h>

#include "storage_test_util.h"

namespace {

using namespace storage_test;

TEST(Crc32, KnownValuesAndZlibAgreement) {
  EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  for (size_t length : {1u, 7u, 255u, 1024u, 4099u}) {
    std::string bytes = RandomBytes(length, uint32_t(length));
    uLong reference = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(length));
    EXPECT_EQ(Crc32(bytes.data(), length), uint32_t(reference)) << length;
  }
}

class Repair : public StorageTest {
 protected:
  // 3500 bytes: blocks of 1024, 1024, 1024 and a short last block of 428.
  static constexpr size_t kLength = 3500;

  void SetUp() override {
    StorageTest::SetUp();
    original = RandomBytes(kLength, 7);
    BuildRepairRecord(reinterpret_cast<const uint8_t*>(original.data()), kLength, true, &record);
    adler = Adler32(original.data(), kLength);
  }

  // Writes `recordBytes` as a file and runs the repair on `data`.
  int Run(std::string* data, const std::string& recordBytes) {
    fs::path path = game / "record.bin";
    WriteFile(path, recordBytes);
    PlatFile* file = PlatOpenFile(path.c_str());
    int result = VerifyAndRepair(file, 0, reinterpret_cast<uint8_t*>(data->data()), data->size(),
                                 adler);
    PlatCloseFile(file);
    return result;
  }

  std::string original, record;
  uint32_t adler = 0;
};

TEST_F(Repair, IntactDataNeverReadsTheRecord) {
  std::string data = original;
  // No file at all: a record read would fail, so 0 shows it was not read.
  EXPECT_EQ(VerifyAndRepair(nullptr, 0, reinterpret_cast<uint8_t*>(data.data()), data.size(), adler),
            0);
}

TEST_F(Repair, DamageCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, size_t>> damaged;  // (offset, length) ranges flipped
    int expected;
  } cases[] = {
      {"one byte", {{1500, 1}}, 1},
      {"a whole block", {{1024, 1024}}, 1},
      {"the short last block", {{3072, 428}}, 1},
      {"bytes scattered in one block", {{2048, 3}, {2500, 10}, {3000, 24}}, 1},
      {"two blocks", {{10, 1}, {2100, 1}}, -1},
  };
  for (const Case& c : cases) {
    std::string data = original;
    for (auto [offset, length] : c.damaged)
      for (size_t i = offset; i < offset + length; ++i) data[i] = char(data[i] ^ 0x5A);
    EXPECT_EQ(Run(&data, record), c.expected) << c.what;
    if (c.expected == 1) {
      EXPECT_EQ(data, original) << c.what;
    }
  }
}

TEST_F(Repair, RecordsThatCannotRepair) {
  std::string damaged = original;
  damaged[5] = char(damaged[5] ^ 1);
  std::string noParity = Le32(0);
  std::string wrongBlocks = record;
  wrongBlocks.replace(4, 4, Le32(9));  // 9 blocks named for 4 blocks of data
  std::string oddParity = record;
  oddParity.replace(0, 4, Le32(512));
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"parity length 0", noParity},
      {"record cut short", record.substr(0, record.size() - 100)},
      {"block count that does not fit the data", wrongBlocks},
      {"parity length other than 1024", oddParity},
      {"no record at all", ""},
  };
  for (const Case& c : cases) {
    std::string data = damaged;
    EXPECT_EQ(Run(&data, c.record), -1) << c.what;
  }
}

// A damaged short last block together with a damaged parity byte past that block's end: only the
// block's own columns may be rebuilt, never bytes beyond the buffer.
TEST_F(Repair, ShortLastBlockIsRebuiltOnlyWithinItsLength) {
  std::string data = original;
  data[3072 + 10] = char(data[3072 + 10] ^ 0xFF);
  std::string badParity = record;
  size_t parityStart = 8 + 4 * 2;
  badParity[parityStart + 900] = char(badParity[parityStart + 900] ^ 0xFF);
  EXPECT_EQ(Run(&data, badParity), 1);
  EXPECT_EQ(data, original);
}

TEST(RepairRecord, Layout) {
  std::string data = RandomBytes(2100, 3), record;
  BuildRepairRecord(reinterpret_cast<const uint8_t*>(data.data()), data.size(), true, &record);
  ASSERT_EQ(record.size(), 8 + 3 * 2 + 1024u);
  ASSERT_EQ(record.size(), RepairRecordSize(data.size(), true));
  EXPECT_EQ(record.substr(0, 8), Le32(1024) + Le32(3));
  uint16_t check = uint16_t(Crc32(data.data() + 1024, 1024));
  EXPECT_EQ(uint8_t(record[10]), check & 0xFF);
  EXPECT_EQ(uint8_t(record[11]), check >> 8);
  for (size_t k : {0u, 51u, 52u, 1023u}) {
    uint8_t x = uint8_t(data[k]) ^ uint8_t(data[1024 + k]);
    if (k < 2100 - 2048) x ^= uint8_t(data[2048 + k]);
    EXPECT_EQ(uint8_t(record[14 + k]), x) << k;
  }
  BuildRepairRecord(reinterpret_cast<const uint8_t*>(data.data()), data.size(), false, &record);
  EXPECT_EQ(record, Le32(0));
}

}  // namespace
