// The file commands in a compiled game: tables read into arrays and counted, layers saved as
// image files that load back to their pixels, save files deleted (and nothing else), folders
// made and removed, files copied, kept in memory groups and found, and programs run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "gfx/blend.h"
#include "gfx/image/image_decode.h"
#include "gfx/layer.h"
#include "gfx/primitives.h"
#include "services/file_commands.h"
#include "storage/file_ref.h"
#include "unit/vm/script_window_fixture.h"

namespace {

// Runs short scripts that use the file commands against the game folder game_ and checks what they
// leave behind. A test puts its input files there, gives declarations and commands to Run, then
// reads the script's variables, the error reports and the disk. Variables are numbered by their
// place in the declarations, so moving a declaration changes the numbers given to IntVar and
// StrVar. Tests with many results assert ErrorCount first, so that a refused command shows its
// report text instead of a row of wrong values.
class FileCommands : public ScriptWindowTest {
 protected:
  // The base fixture is set up first; the drawing primitives and blend tables must then be in
  // place before a test's Run creates layers.
  void SetUp() override {
    ScriptWindowTest::SetUp();
    InstallPrimitives();
    BuildBlendTables();
  }
  // Writes a test picture into the game folder: a colour ramp with every alpha step.
  void Picture(const std::string& name, int width, int height) {
    // Alpha is 1 + (x * 7 + y * 13) % 255, so it stays within 1 to 255 and no pixel is fully
    // transparent. Red is x * 16 and wraps from x = 16 on; the widest picture used here is 13.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels.push_back(Px(uint8_t(x * 16), uint8_t(y * 30), uint8_t((x + y) * 8),
                            uint8_t(1 + (x * 7 + y * 13) % 255)));
    // The stride is in bytes, four for each pixel. A failed ASSERT leaves only this helper, and
    // the calling test still goes on.
    ASSERT_EQ(PlatWritePng((game_ / name).c_str(), pixels.data(), width, height, width * 4), 0);
  }
  const Layer* LayerAt(const char* path) {
    return LayerOf(FindObjectQuiet(gLayers.root, path, 0));
  }
  // Decodes a file the game wrote.
  DecodedPicture Decode(const std::string& path, int fileType) {
    // A failed decode is recorded but the picture is returned all the same, so callers check the
    // size before they index pixels, and release the picture with FreeDecodedPicture.
    const std::string bytes = ReadFile(path);
    DecodedPicture picture;
    EXPECT_EQ(DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fileType,
                          path.c_str(), "test", &picture),
              0)
        << path;
    return picture;
  }
  // Writes a file of the game folder, making its folders.
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(game_ / name).parent_path());
    WriteFile(game_ / name, bytes);
  }
  // True for folders as well as files, because stat succeeds on both; the delete test relies on
  // this for its folder checks.
  bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }
};

