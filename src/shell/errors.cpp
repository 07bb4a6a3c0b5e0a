// errors.cpp: the minimal reporter (see errors.h).
#include "errors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine_state.h"

namespace {

// Records each numbered error in one process-wide record and opens a message box for the first one
// only. ReportError formats its arguments and ReportErrorPlain passes none; both end in Report,
// which can also stop the game through gEngine. ShowMessage bypasses the record.
ErrorReports reports;

void Report(int code, int stop, const char* details) {
  if (stop) {
    gEngine.quitRequested = true;
    gEngine.errorStopped = true;
  }
  char text[1400];
  snprintf(text, sizeof text, "Error %06d%s%s", code, details && *details ? "\n" : "",
           details ? details : "");
  ++reports.count;
  reports.lastCode = code;
  reports.lastText = text;
  // The flag is set before the box opens, so an error reported while it is up is only recorded.
  // ResetErrorReports lets the next error show a box again.
  if (reports.reportShown) return;
  reports.reportShown = true;
  PlatWindow* owner = gEngine.windows[0] ? gEngine.windows[0]->hwnd : nullptr;
  PlatMessageBox(owner, text, "QALMIR", MB_OK | MB_ICONERROR);
}

}  // namespace

const ErrorReports& GetErrorReports() { return reports; }
void ResetErrorReports() { reports = ErrorReports(); }

void ReportError(int code, int stop, const char* format, ...) {
  char details[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(details, sizeof details, format, args);
  va_end(args);
  Report(code, stop, details);
}

void ReportErrorPlain(int code, int stop) { Report(code, stop, nullptr); }

void ShowMessage(const char* captionSjis, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  PlatMessageBox(nullptr, text, captionSjis, MB_OK | MB_SYSTEMMODAL);
}

std::string Sjis(const char* utf8) {
  std::string out;
  PlatUtf8ToSjis(utf8, strlen(utf8), &out);
  return out;
}
