// fonts_internal.h: the font module's state, shared by the inventory (fonts_inventory.cpp) and
// the rasteriser (fonts_raster.cpp): the fontconfig configuration, the families with their
// font files, and the FreeType faces opened so far.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/fonts.h"

// One font file (or face of a collection, or named instance) of a family.
struct FontMember {
  std::string file;
  int index;   // face index as FreeType takes it (named instance in the high 16 bits)
  int weight;  // fontconfig weight: 80 regular, 200 bold
  int slant;   // 0 upright
  int width;   // 100 normal
};

// An opened face, sized for one cell height at a time.
struct FontFace {
  FT_Face ft = nullptr;
  std::string family;    // UTF-8
  int pixelHeight = -1;  // the cell height it is sized to; -1 not yet
  int ascent = 0;        // baseline row at that height
};

struct CachedGlyph {
  std::vector<uint8_t> bits;
  const char* drawnFamily;
};
constexpr size_t kGlyphCacheBytes = size_t(32) << 20;

struct FontModule {
  bool built = false;
  uint32_t generation = 1;  // counts rebuilds, so a cell never keeps a face of an earlier one
  FcConfig* config = nullptr;      // the system's configuration with the engine's on top
  FcConfig* faceNames = nullptr;   // the engine's configuration alone: its face-name rules
  std::vector<InstalledFont> fonts;               // font n at n - 1
  std::vector<std::vector<FontMember>> members;   // the files of font n at n - 1
  std::map<std::string, int> numberByFamily;      // every UTF-8 name of a family -> number
  FT_Library library = nullptr;
  std::map<std::string, FontFace*> faces;             // by file and face index
  std::unordered_map<uint64_t, FontFace*> fallbacks;  // (font, bold, character) -> face or null
  // Cells already drawn: (font, size, glyph height, bold, character) -> the cell's bits and
  // the family that drew them. Emptied when it passes kGlyphCacheBytes.
  std::unordered_map<uint64_t, CachedGlyph> glyphs;
  size_t glyphBytes = 0;
};
extern FontModule gFonts;

// Fontconfig weights the rasteriser asks for.
constexpr int kWeightRegular = FC_WEIGHT_REGULAR;
constexpr int kWeightBold = FC_WEIGHT_BOLD;
