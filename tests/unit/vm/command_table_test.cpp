// The command table file, the slot table, FetchArgs and its 28 rule codes.
#include "vm_fixture.h"

namespace {

// Feeds the interpreter small hand-built inputs to check how commands are described and how their
// arguments are read. Table tests look at the loaded gCommands or pass damaged images to
// SetCommandTableImage. Argument tests fill an Instruction with Add, hand it to Make, which points
// gInterp.current at the fixture's thread, and then call FetchArgs and read gArgs. Add must be
// finished before Make, since Make keeps raw pointers into the Instruction's vectors.
class CommandTableTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    PlainMachine();
  }

  // One instruction held by a detached thread, so FetchArgs can read it.
  struct Instruction {
    std::vector<uint8_t> records, exprs;
    void Add(uint8_t id, const Code& e, uint8_t typeByte = 1, uint8_t op = 0) {
      // The offset is taken before the bytes are appended: a 5-byte expression added after 9
      // earlier bytes gets length 5 and offset 9, both little-endian.
      uint32_t length = e.size(), offset = uint32_t(exprs.size());
      uint8_t r[12] = {id, 0, typeByte, op};
      for (int k = 0; k < 4; ++k) {
        r[4 + k] = uint8_t(length >> (8 * k));
        r[8 + k] = uint8_t(offset >> (8 * k));
      }
      records.insert(records.end(), r, r + 12);
      exprs.insert(exprs.end(), e.bytes.begin(), e.bytes.end());
    }
  };
  ScriptThread thread{};
  // The thread stores the addresses of this pointer and of count, so both must be members and not
  // locals of Make.
  const uint8_t* recordStart = nullptr;
  uint8_t count = 0;
  void Make(Instruction& in) {
    recordStart = in.records.data();
    count = uint8_t(in.records.size() / 12);
    thread = ScriptThread{};
    thread.argRecords = &recordStart;
    thread.argCounts = &count;
    thread.exprData = in.exprs.data();
    thread.exprSize = uint32_t(in.exprs.size());
    // The tables hold one instruction, at index 0, and pc already stands one past it.
    thread.pc = 1;
    gInterp.current = &thread;
  }
};

TEST_F(CommandTableTest, TheCompilersTableLoadsWithNamesKindsRulesAndKeyCodes) {
  EXPECT_EQ(gCommands.count, 100);
  EXPECT_STREQ(CommandName(72), "SoundPlay");
  EXPECT_STREQ(CommandName(24), "");
  EXPECT_STREQ(gCommands.argName[1][2], "opacity");
  EXPECT_EQ(gCommands.argKind[1][0], kArgString);
  EXPECT_EQ(gCommands.argRule[1][2], 11);
  EXPECT_STREQ(gCommands.errnoTexts[2], "No such file or directory");
  EXPECT_EQ(gCommands.keyCodes[65], 65);
}

TEST_F(CommandTableTest, ADamagedTableIsRefusedAtEveryCut) {
  std::vector<uint8_t> table = WriteCommandTable();
  // Cut inside the header, a command name, an argument, the error texts and the key table.
  for (size_t cut : {size_t(10), size_t(20), table.size() / 3, table.size() - 300, table.size() - 1}) {
    ResetErrorReports();
    // Each cut gets a heap block of exactly its own size, so a read past the cut leaves the
    // allocation and a memory checker can report it.
    auto* image = static_cast<uint8_t*>(malloc(cut));
    memcpy(image, table.data(), cut);
    EXPECT_EQ(SetCommandTableImage(image, cut), -1) << "cut at " << cut;
    EXPECT_EQ(LastError(), 104010) << "cut at " << cut;
  }
  std::vector<uint8_t> negative = table;
  // The image keeps its full length, so the refusal comes from the count and not from a cut.
  negative[11] = 0x80;  // count < 0
  auto* image = static_cast<uint8_t*>(malloc(negative.size()));
  memcpy(image, negative.data(), negative.size());
  EXPECT_EQ(SetCommandTableImage(image, negative.size()), -1);
}

TEST_F(CommandTableTest, UnusedSlotsReport900050) {
  for (int slot : {24, 25, 26, 27, 45, 68, 95, 96, 97, 98, 99}) {
    ResetErrorReports();
    EXPECT_EQ(gCommands.slotHandler[slot](), -1) << slot;
    EXPECT_EQ(LastError(), 900050) << slot;
    EXPECT_TRUE(GetErrorReports().editTargetFile.empty()) << "reported without a location";
  }
}

struct RuleCase {
  int rule;
  int64_t value;
  int error;  // 0 accepted
};

