// Game paths: Shift-JIS names with backslashes resolved case-insensitively under a folder;
// whole-file and positioned reads; folder listing; text conversion.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace fs = std::filesystem;

namespace {

// A failed conversion is reported with EXPECT, so the calling test goes on with whatever text was
// produced.
std::string Sjis(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(PlatUtf8ToSjis(utf8.data(), utf8.size(), &out));
  return out;
}

// Each test gets its own small tree. It mixes letter cases (Data, Title.PNG), has a folder with a
// Japanese name and holds a file of zero bytes, so the tests can tell the stored spelling from the
// requested one.
class GameFolder : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    fs::create_directories(dir / "qsbin");
    fs::create_directories(dir / "Data/画像");
    WriteFile(dir / "qsbin/qsc.qbn", "commands");
    WriteFile(dir / "Data/画像/Title.PNG", "picture");
    WriteFile(dir / "empty.txt", "");
  }
};

TEST_F(GameFolder, ResolvesComponentsIgnoringAsciiCase) {
  struct Case {
    std::string path;  // UTF-8 here, Shift-JIS when resolved
    int found;
    std::string native;  // relative to the folder
  } cases[] = {
      {"qsbin\\qsc.qbn", 1, "qsbin/qsc.qbn"},
      {"QSBIN\\QSC.QBN", 1, "qsbin/qsc.qbn"},
      {"data\\画像\\title.png", 1, "Data/画像/Title.PNG"},
      {"data/画像/TITLE.png", 1, "Data/画像/Title.PNG"},
      {"data\\\\画像\\.\\title.png", 1, "Data/画像/Title.PNG"},
      {"qsbin\\missing.qbn", 0, "qsbin/missing.qbn"},
      {"Missing\\Sub\\x.bin", 0, "Missing/Sub/x.bin"},
      {"qsbin", 1, "qsbin"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The folder is passed as it is, while the game path goes in as Shift-JIS. The resolved path
    // comes back in the spelling found on disk, which is why it can be compared with the UTF-8
    // `native` text.
    EXPECT_EQ(PlatResolvePath(dir.path.c_str(), Sjis(c.path).c_str(), &out), c.found) << c.path;
    // The output is checked for unresolved paths too. They still come back as a usable native path
    // with slashes, in the spelling that was asked for: Missing\Sub\x.bin gives Missing/Sub/x.bin
    // under the folder.
    EXPECT_EQ(out, dir / c.native) << c.path;
  }
}

TEST_F(GameFolder, ReadsWholeFilesIncludingEmptyOnes) {
  uint8_t* data = nullptr;
  // Starting at 99 shows that reading the empty file really stores a size of 0.
  size_t size = 99;
  ASSERT_EQ(PlatReadWholeFile((dir / "empty.txt").c_str(), &data, &size), 0);
  EXPECT_EQ(size, 0u);
  free(data);
  ASSERT_EQ(PlatReadWholeFile((dir / "qsbin/qsc.qbn").c_str(), &data, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "commands");
  // The buffer of a successful read belongs to the caller and is released with free().
  free(data);
  EXPECT_EQ(PlatReadWholeFile((dir / "qsbin").c_str(), &data, &size), -1) << "a folder";
  EXPECT_EQ(PlatReadWholeFile((dir / "none").c_str(), &data, &size), -1);
}

TEST_F(GameFolder, PositionedReadsStopAtTheEndAndRefuseNegativeOffsets) {
  PlatFile* file = PlatOpenFile((dir / "qsbin/qsc.qbn").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PlatFileLength(file), 8);
  char buffer[16] = {};
  // The file holds the 8 bytes of "commands", so 16 bytes asked for at offset 4 give the 4 that
  // are left.
  EXPECT_EQ(PlatReadAt(file, 4, buffer, 16), 4);
  EXPECT_EQ(std::string(buffer, 4), "ands");
  // An offset past the end counts as an empty read (0), while a negative one is an error (-1).
  EXPECT_EQ(PlatReadAt(file, 100, buffer, 4), 0);
  EXPECT_EQ(PlatReadAt(file, -1, buffer, 4), -1);
  PlatCloseFile(file);
}

TEST_F(GameFolder, ListsEntriesWithTheirKind) {
  std::vector<std::pair<std::string, bool>> seen;
  // The lambda captures nothing, so it can serve as a plain function pointer; the list it fills
  // travels through `context`.
  auto collect = [](void* context, const char* name, bool isDirectory) {
    static_cast<std::vector<std::pair<std::string, bool>>*>(context)->emplace_back(name,
                                                                                    isDirectory);
    return true;
  };
  ASSERT_EQ(PlatListDirectory(dir.path.c_str(), collect, &seen), 0);
  // Sorting keeps the test independent of the order in which the file system lists entries.
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<std::string, bool>> expected = {
      {"Data", true}, {"empty.txt", false}, {"qsbin", true}};
  EXPECT_EQ(seen, expected);
}

TEST(Text, ConvertsShiftJisBothWaysAndMarksWhatHasNoForm) {
  std::string sjis, back;
  ASSERT_TRUE(PlatUtf8ToSjis("終了①ｶﾅ", strlen("終了①ｶﾅ"), &sjis));
  // The first three characters take two bytes each and the half-width kana one each, eight bytes
  // in all.
  EXPECT_EQ(sjis, std::string("\x8F\x49\x97\xB9\x87\x40\xB6\xC5"));
  ASSERT_TRUE(PlatSjisToUtf8(sjis.data(), sjis.size(), &back));
  EXPECT_EQ(back, "終了①ｶﾅ");
  EXPECT_FALSE(PlatUtf8ToSjis("a😀b", strlen("a😀b"), &sjis)) << "no Shift-JIS form";
  // The emoji is four bytes in UTF-8 but leaves a single question mark, and the text after it is
  // still converted.
  EXPECT_EQ(sjis, "a?b") << "one mark for the character";
  // E3 81 opens a three-byte sequence that `y` cannot complete. The two stray bytes become one
  // mark and `y` is kept as a character of its own.
  EXPECT_FALSE(PlatUtf8ToSjis("x\xE3\x81y", 4, &sjis)) << "a character cut short";
  EXPECT_EQ(sjis, "x?y");
  EXPECT_FALSE(PlatSjisToUtf8("\x82", 1, &back)) << "a lead byte without its trail byte";
}

TEST(UserFolders, FollowTheXdgVariablesAndEndInASlash) {
  TempDir home;
  fs::create_directories(home / ".config");
  WriteFile(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  ScopedEnv homeVariable("HOME", home.path.c_str());
  ScopedEnv dataHome("XDG_DATA_HOME", (home / "data").c_str());
  // With this variable unset the configuration is looked for in $HOME/.config, where the test has
  // just written user-dirs.dirs.
  ScopedEnv configHome("XDG_CONFIG_HOME", nullptr);
  std::string appData, documents;
  PlatGetUserFolders(&appData, &documents);
  EXPECT_EQ(appData, home / "data/");
  EXPECT_EQ(documents, home / "Dokumente/");
  // Without XDG_DATA_HOME the data folder falls back to .local/share under HOME.
  dataHome.Set(nullptr);
  PlatGetUserFolders(&appData, &documents);
  EXPECT_EQ(appData, home / ".local/share/");
}

}  // namespace

namespace {

// A read failure becomes a marker text, so a comparison with the expected content fails visibly
// instead of passing for an empty file.
std::string ReadAll(const std::string& path) {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (PlatReadWholeFile(path.c_str(), &data, &size) != 0) return "<unreadable>";
  std::string text(reinterpret_cast<char*>(data), size);
  free(data);
  return text;
}

// Copies replace the target as a whole: a file larger than one block of the copy arrives byte for
// byte, and a copy that cannot be made leaves the old target and no temporary file.
TEST(FileCopies, ReplaceTheTargetWholeOrNotAtAll) {
  TempDir dir;
  // This makes 196731 bytes: three full blocks of 65536 and a tail of 123.
  std::string big(3 * 65536 + 123, '\0');
  // The pattern repeats after 251 bytes, and 65536 leaves a remainder of 25 when divided by 251. A
  // block that was lost, repeated or swapped would therefore shift the pattern and show up in the
  // comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 % 251);
  WriteFile(dir / "big.bin", big);
  WriteFile(dir / "empty.bin", "");
  WriteFile(dir / "target.bin", "old");
  fs::create_directories(dir / "folder");
  struct Case {
    const char* from;
    int result, error;
    std::string after;
  } cases[] = {
      {"big.bin", 0, 0, big},
      {"empty.bin", 0, 0, ""},
      {"missing.bin", -1, ENOENT, "old"},
      {"folder", -1, EISDIR, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // The target is reset for each case, because the successful copies before it have replaced the
    // content the failing ones must preserve.
    WriteFile(dir / "target.bin", "old");
    int error = 0;
    EXPECT_EQ(PlatCopyFile((dir / c.from).c_str(), (dir / "target.bin").c_str(), &error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ReadAll(dir / "target.bin"), c.after);
    EXPECT_FALSE(fs::exists(dir / "target.bin.tmp"));
  }
  int error = 0;
  // A missing target folder gives the same error code as a missing source.
  EXPECT_EQ(PlatCopyFile((dir / "big.bin").c_str(), (dir / "nofolder/x.bin").c_str(), &error), -1);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
