// The engine's command line.
#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"

namespace {

// Feeds word lists to ParseCommandLine as a program start would and checks the returned code and
// the filled-in CommandLine. Parse puts the program name in front and builds argv from pointers
// into its own copy of the words. That copy ends with the call, so the paths compared afterwards
// have to be held elsewhere.
CommandLineResult Parse(std::vector<std::string> words, CommandLine* out) {
  words.insert(words.begin(), "qalmir");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return ParseCommandLine(int(argv.size()), argv.data(), out);
}

TEST(CommandLineParse, ReadsOptionsGameFolderAndGameArguments) {
  CommandLine line;
  // The second --frames follows the -- separator, so its invalid value x must neither be refused
  // nor replace the limit of 120.
  ASSERT_EQ(Parse({"--headless", "--frames", "120", "--fixed-step", "--screenshot", "a.png",
                   "--audio-out", "s.wav", "game", "--", "/info", "--frames", "x"},
                  &line),
            kRunEngine);
  EXPECT_EQ(line.platform.headless, 1);
  EXPECT_EQ(line.platform.fixedStep, 1);
  EXPECT_EQ(line.frameLimit, 120u);
  EXPECT_STREQ(line.platform.screenshotPath, "a.png");
  EXPECT_STREQ(line.platform.audioOutPath, "s.wav");
  EXPECT_EQ(line.gameDir, "game");
  std::vector<std::string> args = {"/info", "--frames", "x"};
  EXPECT_EQ(line.args, args) << "everything after -- belongs to the game";
  std::vector<std::string> restart = {"--headless", "--frames", "120", "--fixed-step",
                                      "--screenshot", "a.png", "--audio-out", "s.wav"};
  // The options come back in the order given, without the game folder or the game's own arguments.
  EXPECT_EQ(line.restartOptions, restart);
}

TEST(CommandLineParse, KeepsAtMostEightGameArguments) {
  CommandLine line;
  // Nine arguments are given and the ninth is dropped without an error. No folder comes before --,
  // so gameDir stays empty.
  ASSERT_EQ(Parse({"--", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, &line), kRunEngine);
  EXPECT_EQ(line.args.size(), 8u);
  EXPECT_EQ(line.gameDir, "");
}

TEST(CommandLineParse, RefusesBadUse) {
  // Covers missing values, numbers that are zero, negative or trailed by letters, unknown options
  // and a second game folder. 604801 is one more than the timeout accepted in the next test.
  const std::vector<std::vector<std::string>> bad = {
      {"--frames"}, {"--frames", "0"}, {"--frames", "-3"}, {"--frames", "12x"},
      {"--answer", "maybe"}, {"--script-key", "SHORT"}, {"--bogus"}, {"one", "two"},
      {"--screenshot"}, {"--audio-out"}, {"--monitors"},
      {"--timeout"}, {"--timeout", "0"}, {"--timeout", "604801"}, {"--timeout", "5s"},
      // The screenshot is PNG only: a name promising another format is refused.
      {"--screenshot", "x.jpg"}, {"--screenshot", "x.jpeg"}, {"--screenshot", ".png"},
      {"--screenshot", "png"},
  };
  for (const auto& words : bad) {
    CommandLine line;
    EXPECT_EQ(Parse(words, &line), kExitUsage) << words[0];
  }
}

TEST(CommandLineParse, TakesATimeoutAndAPngNameInAnyCase) {
  CommandLine line;
  ASSERT_EQ(Parse({"--timeout", "604800", "--screenshot", "Shot.PNG"}, &line), kRunEngine);
  EXPECT_EQ(line.timeoutSeconds, 604800u);
  EXPECT_STREQ(line.platform.screenshotPath, "Shot.PNG");
}

TEST(CommandLineParse, HelpAndVersionEndSuccessfully) {
  CommandLine line;
  // kExitSuccess differs from the kRunEngine of an ordinary start: the caller is to exit, not run
  // a game.
  EXPECT_EQ(Parse({"--version"}, &line), kExitSuccess);
  EXPECT_EQ(Parse({"--help"}, &line), kExitSuccess);
}

}  // namespace
