// fonts_raster.cpp: one character into a text slot's one-bit cell bitmap. FreeType opens the
// family's face, sizes it so that ascent plus descent is the cell height (as a Windows font of
// that height is), and renders the glyph in monochrome; a character the face lacks comes from
// the face fontconfig finds for it.
#include <cstdlib>
#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "gfx/fonts_internal.h"
#include "platform/platform.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace {

constexpr int kMaxSize = 256;
constexpr int kWeightThickened = FC_WEIGHT_DEMIBOLD;  // a bold request below this is thickened

FT_Library Library() {
  if (!gFonts.library && FT_Init_FreeType(&gFonts.library) != 0) gFonts.library = nullptr;
  return gFonts.library;
}

FontFace* OpenFace(const std::string& file, int index, const char* family) {
  const std::string key = file + '\n' + std::to_string(index);
  auto at = gFonts.faces.find(key);
  if (at != gFonts.faces.end()) return at->second;
  FT_Library library = Library();
  FT_Face ft;
  if (!library || FT_New_Face(library, file.c_str(), index, &ft) != 0) return nullptr;
  if (!FT_IS_SCALABLE(ft) && ft->num_fixed_sizes < 1) {
    FT_Done_Face(ft);
    return nullptr;
  }
  FontFace* face = new FontFace;
  face->ft = ft;
  face->family = family;
  gFonts.faces.emplace(key, face);
  return face;
}

// Sizes a face for a cell height: a scalable face so that its Windows ascent plus descent (the
// OS/2 table's, else the face's own) make `height` pixels, a bitmap face to its nearest strike.
bool SizeFace(FontFace* face, int height) {
  if (face->pixelHeight == height) return true;
  FT_Face ft = face->ft;
  if (FT_IS_SCALABLE(ft)) {
    int64_t ascentUnits = ft->ascender, cellUnits = int64_t(ft->ascender) - ft->descender;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && int64_t(os2->usWinAscent) + os2->usWinDescent > 0) {
      ascentUnits = os2->usWinAscent;
      cellUnits = int64_t(os2->usWinAscent) + os2->usWinDescent;
    }
    if (cellUnits <= 0) {
      ascentUnits = ft->units_per_EM * 4 / 5;
      cellUnits = ft->units_per_EM;
    }
    FT_Size_RequestRec request = {};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.height = FT_Long((int64_t(height) * 64 * ft->units_per_EM + cellUnits / 2) / cellUnits);
    if (request.height < 1) request.height = 1;
    if (FT_Request_Size(ft, &request) != 0) return false;
    face->ascent = int((ascentUnits * height + cellUnits / 2) / cellUnits);
  } else {
    int best = 0;
    for (int i = 1; i < ft->num_fixed_sizes; ++i)
      if (std::abs(ft->available_sizes[i].height - height) <
          std::abs(ft->available_sizes[best].height - height))
        best = i;
    if (FT_Select_Size(ft, best) != 0) return false;
    face->ascent = int((ft->size->metrics.ascender + 63) >> 6);
  }
  face->pixelHeight = height;
  return true;
}

// The file of a family for a weight: upright first, then normal width, then the nearest weight.
const FontMember* ChooseMember(int font, int weight) {
  const std::vector<FontMember>& members = gFonts.members[size_t(font - 1)];
  const FontMember* best = nullptr;
  auto rank = [weight](const FontMember& m) {
    return (m.slant != FC_SLANT_ROMAN ? 1 << 20 : 0) + std::abs(m.width - FC_WIDTH_NORMAL) * 512 +
           std::abs(m.weight - weight);
  };
  for (const FontMember& member : members)
    if (!best || rank(member) < rank(*best)) best = &member;
  return best;
}

// Opens the face of the family a font number names, among its files the nearest to the weight.
FontFace* FaceForFont(int font, int bold, uint8_t* embolden) {
  const int weight = bold ? kWeightBold : kWeightRegular;
  const FontMember* member = ChooseMember(font, weight);
  if (!member) return nullptr;
  FontFace* face = OpenFace(member->file, member->index, FontByNumber(font)->family.c_str());
  *embolden = bold && member->weight < kWeightThickened;
  return face;
}

// The face that has a character the font lacks, as fontconfig orders the installed faces for
// the family, the weight and Japanese text; null when none has it. Remembered per character.
FontFace* FallbackFace(int font, int bold, uint32_t character) {
  const uint64_t key = uint64_t(font) << 33 | uint64_t(bold ? 1 : 0) << 32 | character;
  auto at = gFonts.fallbacks.find(key);
  if (at != gFonts.fallbacks.end()) return at->second;
  FontFace* face = nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  if (pattern && wanted && FcCharSetAddChar(wanted, character)) {
    const InstalledFont* entry = FontByNumber(font);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(entry->family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? kWeightBold : kWeightRegular);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(gFonts.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(gFonts.config, pattern, &result);
    FcCharSet* has;
    FcChar8 *file, *family;
    int index = 0;
    if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetHasChar(has, character) &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      face = OpenFace(reinterpret_cast<const char*>(file), index,
                      reinterpret_cast<const char*>(family));
      if (face && FT_Get_Char_Index(face->ft, character) == 0) face = nullptr;
    }
    if (match) FcPatternDestroy(match);
  }
  if (wanted) FcCharSetDestroy(wanted);
  if (pattern) FcPatternDestroy(pattern);
  gFonts.fallbacks.emplace(key, face);
  return face;
}

