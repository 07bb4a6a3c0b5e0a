// Loading the compiled files: each damaged fixture (tests/fixtures/vm/corrupt, written by
// make_fixtures.py there) is refused with a report; labels are found across buckets; programs
// load once, on demand, with their constant labels resolved.
#include <zlib.h>

#include "support/run_program.h"
#include "vm_fixture.h"

namespace {

// Feeds the loaders of the compiled files with good, damaged and swapped input, then checks return
// values, the last error code and the state in gScripts. The ProgramFiles tests hand single images
// to the loaders on a machine built by hand, with main.qs as its one script, while the Labels
// tests compile whole games and mostly run them through the thread tree. Fixtures are read as byte
// strings, and Image turns one into a heap buffer for the loaders that are given a malloc'd image.
// Error reports are shared state, so the tests that loop over cases clear them before each load.
uint32_t zlib_crc(const std::string& s) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(QALMIR_FIXTURES_DIR) + "/vm/corrupt/" + name);
}

// Copies the bytes into a malloc'd buffer that no test here frees: it is handed over to
// LoadProgramImage or SetInitialValuesImage, even when the image is then refused. The extra byte
// keeps the request above zero for an empty string; it is not filled in, and callers pass
// bytes.size() without it.
uint8_t* Image(const std::string& bytes) {
  auto* image = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  memcpy(image, bytes.data(), bytes.size());
  return image;
}

class ProgramFiles : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    PlainMachine();
    // This fixture is refused as it stands (901030 in the list test below), so a usable list is
    // made from it: the first 12 + 8 + 7 + 16 = 43 bytes are kept and byte 8 is patched.
    std::string list = Fixture("list_number.qbn").substr(0, 12 + 8 + 7 + 16);
    list[8] = 1;  // one script: main.qs
    ASSERT_EQ(SetScriptListImage(reinterpret_cast<const uint8_t*>(list.data()), list.size()), 0);
    std::string labels = Fixture("labels_good.qbn");
    ASSERT_EQ(SetLabelsImage(reinterpret_cast<const uint8_t*>(labels.data()), labels.size()), 0);
  }
};

TEST_F(ProgramFiles, TheGoodFixtureLoadsAndResolvesItsConstantJump) {
  std::string good = Fixture("good_program.qbn");
  ASSERT_EQ(LoadProgramImage(0, Image(good), good.size()), 1);
  const ScriptProgram* program = gScripts.programs[0];
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->instrCount, 2u);
  // In a resolved label argument the length field no longer holds a length but kLabelResolved plus
  // the label's index, here 0.
  EXPECT_EQ(RecordLength(program->argRecords[1]), kLabelResolved + 0) << "label 0, START";
  EXPECT_EQ(ProgramLine(program, 1), 2);
  EXPECT_EQ(ErrorCount(), 0);
}

struct DamagedCase {
  const char* fixture;
  int error;
};

TEST_F(ProgramFiles, EveryDamagedProgramIsRefusedWithAReport) {
  const DamagedCase cases[] = {
      {"program_short_header.qbn", 104010},     {"program_section_sizes.qbn", 104010},
      {"program_records_count.qbn", 104010},    {"program_past_end.qbn", 104010},
      {"program_slot_100.qbn", 104010},         {"program_unknown_arg.qbn", 104010},
      {"program_expr_outside.qbn", 104010},     {"program_broken_expr.qbn", 104010},
      {"program_target_outside.qbn", 104010},   {"program_blockif_two_records.qbn", 104010},
  };
  for (const DamagedCase& c : cases) {
    // All these cases expect the same code, so a report left by the case before would satisfy the
    // check below.
    ResetErrorReports();
    // Program 0 is used for every case. Clearing its mark ties the -1 that LoadProgram gives at
    // the end of this round to the present fixture and not to the one before.
    gScripts.loadFailed[0] = 0;
    std::string bytes = Fixture(c.fixture);
    ASSERT_FALSE(bytes.empty()) << c.fixture;
    EXPECT_EQ(LoadProgramImage(0, Image(bytes), bytes.size()), -1) << c.fixture;
    EXPECT_EQ(LastError(), c.error) << c.fixture;
    EXPECT_EQ(gScripts.programs[0], nullptr) << c.fixture;
    EXPECT_EQ(LoadProgram(0), -1) << c.fixture << ": a refused program is never retried";
  }
}