// The file name is given in another case than on disk and must still be found. Quotes stay in the
// element and protect the comma inside them, a leading space is dropped while a trailing one stays
// ("x "), and nothing between two commas gives an empty element.
TEST_F(FileCommands, TablesFillArraysAndCountTheirElements) {
  Put("data/table.csv", "name, \"a,b\"\r\nc\r\n\r\n x ,,y\n");
  Run("str cells[10]\nint count = 0\nint more = 5\n",
      "FileReadTable file=\"DATA/Table.csv\" result=cells[]\n"
      "FileInfo file=\"data/table.csv\" count=1 result=count\n"
      "FileInfo file=\"data/table.csv\" count=1 result+=more\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  // The last "\r" follows "y" although that line ends in "\n" alone, so it marks the end of a row
  // and is not a byte copied from the file.
  const std::vector<std::string> expected = {"name", "\"a,b\"", "\r", "\r", "x ", "", "y", "\r"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(StrVar(0, int64_t(i)), expected[i]) << i;
  // Eight elements were filled, 0 to 7, so slot 8 keeps its initial empty string. The same 8 is
  // the count, and 5 + 8 gives the 13 below.
  EXPECT_EQ(StrVar(0, 8), "");
  EXPECT_EQ(IntVar(1), 8);
  EXPECT_EQ(IntVar(2), 13) << "the count added to the stored value";
}

// Unlike a copy from a missing file, which passes without a report, a missing table is an error
// that ends the game.
TEST_F(FileCommands, AMissingTableIsReportedAndStopsTheGame) {
  Run("str cells[4]\n", "FileReadTable file=\"nothere.csv\" result=cells[]\n");
  EXPECT_EQ(LastError(), 104060);
  EXPECT_TRUE(gEngine.quitRequested);
}

TEST_F(FileCommands, ALayerThatCannotBeWrittenShowsTheNoticeAndTheGameGoesOn) {
  Picture("pic.png", 3, 3);
  // Capturing has to start before Run, because the notice is written to stderr while the script
  // runs.
  testing::internal::CaptureStderr();
  Run("int after = 0\n",
      "LayerSet path=\"pic\" image=\"pic.png\" priority=1\n"
      "FileOp saveLayer=\"pic\" file=\"no/such/folder/a\"\n"
      "after = 1\n",
      2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("msgbox:  | File Create Error."), std::string::npos) << err;
  // Saving a layer does not create the folders in its path.
  EXPECT_FALSE(Exists(game_ / "no"));
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_EQ(IntVar(0), 1) << "no error report: the script goes on";
}

class LayerFiles : public FileCommands {};

TEST_F(FileCommands, ALayerSavedInEachFormatLoadsBackToItsPixels) {
  Picture("pic.png", 13, 7);
  // The folder is made first, since saving into a missing one fails. The fourth save names no
  // format and is expected as a PNG.
  Run("",
      "LayerSet path=\"pic\" image=\"pic.png\" priority=1\n"
      "FileOp folder=\"shots\" makeFolder=1\n"
      "FileOp saveLayer=\"pic\" file=\"shots/a\" png=1 quality=9\n"
      "FileOp saveLayer=\"pic\" file=\"shots/b.BMP\" bmp=1\n"
      "FileOp saveLayer=\"pic\" file=\"shots/c\" jpeg=1 quality=95\n"
      "FileOp saveLayer=\"pic\" file=\"shots/d\"\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  const Layer* layer = LayerAt("W0/pic");
  ASSERT_NE(layer, nullptr);
  struct Case {
    const char* file;
    int fileType;
    int tolerance;  // per channel; JPEG loses a little and keeps no alpha
  } cases[] = {
      {"shots/a.png", kFormatPng, 0},
      {"shots/b.bmp", kFormatBmp, 0},
      {"shots/d.png", kFormatPng, 0},
      {"shots/c.jpg", kFormatJpeg, 40},
  };
  for (const Case& c : cases) {
    DecodedPicture picture = Decode(game_ / c.file, c.fileType);
    // The sizes are asserted before the loop, which indexes both pixel arrays with the layer's
    // width and height.
    ASSERT_EQ(picture.width, layer->width) << c.file;
    ASSERT_EQ(picture.height, layer->height) << c.file;
    // Holds the largest difference of any colour channel in the whole picture, so a bad file gives
    // one failure with its size and not one for each pixel.
    int worst = 0;
    for (int i = 0; i < layer->width * layer->height; ++i) {
      // Shifts 0, 8 and 16 cover the three colour bytes; alpha, at shift 24, is compared
      // separately and only for the lossless formats.
      for (int shift = 0; shift < 24; shift += 8) {
        const int a = int(layer->pixels[i] >> shift & 0xFF), b = int(picture.pixels[i] >> shift & 0xFF);
        worst = std::max(worst, std::abs(a - b));
      }
      if (c.tolerance == 0) {
        EXPECT_EQ(picture.pixels[i] >> 24, layer->pixels[i] >> 24) << c.file;
      }
    }
    EXPECT_LE(worst, c.tolerance) << c.file;
    FreeDecodedPicture(&picture);
  }
  EXPECT_FALSE(Exists(game_ / "shots/b.BMP.bmp")) << "a name with the ending keeps it";
}

// The name is checked with .png because that is the ending a save without a format gets.
TEST_F(FileCommands, ASavedLayerNeedsAnExistingLayer) {
  Run("", "FileOp saveLayer=\"nothere\" file=\"x\"\n");
  EXPECT_EQ(LastError(), 101250);
  EXPECT_FALSE(Exists(game_ / "x.png"));
}

TEST_F(FileCommands, DeleteRemovesOnlySaveFilesAndEmptyFolders) {
  Put("save/slot", "not a save file");
  Put("save/slot.sd", "save");
  Put("save/other.SD", "save");
  Put("keep/file.txt", "kept");
  ::mkdir((game_ / "save/dir.sd").c_str(), 0755);
  ::mkdir((game_ / "empty").c_str(), 0755);
  // A delete adds .sd to a name that lacks it, so "save/slot" removes slot.sd and leaves slot. The
  // commands that find nothing they may delete pass without an error, so all six run.
  Run("",
      "FileOp file=\"save/slot\" delete=1\n"
      "FileOp file=\"save/OTHER.sd\" delete=1\n"
      "FileOp file=\"save/dir\" delete=1\n"
      "FileOp file=\"keep/file.txt\" delete=1\n"
      "FileOp folder=\"keep\" delete=1\n"
      "FileOp folder=\"empty\" delete=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_TRUE(Exists(game_ / "save/slot")) << "the name itself is never deleted";
  EXPECT_FALSE(Exists(game_ / "save/slot.sd"));
  EXPECT_FALSE(Exists(game_ / "save/other.SD")) << "the ending in any case";
  EXPECT_TRUE(Exists(game_ / "save/dir.sd")) << "a folder is no save file";
  EXPECT_TRUE(Exists(game_ / "keep/file.txt"));
  EXPECT_TRUE(Exists(game_ / "keep")) << "a folder with files stays";
  EXPECT_FALSE(Exists(game_ / "empty"));
}

TEST_F(FileCommands, FoldersAreMadeAndFilesCopiedOverOldOnes) {
  Put("from.txt", "new bytes");
  Put("a/b/to.txt", "old");
  // The order matters: the third command copies into the folders the first one makes, parents
  // included.
  Run("",
      "FileOp folder=\"made/deep/er\" makeFolder=1\n"
      "FileOp file=\"from.txt\" dest=\"a/b/to.txt\" copy=1\n"
      "FileOp file=\"from.txt\" dest=\"made/deep/er/copy.txt\" copy=1\n"
      "FileOp file=\"missing.txt\" dest=\"nothing.txt\" copy=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(ReadFile(game_ / "a/b/to.txt"), "new bytes");
  EXPECT_EQ(ReadFile(game_ / "made/deep/er/copy.txt"), "new bytes");
  EXPECT_FALSE(Exists(game_ / "nothing.txt")) << "a failed copy is no error and makes nothing";
}

TEST_F(FileCommands, KeptImagesAreLoadedFromMemory) {
  Picture("pic.png", 5, 4);
  Run("",
      "FileOp file=\"pic\" keepImage=2\n"
      "FileOp file=\"nothere\" keepImage=1\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  // Group numbers in scripts start at 1, so keepImage=2 fills groups[1]. The missing file asked
  // for with keepImage=1 adds no entry to groups[0] and reports nothing.
  const MemoryGroup& group = GetLoaderSources().groups[1];
  ASSERT_EQ(group.entries.size(), 1u);
  EXPECT_EQ(group.entries[0].name, "pic.png") << "completed by the image rules";
  EXPECT_EQ(group.entries[0].fileType, kFormatPng);
  EXPECT_TRUE(GetLoaderSources().groups[0].entries.empty());
  // With the file gone from the folder the layer still gets the kept picture.
  ASSERT_EQ(remove((game_ / "pic.png").c_str()), 0);
  DecodedPicture picture;
  // Asks for "pic" without its ending, as the script did, so the kept entry "pic.png" must be
  // found by the same completion of names.
  ASSERT_EQ(LoadImageFile(&picture, "pic", "test"), 0);
  EXPECT_EQ(picture.width, 5);
  FreeDecodedPicture(&picture);
}

TEST_F(FileCommands, FindTellsExistenceSizeAndForms) {
  Put("data/a.txt", "12345");
  Put("images/bg.jpg", "not really");
  Put("sounds/hit.wav", "riff");
  ::mkdir((game_ / "folder").c_str(), 0755);
  // program starts as "x" and r[8] is set to 7 so that the empty string and the 0 expected later
  // can only come from the command.
  Run("int r[10]\nstr program = \"x\"\n",
      "FileFind gameFile=\"DATA/a.txt\" exists=1 result=r[0]\n"
      "FileFind gameFile=\"data/b.txt\" exists=1 result=r[1]\n"
      "FileFind path=\"data/a.txt\" size=1 result=r[2]\n"
      "FileFind path=\"folder\" exists=1 result=r[3]\n"
      "FileFind path=\"folder\" size=1 result=r[4]\n"
      "FileFind image=\"images/bg\" exists=1 result=r[5]\n"
      "FileFind image=\"images/none\" exists=1 result=r[6]\n"
      "FileFind sound=\"sounds/hit\" exists=1 result=r[7]\n"
      "FileFind gameFile=\"data/a.txt\" program=1 result=program\n"
      "r[8] = 7\n"
      "FileFind path=\"data/a.txt\" program=1 result=r[8]\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  // In order: a folder exists (r[3] is 1) but has size 0 (r[4]), and r[2] is the five bytes of
  // "12345". Image and sound names are completed, so bg finds bg.jpg though its content is no
  // picture.
  const int64_t expected[] = {1, 0, 5, 1, 0, 1, 0, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(IntVar(0, i), expected[i]) << i;
  EXPECT_EQ(StrVar(1), "") << "a game file has no program";
  EXPECT_EQ(IntVar(0, 8), 0) << "a number variable gets 0 for the program";
}

TEST_F(FileCommands, AProgramRunsWithItsParametersAndTheGameWaitsForIt) {
  // A program file in the game folder: it writes its arguments, slowly, into a file.
  Put("tool.sh", "#!/bin/sh\nsleep 0.2\nprintf '%s|' \"$@\" > \"$1.out\"\n");
  // The script file needs its execute permission before it can be started.
  ASSERT_EQ(chmod((game_ / "tool.sh").c_str(), 0755), 0);
  // Passed as the first argument; the tool adds .out to it, so the result lands in result.out in
  // the game folder.
  const std::string out = game_ / "result";
  Run("int found = 0\n",
      "FileOp file=\"tool.sh\" params=\"" + out + " \\\"two words\\\" x\" runWait=1\n"
      "FileFind path=\"" + out + ".out\" exists=1 result=found\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(IntVar(0), 1) << "the command came back after the program ended";
  // Three arguments arrive: the quotes keep "two words" together and are removed. The shell's
  // printf repeats its format for each argument, hence the bar after every one.
  EXPECT_EQ(ReadFile(out + ".out"), out + "|two words|x|");
}

}  // namespace
