// The cursor and tray commands inside a headless engine: the hiding modes of CursorSet and what
// the player's mouse does to a hidden cursor, system shapes, cursors made from layers, moving the
// cursor over a scaled picture, and IconSet's tray icon (its picture check, tooltip and menu).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "services/cursor_tray.h"
#include "services/menus.h"
#include "unit/app/replay_engine.h"

namespace {

// Each fixture test here scripts its commands through StartGame, which boots the headless engine
// with an optional input replay, and then steps it with Frames. The commands run inside those
// frames, so a test can still add layers or change engine settings between StartGame and the first
// Frames call. Results are read from the shared globals gInput, gEngine and gCursorTray, and from
// the platform's own view of the cursor and tray icon. One test needs no engine and calls the
// shape lookup directly.
class CursorTray : public ReplayEngine {
 protected:
  // The body is joined straight onto the closing loop, so it must end in a newline. That loop
  // keeps the SYSTEM thread from running off the end of its script.
  void StartGame(const std::string& body, const std::string& replay = "") {
    GameConfigFields config;
    config.mainScript = "*SYSTEM_START\n" + body + "loop\n  Wait frames=1\nend\n";
    Start(replay, {}, config);
  }
  PlatWindow* Hwnd() { return gEngine.windows[0]->hwnd; }
  int WindowCursorShape() { return PlatCursorShape(PlatGetWindowCursor(Hwnd())); }
  // Only the output of these frames is caught; whatever StartGame printed is not in the result.
  std::string FramesCaptured(int count) {
    testing::internal::CaptureStderr();
    Frames(count);
    return testing::internal::GetCapturedStderr();
  }
};

// A plain layer under W0 whose pixel (x, y) is `pixel(x, y)`.
template <typename Fill>
Layer* MakeLayer(const char* path, int width, int height, uint8_t hasAlpha, Fill pixel) {
  // The path needs the "W0/" prefix: a script that says layer="first" finds the node W0/first.
  ObjectNode* node = CreateObjectNode(gLayers.root, path, false, 10);
  Layer* layer = NewLayerRecord(node);
  layer->width = width, layer->height = height, layer->hasAlpha = hasAlpha;
  // Rows follow each other with no padding, so pixel (x, y) is at y * width + x.
  layer->pixels = AllocPixels(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) layer->pixels[y * width + x] = pixel(x, y);
  return layer;
}

// The hiding modes: what the engine's cursor state and the system cursor become.
struct HidingCase {
  const char* name;
  // Complete script lines, each with its newline, because StartGame appends its loop to them.
  const char* commands;
  // The expected state after the commands; visible must also agree with what the platform reports.
  uint8_t visible, autoHide;
};

class CursorHiding : public CursorTray, public testing::WithParamInterface<HidingCase> {};

TEST_P(CursorHiding, SetsTheCursorState) {
  StartGame(GetParam().commands);
  Frames(2);  // the change reaches the system cursor in the next frame's input update
  EXPECT_EQ(gInput.cursorVisible, GetParam().visible);
  EXPECT_EQ(gInput.cursorAutoHide, GetParam().autoHide);
  EXPECT_EQ(PlatIsCursorShown(), GetParam().visible == 1);
}

// The engine starts at visible 1, autoHide 1, as the mode 3 case shows. Mode 1 run alone therefore
// looks the same as no change, and only the case that hides first proves that it brings the cursor
// back. 0x100000000 has 32 zero low bits: cut to 32 bits it would act as mode 0 and give 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorHiding,
    testing::Values(HidingCase{"AlwaysHidden", "CursorSet hide=0\n", 0, 0},
                    HidingCase{"HiddenThenShown", "CursorSet hide=0\nCursorSet hide=2\n", 1, 0},
                    HidingCase{"HiddenThenHiddenWhileTyping",
                               "CursorSet hide=0\nCursorSet hide=1\n", 1, 1},
                    HidingCase{"HiddenWhileTyping", "CursorSet hide=1\n", 1, 1},
                    HidingCase{"AlwaysShown", "CursorSet hide=2\n", 1, 0},
                    HidingCase{"OtherModesChangeNothing", "CursorSet hide=3\n", 1, 1},
                    HidingCase{"ModesCompareAll64Bits", "CursorSet hide=0x100000000\n", 1, 1}),
    [](const testing::TestParamInfo<HidingCase>& info) { return std::string(info.param.name); });

