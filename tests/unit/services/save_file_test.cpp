// save_file_test.cpp: the save file itself: the layout of a new file, appends that keep the old
// bytes, rewrites that replace blocks in file order, damaged files refused by reading and by
// writing, and the checks of variable and layer payloads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "platform/platform.h"
#include "services/save_payload.h"
#include "unit/services/save_test_util.h"

namespace {

// Drives the save file from both sides: blocks go out through the pending blocks, and the
// resulting bytes are checked at fixed offsets and as decoded payloads. The fixture's tests call
// Pend, then WritePending, then Image, which reads the file back from disk. The damage tests reuse
// that fixture, alter a finished image, and try both a read and a further write on it. The payload
// tests at the end need no engine and no file; they hand assembled bytes straight to the parsers.
class SaveFile : public SaveDataTest {
 protected:
  // Reads the disk afresh on each call, so a copy kept from before a write can be compared with
  // the file after it.
  std::string Image() const { return ReadFile(path_); }
  std::vector<uint8_t> Payload(int number) const { return ReadBlockOf(Image(), number).payload; }

  // folder_ belongs to the base class and is constructed first, so this initializer may use it.
  // Nothing here makes the subfolder save/; the first write has to.
  std::string path_ = folder_ / "save/slot.sd";
};

TEST_F(SaveFile, ANewFileHoldsItsBlocksInNumberOrderBehindTheIndex) {
  // Filled in falling order, so the rising order in the file cannot come from the order of
  // filling.
  Pend(7, Bytes("seventh"));
  Pend(2, Bytes("second"));
  // The sizes must be taken before the write, because a written block's used count drops to 0.
  // Block k sits in pending[k - 1].
  const size_t item2 = gSaveData.pending[1].used, item7 = gSaveData.pending[6].used;
  ASSERT_EQ(WritePending(path_), 0) << "the folder save/ is made with the file";
  EXPECT_EQ(gSaveData.pending[1].used, 0u) << "a written block leaves the pending blocks";

  const std::string image = Image();
  EXPECT_EQ(image.substr(0, 4), "QSSD");
  // Byte 4 holds the format version, byte 8 the count of blocks and byte 12 the number of index
  // entries. The 16-byte head and 1024 entries of 4 bytes put the first block at 16 + 4096 = 4112.
  EXPECT_EQ(Le32At(image, 4), 192u);
  EXPECT_EQ(Le32At(image, 8), 2u);
  EXPECT_EQ(Le32At(image, 12), 1024u);
  EXPECT_EQ(IndexOf(image, 2), 4112u);
  EXPECT_EQ(Le32At(image, 4112), 2u) << "each block starts with its number";
  // A block is its 4-byte number and its item, with no padding, so block 7 starts right where
  // block 2 ends and the file ends with block 7's item.
  EXPECT_EQ(IndexOf(image, 7), 4112u + 4 + item2);
  EXPECT_EQ(image.size(), 4112u + 4 + item2 + 4 + item7);
  // An entry of 0 means that the block is absent. The numbers are both ends of the index and the
  // neighbours of the two blocks written.
  for (int k : {1, 3, 6, 8, 1024}) EXPECT_EQ(IndexOf(image, k), 0u) << k;
  // The item head: kind, 1, 0, 0, compressed size, payload size.
  EXPECT_EQ(uint8_t(image[4116]), kBlockVariable);
  EXPECT_EQ(uint8_t(image[4117]), 1);
  // The item starts at 4116, behind the block number. Its head takes 12 bytes, with the compressed
  // size at 4120 and the payload size at 4124, so the compressed bytes are item2 - 12 long;
  // "second" has 6 bytes.
  EXPECT_EQ(Le32At(image, 4120), item2 - 12);
  EXPECT_EQ(Le32At(image, 4124), 6u);
  EXPECT_EQ(Payload(2), Bytes("second"));
  EXPECT_EQ(Payload(7), Bytes("seventh"));
}

TEST_F(SaveFile, OnlyNewBlocksAreAppendedBehindTheOldBytes) {
  Pend(1, Bytes("one"));
  Pend(2, Bytes("two"));
  ASSERT_EQ(WritePending(path_), 0);
  const std::string before = Image();
  Pend(3, Bytes("three"));
  Pend(4, Bytes("four"));
  const size_t item3 = gSaveData.pending[2].used;
  ASSERT_EQ(WritePending(path_), 0);

  const std::string after = Image();
  // Bytes 16 to 23 are the entries of blocks 1 and 2. The count at byte 8 and the entries from
  // byte 24 on do change in an append, so the comparison leaves them out.
  EXPECT_EQ(after.substr(16, 8), before.substr(16, 8)) << "the old index entries stay";
  EXPECT_EQ(after.substr(4112, before.size() - 4112), before.substr(4112)) << "old blocks stay";
  // The old end of the file becomes the offset of the first appended block.
  EXPECT_EQ(IndexOf(after, 3), before.size());
  EXPECT_EQ(IndexOf(after, 4), before.size() + 4 + item3);
  EXPECT_EQ(Le32At(after, 8), 4u);
  EXPECT_EQ(Payload(1), Bytes("one"));
  EXPECT_EQ(Payload(3), Bytes("three"));
  EXPECT_EQ(Payload(4), Bytes("four"));
}

TEST_F(SaveFile, ReplacingABlockRewritesTheFileInFileOrderAndLeavesNothingBeside) {
  Pend(1, Bytes("one"));
  Pend(2, Bytes("two"));
  ASSERT_EQ(WritePending(path_), 0);
  // A separate write, so that block 3 already stands behind block 2 when block 2 is replaced.
  Pend(3, Bytes("three"));
  ASSERT_EQ(WritePending(path_), 0);
  // Block 2 is already in the file, so this write cannot be a plain append. Its longer text also
  // moves block 3, whose index entry must follow.
  Pend(2, Bytes("two, longer than before"));
  Pend(5, Bytes("five"));
  ASSERT_EQ(WritePending(path_), 0);

  const std::string image = Image();
  // Blocks 1, 2, 3 and 5: a replaced block is counted once.
  EXPECT_EQ(Le32At(image, 8), 4u);
  EXPECT_LT(IndexOf(image, 1), IndexOf(image, 2));
  EXPECT_LT(IndexOf(image, 2), IndexOf(image, 3)) << "the new block 2 takes the old one's place";
  EXPECT_LT(IndexOf(image, 3), IndexOf(image, 5)) << "blocks new to the file come last";
  EXPECT_EQ(Payload(1), Bytes("one"));
  EXPECT_EQ(Payload(2), Bytes("two, longer than before"));
  EXPECT_EQ(Payload(3), Bytes("three"));
  EXPECT_EQ(Payload(5), Bytes("five"));
  EXPECT_FALSE(PlatFileExists((path_ + ".tmp").c_str()));
}

// ---- damaged files ----------------------------------------------------------------------------

struct Damage {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  void (*apply)(std::string* image);  // on a file of blocks 1 and 2 (block 2 last)
  int block;                          // the block read
  int indexCode;                      // ReadSaveIndex's result
  // Not compared when indexCode is nonzero; those rows just carry kBlockAbsent.
  BlockReadStatus status;             // ReadSaveBlock's result, when the index is read
  // 0 where the damage lies inside a block's contents, which does not stop an append.
  int writeCode;                      // writing block 9 into the damaged file
};

// The compressed size and the payload size of block k.
size_t SizesAt(const std::string& image, int k) { return IndexOf(image, k) + 8; }

// The first five rows spoil the header or index, and reading the index and writing fail with the
// same code. MissingBlock changes nothing. The next rows, up to BlocksOverlap, misplace or cut a
// block: the index still reads, but a write is refused. BlocksOverlap points entry 2 at block 1,
// which itself still reads well. The remaining rows spoil block 2's contents within its bounds,
// which shows only when that block is read. Bytes 16 and 20 are the entries of blocks 1 and 2.
const Damage kDamages[] = {
    {"Empty", [](std::string* f) { f->clear(); }, 1, kErrNotSaveFile, kBlockAbsent,
     kErrNotSaveFile},
    {"CutInTheHeader", [](std::string* f) { f->resize(6); }, 1, kErrNotSaveFile, kBlockAbsent,
     kErrNotSaveFile},
    {"CutInTheIndex", [](std::string* f) { f->resize(100); }, 1, kErrNotSaveFile, kBlockAbsent,
     kErrNotSaveFile},
    {"Signature", [](std::string* f) { (*f)[3] = 'X'; }, 1, kErrNotSaveFile, kBlockAbsent,
     kErrNotSaveFile},
    {"Version", [](std::string* f) { SetLe32At(f, 4, 191); }, 1, kErrSaveVersion, kBlockAbsent,
     kErrSaveVersion},
    {"MissingBlock", [](std::string*) {}, 3, 0, kBlockAbsent, 0},
    {"IndexPastTheEnd", [](std::string* f) { SetLe32At(f, 16, uint32_t(f->size()) + 40); }, 1, 0,
     kBlockDamaged, kErrNotSaveFile},
    {"IndexIntoTheHeader", [](std::string* f) { SetLe32At(f, 16, 20); }, 1, 0, kBlockDamaged,
     kErrNotSaveFile},
    {"IndexAtTheLastBytes", [](std::string* f) { SetLe32At(f, 16, uint32_t(f->size()) - 6); }, 1,
     0, kBlockDamaged, kErrNotSaveFile},
    {"CutInTheLastBlock", [](std::string* f) { f->resize(f->size() - 3); }, 2, 0, kBlockDamaged,
     kErrNotSaveFile},
    {"CompressedSizePastTheEnd", [](std::string* f) { SetLe32At(f, SizesAt(*f, 1), 0xFFFFFFF0u); },
     1, 0, kBlockDamaged, kErrNotSaveFile},
    {"BlocksOverlap", [](std::string* f) { SetLe32At(f, 20, IndexOf(*f, 1)); }, 1, 0, kBlockRead,
     kErrNotSaveFile},
    {"PayloadSizeTooSmall",
     [](std::string* f) { SetLe32At(f, SizesAt(*f, 2) + 4, Le32At(*f, SizesAt(*f, 2) + 4) - 1); },
     2, 0, kBlockDamaged, 0},
    {"PayloadSizeTooLarge",
     [](std::string* f) { SetLe32At(f, SizesAt(*f, 2) + 4, Le32At(*f, SizesAt(*f, 2) + 4) + 1); },
     2, 0, kBlockDamaged, 0},
    {"HugePayloadFromFewBytes",
     [](std::string* f) { SetLe32At(f, SizesAt(*f, 2) + 4, 0x7FFFFFFF); }, 2, 0, kBlockDamaged, 0},
    {"NotZlib", [](std::string* f) { (*f)[SizesAt(*f, 2) + 8] ^= 0x5A; }, 2, 0, kBlockDamaged, 0},
    {"ZlibChecksum", [](std::string* f) { (*f)[f->size() - 1] ^= 0x01; }, 2, 0, kBlockDamaged, 0},
};

// SaveFile already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedSaveFiles : public SaveFile, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSaveFiles, AreRefusedByReadingAndNeverBuiltOnByWriting) {
  const Damage& d = GetParam();
  Pend(1, Bytes("the first block"));
  // Being last, block 2 is the one hit by rows that cut the file's end or flip its last byte.
  Pend(2, Bytes("the second block, which is the last in the file"));
  ASSERT_EQ(WritePending(path_), 0);
  std::string image = Image();
  d.apply(&image);
  // The damaged bytes now exist twice: the read below uses the copy in memory, the write meets the
  // file on disk.
  WriteFile(path_, image);

