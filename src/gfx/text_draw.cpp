// text_draw.cpp: one character's pixels. Each output row takes its colour from the gradient and
// its glyph row (or four glyph rows, anti-aliased) from the cell bitmap scaled to the box's
// height; ink is counted a byte at a time through a table of the 0 bits in each half-byte.
#include "gfx/text_draw.h"

#include <algorithm>

#include "gfx/layer.h"

namespace {

// For each byte: the number of 0 bits (ink) in its high half (bits 4..7) and its low half.
struct InkTable {
  uint8_t high[256], low[256];
  constexpr InkTable() : high(), low() {
    for (int b = 0; b < 256; ++b) {
      for (int bit = 0; bit < 4; ++bit) {
        high[b] += ((b >> (4 + bit)) & 1) ? 0 : 1;
        low[b] += ((b >> bit) & 1) ? 0 : 1;
      }
    }
  }
};
constexpr InkTable kInk;

int Channel(int32_t colour, int shift) { return (colour >> shift) & 0xFF; }

bool InkAt(const GlyphBitmap& glyph, int row, int column) {
  const uint8_t byte = glyph.bits[size_t(row) * glyph.rowBytes + size_t(column >> 3)];
  return ((byte >> (7 - (column & 7))) & 1) == 0;
}

uint32_t BlendOver(uint32_t old, uint32_t colour, int a) {
  const int oldAlpha = int(old >> 24);
  const int alpha = oldAlpha + a - (((a + 1) * oldAlpha) >> 8);
  uint32_t out = uint32_t(alpha) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const int o = int((old >> shift) & 0xFF), c = int((colour >> shift) & 0xFF);
    out |= uint32_t(o + (c - o) * (a + 1) / (alpha + 1)) << shift;
  }
  return out;
}

// One output row drawn from glyph row `source` at plain size: `size` pixels.
void DrawPlainRow(uint32_t* row, const GlyphBitmap& glyph, int source, int size, uint32_t colour,
                  bool blend) {
  for (int i = 0; i < size; ++i) {
    const bool ink = InkAt(glyph, source, i);
    if (ink) {
      row[i] = 0xFF000000u | colour;
    } else if (!blend) {
      row[i] = 0xFF000000u;
    }
  }
}

// One output row from the four glyph rows starting at `source`: `pixels` output pixels, each
// covering 4 x 4 bitmap pixels; rows past the bitmap hold no ink.
void DrawAntialiasedRow(uint32_t* row, const GlyphBitmap& glyph, int source, int pixels,
                        uint32_t colour, bool blend) {
  const int lastRow = std::min(source + 4, glyph.cell);
  for (int pair = 0; pair < (pixels + 1) / 2; ++pair) {
    int left = 0, right = 0;
    for (int r = source; r < lastRow; ++r) {
      const uint8_t byte = glyph.bits[size_t(r) * glyph.rowBytes + size_t(pair)];
      left += kInk.high[byte];
      right += kInk.low[byte];
    }
    const int counts[2] = {left, right};
    for (int half = 0; half < 2; ++half) {
      const int i = 2 * pair + half;
      if (i >= pixels) break;
      const int a = CoverageAlpha(counts[half]);
      row[i] = blend ? BlendOver(row[i], colour, a) : (uint32_t(a) << 24 | colour);
    }
  }
}

}  // namespace

uint32_t GlyphRowColour(int32_t topColour, int32_t bottomColour, int r, int rows) {
  if (bottomColour == -1) bottomColour = topColour;
  if (rows <= 1) return uint32_t(topColour) & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int top = Channel(topColour, shift), bottom = Channel(bottomColour, shift);
    out |= uint32_t(top + (bottom - top) * r / (rows - 1)) << shift;
  }
  return out;
}

void DrawGlyph(Layer* layer, const GlyphBitmap& glyph, const GlyphStyle& style, int x, int y) {
  if (!layer) return;
  layer->hasAlpha = 1;
  const int s = style.size, rows = style.height;
  if (!layer->pixels || s <= 0 || rows <= 0 || !glyph.bits) return;
  if (x < 0 || y < 0 || int64_t(x) + s - 1 >= layer->width ||
      int64_t(y) + rows - 1 >= layer->height)
    return;
  // Output row r samples glyph row 100 r / (100 rows / s): the glyph's s rows stretched or
  // squeezed to the box's height. A box far flatter than the glyph (100 rows < s) still steps
  // by one row rather than dividing by zero.
  const int step = std::max(1, 100 * rows / s);
  // Anti-aliased rows are 2 x ceil(s / 2) pixels, one more than the box when s is odd; the last
  // one is kept inside the layer's row.
  const int pixels = style.antialias ? std::min(2 * ((s + 1) / 2), layer->width - x) : s;
  for (int r = 0; r < rows; ++r) {
    const int source = (style.antialias ? 400 : 100) * r / step;
    if (source >= glyph.cell) continue;
    uint32_t* row = layer->pixels + size_t(y + r) * size_t(layer->width) + size_t(x);
    const uint32_t colour = GlyphRowColour(style.topColour, style.bottomColour, r, rows);
    if (style.antialias) {
      DrawAntialiasedRow(row, glyph, source, pixels, colour, style.blend);
    } else {
      DrawPlainRow(row, glyph, source, s, colour, style.blend);
    }
  }
}
