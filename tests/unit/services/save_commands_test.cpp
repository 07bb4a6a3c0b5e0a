// save_commands_test.cpp: SaveDataWrite, SaveDataLoad and SaveBlocksClear run by compiled scripts
// inside the test process: replacing and appending blocks, whole arrays and single elements of
// every type, file names, layer blocks, pending blocks, every refusal with its code, damaged
// files, the XDG folder of a read-only game, and a write that meets a full disk.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "gfx/blend.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "platform/platform.h"
#include "unit/services/save_test_util.h"
#include "unit/vm/script_window_fixture.h"

namespace {

// Runs save commands in compiled scripts and checks both the variables they load and the bytes of
// the files they write. A write without a file name only adds a pending block; a write that names
// a file puts all pending blocks into it, so several tests give the name on the last write alone.
// Pending blocks live outside the fixture, which is why they are reset around each test. Where a
// script waits for a frame, the test inspects or changes the disk at that point and then lets it
// continue with Passes.
class SaveCommands : public ScriptWindowTest {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    // Folder layers compose their children as they are made.
    InstallPrimitives();
    // Needed before a script makes layers, as the folder layer in the layer block test does.
    BuildBlendTables();
    ResetSaveData();
  }
  void TearDown() override {
    // Clears pending blocks before the base fixture is taken down, so a test that never wrote its
    // blocks to a file leaves none for the next.
    ResetSaveData();
    ScriptWindowTest::TearDown();
  }

  // Takes the name with its ending. It holds only while the game folder is writable; the read-only
  // test builds its own path.
  std::string SaveFile(const std::string& name) const { return game_ / ("save/" + name); }
  // The colour of each pixel comes from a plain function pointer, so only lambdas without captures
  // can be passed.
  void Picture(const std::string& name, int width, int height, uint32_t (*at)(int x, int y)) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(at(x, y));
    ASSERT_EQ(PlatWritePng((game_ / name).c_str(), pixels.data(), width, height, width * 4), 0);
  }
};

TEST_F(SaveCommands, BlocksReplacedByNumberAndAppendedTogetherAllLoadBack) {
  Run("int a = 11\nint b = 22\nint c = 33\nint d = 44\nint got[4]\n",
      "SaveDataWrite block=1 var=a\n"
      "SaveDataWrite block=2 var=b file=\"slot\"\n"
      "b = 99\n"
      "SaveDataWrite file=\"slot\" block=2 var=b\n"   // block 2 again: the file is rewritten
      "Wait frames=1\n"
      "SaveDataWrite block=3 var=c\n"
      "SaveDataWrite block=4 var=d file=\"slot\"\n"   // two new blocks appended at once
      "SaveDataLoad file=\"slot\" block=1 var=got[0]\n"
      "SaveDataLoad file=\"slot\" block=2 var=got[1]\n"
      "SaveDataLoad file=\"slot\" block=3 var=got[2]\n"
      "SaveDataLoad file=\"slot\" block=4 var=got[3]\n");
  // The script is stopped at its Wait here, so this is the file after the rewrite and before the
  // append.
  const std::string rewritten = ReadFile(SaveFile("slot.sd"));
  EXPECT_EQ(Le32At(rewritten, 8), 2u) << "blocks 1 and 2, once each";
  // An int is stored as eight bytes, lowest first; 99 instead of 22 shows that the second write of
  // block 2 replaced the first.
  EXPECT_EQ(ReadBlockOf(rewritten, 2).payload, VarPayload(1, {}, {99, 0, 0, 0, 0, 0, 0, 0}));

  Passes(1);
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  const std::string appended = ReadFile(SaveFile("slot.sd"));
  // The start of the file has to change, as the block count at offset 8 goes from 2 to 4. From
  // byte 4112 to the old end, an append must leave every byte alone.
  EXPECT_EQ(appended.substr(0, rewritten.size()).substr(4112), rewritten.substr(4112));
  // Block 3 begins exactly where the old file ended, which tells an append from a rewrite.
  EXPECT_EQ(IndexOf(appended, 3), rewritten.size());
  EXPECT_GT(IndexOf(appended, 4), IndexOf(appended, 3));
  EXPECT_EQ(Le32At(appended, 8), 4u);
  // The values are 11, 33 and 44 from the formula 11 * (k + 1), with 99 in place of 22 for block
  // 2.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(IntVar(4, k), (k == 1 ? 99 : 11 * (k + 1))) << k;
}

