// The files around the programs: project header, script list, game configuration, initial
// values and error texts, each decoded by the test reader.
#include <gtest/gtest.h>

#include <set>

#include "compile_support.h"
#include "support/run_program.h"

namespace {

// The printf conversions of a template, in order ("s d lld"); "?" for any other conversion.
std::string Conversions(const std::string& t) {
  std::string list;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    // A start of i + 1 equal to size() is valid for compare and gives an empty range, so a '%' at
    // the very end matches nothing and becomes "?". "%%" takes no argument and becomes the empty
    // string. A width or flag is not accepted: "%5d" gives "?".
    std::string c = t.compare(i + 1, 3, "lld") == 0 ? "lld"
                    : i + 1 < t.size() && (t[i + 1] == 'd' || t[i + 1] == 's') ? t.substr(i + 1, 1)
                    : t.compare(i + 1, 1, "%") == 0 ? "" : "?";
    // Moves to the last character of the conversion, and the loop's ++i then steps past it.
    // Without the skip for "%%", its second '%' would start a new conversion, and "%%d" would
    // wrongly yield "d". After "?" nothing is skipped, so scanning resumes right behind the '%'.
    i += c.empty() ? 1 : c == "?" ? 0 : c.size();
    if (c.empty()) continue;
    if (!list.empty()) list += ' ';
    list += c;
  }
  return list;
}

// The tests below rely on the numbers these seven variables get. The globals of boot.qs come
// first: score 1000, ratio 1001, board 1002. The locals follow in program order: greeting 1003,
// seen of a.qs 1004, ratio2 1005, seen of chapters/one.qs 1006. Adding or moving a declaration
// shifts them.
const std::map<std::string, std::string> kProject = {
    {"project.qsp", "# the test game\n"
                    "title = \"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 Game\"\n"
                    "width = 800\n"
                    "height = 600\n"
                    "show_after_first_frame = no\n"
                    "image_order = jpg, png\n"
                    "sound_order = wav, ogg\n"
                    "frame_thread = yes\n"
                    "debug = yes\n"
                    "sound = no\n"
                    "resizable = yes\n"
                    "window_frame = tool\n"
                    "start = boot.qs\n"
                    "project_value = -7\n"},
    {"boot.qs", "global int score = 12\n"
                "local str greeting = \"hi\" + str(3)\n"
                "real ratio = 1 / 4\n"
                "int board[3, 4] = -5\n"
                "goto story\n"},
    {"chapters/one.qs", "local int seen\n*story\n"},
    {"a.qs", "local int seen\nlocal real ratio2 = 2 * 1.5\n"},
};

TEST(Files, ProjectHeaderCountsTheVariablesAndCarriesTheProjectValue) {
  Compiled c = CompileFiles(kProject);
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::ProjectHeader h;
  std::string why;
  ASSERT_TRUE(qbn::ReadProjectHeader(c.File("qsbin/qst.qbn"), &h, &why)) << why;
  EXPECT_EQ(h.version, 452);
  // The count reaches up to the highest number in use. The numbers below 1000 belong to system
  // variables and count even when no script mentions them, so seven script variables give 1006.
  EXPECT_EQ(h.varCount, 999 + 7) << "variables 1000..1006";
  EXPECT_EQ(h.value, -7);

  // h still holds 1006 from the first read, so the 999 below has to come from this second header.
  Compiled bare = CompileScript("Quit\n");
  ASSERT_TRUE(qbn::ReadProjectHeader(bare.File("qsbin/qst.qbn"), &h, &why)) << why;
  EXPECT_EQ(h.varCount, 999) << "the system variables alone";
}

TEST(Files, ScriptListStartsWithTheStartScriptAndNamesTheOthersInPathOrder) {
  Compiled c = CompileFiles(kProject);
  ASSERT_TRUE(c.ok) << c.errors;
  std::vector<qbn::ScriptEntry> list;
  std::string why;
  ASSERT_TRUE(qbn::ReadScriptList(c.File("qsbin/qst_list.qbn"), &list, &why)) << why;
  ASSERT_EQ(list.size(), 3u);
  // boot.qs is number 0 because the project names it as the start script, although a.qs sorts
  // before it. The same numbers select a program in c.Program and name the owner of a local
  // variable in the initial values.
  EXPECT_EQ(list[0].number, 0);
  EXPECT_EQ(list[0].name, "boot.qs");
  EXPECT_EQ(list[1].number, 1);
  EXPECT_EQ(list[1].name, "a.qs");
  EXPECT_EQ(list[2].number, 2);
  // The source path is written with '/', while the list stores the separator as a backslash.
  EXPECT_EQ(list[2].name, "chapters\\one.qs");
  for (int n = 0; n < 3; ++n) EXPECT_FALSE(c.Program(n).code.empty());
  // An exact count, so an output file that is added or dropped shows up here.
  EXPECT_EQ(c.files.size(), 10u) << "seven files and three programs";
}

