// The settings tool, the engine's /qscfg and /info switches, a start that stops on an error, and
// the system probes of the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "storage/config.h"
#include "support/compiled_game.h"
#include "support/game_folder.h"
#include "support/run_program.h"

namespace {

// Runs the settings tool and the engine as separate processes and judges them by exit status,
// output and the files they leave. The tool's tests write qscfg.dat through the command line, then
// read it back both through the tool and as raw bytes. The engine's tests start it with switches,
// without a usable configuration, or with a drawing mode the tool has just set. Every test works
// in temporary folders of its own, so no setting passes from one to another.
const std::string kEngine = BinPath("qalmir");
const std::string kConfig = BinPath("qalmir-config");

// Takes its cases from the program's own setting table, so a setting or choice added there is
// tested without a change here. All choices go into the same file one after another, so each set
// after the first also has to update an existing file.
TEST(SettingsTool, EverySettingRoundTripsThroughTheFile) {
  TempDir game;
  size_t count = 0;
  const MachineSetting* table = MachineSettingTable(&count);
  for (size_t i = 0; i < count; ++i) {
    // The choices end with an entry whose word is null, not with a count.
    for (const SettingChoice* choice = table[i].choices; choice->word; ++choice) {
      SCOPED_TRACE(std::string(table[i].name) + " " + choice->word);
      ProgramResult set = RunProgram({kConfig, game.path, "set", table[i].name, choice->word});
      ASSERT_EQ(set.exitCode, 0) << set.err;
      ProgramResult get = RunProgram({kConfig, game.path, "get", table[i].name});
      EXPECT_EQ(get.out, std::string(choice->word) + "\n");
      std::string file = ReadFile(game / "qscfg.dat");
      ASSERT_EQ(file.size(), kMachineSettingsBytes);
      // Slots are 4 bytes wide, so slot 3 starts at byte 12. Only the first byte is compared; the
      // cast keeps a value above 127 from turning negative where char is signed.
      EXPECT_EQ(uint8_t(file[size_t(table[i].slot) * 4]), choice->value);
    }
  }
  // A choice can also be given by its number; get still answers with the word.
  ProgramResult byNumber = RunProgram({kConfig, game.path, "set", "render", "3"});
  EXPECT_EQ(byNumber.exitCode, 0);
  EXPECT_EQ(RunProgram({kConfig, game.path, "get", "render"}).out, "cpu-nearest\n");
}

TEST(SettingsTool, ListsDefaultsForAMissingFileAndRefusesBadUse) {
  TempDir game;
  ProgramResult list = RunProgram({kConfig, game.path, "list"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("render"), std::string::npos);
  EXPECT_NE(list.out.find("cpu-bilinear"), std::string::npos) << "the default drawing";
  // Exit status 2 stands for a mistake in the command (unknown value, unknown name, missing
  // value), 1 for a folder that cannot be used.
  EXPECT_EQ(RunProgram({kConfig, game.path, "set", "render", "fast"}).exitCode, 2);
  EXPECT_EQ(RunProgram({kConfig, game.path, "get", "nothing"}).exitCode, 2);
  EXPECT_EQ(RunProgram({kConfig, game.path, "set", "render"}).exitCode, 2);
  EXPECT_EQ(RunProgram({kConfig, game / "missing", "list"}).exitCode, 1);
  // Neither the list nor the refused commands above may create the file.
  EXPECT_FALSE(std::ifstream(game / "qscfg.dat").good()) << "reading never writes";
}

// Given a released game instead of a folder, the tool keeps the settings in the folder the
// release is in (for a link to a release: the folder of the release itself, where it starts).
TEST(SettingsTool, AReleasedGameKeepsItsSettingsBesideIt) {
  // Three folders keep the possible places apart: mygame holds the game's data, dist the release
  // and desktop only a link to it. Where qscfg.dat turns up shows which path the tool followed.
  TempDir work;
  std::filesystem::create_directories(work / "mygame");
  WriteFile(work / "mygame/readme.txt", "a game");
  std::filesystem::create_directories(work / "dist");
  std::filesystem::create_directories(work / "desktop");
  ProgramResult release =
      RunProgram({BinPath("qalmir-pack"), "release", kEngine, work / "mygame", work / "dist/game"});
  ASSERT_EQ(release.exitCode, 0) << release.err;
  std::filesystem::create_symlink(work / "dist/game", work / "desktop/game");

  // The setting is made through the link, yet the file has to appear in dist and not beside the
  // link.
  ProgramResult set = RunProgram({kConfig, work / "desktop/game", "set", "render", "cpu-nearest"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(ReadFile(work / "dist/qscfg.dat").size(), kMachineSettingsBytes);
  EXPECT_FALSE(std::filesystem::exists(work / "desktop/qscfg.dat"));
  // The release and its folder name the same settings, so both have to give back what was set
  // through the link.
  EXPECT_EQ(RunProgram({kConfig, work / "dist/game", "get", "render"}).out, "cpu-nearest\n");
  EXPECT_EQ(RunProgram({kConfig, work / "dist", "get", "render"}).out, "cpu-nearest\n");

  // Any other file is refused: its folder is not where a game keeps settings.
  ProgramResult notes = RunProgram({kConfig, work / "mygame/readme.txt", "list"});
  EXPECT_EQ(notes.exitCode, 1);
  EXPECT_NE(notes.err.find("readme.txt is not a folder, and not a released game"), std::string::npos)
      << notes.err;
  // The bare engine is the same program a release is made from, but with no game appended, so it
  // gets a message of its own.
  ProgramResult engine = RunProgram({kConfig, kEngine, "list"});
  EXPECT_EQ(engine.exitCode, 1);
  EXPECT_NE(engine.err.find("an engine binary that carries no game"), std::string::npos) << engine.err;
  EXPECT_FALSE(std::filesystem::exists(work / "mygame/qscfg.dat"));
}

// A bad command line names the mistake on standard error, points to --help and exits with 2.
TEST(SettingsTool, BadCommandLinesNameTheMistake) {
  TempDir game;
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{game.path, "-x", "list"}, "unknown option -x"},
      {{game.path, "frobnicate"}, "unknown command \"frobnicate\" (list, get or set)"},
      {{"get"}, "get needs NAME"},
      {{game.path, "set", "render"}, "set needs NAME and VALUE"},
      {{game.path, "list", "render"}, "list takes nothing (extra: render)"},
      {{"get", "render", "x"}, "get takes only NAME (extra: x)"},
  };
  // The kConfig path goes in front as argv[0]. Some cases leave out the folder, and the mistake
  // still has to be named.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kConfig};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    // The whole of standard error is compared, so an extra line fails the test as well as a wrong
    // one.
    EXPECT_EQ(r.err, std::string("qalmir-config: ") + c.message + "\nTry 'qalmir-config --help'.\n");
  }
  ProgramResult version = RunProgram({kConfig, "--version"});
  EXPECT_EQ(version.out, std::string("qalmir-config ") + QALMIR_VERSION + "\n");
  ProgramResult help = RunProgram({kConfig, game.path, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the usage line.
  EXPECT_EQ(help.out.rfind("Usage: qalmir-config", 0), 0u) << help.out;
  EXPECT_FALSE(std::ifstream(game / "qscfg.dat").good());
}

TEST(EngineSwitches, InfoShowsTheNoticesAndQscfgStartsTheSettingsTool) {
  TempDir game;
  WriteGameConfig(game.path);
  // Arguments after "--" are for the game, not engine options. The switch is in capitals here and
  // has to work that way too.
  ProgramResult info = RunProgram({kEngine, "--headless", game.path, "--", "/INFO"});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_NE(info.err.find("msgbox: License Information | ■ライセンスについて"), std::string::npos)
      << info.err;
  for (const char* notice : {"●Ogg", "●libpng", "●zlib", "●SDL"})
    EXPECT_NE(info.err.find(notice), std::string::npos) << notice;

  // The tool inherits the engine's output; reading it to the end waits for the tool too.
  ProgramResult settings = RunProgram({kEngine, "--headless", game.path, "--", "/qscfg"});
  EXPECT_EQ(settings.exitCode, 0);
  // The name of a setting in the output shows that the tool really ran and listed its table.
  EXPECT_NE(settings.out.find("pixel-workers"), std::string::npos) << settings.out << settings.err;
}

TEST(EngineStart, AGameWithoutItsConfigurationStopsWithExitStatusOne) {
  TempDir game;
  // The folder is empty, so the start has to fail on the missing configuration, well before the 5
  // frames are over.
  ProgramResult run = RunProgram({kEngine, "--headless", "--frames", "5", game.path});
  EXPECT_EQ(run.exitCode, 1);
  // The doubled backslashes match a printed backslash: one in the path, and one in the \n that
  // stands for a line feed in the box's text.
  EXPECT_NE(run.err.find("[qsbin\\qscfg.qbn]ファイルが\\n存在しません。"), std::string::npos) << run.err;

  GameConfigFields bad;
  // The configuration now exists and only its width is changed, so the different message comes
  // from the check of its contents.
  bad.width = 127;
  WriteGameConfig(game.path, bad);
  run = RunProgram({kEngine, "--headless", "--frames", "5", game.path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("エラー文字列の指定ミスです。"), std::string::npos) << run.err;
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The system probes: scripts read the DirectX version as 0 (there is none here), and the old
// machine report info.txt is removed only when GPU drawing is configured.
TEST(SystemProbes, DirectXReadsZeroAndTheSurveyRunsOnlyWithGpuDrawing) {
  // One pass for each kind of drawing, each with a newly compiled game, so the second pass does
  // not inherit the first one's info.txt or settings.
  for (const char* render : {"cpu-bilinear", "gpu-bicubic"}) {
    SCOPED_TRACE(render);
    // v starts at 5, so the logged "0" can only come from reading @directx. The long wait keeps
    // the script from ending before the 5 frames have run.
    CompiledGame game(
        "int v = 5\n*SYSTEM_START\nv = @directx\nInputDialog caption=\"log\" message=str(v)\n"
        "Wait frames=100000\n");
    ASSERT_EQ(game.compiled.exitCode, 0) << game.compiled.err;
    // The old report has to be there before the engine starts, or its absence afterwards would
    // prove nothing.
    WriteFile(game.game / "info.txt", "an old report");
    ProgramResult set =
        RunProgram({BinPath("qalmir-config"), game.game.path, "set", "render", render});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ProgramResult run = game.Run({"--answer", "ok"}, 5);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(MessageBoxTexts(run.err), std::vector<std::string>{"0"});
    // Both sides are booleans: with cpu-bilinear the file must still exist, with gpu-bicubic it
    // must be gone.
    EXPECT_EQ(fs::exists(game.game / "info.txt"), std::string(render) == "cpu-bilinear");
  }
}

}  // namespace
