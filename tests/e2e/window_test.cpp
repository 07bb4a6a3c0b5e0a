// The window commands as a game meets them in the built engine, headless: a close request the
// script answers, a script window opened, changed, read and hidden, full screen and maximise
// asked for by the script, and the errors of the window commands. Under Xvfb: a real switch to
// full screen and back, and a script window opening beside window 0 (checked with xdotool).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compiled_game.h"
#include "support/required_program.h"

namespace {

using Lines = std::vector<std::string>;

// `log(x)` in the scripts below: one message box with caption "log".
std::string Log(const std::string& expression) {
  // The expression is pasted in as script code without added quotes: Log("t") logs the variable t,
  // numbers go through str(), and a literal needs its own quotes, as in Log("\"after\"").
  return "InputDialog caption=\"log\" message=" + expression + "\n";
}

// With closeMode=0 the close at frame 5 only sets @close_request to 1 and the game keeps running.
// The loop has to wait a frame on each turn so that frames pass and the input is replayed. The
// second box shows that the script can clear the request and carry on.
TEST(Windows, AGameAnswersTheCloseBoxThroughItsCloseRequest) {
  CompiledGame game(
      "*SYSTEM_START\n"
      "WindowSet window=0 closeMode=0\n"
      "while @close_request == 0\n  Wait frames=1\nend\n" +
      Log("str(@close_request)") +
      "@close_request = 0\n" + Log("str(@close_request)") + "Quit\n");
  TempDir files;
  WriteFile(files / "input.txt", "5 close\n");
  ProgramResult run = game.Run({"--input", files / "input.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"1", "0"})) << "the close box asked; the game chose";
}

// The variable t starts as "unset" so that the empty title logged for a window not yet opened
// proves that WindowGet wrote to it. Setting a title is what creates window 2.
TEST(Windows, AScriptWindowIsOpenedChangedReadAndHidden) {
  CompiledGame game(
      "int v = 0\nstr t = \"unset\"\n*SYSTEM_START\n"
      "WindowGet window=2 result=v exists=1\n" + Log("str(v)") +
      "WindowGet window=2 result=t title=1\n" + Log("t") +
      "WindowSet window=2 title=\"sub\"\n"
      "WindowGet window=2 result=v exists=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v width=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v height=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v clientWidth=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v clientHeight=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v x=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v y=1\n" + Log("str(v)") +
      "WindowGet window=2 result=t title=1\n" + Log("t") +
      "WindowGet window=2 result=v shown=1\n" + Log("str(v)") +
      "WindowSet window=2 width=200 height=100 x=300 y=40 opacity=128\n"
      "WindowGet window=2 result=v clientWidth=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v clientHeight=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v x=1\n" + Log("str(v)") +
      "WindowGet window=2 result=v opacity=1\n" + Log("str(v)") +
      "WindowHide window=2\n"
      "WindowGet window=2 result=v shown=1\n" + Log("str(v)") +
      "WindowGet window=3 result=v active=1\n" + Log("str(v)") +
      "Quit\n");
  ProgramResult run = game.Run({});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // In script order: window 2 missing with an empty title; then, once it is created, existing,
  // four sizes of 128, position 0, 0, title "sub" and shown; then the client size 200 x 100, x 300
  // and opacity 128 after the change; then not shown once hidden. The last 0 is for window 3,
  // which was never opened, so asking about it is not an error.
  EXPECT_EQ(MessageBoxTexts(run.err),
            (Lines{"0", "", "1", "128", "128", "128", "128", "0", "0", "sub", "1", "200", "100",
                   "300", "128", "0", "0"}))
      << run.err;
}

// The script waits two frames after each request before it reads the state back. The screen width
// follows the display mode, so it changes along with the client width in full screen and returns
// to the monitor's 1920 afterwards.
TEST(Windows, TheScriptSwitchesToFullScreenAndBack) {
  CompiledGame game(
      "int v = 0\n*SYSTEM_START\n"
      "WindowSet window=0 fullscreen=1\nWait frames=2\n" + Log("str(@screen_width)") +
      "WindowGet window=0 result=v fullscreen=1\n" + Log("str(v)") +
      "WindowGet window=0 result=v clientWidth=1\n" + Log("str(v)") +
      "WindowSet window=0 fullscreen=0\nWait frames=2\n" + Log("str(@screen_width)") +
      "WindowGet window=0 result=v fullscreen=1\n" + Log("str(v)") +
      "WindowGet window=0 result=v clientWidth=1\n" + Log("str(v)") +
      "Quit\n");
  ProgramResult run = game.Run({});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A 640 x 480 game on a 1920 x 1080 monitor: the smallest 16:9 mode that holds it.
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"1280", "1", "1280", "1920", "0", "640"}))
      << run.err;
}

