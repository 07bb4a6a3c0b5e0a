// image_strip.h: the image strip, a file of JPEG frames with optional alpha planes, of which
// the engine holds one at a time and shows one frame in a layer on request. The commands
// ImageStripLoad, ImageStripFree and ImageStripGet (command_handlers.h) sit on these calls.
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

struct ObjectNode;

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

// Shows a frame of the held strip in the plain layer of `node`: with no strip held nothing
// happens. The frame number is clamped to the strip's frames; the layer's hasAlpha follows
// the alpha flag; the colour JPEG is decoded into the picture (reallocated, with MarkInParent
// before and after, only when the size differs), the alpha plane into its alpha bytes where
// the two overlap, and the layer is marked changed. 0, or -1 after a report (100210 a block
// libjpeg refuses, 100091 a frame over 8192, 100010 no memory).
int ShowImageStripFrame(ObjectNode* node, int64_t frame);
