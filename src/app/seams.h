// seams.h: the calls the spine makes into subsystems that are not built yet. Each one succeeds
// and does nothing (or the least the spine needs) until its subsystem lands; the subsystem then
// declares the function in its own header and its stand-in leaves seams.cpp.
#pragma once

#include <cstdint>
#include <string>

// evaluator, text, fonts
void BuildEngineTables();  // evaluator, text (blend tables: gfx; MathFunc's generator: vm)
// screen modes
void SurveyMonitors();
void SetupDisplayModes();
void CreateMenuBarWindow();
void UpdateMenuBar();
void LeaveFullscreen();
void ReleaseDisplayModes();
// object trees: threads (CreateThreadTree, vm/vm.h), sounds (CreateSoundTree,
// audio/sound_engine.h), menus; the layer tree is created first by CreateLayerTree
// (gfx/layer_tree.h)
int CreateObjectTrees();
// screen modes: window 0's move and size messages, and the sizes kept while maximised
struct DisplayWindow;
void OnMove(DisplayWindow* window);
void OnSize(DisplayWindow* window);
void OnSizing(DisplayWindow* window, uintptr_t edge, intptr_t rect);
void OnGetMinMaxInfo(DisplayWindow* window, intptr_t info);
void OnWindowPosChanged(DisplayWindow* window);
void SaveSizesForMaximize();
// layers: whether the drag layer of a window (set by the script window command) has colour
// under a point of the window's picture; false while the window has no drag layer
bool DragLayerPixelSet(int windowIndex, int pictureX, int pictureY);
// window shapes, menus and the tray icon
void DeleteWindowRegion(int windowIndex);
void DestroyMenuTable(int table);
void RemoveTrayIcon();
// system survey
void RunSystemSurvey();
// movies
void ReleaseMovies();
bool MovieCoversWindow0();
// Player notifications arriving at a window (MM_MCINOTIFY, WM_USER + 200, WM_APP + 1).
void MovieNotify(int windowIndex, uint32_t message, uintptr_t wParam, intptr_t lParam);
// menus, cursors, tray
void ShowPopupMenu();
void DestroyMenus();
// text and shared buffers
void FreeSharedBuffers();
void ReleaseEmbeddedPlayer();