TEST(Files, GameConfigurationComesFromTheProjectFile) {
  Compiled c = CompileFiles(kProject);
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::GameConfig g;
  std::string why;
  ASSERT_TRUE(qbn::ReadGameConfig(c.File("qsbin/qscfg.qbn"), &g, &why)) << why;
  EXPECT_EQ(g.width, 800);
  EXPECT_EQ(g.height, 600);
  EXPECT_EQ(g.showAfterFirstFrame, 0);
  // The order is a row of format numbers padded with zeros. Formats count from 1 in the order png,
  // bmp, jpg, gif, so "jpg, png" becomes 3, 1. The explicit length 8 is needed because the literal
  // would otherwise end at its first zero byte.
  EXPECT_EQ(std::string(g.imageOrder, g.imageOrder + 8), std::string("\3\1\0\0\0\0\0\0", 8));
  // Sound formats have their own numbering: ogg is 1 and wav is 2, so "wav, ogg" becomes 2, 1.
  EXPECT_EQ(std::string(g.soundOrder, g.soundOrder + 4), std::string("\2\1\0\0", 4));
  EXPECT_EQ(g.frameThread, 1);
  EXPECT_EQ(g.debugMode, 1);
  EXPECT_EQ(g.soundEnabled, 0);
  EXPECT_EQ(g.resizableFrame, 1);
  EXPECT_EQ(g.windowFrame, 2);
  // project.qsp is written in UTF-8, where the three katakana take nine bytes; in the
  // configuration they take six.
  EXPECT_EQ(g.title, "\x83\x65\x83\x58\x83\x67 Game") << "Shift-JIS";

  // The defaults checked here all differ from the values in kProject, and g is reused, so a field
  // the reader left untouched would still show the old value, such as width 800.
  Compiled bare = CompileScript("Quit\n");
  ASSERT_TRUE(qbn::ReadGameConfig(bare.File("qsbin/qscfg.qbn"), &g, &why)) << why;
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 480);
  EXPECT_EQ(g.showAfterFirstFrame, 1);
  EXPECT_EQ(std::string(g.imageOrder, g.imageOrder + 4), std::string("\1\2\3\4", 4));
  EXPECT_EQ(std::string(g.soundOrder, g.soundOrder + 2), std::string("\1\2", 2));
  EXPECT_EQ(g.soundEnabled, 1);
  EXPECT_EQ(g.windowFrame, 1);
  EXPECT_EQ(g.title, "QALMIR");
}

TEST(Files, ProjectFileMistakesAreReportedWithTheirPlace) {
  // Two checks guard the sizes. The number itself must lie in 0..8192 and is reported at the value
  // (column 10 for height), then the lower limit of 128 is reported at the key (column 1). Zero
  // passes both but needs its partner to be zero too, so "width = 0" fails against the default
  // height.
  const struct {
    std::string line;
    // A part of the expected message. The text for none.qs ends in a newline to prove that no
    // suggestion follows, while mian.qs, with two letters swapped, is close enough to main.qs to
    // get one.
    const char* error;
  } cases[] = {
      {"width = 127", "game/project.qsp:1:1: width must lie in 128..8192"},
      {"height = 8193", "game/project.qsp:1:10: expected a whole number in 0..8192"},
      {"width = 0", "width and height must both be 0"},
      {"title = \"" + std::string(129, 'x') + "\"", "title is 129 bytes in Shift-JIS"},
      {"sound = maybe", "game/project.qsp:1:9: expected yes or no"},
      {"image_order = png, tga", "'tga' is not one of png, bmp, jpg, gif"},
      {"image_order = png, png", "'png' is listed twice"},
      {"window_frame = round", "window_frame is none, normal or tool"},
      {"colour = red", "game/project.qsp:1:1: unknown project setting 'colour'"},
      {"title", "game/project.qsp:1:1: expected 'key = value'"},
      {"start = none.qs", "game/project.qsp:1:9: start script none.qs does not exist\n"},
      {"start = mian.qs", "1:9: start script mian.qs does not exist (did you mean 'main.qs'?)"},
  };
  for (const auto& c : cases) {
    // main.qs is valid, so the project line is the sole cause of the failure.
    Compiled r = CompileFiles({{"project.qsp", c.line + "\n"}, {"main.qs", "Quit\n"}});
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.line << "\n" << r.errors;
  }
  // The title limit from its accepted side: 128 one-byte characters pass, while 129 are refused in
  // the table above.
  Compiled title128 = CompileFiles(
      {{"project.qsp", "title = \"" + std::string(128, 'x') + "\"\n"}, {"main.qs", "Quit\n"}});
  EXPECT_TRUE(title128.ok) << title128.errors;
  Compiled desktop =
      CompileFiles({{"project.qsp", "width = 0\nheight = 0\n"}, {"main.qs", "Quit\n"}});
  EXPECT_TRUE(desktop.ok) << desktop.errors;
}

