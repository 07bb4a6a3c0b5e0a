// engine_state.h: the process-wide record that several subsystems share, and the display window
// record. Each module keeps its private state in its own file; only shared fields live here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr int kDisplayWindowCount = 4;

// Thread run states of the sound thread and FrameThread, read and written under globalLock.
enum : uint8_t { kThreadRunning = 0, kThreadFinished = 1, kThreadNeverStarted = 0xFF };

struct DisplayWindow {
  int index = 0;
  int width = 0, height = 0;        // logical picture size (window 0: the game size)
  uint8_t showAfterFirstFrame = 1;  // 1 = shown after the first composition
  uint8_t closeMode = 2;            // 0 tell scripts, 1 confirm, 2 quit, 3 close this window only
  bool isMain = false;
  std::string title;                // Shift-JIS
  void* rootLayer = nullptr;        // the window's root layer (the layer tree fills it)
  uint8_t showsPicture = 0;         // the composition has produced a picture to present
  PlatWindow* hwnd = nullptr;
  bool active = false;
  int cursorX = 0, cursorY = 0;
  bool cursorOutside = true;
  uint8_t canMinimize = 1;
  // Automatic hiding of the cursor while the keyboard is used (window 0).
  bool cursorHidden = false;
  uint32_t cursorHiddenSince = 0;                   // ms
  uint8_t showOnMove = 1, showOnClick = 1, showOnWheel = 1;
  // Set by the script window command.
  int opacity = 256;                // stored for the scripts
  std::string menuPath;             // the window's menu in the menu tree (empty: none)
  std::string dragLayerPath;        // layer whose coloured pixels move the window (empty: none)
};

// 128 switches, every one on.
constexpr std::array<uint8_t, 128> AllCheckSwitchesOn() {
  std::array<uint8_t, 128> switches{};
  for (uint8_t& on : switches) on = 1;
  return switches;
}

struct EngineState {
  // Run state
  bool running = true;
  bool quitRequested = false;
  bool framePaused = false;
  bool frameOnOwnThread = false;
  int rerunInterpreter = 0;
  uint64_t interpreterPassCount = 0;
  bool skipDraw = false, skipDrawNext = false;
  bool firstFrameDone = false;
  bool errorStopped = false;  // the game ended through an error report with the stop flag

  // Frame pacing
  int framesPerSecond = 60;
  int frameSkipEnabled = 1;
  uint32_t frameTime = 0;
  uint32_t lastFrameTime = 0;
  uint32_t frameFraction = 0;  // remainder of the frame length, in 1/framesPerSecond ms
  int measuredFps = 0, measuredDrawsPerSecond = 0;
  int framesThisSecond = 0, drawsThisSecond = 0;
  uint32_t secondStart = 0;
  uint64_t framesRun = 0;     // frames that ran (not paused), for --frames
  uint64_t framesDrawn = 0;   // frames that composed and presented
  uint64_t frameLimit = 0;    // --frames: quit normally after this many frames (0 = no limit)

  // Popup menu request
  uint8_t popupMenuRequest = 0;
  int popupX = 0, popupY = 0;

  bool restartOnExit = false;

  // Paths (native UTF-8, folders ending in '/')
  std::string exePath;       // the running engine binary
  std::string exeDir;        // the game folder, which plays the role of the executable's folder
  std::string instanceName;  // exeDir's path with every backslash or slash turned into a colon
  std::string dataDir;
  std::string appDataDir, documentsDir;

  // Command-line arguments of the game (Shift-JIS), 1..8
  std::string args[8];
  int argCount = 0;
  int showCommand = SW_SHOWNORMAL;

  // Appended data
  int64_t embeddedSizeRecorded = 0;
  int64_t fileSize = 0;
  bool dataAppended = false;
  bool releaseGame = false;
  int64_t appendedBase = 0;
  uint32_t previewSize = 0;
  bool screenSaverMode = false;

  // Machine survey
  uint8_t osVersionCode = 255;  // 255: unknown (Linux has no Windows build number)
  uint8_t processorCount = 1, workerCount = 1, minWorkers = 1, maxWorkers = 2;
  int screenWidth = 0, screenHeight = 0, screenBitsPerPixel = 32, screenRefresh = 60;

