// config.cpp: machine settings, game configuration and the game-folder writability test (see
// config.h).
#include "storage/config.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "storage/loader.h"

namespace {

// Turns two little-endian binary images into fields of gEngine: the player's slot image and the
// game's own configuration. For the first, LoadMachineSettings pads the file to a full image,
// ApplyMachineSettings walks its slots and ApplySlot maps each to an engine field. For the second,
// LoadGameConfig gets the bytes from the game-file loader, and ApplyGameConfig checks and stores
// them, also filling the main window's record when there is one. The table here only describes the
// slots and their words, so a changed choice must be matched by hand in ApplySlot.
const MachineSetting kMachineSettings[] = {
    {0, "movie-player",
     "the end of a movie: filter-graph gives the game the window back at once, media-control "
     "keeps the last picture until the game stops the movie",
     1,
     {{0, "media-control"}, {1, "filter-graph"}, {0, nullptr}}},
    {2, "sse", "pixel routines may use SSE", 1, {{0, "off"}, {1, "on"}, {0, nullptr}}},
    {3, "sse2", "pixel routines may use SSE2", 1, {{0, "off"}, {1, "on"}, {0, nullptr}}},
    {4, "pixel-workers", "threads that compose pictures", 1,
     {{0, "one"}, {1, "two"}, {0, nullptr}}},
    {5, "directdraw", "kept for games that read it; has no effect on this system", 0,
     {{0, "off"}, {1, "on"}, {0, nullptr}}},
    {6, "fullscreen-resolution", "what full screen does to the desktop resolution", 0,
     {{0, "change"}, {1, "keep"}, {0, nullptr}}},
    {7, "scaling", "how the picture fills a full screen", 0,
     {{0, "fit"}, {1, "cover"}, {2, "stretch"}, {3, "unscaled"}, {0, nullptr}}},
    {8, "render", "GPU or CPU drawing and its filter", 2,
     {{0, "gpu-bicubic"}, {1, "gpu-bilinear"}, {2, "cpu-bilinear"}, {3, "cpu-nearest"},
      {0, nullptr}}},
    {9, "double-click-fullscreen", "a double-click on the caption asks for full screen", 0,
     {{0, "off"}, {1, "on"}, {0, nullptr}}},
    {10, "user-option", "a free switch the game can read", 0, {{0, "off"}, {1, "on"}, {0, nullptr}}},
};

// Some slots store a choice in another form than the engine field, so the value is translated
// here. A value outside a slot's range leaves the field as it was.
void ApplySlot(int slot, uint32_t value) {
  EngineState& e = gEngine;
  bool flag = value <= 1;
  switch (slot) {
    case 0: if (flag) e.movieMode = uint8_t(value); break;
    case 1: break;  // a flag without effect
    case 2: if (flag) e.allowSse = uint8_t(value); break;
    case 3: if (flag) e.allowSse2 = uint8_t(value); break;
    // Only the choice "one" acts, by capping the workers at 1; other values leave maxWorkers
    // alone.
    case 4: if (value == 0) e.maxWorkers = 1; break;
    case 5: break;  // "directdraw": kept in the file for the settings tool; nothing draws with it
    // The field has the opposite sense: stored 0 (change) sets it to 1, stored 1 (keep) sets it to
    // 0.
    case 6: if (flag) e.fullscreenChangesMode = uint8_t(1 - value); break;
    case 7: {
      // Indexed by the stored choice: fit gives 1, cover 2, stretch 3 and unscaled 0.
      static const uint8_t kScaling[] = {1, 2, 3, 0};
      if (value <= 3) e.scalingQuality = kScaling[value];
      break;
    }
    case 8:
      if (value <= 3) {
        // The engine counts the other way round: stored 0 gives drawingMode 3 with gpuDrawing
        // true, stored 2 gives drawingMode 1 with gpuDrawing false.
        e.drawingMode = uint8_t(3 - value);
        e.gpuDrawing = value <= 1;
      }
      break;
    case 9: if (flag) e.doubleClickFullscreen = uint8_t(value); break;
    case 10: if (flag) e.userOption = uint8_t(value); break;
    default: break;  // 11..31 are not read; 13 and 15 feed nothing that survives the read
  }
}

int TextureSide(int pictureSide) {
  // The smallest listed side that holds the picture wins: 800 gives 1024, and 1024 stays 1024.
  for (int side : {256, 512, 1024, 2048})
    if (side >= pictureSide) return side;
  return 4096;
}

}  // namespace

