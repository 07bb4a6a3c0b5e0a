// Windows and their message queue on the headless backend, message-box answers, and the
// instance locks between processes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/backend.h"

namespace {

// Filled by Recorder through the window's user data; the fixture owns it, so it can still be read
// after the window is gone.
struct Log {
  std::vector<uint32_t> messages;
  bool recordSeenAtDestroy = false;
};

// A window without a log goes straight to the default procedure. With one, the message is noted
// before it is handled, so messages sent from inside the default handling appear after the one
// that caused them.
intptr_t Recorder(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* log = static_cast<Log*>(PlatGetWindowUserData(window));
  if (!log) return PlatDefWindowProc(window, message, wParam, lParam);
  log->messages.push_back(message);
  if (message == WM_DESTROY) {
    log->recordSeenAtDestroy = true;
    // The 7 is an arbitrary exit code that Pump returns, which tells this quit from the -1 of a
    // pump that gave up.
    PlatPostQuitMessage(7);
  }
  return PlatDefWindowProc(window, message, wParam, lParam);
}

// The window is created but not shown, so a test that needs activation must show it first.
// WM_CREATE is already in the log when SetUp ends, because the procedure and its data are set in
// the description.
class HeadlessWindows : public ::testing::Test {
 protected:
  Log log;
  PlatWindow* window = nullptr;
  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    PlatWindowDesc desc = {};
    desc.className = "test:class";
    desc.title = "title";
    desc.x = desc.y = PLAT_CENTERED;
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    desc.proc = Recorder;
    desc.userData = &log;
    window = PlatCreateWindow(&desc);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { PlatShutdown(); }

  // Dispatches until WM_QUIT; returns its exit code.
  int Pump() {
    PlatMsg msg;
    // An empty queue uses up a turn as well, so a quit that never comes ends the loop after 100
    // turns with -1 instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      if (!PlatPeekMessage(&msg, true)) continue;
      if (msg.message == WM_QUIT) return int(msg.wParam);
      PlatDispatchMessage(&msg);
    }
    return -1;
  }
};

TEST_F(HeadlessWindows, CentresOnTheDesktopAndIsFoundByClass) {
  int x = 0, y = 0;
  PlatScreenToClient(window, &x, &y);
  // On a 1920 x 1080 desktop the 640 x 480 client area starts at (640, 300), so the screen's
  // origin lies at (-640, -300) in client coordinates.
  EXPECT_EQ(x, -(1920 / 2 - 320));
  EXPECT_EQ(y, -(1080 / 2 - 240));
  EXPECT_EQ(PlatFindWindow("test:class"), window);
  EXPECT_EQ(PlatFindWindow("other"), nullptr);
  EXPECT_FALSE(PlatIsWindowVisible(window));
}

TEST_F(HeadlessWindows, TheCloseBoxRunsCloseThenDestroyThenQuit) {
  PlatShowWindow(window, SW_SHOW);
  PlatPostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(Pump(), 7);
  // One posted message sets off the rest: the default procedure turns SC_CLOSE into WM_CLOSE and
  // that into the destruction of the window. WM_ACTIVATE comes from showing it.
  std::vector<uint32_t> expected = {WM_CREATE, WM_ACTIVATE, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
  EXPECT_EQ(log.messages, expected);
  EXPECT_TRUE(log.recordSeenAtDestroy) << "the record is still reachable during WM_DESTROY";
  EXPECT_FALSE(PlatIsWindow(window));
}

TEST_F(HeadlessWindows, MessagesForADestroyedWindowAreDropped) {
  PlatPostMessage(window, WM_PAINT, 0, 0);
  PlatDestroyWindow(window);
  PlatDestroyWindow(window);  // twice is harmless
  PlatMsg msg;
  ASSERT_TRUE(PlatPeekMessage(&msg, true));
  EXPECT_EQ(msg.message, WM_QUIT) << "only the quit posted from WM_DESTROY is left";
  // An empty queue also shows that the second destroy did not send WM_DESTROY again, which would
  // have posted another quit.
  EXPECT_FALSE(PlatPeekMessage(&msg, true));
}

TEST_F(HeadlessWindows, PostsFromAnotherThreadArriveInOrder) {
  auto poster = [](void* arg) {
    for (uintptr_t i = 0; i < 1000; ++i) PlatPostMessage(static_cast<PlatWindow*>(arg), WM_APP, i, 0);
    return 0;
  };
  PlatThread* thread = PlatStartThread(poster, window, 0);
  // Joining first means that all 1000 messages are queued before the first is read, so one empty
  // peek is already a failure.
  PlatJoinThread(thread);
  PlatMsg msg;
  for (uintptr_t i = 0; i < 1000; ++i) {
    ASSERT_TRUE(PlatPeekMessage(&msg, true));
    ASSERT_EQ(msg.wParam, i);
  }
}

// A rule naming a button the box lacks falls back to the first button: "ok" on a yes/no box
// answers yes. Icon bits in the type do not affect the choice.
TEST(MessageBoxAnswers, TheRulePicksAmongTheBoxButtonsElseTheFirst) {
  struct Case {
    uint32_t type;
    const char* rule;
    int answer;
  } cases[] = {
      {MB_YESNO, nullptr, IDYES}, {MB_YESNO, "no", IDNO},         {MB_YESNO, "ok", IDYES},
      {MB_OK, "no", IDOK},        {MB_OKCANCEL, "cancel", IDCANCEL}, {MB_YESNOCANCEL, "cancel", IDCANCEL},
      {MB_YESNO | MB_ICONINFORMATION, "no", IDNO},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlatMessageBoxAnswer(c.type, c.rule), c.answer) << c.type << " " << (c.rule ? c.rule : "-");
}

TEST(InstanceLocks, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  // The time in the name keeps runs from meeting each other's lock.
  std::string name = "qalmir-test:" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                     ":" + std::to_string(PlatTimeMs());
  // Starting from true shows that the first call really writes false.
  bool existed = true;
  PlatInstanceLock* first = PlatAcquireInstanceLock(name.c_str(), 0, &existed);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(existed);
  PlatInstanceLock* second = PlatAcquireInstanceLock(name.c_str(), 50, &existed);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(PlatActivateInstance(name.c_str())) << "the holder is this very process";
  PlatReleaseInstanceLock(first);
  // The same name can be taken again after the release, and the earlier holder no longer counts as
  // existing.
  second = PlatAcquireInstanceLock(name.c_str(), 0, &existed);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(existed);
  PlatReleaseInstanceLock(second);
}

}  // namespace
