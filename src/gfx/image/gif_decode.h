// gif_decode.h: our GIF reader. Every image of the file is kept, as colour indices with its
// colour table and timing, in a frame table that belongs to the picture record; the picture
// itself shows the first frame at its place on the logical screen.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedPicture;

// One frame: this 1024-byte header, then width x height colour indices, row by row.
struct GifFrame {
  int32_t left;              // 0: place on the logical screen
  int32_t top;               // 4
  int32_t width;             // 8
  int32_t height;            // 12
  int32_t disposal;          // 16: disposal method of the graphic control extension
  int32_t transparent;       // 20: 1 = pixels of transparentIndex are see-through
  int32_t delay;             // 24: hundredths of a second
  int32_t transparentIndex;  // 28
  int32_t loopCount;         // 32: from the application extension read before the frame
  uint8_t unused36[28];      // 36
  uint8_t colours[768];      // 64: the frame's colour table, 256 R, G, B triplets
  uint8_t unused832[192];    // 832
};
static_assert(sizeof(GifFrame) == 1024, "the frame header is 1024 bytes");

inline uint8_t* GifFrameIndices(GifFrame* frame) { return reinterpret_cast<uint8_t*>(frame + 1); }

constexpr int kGifFrameSlots = 8192;
// Frame pointers in file order; the first null slot ends the list.
struct GifFrameTable {
  GifFrame* frames[kGifFrameSlots];
};

// Frees the frames and the table (`table` is a GifFrameTable or null).
void FreeGifFrameTable(void* table);
// Frames in the table (0 for null).
int GifFrameCount(const void* table);

// Decodes a whole GIF file image: the frames go into the record's frame table (made on the
// first GIF load into the record; frames of an earlier load are freed first), the picture
// gets the logical screen size and shows the first frame. hasAlpha follows the transparency
// flag of the last graphic control extension. Frames past the table's 8192 slots are read
// over and not kept. 0, or -1 after a report: 100091 a screen or frame size outside 1..8192
// (frames may be empty), 100215 a malformed file, 100010 no memory.
int DecodeGif(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture);