// The Unicode code point of a Shift-JIS character of `length` bytes; 0 when it has none.
uint32_t CodePoint(const char* text, size_t length) {
  std::string utf8;
  if (!PlatSjisToUtf8(text, length, &utf8) || utf8.empty()) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t n = utf8.size();
  if (b[0] < 0x80) return b[0];
  if ((b[0] & 0xE0) == 0xC0 && n >= 2) return uint32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
  if ((b[0] & 0xF0) == 0xE0 && n >= 3)
    return uint32_t(b[0] & 0x0F) << 12 | uint32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
  if ((b[0] & 0xF8) == 0xF0 && n >= 4)
    return uint32_t(b[0] & 0x07) << 18 | uint32_t(b[1] & 0x3F) << 12 |
           uint32_t(b[2] & 0x3F) << 6 | (b[3] & 0x3F);
  return 0;
}

void Ink(FontCell* cell, int x, int y) {
  if (x < 0 || y < 0 || x >= cell->side || y >= cell->side) return;
  cell->bits[size_t(y) * size_t(cell->stride) + size_t(x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
}

bool BitmapInk(const FT_Bitmap& bitmap, const uint8_t* row, unsigned col) {
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[col >> 3] & (0x80 >> (col & 7))) != 0;
    case FT_PIXEL_MODE_GRAY: return row[col] >= 128;
    case FT_PIXEL_MODE_BGRA: return row[col * 4 + 3] >= 128;
    default: return false;
  }
}

// Draws a character into the cleared cell: the glyph's origin at (0, ascent), ink as 0 bits. A
// character from a fallback face sits on the baseline of the font's own face.
void DrawGlyph(FontCell* cell, int font, int bold, uint32_t character) {
  FontFace* face = cell->face;
  uint8_t embolden = cell->embolden;
  if (!SizeFace(face, cell->fontHeight)) return;
  FT_UInt glyph = FT_Get_Char_Index(face->ft, character);
  if (glyph == 0) {
    face = FallbackFace(font, bold, character);
    if (!face || !SizeFace(face, cell->fontHeight)) return;
    glyph = FT_Get_Char_Index(face->ft, character);
    embolden = bold && !(face->ft->style_flags & FT_STYLE_FLAG_BOLD);
  }
  FT_Face ft = face->ft;
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_TARGET_MONO) != 0) return;
  FT_GlyphSlot slot = ft->glyph;
  // Thickening for a bold request the family has no bold face for: a twenty-fourth of the
  // em, at least one pixel, widening the strokes only, as a heavier weight of the face would.
  const FT_Pos ppem = FT_Pos(ft->size->metrics.y_ppem) * 64;
  const FT_Pos strength = ppem / 24 < 64 ? 64 : ppem / 24;
  int overstrike = 0;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (embolden) FT_Outline_EmboldenXY(&slot->outline, strength, 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  } else if (embolden) {
    overstrike = int(strength >> 6);
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) return;
  const FT_Bitmap& bitmap = slot->bitmap;
  const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    const unsigned stored = bitmap.pitch < 0 ? bitmap.rows - 1 - r : r;  // rows stored upward
    const uint8_t* row = bitmap.buffer + size_t(pitch) * stored;
    const int y = cell->ascent - slot->bitmap_top + int(r);  // every face on the font's baseline
    if (y < 0 || y >= cell->side) continue;
    for (unsigned c = 0; c < bitmap.width; ++c) {
      if (!BitmapInk(bitmap, row, c)) continue;
      for (int k = 0; k <= overstrike; ++k) Ink(cell, slot->bitmap_left + int(c) + k, y);
    }
  }
  cell->drawnFamily = face->family.c_str();
}

// The rightmost ink column and the first ink row; false when the cell holds no ink.
bool InkExtent(const FontCell* cell, int* rightmost, int* firstRow) {
  *rightmost = -1;
  *firstRow = -1;
  for (int y = 0; y < cell->side; ++y) {
    const uint8_t* row = cell->bits + size_t(y) * size_t(cell->stride);
    for (int b = cell->stride - 1; b >= 0; --b) {
      if (row[b] == 0xFF) continue;
      if (*firstRow < 0) *firstRow = y;
      int bit = 7;
      while (row[b] & (0x80 >> bit)) --bit;  // the lowest 0 bit is the rightmost ink pixel
      if (b * 8 + bit > *rightmost) *rightmost = b * 8 + bit;
      break;
    }
  }
  return *firstRow >= 0;
}

