// qalmir-pack as a user runs it: create/extract round trips, verify with repair, refusals and
// exit codes, and release (a copy of the engine whose appended pack the engine finds and reads).
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "storage/appended_data.h"
#include "storage_test_util.h"
#include "support/run_program.h"

namespace {

using namespace storage_test;

// Drives the built command-line tool as a separate process and judges it by exit status, printed
// text and the files it leaves. Most tests lay out files or packs in the fixture's temporary
// folder, call Run with a command line relative to that folder, then inspect output and read the
// results back with ListPack, Tree or ReadFile. The Release tests go one step further: they append
// a game to the real engine binary, then read the result with the tool, with the loader inside
// this process, or by starting the binary itself.
const std::string kTool = std::string(QALMIR_BIN_DIR) + "/qalmir-pack";
const std::string kEngine = std::string(QALMIR_BIN_DIR) + "/qalmir";

class PackTool : public StorageTest {
 protected:
  // Runs a command line under the game folder; returns its exit status, output in `output`.
  int Run(const std::string& arguments, const std::string& program = kTool) {
    // The log lies in the game folder but is removed before returning, so tests that look at that
    // folder afterwards don't find it.
    fs::path log = game / "tool.log";
    // Paths are wrapped in single quotes, but arguments goes to the shell as it is, so a caller
    // must quote names with spaces itself. Standard error is merged into the same log.
    std::string command = "cd '" + game.string() + "' && '" + program + "' " + arguments + " >'" +
                          log.string() + "' 2>&1";
    int status = std::system(command.c_str());
    output = ReadFile(log);
    fs::remove(log);
    // std::system returns a wait status, not an exit code. A program ended by a signal has no exit
    // code and gives -1, which matches none of the expected values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Replaced by each Run, so check it before the next call.
  std::string output;
};

// Every regular file under `root`, relative path -> bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Folders are not recorded, so two trees that differ only in empty folders compare equal.
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file()) files[fs::relative(item.path(), root).string()] = ReadFile(item.path());
  return files;
}

TEST_F(PackTool, CreateThenExtractRoundTripsJapaneseNames) {
  std::map<std::string, std::string> source = {
      {"画像/背景.png", RandomBytes(5000, 1)},
      {"シナリオ/第一章.txt", TextBytes(800, 2)},
      {"音声/ボイス 001.ogg", RandomBytes(70000, 3)},
      {"qsbin/qscfg.qbn", "config"},
      {"empty.dat", ""},
      {"ソ表能.txt", "trail bytes 0x5C (backslash) in Shift-JIS"},
  };
  // The names here are already lower-case where they have Latin letters; the pack stores them
  // lower-cased, so a capital would make the comparison with source fail.
  for (const auto& [path, bytes] : source) WriteFile(game / "src" / path, bytes);
  ASSERT_EQ(Run("create out.qpf src"), 0) << output;
  ASSERT_EQ(Run("list out.qpf"), 0) << output;
  EXPECT_NE(output.find("画像\\背景.png"), std::string::npos) << output;
  ASSERT_EQ(Run("extract out.qpf back"), 0) << output;
  // Comparing whole maps also catches extra files. A backslash taken from the middle of a
  // Shift-JIS character would split that name into a folder and a file and show up here.
  EXPECT_EQ(Tree(game / "back"), source);

  // Selected names, given as the user types them.
  ASSERT_EQ(Run("extract out.qpf one 'シナリオ/第一章.txt' QSBIN/QSCFG.QBN"), 0) << output;
  EXPECT_EQ(Tree(game / "one"), (std::map<std::string, std::string>{
                                    {"シナリオ/第一章.txt", source["シナリオ/第一章.txt"]},
                                    {"qsbin/qscfg.qbn", "config"}}));
  // A requested name that the pack does not hold is an error, and the message names it.
  EXPECT_EQ(Run("extract out.qpf two nothing.txt"), 1);
  EXPECT_NE(output.find("nothing.txt"), std::string::npos);
}

