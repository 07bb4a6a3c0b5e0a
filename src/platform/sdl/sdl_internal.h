// sdl_internal.h: what the files of the SDL backend share among themselves: the GPU presenter
// (gl_presenter.cpp), its tiles (gl_tiles.cpp) and the window helpers of sdl_backend.cpp.
#pragma once

#include <mutex>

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
