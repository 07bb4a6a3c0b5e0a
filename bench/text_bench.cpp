// Characters typed into a 1280 x 720 message layer (20 pixels, anti-aliased: rasterised at four
// times the size and reduced), against FreeType rendering the same glyphs alone at that size in
// the same run. Quote type_chars against freetype_alone as a ratio of characters per second: the
// difference is what the engine adds (its cell, the 4 x 4 ink counts, the gradient, the layer).
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text_bytes.h"
#include "gfx/layer_tree.h"
#include "gfx/text.h"
#include "support/headless_engine.h"

namespace {

const char kSampleUtf8[] =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめ"
    "した所でニャーニャー泣いていた事だけは記憶している。QALMIR types text, 1234567890.";

// The sample's characters as Unicode code points.
std::vector<uint32_t> CodePoints(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = uint8_t(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) c = c << 6 | (uint8_t(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += size_t(n);
  }
  return out;
}

// The sample's characters as Shift-JIS byte offsets.
std::vector<size_t> CharacterStarts(const std::string& sjis) {
  std::vector<size_t> out;
  for (size_t i = 0; i < sjis.size(); i += IsSjisLeadByte(uint8_t(sjis[i])) ? 2 : 1)
    out.push_back(i);
  return out;
}

void TypeChars(benchmark::State& state) {
  if (!StartHeadlessEngine()) abort();
  if (CreateLayerTree() != 0) abort();
  InitText();
  Layer* layer = CreateFolderLayer("W0/msg", 1280, 720, 2);
  ObjectNode* node = FindObject(gLayers.root, "W0/msg", 1);
  if (!layer || !node || FontCount() == 0) {
    state.SkipWithError("no message layer or no fonts");
    return;
  }
  const std::string sjis = Sjis(kSampleUtf8);
  const std::vector<size_t> starts = CharacterStarts(sjis);
  int x = 0, y = 0;
  int64_t drawn = 0;
  for (auto _ : state) {
    for (size_t start : starts) {
      const int advance = DrawChar(sjis.c_str() + start, 0xFFFFFF, 0x8080FF, 20, 20, 0, 1, 0, x,
                                   y, 1, node);
      x += advance;
      if (x > 1280 - 24) {
        x = 0;
        y = y + 24 > 720 - 24 ? 0 : y + 24;
      }
    }
    drawn += int64_t(starts.size());
  }
  state.SetItemsProcessed(drawn);
  DestroyLayerTree();
  ResetText();
  StopHeadlessEngine();
}
BENCHMARK(TypeChars)->Unit(benchmark::kMicrosecond);

void FreeTypeAlone(benchmark::State& state) {
  // The face the text slots use by default, found the same way.
  FcInit();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  FT_Library library;
  FT_Face face;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
      FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) != 0) {
    state.SkipWithError("IPAGothic not found");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 80);  // four times the 20-pixel size, as the anti-aliased path
  const std::vector<uint32_t> codes = CodePoints(kSampleUtf8);
  int64_t drawn = 0;
  for (auto _ : state) {
    for (uint32_t code : codes) {
      FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    drawn += int64_t(codes.size());
  }
  state.SetItemsProcessed(drawn);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
}
BENCHMARK(FreeTypeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