TEST_F(ProgramFiles, DamagedListsLabelsHeadersAndValuesAreRefused) {
  struct Case {
    const char* fixture;
    int (*load)(const uint8_t*, size_t);
    int error;
  };
  const Case cases[] = {
      {"labels_first_index.qbn", SetLabelsImage, 104010},
      {"labels_program.qbn", SetLabelsImage, 104010},
      {"labels_depth.qbn", SetLabelsImage, 104010},
      {"labels_count.qbn", SetLabelsImage, 104010},
      {"list_number.qbn", SetScriptListImage, 901030},
      {"list_name_length.qbn", SetScriptListImage, 104010},
      {"header_version.qbn", SetProjectHeaderImage, 105000},
      {"header_var_count.qbn", SetProjectHeaderImage, 104010},
  };
  for (const Case& c : cases) {
    ResetErrorReports();
    std::string bytes = Fixture(c.fixture);
    EXPECT_NE(c.load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << c.fixture;
    EXPECT_EQ(LastError(), c.error) << c.fixture;
  }
  const DamagedCase values[] = {
      {"values_var_beyond.qbn", 900070}, {"values_dims.qbn", 104010}, {"values_cut.qbn", 104010}};
  for (const DamagedCase& c : values) {
    ResetErrorReports();
    std::string bytes = Fixture(c.fixture);
    // The result is not checked at this point: for initial values the refusal is expected from
    // VarInit, which applies them.
    SetInitialValuesImage(Image(bytes), bytes.size());
    EXPECT_EQ(VarInit(-1), -1) << c.fixture;
    EXPECT_EQ(LastError(), c.error) << c.fixture;
  }
}

// A program that was never supplied gives 0 from LoadProgram, unlike the -1 of a refused one.
// EnterProgram cannot go on without it, so there the same state becomes error 104060 and a request
// to quit.
TEST_F(ProgramFiles, AMissingProgramIsNotReportedByTheLoaderButByTheThreadThatEntersIt) {
  EXPECT_EQ(LoadProgram(0), 0);
  EXPECT_EQ(ErrorCount(), 0);
  ScriptThread* thread = NewScriptThread();
  EXPECT_EQ(EnterProgram(thread, 0), -1);
  EXPECT_EQ(LastError(), 104060);
  EXPECT_TRUE(gEngine.quitRequested);
  free(thread);
}

class Labels : public VmTest {};

TEST_F(Labels, AGameWithoutSystemStartDoesNotStart) {
  // The compiled game, with a label file that holds only START.
  ProjectSources sources;
  sources.files["main.qs"] = "*SYSTEM_START\nQuit\n";
  std::vector<OutputFile> out;
  Diagnostics diags;
  ASSERT_TRUE(CompileProject(sources, CompileOptions(), &out, &diags));
  std::string labels = Fixture("labels_good.qbn");
  for (OutputFile& file : out) {
    if (file.name == "qsbin/qsl.qbn") file.bytes.assign(labels.begin(), labels.end());
    std::string name = file.name;
    for (char& ch : name)
      if (ch == '/') ch = '\\';
    GetLoaderSources().compilerFiles.push_back({name, file.bytes});
  }
  ASSERT_EQ(CreateThreadTree(), 0);
  EXPECT_NE(StartGame(), 0);
  EXPECT_EQ(LastError(), 108180);
  EXPECT_TRUE(gEngine.quitRequested);
}

TEST_F(Labels, SameTopByteDifferentNamesAreBothFoundAndTheSearchRunsPastTheBucket) {
  // Find two names whose CRC-32 share the top byte.
  std::string a = "L0", b;
  uint32_t top = uint32_t(zlib_crc(a)) >> 24;
  // Tries L1, L2 and so on until one falls into the bucket of L0; with 256 possible top bytes this
  // takes about 256 tries on average.
  for (int i = 1; b.empty(); ++i) {
    std::string candidate = "L";
    candidate += std::to_string(i);
    if ((zlib_crc(candidate) >> 24) == top) b = candidate;
  }
  EXPECT_EQ(StartScript("*" + a + "\n*" + b + "\n*SYSTEM_START\nQuit\n"), 0);
  int ia = FindLabel(a.c_str(), a.size()), ib = FindLabel(b.c_str(), b.size());
  EXPECT_GE(ia, 0);
  EXPECT_GE(ib, 0);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(FindLabel("nope", 4), -1);
  // A bucket start that points before the label still finds it (the search runs to the end).
  gScripts.firstIndex[top] = 0;
  EXPECT_EQ(FindLabel(b.c_str(), b.size()), ib);
}

TEST_F(Labels, ProgramsLoadOnDemandOnceAndTheirLocalsAreSetOnce) {
  ASSERT_EQ(StartGameFrom({{"main.qs",
                            "*SYSTEM_START\n"
                            "thread start \"t\" at entry\n"
                            "Wait frames=1\n"
                            "thread start \"u\" at entry\n"
                            "loop\n  Wait frames=1\nend\n"},
                           {"b.qs", "local int n = 5\n*entry\nn += 1\nloop\n  Wait frames=1\nend\n"},
                           {"unused.qs", "*never\nQuit\n"}}),
            0);
  EXPECT_NE(gScripts.programs[0], nullptr);
  EXPECT_EQ(gScripts.programs[1], nullptr) << "b.qs is read when a thread enters it";
  Passes(1);
  ASSERT_NE(gScripts.programs[1], nullptr);
  EXPECT_EQ(IntVar(0), 6);
  Passes(2);
  // The first thread made 5 into 6 and the second makes it 7; had the local been set again on
  // entry, the result would be 6.
  EXPECT_EQ(IntVar(0), 7) << "the second thread entering b.qs does not set n to 5 again";
  EXPECT_EQ(gScripts.programs[2], nullptr) << "a program no thread enters is never read";
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(Labels, AComputedJumpIsResolvedWhenItRunsAndCallToLabelZeroUsesTheName) {
  // A label whose CRC-32 has the top byte 0 is sorted first: it gets index 0.
  std::string zero;
  for (int i = 0; zero.empty(); ++i) {
    std::string candidate = "z";
    candidate += std::to_string(i);
    if ((zlib_crc(candidate) >> 24) == 0) zero = candidate;
  }
  // One pass runs it all: hits becomes 1, the call makes it 2, the check for 3 fails and the
  // computed goto returns to the start. There hits becomes 3, the call is skipped and Quit runs.
  ASSERT_EQ(StartScript("int hits = 0\n"
                        "*SYSTEM_START\n"
                        "hits += 1\n"
                        "if hits == 1\n"
                        "  call " + zero + "()\n"
                        "end\n"
                        "if hits == 3\n"
                        "  Quit\n"
                        "end\n"
                        "goto (\"SYS\" + \"TEM_START\")\n"
                        "*" + zero + "\n"
                        "hits += 1\n"
                        "return\n"),
            0);
  // Without index 0 the call above would be an ordinary one and the test would miss its case.
  ASSERT_EQ(FindLabel(zero.c_str(), zero.size()), 0);
  Passes(1);
  EXPECT_EQ(IntVar(0), 3);
  EXPECT_TRUE(gEngine.quitRequested);
  EXPECT_EQ(ErrorCount(), 0);
}

}  // namespace
