// The window procedure of the display windows, driven by replayed input: the close modes with
// the quit confirmation, the system commands the scripts may answer, keys that never open a
// menu, menu commands, caption double-clicks and the limit of one drop.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "unit/app/replay_engine.h"
#include "gfx/renderer.h"
#include "platform/backend.h"
#include "vm/interpreter.h"
#include "vm/variables.h"

namespace {

using WindowMessages = ReplayEngine;

// Counted in captured stderr to tell how often the quit box was opened.
const char kQuitQuestion[] = "msgbox: test game | 終了します。よろしいですか？";

TEST_F(WindowMessages, CloseModeOneWithNoKeepsTheGameRunningWithEveryFrameAndPass) {
  PlatOptions options;
  // The answer is fixed before the start, so the message box returns at once instead of waiting
  // for a player.
  options.answer = "no";
  Start("4 close\n", options);
  // The window record exists only after Start, and the mode must be in place before the close
  // event of frame 4 arrives.
  gEngine.windows[0]->closeMode = 1;
  testing::internal::CaptureStderr();
  Frames(8);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(err, kQuitQuestion), 1) << err;
  EXPECT_FALSE(gEngine.quitRequested);
  EXPECT_FALSE(gEngine.framePaused) << "frames run again once the box is answered";
  EXPECT_NE(gEngine.windows[0]->hwnd, nullptr);
  // Eight calls give eight frames even though the box opened during one of them.
  EXPECT_EQ(gEngine.framesRun, 8u);
  EXPECT_EQ(gEngine.interpreterPassCount, 8u) << "one interpreter pass per frame, none lost";
  EXPECT_EQ(gInput.closeRequest, 0);
}

TEST_F(WindowMessages, TheQuitQuestionShowsAHiddenCursorBeforeItAsks) {
  PlatOptions options;
  options.answer = "no";
  // A key hides the cursor 2.5 s (150 frames) later; the close box is pressed at frame 200.
  Start("1 move 100 100\n2 key-down 0x20\n3 key-up 0x20\n200 close\n", options);
  gEngine.windows[0]->closeMode = 1;
  testing::internal::CaptureStderr();
  // The key goes down at frame 2, so the cursor is hidden from about frame 152 and has long been
  // gone by frame 199.
  Frames(199);
  EXPECT_FALSE(PlatIsCursorShown());
  // Dispatch delivers the close of frame 200 without running the frame, so the cursor can only
  // have been shown again by the closing path itself.
  ASSERT_TRUE(Dispatch());  // the box opens and is answered; no frame has run since
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(PlatIsCursorShown()) << "the player can click the box";
  EXPECT_EQ(gInput.cursorVisible, 1);
}

TEST_F(WindowMessages, CloseModeOneWithYesQuits) {
  PlatOptions options;
  options.answer = "yes";
  Start("4 close\n", options);
  gEngine.windows[0]->closeMode = 1;
  testing::internal::CaptureStderr();
  Frames(3);
  // The close arrives before the interpreter's turn in the fourth pass, which is why the pass
  // count below stays at 3.
  EXPECT_FALSE(Frame()) << "the fourth pass closes the window and ends the loop";
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(err, kQuitQuestion), 1) << err;
  EXPECT_TRUE(gEngine.quitRequested);
  EXPECT_EQ(gEngine.windows[0]->hwnd, nullptr);
  EXPECT_EQ(gEngine.windowOpen[0], -1);
  EXPECT_EQ(gEngine.interpreterPassCount, 3u);
}

