// Clipboard, dialogs and the Flash stand-in in a compiled game on the headless desktop: the
// clipboard round trip with its reading rules, the text-input box and its answer, and the
// player that keeps its settings but never plays.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "services/system_commands.h"
#include "unit/vm/script_window_fixture.h"

namespace {

// Runs short scripts in a headless window and checks what they leave behind: variables, error
// reports, captured stderr, the clipboard and the quit flag. Run takes the declarations first and
// the commands second; StrVar and IntVar then find a variable by its place among the declarations.
// Where a script should succeed, the error count is asserted before its variables are looked at.
class SystemCommands : public ScriptWindowTest {};

// Script strings come back in Shift-JIS while the literals here are UTF-8, so expected text is
// converted first.
std::string Sjis(const char* utf8) {
  std::string out;
  PlatUtf8ToSjis(utf8, strlen(utf8), &out);
  return out;
}

TEST_F(SystemCommands, TheClipboardKeepsTextAndReadsItBackWithoutControlBytes) {
  // The variable starts as "before" to tell a read that stores nothing from one that stores an
  // empty string.
  Run("str got = \"none\"\nstr empty = \"before\"\n",
      "ClipboardGet get=1 result=empty\n"
      "ClipboardSet set=1 text=\"日本語\\tand\\nlines\"\n"
      "ClipboardGet get=1 result=got\n",
      3);
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(StrVar(1), "before") << "an empty clipboard reads nothing";
  EXPECT_EQ(StrVar(0), Sjis("日本語andlines"));
  std::string held;
  ASSERT_TRUE(PlatGetClipboardText(&held));
  EXPECT_EQ(held, Sjis("日本語\tand\nlines")) << "the clipboard itself holds the whole text";
}

TEST_F(SystemCommands, ClipboardReadsStopAt1024BytesOnACharacterBoundary) {
  // The single byte puts the two-byte characters at odd offsets: 1 + 2 * 511 = 1023, and the next
  // one would end at 1025.
  std::string text = "a";
  for (int i = 0; i < 600; ++i) text += "\x82\xa0";  // あ
  ASSERT_EQ(PlatSetClipboardText(text.c_str()), 0);
  Run("str got = \"\"\n", "ClipboardGet get=1 result=got\n");
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_EQ(StrVar(0), text.substr(0, 1023)) << "the character that would cross 1024 is left out";
}

TEST_F(SystemCommands, TheHeadlessInputBoxKeepsItsInitialTextCutToTheLimit) {
  testing::internal::CaptureStderr();
  Run("str name = \"\"\nint ok = 0\n",
      "InputDialog caption=\"名前\" message=\"Your name?\" inputBox=1 initial=\"Alexandra\" "
      "maxLength=4 input=name result=ok\n");
  // Ends the capture before the first ASSERT, which could otherwise return with stderr still
  // redirected.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_NE(err.find("msgbox: 名前 | Your name?"), std::string::npos) << err;
  EXPECT_EQ(StrVar(0), "Alex");
  EXPECT_EQ(IntVar(1), 1) << "only OK ends the box";
}

TEST_F(SystemCommands, FlashKeepsItsSettingsButNeverPlays) {
  // The script asks for Movie.swf, so the lookup must ignore case.
  WriteFile(game_ / "movie.swf", "FWS");
  testing::internal::CaptureStderr();
  Run("int r[8]\n",
      "FlashOpen movie=\"Movie.swf\" x=10 create=1 user=5\n"
      "FlashOpen x+=5 width*=2\n"
      "FlashGet x=1 result=r[0]\n"
      "FlashGet width=1 result=r[1]\n"
      "FlashGet height=1 result=r[2]\n"
      "FlashGet playing=1 result=r[3]\n"
      "FlashGet user=1 result=r[4]\n"
      "FlashGet frames=1 result=r[5]\n");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(ErrorCount(), 0) << GetErrorReports().lastText;
  EXPECT_NE(err.find("ATL.DLLが見つかりませんでした。"), std::string::npos) << err;
  // x is 10 + 5 and the width is doubled; the user value reads 0 although FlashOpen was given 5.
  const int64_t expected[] = {15, 2 * kWidth, kHeight, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(IntVar(0, i), expected[i]) << i;
}

TEST_F(SystemCommands, AFlashMovieMustBeALooseFile) {
  // The game folder gets no such file here, and the error must also ask the engine to quit.
  Run("", "FlashOpen movie=\"none.swf\"\n");
  EXPECT_EQ(LastError(), 104060);
  EXPECT_TRUE(gEngine.quitRequested);
}

}  // namespace
