// Data appended to the engine binary: the stamped slot, the "QSER" block and the screen-saver
// preview picture.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/appended_data.h"
#include "support/run_program.h"

namespace {

// Checks how data behind the engine binary is located and how a preview bitmap becomes BGRA
// pixels. The helpers build byte images field by field; the slot and picture tests pass them in
// memory, while the block test writes each to a temporary file. One test instead searches the
// running test program, read through /proc/self/exe.
std::string Le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Sixteen bytes in all: the tag and three 32-bit numbers.
std::string QserBlock(uint32_t base, uint32_t preview) {
  return "QSER" + Le32(base) + Le32(preview) + Le32(0);
}

TEST(StampSlot, ThisBinaryIsUnstampedAndItsSlotIsFoundOnce) {
  EXPECT_EQ(StampedSize(), kUnstampedSize);
  std::string image = ReadFile("/proc/self/exe");
  // The result is the offset of the four bytes behind the marker, not of the marker itself.
  int64_t slot = FindStampSlot(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  ASSERT_GT(slot, 0);
  uint32_t value;
  // Copied with memcpy because the offset need not be aligned for a 32-bit read.
  memcpy(&value, image.data() + slot, 4);
  EXPECT_EQ(value, kUnstampedSize);
}

TEST(StampSlot, AMissingOrRepeatedMarkerIsNotASlot) {
  // Joined from two pieces so that no literal here holds the whole marker. A second copy in this
  // binary would make the search of the test above return -1.
  std::string marker = std::string("QALMIR:") + "STAMPSLOT";
  std::string once = "xx" + marker + Le32(4) + "yy";
  std::string twice = once + once;
  auto find = [](const std::string& s) {
    return FindStampSlot(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // Two bytes of "xx" and the 16 bytes of the marker.
  EXPECT_EQ(find(once), 2 + 16);
  EXPECT_EQ(find(twice), -1);
  EXPECT_EQ(find("no marker here"), -1);
  EXPECT_EQ(find(once.substr(0, 2 + 16 + 2)), -1) << "a marker without its four bytes";
}

TEST(AppendedBlock, IsReadOnlyForAStampedSizeThatDiffersFromTheFile) {
  TempDir dir;
  std::string body(1000, 'E');
  std::string path = dir / "engine";
  struct Case {
    std::string file;
    // The offset at which the block is expected; body is 1000 bytes long, so a stamp of 1000
    // points right behind it.
    int64_t stamped;
    bool found, appended;
  } cases[] = {
      {body + QserBlock(16, 0) + "PACK", 1000, true, true},
      {"xxxx" + QserBlock(16, 0), kUnstampedSize, false, false},  // 4: never looks
      {body + QserBlock(16, 0), 0, false, false},                 // no stamp
      {body + "QSEX" + Le32(16) + Le32(0) + Le32(0), 1000, false, false},
      {body, 1000, false, false},                        // stamped, nothing appended
      {body + QserBlock(16, 0), 5000, false, false},     // beyond the end
  };
  for (const Case& c : cases) {
    WriteFile(path, c.file);
    AppendedInfo info = ReadAppendedData(path.c_str(), c.stamped);
    EXPECT_EQ(info.fileSize, int64_t(c.file.size()));
    EXPECT_EQ(info.blockFound, c.found) << c.stamped;
    EXPECT_EQ(info.dataAppended, c.appended) << c.stamped;
    if (c.found) {
      EXPECT_EQ(info.appendedBase, 16);
    }
  }
}

// A 24-bit bitmap file whose rows are exactly width * 3 bytes.
std::string PreviewBitmap(int width, int height, uint8_t firstRowBlue) {
  // No padding is added: 5 pixels take 15 bytes, where a standard bitmap row would be filled up to
  // 16.
  std::string pixels;
  int rows = height < 0 ? -height : height;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) pixels += std::string{char(y == 0 ? firstRowBlue : 1), 2, 3};
  // 54 is the 14-byte file header and the 40-byte info header, and so the offset of the pixels.
  std::string header = "BM" + Le32(uint32_t(54 + pixels.size())) + Le32(0) + Le32(54);
  header += Le32(40) + Le32(uint32_t(width)) + Le32(uint32_t(height)) + std::string{1, 0, 24, 0};
  // Fills up the info header: 16 bytes are written above, and 16 + 24 = 40.
  header += std::string(24, '\0');
  return header + pixels;
}

TEST(PreviewPicture, HonoursTheRowOrderAndRefusesShortData) {
  int width = 0, height = 0;
  std::string bgra;
  std::string bottomUp = PreviewBitmap(5, 3, 9);  // the first stored row is the bottom one
  ASSERT_TRUE(DecodePreviewPicture(reinterpret_cast<const uint8_t*>(bottomUp.data()),
                                   bottomUp.size(), &width, &height, &bgra));
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  // The output runs from the top row down with 4 bytes per pixel, so the first stored row lands in
  // row 2, at byte 2 * 5 * 4 = 40.
  EXPECT_EQ(uint8_t(bgra[(2 * 5) * 4]), 9) << "bottom row";
  EXPECT_EQ(uint8_t(bgra[3]), 0xFF) << "opaque";
  std::string topDown = PreviewBitmap(5, -3, 9);
  ASSERT_TRUE(DecodePreviewPicture(reinterpret_cast<const uint8_t*>(topDown.data()),
                                   topDown.size(), &width, &height, &bgra));
  EXPECT_EQ(uint8_t(bgra[0]), 9) << "top row";
  std::string cut = bottomUp.substr(0, bottomUp.size() - 1);
  EXPECT_FALSE(DecodePreviewPicture(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(),
                                    &width, &height, &bgra));
  std::string huge = PreviewBitmap(1, 1, 0);
  // Byte 18 is the width field. Three bytes per pixel at this width exceed 32 bits, while only 3
  // bytes of pixels are present.
  huge.replace(18, 4, Le32(0x7FFFFFFF));
  EXPECT_FALSE(DecodePreviewPicture(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(),
                                    &width, &height, &bgra));
}

}  // namespace