// The showOn switches are on, yet mode 0 wins over them. The command runs in frame 1, before the
// first replayed event in frame 2.
TEST_F(CursorTray, AHiddenCursorStaysHiddenWhileTheMouseMovesAndClicks) {
  StartGame("CursorSet hide=0 showOnMove=1 showOnClick=1\n",
            "2 move 10 10\n3 button-down left\n4 button-up left\n5 move 200 100\n"
            "6 wheel 120\n");
  Frames(7);
  EXPECT_EQ(gInput.cursorVisible, 0);
  EXPECT_FALSE(PlatIsCursorShown());
  // Slot 1 is the left button. Without this check the test would also pass if the replayed input
  // had been lost.
  EXPECT_EQ(gInput.keyPressCount[1], 1u) << "the clicks were seen";
}

TEST_F(CursorTray, TheSwitchesAndTheDelayAreStored) {
  StartGame("CursorSet hideDelay=700 showOnMove=0 showOnClick=0x102 showOnWheel=0\n");
  Frames(1);
  EXPECT_EQ(gInput.cursorHideDelay, 700u);
  EXPECT_EQ(gEngine.windows[0]->showOnMove, 0);
  // 0x102 is 258, and 258 - 256 leaves 2.
  EXPECT_EQ(gEngine.windows[0]->showOnClick, 2) << "the low byte";
  EXPECT_EQ(gEngine.windows[0]->showOnWheel, 0);
}

TEST(CursorShapes, ScriptNumbersNameTheSystemShapes) {
  const struct {
    // 64 bits wide so that 0x10000000B can be passed: its low 32 bits are 11, the hand. The hide
    // modes differ, since they compare the whole value. Numbers outside 1 to 13 fall back to the
    // arrow.
    int64_t value;
    int shape;
  } cases[] = {
      {1, PLAT_CURSOR_IBEAM},   {2, PLAT_CURSOR_WAIT},        {3, PLAT_CURSOR_CROSS},
      {4, PLAT_CURSOR_UPARROW}, {5, PLAT_CURSOR_SIZENWSE},    {6, PLAT_CURSOR_SIZENESW},
      {7, PLAT_CURSOR_SIZEWE},  {8, PLAT_CURSOR_SIZENS},      {9, PLAT_CURSOR_SIZEALL},
      {10, PLAT_CURSOR_NO},     {11, PLAT_CURSOR_HAND},       {12, PLAT_CURSOR_APPSTARTING},
      {13, PLAT_CURSOR_HELP},   {0, PLAT_CURSOR_ARROW},       {14, PLAT_CURSOR_ARROW},
      {-1, PLAT_CURSOR_ARROW},  {0x10000000BLL, PLAT_CURSOR_HAND},  // the low 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(SystemCursorShape(c.value), c.shape) << c.value;
}

TEST_F(CursorTray, ShapesShowOnWindowZero) {
  StartGame("CursorSet shape=11\nWait frames=1\nCursorSet shape=0\n");
  Frames(1);
  EXPECT_EQ(WindowCursorShape(), PLAT_CURSOR_HAND);
  // Two frames cover the script's wait and the second CursorSet.
  Frames(2);
  EXPECT_EQ(WindowCursorShape(), PLAT_CURSOR_ARROW);
}

// The waits between the four commands let the test look at the result of one before the next runs.
TEST_F(CursorTray, ACursorIsMadeFromALayerAndReplacedByTheNext) {
  StartGame(
      "CursorSet layer=\"first\" hotX=3 hotY=2\nWait frames=1\n"
      "CursorSet layer=\"second\" hotX=500 hotY=0x10001\nWait frames=1\n"
      "CursorSet layer=\"missing\"\nWait frames=1\n"
      "CursorSet shape=2\n");
  // The top byte is alpha: the left four columns are opaque and the right four fully transparent.
  MakeLayer("W0/first", 8, 6, 1, [](int x, int) { return x < 4 ? 0xFF0000FFu : 0u; });
  // hasAlpha is 0 and the alpha bytes are 0 too, and a cursor must still come out of it.
  MakeLayer("W0/second", 4, 4, 0, [](int, int) { return 0x00123456u; });
  Frames(1);
  PlatCursor* first = gCursorTray.customCursor;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PlatGetWindowCursor(Hwnd()), first);
  EXPECT_EQ(PlatCursorShape(first), -1) << "a picture cursor";
  Frames(2);
  // The hot spot (500, 65537) lies far outside this 4 x 4 picture. It must not make the cursor's
  // creation fail.
  PlatCursor* second = gCursorTray.customCursor;
  ASSERT_NE(second, nullptr) << "a hot spot beyond the picture is kept on it";
  EXPECT_NE(second, first);
  EXPECT_EQ(PlatGetWindowCursor(Hwnd()), second);
  Frames(2);
  EXPECT_EQ(gCursorTray.customCursor, second) << "a missing layer changes nothing";
  EXPECT_EQ(GetErrorReports().count, 0);
  Frames(2);
  EXPECT_EQ(WindowCursorShape(), PLAT_CURSOR_WAIT);
  // A system shape leaves customCursor set, so that field does not tell what the window shows; ask
  // the window for its cursor instead.
  EXPECT_EQ(gCursorTray.customCursor, second) << "kept until the next picture cursor";
}

