// Expressions: the bytecode and evaluation mode of each kind of value, the operators of
// assignments and command arguments, and the values the compiler refuses.
#include <gtest/gtest.h>

#include "compile_support.h"

namespace {

// Variables 1000.. in this order.
const char kDeclarations[] =
    "int a\n"          // 1000
    "int b\n"          // 1001
    "real r\n"         // 1002
    "str s\n"          // 1003
    "str t\n"          // 1004
    "int arr[3, 4]\n"  // 1005
    "str names[5]\n";  // 1006

// One value and what it must compile to. ValueRecord compiles the source as the argument of a
// TextValue command and returns its record; the test compares the disassembled expression with
// `bytecode` and the record's type with `typeByte`. In the cases below the type is 1 for integer
// arithmetic, 2 for real arithmetic, 3 for a string computed with integers and 4 for a string
// computed with reals.
struct ValueCase {
  const char* source;
  const char* bytecode;
  int typeByte;
};

// The value record of `TextValue value=<source>` (an argument that takes any kind of value).
qbn::ArgRecord ValueRecord(const std::string& source) {
  // The declarations add no instructions of their own, so the TextValue command is instruction 0
  // of the program.
  Compiled c = CompileScript(std::string(kDeclarations) + "TextValue value=" + source + "\n");
  EXPECT_TRUE(c.ok) << c.errors;
  if (!c.ok) return {};
  qbn::ProgramFile p = c.Program(0);
  EXPECT_FALSE(p.code.empty());
  // An unexpected shape gives back an empty record, which then fails the caller's comparison
  // instead of indexing past the end.
  if (p.code.empty() || p.code[0].records.size() != 1) return {};
  return p.code[0].records[0];
}

// The bytecode is postfix: operands come first and the operator after them. "1 + 2 * 3" becomes
// B:1 B:2 B:3 * +, so the product is taken before the sum, while the parentheses in "(1 + 2) * 3"
// move the + ahead of B:3. H$1000 reads variable 1000, which is a.
TEST(Expressions, CompileToTheEvaluatorsBytecodeWithTheModeOfTheirKinds) {
  // Integer sizes change at the signed limits: 127 still fits B and 128 needs W, which is why
  // 0xff, being 255, is a W as well. Unary operators mostly turn into binary ones: !a is a
  // compared with 0, ~a is a ^ -1, and +a leaves no trace. An element is V, the array's number,
  // and its subscripts, each closed by a comma or, for the last, a parenthesis; a real subscript
  // such as r does not make the value real. A string that contains double quotes is written
  // between single ones.
  const ValueCase cases[] = {
      // literals: the smallest integer form that holds the value
      {"1", "B:1", 1},
      {"-1", "B:-1", 1},
      {"127", "B:127", 1},
      {"128", "W:128", 1},
      {"-32768", "W:-32768", 1},
      {"70000", "I:70000", 1},
      {"5000000000", "L:5000000000", 1},
      {"-9223372036854775808", "L:-9223372036854775808", 1},
      {"0xff", "W:255", 1},
      {"2.5", "F:2.5", 2},
      {"-2.5", "F:-2.5", 2},
      {"1e3", "F:1000", 2},
      // precedence and associativity
      {"1 + 2 * 3", "B:1 B:2 B:3 * +", 1},
      {"(1 + 2) * 3", "B:1 B:2 + B:3 *", 1},
      {"a - b - 1", "H$1000 H$1001 - B:1 -", 1},
      {"a / b % 3", "H$1000 H$1001 / B:3 %", 1},
      {"a + b == 3", "H$1000 H$1001 + B:3 =", 1},
      {"a < b == b > a", "H$1000 H$1001 < H$1001 H$1000 > =", 1},
      {"a & b | 1 ^ 2", "H$1000 H$1001 A B:1 B:2 ^ O", 1},
      {"a || b && 1", "H$1000 H$1001 B:1 & |", 1},
      // every operator
      {"a != b", "H$1000 H$1001 !", 1},
      {"a <= b", "H$1000 H$1001 S", 1},
      {"a >= b", "H$1000 H$1001 Z", 1},
      {"-a", "H$1000 R", 1},
      {"!a", "H$1000 B:0 =", 1},
      {"~a", "H$1000 B:-1 ^", 1},
      {"+a", "H$1000", 1},
      // real arithmetic when a real number takes part
      {"r * 2", "H$1002 B:2 *", 2},
      {"a / 2.0", "H$1000 F:2 /", 2},
      {"a > 0.5", "H$1000 F:0.5 >", 2},
      {"@pi", "H@10", 2},
      // strings, conversions and string modes
      {"s + t", "H$1003 H$1004 +", 3},
      {"s + str(a)", "H$1003 H$1000 s +", 3},
      {"s + str(r)", "H$1003 H$1002 s +", 4},
      {"val(s) + 1", "H$1003 i B:1 +", 1},
      {"s == t", "H$1003 H$1004 =", 1},
      {"@layer_folder", "H@93", 3},
      {"\"abc\"", "M\"abc\"", 3},
      {"\"a\\\\b\"", "M\"a\\\\b\"", 3},
      {"\"say \\\"hi\\\"\"", "M'say \"hi\"'", 3},
      {"\"one\\ntwo\\t\"", "M\"one\\ntwo\\t\"", 3},
      {"\"\xE3\x81\x82\xE3\x82\xBD\"", "M\"\x82\xA0\x83\\\"", 3},  // あソ: ソ's second byte is '\'
      // elements, subscripts (always integer arithmetic) and system variables
      {"arr[1, 2]", "V$1005 B:1 , B:2 )", 1},
      {"arr[a + 1, 0]", "V$1005 H$1000 B:1 + , B:0 )", 1},
      {"arr[arr[0, 0], r]", "V$1005 V$1005 B:0 , B:0 ) , H$1002 )", 1},
      {"names[2] + s", "V$1006 B:2 ) H$1003 +", 3},
      {"@time[3]", "V@0 B:3 )", 1},
      {"@key_enter", "H@125", 1},
      // the arithmetic of a whole value chosen explicitly
      {"real(a / b)", "H$1000 H$1001 /", 2},
      {"int(r * 2)", "H$1002 B:2 *", 1},
      {"real(s + str(a))", "H$1003 H$1000 s +", 4},
      {"int(s + str(r))", "H$1003 H$1002 s +", 3},
  };
  // Each message carries the source text, since all the cases share these two checks.
  for (const ValueCase& c : cases) {
    qbn::ArgRecord rec = ValueRecord(c.source);
    EXPECT_EQ(qbn::Disassemble(rec.expr), c.bytecode) << c.source;
    EXPECT_EQ(rec.type, c.typeByte) << c.source;
  }
}

// Each case must fail at the exact column of the part at fault. "TextValue value=" takes 16
// characters, so a value starts at column 17. In "a + (r & 1)" the integer-only & has r as its
// left operand, five characters further on, which gives 22. For something missing, the column is
// just past the end: "(1 + 2" fills columns 17 to 22, so the absent parenthesis is reported at 23.
TEST(Expressions, RefusedValuesNameTheirPlace) {
  const struct {
    const char* source;
    int column;  // of the value in "TextValue value=<source>"
    const char* message;
  } cases[] = {
      {"s + 1", 17, "cannot combine a string with a number"},
      {"s == 1", 17, "cannot combine a string with a number"},
      {"s < t", 17, "strings can only be compared with '==' and '!='"},
      {"s * 2", 17, "needs numbers, not strings"},
      {"-s", 17, "needs a number, not a string"},
      {"r % 2", 17, "'%' works on integers only"},
      {"a + (r & 1)", 22, "'&' works on integers only"},
      {"~a + 0.5", 17, "'~' works on integers only"},
      {"(s == t) + r", 18, "comparing strings cannot be mixed with real arithmetic"},
      {"arr", 17, "'arr' is an array"},
      {"a[1]", 17, "'a' is not an array"},
      {"arr[1]", 17, "has 2 dimensions but 1 subscript is given"},
      {"arr[3, 0]", 21, "subscript 3 is outside 0..2 of 'arr'"},
      {"arr[0, -1]", 24, "subscript -1 is outside 0..3"},
      {"arr[s, 0]", 21, "a subscript must be a number"},
      {"zz + 1", 17, "unknown variable 'zz'"},
      {"@nope", 17, "unknown system variable '@nope'"},
      {"1 + real(a)", 21, "chooses the arithmetic of a whole value"},
      {"str(s)", 17, "already a string"},
      {"val(a)", 17, "already a number"},
      {"arr[]", 17, "names the whole variable"},
      {"9223372036854775808", 17, "does not fit in 64 bits"},
      {"99999999999999999999", 17, "does not fit in 64 bits"},
      {"foo(1)", 17, "unknown function 'foo'"},
      {"\"x\xF0\x9F\x98\x80y\"", 19, "has no Shift-JIS form"},
      {"(1 + 2", 23, "expected ')'"},
      {"1 +", 20, "expected a value"},
      {"\"open", 17, "string is not closed"},
      {"\"bad\\q\"", 21, "unknown escape"},
  };
  for (const auto& c : cases) {
    Compiled r = CompileScript(std::string(kDeclarations) + "TextValue value=" + c.source + "\n");
    EXPECT_FALSE(r.ok) << c.source;
    std::string where = "game/main.qs:8:" + std::to_string(c.column) + ": ";
    EXPECT_NE(r.errors.find(where), std::string::npos) << c.source << "\n" << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.source << "\n" << r.errors;
  }
}

// An assignment becomes one Assign instruction with two records: record 0 names the target and
// carries the operator, record 1 holds the value. The operator number follows the order of the
// first nine cases, from 0 for = to 8 for ^=. Record 0 keeps type 1 even when the target is a real
// or a string; the arithmetic is shown by the type of record 1. In "r = a / b" both operands are
// integers, yet that type is 2 because r is real.
TEST(Expressions, AssignmentsCarryTheirOperatorAndTheTargetsArithmetic) {
  const struct {
    const char* statement;
    int op;
    const char* target;
    const char* value;
    int valueType;
  } cases[] = {
      {"a = 1", 0, "H$1000", "B:1", 1},
      {"a += b", 1, "H$1000", "H$1001", 1},
      {"a -= 1", 2, "H$1000", "B:1", 1},
      {"a *= 2", 3, "H$1000", "B:2", 1},
      {"a /= 2", 4, "H$1000", "B:2", 1},
      {"a %= 2", 5, "H$1000", "B:2", 1},
      {"a &= 2", 6, "H$1000", "B:2", 1},
      {"a |= 2", 7, "H$1000", "B:2", 1},
      {"a ^= 2", 8, "H$1000", "B:2", 1},
      {"a = r * 2", 0, "H$1000", "H$1002 B:2 *", 2},
      {"r = a / b", 0, "H$1002", "H$1000 H$1001 /", 2},  // a real target: real arithmetic
      {"s = \"x\"", 0, "H$1003", "M\"x\"", 3},
      {"s += str(r)", 1, "H$1003", "H$1002 s", 4},
      {"arr[2, a] = 5", 0, "V$1005 B:2 , H$1000 )", "B:5", 1},
      {"@layer_folder = \"W0/\"", 0, "H@93", "M\"W0/\"", 3},
      {"@input[13] = -1", 0, "V@109 B:13 )", "B:-1", 1},
  };
  for (const auto& c : cases) {
    Compiled r = CompileScript(std::string(kDeclarations) + c.statement + "\n");
    ASSERT_TRUE(r.ok) << c.statement << "\n" << r.errors;
    // at(0) throws on an empty program, which fails the test instead of reading past the end.
    qbn::Instr in = r.Program(0).code.at(0);
    ASSERT_EQ(in.slot, 39) << c.statement;  // Assign
    // Asserted before the records are indexed, so a short instruction stops the test here.
    ASSERT_EQ(in.records.size(), 2u);
    EXPECT_EQ(in.records[0].id, 0);
    EXPECT_EQ(in.records[0].op, c.op) << c.statement;
    EXPECT_EQ(in.records[0].type, 1) << c.statement;
    EXPECT_EQ(qbn::Disassemble(in.records[0].expr), c.target) << c.statement;
    EXPECT_EQ(in.records[1].id, 1);
    EXPECT_EQ(qbn::Disassemble(in.records[1].expr), c.value) << c.statement;
    EXPECT_EQ(in.records[1].type, c.valueType) << c.statement;
  }
}

// These check the line and the message and leave the column open. The refusals depend on the
// target as much as on the value: "@drop_count += 1" fails for its operator, while @pi and @time
// cannot be set at all.
TEST(Expressions, RefusedAssignments) {
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"a = \"x\"", "'a' holds numbers; convert the string with val(...)"},
      {"s = 5", "'s' is a string; convert the number with str(...)"},
      {"s -= \"x\"", "a string can only be set with '=' or extended with '+='"},
      {"r = a % 2", "'%' works on integers only"},
      {"@pi = 3.0", "system variable '@pi' cannot be changed"},
      {"@time[0] = 1", "system variable '@time' cannot be changed"},
      {"@drop_count += 1", "a system variable can only be set with '='"},
      {"3 = a", "a statement cannot start with number"},
      {"a + 1", "expected an assignment"},
  };
  for (const auto& c : cases) {
    Compiled r = CompileScript(std::string(kDeclarations) + c.statement + "\n");
    EXPECT_FALSE(r.ok) << c.statement;
    EXPECT_NE(r.errors.find("game/main.qs:8:"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.statement << "\n" << r.errors;
  }
}

// Three commands in one script, covering arguments with each operator, arguments without a value,
// a result variable and a whole array.
TEST(Expressions, CommandArgumentsCarryIdKindOperatorAndValue) {
  Compiled r = CompileScript(std::string(kDeclarations) +
                             "LayerSet path=\"bg\" x+=5 y-=a opacity*=2 priority/=2 blend=3 bake\n"
                             "LayerGet path=\"bg\" width result=arr[0, 1]\n"
                             "SaveDataWrite file=\"s1\" block=1 var=arr[]\n");
  ASSERT_TRUE(r.ok) << r.errors;
  qbn::ProgramFile p = r.Program(0);
  const qbn::Instr& set = p.code.at(0);
  EXPECT_EQ(set.slot, 1);
  // Records follow the order of the source, while the ids belong to the arguments: opacity is
  // third here but has id 2. The operators run from 0 for = through 1 to 4 for +=, -=, *= and /=.
  // The bare argument bake is stored as the value 1.
  const struct {
    int id, op, type;
    const char* value;
  } want[] = {{0, 0, 3, "M\"bg\""}, {3, 1, 1, "B:5"}, {4, 2, 1, "H$1000"}, {2, 3, 1, "B:2"},
              {7, 4, 1, "B:2"},     {36, 0, 1, "B:3"}, {13, 0, 1, "B:1"}};
  // The sizes must agree before the loop, which indexes both lists by the same k.
  ASSERT_EQ(set.records.size(), std::size(want));
  for (size_t k = 0; k < std::size(want); ++k) {
    EXPECT_EQ(set.records[k].id, want[k].id) << k;
    EXPECT_EQ(set.records[k].op, want[k].op) << k;
    EXPECT_EQ(set.records[k].type, want[k].type) << k;
    EXPECT_EQ(qbn::Disassemble(set.records[k].expr), want[k].value) << k;
  }
  // Listing leaves the operators out, so x+=5 appears as a plain 3=B:5; the loop above is what
  // checks them. An element, arr[0, 1], is written with V and its subscripts, and the whole array,
  // arr[], with a lower-case v and no subscripts.
  EXPECT_EQ(Listing(p), "LayerSet 0=M\"bg\" 3=B:5 4=H$1000 2=B:2 7=B:2 36=B:3 13=B:1\n"
                        "LayerGet 0=M\"bg\" 12=B:1 19=V$1005 B:0 , B:1 )\n"
                        "SaveDataWrite 0=M\"s1\" 1=B:1 2=v$1005\n");
}

// Covers range, type and naming errors, and commands that a script may not write itself. Bounds
// are inclusive: 256 is the highest opacity, so 257 is the first value refused. BlockIf, Assign
// and LoopStart do exist as commands, but the compiler produces them from 'if', assignments and
// 'loop', so the message points to that form.
TEST(Expressions, RefusedCommandArguments) {
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"LayerSet path=\"x\" opacity=257", "value 257 of 'opacity' is outside 0..256"},
      {"LayerSet path=\"x\" blend=-1", "value -1 of 'blend' is outside 0..18"},
      {"FrameRate fps=0", "value 0 of 'fps' is below 1"},
      {"LayerSet path=5", "argument 'path' takes a string"},
      {"LayerSet path=\"x\" x=\"5\"", "argument 'x' takes a number"},
      {"LayerSet path", "argument 'path' needs a value"},
      {"LayerSet paht=\"x\"", "'LayerSet' has no argument 'paht' (did you mean 'path'?)"},
      {"LayerSet path=\"x\" path=\"y\"", "argument 'path' is given twice"},
      {"LayerSet path=\"x\" x%=2", "command arguments take '=', '+=', '-=', '*=' or '/='"},
      {"LayerSet path=\"x\" reserved8=1", "has no argument 'reserved8'"},
      {"LayerGet path=\"x\" result=5", "this must name a variable"},
      {"LayerGet path=\"x\" result=arr[]", "names the whole variable"},
      {"MciStop now", "'MciStop' has no argument 'now' (it takes none)"},
      {"LayerSett path=\"x\"", "unknown command 'LayerSett' (did you mean 'LayerSet'?)"},
      {"BlockIf condition=1", "'BlockIf' is written by the compiler; use 'if' ... 'end'"},
      {"Assign target=a value=1", "use an assignment"},
      {"LoopStart count=1", "use 'loop' ... 'end'"},
      {"JumpLabel label=\"nowhere\"", "no label named 'nowhere'"},
      {"DeclareInt var=arr[5, 5]", "needs both var and value"},
      {"DeclareReal var=a value=1.0", "not declared with the type this command declares"},
      {"TextWait info=1", "'TextWait' takes no arguments"},
  };
  for (const auto& c : cases) {
    Compiled r = CompileScript(std::string(kDeclarations) + c.statement + "\n");
    EXPECT_FALSE(r.ok) << c.statement;
    EXPECT_NE(r.errors.find("game/main.qs:8:"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.statement << "\n" << r.errors;
  }
}

// In a declare command the subscripts are new sizes, not positions, so the usual bounds do not
// apply: arr[6, b] is accepted although arr was declared as [3, 4], and a size may be a variable.
TEST(Expressions, DeclareCommandsNameTheVariableWithItsNewSizes) {
  // The declare commands read their records by position: the variable first, then the value,
  // whatever order the source gives them in.
  EXPECT_EQ(ListScript(std::string(kDeclarations) + "DeclareInt value=a + 1 var=arr[6, b]\n"
                                                     "DeclareString var=names[9] value=\"-\"\n"),
            "DeclareInt 0=V$1005 B:6 , H$1001 ) 1=H$1000 B:1 +\n"
            "DeclareString 0=V$1006 B:9 ) 1=M\"-\"\n");
}

}  // namespace

