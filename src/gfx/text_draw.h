// text_draw.h: writing one rasterised character into a layer's pixels: the vertical colour
// gradient, one-bit and anti-aliased drawing (4 x 4 ink counts), and the two blends (replace the
// character box, or draw over it). The glyph comes in as the one-bit cell bitmap the font code
// fills (fonts.h); this file knows nothing of fonts.
#pragma once

#include <cstddef>
#include <cstdint>

struct Layer;

// A one-bit, top-down bitmap of cell x cell pixels, most significant bit first in each byte;
// ink is a 0 bit (the bitmap is cleared to white before the character is drawn in black).
struct GlyphBitmap {
  const uint8_t* bits;
  int cell;           // side in pixels; a multiple of 32
  size_t rowBytes;    // bytes per row (cell / 8)
};

// How a character is drawn. Colours are R x 65536 + G x 256 + B; a bottom colour of -1 is the
// top colour (a flat character).
struct GlyphStyle {
  int32_t topColour;
  int32_t bottomColour;
  int size;            // the character box's width in pixels; the glyph's rows are in `size` units
  int height;          // the box's height: the rows drawn
  bool antialias;      // the bitmap holds the glyph at four times the size
  bool blend;          // draw over the layer's pixels instead of replacing the box
};

// Draws the glyph with its top-left corner at (x, y) of the layer. Nothing is drawn unless the
// whole character box (size x height) lies inside the layer. Sets the layer's hasAlpha. Marks
// nothing: the caller marks the layer once per character.
void DrawGlyph(Layer* layer, const GlyphBitmap& glyph, const GlyphStyle& style, int x, int y);

// The colour of output row r of `rows` rows (0 <= r < rows), per channel from top to bottom.
uint32_t GlyphRowColour(int32_t topColour, int32_t bottomColour, int r, int rows);

// The alpha of an anti-aliased pixel with n of its 16 sub-pixels inked: 16 n, and 255 for 16.
inline uint8_t CoverageAlpha(int inked) { return inked >= 16 ? 255 : uint8_t(16 * inked); }