TEST_F(CommandTableTest, RuleCodesAtTheirBounds) {
  // Rules 25 and 26 take their upper bounds from the game size: 799 passes and 800 fails for a
  // width of 800, and likewise 599 and 600 for the height.
  gEngine.gameWidth = 800;
  gEngine.gameHeight = 600;
  const RuleCase cases[] = {
      {0, INT64_MIN, 0},
      {1, 0, 0},           {1, -1, 101010},        {1, INT64_MIN, 101010},
      {2, 1, 0},           {2, 0, 101010},         {2, -5, 101010},
      {3, 1, 0},           {3, 2, 101000},         {3, -1, 101000},
      {3, 0x100000000, 0},  // only the low 32 bits count
      {6, 0, 101000},      {6, 3, 0},              {16, 127, 101000}, {16, 1024, 0},
      {22, 8192, 0},       {22, 8193, 101000},
      {23, -1, 0},         {23, 0, 0},             {23, 16777215, 0},
      {23, -2, 101020},    {23, 16777216, 101020},
      {24, 16777215, 0},   {24, -1, 101030},
      {25, 799, 0},        {25, 800, 101000},      {25, -1, 101000},
      {26, 599, 0},        {26, 600, 101000},
      {27, 0, 0},          {27, 3, 0},             {27, -1, 101220}, {27, 4, 101210},
      {99, -12345, 0},  // an unknown rule checks nothing
  };
  for (const RuleCase& c : cases) {
    // Clearing the last error lets an accepted value be checked for error 0, and keeps one row's
    // error out of the next.
    ResetErrorReports();
    int result = CheckArgRule(1, 2, c.rule, c.value);
    EXPECT_EQ(result, c.error ? -1 : 0) << "rule " << c.rule << " value " << c.value;
    EXPECT_EQ(LastError(), c.error) << "rule " << c.rule << " value " << c.value;
  }
}

TEST_F(CommandTableTest, FetchArgsFillsTheBlockAndStopsAtTheFirstFailingRule) {
  int64_t none[1] = {0};
  ASSERT_EQ(DeclareVariable(1000, kVarInt, 0, none, 42, 0, nullptr, 0), 0);
  // LayerSet: 0 path (string), 2 opacity (rule 0..256), 3 x, 4 y (integers), LayerDraw 4 is
  // deferred.
  Instruction first;
  // Expressions are in postfix order: variable 1000 holds 42, then 1, then plus, which gives 43.
  // The ids come as 3, 0, 4 to show that arguments need not be in ascending order.
  first.Add(3, Code().Var(1000).Int(1).Op('+'));
  first.Add(0, Code().Str("W0/bg"));
  first.Add(4, Code().Int(9));
  Make(first);
  ASSERT_EQ(FetchArgs(1), 0);
  EXPECT_EQ(gArgs.argCount, 3);
  // Values are stored by the order given, counted from 1, and ArgPos maps an argument id to that
  // place: id 3 came first.
  EXPECT_EQ(ArgPos(3), 1);
  EXPECT_EQ(ArgInt(3, -1), 43);
  EXPECT_EQ(gArgs.varNumber[1], 1000) << "the variable the argument named";
  EXPECT_STREQ(ArgText(0), "W0/bg");
  EXPECT_EQ(ArgInt(4, -1), 9);
  EXPECT_EQ(gArgs.varNumber[3], 1000) << "a constant argument keeps the last variable reference";
  EXPECT_FALSE(ArgGiven(2));
  EXPECT_EQ(ArgInt(2, 256), 256) << "an omitted argument keeps the handler's default";

  Instruction second;
  second.Add(2, Code().Int(300));  // opacity 300: rule 11 refuses it
  second.Add(4, Code().Int(5));
  Make(second);
  int64_t before = gArgs.intValue[2];
  EXPECT_EQ(FetchArgs(1), -1);
  EXPECT_EQ(LastError(), 101000);
  EXPECT_EQ(gArgs.intValue[2], before) << "later arguments are not evaluated";
  // Argument 4 was given in the first fetch, so this also shows that a new fetch forgets the old
  // arguments.
  EXPECT_FALSE(ArgGiven(4));

  Instruction deferred;
  Code param = Code().Int(7);
  deferred.Add(4, param);
  Make(deferred);
  ASSERT_EQ(FetchArgs(2), 0);
  ASSERT_NE(gArgs.exprPtr[1], nullptr);
  // A deferred argument is kept as a pointer and length, and gets its value only when it is
  // evaluated here.
  EXPECT_EQ(EvalInt(gArgs.exprPtr[1], gArgs.exprLength[1], 1), 7);
}

TEST_F(CommandTableTest, AnArgumentOutsideTheExpressionSectionIsRefused) {
  Instruction in;
  in.Add(3, Code().Int(1));
  // Byte 4 is the lowest byte of the record's length field; 200 runs far past the few bytes that
  // Add stored.
  in.records[4] = 200;  // length beyond the section
  Make(in);
  EXPECT_EQ(FetchArgs(1), -1);
  EXPECT_EQ(LastError(), 900000);
}

}  // namespace
