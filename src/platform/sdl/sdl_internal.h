// sdl_internal.h: what the files of the SDL backend share among themselves: the GPU presenter
// (gl_presenter.cpp), its tiles (gl_tiles.cpp), the window helpers and clipboard of
// sdl_backend.cpp, cursors, the tray, menus and their text, and the input box.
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
// The window's overlay has a new frame: the presenter takes it and shows the window again with
// it (over the last present, or over black before the first).
void SdlGpuUpdateOverlay(PlatWindow* window);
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

// Text (sdl_menu_text.cpp) of menus and dialogs, drawn with FreeType into BGRA pixels, and menu
// labels read from Shift-JIS with their "&" access-key marks.
struct SdlCanvas {
  uint8_t* pixels;
  int width, height, stride;  // stride in bytes
};
// The faces: the menus' Japanese sans-serif and the dialogs' proportional Japanese Gothic.
enum SdlFace { SDL_FACE_MENU, SDL_FACE_DIALOG, SDL_FACE_COUNT };
struct SdlFont {
  SdlFace face;
  int pixels;  // the em size
};
struct SdlFontMetrics {
  int ascent;        // from the line's top down to the baseline
  int height;        // of a line: ascent and descent
  int averageWidth;  // the mean advance of the Latin letters, rounded: the dialog base unit
};
SdlFontMetrics SdlGetFontMetrics(SdlFont font);
int SdlTextWidth(SdlFont font, const std::string& utf8);
// Draws the text with its line's top at `top`; pixels outside the canvas are left alone.
void SdlDrawText(const SdlCanvas& canvas, SdlFont font, int x, int top, const std::string& utf8,
                 uint32_t rgb);
// The text parted into lines no wider than `width`: line feeds end lines, and a line breaks
// after a space (dropped) or next to a Japanese character; a word wider than a line is cut.
std::vector<std::string> SdlWrapText(SdlFont font, const std::string& utf8, int width);
// Reads one UTF-8 character at `*at` and steps past it; a broken sequence reads as U+FFFD.
uint32_t SdlNextCodepoint(const std::string& utf8, size_t* at);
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

// The clipboard (sdl_backend.cpp): text in UTF-8; set gives 0 or -1, get false when it holds no text.
int SdlSetClipboard(const std::string& utf8);
bool SdlGetClipboard(std::string* utf8);
// The buttons of a message box of this type (MB_*), in order, with the Return-key default that
// MB_DEFBUTTON2 or MB_DEFBUTTON3 chooses (the first otherwise) and the Escape-key one. How many.
int SdlMessageBoxButtons(uint32_t type, SDL_MessageBoxButtonData buttons[3]);

// The input box (sdl_input_box.cpp): a modal dialog window with a centred message, one edit line
// and a default OK button; only OK ends it. 1 with *result (UTF-8), -1 when it cannot be opened.
int SdlInputBox(PlatWindow* owner, const std::string& caption, const std::string& message,
                const std::string& initial, int maxBytes, std::string* result);
// Its layout in pixels at `scale` pixels per desktop unit: a dialog of 155 x 84 dialog units in
// the 10-point dialog face.
struct SdlInputBoxLayout {
  SdlFont font;
  int width, height;
  SDL_Rect message, field, button;
};
SdlInputBoxLayout SdlLayoutInputBox(double scale);
// The edit line: UTF-8 text in which every character has a Shift-JIS form, the caret and the
// other end of the selection (byte offsets at character boundaries; equal: no selection), and
// the limit in Shift-JIS bytes (0: none).
struct SdlEditLine {
  std::string text;
  size_t caret = 0, anchor = 0;
  int maxBytes = 0;
};
// Puts typed or pasted text in place of the selection: control characters and characters
// without a Shift-JIS form are left out, and the text is cut at a character boundary where the
// line would pass its limit. Whether the line changed.
bool SdlEditInsert(SdlEditLine* line, const std::string& utf8);
// Left, Right, Home and End (Shift: the selection grows), Backspace, Delete and Ctrl+A (all
// selected). Whether the key was one of them.
bool SdlEditKey(SdlEditLine* line, SDL_Keycode key, uint16_t mod);
// The selected text (empty without a selection), and deleting it.
std::string SdlEditSelection(const SdlEditLine& line);
void SdlEditDeleteSelection(SdlEditLine* line);
