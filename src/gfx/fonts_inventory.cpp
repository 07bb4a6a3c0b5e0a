// fonts_inventory.cpp: the installed font families, listed through fontconfig with the engine's
// font configuration on top of the system's, and the look-ups of fonts by number and by name.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/data_files.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "gfx/fonts_internal.h"
#include "platform/platform.h"

FontModule gFonts;

// The font configuration as the build found it in data/ (fonts_embedded.cpp).
extern const char kEmbeddedFontConfig[];

namespace {

const char kConfigFile[] = "fonts/qalmir-fonts.conf";

// Windows face names a text slot starts with, in order of preference.
const char* const kDefaultFaces[] = {"ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝",
                                     "標準明朝"};

std::string ToSjis(const std::string& utf8, bool* exact = nullptr) {
  std::string out;
  bool converted = PlatUtf8ToSjis(utf8.data(), utf8.size(), &out);
  if (exact) *exact = converted;
  return out;
}

int IntegerOr(FcPattern* pattern, const char* object, int fallback) {
  int value;
  if (FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch) return value;
  double real;  // some fonts give weights and widths as reals
  if (FcPatternGetDouble(pattern, object, 0, &real) == FcResultMatch) return int(real);
  return fallback;
}

// Family names compare as fontconfig compares them: ASCII case and blanks do not count.
bool SameFamily(const char* a, const char* b) {
  for (;;) {
    while (*a == ' ') ++a;
    while (*b == ' ') ++b;
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
    if (!*a) return true;
    ++a, ++b;
  }
}

bool FixedPitch(FcPattern* pattern) {
  int spacing;
  if (FcPatternGetInteger(pattern, FC_SPACING, 0, &spacing) != FcResultMatch) return false;
  return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

bool CoversJapanese(FcPattern* pattern) {
  FcLangSet* langs;
  if (FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) != FcResultMatch) return false;
  FcLangResult result = FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja"));
  return result == FcLangEqual || result == FcLangDifferentTerritory;
}

// A family while the list is read: its names in the order met, its files, and whether every
// file is fixed pitch and any covers Japanese.
struct FamilyDraft {
  std::vector<std::string> names;
  std::vector<FontMember> members;
  bool fixed = true;
  bool japanese = false;
};

void ListFamilies(FcConfig* config) {
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_LANG, FC_FILE, FC_INDEX,
                                          FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = all && objects ? FcFontList(config, all, objects) : nullptr;
  if (objects) FcObjectSetDestroy(objects);
  if (all) FcPatternDestroy(all);
  if (!set) return;

  std::map<std::string, FamilyDraft> drafts;  // by the first family name: byte order
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* first;
    FcChar8* file;
    if (FcPatternGetString(font, FC_FAMILY, 0, &first) != FcResultMatch) continue;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FamilyDraft& draft = drafts[reinterpret_cast<const char*>(first)];
    FcChar8* name;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
      std::string text = reinterpret_cast<const char*>(name);
      bool known = false;
      for (const std::string& seen : draft.names) known = known || seen == text;
      if (!known) draft.names.push_back(text);
    }
    draft.members.push_back({reinterpret_cast<const char*>(file),
                             IntegerOr(font, FC_INDEX, 0),
                             IntegerOr(font, FC_WEIGHT, kWeightRegular),
                             IntegerOr(font, FC_SLANT, FC_SLANT_ROMAN),
                             IntegerOr(font, FC_WIDTH, FC_WIDTH_NORMAL)});
    draft.fixed = draft.fixed && FixedPitch(font);
    draft.japanese = draft.japanese || CoversJapanese(font);
  }
  FcFontSetDestroy(set);

  for (auto& [family, draft] : drafts) {
    InstalledFont entry;
    entry.faceName = ToSjis(family);
    entry.proportional = draft.fixed ? 0 : 1;
    entry.notJapanese = draft.japanese ? 0 : 1;
    entry.family = family;
    const int number = int(gFonts.fonts.size()) + 1;
    gFonts.numberByFamily.emplace(family, number);
    for (const std::string& other : draft.names) {
      if (other == family) continue;
      gFonts.numberByFamily.emplace(other, number);
      bool exact;
      std::string sjis = ToSjis(other, &exact);
      if (exact) entry.otherNames.push_back(sjis);
    }
    // Files in a fixed order, so the choice among equals does not follow the listing order.
    std::sort(draft.members.begin(), draft.members.end(),
              [](const FontMember& a, const FontMember& b) {
                return a.file != b.file ? a.file < b.file : a.index < b.index;
              });
    gFonts.fonts.push_back(std::move(entry));
    gFonts.members.push_back(std::move(draft.members));
  }
}

}  // namespace

