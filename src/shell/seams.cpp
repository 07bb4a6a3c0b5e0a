// seams.cpp: stand-ins for the subsystems the spine calls before they exist (see seams.h).
#include "seams.h"

#include "engine_state.h"

void InstallPrimitives() {}
void BuildEngineTables() {}
void SurveyMonitors() {}
void SetupDisplayModes() {}
void CreateMenuBarWindow() {}
void UpdateMenuBar() {}
void LeaveFullscreen() {}
void ReleaseDisplayModes() {}
int ConnectCompiler() {
  gEngine.dataDir = gEngine.exeDir;
  return 0;
}
int CreateObjectTrees() { return 0; }
void TakeInputSnapshot() {}
void UpdateInput() {}
int CountJoysticks() { return 0; }
int StartGame() { return 0; }
bool CurrentScriptLocation(std::string*, int*) { return false; }
int StepThreadTree() { return 0; }
int ComposeWindow(int) { return 0; }

// Until the renderer exists an open window shows an opaque black picture of its size.
int PresentWindow(int index) {
  DisplayWindow* window = gEngine.windows[index];
  if (!window || !window->hwnd || gEngine.windowOpen[index] != 1 || !gEngine.displayBuffer)
    return 0;
  int width = gEngine.displayWidth, height = gEngine.displayHeight;
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) gEngine.displayBuffer[i] = 0xFF000000u;
  PlatPresent(window->hwnd, gEngine.displayBuffer, width, height, width * 4, 0, 0);
  return 0;
}

void ResetChangeRecords() {}
void RepaintWindow(int) {}
int CreateGpuDevice() { return -1; }
void ReleaseGpuDevice() {}
void RunSystemSurvey() {}
int StartSoundDevice() { return -1; }
void StartSoundThread() {}
void CreateRootSoundChannel() {}
void ReleaseSoundDevice() {}
void ReleaseMovies() {}
bool MovieCoversWindow0() { return false; }
void ShowPopupMenu() { gEngine.popupMenuRequest = 0; }
void DestroyMenus() {}
void DeleteTextFonts() {}
void FreeSharedBuffers() {}
void ReleaseEmbeddedPlayer() {}
