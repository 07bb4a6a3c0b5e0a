// engine_main.cpp: the process entry of the engine: instance locks (one engine per game folder),
// appended data, the screen-saver entry, start-up, the message loop, shutdown and the restart.
#include <cstdio>
#include <cstring>

#include "app/engine.h"
#include "app/input.h"
#include "app/run_guard.h"
#include "app/screen_modes.h"
#include "app/seams.h"
#include "app/slot_table.h"
#include "app/text_wait.h"
#include "devtools/debug_functions.h"
#include "audio/movie_commands.h"
#include "audio/sound_engine.h"
#include "services/cursor_tray.h"
#include "services/menus.h"
#include "services/save_data.h"
#include "services/system_commands.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "core/worker_pool.h"
#include "gfx/gpu_presenter.h"
#include "gfx/image/image_strip.h"
#include "gfx/layer_commands.h"
#include "gfx/layer_tiles.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "gfx/text.h"
#include "storage/appended_data.h"
#include "storage/loader.h"
#include "storage/pack_directory.h"
#include "vm/vm.h"
#include "vm/vm_host.h"

extern bool gVerbose;

namespace {

// How long a start waits for another start that is inside its instance check. (A start that
// gave up at once would silently lose the launch of a different game begun at the same moment.)
constexpr uint32_t kInstanceCheckWaitMs = 10000;

std::string AbsoluteFolder(const std::string& path) {
  std::string folder = path.empty() ? "." : path;
  std::string resolved = PlatCanonicalPath(folder.c_str());
  if (!resolved.empty()) folder = resolved;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.rfind('/') + 1); }

void FillPaths(const CommandLine& commandLine, bool released) {
  gEngine.exePath = PlatExecutablePath();
  // A released game carries its data in the binary and keeps its saves beside it.
  std::string gameDir = commandLine.gameDir;
  if (gameDir.empty() && released) gameDir = FolderOf(gEngine.exePath);
  gEngine.exeDir = AbsoluteFolder(gameDir);
  gEngine.instanceName = gEngine.exeDir;
  for (char& c : gEngine.instanceName)
    if (c == '/' || c == '\\') c = ':';
  PlatGetUserFolders(&gEngine.appDataDir, &gEngine.documentsDir);
}

void CopyArguments(const CommandLine& commandLine) {
  gEngine.argCount = int(commandLine.args.size() < 8 ? commandLine.args.size() : 8);
  for (int i = 0; i < gEngine.argCount; ++i) {
    const std::string& arg = commandLine.args[size_t(i)];
    PlatUtf8ToSjis(arg.data(), arg.size(), &gEngine.args[i]);
  }
}

void ReadAppended() {
  gEngine.embeddedSizeRecorded = StampedSize();
  AppendedInfo info = ReadAppendedData(gEngine.exePath.c_str(), gEngine.embeddedSizeRecorded);
  gEngine.fileSize = info.fileSize;
  if (info.blockFound) {
    gEngine.appendedBase = info.appendedBase;
    gEngine.previewSize = info.previewSize;
    gEngine.screenSaverMode = info.previewSize != 0;
  }
  gEngine.dataAppended = gEngine.releaseGame = info.dataAppended;
}

// The preview of a screen saver: the picture from the appended block in a window of its size.
void ShowScreenSaverPreview() {
  PlatFile* file = PlatOpenFile(gEngine.exePath.c_str());
  if (!file) return;
  std::string bytes(gEngine.previewSize, '\0');
  int64_t got = PlatReadAt(file, gEngine.embeddedSizeRecorded + 16, bytes.data(), bytes.size());
  PlatCloseFile(file);
  int width = 0, height = 0;
  std::string pixels;
  if (got != int64_t(bytes.size()) ||
      !DecodePreviewPicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width,
                            &height, &pixels))
    return;
  PlatWindowDesc desc = {};
  desc.className = desc.title = "QALMIRScreenSaver";
  desc.x = desc.y = PLAT_CENTERED;
  desc.clientWidth = width;
  desc.clientHeight = height;
  desc.style = WS_CAPTION | WS_SYSMENU;
  desc.isMain = 1;
  PlatWindow* window = PlatCreateWindow(&desc);
  if (!window) return;
  PlatShowWindow(window, SW_SHOW);
  PlatPresent(window, pixels.data(), width, height, width * 4, 0, 0);
  if (PlatIsHeadless()) return;  // nobody can close it: the picture has been captured
  PlatMsg msg;
  while (PlatIsWindow(window) && PlatGetMessage(&msg)) {
    if (msg.message == WM_PAINT) PlatPresent(window, pixels.data(), width, height, width * 4, 0, 0);
    PlatDispatchMessage(&msg);
  }
}