// One row of the table: `setUp` runs after the engine has started and before its first frame,
// `check` after three frames. Both are plain function pointers, so their lambdas capture nothing
// and work through the globals.
struct CommandCase {
  const char* what;
  const char* replay;  // events of frame 2
  void (*setUp)();
  void (*check)();
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of its raw
// bytes.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.what; }

// Reads the handle at the moment of the call, so the checks can also see that the window has gone.
PlatWindow* Main() { return gEngine.windows[0]->hwnd; }

const CommandCase kCommands[] = {
    {"minimise", "2 syscommand minimize\n", [] {},
     [] {
       EXPECT_EQ(gInput.minimizeRequest, 1);
       EXPECT_TRUE(PlatIsMinimized(Main()));
       EXPECT_EQ(gInput.activeWindow, -1) << "a minimised window is not active";
     }},
    {"minimise refused", "2 syscommand minimize\n", [] { gEngine.windows[0]->canMinimize = 0; },
     [] {
       // Refusing acts on the window alone: the request is recorded in either case.
       EXPECT_EQ(gInput.minimizeRequest, 1) << "the scripts still hear of it";
       EXPECT_FALSE(PlatIsMinimized(Main()));
     }},
    {"maximise", "2 syscommand maximize\n", [] {},
     [] {
       EXPECT_EQ(gInput.maximizeRequest, 1);
       EXPECT_EQ(gEngine.windowMaximized, 1);
       EXPECT_TRUE(PlatIsMaximized(Main()));
     }},
    {"restore", "2 syscommand maximize\n2 syscommand restore\n", [] {},
     [] {
       // The restore request is answered by the screen modes as the window comes back.
       EXPECT_EQ(gInput.restoreRequest, 0);
       EXPECT_EQ(gEngine.windowMaximized, 0);
       EXPECT_FALSE(PlatIsMaximized(Main()));
     }},
    {"reset the window size", "2 syscommand reset-size\n", [] {},
     [] { EXPECT_EQ(gInput.lastMenuCommand, 30001u); }},
    {"menu command", "2 command 4321\n", [] {},
     [] { EXPECT_EQ(gInput.lastMenuCommand, 4321u); }},
    {"close mode 0 leaves it to the scripts", "2 close\n", [] { gEngine.windows[0]->closeMode = 0; },
     [] {
       // The request is only recorded here; the window and the game go on until a script acts on
       // it.
       EXPECT_EQ(gInput.closeRequest, 1);
       EXPECT_NE(Main(), nullptr);
       EXPECT_FALSE(gEngine.quitRequested);
     }},
    {"close mode 3 closes the window only", "2 close\n", [] { gEngine.windows[0]->closeMode = 3; },
     [] {
       EXPECT_EQ(gEngine.windows[0]->hwnd, nullptr);
       EXPECT_EQ(gEngine.windowOpen[0], -1);
       EXPECT_FALSE(gEngine.quitRequested);
     }},
    {"Alt and F10 open nothing", "2 key-down 0x12\n2 key-up 0x12\n2 key-down 0x79\n2 key-up 0x79\n",
     [] { gEngine.windows[0]->closeMode = 0; },
     [] {
       // 0x12 is Alt and 0x79 is F10. Close mode 0 keeps the window open whatever arrives, so an
       // unwanted close would show up as a request.
       EXPECT_EQ(gInput.closeRequest, 0);
       EXPECT_NE(Main(), nullptr);
     }},
    {"Alt+F4 is the close box", "2 key-down 0x12\n2 key-down 0x73\n",
     [] { gEngine.windows[0]->closeMode = 0; },
     [] { EXPECT_EQ(gInput.closeRequest, 1); }},
    {"caption double-click asks for full screen", "2 caption-double-click\n",
     [] { gEngine.doubleClickFullscreen = 1; },
     [] { EXPECT_EQ(gInput.fullscreenRequest, 1); }},
    {"caption double-click without the setting", "2 caption-double-click\n", [] {},
     [] { EXPECT_EQ(gInput.fullscreenRequest, 0); }},
};

class SystemCommands : public ReplayEngine, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SystemCommands, ReachTheScriptsAndTheWindow) {
  const CommandCase& c = GetParam();
  Start(c.replay);
  // Must follow Start, because the setups write to the window record and the engine settings. The
  // events come in frame 2, which leaves a further frame for their effects.
  c.setUp();
  Frames(3);
  c.check();
}

INSTANTIATE_TEST_SUITE_P(WindowMessages, SystemCommands, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so "Alt+F4 is the close box" becomes
                           // "Alt_F4_is_the_close_box". Two texts that differ only in punctuation
                           // would collide.
                           std::string name;
                           // The cast in the loop keeps the argument of isalnum in its valid
                           // range; a negative char would be undefined behaviour.
                           for (const char* c = info.param.what; *c; ++c)
                             name += isalnum(uint8_t(*c)) ? *c : '_';
                           return name;
                         });

TEST_F(WindowMessages, ADropKeepsAtMost65536Paths) {
  Start("");
  // One path more than the limit. They are numbered from 0, so the last one kept is 65535 and the
  // surplus is cut from the end.
  std::vector<std::string> paths(65537);
  for (size_t i = 0; i < paths.size(); ++i) paths[i] = "/f/" + std::to_string(i);
  // The message goes straight to the window procedure, so the result can be checked without
  // running a frame.
  PlatSendMessage(Main(), WM_DROPFILES, PlatCreateDrop(paths), 0);
  ASSERT_EQ(gInput.droppedFiles.size(), 65536u);
  EXPECT_EQ(gInput.droppedFiles.back(), "/f/65535");
}

