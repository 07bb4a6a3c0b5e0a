// engine_init.cpp: the start-up sequence, one row per step in the order the engine depends on.
// A step returns 0 to go on, or the result EngineInit returns (-1 refused or failed, 1 the
// start-up script failed). Steps owned by subsystems that are not built yet call their seams.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/config.h"
#include "devtools/compiler_link.h"
#include "app/display_window.h"
#include "app/engine.h"
#include "core/byte_order.h"
#include "core/text_bytes.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/blend.h"
#include "gfx/text.h"
#include "gfx/gpu_presenter.h"
#include "gfx/layer_draw.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "app/input.h"
#include "app/screen_modes.h"
#include "app/seams.h"
#include "app/system_info.h"
#include "audio/sound_engine.h"
#include "storage/storage.h"
#include "vm/math_commands.h"
#include "vm/vm.h"
#include "core/worker_pool.h"

bool gVerbose = false;  // --verbose: start-up and shutdown steps on standard error

namespace {

struct InitStep {
  int number;
  const char* name;
  int (*run)();
};

int CopyArguments() { return 0; }  // EngineMain has filled args and argCount

int ReadMachineSettings() {
  LoadMachineSettings();
  return 0;
}

int InstallPixelPrimitives() {
  InstallPrimitives();
  return 0;
}

int SurveyMachine() {
  gEngine.processorCount = uint8_t(PlatProcessorCount());
  int workers = gEngine.processorCount < gEngine.minWorkers ? gEngine.minWorkers
                                                            : gEngine.processorCount;
  gEngine.workerCount = uint8_t(workers < gEngine.maxWorkers ? workers : gEngine.maxWorkers);
  PlatDisplayMode desktop;
  PlatGetDesktopMode(&desktop);
  gEngine.screenWidth = desktop.width;
  gEngine.screenHeight = desktop.height;
  gEngine.screenBitsPerPixel = desktop.bitsPerPixel;
  gEngine.screenRefresh = desktop.refresh < 60 ? -1 : desktop.refresh;
  SurveyMonitors();
  return 0;
}

int RefuseOldSystems() {
  if (gEngine.osVersionCode >= 1 && gEngine.osVersionCode <= 19) {
    PlatMessageBox(nullptr, Sjis("Windows95/NT3.5/NT4 では起動できません。").c_str(),
                   Sjis("エラー").c_str(), MB_OK | MB_SYSTEMMODAL);
    return -1;
  }
  return 0;
}

// The script key: CRC-32 of the six-character key text, most significant byte first.
int DeriveKeys() {
  BuildNameLengthCodes();
  const std::string& text = gEngine.scriptKeyText;
  uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
  StoreBe32(gEngine.scriptKey, crc);
  return 0;
}

// The game's own settings program ("エンジン設定.exe" in the game folder) when it ships one, else
// qalmir-config beside the engine, on this game folder.
void StartSettingsTool() {
  std::string own;
  if (PlatResolvePath(gEngine.exeDir.c_str(), Sjis("エンジン設定.exe").c_str(), &own) == 1) {
    const char* argv[] = {own.c_str(), "/qscfg", nullptr};
    if (PlatStartProcess(own.c_str(), argv) >= 0) return;
  }
  std::string engine = PlatExecutablePath();
  std::string tool = engine.substr(0, engine.rfind('/') + 1) + "qalmir-config";
  const char* argv[] = {tool.c_str(), gEngine.exeDir.c_str(), nullptr};
  if (PlatStartProcess(tool.c_str(), argv) < 0)
    fprintf(stderr, "qalmir: cannot start %s\n", tool.c_str());
}

// "/qscfg" opens the settings tool on this game folder; "/info" shows the engine information.
// Either ends the start.
int HandleToolSwitches() {
  if (gEngine.argCount < 1) return 0;
  if (AsciiEqualNoCase(gEngine.args[0].c_str(), "/qscfg")) {
    StartSettingsTool();
    return -1;
  }
  if (AsciiEqualNoCase(gEngine.args[0].c_str(), "/info")) {
    SetDialogCaption("License Information");
    ReportErrorPlain(kErrEngineInformation, 0);
    return -1;
  }
  return 0;
}

int ReadPackDirectory() { return BuildPackDirectory() != 0 ? -1 : 0; }

// The one-time tables: built once per process, while the compiler works at a development start
// or at step 10 otherwise.
void BuildOneTimeTables() {
  static bool built = false;
  if (built) return;
  // MathFunc's generator, from the millisecond clock (a fixed start under --fixed-step, so
  // such runs draw the same numbers every time).
  SeedRandomGenerator(PlatTimeMs());
  // The filters' generator, from the calendar time in seconds (fixed under --fixed-step too).
  SeedFilterRandom(uint32_t(PlatCalendarSeconds()));
  BuildBlendTables();
  BuildEngineTables();
  DetectDirectXVersion();
  built = true;
}

int ChooseDataFolder() {
  if (gEngine.releaseGame) {
    gEngine.dataDir = gEngine.exeDir;
    return 0;
  }
  if (ConnectCompiler(BuildOneTimeTables) == 0) return 0;
  gEngine.errorStopped = true;  // the game did not run: the engine's exit status says so
  return -1;
}

int BuildTables() {
  BuildOneTimeTables();
  // The installed fonts (no fonts is no reason to stop: each font number is then refused), the
  // text slots' default faces and the text box.
  InitText();
  return 0;
}

int RemoveWritabilityProbe() {
  std::string probe = gEngine.exeDir + "qscfg.ini";
  PlatDeleteFile(probe.c_str());
  TestGameFolderWritable();
  return 0;
}

int CreateWindowRecords() {
  for (int i = 0; i < kDisplayWindowCount; ++i) {
    auto* window = new (std::nothrow) DisplayWindow;
    if (!window) return -1;
    window->index = i;
    window->isMain = i == 0;
    window->width = gEngine.gameWidth;
    window->height = gEngine.gameHeight;
    gEngine.windows[i] = window;
    gEngine.windowOpen[i] = -1;
  }
  return 0;
}

int ReadGameConfig() { return LoadGameConfig() != 0 ? -1 : 0; }

int ChooseSizes() {
  if (gEngine.screenSaverMode) {
    gEngine.gameWidth = gEngine.screenWidth;
    gEngine.gameHeight = gEngine.screenHeight;
  }
  WindowedDisplaySize(gEngine.gameWidth, gEngine.gameHeight, &gEngine.displayWidth,
                      &gEngine.displayHeight);
  return 0;
}

int AllocateDisplayBuffer() {
  size_t pixels = size_t(gEngine.displayWidth) * size_t(gEngine.displayHeight + 1) + 1;
  gEngine.displayBuffer = static_cast<uint32_t*>(calloc(pixels, 4));
  // Start-up goes on without the buffer; no frame runs.
  if (!gEngine.displayBuffer) ReportError(kErrFileOutOfMemory, 1, "%s", "");
  return 0;
}

int PrepareMainWindow() {
  DisplayWindow* main = gEngine.windows[0];
  main->width = gEngine.gameWidth;
  main->height = gEngine.gameHeight;
  main->title = gEngine.gameTitle;
  gEngine.windowOpen[0] = 1;
  return 0;
}

int CreateMainWindow() {
  DisplayWindow* main = gEngine.windows[0];
  if (!CreateDisplayWindow(main, gEngine.instanceName.c_str(), main->title.c_str())) {
    PlatMessageBox(nullptr, Sjis("ウィンドウが生成できませんでした。").c_str(),
                   Sjis("エラー").c_str(), MB_OK | MB_SYSTEMMODAL);
    return -1;
  }
  return 0;
}

int ResyncCursor() {
  PlatShowCursor(false);
  PlatShowCursor(true);
  return 0;
}

int DetachInputMethod() { return 0; }  // a screen saver takes no text input; nothing to detach

int RaiseTimerResolution() {
  gEngine.timerPeriod = PlatTimerBeginPeriod();
  ResetFrameCounters();
  return 0;
}

int PrepareDisplayModes() {
  SetupDisplayModes();
  return 0;
}

int PrepareMenuBar() {
  CreateMenuBarWindow();
  return 0;
}

int BuildObjectTrees() {
  if (CreateLayerTree() != 0) return -1;
  return CreateObjectTrees() != 0 ? -1 : 0;
}

int OpenSoundDevice() {
  gEngine.soundOn = gEngine.soundEnabled && StartSoundDevice() == 0;
  return 0;
}

int FindJoysticks() {
  CountJoysticks();
  return 0;
}

int RecordStartTime() {
  PlatGetLocalTime(&gEngine.startTime);
  return 0;
}

int SurveySystem() {
  if (gEngine.gpuDrawing) RunSystemSurvey();
  return 0;
}

int StartScripts() {
  if (StartGame() != 0) {
    RequestQuit();
    return 1;
  }
  return 0;
}

int StartWorkers() { return StartWorkerPool(gEngine.workerCount) != 0 ? -1 : 0; }

int StartSound() {
  StartSoundThread();
  return 0;
}

int CreateSoundRoot() {
  if (gEngine.soundOn) CreateRootSoundChannel();
  return 0;
}

int StartFrameThread() {
  if (!gEngine.frameOnOwnThread) return 0;
  // The frame thread paces the frames from now on; the main thread only dispatches messages.
  PlatSetClockOwner(false);
  gEngine.frameThread = PlatStartThread(FrameThread, nullptr, 0);
  if (!gEngine.frameThread) {
    PlatSetClockOwner(true);
    return -1;
  }
  return 0;
}

int StartScriptTimers() {
  uint32_t now = PlatTimeMs();
  for (uint32_t& base : gEngine.timerBase) base = now;
  return 0;
}

int OpenGpuDevice() {
  if (gEngine.gpuDrawing && CreateGpuDevice() != 0) {
    gEngine.gpuDrawing = false;
    PlatMessageBox(nullptr, Sjis("GPU描画が出来ませんでした。CPU描画に移行します。").c_str(), "",
                   MB_OK | MB_SYSTEMMODAL);
  }
  return 0;
}

const InitStep kInitSteps[] = {
    {1, "copy the arguments", CopyArguments},
    {2, "read the machine settings", ReadMachineSettings},
    {3, "install the pixel primitives", InstallPixelPrimitives},
    {4, "survey the machine", SurveyMachine},
    {5, "refuse unsupported systems", RefuseOldSystems},
    {6, "derive the name codes and the script key", DeriveKeys},
    {7, "handle /qscfg and /info", HandleToolSwitches},
    {8, "build the pack directory", ReadPackDirectory},
    {9, "choose the data folder", ChooseDataFolder},
    {10, "build the engine tables", BuildTables},
    {11, "test the game folder", RemoveWritabilityProbe},
    {13, "create the display window records", CreateWindowRecords},
    {14, "read the game configuration", ReadGameConfig},
    {15, "choose the display size", ChooseSizes},
    {16, "allocate the display buffer", AllocateDisplayBuffer},
    {17, "prepare window 0", PrepareMainWindow},
    {18, "create the main window", CreateMainWindow},
    {19, "resynchronise the cursor", ResyncCursor},
    {20, "detach the input method", DetachInputMethod},
    {21, "raise the timer resolution", RaiseTimerResolution},
    {22, "set up display-mode switching", PrepareDisplayModes},
    {23, "create the full-screen menu bar", PrepareMenuBar},
    {24, "create the object trees", BuildObjectTrees},
    {25, "start the sound device", OpenSoundDevice},
    {26, "count the joysticks", FindJoysticks},
    {27, "record the start time", RecordStartTime},
    {28, "survey the system", SurveySystem},
    {29, "start the game", StartScripts},
    {30, "start the worker pool", StartWorkers},
    {31, "start the sound thread", StartSound},
    {32, "create the root sound channel", CreateSoundRoot},
    {33, "start the frame thread", StartFrameThread},
    {34, "start the script timers", StartScriptTimers},
    {35, "create the GPU device", OpenGpuDevice},
};
// There is no step 12: it would set up the system's common dialog controls, which need no set-up
// here.
static_assert(sizeof kInitSteps / sizeof kInitSteps[0] == 34,
              "steps 1..35 but 12, then 36 returns 0");

}  // namespace

int EngineInit() {
  for (const InitStep& step : kInitSteps) {
    if (gVerbose) fprintf(stderr, "qalmir: step %d: %s\n", step.number, step.name);
    int result = step.run();
    if (result != 0) {
      if (gVerbose) fprintf(stderr, "qalmir: start-up ends at step %d (%d)\n", step.number, result);
      return result;
    }
  }
  return 0;
}

