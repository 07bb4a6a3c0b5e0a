// project.cpp: the project file is a list of `key = value` lines with # comments. Values are
// numbers, yes/no, words, comma-separated word lists or "quoted text".
#include "project.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// A value cut out of its line. For quoted text, offset points at the opening quote, not at the
// first character: in `title = "AB"` it is 8 and the A stands at 9.
struct Value {
  std::string text;   // the value as written, quotes removed
  bool quoted = false;
  int offset = 0;     // byte offset of the value in its line
};

// Run makes one pass over the lines: ReadValue cuts out the value, KeyIndex turns the key into a
// number and Apply stores the value under that number. An error is reported and the pass goes on,
// and a rejected setting usually leaves its field in the config as it was. Rules that involve two
// settings wait until the pass is over.
class ProjectParser {
 public:
  ProjectParser(const SourceFile& file, GameConfig* config, Diagnostics& diags)
      : file_(file), config_(config), diags_(diags) {}

  void Run() {
    // Indexed by the result of KeyIndex, so it needs at least as many slots as kKeys has entries.
    bool seen[16] = {};
    for (size_t n = 0; n < file_.lines.size(); ++n) {
      // Error reports at line_, so it is set before anything on the line is examined.
      line_ = int(n + 1);
      const std::string& s = file_.lines[n];
      size_t i = s.find_first_not_of(" \t");
      if (i == std::string::npos || s[i] == '#') continue;
      size_t eq = s.find('=');
      if (eq == std::string::npos) {
        Error(int(i), "expected 'key = value'");
        continue;
      }
      // The test for eq == 0 keeps eq - 1 from wrapping round. In `width = 800` eq is 6, the last
      // non-blank before it is at 4, and the key is the 5 bytes "width".
      size_t keyEnd = s.find_last_not_of(" \t", eq == 0 ? 0 : eq - 1);
      std::string key = eq == 0 ? "" : s.substr(i, keyEnd + 1 - i);
      Value value;
      // The value is read before the key is looked up, so a line with a malformed value gets that
      // one error even if its key is unknown too.
      if (!ReadValue(s, eq + 1, &value)) continue;
      int index = KeyIndex(key);
      if (index < 0) {
        Error(int(i), "unknown project setting '" + key + "' (the settings are title, width, "
                      "height, show_after_first_frame, image_order, sound_order, frame_thread, "
                      "debug, sound, resizable, window_frame, start, project_value)");
        continue;
      }
      // A repeated setting is still applied after the error, so mistakes in its value are reported
      // in the same run.
      if (seen[index]) Error(int(i), "'" + key + "' is set twice");
      seen[index] = true;
      Apply(index, key, value);
    }
    // Checked after the loop because the two settings may come in either order and either may be
    // left at its default: `width = 0` alone, with the default height of 480, is an error.
    if ((config_->width == 0) != (config_->height == 0)) {
      ErrorAt(1, 0, "width and height must both be 0 (the desktop size) or both be set");
    } else if (config_->width != 0) {
      // Apply lets through 0..8192 because 0 stands for the desktop size; the lower limit is
      // enforced here. A width of 100 passes there and fails here.
      if (config_->width < 128 || config_->width > 8192)
        ErrorAt(widthLine_, 0, "width must lie in 128..8192");
      if (config_->height < 16 || config_->height > 8192)
        ErrorAt(heightLine_, 0, "height must lie in 16..8192");
    }
  }

 private:
  const SourceFile& file_;
  GameConfig* config_;
  Diagnostics& diags_;
  int line_ = 0;
  // Lines of the last width and height settings, kept for the checks after the loop, when line_
  // has moved on. They start at 1 so that an error has a line even when the file doesn't set the
  // value.
  int widthLine_ = 1, heightLine_ = 1;

  void Error(int offset, const std::string& message) {
    diags_.Error(file_, line_, offset, message);
  }
  void ErrorAt(int line, int offset, const std::string& message) {
    diags_.Error(file_, line, offset, message);
  }

  // The position in kKeys is the case number in Apply, so the two must change together; a key
  // inserted in the middle shifts the cases after it. Keys match exactly, including case.
  static int KeyIndex(const std::string& key) {
    static const char* const kKeys[] = {"title",        "width",       "height",
                                        "show_after_first_frame",    "image_order",
                                        "sound_order",  "frame_thread", "debug",
                                        "sound",        "resizable",   "window_frame",
                                        "start",        "project_value"};
    for (int k = 0; k < int(sizeof kKeys / sizeof kKeys[0]); ++k)
      if (key == kKeys[k]) return k;
    return -1;
  }

  // Fills v from the text after the '='. False means that the error has already been reported and
  // the line must be dropped.
  bool ReadValue(const std::string& s, size_t from, Value* v) {
    size_t i = s.find_first_not_of(" \t", from);
    if (i == std::string::npos || s[i] == '#') {
      Error(int(from), "the setting has no value");
      return false;
    }
    v->offset = int(i);
    if (s[i] == '"') {
      v->quoted = true;
      size_t j = i + 1;
      for (; j < s.size() && s[j] != '"'; ++j) {
        if (s[j] == '\\' && j + 1 < s.size() && (s[j + 1] == '"' || s[j + 1] == '\\')) ++j;
        v->text.push_back(s[j]);
      }
      if (j >= s.size()) {
        Error(int(i), "text is not closed with '\"'");
        return false;
      }
      // Only blanks or a # comment may follow the closing quote.
      size_t rest = s.find_first_not_of(" \t", j + 1);
      if (rest != std::string::npos && s[rest] != '#') {
        Error(int(rest), "unexpected characters after the text");
        return false;
      }
      return true;
    }
    // Without quotes the first # ends the value, so text containing one has to be quoted. `800 #
    // px` is cut to "800 " and then trimmed to "800".
    size_t hash = s.find('#', i);
    std::string raw = s.substr(i, hash == std::string::npos ? std::string::npos : hash - i);
    size_t last = raw.find_last_not_of(" \t");
    v->text = raw.substr(0, last + 1);
    return true;
  }