TEST_F(PackTool, LargeJobsShowProgress) {
  // The tests below look for a progress line in the middle of the job as well as at its end, so
  // the number of entries matters: 300 of 600 is the 50% line.
  for (int i = 0; i < 600; ++i) WriteFile(game / "src" / Numbered("f", i, ".txt"), "x");
  ASSERT_EQ(Run("create big.qpf src"), 0) << output;
  EXPECT_NE(output.find("packed 600/600 entries (100%)"), std::string::npos) << output;
  ASSERT_EQ(Run("--quiet create big2.qpf src"), 0) << output;
  EXPECT_EQ(output, "");
  ASSERT_EQ(Run("extract big.qpf out"), 0) << output;
  EXPECT_NE(output.find("extracted 300/600 entries (50%)"), std::string::npos) << output;
}

TEST_F(PackTool, NamesAreLowerCasedAsTheEngineLooksThemUp) {
  WriteFile(game / "src" / "BG" / "Sky.PNG", "sky");
  ASSERT_EQ(Run("create out.qpf src"), 0) << output;
  PackListing listing = ListPack(game / "out.qpf");
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "bg\\sky.png");
  EXPECT_EQ(listing.entries[0].fileType, 2);
  // Two files that differ only in case would be one name: refused.
  WriteFile(game / "src" / "bg" / "SKY.png", "other");
  // Both bg/SKY.png and BG/Sky.PNG become bg\sky.png. This needs a file system that tells case
  // apart, or the second write would only reach the first file's folder.
  EXPECT_EQ(Run("create out2.qpf src"), 1);
  EXPECT_NE(output.find("bg\\sky.png"), std::string::npos) << output;
  // A refused create must leave no output file behind.
  EXPECT_FALSE(fs::exists(game / "out2.qpf"));
}

TEST_F(PackTool, VerifyRepairsOneBlockAndListsWhatItCannot) {
  std::string raw = RandomBytes(4000, 8), text = TextBytes(3000, 9);
  MakePack(game / "v.qpf", {{"raw.bin", raw}, {"text.txt", text}, {"ok.txt", "fine"}});
  std::string intact = ReadFile(game / "v.qpf");
  ASSERT_EQ(Run("verify v.qpf"), 0) << output;

  PackListing listing = ListPack(game / "v.qpf");
  // The records point into listing, which must stay alive to the end of the test. They remain
  // valid for every later patch because repairs restore the same bytes at the same offsets.
  const PackEntryRecord* rawRecord = FindRecord(listing, "raw.bin");
  const PackEntryRecord* textRecord = FindRecord(listing, "text.txt");
  PatchFile(game / "v.qpf", rawRecord->dataOffset + 1030, "garbage");
  PatchFile(game / "v.qpf", textRecord->dataOffset + 5, "xx");
  // Each entry has damage in one place only, which its repair record can undo, so the run still
  // counts as a success.
  ASSERT_EQ(Run("verify v.qpf"), 0) << output;
  EXPECT_NE(output.find("repaired: raw.bin"), std::string::npos) << output;
  EXPECT_NE(output.find("repaired: text.txt"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(game / "v.qpf"), intact) << "the repair is written back";

  // A damaged repair record of intact data is rebuilt.
  PatchFile(game / "v.qpf", rawRecord->dataOffset + rawRecord->storedSize + 8, "\x01\x02");
  // The repair record starts right after the stored bytes, so offset 8 past them hits the record
  // and leaves the entry's data whole. Rebuilding it is also a success.
  ASSERT_EQ(Run("verify v.qpf"), 0) << output;
  EXPECT_NE(output.find("repair record rebuilt: raw.bin"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(game / "v.qpf"), intact);

  // Two damaged places about 3000 bytes apart are more than the repair record can undo, so this
  // time verify must fail and name the entry.
  PatchFile(game / "v.qpf", rawRecord->dataOffset + 10, "bad");
  PatchFile(game / "v.qpf", rawRecord->dataOffset + 3000, "bad");
  EXPECT_EQ(Run("verify v.qpf"), 1) << output;
  EXPECT_NE(output.find("damaged: raw.bin"), std::string::npos) << output;
  EXPECT_EQ(output.find("text.txt"), std::string::npos) << output;
  // extract gives what it can and fails for the rest.
  EXPECT_EQ(Run("extract v.qpf out"), 1);
  EXPECT_EQ(ReadFile(game / "out" / "text.txt"), text);
  // A damaged entry leaves no file at all, not a partial one.
  EXPECT_FALSE(fs::exists(game / "out" / "raw.bin"));
}

TEST_F(PackTool, ExtractNeverWritesOutsideItsFolder) {
  // The pack writer accepts these names, so the refusal has to come from extract. The second name
  // hides its climb behind a folder: one step down into a, then two up.
  MakePack(game / "evil.qpf", {{"..\\escape.txt", "x"}, {"a\\..\\..\\b.txt", "x"}, {"ok.txt", "ok"}});
  EXPECT_EQ(Run("extract evil.qpf out/inner"), 1);
  EXPECT_NE(output.find("leaves the output folder"), std::string::npos) << output;
  // The refused entries make the exit status 1, yet the good entry is still written.
  EXPECT_EQ(ReadFile(game / "out" / "inner" / "ok.txt"), "ok");
  EXPECT_FALSE(fs::exists(game / "out" / "escape.txt"));
  EXPECT_FALSE(fs::exists(game / "b.txt"));
}

TEST_F(PackTool, ExitCodes) {
  WriteFile(game / "notes.txt", "not a pack");
  WriteFile(game / "src" / "a.txt", "a");
  struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"--help", 0},
      {"--version", 0},
      {"create out.qpf missing-folder", 1},
      {"list notes.txt", 1},
      {"list missing.qpf", 1},
      {"verify notes.txt", 1},
      {"release notes.txt src rel", 1},  // not an engine binary
      {"create --store --no-parity plain.qpf src", 0},
      {"-q list plain.qpf", 0},
  };
  // The rows run in order and share one folder: the last one lists the plain.qpf that the row
  // before it creates.
  for (const auto& c : cases) EXPECT_EQ(Run(c.arguments), c.status) << c.arguments << "\n" << output;
}

