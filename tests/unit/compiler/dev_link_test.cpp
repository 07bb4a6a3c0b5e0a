// qalmir-compile as the engine's development compiler: these tests play the engine's side of the
// shared-memory exchange (control block, transfer area, flags) against the built program, and
// check --init-dev, which makes a game folder start that program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "devtools/compiler_protocol.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace fs = std::filesystem;

namespace {

// Plays the engine against the built compiler and checks what each side leaves in shared memory.
// PlayEngine fills a control block, starts the compiler, waits for its result flag, makes the
// transfer area of the size asked for, raises the flag for it, and collects the exit code,
// messages and records into an EngineRun. An EngineSetup bends one part of that exchange for a
// failure case. The order matters: counts are read after the result flag, and the area exists
// before its own flag is set. The last test covers --init-dev, which needs no exchange.
const std::string kCompiler = BinPath("qalmir-compile");

// Two scripts, one in a subfolder, with a call from main.qs to the label in the other, so a build
// has to find and join both.
const std::map<std::string, std::string> kGood = {
    {"project.qsp", "title = \"Test\"\n"},
    {"main.qs", "int a = 1\n> Hello {a}\ncall sub\nQuit\n"},
    {"lib/sub.qs", "*sub\nreturn\n"},
};

void WriteProject(const TempDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, text] : files) {
    // For lib/sub.qs this makes lib first, so that the file has a folder to go into.
    fs::create_directories(fs::path(dir / name).parent_path());
    WriteFile(dir / name, text);
  }
}

// A tag no other run of these tests uses at the same time.
std::string UniqueTag() {
  // The process id separates test programs that run side by side, the counter separates the runs
  // within one: test4711.1, then test4711.2.
  static int counter = 0;
  return "test" + std::to_string(getpid()) + "." + std::to_string(++counter);
}

// Reads a flag the other process may be writing at the same moment, one atomic byte at a time,
// starting at byte offset `at`. The acquire fence after the loads pairs with a release fence on
// the writing side: once the new value is seen, the data written before it can be read too. Moving
// the fence above the loads would lose that.
int32_t LoadFlag(uint8_t* area, size_t at) {
  uint8_t bytes[4];
  for (size_t i = 0; i < 4; ++i)
    bytes[i] = std::atomic_ref<uint8_t>(area[at + i]).load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  return ReadLinkInt(bytes, 0);
}

// The counterpart of LoadFlag. The release fence comes before the stores, so whatever was written
// earlier is visible to a reader that sees the flag. Bytes go out lowest first: 1 is stored as 1,
// 0, 0, 0.
void StoreFlag(uint8_t* area, size_t at, int32_t value) {
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < 4; ++i)
    std::atomic_ref<uint8_t>(area[at + i]).store(uint8_t(uint32_t(value) >> (8 * i)),
                                                  std::memory_order_relaxed);
}

