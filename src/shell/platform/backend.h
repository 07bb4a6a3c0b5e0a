// backend.h: what a display backend (sdl/, headless/) provides to the shared platform code in
// platform.cpp, and the window record both sides see. Only platform/ includes this file.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform.h"

struct PlatWindow {
  std::string className;  // Shift-JIS
  std::string title;      // Shift-JIS
  PlatWindowProc proc = nullptr;
  void* userData = nullptr;
  int x = 0, y = 0;  // client origin on the desktop
  int clientWidth = 0, clientHeight = 0;
  uint32_t style = 0, exStyle = 0;
  bool visible = false, minimized = false, maximized = false;
  int isMain = 0;
  bool destroying = false;  // WM_DESTROY is being delivered
  void* native = nullptr;  // the backend's own record
};

struct PlatBackend {
  const char* name;
  int (*init)(const PlatOptions* options);
  void (*shutdown)();
  int (*createWindow)(PlatWindow* window);  // 0 or -1
  void (*destroyWindow)(PlatWindow* window);
  void (*showWindow)(PlatWindow* window, int showCommand);
  void (*setTitle)(PlatWindow* window);
  void (*setClientSize)(PlatWindow* window);
  void (*raise)(PlatWindow* window);
  // Translates pending native events into posted messages; waits up to timeoutMs for one when
  // timeoutMs is nonzero.
  void (*pumpEvents)(uint32_t timeoutMs);
  void (*present)(PlatWindow* window, const void* bgra, int width, int height, int stride,
                  int dstX, int dstY);
  // Text and caption in UTF-8; returns the button pressed.
  int (*messageBox)(PlatWindow* owner, const std::string& text, const std::string& caption,
                    uint32_t type);
  // Buttons with UTF-8 labels (access-key marks removed); returns the id chosen.
  int (*buttonBox)(PlatWindow* owner, const std::string& text, const std::string& caption,
                   const PlatButton* buttons, int count);
  void (*getDesktopMode)(PlatDisplayMode* out);
  bool (*getWorkArea)(PlatRect* out);
  int (*getMonitors)(PlatMonitor* out, int maxCount);
  void (*getCursorPos)(int* x, int* y);
  void (*showCursor)(bool show);
  int (*countControllers)();
  void (*allowScreenSaver)(bool allow);
  // Lets the user move the window with the held left button (the caption drag of a frameless
  // window); nothing where the backend cannot.
  void (*beginMove)(PlatWindow* window);
};

extern const PlatBackend kSdlBackend;
extern const PlatBackend kHeadlessBackend;

// Shared services the backends call back into (platform.cpp).
void PlatQueueMessage(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PlatSetKeyDown(uint8_t virtualKey, bool down);
// The generic Shift, Control and Alt codes follow their left and right keys.
void PlatUpdateModifierKeys();
// The code a key message names: the generic code for a left or right Shift, Control or Alt.
uint8_t PlatMessageKey(uint8_t virtualKey);
void PlatSetControllerInput(int device, int input, bool down);
void PlatClearController(int device);
// Stores the paths of one drop (UTF-8) and returns its handle for WM_DROPFILES.
uintptr_t PlatCreateDrop(const std::vector<std::string>& pathsUtf8);
// The frame the next input snapshot belongs to (see PlatSetInputFrame).
uint64_t PlatInputFrame();
// Called from the pump: a second start of this game asked us to come to the front.
void PlatServiceActivationRequests();
// The buttons of a message-box type, in order, and the answer a rule ("yes", "no", "ok",
// "cancel", or null for the first button) picks among them.
int PlatMessageBoxButtons(uint32_t type, int buttons[3]);
int PlatMessageBoxAnswer(uint32_t type, const char* rule);
const char* PlatHeadlessAnswerRule();  // the --answer rule, or null

// The SDL backend's GPU presenter (sdl/gl_presenter.cpp) and what it needs of the SDL windows.
int SdlGpuOpen(PlatWindow* window, int textureWidth, int textureHeight);
int SdlGpuPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                  const PlatGpuQuad* quad, int filter);
int SdlGpuReadBack(PlatWindow* window, void* bgra, int width, int height);
void SdlGpuClose(PlatWindow* window);
// Its tile textures and off-screen surface (sdl/gl_tiles.cpp).
int SdlGpuMaxTextureSize();
PlatGpuTexture SdlGpuCreateTexture(int width, int height, int levels);
int SdlGpuUploadTexture(PlatGpuTexture texture, int level, const void* bgra, int width, int height,
                        int strideBytes);
void SdlGpuDeleteTexture(PlatGpuTexture texture);
int SdlGpuClearSurface(int width, int height);
int SdlGpuDrawTiles(const PlatGpuTile* tiles, int count, int blendMode, int alpha,
                    const PlatGpuSampling* sampling);
int SdlGpuReadSurface(void* bgra, int width, int height);
// Replaces the window's native window by one that can (or cannot) hold an OpenGL context, keeping
// its title, place, size, visibility and flags: an SDL window draws either through its surface or
// through OpenGL. 0, or -1 with the old window kept.
int SdlRecreateWindow(PlatWindow* window, bool openGl);
// Whether the GPU presenter is open on the window (its CPU presents are skipped meanwhile).
bool SdlGpuIsOpen(PlatWindow* window);
// Held around everything that uses or replaces a window's native window and GL context: frames
// may present on a thread of their own while the main thread opens the GPU presenter.
std::recursive_mutex& SdlWindowLock();
