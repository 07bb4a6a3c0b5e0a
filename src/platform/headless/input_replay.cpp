// input_replay.cpp: reads the text format of the headless input replay (docs/input-replay.md):
// one event per line, "FRAME EVENT ARGUMENTS", '#' starts a comment.
#include "platform/headless/input_replay.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Splits a line into words; "double quotes" keep spaces inside one word. A '#' outside quotes
// ends the line. Returns false for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // '\r' counts as a space, so lines that end in CRLF split into the same words as lines that
    // end in LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Tested only where a word starts: in a bare word such as a#b the '#' is an ordinary
    // character.
    if (c == '#') break;
    std::string word;
    if (c == '"') {
      // A quote opens only at the start of a word, and the closing one ends the word at once: "a
      // b"c gives the two words a b and c. Empty quotes give an empty word, which is still counted
      // as an argument.
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

// A decimal or 0x-hexadecimal number within [low, high].
bool ParseNumber(const std::string& text, long long low, long long high, long long* out) {
  if (text.empty()) return false;
  const char* start = text.c_str();
  bool negative = *start == '-';
  // The sign is taken off by hand because a 0x prefix may follow it: -0x10 is read as -16.
  const char* digits = negative || *start == '+' ? start + 1 : start;
  // The base is named rather than left to strtoll, so a leading zero does not mean octal: 010 is
  // ten.
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  // strtoll would itself skip spaces or take another sign, so the first character must be a digit
  // here; "--5", "- 5" and a bare "0x" are refused. A letter in a decimal number passes this test
  // but stops strtoll early, which the *end check below catches.
  if (!*digits || !isxdigit(uint8_t(*digits))) return false;
  char* end = nullptr;
  // strtoll sets errno only on overflow and never clears it, so an old value would look like a
  // failure.
  errno = 0;
  long long value = strtoll(digits, &end, base);
  if (errno || *end) return false;
  // The parsed value is not negative at this point, so the negation cannot overflow.
  if (negative) value = -value;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

struct Named {
  const char* name;
  int value;
};

// Exact, case-sensitive match. On a miss *out keeps its value, so the caller can go on to try the
// word as a number.
bool FindName(const Named* table, size_t count, const std::string& word, int* out) {
  for (size_t i = 0; i < count; ++i)
    if (word == table[i].name) {
      *out = table[i].value;
      return true;
    }
  return false;
}

const Named kButtons[] = {{"left", 1}, {"right", 2}, {"middle", 4}};
const Named kSysCommands[] = {
    {"close", SC_CLOSE},   {"minimize", SC_MINIMIZE},     {"maximize", SC_MAXIMIZE},
    {"restore", SC_RESTORE}, {"screensave", SC_SCREENSAVE}, {"reset-size", 30001},
};
// These values are the controller input numbers 0 to 3; ReadArguments numbers the buttons from 4
// on.
const Named kDirections[] = {{"left", 0}, {"right", 1}, {"up", 2}, {"down", 3}};
const Named kTrayClicks[] = {
    {"left", WM_LBUTTONDOWN}, {"double", WM_LBUTTONDBLCLK}, {"right", WM_RBUTTONUP}};

// The event names with the number of words they take after the name (-1: one or more).
struct EventSyntax {
  const char* name;
  ReplayKind kind;
  int arguments;
  const char* usage;
};
// The names must differ from each other: the lookup in ParseInputReplay runs through the whole
// table, so the last match would win.
const EventSyntax kEvents[] = {
    {"key-down", ReplayKind::KeyDown, 1, "key-down VK"},
    {"key-up", ReplayKind::KeyUp, 1, "key-up VK"},
    {"move", ReplayKind::Move, 2, "move X Y"},
    {"button-down", ReplayKind::ButtonDown, 1, "button-down left|right|middle"},
    {"button-up", ReplayKind::ButtonUp, 1, "button-up left|right|middle"},
    {"wheel", ReplayKind::Wheel, 1, "wheel DELTA"},
    {"drop", ReplayKind::Drop, -1, "drop PATH..."},
    {"activate", ReplayKind::Activate, 0, "activate"},
    {"deactivate", ReplayKind::Deactivate, 0, "deactivate"},
    {"close", ReplayKind::SysCommand, 0, "close"},
    {"syscommand", ReplayKind::SysCommand, 1,
     "syscommand close|minimize|maximize|restore|screensave|reset-size|NUMBER"},
    {"command", ReplayKind::Command, 1, "command ID"},
    {"resize", ReplayKind::Resize, 2, "resize WIDTH HEIGHT"},
    {"caption-double-click", ReplayKind::CaptionDoubleClick, 0, "caption-double-click"},
    {"pad-down", ReplayKind::PadDown, 2, "pad-down DEVICE INPUT"},
    {"pad-up", ReplayKind::PadUp, 2, "pad-up DEVICE INPUT"},
    {"menu", ReplayKind::Menu, 1, "menu ID"},
    {"menu-bar", ReplayKind::MenuBar, 1, "menu-bar ID"},
    {"tray", ReplayKind::Tray, 1, "tray left|double|right"},
};

// Fills the event's fields from its argument words; returns an error text or null.
const char* ReadArguments(const EventSyntax& syntax, const std::vector<std::string>& args,
                          ReplayEvent* event) {
  long long x = 0, y = 0;
  // The args[0] and args[1] below are not checked for presence: ParseInputReplay compares the word
  // count with the table first. A new kind that takes arguments needs a case here, or its words
  // are dropped without an error.
  switch (syntax.kind) {
    case ReplayKind::KeyDown:
    case ReplayKind::KeyUp:
      if (!ParseNumber(args[0], 1, 254, &x)) return "a virtual-key code is 1 to 254 (0x01 to 0xFE)";
      event->a = int(x);
      return nullptr;
    case ReplayKind::Move:
    case ReplayKind::Resize: {
      bool resize = syntax.kind == ReplayKind::Resize;
      // A position may be negative or outside the window; a size has the same upper limit as
      // kMaxClientSide in platform.cpp.
      long long low = resize ? 1 : -100000, high = resize ? 16384 : 100000;
      if (!ParseNumber(args[0], low, high, &x) || !ParseNumber(args[1], low, high, &y))
        return resize ? "a size is 1 to 16384 pixels" : "a position is a whole number of pixels";
      event->a = int(x);
      event->b = int(y);
      return nullptr;
    }
    case ReplayKind::ButtonDown:
    case ReplayKind::ButtonUp:
      if (!FindName(kButtons, 3, args[0], &event->a)) return "the button is left, right or middle";
      return nullptr;
    case ReplayKind::Wheel:
      if (!ParseNumber(args[0], -32768, 32767, &x) || x == 0)
        return "the wheel delta is a nonzero number from -32768 to 32767";
      event->a = int(x);
      return nullptr;
    case ReplayKind::Drop:
      for (const std::string& path : args) {
        if (path.empty()) return "a dropped path is empty";
        // Made absolute while reading, so a relative path does not depend on a later change of the
        // working folder.
        event->paths.push_back(PlatAbsolutePath(path.c_str()));
      }
      return nullptr;
    case ReplayKind::SysCommand:
      // Only the "close" event gets here without arguments; "syscommand" has one.
      if (args.empty()) {
        event->a = SC_CLOSE;
      } else if (!FindName(kSysCommands, sizeof kSysCommands / sizeof kSysCommands[0], args[0],
                           &event->a)) {
        // Names are tried first, then numbers: "syscommand reset-size" and "syscommand 30001" give
        // the same event.
        if (!ParseNumber(args[0], 0, 0xFFFF, &x)) return "unknown system command";
        event->a = int(x);
      }
      return nullptr;
    case ReplayKind::Command:
    case ReplayKind::Menu:
    case ReplayKind::MenuBar:
      if (!ParseNumber(args[0], 0, 0xFFFF, &x)) return "a command identifier is 0 to 65535";
      event->a = int(x);
      return nullptr;
    case ReplayKind::Tray:
      if (!FindName(kTrayClicks, 3, args[0], &event->a))
        return "the click is left, double or right";
      return nullptr;
    case ReplayKind::PadDown:
    case ReplayKind::PadUp: {
      if (!ParseNumber(args[0], 0, PLAT_MAX_CONTROLLERS - 1, &x)) return "a device is 0 to 15";
      event->a = int(x);
      int input = 0;
      if (FindName(kDirections, 4, args[1], &input)) {
        event->b = input;
      } else if (args[1].rfind("button", 0) == 0 &&
                 ParseNumber(args[1].substr(6), 0, PLAT_CONTROLLER_INPUTS - 5, &y)) {
        event->b = 4 + int(y);
      } else {
        return "the input is left, right, up, down or button0 to button31";
      }
      return nullptr;
    }
    // The kinds without arguments have nothing to read.
    default:
      return nullptr;
  }
}

}  // namespace

// All or nothing: the first bad line empties `out` and ends the reading. `error` is written only
// on failure.
int ParseInputReplay(const std::string& text, std::vector<ReplayEvent>* out, std::string* error) {
  out->clear();
  uint64_t lastFrame = 0;
  size_t start = 0;
  // With <= the text after the last newline is read as a line too. "1 activate\n" has 11
  // characters: the second pass starts at 11, sees an empty line and moves start to 12, which ends
  // the loop.
  for (int lineNumber = 1; start <= text.size(); ++lineNumber) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    auto fail = [&](const std::string& what) {
      *error = std::to_string(lineNumber) + ": " + what;
      out->clear();
      return -1;
    };
    std::vector<std::string> words;
    if (!SplitWords(line, &words)) return fail("a double quote is not closed");
    // Blank and comment lines are skipped but still counted, so the reported numbers match the
    // file.
    if (words.empty()) continue;
    long long frame = 0;
    if (!ParseNumber(words[0], 1, 1000000000000LL, &frame))
      return fail("a line starts with a frame number (1 = the first frame), not '" + words[0] + "'");
    // Equal numbers are allowed: several events may share a frame and stay in file order. The list
    // is thus sorted by frame without a sort.
    if (uint64_t(frame) < lastFrame) return fail("frame numbers must not go down");
    lastFrame = uint64_t(frame);
    if (words.size() < 2) return fail("an event name follows the frame number");
    const EventSyntax* syntax = nullptr;
    for (const EventSyntax& candidate : kEvents)
      if (words[1] == candidate.name) syntax = &candidate;
    if (!syntax) return fail("unknown event '" + words[1] + "'");
    std::vector<std::string> args(words.begin() + 2, words.end());
    bool countOk = syntax->arguments < 0 ? !args.empty() : int(args.size()) == syntax->arguments;
    if (!countOk) return fail(std::string("expected: ") + syntax->usage);
    ReplayEvent event;
    event.frame = uint64_t(frame);
    event.line = lineNumber;
    event.kind = syntax->kind;
    // The event is pushed only after its arguments are read, so a half-filled one never reaches
    // the list.
    if (const char* problem = ReadArguments(*syntax, args, &event))
      return fail(std::string(problem) + " (expected: " + syntax->usage + ")");
    out->push_back(std::move(event));
  }
  return 0;
}

int LoadInputReplay(const char* path, std::vector<ReplayEvent>* out, std::string* error) {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (PlatReadWholeFile(path, &data, &size) != 0) {
    *error = std::string(path) + ": cannot read the input file";
    return -1;
  }
  // Built with the explicit size, so zero bytes are copied too and the test below can find them.
  // The buffer belongs to this function and is freed as soon as the copy exists.
  std::string text(reinterpret_cast<char*>(data), size);
  free(data);
  // ParseNumber works on C strings and would take a zero byte for the end of a word. This return
  // and the one for an unreadable file leave `out` as it was, while a parse error empties it.
  if (text.find('\0') != std::string::npos) {
    *error = std::string(path) + ": not a text file";
    return -1;
  }
  std::string problem;
  // The problem text already starts with the line number, so the result reads like "in.txt:3:
  // frame numbers must not go down".
  if (ParseInputReplay(text, out, &problem) != 0) {
    *error = std::string(path) + ":" + problem;
    return -1;
  }
  return 0;
}
