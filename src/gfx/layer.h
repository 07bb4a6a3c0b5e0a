// layer.h: the layer record. Every picture a game shows is a Layer attached to a node of the
// layer tree (a folder layer's picture is the composition of its children). In save data a record
// is a 1520-byte block with fixed offsets; the block is written and read field by field here
// (pointer slots are written as 0 and mean nothing when read back).
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectNode;

constexpr size_t kLayerBlockSize = 1520;
constexpr int kLayerNameSize = 261;  // maskName and auxName buffers

struct Layer {                    // offsets are those of the 1520-byte block
  uint8_t isWindowRoot;           // 0: some window uses a node of this record as its root
  uint8_t isTextTarget;           // 1: the record's node is the text box's target
  int32_t changeCount;            // 4: dirty rectangle starts since the last frame reset
  int64_t dirtyLeft;              // 40: inclusive, in this layer's own pixels
  int64_t dirtyTop;               // 48
  int64_t dirtyRight;             // 56
  int64_t dirtyBottom;            // 64
  uint8_t dirtyValid;             // 72
  char* maskName;                 // 76 (pointer): owned 261 bytes; empty = no mask
  int64_t refCount;               // 80: nodes sharing this record
  int64_t x;                      // 88: top-left pixel in the parent folder
  int64_t y;                      // 96
  int32_t width;                  // 104
  int32_t height;                 // 108
  int16_t opacity;                // 112: 0..256
  int16_t maskLevel;              // 114: transition progress, 0..256
  int16_t maskSoftness;           // 116: soft edge width; 256 = hard edge
  uint8_t hasAlpha;               // 118: 1 = the alpha bytes of pixels count
  uint8_t blendMode;              // 119: 0..18
  uint8_t visible;                // 121
  uint32_t* pixels;               // 128 (pointer): width x height, a PixelBuffer
  uint8_t needsCompose;           // 137: something under this folder changed this frame
  uint8_t shrinkInPlace;          // 138
  void* gifFrames;                // 140 (pointer): GIF frame table, owned
  uint8_t tileMip;                // 145: renderer tiles
  uint8_t tileColumns;            // 146
  uint8_t tileRows;               // 147
  int32_t tileBuild[2];           // 148
  int32_t tileWidths[32];         // 156
  int32_t tileHeights[32];        // 284
  int64_t drawValues[4];          // 416: position and scale of the tile drawing
  int64_t tileCaps[2];            // 448
  float storedReals[3];           // 464: kept and saved only
  int32_t storedValue;            // 476: kept and saved only
  int32_t storedColour;           // 480: kept and saved only
  uint8_t storedByte;             // 484: kept and saved only
  char* auxName;                  // 488 (pointer): owned 261 bytes, used by a filter
  int16_t spriteValue;            // 492
  uint32_t textures[256];         // 496 (pointers): renderer tile textures, GPU texture ids
};

// A zero-filled record with the defaults (refCount 1, size 1 x 1, opacity 256, mask level 256,
// visible, stored value 128, stored colour grey); null when memory runs out.
Layer* AllocLayerRecord();
// Releases the record and everything it owns (pixels, names, GIF frames, textures).
void FreeLayerRecord(Layer* layer);

// The 1520-byte block of a record, little-endian at the fixed offsets.
void WriteLayerBlock(const Layer* layer, uint8_t* block);
// Reads the fields of a block into `layer`; pointer fields are set to null.
void ReadLayerBlock(const uint8_t* block, Layer* layer);
