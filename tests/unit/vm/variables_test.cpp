// Variables: declaration limits, the access rules, Assign's operators, ArrayEdit and the
// system variables, through compiled scripts where a script can say it.
#include "vm_fixture.h"

namespace {

// Checks how variables are declared, read, written and edited, partly by calling the variable
// functions directly and partly through small compiled scripts. Direct tests first call
// PlainMachine, which makes the variable and command tables; script tests get theirs from the
// started game and read the results once the pass is over. Script variables are numbered from 1000
// in declaration order, so index 0 in IntVar, RealVar and StrVar is the first one declared. Tests
// that start several games in a row must reset the machine, the loader's sources, the error
// reports and the quit flag between them.
class Variables : public VmTest {
 protected:
  // Runs a script that ends with Quit in one pass; no error may be reported.
  void Run(const std::string& script) {
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
    // checks.
    ASSERT_EQ(StartScript(script + "\nQuit\n"), 0) << script;
    Passes(1);
    EXPECT_EQ(ErrorCount(), 0) << script << " -> " << GetErrorReports().lastText;
  }
};

TEST_F(Variables, ElementCountLimits) {
  PlainMachine();
  // The sizes multiply to 4,000,000, which is accepted, and 4,001,000, which is refused. The last
  // pair would give +6, so a check of the product alone would let it through.
  int64_t accepted[2] = {1000, 4000}, refused[2] = {1000, 4001}, empty[2] = {3, 0},
          negatives[2] = {-2, -3};
  EXPECT_EQ(DeclareVariable(1000, kVarInt, 2, accepted, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(VarRecord(1000)->elementCount, 4000000);
  EXPECT_EQ(DeclareVariable(1001, kVarInt, 2, refused, 1, 0, nullptr, 0), -1);
  EXPECT_EQ(LastError(), 101100);
  EXPECT_EQ(DeclareVariable(1001, kVarInt, 2, empty, 1, 0, nullptr, 0), -1);
  EXPECT_EQ(LastError(), 101110);
  EXPECT_EQ(DeclareVariable(1001, kVarInt, 2, negatives, 1, 0, nullptr, 0), -1)
      << "two negative sizes do not make a positive count";
  EXPECT_EQ(LastError(), 101110);
  EXPECT_EQ(VarRecord(1001)->type, kVarNone) << "a refused declaration leaves the variable alone";
}

TEST_F(Variables, DeclareCommandsReplaceEveryElement) {
  // Each variable exists before its declare command runs: a grows from 3 to 5 elements and s from
  // 2 to 3, and the 9 in a[2] must give way to the new value like the rest.
  Run("int a[3] = 1\nreal r = 0\nstr s[2] = \"x\"\n*SYSTEM_START\n"
      "a[2] = 9\n"
      "DeclareInt var=a[5] value=4\n"
      "DeclareReal var=r value=1.0 / 4\n"
      "DeclareString var=s[3] value=\"ab\" + str(2)\n");
  Variable* a = VarRecord(1000);
  ASSERT_EQ(a->elementCount, 5);
  for (int64_t k = 0; k < 5; ++k) EXPECT_EQ(IntVar(0, k), 4) << k;
  EXPECT_DOUBLE_EQ(RealVar(1), 0.25);
  EXPECT_EQ(VarRecord(1002)->elementCount, 3);
  EXPECT_EQ(StrVar(2, 2), "ab2");
}

TEST_F(Variables, OutOfRangeElementsAreIgnoredAndReadAsZero) {
  PlainMachine();
  int64_t ten[1] = {10};
  // The fifth argument, 3, is the value given to the elements, which is why element 9 reads 3
  // below. Valid indexes are 0 to 9.
  ASSERT_EQ(DeclareVariable(1000, kVarInt, 1, ten, 3, 0, nullptr, 0), 0);
  EXPECT_EQ(SetIntElement(1000, 10, 99), 0);
  EXPECT_EQ(SetIntElement(1000, -1, 99), 0);
  EXPECT_EQ(GetIntElement(1000, 10), 0);
  EXPECT_EQ(GetIntElement(1000, 9), 3);
  // Has to come before the calls below, which do report errors: a bad index is silent, while a
  // wrong type or a write to the system code is not.
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_EQ(SetStrElement(1000, 0, "x", 1), -1) << "a text into a numeric variable";
  EXPECT_EQ(LastError(), 101140);
  EXPECT_EQ(SetIntElement(1500, 0, 1), -1) << "an undeclared variable";
  EXPECT_EQ(SysWriteInt(2, 0, 1), -1) << "the system code cannot be written";
  EXPECT_EQ(LastError(), 101150);
}

// Each case declares a single variable, and its result is read with RealVar even when it is an
// int, so one double serves both types.
struct AssignCase {
  const char* declaration;
  const char* statement;
  double expected;
};

TEST_F(Variables, AssignOperators) {
  // A zero divisor leaves the variable as it was, and integer results are cut toward zero: 7 / -2
  // is -3 and -7 % 2 is -1. On reals, % and & work on whole parts: 7.5 % 2 is 7 % 2 = 1, 6.9 & 3
  // is 6 & 3 = 2, and 0.5 counts as a zero divisor, so 7.5 stays.
  const AssignCase cases[] = {
      {"int a = 7", "a /= 0", 7},      {"int a = 7", "a %= 0", 7},     {"int a = -7", "a %= 2", -1},
      {"int a = 7", "a /= -2", -3},    {"int a = 12", "a &= 10", 8},   {"int a = 12", "a |= 3", 15},
      {"int a = 12", "a ^= 4", 8},     {"int a = 5", "a *= 3", 15},    {"int a = 5", "a -= 9", -4},
      {"int a = 5", "a += 2.9", 7},    {"real r = 7.5", "r %= 0.5", 7.5},
      {"real r = 7.5", "r %= 2", 1},   {"real r = 7.5", "r /= 0", 7.5}, {"real r = 1", "r /= 4", 0.25},
      {"real r = 6.9", "r &= 3", 2},   {"real r = 1", "r = 1 / 2", 0.5},
  };
  for (const AssignCase& c : cases) {
    ResetScriptMachine();
    ResetLoaderSources();
    ResetErrorReports();
    // The Quit of the case before left this set, and Passes would then run nothing.
    gEngine.quitRequested = false;
    Run(std::string(c.declaration) + "\n*SYSTEM_START\n" + c.statement);
    EXPECT_DOUBLE_EQ(RealVar(0), c.expected) << c.declaration << "; " << c.statement;
  }
}

TEST_F(Variables, StringsAppendAndReplace) {
  Run("str s = \"ab\"\nstr t = \"x\"\n*SYSTEM_START\ns += \"cd\"\ns += str(12)\nt = s + \"!\"");
  EXPECT_EQ(StrVar(0), "abcd12");
  EXPECT_EQ(StrVar(1), "abcd12!");
}

TEST_F(Variables, ArrayEditInsertDeleteResize) {
  Run("int a[4]\nint d[4]\nint r[5]\nint m[2, 2]\n*SYSTEM_START\n"
      "a[0] = 1\na[1] = 2\na[2] = 3\na[3] = 4\n"
      "d[0] = 1\nd[1] = 2\nd[2] = 3\nd[3] = 4\n"
      "r[0] = 1\nr[1] = 2\nr[2] = 3\nr[3] = 4\nr[4] = 5\n"
      "ArrayEdit source=a[0] insert=2\n"
      "ArrayEdit source=d[0] delete=1\n"
      "ArrayEdit source=r[0] resize=3\n");
  // Insert and delete keep the element count. Two is the position: the new 0 goes to index 2, 3
  // moves up and 4 drops off the end. Deleting index 1 closes the gap and puts a 0 last.
  EXPECT_EQ((std::vector<int64_t>{IntVar(0, 0), IntVar(0, 1), IntVar(0, 2), IntVar(0, 3)}),
            (std::vector<int64_t>{1, 2, 0, 3}));
  EXPECT_EQ((std::vector<int64_t>{IntVar(1, 0), IntVar(1, 1), IntVar(1, 2), IntVar(1, 3)}),
            (std::vector<int64_t>{1, 3, 4, 0}));
  EXPECT_EQ(VarRecord(1002)->elementCount, 3);
  EXPECT_EQ(IntVar(2, 2), 3);
  // Growing back to 5 does not bring back the 4 and 5 that were cut off; the new elements are 0.
  ASSERT_EQ(ResizeVar(1002, 5), 0);
  EXPECT_EQ((std::vector<int64_t>{IntVar(2, 0), IntVar(2, 1), IntVar(2, 2), IntVar(2, 3), IntVar(2, 4)}),
            (std::vector<int64_t>{1, 2, 3, 0, 0}));
}

TEST_F(Variables, ArrayEditOnTwoDimensionsShowsItsMessageAndStopsOnlyThisPass) {
  // Run is not used because it allows a single pass, and this script reaches Quit only in the
  // second.
  ASSERT_EQ(StartScript("int m[2, 2]\nint after = 0\n*SYSTEM_START\n"
                        "ArrayEdit source=m[0, 0] insert=0\nafter = 1\nQuit\n"),
            0);
  Passes(1);
  EXPECT_EQ(IntVar(1), 0) << "the handler stopped the thread for this pass";
  Passes(1);
  EXPECT_EQ(IntVar(1), 1) << "and it goes on with the next instruction";
  EXPECT_EQ(ErrorCount(), 0) << "the message is not an error report";
}

TEST_F(Variables, ArrayEditTextOperations) {
  Run("str s = \"abcdef\"\nstr sub = \"\"\nstr rem = \"\"\nstr up = \"\"\nstr wide = \"\"\n"
      "str back = \"\"\nstr num = \"\"\nint n = 0\nreal x = 0\n*SYSTEM_START\n"
      "ArrayEdit source=s dest=sub substring start=1 count=3\n"
      "ArrayEdit source=s dest=rem remove start=1 count=2\n"
      "ArrayEdit source=s dest=up upper\n"
      "ArrayEdit source=s dest=wide toWide\n"
      "ArrayEdit source=wide dest=back upperWide\n"
      "ArrayEdit source=back dest=back toNarrow\n"
      "n = 0 - 42\n"
      "ArrayEdit source=n dest=num convert\n"
      "num = \"2.5\"\n"
      "ArrayEdit source=num dest=x convert\n");
  // Positions count from 0: three characters from index 1 of abcdef are bcd, and removing two from
  // there leaves adef.
  EXPECT_EQ(StrVar(1), "bcd");
  EXPECT_EQ(StrVar(2), "adef");
  EXPECT_EQ(StrVar(3), "ABCDEF");
  // A full-width character takes two bytes in Shift-JIS, hence 12.
  EXPECT_EQ(StrVar(4).size(), 12u) << "six full-width characters";
  EXPECT_EQ(StrVar(5), "ABCDEF");
  EXPECT_EQ(StrVar(6), "2.5");
  EXPECT_DOUBLE_EQ(RealVar(8), 2.5);
}

TEST_F(Variables, FullWidthFormsAreTheCodePageOnes) {
  std::string ascii;
  // Goes through printable ASCII except four characters; a bare quote or backslash would end or
  // escape the script's string literal.
  for (int c = 0x20; c <= 0x7E; ++c)
    if (c != '"' && c != '\\' && c != '{' && c != '}') ascii += char(c);
  Run("str s = \"" + ascii + "\"\nstr w = \"\"\n*SYSTEM_START\nArrayEdit source=s dest=w toWide\n");
  std::string utf8;
  std::string wide = StrVar(1);
  ASSERT_TRUE(PlatSjisToUtf8(wide.data(), wide.size(), &utf8));
  // Decode the UTF-8 and compare with U+3000 (space) and U+FF01.. (the rest).
  size_t at = 0;
  for (char c : ascii) {
    uint32_t code = 0;
    uint8_t b = uint8_t(utf8[at]);
    // The lead byte gives the sequence length, and the mask keeps its payload bits. For the
    // full-width space, E3 80 80, n is 3, E3 & 0F is 3, and two shifts by 6 give 0x3000.
    int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    code = n == 1 ? b : b & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) code = code << 6 | (uint8_t(utf8[at + k]) & 0x3F);
    at += size_t(n);
    // The full-width forms keep ASCII order from ! onward: A is 0x20 after !, so it becomes
    // U+FF21. The space lies outside that run.
    uint32_t expected = c == ' ' ? 0x3000 : 0xFF01 + uint32_t(c - '!');
    EXPECT_EQ(code, expected) << "character " << c;
  }
}

TEST_F(Variables, ArrayEditRefusals) {
  struct Case {
    const char* statement;
    int error;
  };
  // The text has six characters, so a start of 6 is already past the last index, 5, and start 2
  // with count 5 would need seven. The last three cases fail on the operands: a number as the
  // source of substring, a conversion from int to int, and the text -5 for an int.
  const Case cases[] = {
      {"ArrayEdit source=s dest=t substring start=6", 120010},
      {"ArrayEdit source=s dest=t substring start=2 count=5", 120020},
      {"ArrayEdit source=s dest=t remove start=9", 120110},
      {"ArrayEdit source=s dest=t remove start=0 count=7", 120120},
      {"ArrayEdit source=n dest=t substring start=0", 108220},
      {"ArrayEdit source=n dest=n convert", 108200},
      {"ArrayEdit source=bad dest=n convert", 108210},
  };
  for (const Case& c : cases) {
    ResetScriptMachine();
    ResetLoaderSources();
    ResetErrorReports();
    gEngine.quitRequested = false;
    ASSERT_EQ(StartScript(std::string("str s = \"abcdef\"\nstr t = \"\"\nint n = 1\n"
                                      "str bad = \"-5\"\n*SYSTEM_START\n") +
                          c.statement + "\nQuit\n"),
              0);
    Passes(1);
    EXPECT_EQ(LastError(), c.error) << c.statement;
  }
}

TEST_F(Variables, SystemVariables) {
  Run("int day = 0\nint version = 0\nreal pi = 0\nint timer = 0\n*SYSTEM_START\n"
      "day = @time[3]\nversion = @engine_version\npi = @pi\n");
  PlatLocalTime now;
  PlatGetLocalTime(&now);
  EXPECT_EQ(IntVar(0), now.dayOfWeek);
  EXPECT_EQ(IntVar(1), 452);
  EXPECT_DOUBLE_EQ(RealVar(2), 3.141592653589793);
  // System variables share the numbering below 1000, so GetIntElement reads them too; number 0 is
  // the time.
  EXPECT_EQ(GetIntElement(0, 16), 0) << "time element 16 reads 0";
  EXPECT_EQ(SysReadInt(49, 0), 999);
}

}  // namespace