TEST_F(CursorTray, AnEmptyLayerMakesNoCursor) {
  // Shape and layer come in one command. The shape is applied first, so the hand is what remains
  // when the layer yields no cursor.
  StartGame("CursorSet shape=11 layer=\"hollow\"\n");
  ObjectNode* node = CreateObjectNode(gLayers.root, "W0/hollow", false, 10);
  // The record gets no size and no pixels, unlike the layers from MakeLayer.
  ASSERT_NE(NewLayerRecord(node), nullptr);
  const std::string err = FramesCaptured(1);
  EXPECT_NE(err.find("CURSOR CreateDIBSection"), std::string::npos) << err;
  EXPECT_EQ(gCursorTray.customCursor, nullptr);
  EXPECT_EQ(WindowCursorShape(), PLAT_CURSOR_HAND) << "the shape before it stays";
}

// The cursor lands on the picture point asked for, and the next snapshot reads it back.
TEST_F(CursorTray, TheCursorMovesToAPictureCoordinateOfAScaledPicture) {
  StartGame("Wait frames=1\nWindowSet window=0 fullscreen=1\nWait frames=2\n"
            "CursorSet x=100 y=50\n");
  // Must be set before the frames run, because WindowSet goes fullscreen in one of them.
  gEngine.fullscreenChangesMode = 0;  // 640 x 480 shown at 1440 x 1080 on 1920 x 1080
  gEngine.scalingQuality = 1;
  // The waits of 1 and 2 frames put CursorSet in the fourth frame.
  Frames(4);
  ASSERT_EQ(gEngine.fullscreen, 1);
  ASSERT_EQ(gEngine.displayWidth, 1440);
  EXPECT_EQ(gEngine.windows[0]->cursorX, 100);
  EXPECT_EQ(gEngine.windows[0]->cursorY, 50);
  int x = 0, y = 0;
  PlatGetCursorPos(&x, &y);
  PlatScreenToClient(Hwnd(), &x, &y);
  // The scale is 1080 / 480 = 2.25. The side borders are (1920 - 1440) / 2 = 240 wide, and 100 *
  // 2.25 = 225.
  EXPECT_EQ(x, 240 + 225);
  // 50 * 2.25 = 112.5 goes up to 113. Reading back drops the fraction: 113 / 2.25 = 50.2 gives 50,
  // while 112 / 2.25 = 49.8 would give 49 and the cursor would drift by a pixel.
  EXPECT_EQ(y, 113);
  Frames(1);
  EXPECT_EQ(gEngine.windows[0]->cursorX, 100) << "read back by the input snapshot";
  EXPECT_EQ(gEngine.windows[0]->cursorY, 50);
}