bool SwitchIs(const std::string& arg, char letter) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') &&
         (arg[1] | 0x20) == letter;
}

// Returns true when the screen-saver arguments end the process.
bool RunScreenSaverEntry() {
  if (!gEngine.screenSaverMode) return false;
  int count = gEngine.argCount;
  if (count == 2 && SwitchIs(gEngine.args[0], 'p')) {
    ShowScreenSaverPreview();
    return true;
  }
  if (count == 2 && SwitchIs(gEngine.args[0], 'a')) return true;
  if (count == 0 || (count == 1 && SwitchIs(gEngine.args[0], 'c'))) {
    PlatMessageBox(nullptr, Sjis("スクリーンセーバー\n\nVersion 1.00").c_str(),
                   Sjis("情報").c_str(), MB_OK | MB_SYSTEMMODAL);
    return true;
  }
  return false;  // "/s" and anything else: run as a full-screen-sized game
}

void StartAgain(const CommandLine& commandLine) {
  std::vector<std::string> words;
  words.push_back(gEngine.exePath);
  for (const std::string& option : commandLine.restartOptions) words.push_back(option);
  words.push_back(gEngine.exeDir);
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  if (gVerbose) fprintf(stderr, "qalmir: starting again\n");
  if (PlatStartProcess(gEngine.exePath.c_str(), argv.data()) < 0)
    fprintf(stderr, "qalmir: cannot start %s again\n", gEngine.exePath.c_str());
}

}  // namespace

namespace {

// Every 1024th script instruction in debug mode: the author's way out of a stuck game (the four
// corners), then the question about a thread that has not waited for seconds.
void RunDebugChecks() {
  RunDevelopmentCheck();
  if (!gEngine.quitRequested) CheckRunawayScript();
}

}  // namespace

void ResetEngineModules() {
  ResetEngineState();
  ResetInputState();
  ResetErrorReports();
  ResetScriptMachine();
  ResetLoaderSources();
  ResetPackDirectory();
  DestroyLayerTree();
  ResetChangeRecords();
  FreeImageStrip();
  ReleaseRendererBuffers();
  ResetText();
  ResetScreenModes();
  ResetSoundEngine();
  ResetAudioPump();
  ResetSaveData();
  ResetMenus();
  ResetCursorTray();
  ResetFlashPlayer();
  ResetMoviePlayers();
  ResetDebugFunctions();
  ResetRunawayGuard();
  gLayerCommands.bake = BakeLayerTiles;
  gSoundHost.requestQuit = RequestQuit;
  gMovieHost.pictureOffset = GetPictureOffset;
  gMovieHost.targetSize = [](int* width, int* height) {
    *width = gRenderer.targetWidth;
    *height = gRenderer.targetHeight;
  };
  gMovieHost.repaintWindow0 = [] { MarkRootLayerChanged(0); };

  RegisterEngineCommands();
  SetScriptLocationSource(CurrentScriptLocation);
  SetCursorShowHook(ShowCursorNow);
  SetVmHost(VmHost{ReadInputState, WriteInputState, ReadPressCount, WritePressCount,
                   AdvanceTextWait,
                   RunDebugChecks,
                   ReadTextBoxText, WriteTextBoxText, ReadWindowInput, WriteWindowInput,
                   DroppedFile, ShowCursorNow, PumpAudio});
}