TEST_F(SaveCommands, AWholeArrayLoadsIntoTheSameShapeOnly) {
  // c has twelve elements like a, so only the order of its dimensions, 4 x 3 against 3 x 4, can be
  // the reason for the refusal.
  Run("int a[3, 4]\nint b[3, 4]\nint c[4, 3]\nint i = 0\nint after = 0\n",
      "while i < 12\n  a[i / 4, i % 4] = i * 10 + 1\n  i += 1\nend\n"
      "SaveDataWrite file=\"grid\" block=1 var=a[]\n"
      "SaveDataLoad file=\"grid\" block=1 var=b[]\n"
      "SaveDataLoad file=\"grid\" block=1 var=c[]\n"
      "after = 1\n");
  // Rows are stored one after another, so the flat index equals i: for i = 5 the script sets a[1,
  // 1] to 51, read here as element 5.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(IntVar(1, k), k * 10 + 1) << k;
  EXPECT_EQ(LastError(), kErrSaveDimSize) << "a 3 x 4 block into a 4 x 3 array";
  EXPECT_EQ(IntVar(2, 0), 0) << "the refused array is untouched";
  EXPECT_EQ(IntVar(4), 0);
}

TEST_F(SaveCommands, EveryTypeTravelsWholeAndAsOneElement) {
  // Blocks 1 to 4 wait as pending until block 5 names the file. -3.5e300 is far beyond the range
  // of a 32-bit float, so it returns unchanged only if the full double is kept.
  Run("real r[2]\nreal r2[2]\nstr s[3]\nstr s2[3]\nreal one = 0\nstr other[5]\nint n = -7\n"
      "int n2 = 0\n",
      "r[0] = 1.25\nr[1] = -3.5e300\n"
      "s[0] = \"\"\ns[1] = \"日本語のテキスト\"\ns[2] = \"a\\nb\"\n"
      "SaveDataWrite block=1 var=r[]\nSaveDataWrite block=2 var=s[]\n"
      "SaveDataWrite block=3 var=r[1]\nSaveDataWrite block=4 var=s[1]\n"
      "SaveDataWrite block=5 var=n file=\"kinds\"\n"
      "SaveDataLoad file=\"kinds\" block=1 var=r2[]\n"
      "SaveDataLoad file=\"kinds\" block=2 var=s2[]\n"
      "SaveDataLoad file=\"kinds\" block=3 var=one\n"
      "SaveDataLoad file=\"kinds\" block=4 var=other[4]\n"  // a string element of another array
      "SaveDataLoad file=\"kinds\" block=5 var=n2\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(RealVar(1, 0), 1.25);
  EXPECT_EQ(RealVar(1, 1), -3.5e300);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(StrVar(3, k), StrVar(2, k)) << k;
  // Comparing with the expected Shift-JIS bytes guards against both arrays being empty or wrong in
  // the same way.
  EXPECT_EQ(StrVar(3, 1), Sjis("日本語のテキスト"));
  EXPECT_EQ(RealVar(4), -3.5e300);
  // Block 4 holds a single element, s[1], and may go into another position of an array with
  // another length.
  EXPECT_EQ(StrVar(5, 4), StrVar(2, 1));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(StrVar(5, k), "") << "only the named element changes";
  EXPECT_EQ(IntVar(7), -7);
}

TEST_F(SaveCommands, AThreadStateTextSurvivesASave) {
  Run("str state\nstr back\n",
      "ThreadGet state result=state\n"
      "SaveDataWrite file=\"pos\" block=1 var=state\n"
      "SaveDataLoad file=\"pos\" block=1 var=back\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  // Without this check, two empty strings would pass the comparison below.
  ASSERT_GT(StrVar(0).size(), 8u);
  // The state starts with control bytes, so this covers strings that are not ordinary text.
  EXPECT_EQ(StrVar(0).substr(0, 2), "\x01\x02");
  EXPECT_EQ(StrVar(1), StrVar(0));
}

TEST_F(SaveCommands, NamesAreOneFileWhateverTheirCase) {
  Run("int a = 5\nint x = 0\nint y = 0\n",
      "SaveDataWrite file=\"Save1\" block=1 var=a\n"
      "SaveDataLoad file=\"save1.SD\" block=1 var=x\n"
      "Wait frames=1\n"
      "SaveDataLoad file=\"SAVE1\" block=1 var=y\n");
  // Loaded in the same pass as the write, with the ending given in capitals; the ending is
  // recognised and not added a second time.
  EXPECT_EQ(IntVar(1), 5);
  EXPECT_TRUE(PlatFileExists(SaveFile("save1.sd").c_str()));
  // A save folder and file named in other cases (copied from elsewhere) are found all the same.
  ASSERT_EQ(rename((game_ / "save").c_str(), (game_ / "SAVE").c_str()), 0);
  ASSERT_EQ(rename((game_ / "SAVE/save1.sd").c_str(), (game_ / "SAVE/Save1.Sd").c_str()), 0);
  Passes(1);
  EXPECT_EQ(IntVar(2), 5);
  EXPECT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
}

TEST_F(SaveCommands, ALayerBlockRecreatesThePlainLayerWithDefaults) {
  Picture("pic.png", 3, 2, [](int x, int y) { return Px(uint8_t(40 * x), uint8_t(90 * y), 7); });
  Picture("other.png", 5, 5, [](int, int) { return Px(1, 2, 3); });
  // Position, opacity, blend mode, stored colour and priority are moved off their defaults before
  // the save, so a load that kept any of them would show. The 5 x 5 picture put in afterwards
  // ensures that the 3 x 2 pixels come from the file.
  Run("",
      "LayerSet path=\"f/\" width=32 height=32 priority=1\n"
      "LayerSet path=\"f/pic\" image=\"pic.png\" priority=5\n"
      "LayerSet path=\"f/pic\" x=7 y=3 opacity=100 blend=2 storedColour=255\n"
      "SaveDataWrite file=\"lay\" block=1 layer=\"f/pic\"\n"
      "LayerSet path=\"f/pic\" image=\"other.png\"\n"
      "SaveDataLoad file=\"lay\" block=1 layer=\"f/pic\"\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  ObjectNode* node = FindObjectQuiet(gLayers.root, "W0/f/pic", 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->parent, FindObjectQuiet(gLayers.root, "W0/f", 1)) << "in the same folder";
  EXPECT_EQ(node->priority, 1);
  const Layer* layer = LayerOf(node);
  // The size is asserted first because the loop below indexes the pixels as 3 x 2.
  ASSERT_EQ(layer->width, 3);
  ASSERT_EQ(layer->height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(layer->pixels[y * 3 + x], Px(uint8_t(40 * x), uint8_t(90 * y), 7)) << x << "," << y;
  EXPECT_EQ(layer->x, 0);
  EXPECT_EQ(layer->y, 0);
  EXPECT_EQ(layer->opacity, 256);
  EXPECT_EQ(layer->blendMode, 0);
  EXPECT_EQ(layer->storedColour, 8421504) << "nothing but the size is taken from the record";
}

TEST_F(SaveCommands, APendingBlockIsFilledAgainOnlyAfterAClear) {
  // No write names a file, so block 5 stays pending throughout. cleared reaches 1 only if the
  // write after SaveBlocksClear was accepted; the third write finds the block filled and stops the
  // game.
  Run("int a = 1\nint cleared = 0\nint after = 0\n",
      "SaveDataWrite block=5 var=a\n"
      "SaveBlocksClear\n"
      "SaveDataWrite block=5 var=a\n"
      "cleared = 1\n"
      "SaveDataWrite block=5 var=a\n"
      "after = 1\n");
  EXPECT_EQ(IntVar(1), 1);
  EXPECT_EQ(LastError(), kErrSaveBlockFilled);
  EXPECT_EQ(IntVar(2), 0);
}

TEST_F(SaveCommands, AReadOnlyGameFolderSavesUnderTheUsersDataFolder) {
  TempDir data;
  // Only the flag is set, the folder itself can still be written. The check that no save folder
  // appears in it therefore shows that the flag alone moves the saves.
  gEngine.gameFolderReadOnly = true;
  gEngine.appDataDir = data.path + "/";
  gEngine.gameTitle = Sjis("秋 Leaves/2");
  Run("int a = 8\nint x = 0\n",
      "SaveDataWrite file=\"slot\" block=1 var=a\n"
      "SaveDataLoad file=\"slot\" block=1 var=x\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(IntVar(1), 8);
  // The last part of the game folder's path. It comes before the title in the save name, so games
  // with the same title but different folder names do not share saves.
  const std::string folder = game_.path.substr(game_.path.rfind('/') + 1);
  // The title is set in Shift-JIS and comes back as UTF-8, with its slash turned into "_" so that
  // it stays one folder name.
  EXPECT_EQ(SaveGameName(), folder + "-秋 Leaves_2");
  EXPECT_TRUE(PlatFileExists((data / ("qalmir/" + folder + "-秋 Leaves_2/save/slot.sd")).c_str()));
  EXPECT_FALSE(PlatIsDirectory((game_ / "save").c_str()));
}

// ---- refusals ---------------------------------------------------------------------------------

struct Refusal {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores, as GoogleTest requires.
  const char* name;
  // Must end with a line break, because the test appends "after = 1" directly to it.
  const char* script;
  // The code of the last report. Where a script has two commands, the first has to succeed, or its
  // own code would appear here.
  int code;
  const char* text;  // a part of the report's text, or null
};

// Every script has "int a = 1", "int arr[3, 4]", "int row[12]", "str s" and "int after = 0".
const Refusal kRefusals[] = {
    {"NameOf33Bytes", "SaveDataWrite file=\"abcdefghijabcdefghijabcdefghijabc\"\n",
     kErrSaveNameTooLong, "abcdefghijabcdefghijabcdefghijabc"},
    {"NameWithSlash", "SaveDataWrite file=\"dir/x\"\n", kErrSaveNameHasFolder, nullptr},
    {"NameWithBackslash", "SaveDataLoad file=\"dir\\\\x\" block=1 var=a\n", kErrSaveNameHasFolder,
     nullptr},
    {"MissingFile", "SaveDataLoad file=\"none\" block=1 var=a\n", kErrSaveFileMissing,
     "save\\none.sd"},
    {"MissingBlock",
     "SaveDataWrite file=\"f\" block=1 var=a\nSaveDataLoad file=\"f\" block=2 var=a\n",
     kErrSaveBlockMissing, nullptr},
    {"TypeDiffers",
     "SaveDataWrite file=\"f\" block=1 var=a\nSaveDataLoad file=\"f\" block=1 var=s\n",
     kErrSaveTypeDiffers, "DeclareString"},
    {"LayerIntoVariable",
     "SaveDataWrite file=\"f\" block=1 layer=\":/W0/\"\nSaveDataLoad file=\"f\" block=1 var=a\n",
     kErrSaveLayerIntoVariable, nullptr},
    {"VariableIntoLayer",
     "SaveDataWrite file=\"f\" block=1 var=a\nSaveDataLoad file=\"f\" block=1 layer=\":/W0/\"\n",
     kErrSaveVariableIntoLayer, nullptr},
    {"ArrayIntoElement",
     "SaveDataWrite file=\"f\" block=1 var=arr[]\nSaveDataLoad file=\"f\" block=1 var=row[0]\n",
     kErrSaveDimCount, nullptr},
    {"ElementIntoArray",
     "SaveDataWrite file=\"f\" block=1 var=arr[1, 1]\nSaveDataLoad file=\"f\" block=1 var=row[]\n",
     kErrSaveDimCount, nullptr},
    {"OtherDimensionCount",
     "SaveDataWrite file=\"f\" block=1 var=arr[]\nSaveDataLoad file=\"f\" block=1 var=row[]\n",
     kErrSaveDimCount, nullptr},
    {"MissingLayerOnWrite", "SaveDataWrite block=1 layer=\"ghost\"\n", kErrNoSuchPath, "W0/ghost"},
    {"MissingLayerOnLoad", "SaveDataLoad file=\"f\" block=1 layer=\"ghost\"\n", kErrNoSuchPath,
     nullptr},
    {"NotASaveFile", "SaveDataLoad file=\"junk\" block=1 var=a\n", kErrNotSaveFile, nullptr},
    {"WriteIntoNotASaveFile", "SaveDataWrite file=\"junk\" block=1 var=a\n", kErrNotSaveFile,
     nullptr},
    {"OtherVersion", "SaveDataLoad file=\"old\" block=1 var=a\n", kErrSaveVersion, nullptr},
};

// Adds a Refusal parameter to the save fixture, so each row of kRefusals runs as its own test with
// fresh save data.
class SaveRefusals : public SaveCommands, public ::testing::WithParamInterface<Refusal> {};

// Some rows also fix the order of checks: MissingLayerOnLoad names a file that was never written,
// yet the missing layer is what gets reported.
TEST_P(SaveRefusals, ReportTheirCodeAndStopTheGame) {
  const Refusal& r = GetParam();
  ASSERT_EQ(PlatCreateFolders((game_ / "save").c_str(), nullptr), 0);
  // The length 8 is given because the literal contains zero bytes, which would otherwise end the
  // string early. The file starts like a save file but is only 25 bytes long.
  WriteFile(SaveFile("junk.sd"), std::string("QSSD\xC0\0\0\0", 8) + " but nothing more");
  // Here the fifth byte is BF instead of C0 and the file is filled up to 8 + 4104 = 4112 bytes, so
  // it is refused for its version and not for being short.
  WriteFile(SaveFile("old.sd"), std::string("QSSD\xBF\0\0\0", 8) + std::string(4104, '\0'));
  Run("int a = 1\nint arr[3, 4]\nint row[12]\nstr s\nint after = 0\n",
      std::string(r.script) + "after = 1\n");
  EXPECT_EQ(LastError(), r.code) << GetErrorReports().lastText;
  // Exactly one report: the refusal stops the script, so no later command can add another.
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_EQ(IntVar(4), 0) << "the game does not go on";
  if (r.text) {
    EXPECT_NE(GetErrorReports().lastText.find(r.text), std::string::npos)
        << GetErrorReports().lastText;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           // Names each case after its row; otherwise GoogleTest would only number
                           // them.
                           return std::string(info.param.name);
                         });

TEST_F(SaveCommands, ABlockThatDoesNotUncompressShowsLoadErrorAndTheGameGoesOn) {
  // Builds the file directly, without a script, so that nothing but the damaged byte is unusual
  // about it.
  Pend(1, VarPayload(1, {}, {1, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(WritePending(SaveFile("bad.sd")), 0);
  std::string image = ReadFile(SaveFile("bad.sd"));
  // The file's length stays the same, so only the check at the end of the compressed data can
  // fail.
  image[image.size() - 2] ^= 0x40;  // inside the zlib checksum
  WriteFile(SaveFile("bad.sd"), image);

  testing::internal::CaptureStderr();
  // a starts at 3 while the block holds 1, so a value of 3 at the end shows that the damaged block
  // was not stored.
  Run("int a = 3\nint after = 0\n", "SaveDataLoad file=\"bad\" block=1 var=a\nafter = 1\n");
  EXPECT_EQ(IntVar(1), 0) << "the failed load stops the thread for this pass";
  Passes(1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Load Error."), std::string::npos) << err;
  EXPECT_EQ(IntVar(1), 1);
  EXPECT_EQ(IntVar(0), 3);
  EXPECT_EQ(ErrorCount(), 0);
}

// A save that meets a full disk (here the process's file-size limit, in a child process) reports
// 102140 with the system's error text and leaves the old file as it was: for a rewrite (block 1
// again) and for an append (block 2).
TEST_F(SaveCommands, AFullDiskReports102140AndKeepsTheOldFile) {
  // The values are scattered over 0 to 10006 so that the array does not compress to almost
  // nothing. The script stops at its Wait with one good file written and the second write still to
  // come.
  Run("int a[5000]\nint which = 1\nint i = 0\n",
      "while i < 5000\n  a[i] = i * 7919 % 10007\n  i += 1\nend\n"
      "SaveDataWrite file=\"big\" block=1 var=a[]\n"
      "Wait frames=1\n"
      "a[0] = 5\n"
      "SaveDataWrite file=\"big\" block=which var=a[]\n");
  ASSERT_EQ(ErrorCount(), 0);
  const std::string before = ReadFile(SaveFile("big.sd"));
  for (int block : {1, 2}) {
    // Sets the block number for the second write while the script waits: 1 makes it a rewrite, 2
    // an append.
    ASSERT_EQ(SetIntElement(1001, 0, block), 0);
    // Output still in the buffers would be copied into the child and could be printed twice.
    fflush(nullptr);
    // The child gets its own copy of the waiting script. What it runs does not change the parent's
    // memory, so the second round starts from the same point.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // By default this signal ends the process; when it is ignored, the write fails with an error
      // the save code can report.
      signal(SIGXFSZ, SIG_IGN);
      // Half the old file's size is too little for a rewrite and for an append alike. The hard
      // limit is lowered too and cannot simply be raised again, so this must happen in the child.
      const rlimit limit = {rlim_t(before.size() / 2), rlim_t(before.size() / 2)};
      setrlimit(RLIMIT_FSIZE, &limit);
      Passes(1);
      // Checks that fail in the child would not reach the parent's test result, so the outcome is
      // handed over as the exit status.
      const bool ok = LastError() == kErrSaveCannotWrite &&
                      GetErrorReports().lastText.find("File too large") != std::string::npos;
      // _exit skips buffered output, exit handlers and the fixture's teardown, which are the
      // parent's to run.
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal counts as
    // a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "block " << block;
    EXPECT_EQ(ReadFile(SaveFile("big.sd")), before) << "block " << block;
    // A failed save must not leave its temporary file behind.
    EXPECT_FALSE(PlatFileExists(SaveFile("big.sd.tmp").c_str()));
    EXPECT_EQ(ReadBlockOf(before, 1).status, kBlockRead);
  }
}

}  // namespace
