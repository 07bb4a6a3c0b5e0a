// Machine settings (qscfg.dat), the game configuration (qscfg.qbn) and the writability test.
#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "storage/config.h"
#include "support/game_folder.h"
#include "support/run_program.h"

namespace {

// Feeds byte images and files to the configuration code and checks what it leaves in gEngine, the
// main window and the error reports. Every test starts on a headless engine with the fixture's own
// window in slot 0 and a 1920x1080 desktop. Apply turns a set of fields into file bytes for
// ApplyGameConfig, while the machine settings go in as a raw image or as a file in the game
// folder.
class Config : public HeadlessEngine {
 protected:
  DisplayWindow main;
  void SetUp() override {
    HeadlessEngine::SetUp();
    gEngine.windows[0] = &main;
    gEngine.screenWidth = 1920;
    gEngine.screenHeight = 1080;
  }
  void TearDown() override {
    // `main` is a member of the fixture and dies with it, so the global pointer to it is cleared
    // first.
    gEngine.windows[0] = nullptr;
    HeadlessEngine::TearDown();
  }
  int Apply(const GameConfigFields& fields) {
    std::string bytes = GameConfigBytes(fields);
    return ApplyGameConfig(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
};

TEST_F(Config, SizesOutsideTheirRangesStopTheStart) {
  // Each bound is tried from both sides: width 127 fails and 128 passes, height 15 fails and 16
  // passes, 8193 fails and 8192 passes. A zero width beside a real height is refused too.
  struct Case {
    int32_t width, height;
    int code;  // 0: accepted
  } cases[] = {{127, 480, 901020}, {8193, 480, 901020}, {640, 15, 901020}, {640, 8193, 901020},
               {128, 16, 0},       {8192, 8192, 0},     {0, 480, 901020}};
  for (const Case& c : cases) {
    ResetErrorReports();
    gEngine.quitRequested = false;
    GameConfigFields fields;
    fields.width = c.width;
    fields.height = c.height;
    EXPECT_EQ(Apply(fields), c.code ? -1 : 0) << c.width << "x" << c.height;
    EXPECT_EQ(GetErrorReports().lastCode, c.code);
    if (!c.code) {
      EXPECT_EQ(gEngine.gameWidth, c.width);
      EXPECT_EQ(main.height, c.height);
    }
  }
}

TEST_F(Config, ZeroByZeroTakesTheDesktopSize) {
  GameConfigFields fields;
  fields.width = fields.height = 0;
  ASSERT_EQ(Apply(fields), 0);
  EXPECT_EQ(gEngine.gameWidth, 1920);
  EXPECT_EQ(gEngine.gameHeight, 1080);
  // Both desktop sides are above 1024, so the height of 1080 needs a 2048 texture just as the
  // width of 1920 does.
  EXPECT_EQ(gEngine.textureWidth, 2048);
  EXPECT_EQ(gEngine.textureHeight, 2048);
}

TEST_F(Config, TitlesUpTo128BytesAreTakenLongerOnesStopTheStart) {
  GameConfigFields fields;
  fields.title = std::string(128, 'T');
  ASSERT_EQ(Apply(fields), 0);
  EXPECT_EQ(gEngine.gameTitle, fields.title);
  EXPECT_EQ(main.title, fields.title);
  fields.title = std::string(129, 'T');
  EXPECT_EQ(Apply(fields), -1);
  EXPECT_EQ(GetErrorReports().lastCode, 901000);
  fields.title = "";
  ResetErrorReports();
  ASSERT_EQ(Apply(fields), 0);
  EXPECT_EQ(gEngine.gameTitle, " ") << "an empty title becomes one space";
}

TEST_F(Config, FlagsAndExtensionOrdersAreStored) {
  GameConfigFields fields;
  // The 9s after the zeros show that all eight bytes are stored as given, not just those before
  // the first zero.
  uint8_t order[8] = {2, 1, 0, 0, 9, 9, 9, 9};
  memcpy(fields.imageOrder, order, 8);
  fields.frameOnOwnThread = 1;
  fields.debugMode = 1;
  fields.windowFrame = 0;
  fields.showAfterFirstFrame = 0;
  ASSERT_EQ(Apply(fields), 0);
  EXPECT_EQ(0, memcmp(gEngine.imageExtensionOrder, order, 8));
  EXPECT_TRUE(gEngine.frameOnOwnThread);
  EXPECT_EQ(gEngine.debugMode, 1);
  EXPECT_EQ(gEngine.windowFrame, 0);
  EXPECT_EQ(main.showAfterFirstFrame, 0);
  // The flag takes 1 but not 2, and the refusal carries the same code as a size out of range.
  fields.frameOnOwnThread = 2;
  EXPECT_EQ(Apply(fields), -1);
  EXPECT_EQ(GetErrorReports().lastCode, 901020);
}

TEST_F(Config, AFileTooShortForItsFieldsIsUnreadable) {
  std::string bytes = GameConfigBytes(GameConfigFields());
  // The last size is one byte short of a complete file, so even a single missing byte is refused.
  for (size_t size : {size_t(0), size_t(40), size_t(65), bytes.size() - 1}) {
    ResetErrorReports();
    EXPECT_EQ(ApplyGameConfig(reinterpret_cast<const uint8_t*>(bytes.data()), size), -1) << size;
    EXPECT_EQ(GetErrorReports().lastCode, 104010);
  }
}

TEST_F(Config, MachineSettingsTakeListedValuesAndIgnoreOthers) {
  struct Case {
    int slot;
    uint32_t value;
    bool gpu;
    uint8_t drawingMode, maxWorkers, scaling, movieMode;
  } cases[] = {
      {8, 3, false, 0, 2, 1, 1},  // CPU drawing
      {8, 7, false, 1, 2, 1, 1},  // not listed: the default
      {8, 0, true, 3, 2, 1, 1},
      {4, 0, false, 1, 1, 1, 1},  // a single worker
      {4, 5, false, 1, 2, 1, 1},
      {7, 3, false, 1, 2, 0, 1},  // unscaled
      {0, 0, false, 1, 2, 1, 0},
      {0, 2, false, 1, 2, 1, 1},
  };
  for (const Case& c : cases) {
    PlatLock* lock = gEngine.globalLock;  // the fixture's, freed at its end
    // A full reset keeps one row's settings out of the next, but it would also lose the lock
    // pointer, which is therefore carried across.
    ResetEngineState();
    gEngine.globalLock = lock;
    uint8_t image[kMachineSettingsBytes] = {};
    // Start from the defaults the tool writes, then change one slot.
    size_t count = 0;
    const MachineSetting* table = MachineSettingTable(&count);
    // A slot is four bytes with the low byte first, so slot 8 starts at byte 32. Writing only the
    // low byte is enough while the other three are zero.
    for (size_t i = 0; i < count; ++i) image[table[i].slot * 4] = uint8_t(table[i].defaultValue);
    memset(image + c.slot * 4, 0, 4);
    image[c.slot * 4] = uint8_t(c.value);
    ApplyMachineSettings(image);
    SCOPED_TRACE(std::to_string(c.slot) + "=" + std::to_string(c.value));
    EXPECT_EQ(gEngine.gpuDrawing, c.gpu);
    EXPECT_EQ(gEngine.drawingMode, c.drawingMode);
    EXPECT_EQ(gEngine.maxWorkers, c.maxWorkers);
    EXPECT_EQ(gEngine.scalingQuality, c.scaling);
    EXPECT_EQ(gEngine.movieMode, c.movieMode);
  }
}

TEST_F(Config, AMissingOrShortSettingsFileLeavesDefaultsOrZeros) {
  TempDir game;
  gEngine.exeDir = game.path + "/";
  LoadMachineSettings();
  EXPECT_EQ(gEngine.movieMode, 1) << "missing: defaults";
  // The explicit length 4 keeps the zero bytes, at which a plain literal would end.
  WriteFile(game / "qscfg.dat", std::string("\x01\x00\x00\x00", 4));  // slot 0 only
  LoadMachineSettings();
  EXPECT_EQ(gEngine.movieMode, 1);
  EXPECT_EQ(gEngine.allowSse, 0) << "the rest of a short file reads as zeros";
  // A zeroed remainder does not mean that every field becomes 0: this one still ends up as 1.
  EXPECT_EQ(gEngine.fullscreenChangesMode, 1);
}

TEST_F(Config, TheWritabilityTestLeavesNoFileBehind) {
  TempDir game;
  gEngine.exeDir = game.path + "/";
  TestGameFolderWritable();
  EXPECT_FALSE(gEngine.gameFolderReadOnly);
  EXPECT_FALSE(PlatFileExists((game / "qscfg.ini").c_str()));
  // A folder nobody can create files in, not even the superuser.
  gEngine.exeDir = "/proc/self/";
  TestGameFolderWritable();
  EXPECT_TRUE(gEngine.gameFolderReadOnly);
  EXPECT_FALSE(PlatFileExists("/proc/self/qscfg.ini"));
}

}  // namespace