TEST_F(CursorTray, TheCursorMovesInAWindow) {
  StartGame("CursorSet x=30\nWait frames=1\nCursorSet y=20\n");
  // A known screen position to start from, so that the axis the command leaves out has a value to
  // keep.
  PlatSetCursorPos(5, 7);
  int x = 0, y = 0, yBefore = 7;
  // Turns screen row 7 into the client row expected later. The x converted with it is not used.
  PlatScreenToClient(Hwnd(), &x, &yBefore);
  Frames(1);
  PlatGetCursorPos(&x, &y);
  PlatScreenToClient(Hwnd(), &x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, yBefore) << "the other axis stays";
  // The second command gives only y, so x must still be 30 from the first.
  Frames(2);
  PlatGetCursorPos(&x, &y);
  PlatScreenToClient(Hwnd(), &x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(gEngine.windows[0]->cursorX, 30);
  EXPECT_EQ(gEngine.windows[0]->cursorY, 20);
}

TEST_F(CursorTray, ALayerNot16By16GivesTheProgramsIcon) {
  StartGame("IconSet tray=1 tooltip=\"game\" layer=\"big\"\n");
  MakeLayer("W0/big", 32, 32, 1, [](int, int) { return 0xFF00FF00u; });
  // The headless platform writes message boxes to stderr, which is why the output is caught here.
  const std::string err = FramesCaptured(1);
  EXPECT_NE(err.find("msgbox:  | ICON ERR."), std::string::npos) << err;
  EXPECT_NE(err.find("レイヤサイズが 16x16 ではありません。"), std::string::npos) << err;
  EXPECT_TRUE(PlatTrayIconShown());
  EXPECT_TRUE(gCursorTray.trayIconShown);
  // The icon is shown, but not from the layer: a wrong size costs the picture and not the tray
  // icon or its tooltip.
  EXPECT_FALSE(gCursorTray.customTrayIcon);
  EXPECT_STREQ(gCursorTray.trayTooltip, "game");
  EXPECT_EQ(GetErrorReports().count, 0) << "the game goes on";
}

TEST_F(CursorTray, ASixteenBySixteenLayerBecomesTheIconUntilTheIconGoes) {
  StartGame("IconSet tray=1 layer=\"icon\" tooltip=\"" + std::string(130, 't') +
            "\"\nWait frames=1\nIconSet tray=0\n");
  // Alpha all zero: the picture shows whole, as an icon with an empty mask does.
  MakeLayer("W0/icon", 16, 16, 1, [](int x, int y) { return uint32_t(y * 16 + x); });
  Frames(1);
  ASSERT_TRUE(gCursorTray.customTrayIcon);
  // Index 17 is x = 1, y = 1, whose value is 16 + 1 = 0x11. The alpha byte was 0 and has become
  // 0xFF.
  EXPECT_EQ(gCursorTray.trayIcon[17], 0xFF000011u);
  // The script gave 130 characters and 127 are kept.
  EXPECT_EQ(std::string(gCursorTray.trayTooltip), std::string(127, 't'));
  EXPECT_TRUE(PlatTrayIconShown());
  Frames(2);
  EXPECT_FALSE(PlatTrayIconShown());
  EXPECT_FALSE(gCursorTray.trayIconShown);
}

// A layer that does not exist stops the whole command, tray=1 included, whereas a layer of the
// wrong size still shows an icon.
TEST_F(CursorTray, AMissingIconLayerDoesNothing) {
  StartGame("IconSet tray=1 layer=\"nothing\"\n");
  Frames(1);
  EXPECT_FALSE(PlatTrayIconShown());
  EXPECT_EQ(GetErrorReports().count, 0);
}

TEST_F(CursorTray, TheTrayMenuOpensOnARightClick) {
  // IconSet comes after the menu items and runs in frame 1, so the icon and its menu exist before
  // the first click in frame 2. "menu 7" is the choice made in the popup that the right click
  // opens in the same frame.
  StartGame(
      "MenuItemSet path=\"Tray/\" label=\"Tray\" priority=1\n"
      "MenuItemSet path=\"Tray/show\" label=\"Show\" priority=1 command=7\n"
      "MenuItemSet path=\"Tray/quit\" label=\"Quit\" priority=2 command=8\n"
      "IconSet tray=1 tooltip=\"t\" menu=\"Tray/\"\n",
      "2 tray left\n3 tray right\n3 menu 7\n");
  std::string err = FramesCaptured(2);
  EXPECT_EQ(err.find("menu: popup"), std::string::npos) << "a left click opens no menu\n" << err;
  // A new capture, so the popup found here can only come from frames 3 and 4.
  err = FramesCaptured(2);
  // The popup lists the entries under "Tray/" as label=command, with priority 1 before priority 2.
  EXPECT_NE(err.find("menu: popup Show=7,Quit=8"), std::string::npos) << err;
  EXPECT_EQ(gInput.lastMenuCommand, 7u);
}

}  // namespace
