// sdl_menu_text.cpp: the text of the SDL backend's menus: reading a label's "&" access-key marks
// and drawing labels into BGRA pixels with FreeType, from the Japanese sans-serif face fontconfig
// picks. Without a face, widths are estimated and nothing is drawn, so menus still work.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

constexpr int kPixelSize = 12;
constexpr int kFallbackAdvance = 7;  // per character when no face could be loaded

struct Glyph {
  int left = 0, top = 0, width = 0, height = 0, advance = 0;
  std::vector<uint8_t> coverage;  // width * height grey levels
};

struct MenuFont {
  bool tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int ascent = kPixelSize;
  std::unordered_map<uint32_t, Glyph> glyphs;
};
MenuFont font;

// The file of the face fontconfig prefers for Japanese sans-serif text, or empty. The lookup has
// a configuration of its own, released afterwards: fontconfig's process-wide one would stay
// allocated until the end of the program.
std::string FindFaceFile() {
  std::string path;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
  if (pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

bool LoadFont() {
  if (font.tried) return font.face != nullptr;
  font.tried = true;
  std::string path = FindFaceFile();
  if (path.empty() || FT_Init_FreeType(&font.library) != 0) return false;
  if (FT_New_Face(font.library, path.c_str(), 0, &font.face) != 0 ||
      FT_Set_Pixel_Sizes(font.face, 0, kPixelSize) != 0) {
    if (font.face) FT_Done_Face(font.face);
    font.face = nullptr;
    FT_Done_FreeType(font.library);
    font.library = nullptr;
    return false;
  }
  font.ascent = int(font.face->size->metrics.ascender >> 6);
  if (font.ascent <= 0 || font.ascent > kPixelSize * 2) font.ascent = kPixelSize - 2;
  return true;
}

// The glyph of a character, rendered once and kept.
const Glyph* GlyphOf(uint32_t codepoint) {
  auto found = font.glyphs.find(codepoint);
  if (found != font.glyphs.end()) return &found->second;
  Glyph glyph;
  glyph.advance = kFallbackAdvance;
  if (FT_Load_Char(font.face, codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
    FT_GlyphSlot slot = font.face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = int(slot->advance.x >> 6);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch >= 0) {
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      glyph.width = int(bitmap.width);
      glyph.height = int(bitmap.rows);
      glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.height));
      for (int row = 0; row < glyph.height; ++row)
        memcpy(&glyph.coverage[size_t(row) * size_t(glyph.width)],
               bitmap.buffer + size_t(row) * size_t(bitmap.pitch), size_t(glyph.width));
    }
  }
  return &font.glyphs.emplace(codepoint, std::move(glyph)).first->second;
}

// Reads one UTF-8 character at `*at` and steps past it; a broken sequence reads as U+FFFD.
uint32_t NextCodepoint(const std::string& text, size_t* at) {
  auto byte = [&text](size_t i) { return uint8_t(text[i]); };
  uint8_t lead = byte(*at);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0 || *at + size_t(extra) >= text.size() + (extra ? 0 : 1)) {
    ++*at;
    return 0xFFFD;
  }
  uint32_t codepoint = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    uint8_t next = byte(*at + size_t(i));
    if ((next & 0xC0) != 0x80) {
      ++*at;
      return 0xFFFD;
    }
    codepoint = (codepoint << 6) | (next & 0x3F);
  }
  *at += size_t(extra) + 1;
  return codepoint;
}

void BlendPixel(const SdlCanvas& canvas, int x, int y, uint32_t rgb, int coverage) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || coverage <= 0) return;
  uint8_t* p = canvas.pixels + size_t(y) * size_t(canvas.stride) + size_t(x) * 4;
  const int channel[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
  for (int c = 0; c < 3; ++c) p[c] = uint8_t((channel[c] * coverage + p[c] * (255 - coverage)) / 255);
  p[3] = 0xFF;
}

}  // namespace

SdlMenuLabel SdlParseMenuLabel(const std::string& sjis) {
  SdlMenuLabel label;
  std::string utf8;
  PlatSjisToUtf8(sjis.data(), sjis.size(), &utf8);
  // A tab parts the label from its shortcut text, which is shown flush right.
  std::string* out = &label.text;
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c == '\t' && out == &label.text) {
      out = &label.shortcut;
      continue;
    }
    if (c != '&' || out != &label.text) {
      *out += c;
      continue;
    }
    if (i + 1 >= utf8.size()) continue;  // a lone mark at the end marks nothing
    ++i;
    if (utf8[i] != '&' && label.underline == std::string::npos) {
      label.underline = label.text.size();
      unsigned char key = uint8_t(utf8[i]);
      if (key < 0x80) label.accessKey = char(std::toupper(key));
    }
    label.text += utf8[i];
  }
  return label;
}

int SdlMenuTextWidth(const std::string& utf8) {
  bool loaded = LoadFont();
  int width = 0;
  for (size_t at = 0; at < utf8.size();) {
    uint32_t codepoint = NextCodepoint(utf8, &at);
    width += loaded ? GlyphOf(codepoint)->advance : kFallbackAdvance;
  }
  return width;
}

int SdlMenuTextHeight() { return kPixelSize + 4; }

void SdlMenuDrawText(const SdlCanvas& canvas, int x, int top, const std::string& utf8,
                     uint32_t rgb, size_t underline) {
  if (!LoadFont()) return;
  int baseline = top + font.ascent + 1;
  for (size_t at = 0; at < utf8.size();) {
    size_t start = at;
    const Glyph* glyph = GlyphOf(NextCodepoint(utf8, &at));
    for (int row = 0; row < glyph->height; ++row)
      for (int column = 0; column < glyph->width; ++column)
        BlendPixel(canvas, x + glyph->left + column, baseline - glyph->top + row, rgb,
                   glyph->coverage[size_t(row) * size_t(glyph->width) + size_t(column)]);
    if (start == underline)
      for (int column = 0; column < glyph->advance; ++column)
        BlendPixel(canvas, x + column, baseline + 2, rgb, 255);
    x += glyph->advance;
  }
}

void SdlMenuFillRect(const SdlCanvas& canvas, int x, int y, int width, int height, uint32_t rgb) {
  int left = std::max(0, x), right = std::min(canvas.width, x + width);
  int topRow = std::max(0, y), bottom = std::min(canvas.height, y + height);
  for (int row = topRow; row < bottom; ++row)
    for (int column = left; column < right; ++column) BlendPixel(canvas, column, row, rgb, 255);
}

void SdlMenuTextShutdown() {
  font.glyphs.clear();
  if (font.face) FT_Done_Face(font.face);
  if (font.library) FT_Done_FreeType(font.library);
  font = MenuFont();
}
