// errors.cpp: report templates (built-in, from the game's error-text file, or the fallback), the
// checked template formatter, the report itself with its once-per-process dialog and the edit
// button that opens the failing script line in the author's editor.
#include "core/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/byte_order.h"
#include "core/editor_launch.h"
#include "core/engine_info.h"
#include "core/engine_state.h"
#include "core/error_codes.h"

namespace {

constexpr size_t kMaxErrorTexts = 256;
constexpr size_t kReportBytes = 1024;  // a formatted message holds at most 1023 bytes
// A plain report copies its template whole: the engine information text is longer than a
// formatted message may be, and must not lose any of its notices.
constexpr size_t kPlainReportBytes = 4096;
constexpr int kEditButton = 1033, kExitButton = 1034;

struct BuiltInTemplate {
  int code;
  const char* utf8;
};

// The codes that can be reported before the game's error texts are loaded always use these.
const BuiltInTemplate kBuiltIns[] = {
    {kErrEngineInformation, nullptr},  // the engine information text
    {kErrOutOfMemory, "メモリ不足です。"},
    {kErrFileUnreadable, "[%s]ファイルを\n読み込めませんでした。"},
    {kErrFileOutOfMemory, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {kErrNoSuchFile, "[%s]ファイルが\n存在しません。"},
    {kErrPackEntryDamaged,
     "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {kErrPackTooManyFolders, "フォルダの数が多すぎます。"},
    {kErrPackFoldersTooDeep, "フォルダの階層が深すぎます。"},
    {kErrPackFormat, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {kErrTooManyPacks, "パックファイルを同時に扱えるのは %d 個までです。"},
    {kErrTooManyPackEntries,
     "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {kErrPackEntryDuplicate, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {kErrUnpackOutOfMemory, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {kErrUnpackBuffer,
     "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {kErrPackUnreadable,
     "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
};
const char kFallbackUtf8[] =
    "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
const char kLocationPrefixUtf8[] = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";

struct ErrorState {
  // The error-text file, kept for the life of the process; the table points into it.
  std::vector<char> textFile;
  size_t textCount = 0;
  int codes[kMaxErrorTexts] = {};
  const char* templates[kMaxErrorTexts] = {};
  ErrorReports reports;
  // Built-in texts in Shift-JIS, converted once.
  std::vector<std::string> builtIns;
  std::string fallback, locationPrefix;
  std::mutex mutex;  // reports may come from the frame thread and the sound thread
  // Where a report with a location finds the running script line (installed by the program that
  // runs scripts; none: reports carry no location).
  ScriptLocationFn scriptLocation = nullptr;
  void (*showCursor)() = nullptr;  // the engine's cursor show (SetCursorShowHook)
};
ErrorState& State() {
  static ErrorState state;
  return state;
}

void ConvertBuiltIns(ErrorState& state) {
  if (!state.builtIns.empty()) return;
  for (const BuiltInTemplate& entry : kBuiltIns)
    state.builtIns.push_back(Sjis(entry.utf8 ? entry.utf8 : EngineInformationText()));
  state.fallback = Sjis(kFallbackUtf8);
  state.locationPrefix = Sjis(kLocationPrefixUtf8);
}

const char* ChooseTemplateLocked(ErrorState& state, int code) {
  ConvertBuiltIns(state);
  for (size_t i = 0; i < sizeof kBuiltIns / sizeof kBuiltIns[0]; ++i)
    if (kBuiltIns[i].code == code) return state.builtIns[i].c_str();
  for (size_t i = 0; i < state.textCount; ++i)
    if (state.codes[i] == code) return state.templates[i];
  return state.fallback.c_str();
}

// One conversion of a template: flags, width, precision and length, then the conversion letter.
struct Conversion {
  size_t length = 0;  // bytes of the template it spans
  char letter = 0;
  std::string prefix;   // flags, width and precision, without the length modifier
};

Conversion ParseConversion(const char* p) {
  Conversion c;
  const char* start = p++;
  std::string prefix = "%";
  while (*p && strchr("-+ #0", *p)) prefix += *p++;
  while (*p >= '0' && *p <= '9') prefix += *p++;
  if (*p == '.') {
    prefix += *p++;
    while (*p >= '0' && *p <= '9') prefix += *p++;
  }
  // Length modifiers are dropped: the argument's own kind decides the C type.
  if (p[0] == 'I' && p[1] == '6' && p[2] == '4') p += 3;
  while (*p && strchr("hlLqjzt", *p)) ++p;
  c.letter = *p;
  c.length = size_t(p - start) + (*p ? 1 : 0);
  c.prefix = prefix;
  return c;
}

// Formats one argument for a conversion; false when the kinds do not fit.
bool FormatOne(const Conversion& c, const ReportArg& arg, std::string* out) {
  char buffer[kReportBytes];
  std::string prefix = c.prefix;
  switch (c.letter) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      if (arg.kind != ReportArg::kInteger) return false;
      prefix += "ll";
      prefix += c.letter;
      snprintf(buffer, sizeof buffer, prefix.c_str(), static_cast<long long>(arg.integer));
      break;
    case 'c':
      if (arg.kind != ReportArg::kInteger) return false;
      prefix += 'c';
      snprintf(buffer, sizeof buffer, prefix.c_str(), int(arg.integer));
      break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      if (arg.kind != ReportArg::kReal) return false;
      prefix += c.letter;
      snprintf(buffer, sizeof buffer, prefix.c_str(), arg.real);
      break;
    case 's':
      if (arg.kind != ReportArg::kText) return false;
      prefix += 's';
      snprintf(buffer, sizeof buffer, prefix.c_str(), arg.text);
      break;
    default:
      return false;  // %n, %p and unknown letters are never performed
  }
  *out += buffer;
  return true;
}

void ShowReportDialog(const ErrorReports& reports) {
  const std::string& text = reports.lastText;
  PlatButton buttons[2];
  int count = 0;
  std::string edit = Sjis("編集(&E)"), exit = Sjis("終了(&X)");
  // The edit button exists only in debug mode, and only a report with a script location has a
  // line to open (a disabled button is left out).
  bool editable = gEngine.debugMode == 1 && !reports.editTargetFile.empty();
  if (editable) buttons[count++] = PlatButton{kEditButton, edit.c_str(), true, false};
  buttons[count++] = PlatButton{kExitButton, exit.c_str(), !editable, true};
  PlatWindow* owner = gEngine.windows[0] ? gEngine.windows[0]->hwnd : nullptr;
  while (PlatButtonBox(owner, text.c_str(), reports.dialogCaption.c_str(), buttons, count) ==
         kEditButton) {
    std::string path = gEngine.exeDir;
    std::string name;
    PlatSjisToUtf8(reports.editTargetFile.data(), reports.editTargetFile.size(), &name);
    for (char& ch : name)
      if (ch == '\\') ch = '/';
    OpenInEditor((path + name).c_str(), reports.editTargetLine);
  }
}

}  // namespace

size_t FormatTemplate(const char* templ, const ReportArg* args, size_t count, char* out,
                      size_t outSize) {
  std::string text;
  size_t next = 0;
  for (const char* p = templ; *p;) {
    if (*p != '%') {
      text += *p++;
      continue;
    }
    if (p[1] == '%') {
      text += '%';
      p += 2;
      continue;
    }
    Conversion c = ParseConversion(p);
    std::string piece;
    if (next < count && FormatOne(c, args[next], &piece)) {
      text += piece;
      ++next;
    } else {
      text.append(p, c.length);  // no fitting argument: the conversion stays as written
    }
    p += c.length;
  }
  if (outSize == 0) return 0;
  size_t length = text.size() < outSize - 1 ? text.size() : outSize - 1;
  memcpy(out, text.data(), length);
  out[length] = '\0';
  return length;
}

const char* ChooseTemplate(int code) {
  ErrorState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return ChooseTemplateLocked(state, code);
}

void Report(int code, int stop, bool withLocation, bool formatted, const ReportArg* args,
            size_t count) {
  ErrorState& state = State();
  bool show = false;
  ErrorReports snapshot;
  {
    std::lock_guard<std::mutex> hold(state.mutex);
    ErrorReports& reports = state.reports;
    reports.editTargetFile.clear();
    reports.editTargetLine = 1;
    std::string templ = ChooseTemplateLocked(state, code);
    std::string script;
    int line = 1;
    if (withLocation && state.scriptLocation && state.scriptLocation(&script, &line)) {
      char prefix[kReportBytes];
      ReportArg where[] = {ReportArg(script), ReportArg(line)};
      FormatTemplate(state.locationPrefix.c_str(), where, 2, prefix, sizeof prefix);
      templ = prefix + templ;
      reports.editTargetFile = script;
      reports.editTargetLine = line;
    }
    // A report with stop flag 0 never cancels a stop that an earlier report requested.
    if (stop) {
      gEngine.quitRequested = true;
      gEngine.errorStopped = true;
    }
    if (formatted) {
      char text[kReportBytes];
      FormatTemplate(templ.substr(0, kReportBytes - 1).c_str(), args, count, text, sizeof text);
      reports.lastText = text;
    } else {
      reports.lastText = templ.substr(0, kPlainReportBytes - 1);
    }
    ++reports.count;
    reports.lastCode = code;
    show = !reports.reportShown;
    reports.reportShown = true;
    snapshot = reports;
  }
  if (!show) return;
  void (*showCursor)() = nullptr;
  {
    std::lock_guard<std::mutex> hold(state.mutex);
    showCursor = state.showCursor;
  }
  if (showCursor) {
    showCursor();
  } else {
    PlatShowCursor(true);
  }
  ShowReportDialog(snapshot);
}

void ShowMessage(const char* captionSjis, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  PlatMessageBox(nullptr, text, captionSjis, MB_OK | MB_SYSTEMMODAL);
}

int SetErrorTexts(const uint8_t* data, size_t size) {
  ErrorState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (size < 16) return -1;
  state.textFile.assign(data, data + size);
  state.textFile.push_back('\0');  // a last text without its zero still ends inside the copy
  uint32_t declared = LoadLe32(data + 8);
  static const char kEmpty[] = "";
  for (const char*& t : state.templates) t = kEmpty;
  // Entries are read while they fit: a count beyond 256 or beyond the file is cut short rather
  // than read past the end.
  size_t count = 0, at = 16;
  while (count < declared && count < kMaxErrorTexts && at + 4 <= size) {
    int32_t code = LoadLe<int32_t>(data + at);
    const char* text = state.textFile.data() + at + 4;
    state.codes[count] = code;
    state.templates[count] = text;
    ++count;
    at += 4 + strlen(text) + 1;
  }
  state.textCount = count;
  return 0;
}

const ErrorReports& GetErrorReports() { return State().reports; }

void ResetErrorReports() {
  ErrorState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.reports = ErrorReports();
  state.textFile.clear();
  state.textCount = 0;
}

void SetCursorShowHook(void (*showCursor)()) {
  ErrorState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.showCursor = showCursor;
}

void SetScriptLocationSource(ScriptLocationFn source) {
  ErrorState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.scriptLocation = source;
}

void SetDialogCaption(const char* caption) {
  ErrorState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.reports.dialogCaption = caption;
}

std::string Sjis(const char* utf8) {
  std::string out;
  PlatUtf8ToSjis(utf8, strlen(utf8), &out);
  return out;
}
