// backend.h: what a display backend (sdl/, headless/) provides to the shared platform code in
// platform.cpp, and the window record both sides see. Only platform/ includes this file.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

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
  void (*getCursorPos)(int* x, int* y);
  void (*showCursor)(bool show);
  int (*countControllers)();
  void (*allowScreenSaver)(bool allow);
  // Lets the user move the window with the held left button (the caption drag of a frameless
  // window); nothing where the backend cannot.
  void (*beginMove)(PlatWindow* window);
  // The GPU presenter and its tile drawing; null where the backend has none (every GPU call of
  // platform.h then fails). The calls mirror PlatGpu* after platform.cpp checked the arguments.
  const struct PlatGpuBackend* gpu;
  // The audio stream (PlatAudio*); null where the backend has none (PlatAudioOpen then fails).
  const struct PlatAudioBackend* audio;
};

struct PlatAudioBackend {
  int (*open)(int rate, int channels, PlatAudioCallback callback, void* user);
  void (*pause)(bool pause);
  void (*close)();
  void (*pump)(uint32_t ms);
};

struct PlatGpuBackend {
  int (*open)(PlatWindow* window, int textureWidth, int textureHeight);
  int (*present)(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                 const PlatGpuQuad* quad, int filter);
  int (*readBack)(PlatWindow* window, void* bgra, int width, int height);
  void (*close)(PlatWindow* window);
  int (*maxTextureSize)();
  PlatGpuTexture (*createTexture)(int width, int height, int levels);
  int (*uploadTexture)(PlatGpuTexture texture, int level, const void* bgra, int width, int height,
                       int strideBytes);
  void (*deleteTexture)(PlatGpuTexture texture);
  int (*clearSurface)(int width, int height);
  int (*drawTiles)(const PlatGpuTile* tiles, int count, int blendMode, int alpha,
                   const PlatGpuSampling* sampling);
  int (*readSurface)(void* bgra, int width, int height);
};

// The headless backend is always there; a display backend is registered by the program that
// wants one (PlatRegisterDisplayBackend), so a tool that never opens a window links none.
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
// Called from the pump: a second start of this game asked us to come to the front.
void PlatServiceActivationRequests();
// The buttons of a message-box type, in order, and the answer a rule ("yes", "no", "ok",
// "cancel", or null for the first button) picks among them.
int PlatMessageBoxButtons(uint32_t type, int buttons[3]);
int PlatMessageBoxAnswer(uint32_t type, const char* rule);
const char* PlatHeadlessAnswerRule();  // the --answer rule, or null
