// The expression evaluator over hand-built bytecode: both lanes, the string operations and
// conversions, element references and their errors, the recorded variable reference, and the
// limits that protect the fixed stacks.
#include "vm_fixture.h"

namespace {

// Builds small postfix expressions with Code and runs them through EvalInt, EvalReal, EvalString
// or Evaluate, then compares the result with what the run left in gEval, gEngine and the error
// report. Tables hold most of the cases, and a row's label is printed when it fails. The type byte
// picks the lane: 1 computes with integers, 2 with reals, and 3 and 4 are used where text is
// wanted. gEval outlives a single evaluation, so some tests depend on the order of their calls and
// on resetting it in between.
class Evaluator : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    PlainMachine();
  }
  // The text is rebuilt from the returned length, not from a terminator. Mode 4 differs from 3 in
  // how a number becomes text: 5 gives "5.000000" instead of "5".
  std::string EvalText(const Code& e, int typeByte = 3) {
    char out[kStringBytes];
    size_t n = EvalString(e.data(), e.size(), typeByte, out, sizeof out);
    return std::string(out, n);
  }
  // Declares an integer array and fills element k with k * 10.
  void Array(int number, std::vector<int64_t> dims) {
    // A failed assertion leaves only this helper, so the fill below is skipped but the calling
    // test goes on.
    ASSERT_EQ(DeclareVariable(number, kVarInt, int(dims.size()), dims.data(), 0, 0, nullptr, 0), 0);
    Variable* var = VarRecord(number);
    // The fill runs over the flat element index, so a value read back names its element: 70 can
    // only come from element 7.
    for (int64_t k = 0; k < var->elementCount; ++k) var->intValues[k] = k * 10;
  }
};

// A row is evaluated twice with the same type byte, once for each result type. The two results
// differ only by the final cut: 7 / 2 in the real lane is 3.5, which EvalInt returns as 3.
struct NumberCase {
  const char* what;
  Code expr;
  int typeByte;
  int64_t intResult;  // EvalInt
  double realResult;  // EvalReal
};

