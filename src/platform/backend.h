// backend.h: what a display backend (sdl/, headless/) provides to the shared platform code in
// platform.cpp, and the window record both sides see. Only platform/ includes this file.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

// Where a window was, to put it back: client origin, client size and style.
struct PlatWindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t style = 0;
};

struct PlatWindow {
  std::string className;  // Shift-JIS
  std::string title;      // Shift-JIS
  PlatWindowProc proc = nullptr;
  void* userData = nullptr;
  int x = 0, y = 0;  // client origin on the desktop (desktop units)
  int clientWidth = 0, clientHeight = 0;  // pixels (see pixelScale)
  // Drawable pixels per desktop unit: 1, or more on a high-DPI display.
  double pixelScale = 1.0;
  uint32_t style = 0, exStyle = 0;
  bool visible = false, minimized = false, maximized = false;
  int isMain = 0;
  // The overlay of PlatOverlayShow: its client rectangle and its last frame (BGRA, rows packed,
  // overlayWidth x overlayHeight; empty until the first frame). Backends draw it over presents.
  bool overlayShown = false;
  int overlayX = 0, overlayY = 0, overlayWidth = 0, overlayHeight = 0;
  std::vector<uint8_t> overlayPixels;
  bool destroying = false;  // WM_DESTROY is being delivered
  void* native = nullptr;  // the backend's own record
  // Full screen: the monitor covered, whether its mode was switched, and what the window was.
  bool fullscreen = false, modeSwitched = false;
  int fullscreenMonitor = 0;
  PlatWindowPlace beforeFullscreen;
  PlatWindowPlace beforeMaximize;  // the normal place a maximised window goes back to
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;  // client size limits, 0 = none
  std::vector<PlatRect> shape;  // client rectangles of the window's shape; empty: rectangular
  PlatMenu* menu = nullptr;      // the menu bar, or null
  PlatCursor* cursor = nullptr;  // shown while the mouse is over the window; null: the arrow
  // The icon set for the window (BGRA, rows packed); empty: the program's own.
  std::vector<uint8_t> icon;
  int iconWidth = 0, iconHeight = 0;
};

struct PlatMenu {
  std::vector<PlatMenuItem> items;
};

struct PlatCursor {
  int shape = PLAT_CURSOR_ARROW;  // PLAT_CURSOR_*, or -1 for a picture cursor
  int width = 0, height = 0, hotX = 0, hotY = 0;
  std::vector<uint8_t> bgra;      // a picture cursor's pixels, rows packed (width * 4 bytes)
  void* native = nullptr;         // the backend's cursor; null until the backend made one
};

struct PlatBackend {
  const char* name;
  int (*init)(const PlatOptions* options);
  void (*shutdown)();
  int (*createWindow)(PlatWindow* window);  // 0 or -1
  void (*destroyWindow)(PlatWindow* window);
  void (*showWindow)(PlatWindow* window, int showCommand);
  void (*setTitle)(PlatWindow* window);
  // Gives the window this client size (pixels); a change queues WM_SIZE. Not called in full screen.
  void (*setClientSize)(PlatWindow* window, int width, int height);
  void (*raise)(PlatWindow* window);
  // Translates pending native events into posted messages; waits up to timeoutMs for one when
  // timeoutMs is nonzero.
  void (*pumpEvents)(uint32_t timeoutMs);
  void (*present)(PlatWindow* window, const void* bgra, int width, int height, int stride,
                  int dstX, int dstY);
  // The window's overlay record changed (a new frame, or hidden): show the window with it now,
  // over what it showed last. Null where the backend shows nothing (headless).
  void (*updateOverlay)(PlatWindow* window);
  // Text and caption in UTF-8; returns the button pressed.
  int (*messageBox)(PlatWindow* owner, const std::string& text, const std::string& caption,
                    uint32_t type);
  // Buttons with UTF-8 labels (access-key marks removed); returns the id chosen.
  int (*buttonBox)(PlatWindow* owner, const std::string& text, const std::string& caption,
                   const PlatButton* buttons, int count);
  // The input box of PlatInputBox; texts in UTF-8, the limit in Shift-JIS bytes (see
  // PlatLimitSjisBytes). 1 with *result (UTF-8) on OK, -1 when it cannot be opened.
  int (*inputBox)(PlatWindow* owner, const std::string& caption, const std::string& message,
                  const std::string& initial, int maxBytes, std::string* result);
  // Clipboard text in UTF-8: set (0 or -1) and get (false when it holds no text).
  int (*setClipboard)(const std::string& text);
  bool (*getClipboard)(std::string* text);
  void (*getDesktopMode)(PlatDisplayMode* out);
  bool (*getWorkArea)(PlatRect* out);
  void (*getCursorPos)(int* x, int* y);
  void (*showCursor)(bool show);
  int (*countControllers)();
  void (*allowScreenSaver)(bool allow);
  // Lets the user move the window with the held left button (the caption drag of a frameless
  // window); nothing where the backend cannot.
  void (*beginMove)(PlatWindow* window);

