// errors.h: the engine's one report path. A report names a six-digit error code and a stop flag;
// the code picks a message template (built-in for the codes that can happen before the game's
// error texts are loaded, else from qsbin\qse.qbn, else a fallback) and the arguments fill it.
// The first report of a process is shown in the error dialog; a stop flag of 1 ends the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// One argument of a report. Templates come from a data file, so every conversion is checked
// against the kind of the argument actually passed before it is used.
struct ReportArg {
  enum Kind : uint8_t { kInteger, kReal, kText } kind;
  int64_t integer = 0;
  double real = 0;
  const char* text = nullptr;  // Shift-JIS

  template <typename T, typename = std::enable_if_t<!std::is_same_v<T, std::string>>>
  ReportArg(T value) {  // NOLINT: implicit on purpose, so callers pass plain values
    if constexpr (std::is_convertible_v<T, const char*>) {
      kind = kText;
      text = value ? value : "";
    } else if constexpr (std::is_floating_point_v<T>) {
      kind = kReal;
      real = value;
    } else {
      static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "integer, real or text");
      kind = kInteger;
      integer = int64_t(value);
    }
  }
  ReportArg(const std::string& value) : kind(kText), text(value.c_str()) {}
};

// The report entry points. `formatted` false copies the template as it stands (the plain form).
void Report(int code, int stop, bool withLocation, bool formatted, const ReportArg* args,
            size_t count);

// The extra entry after the arguments keeps the list from being empty.
template <typename... Args>
void ReportError(int code, int stop, const Args&... args) {
  const ReportArg list[] = {ReportArg(args)..., ReportArg{0}};
  Report(code, stop, false, true, list, sizeof...(Args));
}
inline void ReportErrorPlain(int code, int stop) { Report(code, stop, false, false, nullptr, 0); }

template <typename... Args>
void ReportScriptError(int code, int stop, const Args&... args) {
  const ReportArg list[] = {ReportArg(args)..., ReportArg{0}};
  Report(code, stop, true, true, list, sizeof...(Args));
}

// A system-modal message box without owner; the engine's own texts, formatted into at most
// 1024 bytes (the format is checked when the engine is compiled).
void ShowMessage(const char* captionSjis, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Takes the error texts from a loaded file image; the bytes are copied. 0, or -1 when the image
// is too short for its header.
int SetErrorTexts(const uint8_t* data, size_t size);

// The template a report of `code` uses (Shift-JIS).
const char* ChooseTemplate(int code);

// Fills `templ` with `args` into `out` (at most outSize - 1 bytes and a terminating zero). A
// conversion whose argument is missing or of another kind is copied literally; %n and %p are
// always literal. Returns the length written.
size_t FormatTemplate(const char* templ, const ReportArg* args, size_t count, char* out,
                      size_t outSize);

// What the reports of this process have left behind.
struct ErrorReports {
  int count = 0;                 // reports made
  int lastCode = 0;              // code of the latest report
  std::string lastText;          // its formatted text (Shift-JIS), the dialog's text
  bool reportShown = false;      // only the first report of a process is shown
  std::string editTargetFile;    // script of the report's location (empty: none)
  int editTargetLine = 1;
  std::string dialogCaption = "QALMIR Debug Info.";
};
const ErrorReports& GetErrorReports();
void ResetErrorReports();
void SetDialogCaption(const char* caption);

// The script name and source line of the running instruction, for reports with a location; false
// when no script runs. The script machine's CurrentScriptLocation is installed at start-up.
typedef bool (*ScriptLocationFn)(std::string* scriptName, int* line);
void SetScriptLocationSource(ScriptLocationFn source);
// How the error dialog shows the mouse cursor (the engine's own cursor state keeps track of it);
// without one it shows the system cursor directly.
void SetCursorShowHook(void (*showCursor)());

// Engine texts are Shift-JIS; messages written in this UTF-8 source are converted here.
std::string Sjis(const char* utf8);