  // Sizes and windows
  int gameWidth = 640, gameHeight = 480;
  int displayWidth = 640, displayHeight = 480;
  uint32_t* displayBuffer = nullptr;
  DisplayWindow* windows[kDisplayWindowCount] = {};
  int windowOpen[kDisplayWindowCount] = {-1, -1, -1, -1};
  uint8_t fullscreen = 0;             // window 0 is in full-screen state (screen modes)
  bool menuBarShowing = false;        // the full-screen menu strip is shown (screen modes)
  int menuBarHeight = 20;             // its height (the desktop's usual menu-bar height)
  uint8_t windowMaximized = 0;        // window 0 is maximised (window procedure, renderer)
  uint8_t deviceRebuildRequest = 0;   // the GPU presenter must rebuild its device
  std::string gameTitle = " ";  // Shift-JIS; message-box caption and window 0's title

  // Movies (audio/movie_commands): the file of the last MoviePlay that named one (lower-cased,
  // backslashes), the movie's place in window 0 in picture pixels, its volume (0..256), whether a
  // movie was asked to play and has not stopped or ended, and whether the media-control player's
  // device is open and was told to play. The frame function reads the two flags.
  std::string movieFile;
  int32_t movieX = 0, movieY = 0, movieWidth = 0, movieHeight = 0;
  int32_t movieVolume = 256;
  uint8_t moviePlaying = 0;
  int32_t mciOpen = 0;

  // Machine settings (qscfg.dat)
  uint8_t movieMode = 1;              // 1 filter-graph player, 0 media-control player
  uint8_t allowSse = 1, allowSse2 = 1;
  uint8_t fullscreenChangesMode = 1;  // 0: full screen keeps the desktop resolution
  uint8_t scalingQuality = 1;         // 0 unscaled, 1 fit, 2 cover, 3 stretch
  uint8_t drawingMode = 1;            // 3, 2: GPU drawing; 1, 0: CPU drawing
  bool gpuDrawing = false;
  uint8_t doubleClickFullscreen = 0;
  uint8_t userOption = 0;

  // Game configuration (qsbin\qscfg.qbn)
  uint8_t imageExtensionOrder[8] = {1, 2, 3, 4, 0, 0, 0, 0};  // 1 png, 2 bmp, 3 jpg, 4 gif
  uint8_t soundExtensionOrder[4] = {1, 2, 0, 0};              // 1 ogg, 2 wav
  uint8_t debugMode = 0;
  uint8_t soundEnabled = 0;
  uint8_t resizableFrame = 0;
  uint8_t windowFrame = 1;  // 0 frameless, 1 framed, other: framed tool window
  int textureWidth = 0, textureHeight = 0;  // GPU picture texture, derived from the game size

  // Script error checks switched by CheckOptions: switch n is checkSwitches[n]. Switch 1: LayerSet
  // reports a plain layer named without a picture to load or share.
  std::array<uint8_t, 128> checkSwitches = AllCheckSwitchesOn();
  bool gameFolderReadOnly = false;
  bool soundOn = false;  // the sound device started

  PlatLocalTime startTime = {};
  uint32_t timerBase[4] = {};
  uint32_t timerPeriod = 0;

  // Threads
  PlatLock* globalLock = nullptr;
  uint8_t soundThreadState = kThreadNeverStarted;
  uint8_t frameThreadState = kThreadNeverStarted;
  PlatThread* frameThread = nullptr;

  // Script key and pack-name codes shared by the engine and its tools
  uint8_t scriptKey[4] = {};
  std::string scriptKeyText = "QALMIR";
  // How long a development start waits for the script compiler (--compiler-timeout).
  uint32_t compilerTimeoutMs = 120000;
  int directXMajorVersion = 0;        // system variable 3: no DirectX on this system
};

extern EngineState gEngine;

// Resets the record to its start-up values (tests start engines more than once per process).
void ResetEngineState();
// The frame-rate counters start again from the current time (start-up, after long loads).
void ResetFrameCounters();