TEST(Files, InitialValuesDeclareSystemAndScriptVariables) {
  Compiled c = CompileFiles(kProject);
  ASSERT_TRUE(c.ok) << c.errors;
  std::vector<qbn::InitialValue> values;
  std::string why;
  ASSERT_TRUE(qbn::ReadInitialValues(c.File("qsbin/qsv.qbn"), &values, &why)) << why;
  std::map<int, qbn::InitialValue> byNumber;
  for (const qbn::InitialValue& v : values) {
    // emplace keeps the first entry and returns false for a repeated number, so a duplicate fails
    // here instead of silently replacing a value.
    EXPECT_TRUE(byNumber.emplace(v.number, v).second) << "one entry per variable " << v.number;
  }
  // System variables record their type and size so that the engine reads them correctly.
  const struct {
    // Types are 1 for int, 2 for real and 3 for str. Empty dims mean a single value, so {10, 2,
    // {}} is one real and {0, 1, {16}} an array of 16 ints.
    int number, type;
    std::vector<int32_t> dims;
  } system[] = {{0, 1, {16}},  {1, 1, {5}},  {10, 2, {}},  {12, 3, {9}},  {14, 3, {65536}},
                {50, 1, {11}}, {51, 2, {11}}, {52, 3, {11}}, {93, 3, {}},   {109, 1, {1024}},
                {112, 1, {}},  {240, 1, {}},  {373, 1, {}},  {507, 1, {}},  {512, 1, {512}}};
  for (const auto& s : system) {
    // This must come before byNumber[...], which would insert a default entry for a missing
    // number.
    ASSERT_TRUE(byNumber.count(s.number)) << s.number;
    const qbn::InitialValue& v = byNumber[s.number];
    EXPECT_EQ(v.scope, 1) << s.number;
    EXPECT_EQ(v.type, s.type) << s.number;
    EXPECT_EQ(v.dims, s.dims) << s.number;
    if (v.type == 3) {
      EXPECT_EQ(qbn::Disassemble(v.stringExpr), "M\"\"") << s.number;
    }
  }
  // Script variables: globals of every script first, then each script's own.
  const qbn::InitialValue& score = byNumber[1000];
  // Scope 1 is global and 2 is local; for a local, the program field names the script that owns
  // it.
  EXPECT_EQ(score.scope, 1);
  EXPECT_EQ(score.type, 1);
  EXPECT_EQ(score.intValue, 12);
  const qbn::InitialValue& ratio = byNumber[1001];
  EXPECT_EQ(ratio.type, 2);
  // Integer division would make 1 / 4 zero. 0.25 has an exact binary form, so comparing with
  // EXPECT_EQ is sound.
  EXPECT_EQ(ratio.realValue, 0.25) << "a real variable's value is computed in real arithmetic";
  const qbn::InitialValue& board = byNumber[1002];
  EXPECT_EQ(board.dims, (std::vector<int32_t>{3, 4}));
  // The entry keeps the shape {3, 4} and the one value from the source.
  EXPECT_EQ(board.intValue, -5);
  const qbn::InitialValue& greeting = byNumber[1003];
  EXPECT_EQ(greeting.scope, 2);
  EXPECT_EQ(greeting.program, 0);
  EXPECT_EQ(greeting.type, 3);
  // A string's initial value is stored as a postfix expression, not as a finished text: push "hi",
  // push 3, convert it with s, then join with +.
  EXPECT_EQ(qbn::Disassemble(greeting.stringExpr), "M\"hi\" B:3 s +");
  EXPECT_EQ(byNumber[1004].scope, 2);
  EXPECT_EQ(byNumber[1004].program, 1) << "a.qs's seen";
  EXPECT_EQ(byNumber[1005].realValue, 3.0);
  EXPECT_EQ(byNumber[1006].program, 2) << "chapters/one.qs's seen";
  // count does not insert, so it can show that 1006 is the last script variable.
  EXPECT_EQ(byNumber.count(1007), 0u);
}

