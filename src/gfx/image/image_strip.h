// image_strip.h: the image strip, a file of JPEG frames with optional alpha planes, of which
// the engine holds one at a time and shows one frame in a layer on request. The commands
// ImageStripLoad, ImageStripFree and ImageStripGet (gfx/layer_commands.h) sit on these calls.
//
// File layout, little-endian 32-bit fields:
//   0   8 bytes, not read          16, 20, 24  three values the scripts may query
//   8   frame count n              28  4 bytes, not read
//   12  alpha flag (1 = every frame has an alpha plane)
//   32  n frame offsets (from the file start), then n colour block lengths, then n alpha
//       block lengths. Frame i: a colour JPEG at its offset, its alpha JPEG (one component)
//       right after it. Both blocks are scrambled by StripMask.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kStripHeaderSize = 32;

// The mask byte k of a block is combined with (exclusive or); it repeats every 16 bytes.
inline uint8_t StripMask(size_t k) { return uint8_t(0x5A + 37 * (k % 16)); }
// Scrambles or unscrambles a block in place (the same operation both ways).
void ScrambleStripBlock(uint8_t* block, size_t length);

// Releases the held strip, reads `name` (Shift-JIS as a script gave it; lower-cased, slashes
// turned into backslashes) through the game-file loader and unscrambles every block. 0, or -1
// after reporting 104010 with the name (a file that cannot be read, whose header or tables lie
// outside it, or with a block outside the part after the tables). A refused file leaves no
// strip held.
int LoadImageStrip(const char* name);
// Releases the held strip (the header values stay readable).
void FreeImageStrip();
// Frames of the held strip; 0 when none is held.
int ImageStripFrameCount();
// The value at offset 16, 20 or 24 of the last strip header accepted; 0 before any.
int32_t ImageStripHeaderValue(int offset);

// Frame `frame` of the held strip, clamped to its frames: its colour JPEG, its alpha JPEG (one
// component; used only when withAlpha) and the strip's file name for reports. False when no
// strip is held or it has no frames.
struct StripFrameBlocks {
  const uint8_t* colour;
  size_t colourLength;
  const uint8_t* alpha;
  size_t alphaLength;
  bool withAlpha;
  const char* name;
};
bool ImageStripFrameBlocks(int64_t frame, StripFrameBlocks* out);
