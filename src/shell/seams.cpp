// seams.cpp: stand-ins for the subsystems the spine calls before they exist (see seams.h).
#include "seams.h"

#include "engine_state.h"
#include "gfx/layer_tree.h"

void BuildEngineTables() {}
void SurveyMonitors() {}
void SetupDisplayModes() {}
void CreateMenuBarWindow() {}
void UpdateMenuBar() {}
void LeaveFullscreen() {}
void ReleaseDisplayModes() {}
int CreateObjectTrees() { return CreateThreadTree(); }  // sounds, menus: not yet
void OnMove(DisplayWindow*) {}
void OnSize(DisplayWindow*) {}
void OnSizing(DisplayWindow*, uintptr_t, intptr_t) {}
void OnGetMinMaxInfo(DisplayWindow*, intptr_t) {}
void OnWindowPosChanged(DisplayWindow*) {}
void SaveSizesForMaximize() {}
bool DragLayerPixelSet(int, int, int) { return false; }
void DeleteWindowRegion(int) {}
void DestroyMenuTable(int) {}
void RemoveTrayIcon() {}
int AdvanceTextWait() { return 1; }  // no text box yet: a page is shown at once
void RunDevelopmentCheck() {}

// Until the renderer exists window 0 shows its composed root picture unscaled at the top left
// (opaque: the alpha of the root is not shown); other windows show an opaque black picture.
int PresentWindow(int index) {
  DisplayWindow* window = gEngine.windows[index];
  if (!window || !window->hwnd || gEngine.windowOpen[index] != 1 || !gEngine.displayBuffer)
    return 0;
  int width = gEngine.displayWidth, height = gEngine.displayHeight;
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) gEngine.displayBuffer[i] = 0xFF000000u;
  const Layer* root = index == 0 ? LayerOf(static_cast<ObjectNode*>(window->rootLayer)) : nullptr;
  if (root && root->pixels && window->showsPicture) {
    int w = root->width < width ? root->width : width;
    int h = root->height < height ? root->height : height;
    for (int y = 0; y < h; ++y) {
      const uint32_t* in = root->pixels + size_t(y) * size_t(root->width);
      uint32_t* out = gEngine.displayBuffer + size_t(y) * size_t(width);
      for (int x = 0; x < w; ++x) out[x] = in[x] | 0xFF000000u;
    }
  }
  PlatPresent(window->hwnd, gEngine.displayBuffer, width, height, width * 4, 0, 0);
  return 0;
}

void RepaintWindow(int) {}
void GetPictureOffset(int* x, int* y) { *x = *y = 0; }
int CreateGpuDevice() { return -1; }
void ReleaseGpuDevice() {}
void RunSystemSurvey() {}
int StartSoundDevice() { return -1; }
void StartSoundThread() {}
void CreateRootSoundChannel() {}
void ReleaseSoundDevice() {}
void ReleaseMovies() {}
bool MovieCoversWindow0() { return false; }
void MovieNotify(int, uint32_t, uintptr_t, intptr_t) {}
void ShowPopupMenu() { gEngine.popupMenuRequest = 0; }
void DestroyMenus() {}
void DeleteTextFonts() {}
void FreeSharedBuffers() {}
void ReleaseEmbeddedPlayer() {}