// A bad command line names the mistake on standard error, points to --help and exits with 2.
TEST_F(PackTool, BadCommandLinesNameTheMistake) {
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "no command given (create, list, verify, extract or release)"},
      {{"frobnicate", "x"}, "unknown command \"frobnicate\" (create, list, verify, extract or release)"},
      {{"create", "out.qpf"}, "create needs OUT.qpf and DIR"},
      {{"list"}, "list needs PACK"},
      {{"list", "a.qpf", "b.qpf"}, "list takes only PACK (extra: b.qpf)"},
      {{"extract", "a.qpf"}, "extract needs PACK and DIR"},
      {{"release", "a", "b"}, "release needs ENGINE, GAME_DIR and OUT"},
      {{"--bogus", "list", "x.qpf"}, "unknown option --bogus"},
      {{"list", "-x", "x.qpf"}, "unknown option -x"},
      {{"list", "--store", "x.qpf"}, "--store does not apply to list"},
      {{"create", "--include-sources", "o.qpf", "d"}, "--include-sources does not apply to create"},
  };
  // These cases go through RunProgram rather than Run: the arguments are passed as a list without
  // a shell, and standard output and standard error are kept apart, so each can be compared
  // exactly.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_EQ(r.err, std::string("qalmir-pack: ") + c.message + "\nTry 'qalmir-pack --help'.\n");
    EXPECT_EQ(r.out, "");
  }
  ProgramResult version = RunProgram({kTool, "--version"});
  EXPECT_EQ(version.out, std::string("qalmir-pack ") + QALMIR_VERSION + "\n");
  ProgramResult help = RunProgram({kTool, "--help"});
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
  // text starts with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: qalmir-pack", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--include-sources"), std::string::npos);
}

// Adds ready-made game folders to the tool fixture, for tests that turn a folder into a single
// binary.
class Release : public PackTool {
 protected:
  // A game folder as a developer has it: packs in the folder and in pac, an update pack, loose
  // files beside them.
  void MakeGame(const fs::path& dir) {
    // Two names are given twice on purpose. bg\a.png is "old" here and "new" in the update pack;
    // bg\b.png is text here and "loose b" as a loose file. The content read back later shows which
    // source won.
    MakePack(dir / "pac" / "data.qpf", {{"qsbin\\qscfg.qbn", "packed cfg"}, {"bg\\a.png", "old"},
                                        {"bg\\b.png", TextBytes(300, 5)}});
    MakePack(dir / "update1.qpf", {{"bg\\a.png", "new"}});
    WriteFile(dir / "se" / "Click.WAV", "wave");
    WriteFile(dir / "bg" / "b.png", "loose b");
  }
};