// The same maximize=1 is sent twice: the first maximises the window and the second restores it to
// the game's 640, so the setting acts as a toggle and not as a state.
TEST(Windows, TheScriptMaximisesAndRestoresWindowZero) {
  CompiledGame game(
      "int v = 0\n*SYSTEM_START\n"
      "WindowSet window=0 maximize=1\nWait frames=2\n"
      "WindowGet window=0 result=v maximized=1\n" + Log("str(v)") +
      "WindowGet window=0 result=v clientWidth=1\n" + Log("str(v)") +
      "WindowSet window=0 maximize=1\nWait frames=2\n"
      "WindowGet window=0 result=v maximized=1\n" + Log("str(v)") +
      "WindowGet window=0 result=v clientWidth=1\n" + Log("str(v)") +
      "Quit\n");
  ProgramResult run = game.Run({});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(MessageBoxTexts(run.err), (Lines{"1", "1914", "0", "640"})) << run.err;
}

// One failing script: what labels the case in a test failure, line is the single statement to run,
// and message is text that must occur somewhere in the error output.
struct ErrorCase {
  const char* what;
  const char* line;
  const char* message;
};

// Each case compiles and runs a game of its own, because an error ends the run. The box after the
// faulty line is the proof that nothing else was executed.
TEST(Windows, WindowCommandErrorsStopTheGameWithTheirMessage) {
  const ErrorCase cases[] = {
      {"a new window without a title", "WindowSet window=1 opacity=10",
       "WindowSet: a new window needs a title."},
      {"hiding window 0", "WindowHide window=0",
       "WindowHide: window = 0; window 0 cannot be hidden."},
      {"window 0 behind itself", "WindowSet window=0 zOrder=3",
       "A window setting is out of range."},
      {"window 0 closing only itself", "WindowSet window=0 closeMode=3",
       "A window setting is out of range."},
      {"a root layer that does not exist", "WindowSet window=1 title=\"a\" root=\":/nothing\"",
       "WindowSet: [nothing] does not exist."},
      {"a drag layer in a folder that does not exist",
       "WindowSet window=0 dragLayer=\":/missing/handle\"", "The folder [missing] does not exist."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    CompiledGame game(std::string("*SYSTEM_START\n") + c.line + "\n" + Log("\"after\"") + "Quit\n");
    ProgramResult run = game.Run({});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(MessageBoxTexts(run.err).empty()) << "the game stopped at the error";
  }
}

// This run leaves out --headless so that a real window exists for xdotool to measure. The display
// decides the full-screen size here, so 1280 x 1024 is expected instead of the mode the headless
// run picks.
TEST(Windows, RealFullScreenAndAScriptWindowUnderXvfb) {
  QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");
  QALMIR_REQUIRE_PROGRAM(xdotool, "xdotool");
  // Full screen for two seconds, windowed again, then a script window titled "sub window".
  CompiledGame game(
      "*SYSTEM_START\n"
      "Wait frames=60\n"
      "WindowSet window=0 fullscreen=1\nWait frames=120\n"
      "WindowSet window=0 fullscreen=0\nWait frames=60\n"
      "WindowSet window=1 title=\"sub window\" width=200 height=150\n"
      "Wait frames=100000\n");
  // The shell polls the geometry of the engine's window (xdotool) until it covers the screen,
  // then until it is 640 x 480 again, then finds the second window by its title; each wait gives
  // up after 30 s.
  XvfbEngineRun drive;
  drive.xvfbRun = xvfbRun;
  drive.xdotool = xdotool;
  // The script ends in a very long wait to keep the second window open while the shell looks for
  // it, and the frame limit is what ends the engine.
  drive.engineArgs = {"--frames", "3000", game.game.path};
  // The dummy audio driver lets SDL start without a sound device.
  drive.env = {"SDL_AUDIODRIVER=dummy"};
  // The literals join into one line of shell, so every command needs its semicolon. size() puts
  // the geometry on one line so that grep can match width and height together. waitfor allows 600
  // tries of 0.05 s and gives up early once the engine has exited. The order of the waits matters:
  // 640 x 480 proves the return to a window only after the full-screen size was seen.
  drive.script =
      " size() { \"$xdo\" getwindowgeometry --shell \"$1\" | tr '\\n' ' '; };"
      " waitfor() {"
      "   tries=0;"
      "   until size \"$id\" | grep -q \"$1\"; do"
      "     tries=$((tries + 1));"
      "     if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then"
      "       echo \"never saw $1; last: $(size \"$id\")\" >&2; return 1;"
      "     fi;"
      "     sleep 0.05;"
      "   done;"
      "   echo \"saw $1\";"
      " };"
      " steps() {"
      "   id=$(\"$xdo\" search --sync --onlyvisible --pid $pid | head -n 1) &&"
      "   waitfor 'WIDTH=640 HEIGHT=480' &&"
      "   waitfor 'WIDTH=1280 HEIGHT=1024' &&"
      "   waitfor 'WIDTH=640 HEIGHT=480' &&"
      "   sub=$(timeout 30 \"$xdo\" search --sync --onlyvisible --name 'sub window' | head -n 1) &&"
      "   echo \"sub: $(size \"$sub\")\";"
      " }";
  ProgramResult run = RunEngineUnderXvfb(drive);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("saw WIDTH=1280 HEIGHT=1024"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sub: "), std::string::npos) << run.out;
  // The "sub: " line is printed whatever the title search returned, so the size on it is what
  // shows that the window opened as the script asked.
  EXPECT_NE(run.out.find("WIDTH=200 HEIGHT=150"), std::string::npos) << run.out;
}

}  // namespace