  // Monitors and full screen. platform.cpp checked the monitor number and that `mode` is one of
  // the monitor's modes.
  int (*getMonitors)(PlatRect* out, int max);  // how many were written (0 when unknown)
  void (*monitorName)(int monitor, std::string* name);
  bool (*getDisplayMode)(int monitor, int index, PlatDisplayMode* out);
  bool (*getCurrentDisplayMode)(int monitor, PlatDisplayMode* out);
  int (*enterFullscreen)(PlatWindow* window, int monitor, const PlatDisplayMode* mode);
  void (*leaveFullscreen)(PlatWindow* window);  // only for a window in full screen
  // Placement, frame and the rest of the window's look. platform.cpp keeps the stacking list
  // and the stored limits and shape; the backend makes the desktop show them.
  void (*getFrameSize)(PlatWindow* window, uint32_t style, PlatRect* out);
  // Moves the client origin to (x, y) (desktop units); a change queues WM_MOVE.
  void (*moveWindow)(PlatWindow* window, int x, int y);
  void (*setStyle)(PlatWindow* window);        // window->style and exStyle hold the new bits
  void (*setSizeLimits)(PlatWindow* window);   // window->minWidth... hold the new limits
  void (*setOrder)(PlatWindow* window, int order, PlatWindow* other);
  void (*setForeground)(PlatWindow* window);
  void (*flash)(PlatWindow* window, int count, int intervalMs);
  int (*setShape)(PlatWindow* window, const PlatRect* rects, int count);  // 0 or -1
  void (*setCursorPos)(int x, int y);
  // Menus: window->menu holds the new bar (or null). The popup returns the id chosen or 0.
  void (*setMenu)(PlatWindow* window);
  uint32_t (*trackPopupMenu)(PlatWindow* owner, PlatMenu* menu, int x, int y);
  // Cursors: makes cursor->native from the record (its shape or picture), 0 or -1; frees it
  // (and sets it to null); shows window->cursor while the mouse is over the window.
  int (*createCursor)(PlatCursor* cursor);
  void (*destroyCursor)(PlatCursor* cursor);
  void (*setWindowCursor)(PlatWindow* window);
  // window->icon holds the new icon (empty: the program's own).
  void (*setIcon)(PlatWindow* window);
  // The tray icon: a 16 x 16 BGRA picture (null: the program's own) and a UTF-8 tooltip.
  // 0 when the desktop shows it, -1 when it has no notification area.
  int (*showTrayIcon)(PlatWindow* owner, const uint8_t* bgra16, const std::string& tooltip);
  void (*removeTrayIcon)();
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
// The user brought the window to the front (it was activated): it goes on top of its group in
// the stacking list.
void PlatStackOnTop(PlatWindow* window);
// Stores the window's client origin and size; queues WM_SIZE when the size changed and WM_MOVE
// when the origin changed (in that order), nothing for equal values.
void PlatSetClientRect(PlatWindow* window, int x, int y, int width, int height);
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
const char* PlatHeadlessAnswerText();  // the --answer-text text, or null
// Whether the menu or one of its submenus has an enabled item with this command id: only those
// can be chosen by a player.
bool PlatMenuHasCommand(PlatMenu* menu, uint32_t id);
// The one-line form of a menu's items: `label=id` (access-key marks removed, UTF-8), "-" for a
// separator, "!" before a disabled item and "*" before a checked one, `label{...}` for a submenu.
std::string PlatDescribeMenu(PlatMenu* menu);
// The player clicked the tray icon (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK or WM_RBUTTONUP): the owner
// gets PLAT_TRAY_MESSAGE while the icon is shown; nothing otherwise.
void PlatTrayClicked(uint32_t mouseMessage);
