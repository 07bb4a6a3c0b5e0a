// docs/first-game.md, followed word for word: every command of its ```sh blocks runs, in order,
// in an empty folder with the built programs on PATH. Runs of the game get the headless options a
// test needs (a frame limit and a screenshot) after the program's name; the release's picture
// must show the message window's text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/png_file.h"
#include "support/required_program.h"
#include "support/run_program.h"

namespace {

// The lines of the guide's ```sh blocks, runs of the game given the test's options.
std::string GuideScript(const std::string& guide, const std::string& shots, int* runs) {
  std::istringstream in(guide);
  std::string script = "set -e\n", line;
  bool inBlock = false, inHereDocument = false;
  while (std::getline(in, line)) {
    if (!inBlock) {
      inBlock = line == "```sh";
      continue;
    }
    if (line == "```") {
      inBlock = false;
      continue;
    }
    if (inHereDocument) {
      inHereDocument = line != "EOF";
    } else if (line.rfind("qalmir ", 0) == 0 || line.rfind("./", 0) == 0) {
      const size_t name = line.find(' ') == std::string::npos ? line.size() : line.find(' ');
      line = line.substr(0, name) + " --headless --fixed-step --frames 150 --screenshot " + shots +
             "/run" + std::to_string(++*runs) + ".png" + line.substr(name);
    } else if (line.find("<<'EOF'") != std::string::npos) {
      inHereDocument = true;
    }
    script += line + "\n";
  }
  return script;
}

TEST(FirstGameGuide, TheGuidesCommandsMakeAReleaseThatShowsItsText) {
  QALMIR_REQUIRE_PROGRAM(ffmpeg, "ffmpeg");
  std::ifstream file(std::string(QALMIR_SOURCE_DIR) + "/docs/first-game.md");
  ASSERT_TRUE(file.good());
  std::stringstream guide;
  guide << file.rdbuf();
  TempDir work, shots;
  int runs = 0;
  const std::string script = GuideScript(guide.str(), shots.path, &runs);
  ASSERT_EQ(runs, 2) << script;  // the development run and the release
  WriteFile(work / "guide.sh", script);
  const std::string bin = BinPath("qalmir");
  const std::string path = bin.substr(0, bin.rfind('/')) + ":" + getenv("PATH");
  ProgramResult run = RunProgram({"/bin/bash", "-c", "cd '" + work.path + "' && bash guide.sh"},
                                 {"PATH=" + path}, 120);
  ASSERT_EQ(run.exitCode, 0) << script << run.out << run.err;
  for (int i = 1; i <= runs; ++i) {
    SCOPED_TRACE(i);
    PngPicture shot;
    ASSERT_TRUE(ReadPngFile(shots / ("run" + std::to_string(i) + ".png"), &shot));
    ASSERT_EQ(shot.width, 640);
    // Text: bright pixels inside the message window; the background stays blue above it.
    int bright = 0;
    for (int y = 366; y < 456; ++y)
      for (int x = 30; x < 610; ++x) {
        const uint32_t p = shot.pixels[size_t(y) * 640 + x];
        if ((p & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p >> 16 & 0xFF) > 200) ++bright;
      }
    EXPECT_GT(bright, 300);
    // ffmpeg's colour conversion may move a channel by a few steps.
    const uint32_t sky = shot.pixels[100 * 640 + 100];
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int(sky >> shift & 0xFF), int(0x305080u >> shift & 0xFF), 6) << shift;
  }
}

}  // namespace
