// The headless desktop's monitors, display modes, full screen, window placement, frames, size
// limits, stacking order and shapes: the exact model the engine's own tests rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/backend.h"
#include "support/run_program.h"

// Beside PlatRect in the global namespace, where the comparisons of GoogleTest find them.
static bool operator==(const PlatRect& a, const PlatRect& b) {
  // Compares all four edges. Right and bottom lie one past the last pixel, so a 1920x1080 monitor
  // at the origin is {0, 0, 1920, 1080}.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Lets GoogleTest print the edges of a rectangle when a comparison fails.
[[maybe_unused]] static std::ostream& operator<<(std::ostream& out, const PlatRect& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Writes a mode as width x height x bits @ refresh, for example "1920x1080x32@60", so that the
// tests can compare modes as text.
std::string ModeText(const PlatDisplayMode& m) {
  return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" +
         std::to_string(m.bitsPerPixel) + "@" + std::to_string(m.refresh);
}

std::vector<PlatRect> Monitors() {
  PlatRect rects[PLAT_MAX_MONITORS];
  int count = PlatGetMonitors(rects, PLAT_MAX_MONITORS);
  return std::vector<PlatRect>(rects, rects + count);
}

// Asks for index 0, 1, 2 and so on until the platform reports no such mode. An unknown monitor
// therefore gives an empty list.
std::vector<std::string> ModesOf(int monitor) {
  std::vector<std::string> modes;
  PlatDisplayMode mode;
  for (int i = 0; PlatGetDisplayMode(monitor, i, &mode); ++i) modes.push_back(ModeText(mode));
  return modes;
}

// The rectangle has no initial value here, so the result relies on PlatGetWindowRect filling it
// in. For a destroyed window the tests expect it to be all zeros.
PlatRect WindowRect(PlatWindow* window) {
  PlatRect rect;
  PlatGetWindowRect(window, &rect);
  return rect;
}

// Finds the client area in screen coordinates. Mapping the screen's (0, 0) into the window gives
// the client origin with its sign turned, so a window at (200, 150) yields (-200, -150). Negating
// that and adding a size of 640x480 gives {200, 150, 840, 630}.
PlatRect ClientRect(PlatWindow* window) {
  int width = 0, height = 0, x = 0, y = 0;
  PlatGetClientSize(window, &width, &height);
  PlatScreenToClient(window, &x, &y);
  return PlatRect{-x, -y, -x + width, -y + height};
}

// A size or move message as the window procedure receives it.
struct Placement {
  uint32_t message;
  int a, b;  // the low and high words of lParam
  bool operator==(const Placement&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << (p.message == WM_SIZE ? "WM_SIZE " : "WM_MOVE ") << p.a << "," << p.b;
}

// Takes every queued message; returns the size and move messages in order.
std::vector<Placement> TakePlacements() {
  // Other kinds of message are removed and dropped, so a test that needs them must read the queue
  // itself. The cast to int16_t keeps the sign of each half of lParam: a window moved to x = -100
  // would otherwise read as 65436.
  std::vector<Placement> out;
  PlatMsg msg;
  while (PlatPeekMessage(&msg, true))
    if (msg.message == WM_SIZE || msg.message == WM_MOVE)
      out.push_back(Placement{msg.message, int16_t(msg.lParam & 0xFFFF),
                              int16_t((msg.lParam >> 16) & 0xFFFF)});
  return out;
}

class HeadlessDesktop : public ::testing::Test {
 protected:
  // Tests that start several desktops in a loop also shut each one down themselves, so for them
  // this is a second shutdown in a row.
  void TearDown() override { PlatShutdown(); }

  // Null for monitors gives the default desktop, a single 1920x1080 monitor. The input path names
  // a file of timed input to replay.
  void Start(const char* monitors, const char* inputPath = nullptr) {
    PlatOptions options;
    options.headless = 1;
    options.monitors = monitors;
    options.inputPath = inputPath;
    ASSERT_EQ(PlatInit(&options), 0);
  }

  // A shown window at client origin (x, y); its creation messages are taken.
  PlatWindow* Open(int x, int y, int width, int height, uint32_t style = WS_CAPTION,
                   int isMain = 0) {
    // The description takes the outer corner, while the tests think in client origins, so the
    // frame's left and top are subtracted. A WS_CAPTION window asked for at (100, 100) has a frame
    // of 3 and 26 there and is created at (97, 74).
    PlatRect frame;
    PlatGetFrameSize(nullptr, style, &frame);
    PlatWindowDesc desc = {};
    desc.className = "test:window";
    desc.title = "t";
    desc.x = x - frame.left;  // the outer corner
    desc.y = y - frame.top;
    desc.clientWidth = width;
    desc.clientHeight = height;
    desc.style = style;
    desc.isMain = isMain;
    PlatWindow* window = PlatCreateWindow(&desc);
    EXPECT_NE(window, nullptr);
    PlatShowWindow(window, SW_SHOW);
    // Empties the queue, so that a test sees only the messages its own steps cause.
    TakePlacements();
    return window;
  }
};

// ---------------------------------------------------------------------------------------------
// Monitors

TEST_F(HeadlessDesktop, MonitorsStandLeftToRightFromTheOption) {
  // Each monitor begins at the right edge of the one before, with its top at 0. In the last case
  // the widths 1, 16384 and 640 put the edges at 1, 16385 and 17025. Null and the empty text both
  // mean the default, and a capital X separates as well as a small one.
  struct Case {
    const char* value;
    std::vector<PlatRect> monitors;
  } cases[] = {
      {nullptr, {{0, 0, 1920, 1080}}},
      {"", {{0, 0, 1920, 1080}}},
      {"800x600", {{0, 0, 800, 600}}},
      {"1920x1080,1280X1024", {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}},
      {"1x1,16384x16384,640x480", {{0, 0, 1, 1}, {1, 0, 16385, 16384}, {16385, 0, 17025, 480}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    Start(c.value);
    EXPECT_EQ(Monitors(), c.monitors);
    PlatDisplayMode desktop;
    PlatGetDesktopMode(&desktop);
    // The first monitor starts at (0, 0), so its right and bottom edges are also its width and
    // height.
    EXPECT_EQ(ModeText(desktop), std::to_string(c.monitors[0].right) + "x" +
                                     std::to_string(c.monitors[0].bottom) + "x32@60");
    PlatRect work;
    ASSERT_TRUE(PlatGetWorkArea(&work));
    EXPECT_EQ(work, c.monitors[0]) << "the primary monitor is all work area";
    // The next round needs a fresh start, because the monitors are fixed by the options given to
    // PlatInit.
    PlatShutdown();
  }
}

TEST_F(HeadlessDesktop, SixteenMonitorsAreTheMost) {
  std::string sixteen = "10x10";
  // Adds fifteen to the one already there.
  for (int i = 1; i < 16; ++i) sixteen += ",10x10";
  Start(sixteen.c_str());
  EXPECT_EQ(Monitors().size(), 16u);
  // The count returned is the number of rectangles written, not the number of monitors, so 3 comes
  // back although there are 16.
  PlatRect few[3];
  EXPECT_EQ(PlatGetMonitors(few, 3), 3) << "no more than asked for";
  EXPECT_EQ(PlatGetMonitors(few, 0), 0);
}

// Does not use the fixture, whose Start insists that PlatInit succeeds. The values lie just
// outside the rules: a zero side, 16385 where 16384 is the largest accepted, missing parts, stray
// signs, spaces and commas, a number too big for 64 bits, and seventeen monitors.
TEST(HeadlessMonitorsOption, ABadValueStopsTheStartWithAMessage) {
  std::string seventeen = "10x10";
  for (int i = 1; i < 17; ++i) seventeen += ",10x10";
  const char* bad[] = {"0x600",    "800x0",      "16385x100", "800",      "800x",
                       "x600",     "800x600,",   ",800x600",  "800 x600", "-800x600",
                       "800x600x32", "+800x600", "abc",       "99999999999999999999x1",
                       seventeen.c_str()};
  for (const char* value : bad) {
    PlatOptions options;
    options.headless = 1;
    options.monitors = value;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PlatInit(&options), -1) << value;
    std::string err = ::testing::internal::GetCapturedStderr();
    // The message has to repeat the whole value as it was given, not only the part that failed.
    EXPECT_NE(err.find(std::string("qalmir: bad --monitors value: ") + value), std::string::npos)
        << err;
    PlatShutdown();
  }
}

TEST(HeadlessMonitorsOption, TheCommandLineHandsTheValueToTheDesktop) {
  std::vector<std::string> words = {"qalmir", "--headless", "--monitors", "800x600,640x480"};
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must therefore stay alive and unchanged
  // while argv is in use.
  for (std::string& w : words) argv.push_back(w.data());
  CommandLine line;
  ASSERT_EQ(ParseCommandLine(int(argv.size()), argv.data(), &line), kRunEngine);
  // The program's own name is not among the options kept for a restart.
  std::vector<std::string> restart = {"--headless", "--monitors", "800x600,640x480"};
  EXPECT_EQ(line.restartOptions, restart) << "a restarted engine has the same desktop";
  ASSERT_EQ(PlatInit(&line.platform), 0);
  EXPECT_EQ(Monitors(), (std::vector<PlatRect>{{0, 0, 800, 600}, {800, 0, 1440, 480}}));
  PlatShutdown();

  std::vector<std::string> missing = {"qalmir", "--monitors"};
  std::vector<char*> missingArgv = {missing[0].data(), missing[1].data()};
  // An option without its value is a usage error. Standard error is captured and dropped here, so
  // the complaint does not clutter the test's output.
  CommandLine refused;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ParseCommandLine(2, missingArgv.data(), &refused), kExitUsage);
  ::testing::internal::GetCapturedStderr();
}

// A size fits when neither side exceeds the monitor's, so 1000x700 has no 1024x768. The order goes
// by area, not width: 1280x1024 has 1310720 pixels and stands before 1440x900 with 1296000. The
// native size comes first and is listed once, even when it is also a standard size.
TEST_F(HeadlessDesktop, DisplayModesAreTheFittingSizesLargestFirst32BitsBefore16) {
  struct Case {
    const char* native;
    std::vector<std::string> sizes;  // the 32-bit list; the 16-bit one repeats it
  } cases[] = {
      {"1920x1080",
       {"1920x1080", "1680x1050", "1600x900", "1280x1024", "1440x900", "1280x960", "1366x768",
        "1280x800", "1152x864", "1280x720", "1024x768", "800x600", "640x480"}},
      {"800x600", {"800x600", "640x480"}},
      {"1000x700", {"1000x700", "800x600", "640x480"}},  // the native size is not in the table
      {"1024x1024", {"1024x1024", "1024x768", "800x600", "640x480"}},
      {"600x400", {"600x400"}},
      {"3840x2160", {"3840x2160", "2560x1440", "1920x1200", "1920x1080", "1600x1200", "1680x1050",
                     "1600x900", "1280x1024", "1440x900", "1280x960", "1366x768", "1280x800",
                     "1152x864", "1280x720", "1024x768", "800x600", "640x480"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    // The first monitor is the small one, so a list taken from the wrong monitor would show up as
    // too short or different.
    std::string monitors = std::string("640x480,") + c.native;  // the second monitor's list
    Start(monitors.c_str());
    std::vector<std::string> expected;
    // For 800x600 this gives 800x600x32, 640x480x32, 800x600x16 and 640x480x16, all at 60.
    for (int bits : {32, 16})
      for (const std::string& size : c.sizes)
        expected.push_back(size + "x" + std::to_string(bits) + "@60");
    EXPECT_EQ(ModesOf(1), expected);
    PlatDisplayMode mode;
    ASSERT_TRUE(PlatGetCurrentDisplayMode(1, &mode));
    EXPECT_EQ(ModeText(mode), std::string(c.native) + "x32@60");
    // Indexes outside the range, negative ones included, are refused for both the monitor and the
    // mode.
    EXPECT_FALSE(PlatGetDisplayMode(2, 0, &mode)) << "no third monitor";
    EXPECT_FALSE(PlatGetDisplayMode(-1, 0, &mode));
    EXPECT_FALSE(PlatGetDisplayMode(1, -1, &mode));
    EXPECT_FALSE(PlatGetCurrentDisplayMode(2, &mode));
    PlatShutdown();
  }
}

// The windows are 640 wide, so the centre lies 320 to the right of x. From 1700 it is at 2020,
// past the edge at 1920 and so on the second monitor; from 1500 it is at 1820, still on the first.
// The last three cases have their centre on no monitor and go to the nearest.
TEST_F(HeadlessDesktop, AWindowBelongsToTheMonitorUnderItsCentreOrTheNearest) {
  Start("1920x1080,1280x1024");
  struct Case {
    int x, y, monitor;
  } cases[] = {
      {100, 100, 0}, {1700, 100, 1}, {1500, 100, 0}, {3000, 900, 1}, {5000, 100, 1}, {-900, -900, 0},
  };
  for (const Case& c : cases) {
    PlatWindow* window = Open(c.x, c.y, 640, 480, WS_POPUP);
    std::string name;
    EXPECT_EQ(PlatMonitorOfWindow(window, &name), c.monitor) << c.x << "," << c.y;
    // Monitors are counted from 0 in calls but from 1 in their names.
    EXPECT_EQ(name, "Headless monitor " + std::to_string(c.monitor + 1));
    PlatDestroyWindow(window);
  }
  // Without a window the answer is the primary monitor, and the name may be left out.
  EXPECT_EQ(PlatMonitorOfWindow(nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------------------------
// Full screen

TEST_F(HeadlessDesktop, FullScreenCoversTheMonitorAndLeavingPutsEverythingBack) {
  struct Case {
    const char* name;
    int monitor;
    bool withMode;
    // Used only when withMode is set. A refresh of 0 leaves the rate open: the 16-bit case asks
    // for 0 and gets the listed 60.
    PlatDisplayMode mode;
    PlatRect client;          // while in full screen
    const char* currentMode;  // of that monitor, while in full screen
  } cases[] = {
      {"desktop", 0, false, {}, {0, 0, 1920, 1080}, "1920x1080x32@60"},
      {"switched", 0, true, {800, 600, 32, 60}, {0, 0, 800, 600}, "800x600x32@60"},
      {"16 bits", 0, true, {1280, 720, 16, 0}, {0, 0, 1280, 720}, "1280x720x16@60"},
      {"second monitor", 1, true, {800, 600, 32, 60}, {1920, 0, 2720, 600}, "800x600x32@60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start("1920x1080,1280x1024");
    PlatWindow* window = Open(200, 150, 640, 480, WS_CAPTION | WS_THICKFRAME);
    // A null mode covers the monitor without switching it.
    ASSERT_EQ(PlatEnterFullscreen(window, c.monitor, c.withMode ? &c.mode : nullptr), 0);
    EXPECT_TRUE(PlatIsFullscreen(window));
    EXPECT_EQ(ClientRect(window), c.client);
    EXPECT_EQ(WindowRect(window), c.client) << "no frame in full screen";
    PlatDisplayMode current;
    ASSERT_TRUE(PlatGetCurrentDisplayMode(c.monitor, &current));
    EXPECT_EQ(ModeText(current), c.currentMode);
    // A switched monitor shrinks to its mode but keeps its left edge: the second one goes from
    // {1920, 0, 3200, 1024} to {1920, 0, 2720, 600}.
    EXPECT_EQ(Monitors()[size_t(c.monitor)], c.client) << "the monitor takes the switched size";
    // The size message comes before the move. The bottom edge serves as the height because the top
    // is 0.
    std::vector<Placement> entered = {{WM_SIZE, c.client.right - c.client.left, c.client.bottom},
                                      {WM_MOVE, c.client.left, 0}};
    EXPECT_EQ(TakePlacements(), entered);
    // Both requests are dropped rather than saved for later: after leaving, the window is back at
    // its old size and place.
    PlatSetClientSize(window, 320, 200);
    PlatMoveWindow(window, 5, 5);
    EXPECT_EQ(ClientRect(window), c.client) << "a full-screen window stays on its monitor";

    // The style is changed during full screen to show that leaving restores the one saved on
    // entry, not the latest.
    PlatSetWindowStyle(window, WS_POPUP, 0);
    PlatLeaveFullscreen(window);
    EXPECT_FALSE(PlatIsFullscreen(window));
    EXPECT_EQ(ClientRect(window), (PlatRect{200, 150, 840, 630}));
    uint32_t style = 0;
    PlatGetWindowStyle(window, &style, nullptr);
    EXPECT_EQ(style, WS_CAPTION | WS_THICKFRAME) << "the style before full screen is back";
    // The client area {200, 150, 840, 630} widened by the frame of this style, which is 30 at the
    // top and 7 on the other sides.
    EXPECT_EQ(WindowRect(window), (PlatRect{193, 120, 847, 637}));
    ASSERT_TRUE(PlatGetCurrentDisplayMode(c.monitor, &current));
    EXPECT_EQ(current.width, c.monitor == 0 ? 1920 : 1280) << "the native mode is back";
    std::vector<Placement> left = {{WM_SIZE, 640, 480}, {WM_MOVE, 200, 150}};
    EXPECT_EQ(TakePlacements(), left);
    PlatLeaveFullscreen(window);
    EXPECT_TRUE(TakePlacements().empty()) << "leaving twice does nothing";
    PlatShutdown();
  }
}

// The second monitor is only 800x600, so a mode the first one offers can still be missing there.
// Each refusal returns -1 and must leave the window, the queue and the display mode as they were.
TEST_F(HeadlessDesktop, AModeTheMonitorLacksIsRefusedWithNothingChanged) {
  Start("1920x1080,800x600");
  PlatWindow* window = Open(10, 40, 640, 480);
  const PlatDisplayMode missing[] = {
      {2560, 1440, 32, 60},  // larger than the monitor
      {1280, 720, 24, 60},   // no 24-bit modes
      {1000, 700, 32, 60},   // not a listed size
  };
  for (const PlatDisplayMode& mode : missing) {
    EXPECT_EQ(PlatEnterFullscreen(window, 0, &mode), -1) << ModeText(mode);
    EXPECT_FALSE(PlatIsFullscreen(window));
  }
  const PlatDisplayMode onTheFirstOnly = {1280, 720, 32, 60};
  EXPECT_EQ(PlatEnterFullscreen(window, 1, &onTheFirstOnly), -1);
  EXPECT_EQ(PlatEnterFullscreen(window, 2, nullptr), -1) << "no such monitor";
  EXPECT_EQ(PlatEnterFullscreen(nullptr, 0, nullptr), -1);
  // Checked once after all the refusals, so a message from one of them would show here.
  EXPECT_TRUE(TakePlacements().empty());
  EXPECT_EQ(ClientRect(window), (PlatRect{10, 40, 650, 520}));
  PlatDisplayMode current;
  PlatGetCurrentDisplayMode(0, &current);
  EXPECT_EQ(ModeText(current), "1920x1080x32@60");
}

// The window is destroyed without leaving full screen first, so destroying it has to put the mode
// back.
TEST_F(HeadlessDesktop, DestroyingAFullScreenWindowRestoresTheMode) {
  Start(nullptr);
  PlatWindow* window = Open(0, 0, 640, 480);
  const PlatDisplayMode mode = {1024, 768, 32, 60};
  ASSERT_EQ(PlatEnterFullscreen(window, 0, &mode), 0);
  PlatDisplayMode desktop;
  // Two queries that differ while a mode is switched: the desktop mode remains the native
  // 1920x1080, whereas the current mode follows the switch.
  PlatGetDesktopMode(&desktop);
  EXPECT_EQ(desktop.width, 1920) << "the desktop's mode is not the switched one";
  PlatDestroyWindow(window);
  PlatDisplayMode current;
  PlatGetCurrentDisplayMode(0, &current);
  EXPECT_EQ(ModeText(current), "1920x1080x32@60");
  EXPECT_EQ(Monitors()[0], (PlatRect{0, 0, 1920, 1080}));
}

TEST_F(HeadlessDesktop, MovingBetweenFullScreensKeepsTheWindowedPlace) {
  Start("1920x1080,1280x1024");
  PlatWindow* window = Open(100, 100, 640, 480);
  const PlatDisplayMode small = {800, 600, 32, 60};
  ASSERT_EQ(PlatEnterFullscreen(window, 0, &small), 0);
  // Entered straight from the first full screen. The saved place must not be replaced by the
  // full-screen rectangle, or the last check would find the window at the first monitor's corner
  // instead of at (100, 100).
  ASSERT_EQ(PlatEnterFullscreen(window, 1, nullptr), 0);
  EXPECT_EQ(Monitors()[0], (PlatRect{0, 0, 1920, 1080})) << "the first monitor's mode came back";
  EXPECT_EQ(ClientRect(window), (PlatRect{1920, 0, 3200, 1024}));
  PlatLeaveFullscreen(window);
  EXPECT_EQ(ClientRect(window), (PlatRect{100, 100, 740, 580}));
}

// ---------------------------------------------------------------------------------------------
// Placement and frames

TEST_F(HeadlessDesktop, FramesFollowTheStyle) {
  Start(nullptr);
  struct Case {
    uint32_t style;
    PlatRect frame;
  } cases[] = {
      {WS_CAPTION, {3, 26, 3, 3}},
      {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, {3, 26, 3, 3}},
      {WS_CAPTION | WS_THICKFRAME, {7, 30, 7, 7}},
      {WS_POPUP, {0, 0, 0, 0}},
      {WS_POPUP | WS_THICKFRAME, {4, 4, 4, 4}},
      {WS_POPUP | WS_CAPTION, {3, 26, 3, 3}},
  };
  for (const Case& c : cases) {
    PlatRect frame;
    PlatGetFrameSize(nullptr, c.style, &frame);
    EXPECT_EQ(frame, c.frame) << std::hex << c.style;
    PlatWindow* window = Open(100, 200, 320, 240, c.style);
    // The client area is {100, 200, 420, 440}. With WS_CAPTION the outer rectangle becomes {97,
    // 174, 423, 443}.
    EXPECT_EQ(WindowRect(window), (PlatRect{100 - c.frame.left, 200 - c.frame.top,
                                            420 + c.frame.right, 440 + c.frame.bottom}));
    PlatMoveWindow(window, 0, 0);
    EXPECT_EQ(ClientRect(window), (PlatRect{c.frame.left, c.frame.top, c.frame.left + 320,
                                            c.frame.top + 240}))
        << "the outer corner went to (0, 0)";
    PlatDestroyWindow(window);
  }
}

// Creates its windows directly, because Open would turn the position into a client origin.
// Centring uses the outer size: a 200x100 client with caption and sizing border is 214x137, so on
// the 1000x800 primary the left is (1000 - 214) / 2 = 393 and the top (800 - 137) / 2 = 331,
// rounded down.
TEST_F(HeadlessDesktop, ANewWindowHasItsOuterCornerWhereAskedOrIsCentred) {
  Start("1000x800,640x480");
  struct Case {
    int x, y;
    uint32_t style;
    PlatRect outer;
  } cases[] = {
      {0, 0, WS_CAPTION, {0, 0, 206, 129}},
      {1000, 10, WS_POPUP, {1000, 10, 1200, 110}},
      {PLAT_CENTERED, 0, WS_CAPTION | WS_THICKFRAME, {393, 331, 607, 468}},  // on the primary
      {PLAT_CENTERED, 0, WS_POPUP, {400, 350, 600, 450}},
  };
  for (const Case& c : cases) {
    PlatWindowDesc desc = {};
    desc.x = c.x;
    desc.y = c.y;
    desc.clientWidth = 200;
    desc.clientHeight = 100;
    desc.style = c.style;
    PlatWindow* window = PlatCreateWindow(&desc);
    EXPECT_EQ(WindowRect(window), c.outer) << c.x << "," << c.y << " style " << std::hex << c.style;
    PlatDestroyWindow(window);
  }
}

// The new frame grows outwards around a client area that stays put, so the outer corner moves from
// (100, 100) to (93, 70). As neither the client's size nor its origin changes, no size or move
// message is due.
TEST_F(HeadlessDesktop, AStyleChangeKeepsTheClientArea) {
  Start(nullptr);
  PlatWindow* window = Open(100, 100, 320, 240, WS_POPUP);
  PlatSetWindowStyle(window, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX, WS_EX_ACCEPTFILES);
  EXPECT_EQ(ClientRect(window), (PlatRect{100, 100, 420, 340}));
  EXPECT_EQ(WindowRect(window), (PlatRect{93, 70, 427, 347}));
  uint32_t style = 0, exStyle = 0;
  PlatGetWindowStyle(window, &style, &exStyle);
  EXPECT_EQ(style, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX);
  EXPECT_EQ(exStyle, WS_EX_ACCEPTFILES);
  EXPECT_TRUE(TakePlacements().empty());
}

// The steps build on one another, so their order matters. PlatMoveWindow takes the outer corner
// but WM_MOVE carries the client origin: moving to (-3, 0) reports (0, 26). Sizes below 1 are
// raised to 1. Maximised, the client is the monitor less the frame: 1920 - 6 = 1914 by 1080 - 29 =
// 1051.
TEST_F(HeadlessDesktop, SizeAndMoveMessagesComeOnlyForChanges) {
  Start(nullptr);
  PlatWindow* window = Open(100, 100, 640, 480, WS_CAPTION);
  struct Step {
    const char* what;
    // A plain function pointer, so the lambdas of the table must not capture anything.
    void (*run)(PlatWindow*);
    std::vector<Placement> messages;
  } steps[] = {
      {"same size", [](PlatWindow* w) { PlatSetClientSize(w, 640, 480); }, {}},
      {"new size", [](PlatWindow* w) { PlatSetClientSize(w, 800, 600); }, {{WM_SIZE, 800, 600}}},
      {"too small", [](PlatWindow* w) { PlatSetClientSize(w, 0, -5); }, {{WM_SIZE, 1, 1}}},
      {"back", [](PlatWindow* w) { PlatSetClientSize(w, 640, 480); }, {{WM_SIZE, 640, 480}}},
      {"same place", [](PlatWindow* w) { PlatMoveWindow(w, 97, 74); }, {}},
      {"new place", [](PlatWindow* w) { PlatMoveWindow(w, -3, 0); }, {{WM_MOVE, 0, 26}}},
      {"left of the desktop", [](PlatWindow* w) { PlatMoveWindow(w, -103, -126); },
       {{WM_MOVE, -100, -100}}},
      {"maximise", [](PlatWindow* w) { PlatShowWindow(w, SW_MAXIMIZE); },
       {{WM_SIZE, 1914, 1051}, {WM_MOVE, 3, 26}}},
      {"maximise again", [](PlatWindow* w) { PlatShowWindow(w, SW_MAXIMIZE); }, {}},
      {"restore", [](PlatWindow* w) { PlatShowWindow(w, SW_RESTORE); },
       {{WM_SIZE, 640, 480}, {WM_MOVE, -100, -100}}},
      {"restore again", [](PlatWindow* w) { PlatShowWindow(w, SW_RESTORE); }, {}},
  };
  for (const Step& step : steps) {
    step.run(window);
    EXPECT_EQ(TakePlacements(), step.messages) << step.what;
  }
}

// The outer rectangle fills the monitor and the frame is taken from inside it. At x = 2000 the
// centre is on the second monitor, so with a 7, 30, 7, 7 frame {1920, 0, 3200, 1024} leaves the
// client {1927, 30, 3193, 1017}.
TEST_F(HeadlessDesktop, MaximisingFillsTheWorkAreaOfTheWindowsMonitor) {
  struct Case {
    uint32_t style;
    int x;
    PlatRect client;  // maximised
  } cases[] = {
      {WS_CAPTION | WS_THICKFRAME, 2000, {1927, 30, 3193, 1017}},
      {WS_POPUP, 2000, {1920, 0, 3200, 1024}},
      {WS_CAPTION, 100, {3, 26, 1917, 1077}},
  };
  for (const Case& c : cases) {
    Start("1920x1080,1280x1024");
    PlatWindow* window = Open(c.x, 100, 640, 480, c.style);
    PlatShowWindow(window, SW_MAXIMIZE);
    EXPECT_TRUE(PlatIsMaximized(window));
    EXPECT_EQ(ClientRect(window), c.client) << std::hex << c.style;
    // In this table an x above 1920 marks the cases on the second monitor.
    EXPECT_EQ(WindowRect(window), Monitors()[c.x > 1920 ? 1 : 0]);
    PlatShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(PlatIsMaximized(window));
    EXPECT_EQ(ClientRect(window), (PlatRect{c.x, 100, c.x + 640, 580}));
    PlatShutdown();
  }
}

TEST_F(HeadlessDesktop, AReplayedResizeStopsAtTheSizeLimits) {
  struct Case {
    // A limit of 0 means none on that side. With {0, 500, 700, 0}, a request for 900x100 is cut to
    // 700 in width and raised to 500 in height.
    int limits[4];  // min width, min height, max width, max height
    int asked[2];
    std::vector<Placement> messages;
  } cases[] = {
      {{400, 300, 800, 600}, {200, 100}, {{WM_SIZE, 400, 300}}},
      {{400, 300, 800, 600}, {1000, 1000}, {{WM_SIZE, 800, 600}}},
      {{400, 300, 800, 600}, {500, 350}, {{WM_SIZE, 500, 350}}},
      {{0, 0, 0, 0}, {3000, 20}, {{WM_SIZE, 3000, 20}}},
      {{0, 500, 700, 0}, {900, 100}, {{WM_SIZE, 700, 500}}},
      {{0, 0, 0, 0}, {640, 480}, {}},  // the size it has: no message
      {{800, 600, 400, 300}, {100, 100}, {{WM_SIZE, 800, 600}}},  // the maximum rises to the minimum
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string input = dir / "input.txt";
    // One line of the input file: the frame number, the action and the size asked for. It is
    // written before Start, which hands over the path.
    WriteFile(input, "2 resize " + std::to_string(c.asked[0]) + " " + std::to_string(c.asked[1]) + "\n");
    Start(nullptr, input.c_str());
    PlatWindow* window = Open(0, 0, 640, 480, WS_CAPTION | WS_THICKFRAME, 1);
    // Setting the limits does not resize the window by itself. With a least height of 500 the 480
    // high window gets no message until the replayed resize.
    PlatSetClientSizeLimits(window, c.limits[0], c.limits[1], c.limits[2], c.limits[3]);
    PlatSetInputFrame(2);  // the frame the resize is timed for
    EXPECT_EQ(TakePlacements(), c.messages) << c.asked[0] << "x" << c.asked[1];
    PlatShutdown();
  }
}

// ---------------------------------------------------------------------------------------------
// Order, focus, shape, cursor

TEST_F(HeadlessDesktop, TheStackingOrderFollowsShowingAndTheOrdersAsked) {
  Start(nullptr);
  PlatWindow* w[3];
  for (PlatWindow*& window : w) window = Open(0, 0, 100, 100);  // a, b, c shown in turn
  // Spells the shown windows from top to bottom as letters. PlatStackIndex gives 0 for the top and
  // -1 for a hidden window, whose letter is left out; the text is cut at the first place nobody
  // filled.
  auto order = [&w]() {
    std::string text(3, '?');
    for (int i = 0; i < 3; ++i) {
      int index = PlatStackIndex(w[i]);
      if (index >= 0) text[size_t(index)] = char('a' + i);
    }
    return text.substr(0, text.find('?'));
  };
  EXPECT_EQ(order(), "cba") << "the window shown last is on top";
  struct Step {
    int window, order, other;  // other: -1 = none
    const char* expected;
  } steps[] = {
      {0, PLAT_ORDER_TOP, -1, "acb"},    {0, PLAT_ORDER_BOTTOM, -1, "cba"},
      {0, PLAT_ORDER_BEHIND, 2, "cab"},  {1, PLAT_ORDER_TOPMOST, -1, "bca"},
      {2, PLAT_ORDER_TOP, -1, "bca"},    {0, PLAT_ORDER_TOP, -1, "bac"},
      {2, PLAT_ORDER_BEHIND, 1, "bca"},  // not above a topmost window's place either
      {0, PLAT_ORDER_TOPMOST, -1, "abc"}, {1, PLAT_ORDER_BOTTOM, -1, "acb"},
      {0, PLAT_ORDER_BEHIND, 0, "acb"},  // behind itself: nothing
      {1, 7, -1, "acb"},                 // no such order
  };
  for (const Step& s : steps) {
    PlatSetWindowOrder(w[s.window], s.order, s.other >= 0 ? w[s.other] : nullptr);
    EXPECT_EQ(order(), s.expected) << char('a' + s.window) << " order " << s.order;
  }
  uint32_t exStyle = 0;
  PlatGetWindowStyle(w[1], nullptr, &exStyle);
  EXPECT_FALSE(exStyle & WS_EX_TOPMOST) << "lowering ended b's topmost state";
  PlatShowWindow(w[1], SW_SHOW);
  EXPECT_EQ(order(), "abc") << "a shown window goes on top of the normal ones";
  // Setting the style acts like a raise among the topmost windows as well, so c passes a, which
  // was already topmost.
  PlatSetWindowStyle(w[2], 0, WS_EX_TOPMOST);
  EXPECT_EQ(order(), "cab") << "the topmost style puts it above all";
  PlatShowWindow(w[0], SW_HIDE);
  EXPECT_EQ(PlatStackIndex(w[0]), -1);
  EXPECT_EQ(PlatStackIndex(w[1]), 1);
  // The index of b stays 1 because hidden windows are not counted: only c is above it.
  PlatSetForegroundWindow(w[0]);
  EXPECT_EQ(PlatStackIndex(w[1]), 1) << "the hidden window's raise does not count";
  EXPECT_EQ(PlatStackIndex(nullptr), -1);
}

// The window opened last, b, is active at first. Bringing a forward must tell b that it lost the
// focus before a hears that it gained it.
TEST_F(HeadlessDesktop, TheForegroundWindowTakesTheFocus) {
  Start(nullptr);
  PlatWindow* a = Open(0, 0, 100, 100);
  PlatWindow* b = Open(0, 0, 100, 100);
  PlatMsg msg;
  while (PlatPeekMessage(&msg, true)) {
  }
  PlatSetForegroundWindow(a);
  std::vector<std::pair<PlatWindow*, uintptr_t>> seen;
  while (PlatPeekMessage(&msg, true))
    if (msg.message == WM_ACTIVATE) seen.push_back({msg.window, msg.wParam});
  std::vector<std::pair<PlatWindow*, uintptr_t>> expected = {{b, WA_INACTIVE}, {a, WA_ACTIVE}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(PlatStackIndex(a), 0);
  PlatFlashWindow(a, 3, 100);  // nothing to see headless, and nothing queued
  EXPECT_FALSE(PlatPeekMessage(&msg, true));
}

TEST_F(HeadlessDesktop, ShapesAreKeptWhenWellFormed) {
  Start(nullptr);
  PlatWindow* window = Open(0, 0, 100, 100, WS_POPUP);
  // The last rectangle is empty, with equal edges, and that is allowed. What gets a list refused
  // is an edge that runs backwards, such as left 50 and right 40.
  const PlatRect rects[] = {{0, 0, 100, 10}, {10, 10, 90, 90}, {5, 5, 5, 5}};
  const PlatRect backwards[] = {{0, 0, 100, 10}, {50, 0, 40, 10}};
  struct Step {
    const PlatRect* rects;
    int count, result;
    // Whether the window has a shape after the step. A count of 0 removes it, with or without a
    // list, while a refused call keeps what was there.
    bool shaped;
  } steps[] = {
      {rects, 3, 0, true},   {nullptr, 0, 0, false}, {rects, 1, 0, true},
      {backwards, 2, -1, true},  // refused: the shape before stays
      {rects, -1, -1, true}, {nullptr, 2, -1, true}, {rects, 0, 0, false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(PlatSetWindowShape(window, s.rects, s.count), s.result) << s.count;
    EXPECT_EQ(PlatHasWindowShape(window), s.shaped) << s.count;
  }
  EXPECT_EQ(PlatSetWindowShape(nullptr, rects, 1), -1);
  EXPECT_FALSE(PlatHasWindowShape(nullptr));
}

TEST_F(HeadlessDesktop, TheCursorGoesWhereItIsPut) {
  Start("800x600,800x600");
  // The point lies on the second monitor, which spans 800 to 1600, so the position is kept in
  // desktop coordinates and not held to the primary.
  PlatSetCursorPos(1000, 20);
  int x = 0, y = 0;
  PlatGetCursorPos(&x, &y);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(y, 20);
}

TEST_F(HeadlessDesktop, StaleWindowsAreRefusedEverywhere) {
  Start(nullptr);
  PlatWindow* window = Open(0, 0, 100, 100);
  PlatDestroyWindow(window);
  // Clears what opening and destroying left behind, so that the last check sees only messages the
  // calls on the stale window might queue.
  TakePlacements();
  PlatMoveWindow(window, 5, 5);
  PlatSetWindowStyle(window, WS_POPUP, 0);
  PlatSetClientSizeLimits(window, 1, 1, 2, 2);
  PlatSetWindowOrder(window, PLAT_ORDER_TOP, nullptr);
  PlatSetForegroundWindow(window);
  PlatLeaveFullscreen(window);
  EXPECT_EQ(PlatEnterFullscreen(window, 0, nullptr), -1);
  EXPECT_FALSE(PlatIsFullscreen(window));
  EXPECT_EQ(WindowRect(window), (PlatRect{0, 0, 0, 0}));
  // Starts at 1 to prove that the call writes zeros for a stale window instead of leaving the
  // values alone.
  uint32_t style = 1, exStyle = 1;
  PlatGetWindowStyle(window, &style, &exStyle);
  EXPECT_EQ(style, 0u);
  EXPECT_EQ(exStyle, 0u);
  PlatMsg msg;
  EXPECT_FALSE(PlatPeekMessage(&msg, true));
}

}  // namespace