int EngineMain(const CommandLine& commandLine) {
  ResetEngineModules();
  gVerbose = commandLine.verbose;
  gEngine.frameLimit = commandLine.frameLimit;
  gEngine.scriptKeyText = commandLine.scriptKey;
  gEngine.compilerTimeoutMs = commandLine.compilerTimeoutSeconds * 1000u;
  gEngine.restartOnExit = commandLine.restartOnExit;
  gInput.traceInput = commandLine.traceInput;

  // 1. Instance locks.
  bool existed = false;
  PlatInstanceLock* startLock = PlatAcquireInstanceLock("qalmir1", kInstanceCheckWaitMs, &existed);
  if (!startLock) return 0;
  gEngine.embeddedSizeRecorded = StampedSize();
  FillPaths(commandLine, gEngine.embeddedSizeRecorded != kUnstampedSize);
  PlatInstanceLock* instanceLock =
      PlatAcquireInstanceLock(gEngine.instanceName.c_str(), 0, &existed);
  if (!instanceLock) {
    if (existed) {
      if (gVerbose) fprintf(stderr, "qalmir: %s is running already\n", gEngine.exeDir.c_str());
      PlatActivateInstance(gEngine.instanceName.c_str());
    }
    PlatReleaseInstanceLock(startLock);
    return 0;
  }
  PlatReleaseInstanceLock(startLock);
  if (gVerbose)
    fprintf(stderr, "qalmir: engine started (pid %d, platform %s) on %s\n", PlatProcessId(),
            PlatBackendName(), gEngine.exeDir.c_str());

  // 2. Appended data; the game folder becomes the current folder.
  gEngine.showCommand = SW_SHOWNORMAL;
  if (PlatSetCurrentFolder(gEngine.exeDir.c_str()) != 0) {
    // The game folder is checked again by every file lookup; nothing is lost here.
  }
  ReadAppended();
  CopyArguments(commandLine);

  // 3. Screen-saver entry.
  if (RunScreenSaverEntry()) {
    PlatReleaseInstanceLock(instanceLock);
    return 0;
  }

  // 4. Main-thread set-up, start-up, the loop, shutdown.
  gEngine.globalLock = PlatCreateLock();
  PlatSetClockOwner(true);
  int exitCode = 0;
  StartRunGuard(commandLine.timeoutSeconds);
  if (EngineInit() == 0) exitCode = MessageLoop();
  EngineShutdown();
  StopRunGuard();
  // A stop signal asked the engine to end, not to start again.
  if (StoppedBySignal()) gEngine.restartOnExit = false;
  PlatDestroyLock(gEngine.globalLock);
  gEngine.globalLock = nullptr;
  PlatReleaseInstanceLock(instanceLock);
  if (gVerbose)
    fprintf(stderr, "qalmir: engine stopped (pid %d) after %llu frames\n", PlatProcessId(),
            static_cast<unsigned long long>(gEngine.framesRun));
  if (gEngine.restartOnExit) StartAgain(commandLine);
  if (gEngine.errorStopped) return 1;
  return exitCode;
}

void EngineShutdown() {
  // 1. Wait for the sound thread and the frame thread to mark themselves finished (the quit flag
  // tells them to, whichever way the message loop ended).
  PlatEnterLock(gEngine.globalLock);
  gEngine.quitRequested = true;
  PlatLeaveLock(gEngine.globalLock);
  for (uint8_t* state : {&gEngine.soundThreadState, &gEngine.frameThreadState}) {
    for (;;) {
      PlatEnterLock(gEngine.globalLock);
      uint8_t now = *state;
      PlatLeaveLock(gEngine.globalLock);
      if (now != kThreadRunning) break;
      PlatSleepReal(1);
    }
  }
  if (gEngine.frameThread) {
    PlatJoinThread(gEngine.frameThread);
    gEngine.frameThread = nullptr;
  }
  // 2. Workers.
  gEngine.quitRequested = true;
  StopWorkerPool();
  // 3. Devices.
  if (gEngine.gpuDrawing) ReleaseGpuDevice();
  ReleaseMovieGraph();
  CloseMciMovie();
  ReleaseSoundDevice();
  // 4. Menus.
  DestroyMenus();
  // 5. Back from full screen.
  LeaveFullscreen();
  // 6. Cursor (with the cursors and tray icon scripts made), display modes, timer, fonts, shared
  // buffers, the embedded player.
  PlatShowCursor(true);
  ResetCursorTray();
  ReleaseDisplayModes();
  if (gEngine.timerPeriod) PlatTimerEndPeriod(gEngine.timerPeriod);
  ResetText();  // the text slots' font cells
  FreeSharedBuffers();
  ReleaseEmbeddedPlayer();
  // The engine's own records.
  for (int i = 0; i < kDisplayWindowCount; ++i) {
    DisplayWindow* window = gEngine.windows[i];
    if (!window) continue;
    if (window->hwnd) PlatDestroyWindow(window->hwnd);
    delete window;
    gEngine.windows[i] = nullptr;
  }
  ReleaseRendererBuffers();
  ReleaseLayerTileBuffers();
  free(gEngine.displayBuffer);
  gEngine.displayBuffer = nullptr;
}
