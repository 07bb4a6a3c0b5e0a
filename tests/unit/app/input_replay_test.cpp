// The text format of the headless input replay: what each line becomes, and clear errors for
// bad files.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "platform/headless/input_replay.h"
#include "platform/platform.h"
#include "support/run_program.h"

namespace {

// ParseInputReplay turns replay text into a list of events, or into an error that starts with the
// line number. The first two tests call it directly with good and bad text. The third goes through
// PlatInit, which reads the file and puts its path before the message, and the last checks that
// the command line hands the path to the platform but not to a restarted engine.
TEST(InputReplayFormat, ReadsEveryEventWithItsFrame) {
  // Numbers may be hexadecimal or decimal: 0x0D and 13 name the same key. "close" has no kind of
  // its own and becomes the system command SC_CLOSE.
  const std::string text =
      "# comment line\n"
      "\n"
      "2 key-down 0x0D   # Enter\n"
      "2 key-up 13\n"
      "3 move -5 700\n"
      "3 button-down right\n"
      "4 wheel -120\n"
      "5 drop /a.png \"/b c.png\"\n"
      "6 deactivate\n"
      "6 activate\n"
      "7 close\n"
      "7 syscommand 0xF030\n"
      "7 syscommand reset-size\n"
      "8 command 40001\n"
      "8 resize 800 600\n"
      "9 caption-double-click\n"
      "9 pad-down 15 button31\n"
      "9 pad-up 0 down\n";
  std::vector<ReplayEvent> events;
  std::string error;
  ASSERT_EQ(ParseInputReplay(text, &events, &error), 0) << error;
  struct Expected {
    uint64_t frame;
    ReplayKind kind;
    // Their meaning depends on the kind. For a pad, a is the device and b the input: 0 to 3 are
    // left, right, up and down, and buttons follow from 4, so button31 is 4 + 31 = 35. A drop
    // leaves both at 0 and uses paths.
    int a, b;
  } expected[] = {
      {2, ReplayKind::KeyDown, 0x0D, 0},       {2, ReplayKind::KeyUp, 13, 0},
      {3, ReplayKind::Move, -5, 700},          {3, ReplayKind::ButtonDown, 2, 0},
      {4, ReplayKind::Wheel, -120, 0},         {5, ReplayKind::Drop, 0, 0},
      {6, ReplayKind::Deactivate, 0, 0},       {6, ReplayKind::Activate, 0, 0},
      {7, ReplayKind::SysCommand, SC_CLOSE, 0}, {7, ReplayKind::SysCommand, SC_MAXIMIZE, 0},
      {7, ReplayKind::SysCommand, 30001, 0},   {8, ReplayKind::Command, 40001, 0},
      {8, ReplayKind::Resize, 800, 600},       {9, ReplayKind::CaptionDoubleClick, 0, 0},
      {9, ReplayKind::PadDown, 15, 35},        {9, ReplayKind::PadUp, 0, 3},
  };
  // Must stop the test on a mismatch, because the loop and the checks below index events by
  // position.
  ASSERT_EQ(events.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].frame, expected[i].frame) << i;
    EXPECT_EQ(events[i].kind, expected[i].kind) << i;
    EXPECT_EQ(events[i].a, expected[i].a) << i;
    EXPECT_EQ(events[i].b, expected[i].b) << i;
  }
  std::vector<std::string> paths = {"/a.png", "/b c.png"};
  // The quotes are gone and the space inside them did not split the path.
  EXPECT_EQ(events[5].paths, paths);
  EXPECT_EQ(events[2].line, 5) << "lines count comments and blank lines";
}

// Values out of range are refused, not wrapped or clipped. Twenty nines exceed the 64-bit limit of
// about 1.8e19, so that line counts as having no frame number. A wheel delta of 40000 gets the
// same message as 0.
TEST(InputReplayFormat, RefusesBadLinesWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"key-down 65\n", "1: a line starts with a frame number"},
      {"0 key-down 65\n", "1: a line starts with a frame number"},
      {"2 key-down 65\n1 key-up 65\n", "2: frame numbers must not go down"},
      {"2\n", "1: an event name follows"},
      {"2 jump\n", "1: unknown event 'jump'"},
      {"2 key-down\n", "1: expected: key-down VK"},
      {"2 key-down 65 66\n", "1: expected: key-down VK"},
      {"2 key-down 0\n", "1: a virtual-key code is 1 to 254"},
      {"2 key-down 0x1FF\n", "1: a virtual-key code is 1 to 254"},
      {"2 key-down A\n", "1: a virtual-key code is 1 to 254"},
      {"2 move 10\n", "1: expected: move X Y"},
      {"2 move 10 1e3\n", "1: a position is a whole number"},
      {"2 button-down side\n", "1: the button is left, right or middle"},
      {"2 wheel 0\n", "1: the wheel delta is a nonzero number"},
      {"2 wheel 40000\n", "1: the wheel delta is a nonzero number"},
      {"2 drop\n", "1: expected: drop PATH..."},
      {"2 drop \"/open\n", "1: a double quote is not closed"},
      {"2 drop \"\"\n", "1: a dropped path is empty"},
      {"2 syscommand sleep\n", "1: unknown system command"},
      {"2 resize 0 10\n", "1: a size is 1 to 16384"},
      {"2 pad-down 16 left\n", "1: a device is 0 to 15"},
      {"2 pad-down 0 button32\n", "1: the input is left, right, up, down or button0 to button31"},
      {"2 pad-down 0 buttonx\n", "1: the input is left, right, up, down or button0 to button31"},
      {"99999999999999999999 close\n", "1: a line starts with a frame number"},
  };
  for (const Case& c : cases) {
    std::vector<ReplayEvent> events;
    std::string error;
    EXPECT_EQ(ParseInputReplay(c.text, &events, &error), -1) << c.text;
    // rfind from position 0 tests for a prefix, so a message may go on after the expected text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    EXPECT_TRUE(events.empty());
  }
}

TEST(InputReplayFormat, ABadOrMissingFileStopsTheHeadlessStartWithItsName) {
  TempDir dir;
  WriteFile(dir / "bad.txt", "2 key-down 65\n3 press 1\n");
  struct Case {
    std::string path, message;
  } cases[] = {
      {dir / "bad.txt", dir / "bad.txt:2: unknown event 'press'"},
      {dir / "missing.txt", dir / "missing.txt: cannot read the input file"},
      {dir.path, dir.path + ": cannot read the input file"},
  };
  for (const Case& c : cases) {
    PlatOptions options;
    options.headless = 1;
    // The options hold only a pointer; the string stays alive in cases until after PlatShutdown.
    options.inputPath = c.path.c_str();
    testing::internal::CaptureStderr();
    int result = PlatInit(&options);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1) << c.path;
    EXPECT_NE(err.find("qalmir: " + c.message), std::string::npos) << err;
    // Called after the failed start too, so that the next case begins from a platform that is shut
    // down.
    PlatShutdown();
  }
}

TEST(InputReplayOptions, InputGoesToThePlatformAndOnlyTheTraceToARestart) {
  std::vector<std::string> words = {"qalmir", "--input", "replay.txt", "--trace-input", "game"};
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  CommandLine line;
  ASSERT_EQ(ParseCommandLine(int(argv.size()), argv.data(), &line), kRunEngine);
  EXPECT_STREQ(line.platform.inputPath, "replay.txt");
  EXPECT_TRUE(line.traceInput);
  // Compares the whole list: --input, its file name and the game argument must all be absent.
  EXPECT_EQ(line.restartOptions, std::vector<std::string>{"--trace-input"})
      << "a restarted engine does not replay the same input again";
}

}  // namespace
