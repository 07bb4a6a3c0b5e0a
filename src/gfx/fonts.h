// fonts.h: the installed fonts and the rasterising of one character into a text slot's one-bit
// cell bitmap. fontconfig lists the families and maps the Windows face names games ask for to
// installed faces (data/fonts/qalmir-fonts.conf); FreeType draws the glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// The inventory of installed font families, numbered 1..N in order of family name (byte order of
// the UTF-8 names), so a machine gives the same numbers on every run.

struct InstalledFont {
  std::string faceName;                 // Shift-JIS, the name scripts use and read back
  uint8_t proportional;                 // 1 variable pitch, 0 fixed (monospaced or dual width)
  uint8_t notJapanese;                  // 0 when the family covers Japanese, else 1
  std::string family;                   // UTF-8 family name, as fontconfig knows it
  std::vector<std::string> otherNames;  // Shift-JIS names of the family in other languages
};

// Lists the installed families once (later calls do nothing) and loads the engine's font
// configuration on top of the system's. Returns the number of families; 0 when fontconfig
// cannot start or nothing is installed (then every font number is refused).
int BuildFontInventory();
// Drops the inventory, the faces and the font configuration; the next BuildFontInventory starts
// again (a cell made before makes its objects anew). Runs at exit as well.
void ShutdownFonts();

int FontCount();                                // N
const InstalledFont* FontByNumber(int number);  // font 1..N, else nullptr
// The font a face name selects: the first font whose face name (or one of its other names) is
// exactly `faceNameSjis`; else the first installed face the engine's font configuration puts in
// its place ("ＭＳ ゴシック" -> IPAGothic); else 0 (generic names such as "sans-serif" too).
int FindFontByName(const char* faceNameSjis);
// The default face of a text slot: the first installed of "ＭＳ ゴシック", "標準ゴシック",
// "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝"; when none is, font 1 (the first listed).
int DefaultFontNumber();
// Checks a font number a command was given: below 1 reports 101010, above N 101240 (both with
// the command's and the argument's names, stop flag 1). 0, or -1 after the report.
int CheckFontNumber(int64_t number, const char* command, const char* argument);

// ---------------------------------------------------------------------------------------------
// Rasterising

// The side of the square cell for character size s: 4s rounded down to a multiple of 32, plus
// 64, so a glyph drawn at four times the size always fits.
inline int FontCellSide(int size) { return (4 * size) / 32 * 32 + 64; }

struct FontFace;  // an opened face (fonts internals)

// A text slot's raster objects: the cell bitmap and the face it was made for. The bitmap is
// `side` rows of `stride` bytes, top-down, leftmost pixel in the high bit; a 1 bit is blank, a
// 0 bit is ink. The slot keeps its face and bitmap while font, size, bold and anti-aliasing
// stay the same; only the bits are cleared per character.
struct FontCell {
  int font = 0;           // what the objects were made for; 0: nothing yet
  int size = -1;
  int bold = -1;
  int fontHeight = -1;    // the glyph's cell height: 4 x size anti-aliased, else size
  int side = 0;           // FontCellSide(size)
  int stride = 0;         // side / 8
  uint8_t* bits = nullptr;
  FontFace* face = nullptr;      // the family's regular or bold face
  uint8_t embolden = 0;          // the face is thickened in place of a missing bold face
  int ascent = 0;                // baseline row at fontHeight, from the family's face
  const char* drawnFamily = "";  // family of the face that drew the last character (UTF-8);
                                 // another one when the font lacks the character
  uint32_t made = 0;             // the font module's set-up the face belongs to
};

// Frees a cell's bitmap (faces stay with the font module); the cell is then as new.
void ReleaseFontCell(FontCell* cell);

inline bool FontCellInk(const FontCell* cell, int x, int y) {
  return !(cell->bits[size_t(y) * size_t(cell->stride) + size_t(x >> 3)] & (0x80 >> (x & 7)));
}

struct GlyphMeasure {
  int advance;    // pixels the pen moves on
  int inkHeight;  // rows the character takes
};

// Puts the first character of `text` (one byte, or two after a Shift-JIS lead byte) into the
// cell, drawn with font `font` at the cell's top left with its baseline at `ascent`: at four
// times `size` when `antialias` is 1, else at `size`; `bold` asks for weight 700. A character
// the font lacks is drawn from an installed face that has it; one no face has stays blank.
// Measures (not depending on colours, blending or thickening):
//  - proportional font: X = the rightmost ink column, Y = the first ink row (no ink: X = 0 and
//    Y = side); anti-aliased: advance = min(size, X/4 + 4), inkHeight = min(height,
//    (side - Y)/4 + 4); at plain size the ink positions count four times (advance =
//    min(size, X + 4), inkHeight = min(height, (side - 4Y)/4 + 4)), the same measure of the
//    same glyph;
//  - fixed pitch: advance = size/2 for a one-byte character, size for a two-byte one;
//    inkHeight = height.
// size and height are taken within 0..256; size 0 draws nothing. Returns 0, or -1 after a
// report (102040 no such font or a face that cannot be opened, 100010 no memory for the
// bitmap), with the measures 0 and nothing drawn.
int RasteriseChar(FontCell* cell, int font, const char* text, int size, int height, int bold,
                  int antialias, GlyphMeasure* out);
