// The numeric commands run by compiled scripts: every MathFunc function with the evaluation mode
// it uses and its edge cases, the random generator's outputs and ranges, the CRC-32 of a text,
// and PerspectiveCalc's flat and depth placements.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "vm/math_commands.h"
#include "vm_fixture.h"

namespace {

class MathCommands : public VmTest {};

constexpr double kPi = 3.141592653589793;
// Scripts end by waiting: the SYSTEM thread must not run off the end of its script.
const std::string kIdle = "loop\n  Wait frames=1\nend\n";

TEST(RandomGenerator, TheReferenceSeedGivesThePublishedFirstOutputs) {
  SeedRandomGenerator(5489);
  EXPECT_EQ(NextRandom(), 3499211612u);
  EXPECT_EQ(NextRandom(), 581869302u);
  EXPECT_EQ(NextRandom(), 3890346734u);
  SeedRandomGenerator(5489);
  EXPECT_EQ(NextRandom(), 3499211612u) << "seeding starts the sequence again";
}

TEST(RandomGenerator, RangesIncludeBothEndsWhateverTheirOrderAndWidth) {
  SeedRandomGenerator(1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomBetween(5, 5), 5);
  std::map<int64_t, int> seen;
  for (int i = 0; i < 2000; ++i) ++seen[RandomBetween(10, 1)];
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen.begin()->first, 1);
  EXPECT_EQ(seen.rbegin()->first, 10);
  // The widest ranges overflow a signed width; the value still lies inside and is the lower
  // end plus the generator's output.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  SeedRandomGenerator(5489);
  EXPECT_EQ(RandomBetween(kMax, kMin), kMin + 3499211612);
  EXPECT_EQ(RandomBetween(kMin, 0), kMin + 581869302);
  EXPECT_EQ(RandomBetween(-1, kMax), -1 + 3890346734);
}

struct FunctionCase {
  const char* args;  // after "MathFunc result=out[k] "
  double expected;   // NaN: the result is not a number
};

TEST_F(MathCommands, EveryFunctionWithTheArithmeticItsOperandIsComputedIn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<FunctionCase> cases = {
      {"sin a=90", std::sin(90.0)},
      {"sin a=7/2", std::sin(3.5)},  // sine and cosine always compute with reals
      {"cos a=7/2", std::cos(3.5)},
      {"tan a=7/2", std::tan(3.0)},  // the others as the operand was compiled: 7/2 is 3
      {"tan a=7/2.0", std::tan(3.5)},
      {"asin a=1", kPi / 2},
      {"acos a=2", nan},  // outside the domain: no error, not a number
      {"sinh a=1", std::sinh(1.0)},
      {"cosh a=0", 1.0},
      {"tanh a=-1", std::tanh(-1.0)},
      {"atan a=1", kPi / 4},
      {"atan2 a=1 b=-1", 3 * kPi / 4},  // y = a, x = b
      {"atan2 a=-1 b=0", -kPi / 2},
      {"sqrt a=2", 1.4142135623730951},
      {"sqrt a=-1", nan},
      {"abs a=-5", 5.0},
      {"abs a=-2.5", 2.5},
      {"exp a=1", std::exp(1.0)},
      {"log a=0", -std::numeric_limits<double>::infinity()},
      {"log10 a=1000", 3.0},
      {"pow a=2 b=10", 1024.0},
      {"pow a=2 b=0.5", 1.4142135623730951},
      {"pow a=-8 b=1/3", 1.0},  // 1/3 is 0 in integer arithmetic
      {"cos sin a=0", 0.0},     // several ids: sine comes before cosine
      {"sqrt tan a=0", 0.0},    // and tangent before the square root
  };
  std::string script = "real out[" + std::to_string(cases.size()) + "] = -99\n*SYSTEM_START\n";
  for (size_t k = 0; k < cases.size(); ++k)
    script += "MathFunc result=out[" + std::to_string(k) + "] " + cases[k].args + "\n";
  ASSERT_EQ(StartScript(script + kIdle), 0);
  Passes(1);
  EXPECT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].args);
    double got = RealVar(0, int64_t(k));
    if (std::isnan(cases[k].expected))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_DOUBLE_EQ(got, cases[k].expected);
  }
}

TEST_F(MathCommands, IntegerDestinationsRandomNumbersAndTheCrc32) {
  ASSERT_EQ(StartScript("int n[8] = 77\nint hist[12]\nint k = 0\nint fives = 0\n"
                        "*SYSTEM_START\n"
                        "MathFunc result=n[0] sqrt a=2\n"        // 1.414... cut toward zero
                        "MathFunc result=n[1] log a=0.5\n"       // -0.69... cut toward zero
                        "MathFunc result=n[2] acos a=2\n"        // not a number: 0
                        "MathFunc result=n[3] crc32 text=\"123456789\"\n"
                        "MathFunc result=n[4] crc32 text=\"\"\n"
                        "MathFunc result=n[5] a=3\n"             // no function: unchanged
                        "MathFunc result=n[6] random a=0 b=4294967295\n"
                        "loop 2000\n"
                        "  MathFunc result=k random a=10 b=1\n"
                        "  hist[k] += 1\n"
                        "  MathFunc result=k random a=5 b=5\n"
                        "  if k == 5\n    fives += 1\n  end\n"
                        "end\n" +
                        kIdle),
            0);
  SeedRandomGenerator(5489);
  Passes(1);
  EXPECT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(IntVar(0, 0), 1);
  EXPECT_EQ(IntVar(0, 1), 0);
  EXPECT_EQ(IntVar(0, 2), 0);
  EXPECT_EQ(IntVar(0, 3), 3421780262) << "the standard check value, as an unsigned number";
  EXPECT_EQ(IntVar(0, 4), 0);
  EXPECT_EQ(IntVar(0, 5), 77);
  EXPECT_EQ(IntVar(0, 6), 3499211612) << "the generator's output modulo 2^32 is the output";
  EXPECT_EQ(IntVar(1, 0), 0);
  EXPECT_EQ(IntVar(1, 11), 0);
  int64_t total = 0;
  for (int v = 1; v <= 10; ++v) {
    EXPECT_GT(IntVar(1, v), 0) << v;
    total += IntVar(1, v);
  }
  EXPECT_EQ(total, 2000) << "every value from 1 to 10 and no other";
  EXPECT_EQ(IntVar(3), 2000);
}

