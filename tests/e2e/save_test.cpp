// A compiled game saves a number, a text and a layer's picture in one run and loads them in the
// next (scripts report through message boxes captioned "log"); a game whose folder cannot be
// written saves under $XDG_DATA_HOME/qalmir/<game>/ instead.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/png_file.h"
#include "support/run_program.h"

namespace {

// Checks that what a script saves outlives the process that saved it. The fixture compiles the
// script into a pack and puts a red and a blue picture beside it. A test then runs the engine once
// to save, checks where the save file landed, and runs it again to load. ExpectLoaded judges the
// second run by its message box and its screenshot, so the write run has to come first.
constexpr uint32_t Px(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0xFF000000u;
}

// Run with the argument "write", the game saves; with "read", it loads and shows what it loaded.
const char kGame[] =
    "int score = 0\n"
    "str name = \"\"\n"
    "*SYSTEM_START\n"
    "if @cmdline[1] == \"write\"\n"
    "  score = 1234\n"
    "  name = \"秋の日\"\n"
    "  LayerSet path=\"pic\" image=\"red.png\" priority=1\n"
    "  SaveDataWrite block=1 var=score\n"
    "  SaveDataWrite block=2 var=name\n"
    "  SaveDataWrite block=3 layer=\"pic\" file=\"Slot1\"\n"
    "else\n"
    "  LayerSet path=\"pic\" image=\"blue.png\" priority=1\n"
    "  SaveDataLoad file=\"slot1.sd\" block=1 var=score\n"
    "  SaveDataLoad file=\"slot1.sd\" block=2 var=name\n"
    "  SaveDataLoad file=\"slot1.sd\" block=3 layer=\"pic\"\n"
    "  InputDialog caption=\"log\" message=str(score) + \" \" + name\n"
    "end\n"
    "Wait frames=2\n"
    "Quit\n";

// gtest builds a new fixture for every test, so the two tests share no game folder and no save
// file.
class SaveRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(source_ / "main.qs", kGame);
    WriteFile(source_ / "project.qsp", "title = \"Save Test\"\nwidth = 128\nheight = 32\n");
    // Scripts are compiled from source_ into a pack in game_, so the folder the engine runs from
    // holds no script source.
    ProgramResult compiled =
        RunProgram({BinPath("qalmir-compile"), "--pack", game_ / "game.qpf", source_.path});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
    Picture("red.png", Px(220, 10, 10));
    Picture("blue.png", Px(10, 10, 220));
  }
  void Picture(const std::string& name, uint32_t colour) {
    std::vector<uint32_t> pixels(16 * 16, colour);
    // The last argument is the row length in bytes: 16 pixels of 4 bytes make 64.
    ASSERT_EQ(PlatWritePng((game_ / name).c_str(), pixels.data(), 16, 16, 16 * 4), 0);
  }
  ProgramResult Run(const std::string& mode, const std::vector<std::string>& env = {}) {
    // The mode is used twice: it names the screenshot, and after "--" it reaches the script as
    // @cmdline[1].
    return RunProgram({BinPath("qalmir"), "--headless", "--fixed-step", "--frames", "30",
                       "--screenshot", shots_ / (mode + ".png"), game_.path, "--", mode},
                      env);
  }
  // The loading run shows what it loaded: the text and the saved picture.
  void ExpectLoaded(const ProgramResult& run) {
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(MessageBoxTexts(run.err), std::vector<std::string>{"1234 秋の日"}) << run.err;
    PngPicture shot;
    ASSERT_TRUE(ReadPngFile(shots_ / "read.png", &shot));
    ASSERT_EQ(shot.width, 128);
    // Index 5 * 128 + 5 = 645 is column 5 of row 5, inside the 16x16 picture. The mask drops
    // alpha, so 0xDC0A0A is compared.
    EXPECT_EQ(shot.pixels[5 * 128 + 5] & 0xFFFFFFu, Px(220, 10, 10) & 0xFFFFFFu)
        << "the saved red picture replaced the blue one";
  }

  TempDir source_, game_, shots_;
};

TEST_F(SaveRuns, ASaveWrittenByOneRunIsLoadedByTheNext) {
  ProgramResult write = Run("write");
  ASSERT_EQ(write.exitCode, 0) << write.err;
  // The script writes to "Slot1", but the file on disk has a lower-case name.
  EXPECT_TRUE(PlatFileExists((game_ / "save/slot1.sd").c_str()));
  ExpectLoaded(Run("read"));
}

TEST_F(SaveRuns, AReadOnlyGameFolderSavesUnderXdgDataHome) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  TempDir data;
  // Mode 0555 takes the write permission from everyone, the owner included, so the engine cannot
  // create a save folder here.
  ASSERT_EQ(chmod(game_.path.c_str(), 0555), 0);
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + data.path};
  ProgramResult write = Run("write", env);
  // Write permission comes back before the assertion, because a failed ASSERT returns at once and
  // would leave the folder read-only.
  chmod(game_.path.c_str(), 0755);
  ASSERT_EQ(write.exitCode, 0) << write.err;
  // The last path component. For a folder /tmp/abc the save is expected under "qalmir/abc-Save
  // Test", the folder name joined to the title from project.qsp.
  const std::string folder = game_.path.substr(game_.path.rfind('/') + 1);
  EXPECT_TRUE(PlatFileExists((data / ("qalmir/" + folder + "-Save Test/save/slot1.sd")).c_str()));
  EXPECT_FALSE(PlatIsDirectory((game_ / "save").c_str()));
  // The loading run meets the same read-only folder, so it has to find the save in the data folder
  // by itself.
  ASSERT_EQ(chmod(game_.path.c_str(), 0555), 0);
  ProgramResult read = Run("read", env);
  chmod(game_.path.c_str(), 0755);
  ExpectLoaded(read);
}

}  // namespace
