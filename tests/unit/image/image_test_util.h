// image_test_util.h: a headless engine with an empty game folder for the image tests, pixel
// helpers, and small writers of the formats the tests build their inputs in (BMP, GIF with a
// plain LZW encoder, image strips).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/image/image_decode.h"
#include "support/engine_fixture.h"
#include "storage/loader.h"
#include "storage/pack_directory.h"
#include "support/run_program.h"

namespace image_test {

// A file or folder under tests/fixtures (the public PngSuite and GIF suite files the tests read
// are copied there with their licence notes).
inline std::string Fixture(const std::string& relative) {
  return std::string(QALMIR_FIXTURES_DIR) + "/" + relative;
}

// A pixel value as the picture holds it: bytes B, G, R, A.
constexpr uint32_t Px(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

inline std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string Le32(uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
inline void Put32(std::string* bytes, size_t offset, uint32_t v) {
  bytes->replace(offset, 4, Le32(v));
}

inline const uint8_t* U8(const std::string& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

// A headless engine whose game folder is a fresh temporary folder. Starting and stopping the
// headless engine resets the loader's sources, the pack directory, the layer tree and the image
// strip.
class ImageTest : public HeadlessEngine {
 protected:
  void SetUp() override {
    HeadlessEngine::SetUp();
    gEngine.exeDir = game.path + "/";
  }
  void TearDown() override {
    FreeDecodedPicture(&picture);
    HeadlessEngine::TearDown();
  }

  // Writes a loose file of the game, with its folders.
  void AddFile(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(game / name).parent_path());
    WriteFile(game / name, bytes);
  }

  // LoadImageFile into `picture`; the result, with the code of the last report in `code`
  // (0 when the load made none).
  int Load(const char* name) {
    int before = GetErrorReports().count;
    int result = LoadImageFile(&picture, name, "LayerSet");
    code = GetErrorReports().count == before ? 0 : GetErrorReports().lastCode;
    return result;
  }
  // DecodeImage of a file image, the same way.
  int Decode(const std::string& bytes, int fileType) {
    int before = GetErrorReports().count;
    int result = DecodeImage(U8(bytes), bytes.size(), fileType, "test", "LayerSet", &picture);
    code = GetErrorReports().count == before ? 0 : GetErrorReports().lastCode;
    return result;
  }
  uint32_t At(int x, int y) const { return picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)]; }

  TempDir game;
  DecodedPicture picture;
  int code = 0;
};

// ---- BMP ------------------------------------------------------------------------------------

// A bottom-up BMP with a 40-byte information header. Rows are given top-down, each exactly as
// the file stores it without padding; the writer pads rows to 4 bytes. The colours-used field
// is the palette's size when that is below 2^bitCount (-1), else 0, or `coloursUsed`.
inline std::string MakeBmp(int32_t width, int32_t height, int bitCount,
                           const std::vector<uint32_t>& palette,
                           const std::vector<std::string>& rowsTopDown, int64_t coloursUsed = -1) {
  if (coloursUsed < 0) coloursUsed = palette.size() < (size_t(1) << bitCount) ? palette.size() : 0;
  const size_t rowBytes = (size_t(width) * size_t(bitCount) + 31) / 32 * 4;
  const uint32_t offset = uint32_t(54 + 4 * palette.size());
  std::string pixels;
  for (size_t r = rowsTopDown.size(); r-- > 0;) {
    std::string row = rowsTopDown[r];
    row.resize(rowBytes, '\0');
    pixels += row;
  }
  std::string bytes = "BM" + Le32(uint32_t(offset + pixels.size())) + Le32(0) + Le32(offset);
  bytes += Le32(40) + Le32(uint32_t(width)) + Le32(uint32_t(height)) + Le16(1) +
           Le16(uint16_t(bitCount)) + Le32(0) + Le32(uint32_t(pixels.size())) + Le32(2835) +
           Le32(2835) + Le32(uint32_t(coloursUsed)) + Le32(0);
  for (uint32_t entry : palette) bytes += Le32(entry);  // B, G, R, reserved
  return bytes + pixels;
}

// ---- GIF ------------------------------------------------------------------------------------

// LZW data of `indices` that only ever uses literal codes: a clear code before the table
// could grow into a wider code, so every code has minimumCodeSize + 1 bits.
inline std::string GifLzwData(const std::vector<uint8_t>& indices, int minimumCodeSize) {
  const int clear = 1 << minimumCodeSize, width = minimumCodeSize + 1;
  std::vector<int> codes{clear};
  int sinceClear = 0;
  for (uint8_t index : indices) {
    if (sinceClear == clear - 2) {
      codes.push_back(clear);
      sinceClear = 0;
    }
    codes.push_back(index);
    ++sinceClear;
  }
  codes.push_back(clear + 1);
  std::string packed;
  uint32_t bits = 0;
  int count = 0;
  for (int code : codes) {
    bits |= uint32_t(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(char(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed.push_back(char(bits & 0xFF));
  std::string out(1, char(minimumCodeSize));
  for (size_t i = 0; i < packed.size(); i += 255) {
    std::string block = packed.substr(i, 255);
    out += char(block.size()) + block;
  }
  return out + '\0';
}

// Colour table bytes for `colours` (0xRRGGBB), padded to 2^(bits + 1) entries.
inline std::string GifColourTable(const std::vector<uint32_t>& colours, int bits) {
  std::string table;
  for (size_t i = 0; i < (size_t(2) << bits); ++i) {
    uint32_t c = i < colours.size() ? colours[i] : 0;
    table += {char(c >> 16), char((c >> 8) & 0xFF), char(c & 0xFF)};
  }
  return table;
}

inline std::string GifHeader(int width, int height, const std::vector<uint32_t>& globalColours,
                             int bits = 7) {
  std::string head = "GIF89a" + Le16(uint16_t(width)) + Le16(uint16_t(height));
  if (globalColours.empty()) return head + std::string("\0\0\0", 3);
  head += {char(0x80 | 0x70 | bits), 0, 0};
  return head + GifColourTable(globalColours, bits);
}

inline std::string GifControl(int disposal, bool transparent, int delay, int transparentIndex) {
  std::string block = "!\xF9\x04";
  block += char((disposal << 2) | (transparent ? 1 : 0));
  return block + Le16(uint16_t(delay)) + char(transparentIndex) + '\0';
}

inline std::string GifLoop(int loops) {
  return std::string("!\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le16(uint16_t(loops)) + '\0';
}

// An image descriptor with its data. `indices` are in display order; with `interlaced` they
// are written in the four-pass row order.
inline std::string GifImage(int left, int top, int width, int height,
                            const std::vector<uint8_t>& indices, bool interlaced = false,
                            const std::vector<uint32_t>& localColours = {}, int bits = 7) {
  std::string block(1, ',');
  block.append(Le16(uint16_t(left))).append(Le16(uint16_t(top)));
  block.append(Le16(uint16_t(width))).append(Le16(uint16_t(height)));
  char packed = char((interlaced ? 0x40 : 0) | (localColours.empty() ? 0 : 0x80 | bits));
  block += packed;
  if (!localColours.empty()) block += GifColourTable(localColours, bits);
  std::vector<uint8_t> stream;
  if (interlaced) {
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = starts[pass]; y < height; y += steps[pass])
        stream.insert(stream.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
  } else {
    stream = indices;
  }
  return block + GifLzwData(stream, 8);
}

// ---- image strips ---------------------------------------------------------------------------

// The scrambling mask of strip blocks, written out independently of the engine's.
inline uint8_t ExpectedStripMask(size_t k) { return uint8_t((0x5A + 37 * (k % 16)) % 256); }

struct StripFrame {
  std::string colour, alpha;  // plain JPEG files
};

// An image-strip file holding `frames`, each block scrambled.
inline std::string MakeStrip(const std::vector<StripFrame>& frames, int alphaFlag,
                             int32_t v16 = 0, int32_t v20 = 0, int32_t v24 = 0) {
  const size_t n = frames.size();
  std::string head = "QSTRIP01" + Le32(uint32_t(n)) + Le32(uint32_t(alphaFlag)) +
                     Le32(uint32_t(v16)) + Le32(uint32_t(v20)) + Le32(uint32_t(v24)) + Le32(0);
  std::string offsets, colourLengths, alphaLengths, body;
  size_t position = 32 + 12 * n;
  for (const StripFrame& frame : frames) {
    offsets += Le32(uint32_t(position));
    colourLengths += Le32(uint32_t(frame.colour.size()));
    alphaLengths += Le32(uint32_t(frame.alpha.size()));
    for (const std::string* block : {&frame.colour, &frame.alpha}) {
      std::string scrambled = *block;
      for (size_t k = 0; k < scrambled.size(); ++k) scrambled[k] = char(scrambled[k] ^ ExpectedStripMask(k));
      body += scrambled;
      position += scrambled.size();
    }
  }
  return head + offsets + colourLengths + alphaLengths + body;
}

}  // namespace image_test
