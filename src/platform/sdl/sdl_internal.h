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