TEST_F(Evaluator, ArithmeticInBothLanes) {
  // Some rows worked out: 12 and 10 is 8, or 1 is 9, xor 3 is 10. The word constant has its low
  // byte first, so 0x10, 0x27 is 10000, and adding -3 gives 9997. Doubling the largest integer
  // gives 2^64 - 2, which wraps to -2.
  const NumberCase cases[] = {
      {"7 % 2, integer lane", Code().Int(7).Int(2).Op('%'), 1, 1, 1.0},
      {"7 % 2, real lane leaves 7", Code().Int(7).Int(2).Op('%'), 2, 7, 7.0},
      {"-7 % 2 keeps the left sign", Code().Int(-7).Int(2).Op('%'), 1, -1, -1.0},
      {"7 / 0 integer", Code().Int(7).Int(0).Op('/'), 1, 0, 0.0},
      {"7 / 0 real", Code().Int(7).Int(0).Op('/'), 2, 0, 0.0},
      {"-7 / 2 truncates", Code().Int(-7).Int(2).Op('/'), 1, -3, -3.0},
      {"7 / 2 real", Code().Int(7).Int(2).Op('/'), 2, 3, 3.5},
      {"2.9 read as integer", Code().Real(2.9), 1, 2, 2.0},
      {"-2.9 read as integer", Code().Real(-2.9), 1, -2, -2.0},
      {"real result truncated for EvalInt", Code().Real(-2.9), 2, -2, -2.9},
      {"minimum / -1 wraps", Code().Int(INT64_MIN).Int(-1).Op('/'), 1, INT64_MIN, double(INT64_MIN)},
      {"minimum % -1", Code().Int(INT64_MIN).Int(-1).Op('%'), 1, 0, 0.0},
      {"multiply wraps", Code().Int(INT64_MAX).Int(2).Op('*'), 1, -2, -2.0},
      {"negate", Code().Int(5).Op('R'), 1, -5, -5.0},
      {"and, or, xor", Code().Int(12).Int(10).Op('A').Int(1).Op('O').Int(3).Op('^'), 1, 10, 10.0},
      {"bitwise and in the real lane keeps T-1", Code().Int(12).Int(10).Op('A'), 2, 12, 12.0},
      {"logical and", Code().Int(2).Int(0).Op('&'), 1, 0, 0.0},
      {"logical or", Code().Int(0).Int(-3).Op('|'), 2, 1, 1.0},
      {"comparisons", Code().Int(3).Int(2).Op('>').Int(1).Op('Z'), 1, 1, 1.0},
      {"less or equal", Code().Real(2.5).Int(2).Op('S'), 2, 0, 0.0},
      {"byte and word constants", Code().Byte(-3).Op('W', {0x10, 0x27}).Op('+'), 1, 9997, 9997.0},
      {"empty expression", Code(), 1, 0, 0.0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(EvalInt(c.expr.data(), c.expr.size(), c.typeByte), c.intResult) << c.what;
    EXPECT_DOUBLE_EQ(EvalReal(c.expr.data(), c.expr.size(), c.typeByte), c.realResult) << c.what;
  }
  // Division by zero and wrapping are ordinary results, so the whole table must leave no report
  // behind.
  EXPECT_EQ(ErrorCount(), 0);
}

struct TextCase {
  const char* what;
  Code expr;
  int typeByte;
  std::string text;
};

TEST_F(Evaluator, StringsEscapesAndConversions) {
  // The C++ compiler takes one level of backslashes first: "a\\\\b" reaches the evaluator with two
  // of them and comes out with one. In the Shift-JIS row 0x83 is a lead byte, so the quote after
  // it is the second half of a character and does not close the text.
  const TextCase cases[] = {
      {"append", Code().Str("abc").Str("def").Op('+'), 3, "abcdef"},
      {"double backslash", Code().Str("a\\\\b"), 3, "a\\b"},
      {"unknown escape drops the backslash", Code().Str("a\\qb"), 3, "aqb"},
      {"newline and tab", Code().Str("1\\n2\\t3"), 3, "1\n2\t3"},
      {"backslash before the delimiter does not escape it",
       Code().Op('M', {'"', 'a', '\\', '"', 'b', '"'}), 3, "a"},
      {"a Shift-JIS pair is copied whole", Code().Op('M', {'"', 0x83, '"', 'x', '"'}), 3,
       "\x83\"x"},
      {"s of 5 in mode 3", Code().Int(5).Op('s'), 3, "5"},
      {"s of 5 in mode 4", Code().Int(5).Op('s'), 4, "5.000000"},
      {"s of a negative integer", Code().Int(-1234567).Op('s'), 3, "-1234567"},
      {"a number result gives the empty text", Code().Int(5), 3, ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(EvalText(c.expr, c.typeByte), c.text) << c.what;
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(Evaluator, StringEqualityGivesANumberInBothLanes) {
  // The operands are text but the result is a number, so it is read with EvalInt and EvalReal
  // rather than EvalText.
  Code e = Code().Str("ab").Str("ab").Op('=');
  EXPECT_EQ(EvalInt(e.data(), e.size(), 1), 1);
  EXPECT_DOUBLE_EQ(EvalReal(e.data(), e.size(), 2), 1.0) << "a real-lane comparison of strings";
  Code ne = Code().Str("ab").Str("abc").Op('!');
  EXPECT_EQ(EvalInt(ne.data(), ne.size(), 1), 1);
}

// The value is compared only when error is 0. A row with -1 must set gEval.failed and still leave
// the last error at 0.
struct ConversionCase {
  const char* text;
  int typeByte;
  double value;  // EvalReal of the result (mode by typeByte)
  int error;     // expected report code, 0 none, -1 a silent failure
};

TEST_F(Evaluator, TextToNumber) {
  // Reading stops at the first character that does not fit, so "12abc" is 12 and "0x1Fzz" is 31,
  // but a leading minus or an inner space is an error. The last row has 17 hexadecimal digits, one
  // more than 64 bits can hold.
  const ConversionCase cases[] = {
      {"10", 1, 10, 0},        {"1.5", 1, 1, 0},       {"1.5", 2, 1.5, 0},
      {"0x1F", 1, 31, 0},      {"0x1Fzz", 1, 31, 0},   {"", 1, 0, 0},
      {"12abc", 1, 12, 0},     {"-5", 1, 0, 108210},   {"1 2", 1, 0, 108210},
      {"\x82\xa0", 1, 0, 108210}, {"0x", 1, 0, -1},    {"0x11112222333344445", 1, 0, -1},
  };
  for (const ConversionCase& c : cases) {
    // Without the reset the silent row "0x" would still see the 108210 left by the row before it.
    ResetErrorReports();
    gEngine.quitRequested = false;
    Code e = Code().Str(c.text).Op('i');
    double value = EvalReal(e.data(), e.size(), c.typeByte);
    if (c.error == 0) {
      EXPECT_FALSE(gEval.failed) << c.text;
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    } else {
      EXPECT_TRUE(gEval.failed) << c.text;
      EXPECT_EQ(LastError(), c.error == -1 ? 0 : c.error) << c.text;
    }
  }
}

struct ErrorCase {
  const char* what;
  Code expr;
  int typeByte;
  int error;
};

TEST_F(Evaluator, FailingOperationsReportAndStop) {
  // The oversized inputs pass their limits by exactly one: 2048 + 2048 is 4096 bytes against 4095,
  // 1025 constants against 1024 entries, 129 open references against 128, and 9 subscripts against
  // 8.
  std::string long2k(2048, 'x');
  Code deep;
  for (int i = 0; i < 1025; ++i) deep.Byte(1);
  Code nested;
  for (int i = 0; i < 129; ++i) nested.Element(1000);
  Code subscripts = Code().Element(1000);
  for (int i = 0; i < 9; ++i) subscripts.Byte(0);
  subscripts.End();
  const ErrorCase cases[] = {
      {"string plus number", Code().Str("abc").Int(1).Op('+'), 3, 160010},
      {"number equals string", Code().Int(1).Str("1").Op('='), 1, 160010},
      {"string in arithmetic", Code().Str("a").Int(1).Op('-'), 1, 160010},
      {"unknown opcode", Code().Op('?'), 1, 900030},
      {"variable beyond the table", Code().Var(5000), 1, 108010},
      {"string subscript", Code().Element(1000).Str("1").End(), 1, 160010},
      {"subscript beyond its dimension", Code().Element(1000).Byte(3).End(), 1, 107010},
      {"negative subscript", Code().Element(1000).Byte(-1).End(), 1, 107010},
      {"a string longer than 4095 bytes", Code().Str(long2k).Str(long2k).Op('+'), 3, 900000},
      {"more than 1024 stack entries", deep, 1, 900000},
      {"more than 128 nested element references", nested, 1, 900000},
      {"more than 8 subscripts", subscripts, 1, 900000},
      {"a close without an open", Code().End(), 1, 900000},
      {"an operator that took the element's own place", Code().Byte(5).Element(1000).Op('-').End(), 1, 900000},
      {"an operator without operands", Code().Op('+'), 1, 900000},
      {"a truncated constant", Code().Op('I', {1, 2}), 1, 900000},
      {"an operation running past the expression", Code{{'B', 5, 0, 1}}, 1, 900000},
  };
  // Three elements make subscript 3 the first one past the end, which the 107010 row relies on.
  Array(1000, {3});
  for (const ErrorCase& c : cases) {
    // Both are cleared for each row, or a row that failed to report could pass on the code and
    // quit flag of the row before.
    ResetErrorReports();
    gEngine.quitRequested = false;
    // The returned number is ignored, so EvalInt also serves the rows whose type byte asks for
    // text.
    EvalInt(c.expr.data(), c.expr.size(), c.typeByte);
    EXPECT_TRUE(gEval.failed) << c.what;
    EXPECT_EQ(LastError(), c.error) << c.what;
    EXPECT_TRUE(gEngine.quitRequested) << c.what << ": an evaluation error stops the game";
  }
  // A cut-off operation is refused as a whole.
  Code truncated = Code().Int(1);
  // Dropping one byte leaves the constant shorter than its opcode requires.
  truncated.bytes.pop_back();
  EXPECT_FALSE(ExpressionWellFormed(truncated.data(), truncated.size()));
  // A separator outside an element reference is still a complete operation, and that is enough for
  // this check.
  Code whole = Code().Int(1).Op(',');
  EXPECT_TRUE(ExpressionWellFormed(whole.data(), whole.size()));
}

TEST_F(Evaluator, ElementReferencesAndTheRecordedVariable) {
  Array(1000, {4, 5});
  Array(1001, {3});
  Code element = Code().Element(1000).Byte(1).Op(',').Byte(2).End();
  EXPECT_EQ(EvalInt(element.data(), element.size(), 1), 70) << "row-major: 1 * 5 + 2";
  EXPECT_EQ(gEval.lastVar, 1000);
  EXPECT_EQ(gEval.lastElement, 7);

  // A subscript that names another variable: the outer reference is what is recorded.
  Code nested = Code().Element(1001).Element(1000).Byte(0).Op(',').Byte(1).End().Byte(10).Op('/').End();
  // The inner reference reads a[0, 1] = 10, the division makes it subscript 1, and b[1] holds 10.
  // The outer reference closes last, so variable 1001 must replace the inner 1000 in the record.
  EXPECT_EQ(EvalInt(nested.data(), nested.size(), 2), 10) << "b[a[0, 1] / 10] = b[1], in a real mode";
  EXPECT_EQ(gEval.lastVar, 1001);
  EXPECT_EQ(gEval.lastElement, 1);

  Code constant = Code().Int(3).Int(4).Op('+');
  EXPECT_EQ(EvalInt(constant.data(), constant.size(), 1), 7);
  EXPECT_EQ(gEval.lastVar, 1001) << "an expression without variables keeps the last reference";
  EXPECT_EQ(gEval.lastElement, 1);

  Code whole = Code().Whole(1001);
  EvalInt(whole.data(), whole.size(), 1);
  EXPECT_EQ(gEval.lastVar, 1001);
  EXPECT_EQ(gEval.wholeVarRef, 1);
  // The two records live differently: lastVar survives an expression without variables, while
  // wholeVarRef holds for one evaluation only.
  EvalInt(constant.data(), constant.size(), 1);
  EXPECT_EQ(gEval.wholeVarRef, 0) << "reset per evaluation";
}

TEST_F(Evaluator, VariablesReadInTheLaneOfTheMode) {
  // With a dimension count of 0 the variable is a single value, and this array only gives the call
  // something to point at.
  int64_t none[1] = {0};
  ASSERT_EQ(DeclareVariable(1000, kVarReal, 0, none, 0, 2.75, nullptr, 0), 0);
  ASSERT_EQ(DeclareVariable(1001, kVarString, 0, none, 0, 0, "hey", 3), 0);
  // The value is cut when it is read, not at the end: 2 * 2 is 4, whereas cutting the finished
  // product 5.5 would give 5.
  Code real = Code().Var(1000).Int(2).Op('*');
  EXPECT_EQ(EvalInt(real.data(), real.size(), 1), 4) << "2.75 read as 2 in the integer lane";
  EXPECT_DOUBLE_EQ(EvalReal(real.data(), real.size(), 2), 5.5);
  Code text = Code().Var(1001).Str("!").Op('+');
  EXPECT_EQ(EvalText(text), "hey!");
  EXPECT_EQ(StrVar(1), "hey") << "reading copies the text";
  // Number 1500 lies inside the variable table, unlike 5000 in the failing cases, so it reads as 0
  // instead of raising 108010.
  Code undeclared = Code().Var(1500).Int(1).Op('+');
  EXPECT_EQ(EvalInt(undeclared.data(), undeclared.size(), 1), 1) << "an undeclared variable reads 0";
}

TEST_F(Evaluator, ConstantModeFailsOnVariablesWithoutAReport) {
  SetConstantMode(true);
  // Cleared by hand so that the 1 checked below can only come from this evaluation.
  gEval.constantFold = 0;
  Code e = Code().Str("L").Var(1000).Op('s').Op('+');
  EvalInt(e.data(), e.size(), 3);
  EXPECT_EQ(gEval.constantFold, 1);
  EXPECT_TRUE(gEval.failed);
  SetConstantMode(false);
  EXPECT_EQ(ErrorCount(), 0);
  // With the mode off the same expression succeeds. Its result is text, which EvalInt returns as
  // 0, so gEval.failed is what tells success from failure.
  EXPECT_EQ(EvalInt(e.data(), e.size(), 3), 0);
  EXPECT_FALSE(gEval.failed);
}

TEST_F(Evaluator, DeclarationModeRecordsDimensionsWithoutReading) {
  // In this mode the numbers in the element reference are sizes, not positions, so 1000 and 4000
  // are stored in declDims although 1900 was never declared here.
  gEval.declarationMode = 1;
  Code e = Code().Element(1900).Int(1000).Op(',').Int(4000).End();
  Evaluate(e.data(), e.size(), kModeInt);
  // gEval is global, so the mode is switched off before anything else is evaluated.
  gEval.declarationMode = 0;
  EXPECT_FALSE(gEval.failed);
  EXPECT_EQ(gEval.lastVar, 1900);
  ASSERT_EQ(gEval.declDimCount, 2);
  EXPECT_EQ(gEval.declDims[0], 1000);
  EXPECT_EQ(gEval.declDims[1], 4000);
}

}  // namespace