const MachineSetting* MachineSettingTable(size_t* count) {
  *count = sizeof kMachineSettings / sizeof kMachineSettings[0];
  return kMachineSettings;
}

void ApplyMachineSettings(const uint8_t image[kMachineSettingsBytes]) {
  for (int slot = 0; slot < kMachineSlotCount; ++slot) ApplySlot(slot, LoadLe32(image + slot * 4));
}

void LoadMachineSettings() {
  uint8_t image[kMachineSettingsBytes] = {};  // a short file counts as zeros for the rest
  uint8_t* data = nullptr;
  size_t size = 0;
  if (PlatReadWholeFile((gEngine.exeDir + "qscfg.dat").c_str(), &data, &size) != 0) return;
  // Bytes past the image are ignored, so a longer file cannot overrun the buffer.
  memcpy(image, data, size < sizeof image ? size : sizeof image);
  free(data);
  ApplyMachineSettings(image);
}

int ApplyGameConfig(const uint8_t* data, size_t size) {
  // A file too short for its own fields cannot be read: report it as unreadable.
  uint16_t titleLength = size >= 66 ? LoadLe16(data + 64) : 0;
  // The fixed fields take 66 bytes and the title follows them. Testing size < 66 first keeps the
  // unsigned subtraction from wrapping; a 10-byte title needs at least 76 bytes.
  if (size < 66 || size - 66 < titleLength) {
    ReportError(kErrFileUnreadable, 1, "qsbin\\qscfg.qbn");
    return -1;
  }
  int32_t width = int32_t(LoadLe32(data + 16)), height = int32_t(LoadLe32(data + 20));
  // Both sides zero selects the screen's size. A single zero falls through to the range check and
  // is refused.
  if (width == 0 && height == 0) {
    width = gEngine.screenWidth;
    height = gEngine.screenHeight;
  } else if (width < 128 || width > 8192 || height < 16 || height > 8192) {
    ReportErrorPlain(kErrSettingRange, 1);
    return -1;
  }
  DisplayWindow* main = gEngine.windows[0];
  gEngine.gameWidth = width;
  gEngine.gameHeight = height;
  uint8_t showAfter = uint8_t(LoadLe32(data + 24));
  if (main) {
    main->width = width;
    main->height = height;
    main->showAfterFirstFrame = showAfter;
  }
  if (titleLength > 128) {
    ReportErrorPlain(kErrTitleTooLong, 1);
    return -1;
  }
  uint32_t ownThread = LoadLe32(data + 40);
  if (ownThread > 1) {
    ReportErrorPlain(kErrSettingRange, 1);
    return -1;
  }
  memcpy(gEngine.imageExtensionOrder, data + 28, 8);
  memcpy(gEngine.soundExtensionOrder, data + 36, 4);
  gEngine.frameOnOwnThread = ownThread == 1;
  gEngine.debugMode = uint8_t(LoadLe32(data + 44));
  gEngine.soundEnabled = uint8_t(LoadLe32(data + 48));
  gEngine.resizableFrame = uint8_t(LoadLe32(data + 52));
  gEngine.windowFrame = uint8_t(LoadLe32(data + 56));
  std::string title(reinterpret_cast<const char*>(data + 66), titleLength);
  // The title ends at its first zero byte; without one, find returns npos and substr keeps the
  // whole text.
  title = title.substr(0, title.find('\0'));
  gEngine.gameTitle = title.empty() ? " " : title;
  if (main) main->title = gEngine.gameTitle;
  // A texture size set earlier is kept. The width alone stands for both sides, which are set
  // together here.
  if (gEngine.textureWidth == 0) {
    gEngine.textureWidth = TextureSide(width);
    gEngine.textureHeight = TextureSide(height);
  }
  return 0;
}

int LoadGameConfig() {
  FileRef ref;
  if (LoadGameFile(&ref, "qsbin\\qscfg.qbn", true, true) != 0) return -1;
  int result = ApplyGameConfig(ref.data, size_t(ref.size));
  // The title and the order codes were copied out, so nothing points into the buffer any more.
  free(ref.data);
  return result;
}

void TestGameFolderWritable() {
  std::string probe = gEngine.exeDir + "qscfg.ini";
  if (PlatWriteWholeFile(probe.c_str(), "", 0) == 0) {
    PlatDeleteFile(probe.c_str());
  } else {
    gEngine.gameFolderReadOnly = true;
  }
}
