// sdl_child_run.h: the SDL backend's tests on a real X server. Their suites run in a second run
// of the test program under xvfb-run (RunSelfUnderXvfb; no window manager, so windows go exactly
// where they are put and have no frame): QALMIR_SDL_CHILD_RUN defines the test that starts that
// run, and SdlChildTest starts the SDL platform with one shown window inside it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "support/required_program.h"
#include "support/run_program.h"

// Every test of the child run ran and passed (none skipped, at least one ran).
inline void ExpectChildRunPassed(const ProgramResult& run) {
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(run.out.find("[  PASSED  ] 0 tests"), std::string::npos) << run.out;
}

// Suite.RunUnderXvfb runs the tests of ChildSuite under Xvfb.
#define QALMIR_SDL_CHILD_RUN(Suite, ChildSuite)                              \
  TEST(Suite, RunUnderXvfb) {                                                \
    if (IsXvfbChildRun()) GTEST_SKIP() << "this is the child run";           \
    QALMIR_REQUIRE_PROGRAM(xvfbRun, "xvfb-run");                             \
    ExpectChildRunPassed(RunSelfUnderXvfb(xvfbRun, #ChildSuite ".*"));       \
  }

class SdlChildTest : public ::testing::Test {
 protected:
  PlatWindow* window = nullptr;

  // Skips the test outside the child run; otherwise starts the SDL platform and shows a window
  // with this class name, place (outer position, client size), style and window procedure.
  // False when the test must not go on (skipped or failed).
  bool StartSdl(const char* className, int x, int y, int width, int height, uint32_t style,
                PlatWindowProc proc) {
    OpenSdlWindow(className, x, y, width, height, style, proc);
    return !HasFatalFailure() && !IsSkipped();
  }
  void TearDown() override {
    if (IsXvfbChildRun()) PlatShutdown();
  }

 private:
  void OpenSdlWindow(const char* className, int x, int y, int width, int height, uint32_t style,
                     PlatWindowProc proc) {
    if (!IsXvfbChildRun()) {
      GTEST_SKIP() << "runs as a child under Xvfb (see the suite's RunUnderXvfb test)";
    }
    PlatRegisterDisplayBackend(PlatSdlBackend());
    PlatOptions options;
    ASSERT_EQ(PlatInit(&options), 0);
    ASSERT_STREQ(PlatBackendName(), "sdl");
    PlatWindowDesc desc = {};
    desc.className = className;
    desc.title = className;
    desc.x = x;
    desc.y = y;
    desc.clientWidth = width;
    desc.clientHeight = height;
    desc.style = style;
    desc.proc = proc;
    window = PlatCreateWindow(&desc);
    ASSERT_NE(window, nullptr);
    PlatShowWindow(window, SW_SHOW);
  }
};