// Whether the child has ended, leaving it to be collected by FinishProgram.
bool ChildEnded(int pid) {
  // WNOHANG makes this a poll, and WNOWAIT leaves the exit status in place for the later wait.
  // With no ended child the call returns 0 and si_pid stays 0, which is why info is zeroed first.
  // A failing waitid counts as ended, so a loop built on this cannot spin on a pid that is gone.
  siginfo_t info = {};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// How one run of PlayEngine departs from a normal start. The tests fill it by position, so the
// order of the first three fields matters; the defaults stand for a current engine with no key set
// that serves the transfer.
struct EngineSetup {
  std::string folderText;  // written at projectFolder (a text of the field's full size has no end)
  const char* key = nullptr;  // QALMIR_SCRIPT_KEY; null: unset
  int32_t engineVersion = kLinkEngineVersion;
  size_t transferShortBy = 0;  // makes the transfer area smaller than asked for
  // The compiler's parent (a shell standing in for the engine) ends once the result is ready,
  // and no transfer area is made.
  bool engineGoesAway = false;
};

// What the engine's side saw. The counts start at -1 and startGame at 0xFF, so a value that was
// never read cannot pass for the 0 that the failure tests expect.
struct EngineRun {
  bool resultSeen = false;
  int32_t fileCount = -1, transferSize = -1;
  uint8_t startGame = 0xFF;
  std::string folderAfter;
  std::vector<std::pair<std::string, std::string>> records;  // name, bytes
  std::string recordError;  // why the records could not be read, "" when they could
  ProgramResult program;
};

// The records of a transfer area, every length checked against the area.
std::string ReadRecords(const uint8_t* area, size_t size, int32_t count,
                        std::vector<std::pair<std::string, std::string>>* out) {
  // A record is a 4-byte name length that counts the closing zero, the name, a 4-byte size and the
  // bytes. The name "a.b" with two bytes of content takes 4 + 4 + 4 + 2 = 14 bytes.
  size_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    // `at` never passes `size`, so the subtraction cannot wrap. Comparing what is left, instead of
    // at + length, also keeps a huge length from overflowing the sum.
    if (size - at < 4) return "record " + std::to_string(i) + ": no name length";
    // A negative length becomes a large unsigned one, which the next check refuses.
    size_t nameBytes = uint32_t(ReadLinkInt(area, at));
    at += 4;
    // The zero test has to come first: with nameBytes 0, the index at + nameBytes - 1 would point
    // before the name.
    if (nameBytes == 0 || size - at < nameBytes || area[at + nameBytes - 1] != 0)
      return "record " + std::to_string(i) + ": bad name";
    std::string name(reinterpret_cast<const char*>(area + at), nameBytes - 1);
    at += nameBytes;
    if (size - at < 4) return name + ": no size";
    size_t bytes = uint32_t(ReadLinkInt(area, at));
    at += 4;
    if (size - at < bytes) return name + ": runs past the area";
    out->emplace_back(name, std::string(reinterpret_cast<const char*>(area + at), bytes));
    at += bytes;
  }
  // Leftover bytes are an error unless there are no records: an answer without files still gets an
  // area of kEmptyTransferSize, which nothing fills.
  return at == size || count == 0 ? "" : "the records leave " + std::to_string(size - at) + " bytes";
}