TEST_F(Release, EngineFindsAndReadsTheAppendedPack) {
  MakeGame(game / "mygame");
  // The tool does not create the folder that OUT lies in; the same command succeeds once dist
  // exists.
  ASSERT_EQ(Run("release '" + kEngine + "' mygame dist/game"), 1) << "no dist folder yet";
  fs::create_directories(game / "dist");
  ASSERT_EQ(Run("release '" + kEngine + "' mygame dist/game"), 0) << output;
  fs::path released = game / "dist" / "game";
  struct stat info;
  ASSERT_EQ(stat(released.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);

  // The stamp holds the engine's own length; the block and the pack follow it.
  std::string image = ReadFile(released);
  int64_t slot = FindStampSlot(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  ASSERT_GT(slot, 0);
  // The stamp is a little-endian 32-bit number: bytes 00 10 02 00 read as 0x00021000, or 135168.
  // The uint8_t casts stop a negative char from spreading its sign into the higher bytes, and the
  // last byte is widened to unsigned before the shift so that it cannot reach the sign bit of an
  // int.
  uint32_t stamped = uint8_t(image[size_t(slot)]) | uint8_t(image[size_t(slot) + 1]) << 8 |
                     uint8_t(image[size_t(slot) + 2]) << 16 | uint32_t(uint8_t(image[size_t(slot) + 3])) << 24;
  EXPECT_EQ(stamped, fs::file_size(kEngine));
  AppendedInfo appended = ReadAppendedData(released.c_str(), stamped);
  ASSERT_TRUE(appended.dataAppended);
  EXPECT_EQ(appended.previewSize, 0u);

  // The engine's own loader, set up as the released binary sets itself up.
  gEngine.exePath = released.string();
  // dist holds nothing but the released binary, so whatever loads below must come from the
  // appended pack. These fields have to be set before BuildPackDirectory, which reads them to find
  // that pack.
  gEngine.exeDir = (game / "dist").string() + "/";
  gEngine.embeddedSizeRecorded = stamped;
  gEngine.appendedBase = appended.appendedBase;
  gEngine.dataAppended = true;
  ASSERT_EQ(BuildPackDirectory(), 0) << GetErrorReports().lastText;
  EXPECT_TRUE(gEngine.releaseGame);
  EXPECT_EQ(Load("qsbin\\qscfg.qbn"), "packed cfg");
  EXPECT_EQ(Load("bg\\a.png"), "new") << "the update pack's entry";
  EXPECT_EQ(Load("bg\\b.png"), "loose b") << "the loose file the game folder showed";
  EXPECT_EQ(Load("se\\click.wav"), "wave");
  FileRef ref;
  // Result 0 means the name was not found.
  EXPECT_EQ(FindGameFile("update1.qpf", &ref, false), 0) << "packs are merged, not copied";

  // Released again from the released binary: the old game is dropped, the engine kept.
  fs::create_directories(game / "small");
  WriteFile(game / "small" / "only.txt", "only");
  ASSERT_EQ(Run("release dist/game small dist/game2"), 0) << output;
  std::string second = ReadFile(game / "dist" / "game2");
  // Everything before the stamp must be byte for byte the same. The engine's length has not
  // changed either, so the first stamp value also finds the new appended block.
  EXPECT_EQ(second.substr(0, size_t(slot)), image.substr(0, size_t(slot)));
  EXPECT_EQ(ReadAppendedData((game / "dist" / "game2").c_str(), stamped).dataAppended, true);
}

// A project folder as the author works in it: scripts, project file, compiler link, version
// control, editor backups, and a pack that was made of a whole project folder.
void MakeProjectFolder(const fs::path& dir) {
  WriteFile(dir / "start.qs", "*SYSTEM_START\n");
  WriteFile(dir / "scenes" / "Intro.QS", "*INTRO\n");
  WriteFile(dir / "project.qsp", "title = x\n");
  WriteFile(dir / "qsbin" / "qsc.qbn", "compiled");
  WriteFile(dir / "bg" / "sky.png", "sky");
  WriteFile(dir / "bg" / "sky.png~", "backup");
  WriteFile(dir / "bg" / ".sky.png.swp", "vim");
  WriteFile(dir / "bg" / "#sky.txt#", "emacs");
  WriteFile(dir / ".git" / "HEAD", "ref");
  WriteFile(dir / ".gitignore", "qsbin");
  WriteFile(dir / "system" / "DAZuv" / "DAZuv.exe", "compiler link");
  // Only the system folder at the top of the project is left out; this one must survive the
  // filter, which a match on the bare folder name would break.
  WriteFile(dir / "se" / "system" / "beep.wav", "a game folder named system, deeper down");
  // The same filter must reach entries inside packs, so two of these three are sources and only
  // the theme belongs in the game.
  MakePack(dir / "data.qpf", {{"bgm\\theme.ogg", "theme"}, {"old\\menu.qs", "script"},
                              {"system\\dazuv\\dazuv.exe", "old link"}});
}

std::vector<std::string> EntryNames(const PackListing& listing) {
  std::vector<std::string> names;
  for (const PackEntryRecord& e : listing.entries) names.push_back(e.name);
  // Sorting makes the comparison independent of the order in which the pack lists its entries.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Release, LeavesOutSourcesUnlessAsked) {
  MakeProjectFolder(game / "project");
  ASSERT_EQ(Run("release '" + kEngine + "' project game"), 0) << output;
  ASSERT_EQ(Run("list game"), 0) << output;
  for (const char* source : {".qs", ".qsp", "system\\dazuv", ".git", ".gitignore", "~", ".swp", "#"})
    EXPECT_EQ(output.find(source), std::string::npos) << source << "\n" << output;
  ASSERT_EQ(ReadFile(game / "game").size() > fs::file_size(kEngine), true);
  AppendedInfo appended = ReadAppendedData((game / "game").c_str(), uint32_t(fs::file_size(kEngine)));
  ASSERT_TRUE(appended.dataAppended);
  // ListPack needs the position of the pack in the file: the engine's length plus the offset that
  // ReadAppendedData reports after it.
  PackListing listing = ListPack(game / "game", int64_t(fs::file_size(kEngine)) + appended.appendedBase);
  EXPECT_EQ(EntryNames(listing), (std::vector<std::string>{"bg\\sky.png", "bgm\\theme.ogg",
                                                          "qsbin\\qsc.qbn", "se\\system\\beep.wav"}));

  // The author sees what went in and what stayed out.
  ASSERT_EQ(Run("release '" + kEngine + "' project game"), 0) << output;
  // Loose files are shown with a slash, pack entries with a backslash and their pack's name. A
  // folder left out whole counts once, so .git and system add 2, the six loose files and
  // .gitignore 7, and the two entries of data.qpf 2, which makes 11.
  for (const char* line : {"packed:   bg/sky.png\n", "packed:   bgm\\theme.ogg (from data.qpf)\n",
                           "left out: start.qs\n", "left out: system/\n", "left out: .git/\n",
                           "left out: old\\menu.qs (in data.qpf)\n", "left out: bg/sky.png~\n",
                           "4 files appended; 11 source files and folders left out"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  ASSERT_EQ(Run("--quiet release '" + kEngine + "' project game"), 0) << output;
  // Unlike create, a quiet release still prints its one summary line.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(output.rfind("game: engine of ", 0), 0u) << output;

  ASSERT_EQ(Run("release --include-sources '" + kEngine + "' project all"), 0) << output;
  EXPECT_EQ(output.find("left out"), std::string::npos) << output;
  appended = ReadAppendedData((game / "all").c_str(), uint32_t(fs::file_size(kEngine)));
  listing = ListPack(game / "all", int64_t(fs::file_size(kEngine)) + appended.appendedBase);
  for (const char* name : {"start.qs", "scenes\\intro.qs", "project.qsp", ".git\\head",
                           "system\\dazuv\\dazuv.exe", "old\\menu.qs", "bg\\sky.png~"})
    EXPECT_NE(FindRecord(listing, name), nullptr) << name;
}

// list, verify and extract read the pack inside a released game as they read a .qpf file.
TEST_F(Release, ListVerifyAndExtractReadASingleFileRelease) {
  std::string raw = RandomBytes(5000, 11);
  WriteFile(game / "mygame" / "raw.bin", raw);
  WriteFile(game / "mygame" / "bg" / "a.png", "picture");
  // An option that belongs to another command is a command-line mistake, so the status is 2 and
  // not 1.
  ASSERT_EQ(Run("release --store '" + kEngine + "' mygame game"), 2) << "--store is for create";
  ASSERT_EQ(Run("release '" + kEngine + "' mygame game"), 0) << output;
  std::string intact = ReadFile(game / "game");

  ASSERT_EQ(Run("list game"), 0) << output;
  EXPECT_NE(output.find("released game: engine of " + std::to_string(fs::file_size(kEngine)) +
                        " bytes"), std::string::npos) << output;
  EXPECT_NE(output.find("version 452, 2 entries"), std::string::npos) << output;
  EXPECT_NE(output.find("bg\\a.png"), std::string::npos) << output;

  // A damaged block of the appended pack is found and repaired where it lies in the binary.
  int64_t base = int64_t(fs::file_size(kEngine)) + 16;
  const PackListing listing = ListPack(game / "game", base);  // the record points into it
  const PackEntryRecord* record = FindRecord(listing, "raw.bin");
  ASSERT_NE(record, nullptr);
  // dataOffset counts from the start of the pack, so base must be added to reach the same byte in
  // the binary.
  PatchFile(game / "game", uint64_t(base) + record->dataOffset + 2000, "damage");
  ASSERT_EQ(Run("verify game"), 0) << output;
  EXPECT_NE(output.find("repaired: raw.bin"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(game / "game"), intact);
  ASSERT_EQ(Run("verify game"), 0) << output;
  // A second run that finds both entries intact shows that the first one wrote its repair to the
  // file.
  EXPECT_NE(output.find("2 entries: 2 intact"), std::string::npos) << output;

  ASSERT_EQ(Run("extract game out"), 0) << output;
  EXPECT_EQ(ReadFile(game / "out" / "raw.bin"), raw);
  EXPECT_EQ(ReadFile(game / "out" / "bg" / "a.png"), "picture");

  // Engine binaries without a game, and releases whose stamp was damaged, are named as such.
  EXPECT_EQ(Run("list '" + kEngine + "'"), 1);
  EXPECT_NE(output.find("an engine binary that carries no game"), std::string::npos) << output;
  std::string image = ReadFile(game / "game");
  int64_t slot = FindStampSlot(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  ASSERT_GT(slot, 0);
  // The stamp now claims an engine 100 bytes longer than the whole file, so no appended block can
  // be found behind it.
  PatchFile(game / "game", uint64_t(slot), Le32(uint32_t(image.size() + 100)));
  EXPECT_EQ(Run("verify game"), 1);
  EXPECT_NE(output.find("stamp or appended block is damaged"), std::string::npos) << output;
  // Puts back the right stamp, the engine's length, so that the next failure comes from the pack's
  // spoiled first bytes alone.
  PatchFile(game / "game", uint64_t(slot), Le32(uint32_t(base - 16)));
  PatchFile(game / "game", uint64_t(base), "QPX");
  EXPECT_EQ(Run("list game"), 1);
  EXPECT_NE(output.find("the pack appended to this released game: not a pack"), std::string::npos)
      << output;
}

// The released binary starts on its own (headless) with nothing beside it: its start-up builds
// the pack directory from the appended pack, and a damaged pack stops the start there.
TEST_F(Release, ReleasedBinaryStartsAlone) {
  MakeGame(game / "mygame");
  fs::create_directories(game / "dist");
  ASSERT_EQ(Run("release '" + kEngine + "' mygame dist/game"), 0) << output;
  fs::path released = game / "dist" / "game";
  // The exit status is not checked here; reaching step 9 is what shows that the pack directory was
  // built.
  Run("--headless --frames 2 --verbose", released.string());
  EXPECT_NE(output.find("step 8: build the pack directory"), std::string::npos) << output;
  EXPECT_NE(output.find("step 9:"), std::string::npos) << output;

  std::string image = ReadFile(released);
  // Searches from the end because the engine's own code may hold the same four bytes; the appended
  // pack comes after it.
  size_t pack = image.rfind(std::string("QPF\0", 4));
  ASSERT_NE(pack, std::string::npos);
  // The version follows the four magic bytes. Writing 100 in place of 452 leaves the rest of the
  // pack as it was.
  PatchFile(released, pack + 4, Le32(100));  // version 100: refused
  EXPECT_EQ(Run("--headless --frames 2 --verbose", released.string()), 1) << output;
  EXPECT_NE(output.find("start-up ends at step 8"), std::string::npos) << output;
  EXPECT_EQ(output.find("step 9:"), std::string::npos) << output;
}

}  // namespace
