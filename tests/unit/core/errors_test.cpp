// Error reports: template choice, the checked formatter, the once-per-process dialog, the stop
// flag, and the editor command lines of the edit button.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/engine_fixture.h"
#include "core/editor_launch.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace {

// ChooseTemplate returns Shift-JIS, while the literals here are UTF-8, so a template has to pass
// through this before it is compared with one.
std::string Utf8(const std::string& sjis) {
  std::string out;
  PlatSjisToUtf8(sjis.data(), sjis.size(), &out);
  return out;
}

// An error-text file image: header, then code + zero-terminated text entries.
std::string ErrorTextFile(const std::vector<std::pair<int32_t, std::string>>& entries) {
  // The header is 16 bytes with the entry count at offset 8, so the first entry starts at offset
  // 16.
  std::string bytes(16, '\0');
  uint32_t count = uint32_t(entries.size());
  memcpy(&bytes[8], &count, 4);
  // Entries follow one another without padding: {301000, "complete"} takes 4 + 8 + 1 = 13 bytes,
  // and the next code starts right after the zero.
  for (const auto& [code, text] : entries) {
    bytes.append(reinterpret_cast<const char*>(&code), 4);
    bytes += Sjis(text.c_str());
    bytes.push_back('\0');
  }
  return bytes;
}

void LoadTexts(const std::string& image) {
  ASSERT_EQ(SetErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), image.size()), 0);
}

using Reports = HeadlessEngine;

TEST_F(Reports, BuiltInCodesKeepTheirTextFileCodesUseTheFileOthersTheFallback) {
  const std::string fallback =
      "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
  EXPECT_EQ(Utf8(ChooseTemplate(301000)), fallback) << "before the file is loaded";
  // Code 104060 is in the file too, yet its built-in text has to win. 301000 appears twice to
  // settle which entry counts, and 301001 is left out so that it reaches the fallback.
  LoadTexts(ErrorTextFile({{104060, "file says %s"}, {301000, "script error %d"},
                           {301000, "second entry"}}));
  EXPECT_EQ(Utf8(ChooseTemplate(104060)), "[%s]ファイルが\n存在しません。");
  EXPECT_EQ(Utf8(ChooseTemplate(301000)), "script error %d") << "the first entry wins";
  EXPECT_EQ(Utf8(ChooseTemplate(301001)), fallback);
  EXPECT_NE(Utf8(ChooseTemplate(100000)).find("●zlib"), std::string::npos);
}

TEST_F(Reports, ADamagedTextFileIsReadOnlyAsFarAsItGoes) {
  std::string image = ErrorTextFile({{301000, "complete"}, {301001, "cut"}});
  // The count promises 9999 entries where two exist, so the reader has to stop at the end of the
  // image whatever the header says. The image is 16 + 13 + 8 = 37 bytes, 36 after the cut.
  uint32_t claimed = 9999;
  memcpy(&image[8], &claimed, 4);
  image.resize(image.size() - 1);  // the last text loses its terminating zero
  LoadTexts(image);
  EXPECT_EQ(Utf8(ChooseTemplate(301000)), "complete");
  EXPECT_EQ(Utf8(ChooseTemplate(301001)), "cut");
  // Ten bytes do not even hold the 16-byte header, so the image is refused.
  EXPECT_EQ(SetErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), 10), -1);
}

// A conversion that does not fit the next argument is printed as it stands and does not use that
// argument up: with 7 and 8, "%s" stays in the text, "%d" then takes the 7, and the 8 is left
// over. 2.25 under "%05.1f" gives "002.2" because the exact tie rounds to the even digit.
TEST(TemplateFormatter, ChecksEveryConversionAgainstTheArgumentPassed) {
  struct Case {
    const char* templ;
    std::vector<ReportArg> args;
    const char* expected;
  } cases[] = {
      {"[%s] line %d", {ReportArg("a.qs"), ReportArg(12)}, "[a.qs] line 12"},
      {"%s and %s", {ReportArg("one")}, "one and %s"},          // a missing argument
      {"%d", {ReportArg("text")}, "%d"},                        // the wrong kind
      {"%s %d", {ReportArg(7), ReportArg(8)}, "%s 7"},          // kept for the next conversion
      {"%05.1f|%x|%c", {ReportArg(2.25), ReportArg(255), ReportArg(65)}, "002.2|ff|A"},
      {"%I64d %lld %ld", {ReportArg(int64_t(1) << 40), ReportArg(-1), ReportArg(3)},
       "1099511627776 -1 3"},
      {"100%% %n%p", {ReportArg(1), ReportArg(2)}, "100% %n%p"},  // never performed
      {"plain", {ReportArg(1)}, "plain"},                        // extra arguments are ignored
      {"ends with %", {}, "ends with %"},
      {"%-4s|", {ReportArg("ab")}, "ab  |"},
  };
  for (const Case& c : cases) {
    char out[256];
    FormatTemplate(c.templ, c.args.data(), c.args.size(), out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.templ;
  }
  char small[8];
  ReportArg long_text("a long argument");
  // The result counts the characters written, not those the full text needs: 7 of 15 fit in 8
  // bytes beside the terminating zero.
  EXPECT_EQ(FormatTemplate("%s", &long_text, 1, small, sizeof small), 7u) << "cut to the buffer";
  EXPECT_STREQ(small, "a long ");
}

TEST_F(Reports, OnlyTheFirstReportIsShownAndAStopIsNeverCancelled) {
  ::testing::internal::CaptureStderr();
  // The three calls pass stop flags 0, 1 and 0, so the request has to appear with the second and
  // outlast the third.
  ReportError(104060, 0, "title.png");
  EXPECT_FALSE(gEngine.quitRequested);
  ReportError(104010, 1, "other.png");
  EXPECT_TRUE(gEngine.quitRequested) << "a later report still stops the game";
  ReportError(104010, 0, "third.png");
  EXPECT_TRUE(gEngine.quitRequested) << "a report with stop flag 0 does not clear the stop";
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(err, "msgbox:"), 1) << err;
  EXPECT_NE(err.find("msgbox: QALMIR Debug Info. | [title.png]ファイルが\\n存在しません。"),
            std::string::npos)
      << err;
  EXPECT_EQ(GetErrorReports().count, 3);
  EXPECT_EQ(GetErrorReports().lastCode, 104010);
  EXPECT_TRUE(gEngine.errorStopped);
}

