// errors.h: the engine's one report path for numbered errors and plain messages. This is the
// minimal reporter: the code and its formatted arguments go to a message box; the full error
// texts, the location prefix and the error dialog build on it.
#pragma once

#include <cstdarg>
#include <string>

// What the reports of this process have left behind (tests and the error dialog read it).
struct ErrorReports {
  int count = 0;          // reports made
  int lastCode = 0;       // code of the latest report
  std::string lastText;   // its formatted text (Shift-JIS)
  bool reportShown = false;  // only the first report of a process is shown
};
const ErrorReports& GetErrorReports();
void ResetErrorReports();

// Reports error `code`; a stop flag of 1 ends the game after the report. A stop flag of 0 never
// clears a stop that was already requested.
void ReportError(int code, int stop, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ReportErrorPlain(int code, int stop);
// A system-modal message box without owner; text formatted into at most 1024 bytes.
void ShowMessage(const char* captionSjis, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Engine texts are Shift-JIS; messages written in this UTF-8 source are converted once here.
std::string Sjis(const char* utf8);
