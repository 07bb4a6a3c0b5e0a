// command_line.cpp: parsing of the engine's options (see command_line.h).
#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text_bytes.h"

namespace {

// Printed whole to stdout by --help; a usage error prints one line that points there instead. The
// limits quoted here are plain text, so a change to one, such as 604800 for --timeout, has to be
// made in ParseCommandLine as well.
const char kUsage[] =
    "Usage: qalmir [options] [GAME_DIR] [-- ARGS...]\n"
    "Runs the game in GAME_DIR (default: the current folder). ARGS are the game's own\n"
    "command-line arguments 1 to 8 (\"/info\" shows the engine information, \"/qscfg\" opens\n"
    "the settings tool).\n"
    "\n"
    "Options:\n"
    "  --headless          run without a display (also when QALMIR_PLATFORM=headless or\n"
    "                      when no display is reachable)\n"
    "  --frames N          quit normally after N frames\n"
  "  --timeout SECONDS   quit normally after SECONDS of real time (1 to 604800), even\n"
  "                      while a script loops without waiting\n"
    "  --fixed-step        virtual clock: every frame advances it by its paced length\n"
    "  --screenshot FILE   write the main window's last picture to FILE (PNG)\n"
    "  --dump-frames DIR   write every picture of the main window to DIR\n"
    "  --audio-out FILE    write the mixed sound to FILE (WAV, headless)\n"
    "  --answer RULE       answer message boxes with yes, no, ok or cancel (headless)\n"
    "  --answer-text TEXT  what the player types into text-input boxes (headless; without\n"
    "                      it the box's initial text is kept)\n"
    "  --input FILE        replay the timed input events of FILE (headless; see\n"
    "                      docs/input-replay.md)\n"
    "  --monitors WxH[,WxH...]\n"
    "                      the monitors of a headless desktop, left to right (default:\n"
    "                      one 1920x1080; up to 16, each side 1 to 16384)\n"
    "  --trace-input       print every key, button, wheel, controller and window activation\n"
    "                      change to standard error as the frames see it\n"
    "  --script-key TEXT   the six-character text the scripts were compiled with\n"
    "  --compiler-timeout SECONDS\n"
    "                      how long a development start waits for the script compiler\n"
    "                      (default 120)\n"
    "  --restart-on-exit   start the engine again after it quits\n"
    "  --verbose           print the start-up and shutdown steps to standard error\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "SIGINT and SIGTERM quit normally (a second one ends the engine at once).\n"
    "\n"
    "Exit status: 0 for a normal quit, 1 when the game stopped on an error, 2 for bad use.\n";

// Takes a string only if all of it is one decimal number. Null and empty are refused, so callers
// can hand over a missing option value unchecked, and `*out` is written only on success.
bool ParseCount(const char* text, unsigned long long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoull reports overflow through errno and never clears it, so a stale error would otherwise
  // refuse a good number.
  errno = 0;
  unsigned long long value = strtoull(text, &end, 10);
  // `*end` catches trailing text, as in "10s". The look at the first character is needed because
  // strtoull accepts "-1" and wraps it to the largest value without an error.
  if (errno || *end || text[0] == '-') return false;
  *out = value;
  return true;
}

// The screenshot is written as PNG only: a name promising another format would hold a file
// that is not what its name says.
bool EndsInPng(const char* name) {
  size_t length = strlen(name);
  // The length test runs first and keeps the pointer inside the string. It also refuses a bare
  // ".png": "a.png" has length 5 and passes, ".png" has 4 and does not.
  return length > 4 && AsciiEqualNoCase(name + length - 4, ".png");
}

// Returns the result code so that a caller can report and leave in one statement. A null `what`
// drops the colon along with the value.
CommandLineResult Usage(const char* problem, const char* what) {
  fprintf(stderr, "qalmir: %s%s%s\nTry 'qalmir --help'.\n", problem, what ? ": " : "",
          what ? what : "");
  return kExitUsage;
}

}  // namespace