  // Accepts a value only if strtoll consumes all of it, so "12px" and "0x10" fail, as does a
  // quoted number. On failure *out is left alone.
  bool Integer(const Value& v, int64_t lo, int64_t hi, int64_t* out) {
    // strtoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long n = strtoll(v.text.c_str(), &end, 10);
    if (v.quoted || v.text.empty() || *end || errno == ERANGE || n < lo || n > hi) {
      Error(v.offset, "expected a whole number in " + std::to_string(lo) + ".." +
                          std::to_string(hi));
      return false;
    }
    *out = n;
    return true;
  }

  bool Flag(const Value& v, int32_t* out) {
    if (v.text == "yes" || v.text == "true" || v.text == "1" || v.text == "on") {
      *out = 1;
    } else if (v.text == "no" || v.text == "false" || v.text == "0" || v.text == "off") {
      *out = 0;
    } else {
      Error(v.offset, "expected yes or no");
      return false;
    }
    return true;
  }

  // Turns a word list into codes, each the 1-based position of the word in names: "bmp, .png" with
  // the image names gives 2, 1 and then zeros. The result is collected in a local vector, so a bad
  // or repeated word leaves out unchanged.
  void Order(const Value& v, const std::vector<std::string>& names, uint8_t* out, size_t size) {
    std::vector<uint8_t> order;
    size_t i = 0;
    // The <= gives a trailing comma its empty last item, which is then refused: "png," has size 4
    // and the second round starts at i = 4. After the last item i is size + 1, which ends the
    // loop.
    while (i <= v.text.size()) {
      size_t comma = v.text.find(',', i);
      if (comma == std::string::npos) comma = v.text.size();
      std::string item = v.text.substr(i, comma - i);
      size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
      item = a == std::string::npos ? "" : item.substr(a, b - a + 1);
      if (item.size() > 0 && item[0] == '.') item = item.substr(1);
      int code = 0;
      for (size_t k = 0; k < names.size(); ++k)
        if (item == names[k]) code = int(k + 1);
      if (code == 0) {
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
        Error(v.offset + int(i), "'" + item + "' is not one of " + list);
        return;
      }
      for (uint8_t c : order)
        if (c == code) {
          Error(v.offset + int(i), "'" + item + "' is listed twice");
          return;
        }
      order.push_back(uint8_t(code));
      i = comma + 1;
    }
    // Repeats are refused, so order is no longer than names; 0 marks the unused slots.
    for (size_t k = 0; k < size; ++k) out[k] = k < order.size() ? order[k] : 0;
  }

  // Stores one value; the case numbers are positions in kKeys.
  void Apply(int index, const std::string& key, const Value& v) {
    int64_t n = 0;
    switch (index) {
      case 0: {
        std::string sjis;
        size_t bad = 0;
        if (!ToSjis(v.text, &sjis, &bad)) {
          // The extra 1 steps over the opening quote, which v.offset points at.
          Error(v.offset + int(bad) + (v.quoted ? 1 : 0), "title has a character without a "
                                                          "Shift-JIS form");
        } else if (sjis.size() > 128) {
          Error(v.offset, "title is " + std::to_string(sjis.size()) +
                              " bytes in Shift-JIS; at most 128 are allowed");
        } else {
          config_->titleSjis = sjis;
        }
        break;
      }
      case 1:
        widthLine_ = line_;
        if (Integer(v, 0, 8192, &n)) config_->width = int32_t(n);
        break;
      case 2:
        heightLine_ = line_;
        if (Integer(v, 0, 8192, &n)) config_->height = int32_t(n);
        break;
      case 3: Flag(v, &config_->showAfterFirstFrame); break;
      // The order of the names fixes the stored codes, png as 1 up to gif as 4, and must agree
      // with the codes listed in GameConfig. The last argument is the length of the array.
      case 4: Order(v, {"png", "bmp", "jpg", "gif"}, config_->imageOrder, 8); break;
      case 5: Order(v, {"ogg", "wav"}, config_->soundOrder, 4); break;
      case 6: Flag(v, &config_->frameThread); break;
      case 7: Flag(v, &config_->debugMode); break;
      case 8: Flag(v, &config_->soundEnabled); break;
      case 9: Flag(v, &config_->resizableFrame); break;
      case 10:
        if (v.text == "none") config_->windowFrame = 0;
        else if (v.text == "normal") config_->windowFrame = 1;
        else if (v.text == "tool") config_->windowFrame = 2;
        else Error(v.offset, "window_frame is none, normal or tool");
        break;
      case 11:
        // Only `start = ""` arrives here empty, since ReadValue refuses a missing value.
        if (v.text.empty()) Error(v.offset, "start names a script file");
        config_->start = v.text;
        config_->startLine = line_;
        config_->startOffset = v.offset;
        break;
      case 12:
        if (Integer(v, INT32_MIN, INT32_MAX, &n)) config_->projectValue = int32_t(n);
        break;
    }
    (void)key;
  }
};

}  // namespace

// file.lines must already be split. Settings absent from the file keep what config held on entry,
// so pass one with its defaults in place.
void ParseProjectFile(const SourceFile& file, GameConfig* config, Diagnostics& diags) {
  ProjectParser(file, config, diags).Run();
}