TEST_F(Reports, AConfigurationErrorBeforeTheTextsAreLoadedShowsTheFallback) {
  ::testing::internal::CaptureStderr();
  ReportErrorPlain(901020, 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("エラー文字列の指定ミスです。"), std::string::npos) << err;
}

TEST_F(Reports, AScriptReportWithoutARunningThreadHasNoPrefixAndNoEditTarget) {
  LoadTexts(ErrorTextFile({{301000, "bad value %d"}}));
  gEngine.debugMode = 1;
  ::testing::internal::CaptureStderr();
  ReportScriptError(301000, 0, 5);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Utf8(GetErrorReports().lastText), "bad value 5");
  EXPECT_TRUE(GetErrorReports().editTargetFile.empty());
  // The bar is part of the search on purpose: a prefix in front of the text would keep it from
  // matching.
  EXPECT_NE(err.find("| bad value 5"), std::string::npos);
}

// The path holds a space and quotes to show that it stays unquoted inside one word. Programs are
// matched by file name without regard to folder or case, as the two EmEditor rows show. An unknown
// program gets the path alone, without the line.
TEST(EditorCommandLine, PatternsOfWindowsAndLinuxEditorsStayOneWordPerArgument) {
  const std::string file = "/games/my \"novel\"/main script.qs";
  struct Case {
    std::string program;
    std::vector<std::string> words;
  } cases[] = {
      {"EmEditor.exe", {"EmEditor.exe", file, "/l", "12"}},
      {"/opt/bin/emeditor.EXE", {"/opt/bin/emeditor.EXE", file, "/l", "12"}},
      {"MIW.exe", {"MIW.exe", file + "+12"}},
      {"TeraPad.exe", {"TeraPad.exe", "/jl=12", file}},
      {"/usr/bin/vim", {"/usr/bin/vim", "+12", file}},
      {"gedit", {"gedit", "+12", file}},
      {"kate", {"kate", "--line", "12", file}},
      {"code", {"code", "--goto", file + ":12"}},
      {"unknown-editor", {"unknown-editor", file}},
  };
  for (const Case& c : cases) EXPECT_EQ(EditorCommandLine(c.program, file, 12), c.words) << c.program;
}

TEST(EditorChoice, TheDesktopDefaultComesFirstThenVisualThenEditor) {
  TempDir home;
  std::filesystem::create_directories(home / "config");
  std::filesystem::create_directories(home / "data/applications");
  // The search is pointed at the temporary folder, and XDG_DATA_DIRS at a folder that was not
  // created, so that the desktop settings of the machine cannot change the result.
  ScopedEnv configHome("XDG_CONFIG_HOME", (home / "config").c_str());
  ScopedEnv dataHome("XDG_DATA_HOME", (home / "data").c_str());
  ScopedEnv dataDirs("XDG_DATA_DIRS", (home / "none").c_str());
  ScopedEnv visual("VISUAL", "nano");
  ScopedEnv editor("EDITOR", "vi");
  EXPECT_EQ(FindEditorProgram(), "nano");
  visual.Set(nullptr);
  EXPECT_EQ(FindEditorProgram(), "vi");
  WriteFile(home / "config/mimeapps.list",
            "[Added Associations]\ntext/plain=wrong.desktop;\n"
            "[Default Applications]\ntext/plain=org.example.Editor.desktop;other.desktop;\n");
  WriteFile(home / "data/applications/org.example.Editor.desktop",
            "[Desktop Entry]\nName=Editor\nExec=gedit %U\n");
  // EDITOR still says vi here, so gedit shows that the desktop default goes first. The %U
  // placeholder of the Exec line is dropped.
  EXPECT_EQ(FindEditorProgram(), "gedit");
}

}  // namespace