// Makes one pass from left to right, so a repeated option overrides the earlier one and the first
// bad argument ends the parse with `out` partly filled. Strings are stored during the loop, and
// the platform options are pointed at them only afterwards.
CommandLineResult ParseCommandLine(int argc, char** argv, CommandLine* out) {
  bool haveGameDir = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Consumes the next argument by advancing `i`, and records option and value for a restart. It
    // returns null at the end of argv, which each caller must refuse. The next argument is taken
    // whatever it looks like: "--answer-text --verbose" makes "--verbose" the text.
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      out->restartOptions.push_back(option);
      out->restartOptions.push_back(argv[i + 1]);
      return argv[++i];
    };
    auto flag = [&]() { out->restartOptions.push_back(arg); };
    if (!strcmp(arg, "--")) {
      // Everything after "--" belongs to the game, even "--help", and is not added to
      // restartOptions.
      for (++i; i < argc; ++i) out->args.push_back(argv[i]);
      break;
    }
    if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
      fputs(kUsage, stdout);
      return kExitSuccess;
    }
    if (!strcmp(arg, "--version")) {
      printf("qalmir %s\n", QALMIR_VERSION);
      return kExitSuccess;
    }
    if (!strcmp(arg, "--headless")) {
      out->platform.headless = 1;
      flag();
    } else if (!strcmp(arg, "--fixed-step")) {
      out->platform.fixedStep = 1;
      flag();
    } else if (!strcmp(arg, "--verbose")) {
      out->verbose = true;
      flag();
    } else if (!strcmp(arg, "--trace-input")) {
      out->traceInput = true;
      flag();
    } else if (!strcmp(arg, "--restart-on-exit")) {
      out->restartOnExit = true;
    } else if (!strcmp(arg, "--frames")) {
      const char* text = value(arg);
      if (!ParseCount(text, &out->frameLimit) || out->frameLimit == 0)
        return Usage("--frames needs a positive number", text);
    } else if (!strcmp(arg, "--timeout")) {
      const char* text = value(arg);
      unsigned long long seconds = 0;
      // The upper bound also keeps the narrowing to unsigned below lossless.
      if (!ParseCount(text, &seconds) || seconds == 0 || seconds > 604800)
        return Usage("--timeout needs a number of seconds (1 to 604800)", text);
      out->timeoutSeconds = unsigned(seconds);
    } else if (!strcmp(arg, "--screenshot")) {
      const char* text = value(arg);
      if (!text) return Usage("--screenshot needs a file name", nullptr);
      if (!EndsInPng(text))
        return Usage("--screenshot writes PNG only; give a file name ending in .png", text);
      out->screenshotPath = text;
    } else if (!strcmp(arg, "--dump-frames")) {
      const char* text = value(arg);
      if (!text) return Usage("--dump-frames needs a folder", nullptr);
      out->dumpFramesDir = text;
    } else if (!strcmp(arg, "--audio-out")) {
      const char* text = value(arg);
      if (!text) return Usage("--audio-out needs a file name", nullptr);
      out->audioOutPath = text;
    } else if (!strcmp(arg, "--answer")) {
      const char* text = value(arg);
      // strcmp gives 0 on a match, so the chain is true only when none of the four words fits.
      // Case counts: "Yes" is refused.
      if (!text || (strcmp(text, "yes") && strcmp(text, "no") && strcmp(text, "ok") &&
                    strcmp(text, "cancel")))
        return Usage("--answer takes yes, no, ok or cancel", text);
      out->answer = text;
    } else if (!strcmp(arg, "--answer-text")) {
      const char* text = value(arg);
      if (!text) return Usage("--answer-text needs a text (\"\" for none)", nullptr);
      out->answerText = text;
      // An empty text is a valid answer, so the string alone cannot tell whether the option was
      // given.
      out->hasAnswerText = true;
    } else if (!strcmp(arg, "--input")) {
      // Not handed on to a restarted engine: the replay belongs to this run.
      if (i + 1 >= argc) return Usage("--input needs a file name", nullptr);
      // Reads argv directly because `value` would add the option to restartOptions.
      out->inputPath = argv[++i];
    } else if (!strcmp(arg, "--monitors")) {
      // The value is checked where the headless desktop is built from it.
      const char* text = value(arg);
      // An empty list is refused here because the end of the function treats an empty string as an
      // option not given.
      if (!text || !*text) return Usage("--monitors needs a list of sizes like 1920x1080", nullptr);
      out->monitors = text;
    } else if (!strcmp(arg, "--compiler-timeout")) {
      const char* text = value(arg);
      unsigned long long seconds = 0;
      if (!ParseCount(text, &seconds) || seconds == 0 || seconds > 86400)
        return Usage("--compiler-timeout needs a number of seconds (1 to 86400)", text);
      out->compilerTimeoutSeconds = unsigned(seconds);
    } else if (!strcmp(arg, "--script-key")) {
      const char* text = value(arg);
      // strlen counts bytes, so a character that takes several bytes in UTF-8 uses up several of
      // the six.
      if (!text || strlen(text) != 6) return Usage("--script-key needs six characters", text);
      out->scriptKey = text;
    } else if (arg[0] == '-' && arg[1] == '-') {
      // Must stay after all known options. Only a double dash is caught: "-x" goes on to the
      // branches below and is taken as the game folder.
      return Usage("unknown option", arg);
    } else if (!haveGameDir) {
      out->gameDir = arg;
      haveGameDir = true;
    } else {
      return Usage("more than one game folder (put the game's arguments after --)", arg);
    }
  }
  // Surplus arguments are dropped without an error: of ten, the first eight stay.
  if (out->args.size() > 8) out->args.resize(8);
  // These pointers are taken after the loop because a repeated option assigns its string again,
  // which may move the text. They point into `out` itself, so a copy of the struct would still
  // refer to the original's strings.
  if (!out->screenshotPath.empty()) out->platform.screenshotPath = out->screenshotPath.c_str();
  if (!out->dumpFramesDir.empty()) out->platform.dumpFramesDir = out->dumpFramesDir.c_str();
  if (!out->answer.empty()) out->platform.answer = out->answer.c_str();
  // Tests the flag and not the text, so an empty answer reaches the platform as "".
  if (out->hasAnswerText) out->platform.answerText = out->answerText.c_str();
  if (!out->inputPath.empty()) out->platform.inputPath = out->inputPath.c_str();
  if (!out->audioOutPath.empty()) out->platform.audioOutPath = out->audioOutPath.c_str();
  if (!out->monitors.empty()) out->platform.monitors = out->monitors.c_str();
  return kRunEngine;
}