// Makes the cell's face and bitmap for a font, size, weight and glyph height.
int MakeCell(FontCell* cell, int font, int size, int bold, int fontHeight) {
  ReleaseFontCell(cell);
  uint8_t embolden = 0;
  FontFace* face = FaceForFont(font, bold, &embolden);
  if (!face || (fontHeight > 0 && !SizeFace(face, fontHeight))) {
    ReportScriptError(kErrFontUnavailable, 1);
    return -1;
  }
  const int side = FontCellSide(size);
  cell->bits = static_cast<uint8_t*>(malloc(size_t(side) * size_t(side / 8)));
  if (!cell->bits) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  cell->font = font;
  cell->size = size;
  cell->bold = bold;
  cell->fontHeight = fontHeight;
  cell->side = side;
  cell->stride = side / 8;
  cell->face = face;
  cell->embolden = embolden;
  cell->ascent = fontHeight > 0 ? face->ascent : 0;
  cell->made = gFonts.generation;
  return 0;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void ReleaseFontCell(FontCell* cell) {
  free(cell->bits);
  *cell = FontCell();
}

int RasteriseChar(FontCell* cell, int font, const char* text, int size, int height, int bold,
                  int antialias, GlyphMeasure* out) {
  *out = GlyphMeasure{0, 0};
  if (!FontByNumber(font) || gFonts.members[size_t(font - 1)].empty()) {
    ReportScriptError(kErrFontUnavailable, 1);
    return -1;
  }
  size = Clamp(size, 0, kMaxSize);
  height = Clamp(height, 0, kMaxSize);
  bold = bold ? 1 : 0;
  const int fontHeight = antialias == 1 ? 4 * size : size;
  if (!cell->bits || cell->made != gFonts.generation || cell->font != font ||
      cell->size != size || cell->bold != bold || cell->fontHeight != fontHeight) {
    if (MakeCell(cell, font, size, bold, fontHeight) != 0) return -1;
  }
  const size_t cellBytes = size_t(cell->side) * size_t(cell->stride);
  cell->drawnFamily = "";
  if (!text) text = "";

  // The character: two bytes after a lead byte (a lead byte at the end of the text stands
  // alone and draws nothing).
  const uint8_t lead = uint8_t(text[0]);
  const bool twoBytes = IsSjisLeadByte(lead) && text[1] != 0;
  uint32_t character = 0;
  if (size > 0 && lead != 0 && (twoBytes || !IsSjisLeadByte(lead)))
    character = CodePoint(text, twoBytes ? 2 : 1);
  // A character drawn before with the same font, size, glyph height and weight gives the same
  // bits: they are copied instead of drawn again.
  const uint64_t key = uint64_t(font) << 43 | uint64_t(size) << 34 | uint64_t(fontHeight) << 22 |
                       uint64_t(bold) << 21 | character;
  auto cached = gFonts.glyphs.find(key);
  if (cached != gFonts.glyphs.end() && cached->second.bits.size() == cellBytes) {
    memcpy(cell->bits, cached->second.bits.data(), cellBytes);
    cell->drawnFamily = cached->second.drawnFamily;
  } else {
    memset(cell->bits, 0xFF, cellBytes);
    if (character != 0) DrawGlyph(cell, font, bold, character);
    if (gFonts.glyphBytes + cellBytes > kGlyphCacheBytes) {
      gFonts.glyphs.clear();
      gFonts.glyphBytes = 0;
    }
    gFonts.glyphs[key] = CachedGlyph{std::vector<uint8_t>(cell->bits, cell->bits + cellBytes),
                                     cell->drawnFamily};
    gFonts.glyphBytes += cellBytes;
  }

  if (!FontByNumber(font)->proportional) {
    out->advance = twoBytes ? size : size / 2;
    out->inkHeight = height;
    return 0;
  }
  int rightmost, firstRow;
  if (!InkExtent(cell, &rightmost, &firstRow)) {
    out->advance = size < 4 ? size : 4;
    out->inkHeight = height < 4 ? height : 4;
    return 0;
  }
  // At plain size the ink lies at a quarter of where the four-times glyph has it.
  const int inkRows = antialias == 1 ? cell->side - firstRow : cell->side - 4 * firstRow;
  const int advance = (antialias == 1 ? rightmost / 4 : rightmost) + 4;
  const int inkHeight = (inkRows < 0 ? 0 : inkRows) / 4 + 4;
  out->advance = advance < size ? advance : size;
  out->inkHeight = inkHeight < height ? inkHeight : height;
  return 0;
}

void ShutdownFonts() {
  for (auto& [key, face] : gFonts.faces) {
    FT_Done_Face(face->ft);
    delete face;
  }
  if (gFonts.library) FT_Done_FreeType(gFonts.library);
  if (gFonts.config) FcConfigDestroy(gFonts.config);
  if (gFonts.faceNames) FcConfigDestroy(gFonts.faceNames);
  const uint32_t generation = gFonts.generation;
  gFonts = FontModule();
  gFonts.generation = generation + 1;
}
