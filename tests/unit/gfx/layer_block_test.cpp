// layer_block_test.cpp: the layer record's defaults and its 1520-byte block, written and read
// field by field at the fixed offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/layer.h"

namespace {

// Builds the value from single bytes, lowest first, so the block is read as little-endian; the
// memcpy then takes the low bytes of `bits`, which lie first on a little-endian host. T can be at
// most 8 bytes wide, and nothing checks that offset + sizeof(T) stays inside the block.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t offset) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t(b[offset + i]) << (8 * i);
  T value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(LayerRecord, ANewRecordHasTheDefaults) {
  Layer* l = AllocLayerRecord();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->refCount, 1);
  EXPECT_EQ(l->width, 1);
  EXPECT_EQ(l->height, 1);
  EXPECT_EQ(l->opacity, 256);
  EXPECT_EQ(l->maskLevel, 256);
  EXPECT_EQ(l->maskSoftness, 0);
  EXPECT_EQ(l->visible, 1);
  EXPECT_EQ(l->storedValue, 128);
  // 8421504 is 0x808080, so each colour byte holds 128, the same number as storedValue.
  EXPECT_EQ(l->storedColour, 8421504);
  EXPECT_EQ(l->pixels, nullptr);
  EXPECT_EQ(l->maskName, nullptr);
  FreeLayerRecord(l);
}

TEST(LayerRecord, TheBlockHoldsEveryFieldAtItsOffsetAndRoundTrips) {
  Layer* l = AllocLayerRecord();
  l->isWindowRoot = 1, l->isTextTarget = 1, l->changeCount = -7;
  // 0x123456789 needs more than 32 bits and -1 needs its sign, so a field written too narrow or
  // without sign extension fails the comparison below.
  l->dirtyLeft = -1, l->dirtyTop = 2, l->dirtyRight = 0x123456789LL, l->dirtyBottom = 4;
  l->dirtyValid = 1, l->refCount = 3, l->x = -40000000000LL, l->y = 96;
  l->width = 640, l->height = 480, l->opacity = 200, l->maskLevel = -5, l->maskSoftness = 256;
  l->hasAlpha = 1, l->blendMode = 18, l->visible = 0, l->needsCompose = 1, l->shrinkInPlace = 1;
  l->tileMip = 2, l->tileColumns = 31, l->tileRows = 30, l->tileBuild[0] = 7, l->tileBuild[1] = -8;
  for (int i = 0; i < 32; ++i) l->tileWidths[i] = 1000 + i, l->tileHeights[i] = -2000 - i;
  for (int i = 0; i < 4; ++i) l->drawValues[i] = -(int64_t(1) << 40) + i;
  l->tileCaps[0] = 4096, l->tileCaps[1] = 2048;
  l->storedReals[0] = 1.5f, l->storedReals[1] = -2.25f, l->storedReals[2] = 1e-3f;
  l->storedValue = 99, l->storedColour = 0x123456, l->storedByte = 200, l->spriteValue = -300;
  l->pixels = reinterpret_cast<uint32_t*>(l);  // pointers are never written
  l->textures[5] = 77;

  // The filler shows gaps: a byte the writer skipped would stay 0xEE here but 0 in `again`, and
  // the final comparison would fail.
  std::vector<uint8_t> b(kLayerBlockSize, 0xEE);
  WriteLayerBlock(l, b.data());
  struct Field {
    size_t offset;
    int64_t value;
    int width;
  };
  // Arrays are checked at their first and last elements: tileWidths starts at 156, so element 31
  // lies at 156 + 4 * 31 = 280 and holds 1000 + 31.
  const Field kFields[] = {
      {0, 1, 1},     {1, 1, 1},     {4, -7, 4},     {40, -1, 8},  {48, 2, 8},   {56, 0x123456789LL, 8},
      {64, 4, 8},    {72, 1, 1},    {76, 0, 4},     {80, 3, 8},   {88, -40000000000LL, 8}, {96, 96, 8},
      {104, 640, 4}, {108, 480, 4}, {112, 200, 2},  {114, -5, 2}, {116, 256, 2}, {118, 1, 1},
      {119, 18, 1},  {121, 0, 1},   {128, 0, 4},    {137, 1, 1},  {138, 1, 1},   {140, 0, 4},
      {145, 2, 1},   {146, 31, 1},  {147, 30, 1},   {148, 7, 4},  {152, -8, 4},  {156, 1000, 4},
      {280, 1031, 4}, {284, -2000, 4}, {408, -2031, 4}, {416, -(int64_t(1) << 40), 8},
      {440, -(int64_t(1) << 40) + 3, 8}, {448, 4096, 8}, {456, 2048, 8}, {476, 99, 4},
      {480, 0x123456, 4}, {484, 200, 1}, {488, 0, 4}, {492, -300, 2}, {496 + 4 * 5, 0, 4},
  };
  for (const Field& f : kFields) {
    // One-byte fields are read unsigned, so storedByte compares as 200; wider ones are read
    // signed, so maskLevel compares as -5.
    int64_t got = f.width == 1 ? At<uint8_t>(b, f.offset)
                : f.width == 2 ? At<int16_t>(b, f.offset)
                : f.width == 4 ? At<int32_t>(b, f.offset)
                               : At<int64_t>(b, f.offset);
    EXPECT_EQ(got, f.value) << "offset " << f.offset;
  }
  EXPECT_EQ(At<float>(b, 464), 1.5f);
  EXPECT_EQ(At<float>(b, 468), -2.25f);
  EXPECT_EQ(At<float>(b, 472), 1e-3f);

  Layer back;
  // Starting from 0x77 bytes proves that the reader itself clears the pointers and the texture
  // numbers.
  memset(&back, 0x77, sizeof back);
  ReadLayerBlock(b.data(), &back);
  EXPECT_EQ(back.pixels, nullptr);
  EXPECT_EQ(back.maskName, nullptr);
  EXPECT_EQ(back.textures[5], 0u);
  EXPECT_EQ(back.x, l->x);
  EXPECT_EQ(back.opacity, 200);
  EXPECT_EQ(back.storedReals[2], 1e-3f);
  std::vector<uint8_t> again(kLayerBlockSize);
  WriteLayerBlock(&back, again.data());
  EXPECT_EQ(again, b);
  // Neither value names a real buffer or texture, so both are emptied before the record is
  // released.
  l->pixels = nullptr;
  l->textures[5] = 0;
  FreeLayerRecord(l);
}

}  // namespace
