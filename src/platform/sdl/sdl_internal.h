// sdl_internal.h: what the files of the SDL backend share among themselves: the GPU presenter
// (gl_presenter.cpp), its tiles (gl_tiles.cpp) and the window helpers of sdl_backend.cpp.
#pragma once

#include <SDL.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"

// The GPU presenter and what it needs of the SDL windows.
int SdlGpuOpen(PlatWindow* window, int textureWidth, int textureHeight);
int SdlGpuPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                  const PlatGpuQuad* quad, int filter);
int SdlGpuReadBack(PlatWindow* window, void* bgra, int width, int height);
void SdlGpuClose(PlatWindow* window);
// Its tile textures and off-screen surface.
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

// Cursors and window icons (sdl_cursors.cpp). SDL shows one cursor for the program: the
// window's own while the mouse is over it, the arrow elsewhere.
int SdlCreateCursor(PlatCursor* cursor);  // cursor->native from the record; 0 or -1
void SdlDestroyCursor(PlatCursor* cursor);
void SdlSetWindowCursor(PlatWindow* window);
// The mouse entered (or left) the window.
void SdlCursorWindowEvent(PlatWindow* window, bool entered);
// Sets the native window's icon: window->icon, or the program's own picture.
void SdlApplyIcon(PlatWindow* window);
// The program's own 16 x 16 BGRA picture.
const uint8_t* SdlProgramIcon();

// The tray icon (sdl_tray.cpp): a StatusNotifierItem on the session D-Bus.
int SdlShowTrayIcon(PlatWindow* owner, const uint8_t* bgra16, const std::string& tooltip);
void SdlRemoveTrayIcon();
// Answers the desktop's calls without waiting; called from the event pump.
void SdlPumpTray();

// Menu text (sdl_menu_text.cpp): labels read from Shift-JIS with their "&" access-key marks, and
// drawn with FreeType into BGRA pixels.
struct SdlCanvas {
  uint8_t* pixels;
  int width, height, stride;  // stride in bytes
};
struct SdlMenuLabel {
  std::string text;      // UTF-8, marks removed ("&&" reads "&")
  std::string shortcut;  // the part after a tab, shown flush right
  size_t underline = std::string::npos;  // byte offset in `text` of the marked character
  char accessKey = 0;    // the marked character, upper case, when it is ASCII
};
SdlMenuLabel SdlParseMenuLabel(const std::string& sjis);
int SdlMenuTextWidth(const std::string& utf8);
int SdlMenuTextHeight();
void SdlMenuDrawText(const SdlCanvas& canvas, int x, int top, const std::string& utf8,
                     uint32_t rgb, size_t underline);
void SdlMenuFillRect(const SdlCanvas& canvas, int x, int y, int width, int height, uint32_t rgb);
void SdlMenuTextShutdown();

// Menu layout (sdl_menus.cpp), in pixels. A popup's rows go down its window; a bar's entries go
// across the top of its window.
struct SdlPopupLayout {
  std::vector<int> rowTop, rowHeight;
  int width = 0, height = 0;
  int shortcutX = 0;  // where shortcut texts start
};
SdlPopupLayout SdlLayoutPopup(const std::vector<PlatMenuItem>& items,
                              const std::vector<SdlMenuLabel>& labels);
int SdlPopupRowAt(const SdlPopupLayout& layout, int x, int y);  // -1 outside the rows
// The next row from `from` going `step` (+1 or -1) that can be chosen or opened, wrapping; -1
// when none can. `from` -1 starts before the first row.
int SdlNextSelectable(const std::vector<PlatMenuItem>& items, int from, int step);
// The first row after `after` (wrapping) whose access key is `key` and that can be chosen; -1.
int SdlFindAccessKey(const std::vector<PlatMenuItem>& items, const std::vector<SdlMenuLabel>& labels,
                     char key, int after);
struct SdlBarLayout {
  std::vector<int> left, right;
};
SdlBarLayout SdlLayoutBar(const std::vector<SdlMenuLabel>& labels);
int SdlBarEntryAt(const SdlBarLayout& layout, int x, int y);  // -1 outside the entries
constexpr int kSdlMenuBarHeight = 20;

// Popups and bars (sdl_menus.cpp) and what they need of sdl_backend.cpp.
uint32_t SdlTrackPopupMenu(PlatWindow* owner, PlatMenu* menu, int x, int y);
// window->menu changed (or full screen did): the native window grows or shrinks by the bar.
void SdlSetMenu(PlatWindow* window);
// The bar's height in pixels that the native window holds above the client area (0: none).
int SdlMenuBarHeight(PlatWindow* window);
// Draws the bar into the window surface (nothing while the GPU presenter owns the window).
void SdlDrawMenuBar(PlatWindow* window);
// A press at (x, y) of the native window's pixels inside the bar; keys Alt+letter and F10 (0
// letter): true when the bar took them.
bool SdlMenuBarClick(PlatWindow* window, int x, int y);
bool SdlMenuBarKey(PlatWindow* window, char letter);
void SdlMenuWindowDestroyed(PlatWindow* window);
void SdlMenusShutdown();
// Turns one SDL event into the engine's messages (the pump's own translation).
void SdlTranslateEvent(const SDL_Event& event);
// Gives the native window the client size (pixels) plus the bar.
void SdlSetNativeClientSize(PlatWindow* window, int width, int height);
