// sdl_menu_text.cpp: the text of the SDL backend's menus and dialogs: reading a label's "&"
// access-key marks, measuring, wrapping and drawing text into BGRA pixels with FreeType. Menus
// use the Japanese sans-serif face fontconfig picks, dialogs its first proportional Japanese
// face. Without a face, widths are estimated and nothing is drawn, so menus and boxes still work.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

constexpr int kMenuPixels = 12;
constexpr SdlFont kMenuFont{SDL_FACE_MENU, kMenuPixels};

struct Glyph {
  int left = 0, top = 0, width = 0, height = 0, advance = 0;
  std::vector<uint8_t> coverage;  // width * height grey levels
};

// One face at one pixel size; `face` is null when it could not be opened.
struct SizedFont {
  SdlFont font{SDL_FACE_MENU, 0};
  FT_Face face = nullptr;
  SdlFontMetrics metrics{0, 0, 0};
  std::unordered_map<uint32_t, Glyph> glyphs;
};

struct TextState {
  bool looked = false;  // the face files were looked up
  std::string files[SDL_FACE_COUNT];
  FT_Library library = nullptr;
  std::vector<std::unique_ptr<SizedFont>> fonts;
};
TextState text;

// A character's advance when no face could be loaded (7 pixels at the menus' 12).
int FallbackAdvance(int pixels) { return std::max(1, (pixels * 7 + 6) / 12); }

