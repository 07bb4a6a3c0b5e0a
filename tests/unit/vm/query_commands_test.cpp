// The query commands run by compiled scripts: VarInfo's questions (type, dimensions, the first
// character's kind, the character count, the search) and its errors; RegistryGet over the
// registry file of tests/fixtures/registry.
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "support/run_program.h"
#include "support/scoped_state.h"
#include "vm_fixture.h"

namespace {

// Scripts end by waiting: the SYSTEM thread must not run off the end of its script.
const std::string kIdle = "loop\n  Wait frames=1\nend\n";

class VarInfoCommand : public VmTest {};

TEST_F(VarInfoCommand, AnswersEveryQuestionAboutAVariableAndItsTexts) {
  struct Case {
    const char* args;  // after "VarInfo result=out[k] "
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {"source=a[] type", 1},
      {"source=f[] type", 2},
      {"source=text type", 3},
      {"source=m[] dimCount", 2},
      {"source=scalar dimCount", 0},
      {"source=m[] dim0", 2},
      {"source=m[] dim1", 3},
      {"source=m[] dim2", 0},
      {"source=text charKind", 1},
      {"source=wide charKind", 2},
      {"source=text length", 3},  // "a", a two-byte character, "b": four bytes
      {"source=t[1] length", 2},  // the element the source names
      {"source=wide length dimCount", 0},  // the lowest question id decides
      {"source=a[] find findInt=7", 1},
      {"source=a[] find findInt=7 from=2", 2},
      {"source=a[] find findInt=7 from=3", -1},
      {"source=a[] find findInt=5 from=4294967295", 0},  // low 32 bits -1: nothing before 0
      {"source=a[] find findInt=8", -1},
      {"source=scalar find findInt=7", -1},  // a scalar's first size is 0
      {"source=f[] find findReal=7", 1},
      {"source=t[] find findText=\"bc\"", 1},
      {"source=t[] find findText=\"b\"", -1},
      {"source=m[] find findInt=9", -1},  // only the first dimension's 2 elements are searched
      {"source=m[] find findInt=4", 1},
  };
  std::string script =
      "int a[3]\nreal f[2]\nstr t[3]\nint m[2, 3]\nint scalar = 7\nstr text = \"aあb\"\n"
      "str wide = \"あa\"\nint out[" + std::to_string(cases.size()) + "] = -9\nreal r = 0\n"
      "*SYSTEM_START\n"
      "a[0] = 5\na[1] = 7\na[2] = 7\nf[0] = 1.5\nf[1] = 7\nt[0] = \"a\"\nt[1] = \"bc\"\n"
      "t[2] = \"bc\"\nm[0, 1] = 4\nm[1, 0] = 9\n"
      "VarInfo source=text length result=r\n";
  for (size_t k = 0; k < cases.size(); ++k)
    script += "VarInfo result=out[" + std::to_string(k) + "] " + cases[k].args + "\n";
  ASSERT_EQ(StartScript(script + kIdle), 0);
  Passes(1);
  EXPECT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  for (size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(IntVar(7, int64_t(k)), cases[k].expected) << cases[k].args;
  EXPECT_EQ(RealVar(8), 3.0) << "a real destination receives the answer converted";
}

TEST_F(VarInfoCommand, TextQuestionsRefuseAnEmptyTextAndANonStringVariable) {
  struct Case {
    const char* args;
    int code;
  } cases[] = {
      {"source=empty charKind", kErrTextEmpty},
      {"source=n charKind", kErrNotString},
      {"source=n length", kErrNotString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(StartScript(std::string("str empty = \"\"\nint n = 1\nint out = -9\n*SYSTEM_START\n"
                                      "VarInfo result=out ") +
                          c.args + "\nout = 5\n"),
              0);
    Passes(1);
    EXPECT_EQ(LastError(), c.code);
    EXPECT_EQ(IntVar(2), -9) << "nothing written, and the game stops after the command";
    if (c.code == kErrTextEmpty) {
      EXPECT_NE(GetErrorReports().lastText.find("VarInfo: charKind"), std::string::npos)
          << GetErrorReports().lastText;
    }
    TearDown();
    SetUp();
  }
}

class RegistryCommand : public VmTest {
 protected:
  ScopedEnv config{"XDG_CONFIG_HOME", QALMIR_FIXTURES_DIR "/registry"};
};

TEST_F(RegistryCommand, ReadsValuesOfTheRegistryFileIntoVariablesOfEveryType) {
  ASSERT_EQ(StartScript(R"(str v[9] = "keep"
int n[3] = 7
real r = 2.5
*SYSTEM_START
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" value="InstallPath" result=v[0]
RegistryGet key="HKEY_CURRENT_USER/Software/qalmir test/GAME" value="installpath" result=v[1]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" result=v[2]
RegistryGet key="hkey_current_user\\Software\\Qalmir Test\\Game" value="InstallPath" result=v[3]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" value="Missing" result=v[4]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" value="Player" result=v[5]
RegistryGet key="HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor" value="Version" result=v[6]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" value="Padded" result=v[7]
RegistryGet key="Software\\Qalmir Test\\Game" value="InstallPath" result=v[8]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" value="InstallPath" result=n[0]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" value="Missing" result=n[1]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Nowhere" value="InstallPath" result=n[2]
RegistryGet key="HKEY_CURRENT_USER\\Software\\Qalmir Test\\Game" value="Missing" result=r
)" + kIdle),
            0);
  Passes(1);
  EXPECT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  const std::vector<std::string> texts = {
      "C:\\Games\\Qalmir Test",
      "C:\\Games\\Qalmir Test",  // slashes separate keys too; names match in any ASCII case
      "the default value",       // no value name: the key's default value
      "keep",                    // the root's name is matched exactly: nothing is written
      "",                        // a missing value empties a string
      "\x96\xbc\x91\x4f",        // the file's UTF-8 arrives in Shift-JIS
      "1.5",
      "  two spaces  ",
      "keep",  // no root prefix at all
  };
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(StrVar(0, int64_t(k)), texts[k]) << k;
  EXPECT_EQ(IntVar(1, 0), 7) << "a number stays when the value exists";
  EXPECT_EQ(IntVar(1, 1), 0) << "and becomes 0 when it does not";
  EXPECT_EQ(IntVar(1, 2), 0);
  EXPECT_EQ(RealVar(2), 0.0);
}

TEST_F(RegistryCommand, WithoutARegistryFileEveryValueIsMissing) {
  TempDir empty;
  config.Set(empty.path.c_str());
  ASSERT_EQ(StartScript("str s = \"keep\"\nint n = 7\n*SYSTEM_START\n"
                        "RegistryGet key=\"HKEY_CURRENT_USER\\\\Software\\\\Qalmir Test\\\\Game\" "
                        "value=\"InstallPath\" result=s\n"
                        "RegistryGet key=\"HKEY_CURRENT_USER\\\\Software\" result=n\n" +
                        kIdle),
            0);
  Passes(1);
  EXPECT_EQ(StrVar(0), "");
  EXPECT_EQ(IntVar(1), 0);
  EXPECT_EQ(ErrorCount(), 0);
}

}  // namespace