int BuildFontInventory() {
  if (gFonts.built) return int(gFonts.fonts.size());
  gFonts.built = true;
  // fontconfig frees everything only when its configurations are destroyed: done at exit, before
  // the module's own record goes (and before a leak check looks).
  static bool releasedAtExit = false;
  if (!releasedAtExit) releasedAtExit = atexit(ShutdownFonts) == 0;
  gFonts.config = FcInitLoadConfig();  // the system's configuration, fonts not yet read
  if (!gFonts.config) return 0;
  // The engine's rules join the system's, so that fontconfig's own matching knows the Windows
  // names too; a second configuration holds them alone for looking names up, where the system's
  // aliases (generic names such as sans-serif, metric twins) must not select a font.
  // The file of data/ wins (an author may change it); without one, the copy built into the
  // program serves (a released game carries no data/).
  const std::string ours = FindEngineDataFile(kConfigFile);
  const FcChar8* oursName = reinterpret_cast<const FcChar8*>(ours.c_str());
  const FcChar8* builtIn = reinterpret_cast<const FcChar8*>(kEmbeddedFontConfig);
  gFonts.faceNames = FcConfigCreate();
  const bool loaded =
      ours.empty()
          ? FcConfigParseAndLoadFromMemory(gFonts.config, builtIn, FcTrue) && gFonts.faceNames &&
                FcConfigParseAndLoadFromMemory(gFonts.faceNames, builtIn, FcTrue)
          : FcConfigParseAndLoad(gFonts.config, oursName, FcTrue) && gFonts.faceNames &&
                FcConfigParseAndLoad(gFonts.faceNames, oursName, FcTrue);
  if (!loaded)
    fprintf(stderr, "qalmir: the font configuration (%s) could not be read\n",
            ours.empty() ? "built in" : ours.c_str());
  if (!FcConfigBuildFonts(gFonts.config)) return 0;
  ListFamilies(gFonts.config);
  return int(gFonts.fonts.size());
}

int FontCount() { return int(gFonts.fonts.size()); }

const InstalledFont* FontByNumber(int number) {
  if (number < 1 || number > FontCount()) return nullptr;
  return &gFonts.fonts[size_t(number - 1)];
}

int FindFontByName(const char* faceNameSjis) {
  if (!faceNameSjis || !*faceNameSjis) return 0;
  const std::string name = faceNameSjis;
  for (size_t i = 0; i < gFonts.fonts.size(); ++i) {
    const InstalledFont& font = gFonts.fonts[i];
    if (font.faceName == name) return int(i) + 1;
    for (const std::string& other : font.otherNames)
      if (other == name) return int(i) + 1;
  }
  // A name the engine's rules put a face in the place of: the substitution puts the faces
  // preferred for a name before it in the family list.
  std::string utf8;
  if (!gFonts.faceNames || !PlatSjisToUtf8(name.data(), name.size(), &utf8)) return 0;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return 0;
  int found = 0;
  if (FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str())) &&
      FcConfigSubstitute(gFonts.faceNames, pattern, FcMatchPattern)) {
    FcChar8* family;
    for (int k = 0; !found && FcPatternGetString(pattern, FC_FAMILY, k, &family) == FcResultMatch;
         ++k) {
      if (SameFamily(reinterpret_cast<const char*>(family), utf8.c_str())) break;
      auto at = gFonts.numberByFamily.find(reinterpret_cast<const char*>(family));
      if (at != gFonts.numberByFamily.end()) found = at->second;
    }
  }
  FcPatternDestroy(pattern);
  return found;
}

int DefaultFontNumber() {
  for (const char* face : kDefaultFaces) {
    int number = FindFontByName(Sjis(face).c_str());
    if (number) return number;
  }
  return 1;
}

int CheckFontNumber(int64_t number, const char* command, const char* argument) {
  if (number < 1) {
    ReportScriptError(kErrArgBelowLowest, 1, command, argument);
    return -1;
  }
  if (number > FontCount()) {
    ReportScriptError(kErrNoSuchFont, 1, command, argument);
    return -1;
  }
  return 0;
}
