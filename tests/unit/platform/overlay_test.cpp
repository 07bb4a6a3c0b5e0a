// The overlay, a child picture over a window's client area (a movie's video window): where the
// headless captures of the main window (--dump-frames, --screenshot) show it, its argument checks,
// and the SDL backend drawing it over CPU and GPU presents under Xvfb.
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/png_file.h"
#include "support/run_program.h"
#include "unit/platform/sdl_child_run.h"

namespace {

// Every pixel says where it came from: a tag (which picture) and its own x and y (below 256).
uint32_t Pixel(uint32_t tag, int x, int y) {
  return 0xFF000000u | (tag << 16) | (uint32_t(x) << 8) | uint32_t(y);
}
// The tests give overlays tags from 0x80 up, so a picture pixel is never equal to an overlay
// pixel, and with a tag above zero neither can be mistaken for black.
constexpr uint32_t kPictureTag = 0x10, kBlack = 0xFF000000u;

// Rows follow each other without padding, so callers pass width * 4 as the stride.
std::vector<uint32_t> Pattern(uint32_t tag, int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = Pixel(tag, x, y);
  return pixels;
}

// Where a picture and an overlay lie in client pixels.
struct Placed {
  int x, y, width, height;
};

// What a capture must hold, worked out pixel by pixel: each pixel of the picture (presented at
// picture.x, .y) shows the overlay pixel at the same client position when there is one (and
// `overlayTag` is given), else its own, or black for the black picture shown before any present.
std::vector<uint32_t> Expected(const Placed& picture, const uint32_t* overlayTag,
                               const Placed& overlay, bool blackBase = false) {
  std::vector<uint32_t> pixels(size_t(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      // u and v are the position inside the overlay. With the picture at (7, 5) and the overlay at
      // (12, 9), picture pixel (5, 4) gives u = 5 + 7 - 12 = 0 and v = 4 + 5 - 9 = 0, the
      // overlay's top left corner. The sums need 64 bits: for an overlay at INT_MIN + 1, row 29
      // gives 2147483676, which does not fit an int.
      const int64_t u = int64_t(x) + picture.x - overlay.x, v = int64_t(y) + picture.y - overlay.y;
      const bool covered = overlayTag && u >= 0 && v >= 0 && u < overlay.width && v < overlay.height;
      pixels[size_t(y) * picture.width + x] =
          covered ? Pixel(*overlayTag, int(u), int(v)) : blackBase ? kBlack : Pixel(kPictureTag, x, y);
    }
  return pixels;
}

// The first pixel where two pictures differ, for the failure message.
std::string FirstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                            int width) {
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      char text[96];
      // The index is turned back into a position: with a width of 40, index 85 is column 5 of row
      // 2.
      snprintf(text, sizeof text, "at %d,%d: %08X != %08X", int(i % size_t(width)),
               int(i / size_t(width)), got[i], want[i]);
      return text;
    }
  return "";
}