namespace {

// str() shows an integer in decimal and a real with six decimals, whatever arithmetic the rest
// of the string uses: a str() of the other arithmetic is converted apart, a constant by the
// compiler and anything else into a hidden string variable (1007, after the declared ones)
// just before the instruction that uses it.
TEST(Expressions, StrConvertsEachNumberInItsOwnArithmetic) {
  // One real in a string makes the engine compute the whole string with reals, and an integer's
  // str() would then be shown as a real. So in str(r) + " " + str(a) the integer is first assigned
  // to 1007 and the string reads 1007 instead. A constant needs no variable: str(7 / 2) is folded
  // to "3" by integer division, and str(1.5) to "1.500000". Labels and call arguments go the other
  // way: they are computed with integers, so there the real is the one moved out.
  const struct {
    const char* statement;
    const char* listing;
  } cases[] = {
      // a string with a real: real arithmetic, and an integer's str() apart
      {"s = \"v \" + str(r)", "Assign 0=H$1003 1=M\"v \" H$1002 s +\n"},
      {"s = str(r) + \" \" + str(a)",
       "Assign 0=H$1007 1=H$1000 s\nAssign 0=H$1003 1=H$1002 s M\" \" + H$1007 +\n"},
      {"s = str(r) + str(7 / 2)", "Assign 0=H$1003 1=H$1002 s M\"3\" +\n"},
      // strings the engine always computes with integers: a real's str() apart
      {"call f(\"v\" + str(r))", "Assign 0=H$1007 1=H$1002 s\nCallLabel 0=M\"f\" 21=M\"v\" H$1007 +\n"},
      {"call f(str(1.5))", "CallLabel 0=M\"f\" 21=M\"1.500000\"\n"},
      {"goto (\"f\" + str(r * 2))", "Assign 0=H$1007 1=H$1002 B:2 * s\nJumpLabel 0=M\"f\" H$1007 +\n"},
      // int(...) and real(...) choose the arithmetic of every part
      {"s = int(s + str(r))", "Assign 0=H$1003 1=H$1003 H$1002 s +\n"},
  };
  for (const auto& c : cases) {
    // The label f gives the call a target that exists, and Quit marks where the tested statement's
    // instructions end.
    std::string script = std::string(kDeclarations) + c.statement + "\nQuit\n*f\n";
    Compiled r = CompileScript(script);
    ASSERT_TRUE(r.ok) << c.statement << "\n" << r.errors;
    std::string listing = Listing(r.Program(0));
    // Cuts the listing at Quit, so that just the instructions of the statement are compared,
    // including any conversions placed before it.
    EXPECT_EQ(listing.substr(0, listing.find("Quit")), c.listing) << c.statement;
  }
  // Two conversions of one statement take two variables; the next statement uses them again.
  Compiled two = CompileScript(std::string(kDeclarations) +
                               "s = str(r) + str(a) + str(b)\ns = str(r) + str(a)\n");
  ASSERT_TRUE(two.ok) << two.errors;
  // r makes both strings real, so each integer is converted apart: two hidden variables for the
  // first statement, 1007 and 1008, and one for the second, which starts again at 1007.
  EXPECT_EQ(Listing(two.Program(0)),
            "Assign 0=H$1007 1=H$1000 s\nAssign 0=H$1008 1=H$1001 s\n"
            "Assign 0=H$1003 1=H$1002 s H$1007 + H$1008 +\n"
            "Assign 0=H$1007 1=H$1000 s\nAssign 0=H$1003 1=H$1002 s H$1007 +\n");
  // A string initial value is computed with integers when the script loads: constants only,
  // converted here.
  Compiled init = CompileScript("str s = \"v\" + str(1.5) + \"/\" + str(7 / 2)\nQuit\n");
  // The value mixes a real str() with an integer one, and must still be accepted because both hold
  // constants.
  EXPECT_TRUE(init.ok) << init.errors;
}

}  // namespace