bool IsJapanese(FcPattern* font) {
  FcLangSet* langs = nullptr;
  return FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
         FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

// Proportional, and by its name a Gothic (sans-serif) face rather than a Mincho.
bool IsProportionalGothic(FcPattern* font) {
  int spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
  FcChar8* family = nullptr;
  if (spacing != FC_PROPORTIONAL || FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch)
    return false;
  const char* name = reinterpret_cast<const char*>(family);
  return !strstr(name, "Mincho") && !strstr(name, "Serif") && !strstr(name, "明朝");
}

std::string FileOf(FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return "";
  return reinterpret_cast<const char*>(file);
}

// The files of the faces: the best Japanese sans-serif match for the menus, and the first
// proportional Japanese Gothic in fontconfig's order for dialogs (the menus' face when there is
// none). The lookup has a configuration of its own, released afterwards: fontconfig's
// process-wide one would stay allocated until the end of the program.
void FindFaceFiles() {
  if (text.looked) return;
  text.looked = true;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
  if (pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      text.files[SDL_FACE_MENU] = FileOf(match);
      FcPatternDestroy(match);
    }
    if (FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < sorted->nfont && text.files[SDL_FACE_DIALOG].empty(); ++i)
        if (IsJapanese(sorted->fonts[i]) && IsProportionalGothic(sorted->fonts[i]))
          text.files[SDL_FACE_DIALOG] = FileOf(sorted->fonts[i]);
      FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  if (text.files[SDL_FACE_DIALOG].empty()) text.files[SDL_FACE_DIALOG] = text.files[SDL_FACE_MENU];
}

// Reads one UTF-8 character of `s` at `*at` and steps past it; a broken sequence reads as U+FFFD.
uint32_t NextCodepoint(const std::string& s, size_t* at) {
  auto byte = [&s](size_t i) { return uint8_t(s[i]); };
  uint8_t lead = byte(*at);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0 || *at + size_t(extra) >= s.size() + (extra ? 0 : 1)) {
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

// The line metrics of an opened face; the mean width is that of the Latin letters, rounded as
// dialog layouts measure it.
void ReadMetrics(SizedFont* sized);

SizedFont* OpenSized(SdlFont font) {
  auto sized = std::make_unique<SizedFont>();
  sized->font = font;
  const int pixels = font.pixels;
  sized->metrics = SdlFontMetrics{pixels - pixels / 6, pixels, FallbackAdvance(pixels)};
  FindFaceFiles();
  const std::string& file = text.files[font.face];
  if (!file.empty() && (text.library || FT_Init_FreeType(&text.library) == 0)) {
    if (FT_New_Face(text.library, file.c_str(), 0, &sized->face) == 0 &&
        FT_Set_Pixel_Sizes(sized->face, 0, FT_UInt(pixels)) == 0) {
      ReadMetrics(sized.get());
    } else {
      if (sized->face) FT_Done_Face(sized->face);
      sized->face = nullptr;
    }
  }
  text.fonts.push_back(std::move(sized));
  return text.fonts.back().get();
}

// The font opened on first use and kept until SdlMenuTextShutdown.
SizedFont* Sized(SdlFont font) {
  font.pixels = std::clamp(font.pixels, 1, 512);
  if (font.face < 0 || font.face >= SDL_FACE_COUNT) font.face = SDL_FACE_MENU;
  for (const auto& sized : text.fonts)
    if (sized->font.face == font.face && sized->font.pixels == font.pixels) return sized.get();
  return OpenSized(font);
}

// The glyph of a character, rendered once and kept.
const Glyph* GlyphOf(SizedFont* sized, uint32_t codepoint) {
  auto found = sized->glyphs.find(codepoint);
  if (found != sized->glyphs.end()) return &found->second;
  Glyph glyph;
  glyph.advance = FallbackAdvance(sized->font.pixels);
  if (FT_Load_Char(sized->face, codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
    FT_GlyphSlot slot = sized->face->glyph;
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
  return &sized->glyphs.emplace(codepoint, std::move(glyph)).first->second;
}

void ReadMetrics(SizedFont* sized) {
  const FT_Size_Metrics& m = sized->face->size->metrics;
  const int pixels = sized->font.pixels;
  int ascent = int(m.ascender >> 6), descent = int((-m.descender + 63) >> 6);
  if (ascent <= 0 || ascent > pixels * 2) ascent = pixels - pixels / 6;
  if (descent < 0 || descent > pixels) descent = pixels / 6;
  int letters = 0;
  for (char c = 'A'; c <= 'Z'; ++c)
    letters += GlyphOf(sized, uint32_t(c))->advance + GlyphOf(sized, uint32_t(c - 'A' + 'a'))->advance;
  sized->metrics = SdlFontMetrics{ascent, ascent + descent, std::max(1, (letters / 26 + 1) / 2)};
}

void BlendPixel(const SdlCanvas& canvas, int x, int y, uint32_t rgb, int coverage) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || coverage <= 0) return;
  uint8_t* p = canvas.pixels + size_t(y) * size_t(canvas.stride) + size_t(x) * 4;
  const int channel[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
  for (int c = 0; c < 3; ++c) p[c] = uint8_t((channel[c] * coverage + p[c] * (255 - coverage)) / 255);
  p[3] = 0xFF;
}

// Draws the text with its baseline at `baseline`, underlining the character that starts at byte
// `underline`.
void DrawRun(const SdlCanvas& canvas, SizedFont* sized, int x, int baseline, const std::string& utf8,
             uint32_t rgb, size_t underline) {
  if (!sized->face) return;
  for (size_t at = 0; at < utf8.size();) {
    size_t start = at;
    const Glyph* glyph = GlyphOf(sized, NextCodepoint(utf8, &at));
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

// Line breaking: a line may break after a space (which is dropped) or on either side of a
// Japanese character, except before closing punctuation and the small kana marks that never
// start a line.
bool IsWide(uint32_t c) { return c >= 0x2E80; }
bool NeverStartsLine(uint32_t c) {
  static const char32_t kMarks[] = U"、。，．・：；？！ー）」』】〕〉》’”ゝゞヽヾぁぃぅぇぉっゃゅょァィゥェォッャュョ";
  for (char32_t m : kMarks)
    if (m && c == uint32_t(m)) return true;
  return false;
}

struct WrapCursor {
  size_t lineStart = 0, lastBreak = std::string::npos;  // lastBreak: where a break may go
  size_t lastBreakResume = 0;                           // where the next line then starts
  int width = 0;
};

}  // namespace

uint32_t SdlNextCodepoint(const std::string& utf8, size_t* at) { return NextCodepoint(utf8, at); }

SdlFontMetrics SdlGetFontMetrics(SdlFont font) { return Sized(font)->metrics; }

int SdlTextWidth(SdlFont font, const std::string& utf8) {
  SizedFont* sized = Sized(font);
  int width = 0;
  for (size_t at = 0; at < utf8.size();) {
    uint32_t codepoint = NextCodepoint(utf8, &at);
    width += sized->face ? GlyphOf(sized, codepoint)->advance : FallbackAdvance(sized->font.pixels);
  }
  return width;
}

void SdlDrawText(const SdlCanvas& canvas, SdlFont font, int x, int top, const std::string& utf8,
                 uint32_t rgb) {
  SizedFont* sized = Sized(font);
  DrawRun(canvas, sized, x, top + sized->metrics.ascent, utf8, rgb, std::string::npos);
}

std::vector<std::string> SdlWrapText(SdlFont font, const std::string& utf8, int width) {
  std::vector<std::string> lines;
  WrapCursor w;
  auto finish = [&](size_t end, size_t resume) {
    lines.push_back(utf8.substr(w.lineStart, end - w.lineStart));
    w = WrapCursor{resume, std::string::npos, 0, 0};
  };
  uint32_t previous = 0;
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    const uint32_t c = NextCodepoint(utf8, &at);
    if (c == '\n') {
      finish(start, at);
      previous = 0;
      continue;
    }
    if (start > w.lineStart && (IsWide(c) || IsWide(previous)) && !NeverStartsLine(c)) {
      w.lastBreak = start;
      w.lastBreakResume = start;
    }
    const int advance = SdlTextWidth(font, utf8.substr(start, at - start));
    if (c != ' ' && w.width + advance > width && start > w.lineStart) {
      // Past the edge: back to the last break, or cut the word where it stands.
      const bool broke = w.lastBreak != std::string::npos;
      const size_t resume = broke ? w.lastBreakResume : start;
      finish(broke ? w.lastBreak : start, resume);
      at = resume;
      previous = 0;
      continue;
    }
    w.width += advance;
    if (c == ' ') {
      w.lastBreak = start;
      w.lastBreakResume = at;
    }
    previous = c;
  }
  if (w.lineStart < utf8.size() || lines.empty()) lines.push_back(utf8.substr(w.lineStart));
  return lines;
}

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

int SdlMenuTextWidth(const std::string& utf8) { return SdlTextWidth(kMenuFont, utf8); }

int SdlMenuTextHeight() { return kMenuPixels + 4; }

void SdlMenuDrawText(const SdlCanvas& canvas, int x, int top, const std::string& utf8,
                     uint32_t rgb, size_t underline) {
  SizedFont* sized = Sized(kMenuFont);
  DrawRun(canvas, sized, x, top + sized->metrics.ascent + 1, utf8, rgb, underline);
}

void SdlMenuFillRect(const SdlCanvas& canvas, int x, int y, int width, int height, uint32_t rgb) {
  int left = std::max(0, x), right = std::min(canvas.width, x + width);
  int topRow = std::max(0, y), bottom = std::min(canvas.height, y + height);
  for (int row = topRow; row < bottom; ++row)
    for (int column = left; column < right; ++column) BlendPixel(canvas, column, row, rgb, 255);
}

void SdlMenuTextShutdown() {
  for (auto& sized : text.fonts)
    if (sized->face) FT_Done_Face(sized->face);
  if (text.library) FT_Done_FreeType(text.library);
  text = TextState();
}