  const BlockRead read = ReadBlockOf(image, d.block);
  EXPECT_EQ(read.indexCode, d.indexCode);
  // ReadBlockOf returns before it reads a block when the index is refused, so the status then
  // tells nothing.
  if (d.indexCode == 0) {
    EXPECT_EQ(read.status, d.status);
  }

  // No image holds block 9, so nothing needs replacing and a refusal can come only from the state
  // of the old file.
  Pend(9, Bytes("nine"));
  EXPECT_EQ(WritePending(path_), d.writeCode);
  if (d.writeCode != 0) {
    EXPECT_EQ(Image(), image) << "a refused write leaves the file alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSaveFiles, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.name);
                         });

TEST(SaveFileImages, AnEmptyImageWithoutBytesIsNoSaveFile) {
  // A null pointer with size 0. The Empty row above does not cover this, since std::string::data()
  // is never null.
  const SaveSource nothing = {nullptr, nullptr, 0};
  SaveIndex index;
  EXPECT_EQ(ReadSaveIndex(&nothing, &index), kErrNotSaveFile);
}

// ---- payloads ---------------------------------------------------------------------------------

std::vector<uint8_t> Numbers(int count) { return std::vector<uint8_t>(size_t(count) * 8, 0x11); }

// Each text is a 32-bit length and its bytes, without a terminator: {"ab", ""} gives 4 + 2 + 4 =
// 10 bytes.
std::vector<uint8_t> Strings(const std::vector<std::string>& texts) {
  std::vector<uint8_t> out;
  for (const std::string& t : texts) {
    AppendLe32(&out, uint32_t(t.size()));
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

TEST(VariablePayloads, ArePartedOnlyWhenEveryFieldAgreesWithTheBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int code;
  };
  std::vector<uint8_t> cut = VarPayload(1, {3}, Numbers(3));
  // The size field still says 24 while 23 bytes follow.
  cut.pop_back();
  std::vector<uint8_t> hugeSize = VarPayload(1, {}, Numbers(1));
  // Without dimensions the data size follows the type and the dimension count, at byte 8. Only 8
  // data bytes are present, so the size limit must be tested before the size is compared with the
  // bytes, or the result would be that of cut data.
  StoreLe32(hugeSize.data() + 8, 40000001);
  // Most failing rows break one rule and keep the rest in agreement: nine sizes of 1 still make
  // one element, which has its 8 bytes. The row without room for dimensions announces 8 of them,
  // 32 bytes, with 2 bytes left.
  const Case cases[] = {
      {"an element", VarPayload(1, {}, Numbers(1)), 0},
      {"a 3 x 4 array", VarPayload(2, {3, 4}, Numbers(12)), 0},
      {"strings", VarPayload(3, {2}, Strings({"ab", ""})), 0},
      {"type 0", VarPayload(0, {}, Numbers(1)), kErrInternal},
      {"type 4", VarPayload(4, {}, Numbers(1)), kErrInternal},
      {"nine dimensions", VarPayload(1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, Numbers(1)), kErrInternal},
      {"a zero size", VarPayload(1, {0}, {}), kErrInternal},
      {"a negative size", VarPayload(1, {-2}, Numbers(2)), kErrInternal},
      {"too many elements", VarPayload(1, {4000, 1001}, {}), kErrInternal},
      {"too few numbers", VarPayload(1, {3}, Numbers(2)), kErrInternal},
      {"cut data", cut, kErrInternal},
      {"data above 40,000,000 bytes", hugeSize, kErrSaveDataTooLarge},
      {"a string past the data", VarPayload(3, {1}, {5, 0, 0, 0, 'a'}), kErrInternal},
      {"fewer strings than elements", VarPayload(3, {3}, Strings({"a", "b"})), kErrInternal},
      {"bytes after the strings", VarPayload(3, {1}, {1, 0, 0, 0, 'a', 'b'}), kErrInternal},
      {"no room for the dimensions", {1, 0, 0, 0, 8, 0, 0, 0, 3, 0}, kErrInternal},
      {"four bytes", {1, 0, 0, 0}, kErrInternal},
  };
  for (const Case& c : cases) {
    VariablePayload parsed;
    EXPECT_EQ(ParseVariablePayload(c.payload.data(), c.payload.size(), &parsed), c.code) << c.name;
  }
}

std::vector<uint8_t> LayerBytes(uint32_t recordSize, int32_t width, int32_t height,
                                uint32_t pixelBytes, size_t pixelsPresent) {
  std::vector<uint8_t> out;
  AppendLe32(&out, recordSize);
  AppendLe32(&out, pixelBytes);
  // The record is 1520 bytes long whatever recordSize says, so the field alone can be made wrong.
  std::vector<uint8_t> record(1520, 0);
  StoreLe32(record.data() + 104, uint32_t(width));
  StoreLe32(record.data() + 108, uint32_t(height));
  out.insert(out.end(), record.begin(), record.end());
  // The pixels present are given apart from the declared pixelBytes, so the two can disagree.
  out.resize(out.size() + pixelsPresent, 0x7F);
  return out;
}

TEST(LayerPayloads, ArePartedOnlyWithA1520ByteRecordAndAllItsPixels) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int code;
  };
  // Pixels take 4 bytes each, so 3 x 2 needs 24. The row with 20 declares and holds 20, and fails
  // against the dimensions alone; 8193 x 1 has its full 32772 bytes, and fails on the width alone.
  // In the last row 0xF0, 5 is 1520, with no record behind it.
  const Case cases[] = {
      {"3 x 2", LayerBytes(1520, 3, 2, 24, 24), 0},
      {"record 1519", LayerBytes(1519, 3, 2, 24, 24), kErrSaveLayerDamaged},
      {"pixel bytes disagree", LayerBytes(1520, 3, 2, 20, 20), kErrSaveLayerDamaged},
      {"pixels cut", LayerBytes(1520, 3, 2, 24, 23), kErrSaveLayerDamaged},
      {"pixels left over", LayerBytes(1520, 3, 2, 24, 28), kErrSaveLayerDamaged},
      {"width 0", LayerBytes(1520, 0, 2, 0, 0), kErrSaveLayerDamaged},
      {"negative height", LayerBytes(1520, 3, -2, 24, 24), kErrSaveLayerDamaged},
      {"wider than 8192", LayerBytes(1520, 8193, 1, 32772, 32772), kErrSaveLayerDamaged},
      {"no record", {0xF0, 5, 0, 0, 0, 0, 0, 0}, kErrSaveLayerDamaged},
  };
  for (const Case& c : cases) {
    LayerPayload parsed;
    EXPECT_EQ(ParseLayerPayload(c.payload.data(), c.payload.size(), &parsed), c.code) << c.name;
  }
}

}  // namespace