// Does what the engine does at a development start, with `qalmir-compile qs` as its compiler.
EngineRun PlayEngine(const EngineSetup& setup) {
  EngineRun run;
  std::string tag = UniqueTag();
  // Both variables are set before StartProgram, so the child starts with them in its environment.
  // The tag also goes into the area names, which is how the two processes meet.
  ScopedEnv tagVariable(kLinkTagVariable, tag.c_str());
  ScopedEnv keyVariable(kLinkKeyVariable, setup.key);
  PlatSharedMemory* block =
      PlatCreateSharedMemory(LinkAreaName(kControlBlockBaseName, tag).c_str(), kControlBlockSize);
  if (!block) {
    run.recordError = "no control block";
    return run;
  }
  uint8_t* control = PlatSharedMemoryData(block);
  WriteLinkInt(control, kEngineVersionAt, setup.engineVersion);
  // The copy adds no closing zero. A text of exactly kProjectFolderBytes fills the field to its
  // end, which is what the case of a folder text without its end needs; the minimum stops a longer
  // one from running over the fields behind it.
  memcpy(control + kProjectFolderAt, setup.folderText.data(),
         std::min(setup.folderText.size(), kProjectFolderBytes));

  TempDir scratch;
  const std::string gone = scratch / "gone";
  // In the shell command $0 is the compiler and $1 the path of the file `gone`. The shell starts
  // the compiler in the background and loops until that file exists, then exits, so the compiler
  // loses its parent at a moment the test picks.
  RunningProgram program = StartProgram(
      setup.engineGoesAway
          ? std::vector<std::string>{"/bin/sh", "-c",
                                     "\"$0\" qs & while [ ! -e \"$1\" ]; do sleep 0.01; done",
                                     kCompiler, gone}
          : std::vector<std::string>{kCompiler, "qs"});
  // The bound only keeps a broken compiler from hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The assignment inside the condition keeps the last reading, so resultSeen is true exactly when
  // the loop ended by the flag and false when the program did not start, ended, or ran out of
  // time.
  while (!(run.resultSeen = LoadFlag(control, kResultReadyAt) == 1)) {
    if (program.pid < 0 || ChildEnded(program.pid) || std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  PlatSharedMemory* transfer = nullptr;
  // These fields are read after LoadFlag has returned 1; its fence is what makes the compiler's
  // earlier writes to them visible here.
  if (run.resultSeen) {
    run.fileCount = ReadLinkInt(control, kFileCountAt);
    run.transferSize = ReadLinkInt(control, kTransferSizeAt);
  }
  // Written after the result is ready, so the shell ends while the compiler still has files to
  // hand over.
  if (run.resultSeen && setup.engineGoesAway) WriteFile(gone, "");
  if (run.resultSeen && !setup.engineGoesAway) {
    // A size of 0 still gets an area, so the exchange after a failed build runs through the same
    // steps as after a good one.
    size_t size = run.transferSize > 0 ? size_t(run.transferSize) : kEmptyTransferSize;
    transfer = PlatCreateSharedMemory(LinkAreaName(kTransferAreaBaseName, tag).c_str(),
                                      size - setup.transferShortBy);
    // The flag follows the creation of the area, because the compiler may open the area as soon as
    // it reads 1.
    if (transfer) StoreFlag(control, kTransferReadyAt, 1);
  }
  // The program is waited for before startGame and the records are read, so that a compiler
  // started directly has finished writing them.
  run.program = FinishProgram(program, 60);
  std::atomic_thread_fence(std::memory_order_acquire);
  run.startGame = control[kStartGameAt];
  // strnlen stops at the field's size, since a folder text that fills the field has no zero to
  // stop at.
  run.folderAfter.assign(reinterpret_cast<const char*>(control + kProjectFolderAt),
                         strnlen(reinterpret_cast<const char*>(control + kProjectFolderAt),
                                 kProjectFolderBytes));
  if (transfer)
    run.recordError = ReadRecords(PlatSharedMemoryData(transfer), PlatSharedMemorySize(transfer),
                                  run.fileCount, &run.records);
  PlatCloseSharedMemory(transfer);
  PlatCloseSharedMemory(block);
  return run;
}

// Runs the link and then an ordinary build of the same project with the same key, and compares the
// two sets of files byte for byte.
TEST(DevelopmentLink, HandsOverTheFilesTheCompilerWritesAndStartsTheGame) {
  TempDir project;
  WriteProject(project, kGood);
  // The cast gives both list elements one type; a bare nullptr beside a string literal would not
  // let the loop deduce it.
  for (const char* key : {static_cast<const char*>(nullptr), "SECRET"}) {
    SCOPED_TRACE(key ? key : "key unset");
    // The program starts in the test's own folder: only the block's text names the project.
    EngineRun run = PlayEngine({project.path + "/", key});
    ASSERT_TRUE(run.resultSeen) << run.program.err;
    EXPECT_EQ(run.program.exitCode, 0) << run.program.err;
    EXPECT_EQ(run.program.err, "");
    EXPECT_EQ(run.startGame, 1);
    EXPECT_EQ(run.folderAfter, project.path + "/") << "the game runs from its own folder";
    ASSERT_EQ(run.recordError, "");
    EXPECT_FALSE(fs::exists(project / "qsbin")) << "the link writes nothing to disk";

    TempDir written;
    // With the variable unset, the ordinary build is given QALMIR, so the comparison also shows
    // that the link falls back to that key text.
    ProgramResult r = RunProgram(
        {kCompiler, "--key", key ? key : "QALMIR", "-o", written.path, project.path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> expected;
    // Records name files with a backslash, so qsc.qbn on disk is expected as qsbin\qsc.qbn.
    for (const auto& entry : fs::directory_iterator(written / "qsbin"))
      expected["qsbin\\" + entry.path().filename().string()] = ReadFile(entry.path().string());
    // A map drops repeated names, so three records under two names would give 3 against 2 in the
    // next check.
    std::map<std::string, std::string> got(run.records.begin(), run.records.end());
    EXPECT_EQ(run.records.size(), got.size()) << "each file once";
    EXPECT_EQ(run.fileCount, int32_t(run.records.size()));
    EXPECT_TRUE(got.count("qsbin\\qscfg.qbn"));
    ASSERT_EQ(got.size(), expected.size());
    // got[name] yields an empty string for a name that was not sent, so a missing file shows up as
    // a difference. EXPECT_TRUE keeps binary content out of the failure message.
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(got[name] == bytes) << name;
  }
}

// Whatever goes wrong, the compiler must still set the result flag, with both counts 0 and
// startGame 0, so that the engine does not wait for an answer that never comes.
TEST(DevelopmentLink, AFailureAnswersWithNoFilesAndNoStart) {
  TempDir project;
  // The unknown label begins after the five characters of "goto ", hence 1:6 in the expected
  // message.
  WriteProject(project, {{"project.qsp", ""}, {"main.qs", "goto nowhere\n"}});
  const std::string p = project.path;
  struct Case {
    const char* what;
    std::string folderText;
    const char* key;
    int32_t engineVersion;
    std::string err;  // what standard error holds
  };
  // The script error is in the project throughout, yet the key and version cases expect just their
  // own message: those checks come before compiling.
  const Case cases[] = {
      {"an error in a script", p + "/", nullptr, kLinkEngineVersion,
       p + "/main.qs:1:6: no label named 'nowhere'\n"
           "qalmir-compile: 1 error; nothing written\n"},
      {"a key text of five characters", p + "/", "SHORT", kLinkEngineVersion,
       "qalmir-compile: QALMIR_SCRIPT_KEY must have six characters\n"},
      {"a folder text without its end", std::string(kProjectFolderBytes, 'a'), nullptr,
       kLinkEngineVersion,
       "qalmir-compile: the engine's project folder has no end in the link area\n"},
      {"an empty folder text", "", nullptr, kLinkEngineVersion,
       "qalmir-compile: the engine named no project folder\n"},
      {"a folder that is not there", p + "/gone/", nullptr, kLinkEngineVersion,
       "qalmir-compile: " + p + "/gone/ is not a folder\n"},
      {"an engine of another version", p + "/", nullptr, 451,
       "qalmir-compile: the engine speaks link version 451, this compiler 452\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineRun run = PlayEngine({c.folderText, c.key, c.engineVersion});
    EXPECT_TRUE(run.resultSeen) << "the engine is answered, not left to notice the exit";
    EXPECT_EQ(run.fileCount, 0);
    EXPECT_EQ(run.transferSize, 0);
    EXPECT_EQ(run.startGame, 0);
    EXPECT_EQ(run.program.exitCode, 1);
    EXPECT_EQ(run.program.err, c.err);
    EXPECT_EQ(run.recordError, "");
    EXPECT_TRUE(run.records.empty());
  }
}

TEST(DevelopmentLink, ATransferAreaSmallerThanAskedForIsNotWritten) {
  TempDir project;
  WriteProject(project, kGood);
  EngineSetup setup{project.path + "/"};
  // One byte too few is the smallest shortfall, so this catches a size check that is off by one.
  setup.transferShortBy = 1;
  EngineRun run = PlayEngine(setup);
  ASSERT_TRUE(run.resultSeen);
  EXPECT_GT(run.fileCount, 0);
  EXPECT_EQ(run.startGame, 0);
  EXPECT_EQ(run.program.exitCode, 1);
  EXPECT_NE(run.program.err.find("transfer area"), std::string::npos) << run.program.err;
  // rfind with position 0 matches at the very start or not at all. In a zeroed area the first name
  // length reads as 0, which ReadRecords reports as "record 0: bad name".
  EXPECT_EQ(run.recordError.rfind("record 0: ", 0), 0u) << "the cleared area holds nothing";
}

TEST(DevelopmentLink, AnEngineThatEndsBeforeTheTransferIsNotWaitedFor) {
  TempDir project;
  WriteProject(project, kGood);
  EngineSetup setup{project.path + "/"};
  setup.engineGoesAway = true;
  EngineRun run = PlayEngine(setup);
  ASSERT_TRUE(run.resultSeen) << run.program.err;
  // The count shows that the build itself succeeded and that the run failed later, at the
  // handover.
  EXPECT_GT(run.fileCount, 0);
  EXPECT_EQ(run.startGame, 0);
  // Standard error is the compiler's; the exit status is the shell's.
  EXPECT_EQ(run.program.err, "qalmir-compile: the engine ended before taking the compiled files\n");
}

// An area one byte too small must give the same message as no area at all, so the compiler has to
// check the size and not just that the area opens.
TEST(DevelopmentLink, WithoutAWaitingEngineItSaysSoAndFails) {
  const size_t blockSizes[] = {0, kControlBlockSize - 1};  // 0: no area at all
  for (size_t size : blockSizes) {
    SCOPED_TRACE(size);
    std::string tag = UniqueTag();
    std::string name = LinkAreaName(kControlBlockBaseName, tag);
    PlatSharedMemory* block = size ? PlatCreateSharedMemory(name.c_str(), size) : nullptr;
    ProgramResult r = RunProgram({kCompiler, "qs"}, {std::string(kLinkTagVariable) + "=" + tag});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "qalmir-compile: started with qs, but no engine is waiting (no link area " +
                         name + ")\n");
    PlatCloseSharedMemory(block);
  }
}

TEST(DevelopmentLink, InitDevMakesTheCompilerProgramOfAGameFolder) {
  // canonical resolves links and relative parts, giving the absolute path that the new link is
  // expected to hold.
  const std::string self = fs::canonical(kCompiler).string();
  struct Case {
    const char* what;
    const char* existing;  // "link", "file" or null: what is at DAZuv.exe before
    bool folderExists;
    int exitCode;
  };
  const Case cases[] = {
      {"a fresh game folder", nullptr, true, 0},
      {"a link made before", "link", true, 0},
      {"a program of its own", "file", true, 1},
      {"a folder that is not there", nullptr, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game;
    std::string folder = c.folderExists ? game.path : game / "missing";
    fs::path link = fs::path(game.path) / "system/DAZuv/DAZuv.exe";
    if (c.existing) fs::create_directories(link.parent_path());
    // The old link points to a path that need not exist, so replacing it must not depend on its
    // target.
    if (c.existing && std::string(c.existing) == "link") fs::create_symlink("/nowhere", link);
    if (c.existing && std::string(c.existing) == "file") WriteFile(link.string(), "a program");

    ProgramResult r = RunProgram({kCompiler, "--init-dev", folder});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find("qalmir-compile: "), std::string::npos);
      if (c.existing) {
        EXPECT_EQ(ReadFile(link.string()), "a program") << "left alone";
      }
      if (!c.folderExists) {
        EXPECT_FALSE(fs::exists(folder)) << "nothing made";
      }
      continue;
    }
    // is_symlink looks at the entry itself and does not follow it, so an ordinary file at that
    // path would fail here.
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), self);
    EXPECT_NE(r.out.find(link.string()), std::string::npos) << r.out;
    // Starts the compiler through the link, which shows that the link leads to a program that
    // runs.
    ProgramResult version = RunProgram({link.string(), "--version"});
    EXPECT_EQ(version.out.rfind("qalmir-compile ", 0), 0u) << version.out;
  }
  TempDir game, project;
  // Exit code 2 marks a wrong command line, unlike the 1 above for a folder that cannot be used:
  // --init-dev takes one folder and no --key.
  EXPECT_EQ(RunProgram({kCompiler, "--init-dev", game.path, project.path}).exitCode, 2);
  EXPECT_EQ(RunProgram({kCompiler, "--key", "SECRET", "--init-dev", game.path}).exitCode, 2);
}

}  // namespace