// A folder that cannot be opened gives an empty list, which the callers notice through their count
// of pictures. The names are sorted because readdir promises no order, and the tests take the
// sorted order as the order of capture.
std::vector<std::string> PngFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* entry = readdir(d))
      if (entry->d_name[0] != '.') names.push_back(folder + "/" + entry->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A headless run with --dump-frames and --screenshot and a 64 x 48 main window.
class OverlayCapture : public ::testing::Test {
 protected:
  static constexpr int kClientWidth = 64, kClientHeight = 48;
  void SetUp() override { Start(); }
  void TearDown() override { PlatShutdown(); }
  // Starts a run with fresh capture folders.
  void Start() {
    // A new folder for each run keeps the dumped frames of an earlier run out of the count.
    dir = std::make_unique<TempDir>();
    frames = *dir / "frames";
    shot = *dir / "shot.png";
    PlatOptions options;
    options.headless = 1;
    // These pointers lead into members of the fixture, so they remain valid after Start returns
    // and until the next Start assigns new paths.
    options.dumpFramesDir = frames.c_str();
    options.screenshotPath = shot.c_str();
    ASSERT_EQ(PlatInit(&options), 0);
    window = NewWindow(1);
    ASSERT_NE(window, nullptr);
  }
  // With 0 this makes a second window whose content must stay out of the captures; the class name
  // differs as well.
  static PlatWindow* NewWindow(int isMain) {
    PlatWindowDesc desc = {};
    desc.className = isMain ? "test:overlay" : "test:overlay-other";
    desc.clientWidth = kClientWidth;
    desc.clientHeight = kClientHeight;
    desc.proc = PlatDefWindowProc;
    desc.isMain = isMain;
    return PlatCreateWindow(&desc);
  }
  // The pixels are gone when this returns, yet later overlay frames are captured on top of them.
  // The tests therefore also cover that the platform keeps its own copy of the last picture.
  void Present(const Placed& at) {
    std::vector<uint32_t> picture = Pattern(kPictureTag, at.width, at.height);
    PlatPresent(window, picture.data(), at.width, at.height, at.width * 4, at.x, at.y);
  }
  // The overlay has to be shown first, because a frame for a window without an overlay is refused.
  // Showing alone adds no capture; the frame does.
  int ShowFrame(uint32_t tag, const Placed& at) {
    if (PlatOverlayShow(window, at.x, at.y, at.width, at.height) != 0) return -1;
    return Frame(tag, at);
  }
  // Just the size of `at` matters here. The frame goes wherever the overlay was last put, and the
  // row length of at.width * 4 is what the platform checks against the overlay's width.
  int Frame(uint32_t tag, const Placed& at) {
    std::vector<uint32_t> frame = Pattern(tag, at.width, at.height);
    return PlatOverlayFrame(window, frame.data(), at.width * 4);
  }
  // Ends the run; the dumped frames and then the screenshot, read back.
  std::vector<PngPicture> Finish() {
    // The run must end before the files are read, since the screenshot shows the window as it was
    // at the end.
    EXPECT_EQ(PlatShutdown(), 0);
    std::vector<PngPicture> pictures;
    std::vector<std::string> files = PngFilesIn(frames);
    // The screenshot is added last, so it follows the dumped frames at the end of the result.
    // Callers check the count before they index.
    files.push_back(shot);
    for (const std::string& file : files) {
      PngPicture picture;
      EXPECT_TRUE(ReadPngFile(file, &picture)) << file;
      pictures.push_back(picture);
    }
    return pictures;
  }
  static void ExpectPicture(const PngPicture& got, const Placed& picture,
                            const std::vector<uint32_t>& want, const std::string& what) {
    // The size is checked on its own because the pixel comparison sees just the total: 40 x 30 and
    // 30 x 40 both hold 1200 pixels.
    EXPECT_EQ(got.width, picture.width) << what;
    EXPECT_EQ(got.height, picture.height) << what;
    EXPECT_EQ(FirstDifference(got.pixels, want, picture.width), "") << what;
  }

  std::unique_ptr<TempDir> dir;
  std::string frames, shot;
  PlatWindow* window = nullptr;
};

TEST_F(OverlayCapture, EveryPresentAndFrameHoldsTheOverlayCutToThePicture) {
  const uint32_t tag = 0x80;
  // The cases push the overlay over each edge in turn, cover the picture completely and miss it
  // completely. Pictures presented off the origin show that both positions are taken in client
  // coordinates and not relative to each other.
  const struct {
    const char* name;
    Placed picture, overlay;
  } kCases[] = {
      {"inside", {0, 0, 40, 30}, {5, 6, 10, 8}},
      {"picture presented off the origin", {7, 5, 40, 30}, {12, 9, 10, 8}},
      {"picture presented above and left of the client", {-6, -4, 40, 30}, {0, 0, 10, 8}},
      {"over the left edge", {0, 0, 40, 30}, {-4, 10, 10, 8}},
      {"over the top edge", {0, 0, 40, 30}, {10, -3, 10, 8}},
      {"over the right edge", {0, 0, 40, 30}, {35, 10, 10, 8}},
      {"over the bottom edge", {0, 0, 40, 30}, {10, 26, 10, 8}},
      {"larger than the picture", {2, 3, 40, 30}, {-5, -5, 60, 50}},
      {"beside the picture, inside the client", {0, 0, 40, 30}, {45, 35, 10, 8}},
      {"at the far end of the coordinates", {0, 0, 40, 30}, {INT_MAX - 4, INT_MIN + 1, 10, 8}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetUp has already started the run for the first case. The later ones need a new run, because
    // Finish ended the one before.
    if (&c != kCases) Start();
    Present(c.picture);
    ASSERT_EQ(ShowFrame(tag, c.overlay), 0);
    EXPECT_TRUE(PlatOverlayShown(window));
    Present(c.picture);
    // Hiding writes no file of its own; the effect is seen in the next present. The captures are
    // thus three presents and one overlay frame, followed by the screenshot.
    PlatOverlayHide(window);
    EXPECT_FALSE(PlatOverlayShown(window));
    Present(c.picture);
    std::vector<PngPicture> got = Finish();
    ASSERT_EQ(got.size(), 5u) << "a file per present and per overlay frame, and the screenshot";
    const std::vector<uint32_t> plain = Expected(c.picture, nullptr, c.overlay);
    const std::vector<uint32_t> covered = Expected(c.picture, &tag, c.overlay);
    ExpectPicture(got[0], c.picture, plain, "the present before the overlay");
    ExpectPicture(got[1], c.picture, covered, "the overlay's frame");
    ExpectPicture(got[2], c.picture, covered, "a present under the overlay");
    ExpectPicture(got[3], c.picture, plain, "a present after the overlay was hidden");
    ExpectPicture(got[4], c.picture, plain, "the screenshot");
  }
}

TEST_F(OverlayCapture, NewFramesMovesAndSizesShowAsTheyCome) {
  const Placed picture = {0, 0, 40, 30};
  // `moved` keeps the size of `first`, while `resized` stays at the new place and changes the
  // width alone, so each step tests one thing.
  const Placed first = {5, 5, 10, 8}, moved = {20, 10, 10, 8}, resized = {20, 10, 12, 8};
  const uint32_t a = 0x80, b = 0x90, c = 0xA0;
  Present(picture);
  ASSERT_EQ(ShowFrame(a, first), 0);
  // A second frame replaces the first without another present and is captured at once.
  ASSERT_EQ(Frame(b, first), 0);
  // A move keeps the frame: the next present shows it at the new place.
  ASSERT_EQ(PlatOverlayShow(window, moved.x, moved.y, moved.width, moved.height), 0);
  Present(picture);
  // A new size drops it until a frame of that size comes; one of the old size is refused.
  ASSERT_EQ(PlatOverlayShow(window, resized.x, resized.y, resized.width, resized.height), 0);
  Present(picture);
  // A frame 10 pixels wide has rows of 40 bytes, but the overlay is now 12 wide and needs 48. The
  // refused call adds no file to the count below.
  EXPECT_EQ(Frame(b, moved), -1) << "rows shorter than the overlay";
  ASSERT_EQ(Frame(c, resized), 0);
  std::vector<PngPicture> got = Finish();
  ASSERT_EQ(got.size(), 7u) << "six dumped frames and the screenshot";
  ExpectPicture(got[0], picture, Expected(picture, nullptr, first), "before");
  ExpectPicture(got[1], picture, Expected(picture, &a, first), "the first frame");
  ExpectPicture(got[2], picture, Expected(picture, &b, first), "the second frame");
  ExpectPicture(got[3], picture, Expected(picture, &b, moved), "moved");
  ExpectPicture(got[4], picture, Expected(picture, nullptr, resized), "resized, no frame yet");
  ExpectPicture(got[5], picture, Expected(picture, &c, resized), "a frame of the new size");
  ExpectPicture(got[6], picture, Expected(picture, &c, resized), "the screenshot");
}

TEST_F(OverlayCapture, TheScreenshotHoldsAnOverlayShownAtTheEnd) {
  const Placed picture = {3, 2, 40, 30}, overlay = {13, 12, 10, 8};
  const uint32_t tag = 0x80;
  Present(picture);
  ASSERT_EQ(ShowFrame(tag, overlay), 0);
  std::vector<PngPicture> got = Finish();
  ASSERT_EQ(got.size(), 3u);
  // Index 0 is the present, 1 the overlay's frame and 2 the screenshot, taken while the overlay
  // was still up.
  ExpectPicture(got[2], picture, Expected(picture, &tag, overlay), "the screenshot");
}

TEST_F(OverlayCapture, BeforeAnyPresentTheOverlayLiesOnBlack) {
  const Placed client = {0, 0, kClientWidth, kClientHeight};
  // The overlay sticks out of both bases. Of its 20 x 12 pixels, 14 x 8 fit into the 64 x 48
  // client area and 10 x 8 into the picture, which ends at client column 60 and row 48.
  const Placed overlay = {50, 40, 20, 12}, picture = {20, 20, 40, 28};
  const uint32_t tag = 0x80;
  ASSERT_EQ(ShowFrame(tag, overlay), 0);
  // Then the first present is the base, at its own place.
  Present(picture);
  std::vector<PngPicture> got = Finish();
  ASSERT_EQ(got.size(), 3u);
  // With no picture to go by, the capture takes the size of the client area. After the first
  // present it takes the size of the picture.
  ExpectPicture(got[0], client, Expected(client, &tag, overlay, true), "black with the overlay");
  ExpectPicture(got[1], picture, Expected(picture, &tag, overlay), "the first present");
}

TEST_F(OverlayCapture, BadCallsFailAndLeaveTheOverlayAsItWas) {
  const Placed picture = {0, 0, 40, 30}, overlay = {5, 6, 10, 8};
  const uint32_t tag = 0x80;
  PlatWindow* other = NewWindow(0);
  // This window is destroyed before the calls, so the handle is stale but not null. Both kinds
  // must be refused.
  PlatWindow* gone = NewWindow(0);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(gone, nullptr);
  PlatDestroyWindow(gone);
  Present(picture);
  ASSERT_EQ(ShowFrame(tag, overlay), 0);
  // The frame fits the 10 x 8 overlay exactly with a stride of 40. That leaves the one wrong
  // argument in each row below as the reason for its refusal; a stride of 36 is one pixel short.
  const std::vector<uint32_t> frame = Pattern(0x90, 10, 8);
  const struct {
    const char* name;
    std::function<int()> call;
  } kCases[] = {
      {"show on no window", [&] { return PlatOverlayShow(nullptr, 0, 0, 10, 8); }},
      {"show on a destroyed window", [&] { return PlatOverlayShow(gone, 0, 0, 10, 8); }},
      {"show with no width", [&] { return PlatOverlayShow(window, 0, 0, 0, 8); }},
      {"show with no height", [&] { return PlatOverlayShow(window, 0, 0, 10, 0); }},
      {"show with a negative width", [&] { return PlatOverlayShow(window, 0, 0, -10, 8); }},
      {"show wider than any window", [&] { return PlatOverlayShow(window, 0, 0, 16385, 8); }},
      {"show taller than any window", [&] { return PlatOverlayShow(window, 0, 0, 10, 16385); }},
      {"frame on no window", [&] { return PlatOverlayFrame(nullptr, frame.data(), 40); }},
      {"frame on a destroyed window", [&] { return PlatOverlayFrame(gone, frame.data(), 40); }},
      {"frame without pixels", [&] { return PlatOverlayFrame(window, nullptr, 40); }},
      {"frame with short rows", [&] { return PlatOverlayFrame(window, frame.data(), 36); }},
      {"frame with a negative stride", [&] { return PlatOverlayFrame(window, frame.data(), -40); }},
      {"frame on a window without an overlay", [&] { return PlatOverlayFrame(other, frame.data(), 40); }},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.call(), -1) << c.name;
  // Hiding has no result to check. On a null or destroyed window it must simply do nothing, and
  // the queries after it answer false.
  PlatOverlayHide(nullptr);
  PlatOverlayHide(gone);
  EXPECT_FALSE(PlatOverlayShown(nullptr));
  EXPECT_FALSE(PlatOverlayShown(gone));
  EXPECT_FALSE(PlatOverlayShown(other));
  EXPECT_TRUE(PlatOverlayShown(window));
  // Another window's overlay works but is not the main window's capture.
  ASSERT_EQ(PlatOverlayShow(other, 0, 0, 10, 8), 0);
  EXPECT_EQ(PlatOverlayFrame(other, frame.data(), 40), 0);
  Present(picture);
  std::vector<PngPicture> got = Finish();
  // The four are the first present, the overlay's frame, the last present and the screenshot.
  ASSERT_EQ(got.size(), 4u) << "no file for a refused call or another window's frame";
  ExpectPicture(got[2], picture, Expected(picture, &tag, overlay), "unchanged by the bad calls");
}

// ---------------------------------------------------------------------------------------------
// The SDL backend under Xvfb: the overlay over a CPU present (read from the window surface) and
// over a GPU present (read back through the presenter).

QALMIR_SDL_CHILD_RUN(SdlOverlay, SdlOverlayUnderXvfb)

class SdlOverlayUnderXvfb : public SdlChildTest {
 protected:
  static constexpr int kWidth = 160, kHeight = 120;
  void SetUp() override {
    StartSdl("test:overlay", 0, 0, kWidth, kHeight, 0, PlatDefWindowProc);
  }
  void TearDown() override {
    // The window is destroyed before the base class takes down what it stands on, and just in the
    // child run.
    if (window && IsXvfbChildRun()) PlatDestroyWindow(window);
    SdlChildTest::TearDown();
  }
  // The window surface's client pixels as opaque BGRA.
  std::vector<uint32_t> SurfacePixels() {
    // An empty result stands for a surface that is missing or too small. The comparison then
    // reports a difference in size instead of reading outside the surface.
    std::vector<uint32_t> out;
    SDL_Surface* surface = SDL_GetWindowSurface(static_cast<SDL_Window*>(window->native));
    if (!surface || surface->w < kWidth || surface->h < kHeight) return out;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // The surface may use another pixel format than the test, so each pixel is copied by its own
    // byte count into a zeroed value and decoded by SDL. Rows are found through the pitch, which
    // can be larger than the visible width.
    const int bytes = surface->format->BytesPerPixel;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint32_t pixel = 0;
        memcpy(&pixel,
               static_cast<const uint8_t*>(surface->pixels) + size_t(y) * surface->pitch +
                   size_t(x) * bytes,
               std::min(4, bytes));
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(pixel, surface->format, &r, &g, &b);
        // The alpha byte is set to FF here, because Pixel has it and the surface may carry none.
        out.push_back(0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
      }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return out;
  }
  std::vector<uint32_t> ReadBack() {
    // If reading back fails, the zeros in this buffer match no expected picture, so the comparison
    // fails too.
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    EXPECT_EQ(PlatGpuReadBack(window, out.data(), kWidth, kHeight), 0);
    return out;
  }
  // Shows the overlay and gives it a frame in one step, with -1 if either is refused. The
  // arguments are in the opposite order to OverlayCapture's helper of the same name.
  int ShowFrame(const Placed& at, uint32_t tag) {
    std::vector<uint32_t> frame = Pattern(tag, at.width, at.height);
    if (PlatOverlayShow(window, at.x, at.y, at.width, at.height) != 0) return -1;
    return PlatOverlayFrame(window, frame.data(), at.width * 4);
  }
};

TEST_F(SdlOverlayUnderXvfb, ShowsOverCpuAndGpuPresents) {
  // The overlay reaches past the lower right corner: 30 x 20 of its 40 x 30 pixels lie inside the
  // 160 x 120 client area.
  const Placed client = {0, 0, kWidth, kHeight}, overlay = {130, 100, 40, 30};
  const uint32_t tag = 0x80;
  const std::vector<uint32_t> picture = Pattern(kPictureTag, kWidth, kHeight);
  const std::vector<uint32_t> plain = Expected(client, nullptr, overlay);
  const std::vector<uint32_t> covered = Expected(client, &tag, overlay);

  // CPU presents: the frame lands on the surface at once, and again over the next present.
  PlatPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, 0, 0);
  ASSERT_EQ(ShowFrame(overlay, tag), 0);
  EXPECT_EQ(FirstDifference(SurfacePixels(), covered, kWidth), "") << "the frame";
  PlatPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, 0, 0);
  EXPECT_EQ(FirstDifference(SurfacePixels(), covered, kWidth), "") << "a present under it";
  PlatOverlayHide(window);
  // A new present follows the hiding before the surface is read, so the test does not depend on
  // hiding to repaint by itself.
  PlatPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, 0, 0);
  EXPECT_EQ(FirstDifference(SurfacePixels(), plain, kWidth), "") << "hidden";

  // GPU presents of the picture at 1:1 (the quad spans the whole texture).
  ASSERT_EQ(PlatGpuOpen(window, 256, 256), 0);
  // The quad is larger than the 160 x 120 client area, so the window cuts off the part of the
  // texture that the picture does not fill.
  const PlatGpuQuad quad = {0, 0, 256, 256};
  ASSERT_EQ(PlatGpuPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, &quad, 0), 0);
  // The overlay hidden during the CPU presents must not come back when the window changes to GPU
  // presents.
  EXPECT_EQ(FirstDifference(ReadBack(), plain, kWidth), "") << "no overlay yet";
  ASSERT_EQ(ShowFrame(overlay, tag), 0);
  // No present lies between the frame and this read, so the frame itself must have redrawn the
  // last GPU picture with the overlay on top.
  EXPECT_EQ(FirstDifference(ReadBack(), covered, kWidth), "") << "the frame";
  ASSERT_EQ(PlatGpuPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, &quad, 0), 0);
  EXPECT_EQ(FirstDifference(ReadBack(), covered, kWidth), "") << "a present under it";
  PlatOverlayHide(window);
  ASSERT_EQ(PlatGpuPresent(window, picture.data(), kWidth, kHeight, kWidth * 4, &quad, 0), 0);
  EXPECT_EQ(FirstDifference(ReadBack(), plain, kWidth), "") << "hidden";
  // The GPU side is closed while the window still exists; TearDown destroys the window afterwards.
  PlatGpuClose(window);
}

}  // namespace