TEST_F(MathCommands, ANumberIntoAStringVariableIsReportedAndStopsTheGame) {
  ASSERT_EQ(StartScript("str s = \"x\"\n*SYSTEM_START\nMathFunc result=s sqrt a=4\n"), 0);
  Passes(1);
  EXPECT_EQ(LastError(), kErrWrongKind);
  EXPECT_EQ(StrVar(0), "x");
  EXPECT_TRUE(gEngine.quitRequested);
}

// PerspectiveCalc over an integer array P[8] and an array R of the given type and size whose
// named elements are set; returns R[31..34] read back as reals.
class Perspective : public VmTest {
 protected:
  std::vector<double> Run(const std::map<int, int64_t>& p, const std::map<int, double>& r,
                          const std::string& rType = "real", int rSize = 35) {
    std::string script = "int P[8]\n" + rType + " R[" + std::to_string(rSize) + "]\n" +
                         "*SYSTEM_START\n";
    for (const auto& [i, v] : p)
      script += "P[" + std::to_string(i) + "] = " + std::to_string(v) + "\n";
    for (const auto& [i, v] : r)
      script += "R[" + std::to_string(i) + "] = " + std::to_string(v) + "\n";
    script += "PerspectiveCalc params=P[] values=R[]\n" + kIdle;
    EXPECT_EQ(StartScript(script), 0);
    Passes(1);
    std::vector<double> out;
    for (int i = 31; i <= 34; ++i) out.push_back(RealVar(1, i));
    return out;
  }
};

TEST_F(Perspective, FlatPlacementMovesByTheScaledAnchor) {
  EXPECT_EQ(Run({{7, 1}}, {{13, 100}, {18, 50}, {16, 200}, {14, 10}, {19, 4}, {17, 50}}),
            (std::vector<double>{0, 8, 200, 50}));
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(Perspective, DepthPlacementScalesByTheDepthBelowTheEye) {
  // With everything else zero only the halved sizes remain, halved as integers toward zero.
  EXPECT_EQ(Run({{5, 641}, {6, -5}}, {}), (std::vector<double>{320, -2, 0, 0}));
  EXPECT_EQ(ErrorCount(), 0);
  TearDown();
  SetUp();
  // R[5] = 100 above depth R[8] = 0 doubles K1 (200); R[15] = 100 gives K = 100; with P[4] set,
  // R[24] = 200 halves it (50). The expected values are worked out by hand from the formulas.
  const std::map<int, double> r = {{3, 4},   {4, 3},   {5, 100}, {6, 30},  {7, 20},  {8, 0},
                                   {9, 10},  {10, 6},  {11, 10}, {12, 5},  {13, 40}, {14, 30},
                                   {15, 100}, {16, 50}, {17, 150}, {18, 8}, {19, 4},  {20, 100},
                                   {21, 200}, {22, 10}, {23, 5}, {24, 200}, {25, 2},  {26, 1}};
  struct Case {
    int64_t p1, p2, p4;
    std::vector<double> expected;
  } cases[] = {
      {0, 0, 0, {96, 49, 50, 150}},   // P[1] = P[2]: the anchor terms stay out
      {1, 0, 0, {148, 117, 50, 150}},
      {1, 0, 1, {134, 94.5, 25, 75}},  // the second depth R[24] replaces K
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "P[1]=" << c.p1 << " P[4]=" << c.p4);
    EXPECT_EQ(Run({{1, c.p1}, {2, c.p2}, {4, c.p4}, {5, 100}, {6, 51}}, r), c.expected);
    EXPECT_EQ(ErrorCount(), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(Perspective, OnlyElementsInsideTheArrayAreWrittenAndIntegersAreCut) {
  std::vector<double> out = Run({{7, 1}}, {{13, 7}, {18, 3}, {16, 50}, {17, 9}}, "real", 33);
  EXPECT_DOUBLE_EQ(out[0], 5.5);
  EXPECT_EQ(out[2], 0) << "R[33] lies outside a 33-element array";
  EXPECT_EQ(ErrorCount(), 0);
  TearDown();
  SetUp();
  out = Run({{7, 1}}, {{13, 7}, {18, 3}, {16, 50}, {17, 9}}, "int");
  EXPECT_EQ(out, (std::vector<double>{5, 0, 50, 9})) << "5.5 cut toward zero";
}

TEST_F(Perspective, AStringArrayIsReportedForEveryElementItHolds) {
  ASSERT_EQ(StartScript("int P[8]\nstr R[33]\n*SYSTEM_START\nP[7] = 1\n"
                        "PerspectiveCalc params=P[] values=R[]\n" + kIdle),
            0);
  Passes(1);
  EXPECT_EQ(LastError(), kErrWrongKind);
  EXPECT_EQ(ErrorCount(), 2) << "R[31] and R[32]; R[33] and R[34] do not exist";
}

}  // namespace