// The system variables read what the window procedure recorded, and a script's write answers
// the request in the same place.
TEST_F(WindowMessages, SystemVariablesReadAndClearWhatThePlayerDid) {
  Start("2 syscommand maximize\n2 syscommand minimize\n2 close\n2 caption-double-click\n"
        "2 command 4321\n2 key-down 0x41\n2 move 10 10\n2 button-down right\n",
        {}, {});
  gEngine.windows[0]->closeMode = 0;
  gEngine.doubleClickFullscreen = 1;
  Frames(3);
  // Pairs of variable number and expected value, such as 97 for the menu command 4321 and 110 for
  // the key 0x41. Variable 85 reads 0 even before it is written.
  struct { int number; int64_t value; } cases[] = {
      {82, 1}, {83, 1}, {84, 1}, {85, 0}, {97, 4321}, {110, 0x41}, {111, 2}};
  // The reads, the writes and the second reads are separate loops, so no write can disturb a value
  // that has yet to be read.
  for (auto c : cases) EXPECT_EQ(SysReadInt(c.number, 0), c.value) << c.number;
  for (auto c : cases) ASSERT_EQ(SysWriteInt(c.number, 0, 0), 0) << c.number;
  for (auto c : cases) EXPECT_EQ(SysReadInt(c.number, 0), 0) << c.number;
  EXPECT_EQ(gInput.closeRequest, 0) << "one value: the script's write answers the request";
  EXPECT_EQ(gInput.lastMenuCommand, 0u);
}

TEST_F(WindowMessages, EveryDroppedFileReachesTheScripts) {
  Start("");
  PlatSendMessage(Main(), WM_DROPFILES, PlatCreateDrop({"/f/a.png", "/f/b.png", "/f/c.png"}), 0);
  EXPECT_EQ(SysReadInt(15, 0), 3);
  for (int64_t e = 0; e < 3; ++e) {
    uint32_t length = 0;
    bool failed = true;
    // `failed` starts as true here and as false for the index past the end, so in both places the
    // call itself has to set the flag.
    std::string name = SysReadString(14, e, &length, &failed);
    EXPECT_FALSE(failed) << e;
    EXPECT_EQ(name, "/f/" + std::string(1, char('a' + e)) + ".png");
  }
  uint32_t length = 0;
  bool failed = false;
  SysReadString(14, 3, &length, &failed);
  EXPECT_TRUE(failed) << "beyond the last file";
  // Writing the count shortens the list: with 1 written, only index 0 can still be read.
  ASSERT_EQ(SysWriteInt(15, 0, 1), 0);
  SysReadString(14, 1, &length, &failed);
  EXPECT_TRUE(failed) << "a script that keeps one file reads no second";
  ASSERT_EQ(SysWriteInt(15, 0, 5), 0);
  // The 5 is written after the list was cut to 1, and the count does not grow back.
  EXPECT_EQ(SysReadInt(15, 0), 1) << "never more files than were dropped";
}

// Maximising fits the picture into the maximised client area: the offset is never negative and
// the cursor maps to the same picture point.
TEST_F(WindowMessages, AMaximisedWindowFitsThePictureAndTheMouse) {
  Start("2 move 320 240\n3 syscommand maximize\n");
  // The cursor is placed in frame 2 and its picture position is noted before frame 3 maximises the
  // window. The mouse does not move afterwards, so any difference comes from the new mapping.
  Frames(2);
  const int pictureX = gEngine.windows[0]->cursorX;
  Frames(2);
  int width = 0, height = 0;
  PlatGetClientSize(Main(), &width, &height);
  EXPECT_EQ(gRenderer.targetWidth, width);
  EXPECT_EQ(gRenderer.targetHeight, height);
  // Starting from -1 makes the checks fail if the call leaves either value unset.
  int offsetX = -1, offsetY = -1;
  GetPictureOffset(&offsetX, &offsetY);
  EXPECT_GE(offsetX, 0);
  EXPECT_GE(offsetY, 0);
  EXPECT_GT(gEngine.displayWidth, 0);
  EXPECT_EQ(gEngine.windows[0]->cursorX, pictureX);
}

TEST_F(WindowMessages, TheScreenSaverSwitchOfTheScriptsReachesTheDesktop) {
  Start("");
  Frames(1);
  EXPECT_FALSE(gInput.screenSaverAllowed) << "blocked by default";
  // Changed between two frames, because the switch is passed on to the desktop by the frame that
  // follows.
  gInterp.screenSaverBlock = 0;  // BackgroundRun id 0
  Frames(1);
  EXPECT_TRUE(gInput.screenSaverAllowed);
}

}  // namespace
