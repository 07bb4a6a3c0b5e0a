// frame_loop.cpp: the message loop, one frame (input, interpreter passes, composition, pacing,
// presentation), the 16.16 frame pacer with frame skipping and the rate counters, the quit path
// and the optional frame thread.
#include "app/engine.h"
#include "audio/sound_engine.h"
#include "core/engine_state.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "app/input.h"
#include "app/run_guard.h"
#include "app/screen_modes.h"
#include "audio/movie_commands.h"
#include "services/menus.h"
#include "vm/vm.h"

namespace {

bool DrawingAllowed() { return !gEngine.skipDraw && !MovieCoversWindow0(); }

void SetFrameThreadState(uint8_t state) {
  PlatEnterLock(gEngine.globalLock);
  gEngine.frameThreadState = state;
  PlatLeaveLock(gEngine.globalLock);
}

// The headless audio stream is pulled by the time that passes between frames (the SDL device
// pulls by itself); under the virtual clock the sound passes run between its steps.
struct AudioPump {
  bool started = false;
  uint32_t last = 0;
};
AudioPump audioPump;

}  // namespace

void PumpAudio() {
  uint32_t now = PlatTimeMs();
  if (audioPump.started) AdvanceSoundClock(now - audioPump.last);
  audioPump.started = true;
  audioPump.last = now;
}

int MessageLoop() {
  int exitCode = 0;
  PlatMsg msg;
  ResetAudioPump();
  while (gEngine.running) {
    while (PlatPeekMessage(&msg, true)) {
      if (msg.message == WM_QUIT) {
        gEngine.running = false;
        exitCode = int(msg.wParam);
        break;
      }
      PlatTranslateMessage(&msg);
      PlatDispatchMessage(&msg);
    }
    if (!gEngine.running) break;
    // --timeout or a stop signal: quitRequested has ended the pass that was running; the quit
    // goes on as the game's own would.
    if (TakeStopRequest()) RequestQuit();
    if (gEngine.quitRequested) {
      PlatSleep(1);  // no frame runs any more; wait for WM_QUIT
      continue;
    }
    TakeInputSnapshot();
    if (gEngine.frameOnOwnThread) {
      PlatSleep(1);
    } else if (RunFrame() != 0) {
      RequestQuit();
    }
  }
  return exitCode;
}

void ResetAudioPump() { audioPump = AudioPump(); }

int RunFrame() {
  if (gEngine.framePaused) return 0;
  if (gEngine.quitRequested) return 1;
  UpdateInput();
  do {
    gEngine.rerunInterpreter = 0;
    ++gEngine.interpreterPassCount;
    if (StepThreadTree() != 0) gEngine.quitRequested = true;
    if (gEngine.quitRequested) return 1;
  } while (gEngine.rerunInterpreter != 0);

  // The movie's picture first: a movie that ended gives window 0 back before this frame draws.
  ServeMovieFrame();
  bool draw = DrawingAllowed();
  if (draw) {
    for (int i = 0; i < kDisplayWindowCount; ++i)
      if (ComposeWindow(i) != 0) return 1;
  }
  DisplayWindow* main = gEngine.windows[0];
  if (!gEngine.firstFrameDone) {
    gEngine.firstFrameDone = true;
    if (main && main->showAfterFirstFrame == 1 && main->hwnd)
      PlatShowWindow(main->hwnd, gEngine.showCommand);
  }
  gEngine.skipDrawNext = PaceFrame();
  UpdateMenuBar();
  if (draw) {
    for (int i = 0; i < kDisplayWindowCount; ++i)
      if (PresentWindow(i) != 0) return 1;
    ++gEngine.drawsThisSecond;
    ++gEngine.framesDrawn;
    ResetChangeRecords();
  }
  if (gEngine.popupMenuRequest != 0) ShowPopupMenu();
  gEngine.skipDraw = gEngine.skipDrawNext;
  ++gEngine.framesRun;
  if (gEngine.frameLimit && gEngine.framesRun >= gEngine.frameLimit) return 1;
  return gEngine.quitRequested ? 1 : 0;
}

bool PaceFrame() {
  // Frame length: 1000 / fps ms with the remainder carried exactly (in 1/fps ms), so every fps
  // frames add up to 1000 ms (at 60: 16, 17, 17, ...). A 16.16 step of 65536000 / fps would
  // truncate and lose a millisecond now and then.
  uint32_t fps = gEngine.framesPerSecond > 0 ? uint32_t(gEngine.framesPerSecond) : 1;
  uint32_t carried = gEngine.frameFraction % fps + 1000;
  uint32_t frameMs = carried / fps;
  gEngine.frameFraction = carried % fps;
  uint32_t now = PlatTimeMs();
  uint32_t elapsed = now - gEngine.lastFrameTime;
  bool skipNext = false;
  if (elapsed < frameMs) {
    gEngine.frameTime = now;
    PlatSleep(frameMs - elapsed);
    gEngine.lastFrameTime += frameMs;
    gEngine.frameTime = PlatTimeMs();
  } else {
    uint32_t late = elapsed - frameMs;
    if (late >= 250) late = 0;  // a long stall (a dragged window) is not caught up
    skipNext = late >= 3 * frameMs && gEngine.frameSkipEnabled != 0;
    gEngine.frameTime = gEngine.lastFrameTime = now + late;
  }
  PumpAudio();
  if (gEngine.frameTime / 1000 != gEngine.secondStart / 1000) {
    gEngine.measuredFps = gEngine.framesThisSecond;
    gEngine.measuredDrawsPerSecond = gEngine.drawsThisSecond;
    gEngine.drawsThisSecond = 0;
    gEngine.secondStart = gEngine.frameTime;
    gEngine.framesThisSecond = 0;
  }
  ++gEngine.framesThisSecond;
  return skipNext;
}

void RequestQuit() {
  gEngine.quitRequested = true;
  DisplayWindow* main = gEngine.windows[0];
  if (!main) return;
  main->closeMode = 2;
  if (main->hwnd) {
    PlatPostMessage(main->hwnd, WM_CLOSE, 0, 0);
  } else {
    PlatPostQuitMessage(0);  // the window is gone already: end the loop directly
  }
}

int FrameThread(void*) {
  PlatSetClockOwner(true);
  SetFrameThreadState(kThreadRunning);
  while (RunFrame() == 0) {
    if (gEngine.framePaused) PlatSleep(1);  // the quit confirmation is open: wait, don't spin
  }
  RequestQuit();
  SetFrameThreadState(kThreadFinished);
  return 0;
}