TEST(Files, RefusedDeclarations) {
  // The element limit applies to the product as well as to each size: 1000 * 4001 = 4001000 is
  // refused at the name, although both sizes are within range by themselves. A bad single size is
  // reported at the size instead.
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"int a\nint a\n", "2:5: 'a' is already declared at game/main.qs:1"},
      {"int a\nlocal str a\n", "2:11: 'a' is already declared"},
      {"int LayerSet\n", "1:5: 'LayerSet' is the name of a command"},
      {"int if\n", "1:5: 'if' is a reserved word"},
      {"int a[0]\n", "1:7: a dimension size must lie in 1..4000000"},
      {"int a[1000, 4001]\n", "1:5: 'a' would hold more than 4000000 elements"},
      {"int n\nint a[n]\n", "2:7: a dimension size must be a constant number"},
      {"int a[1,1,1,1,1,1,1,1,1]\n", "a variable has at most 8 dimensions"},
      {"int n\nint a = n\n", "2:9: an initial value must be a constant"},
      {"str s = 5\n", "1:9: a string variable needs a string"},
      {"int a = \"x\"\n", "1:9: a numeric variable needs a number"},
      {"int a[]\n", "give the size of each dimension"},
  };
  for (const auto& c : cases) {
    Compiled r = CompileScript(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.source << "\n" << r.errors;
  }
  // A declaration with errors still declares its name, so its uses report nothing more.
  Compiled once = CompileScript("int a[0]\na[1] = 2\n");
  EXPECT_EQ(CountOf(once.errors, "\n"), 1) << once.errors;
  // Exactly 4000000 elements, the largest size accepted.
  Compiled big = CompileScript("int a[1000, 4000]\n");
  EXPECT_TRUE(big.ok) << big.errors;
}

TEST(Files, ErrorTextsHoldATemplatePerCodeWithTheArgumentsItIsReportedWith) {
  Compiled c = CompileScript("Quit\n");
  ASSERT_TRUE(c.ok) << c.errors;
  std::vector<qbn::ErrorEntry> entries;
  std::string why;
  ASSERT_TRUE(qbn::ReadErrorTexts(c.File("qsbin/qse.qbn"), &entries, &why)) << why;
  std::map<uint32_t, std::string> byCode;
  for (const qbn::ErrorEntry& e : entries) {
    EXPECT_TRUE(byCode.emplace(e.code, e.text).second) << "code " << e.code << " twice";
    EXPECT_FALSE(e.text.empty());
    // Only the conversions the reports pass: %s, %d and %lld.
    EXPECT_EQ(Conversions(e.text).find('?'), std::string::npos) << e.code << ": " << e.text;
  }
  // The conversions of each template, in order, against the arguments of its report.
  const struct {
    // The order matters as much as the kinds, because printf takes its arguments by position: a %d
    // where the report passes a string would misread it. An empty list stands for a report without
    // arguments.
    uint32_t code;
    const char* conversions;
  } want[] = {
      {101000, "s s lld d d"}, {101010, "s s"},   {101020, "s s lld"}, {101210, "s s lld d"},
      {101220, "s s lld"},     {101300, "s s s"}, {101600, "s s d"},   {100310, "s d d s d d"},
      {101400, "s s"},         {102140, "s s d s"}, {102170, "s s d"},  {104100, "s s"},
      {104130, "d"},           {108180, "s"},     {100230, "s"},       {900050, ""},
      {107010, ""},            {160010, ""},      {105000, ""},        {101100, "d"},
  };
  for (const auto& w : want) {
    ASSERT_TRUE(byCode.count(w.code)) << w.code;
    const std::string& t = byCode[w.code];
    std::string list = Conversions(t);
    EXPECT_EQ(list, w.conversions) << w.code << ": " << t;
  }
  // Every code the engine reports has a template (the built-in ones included).
  for (uint32_t code : {100010u, 100030u, 100091u, 101140u, 101150u, 101250u, 101420u, 102000u,
                        104060u, 108010u, 108120u, 108210u, 110200u, 120020u, 900030u,
                        900070u, 901000u, 901020u, 901040u})
    EXPECT_TRUE(byCode.count(code)) << code;
}

}  // namespace
