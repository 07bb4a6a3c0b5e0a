// seams.h: the calls the spine makes into subsystems that are not built yet. Each one succeeds
// and does nothing (or the least the spine needs) until its subsystem lands; the subsystem then
// declares the function in its own header and its stand-in leaves seams.cpp.
#pragma once

#include <cstdint>
#include <string>

// pixels, blend operators, evaluator, text, fonts
void InstallPrimitives();
void BuildEngineTables();  // random generators, blend tables and operators, evaluator, text
// screen modes
void SurveyMonitors();
void SetupDisplayModes();
void CreateMenuBarWindow();
void UpdateMenuBar();
void LeaveFullscreen();
void ReleaseDisplayModes();
// development link
int ConnectCompiler();     // sets dataDir; 0 or -1
// object trees: layers, threads, sounds, menus
int CreateObjectTrees();
// input
void TakeInputSnapshot();
void UpdateInput();
int CountJoysticks();
// interpreter
// The script and source line of the instruction being executed; false when no script thread runs
// or the script list is not loaded.
bool CurrentScriptLocation(std::string* scriptName, int* line);
int StartGame();           // loads the programs and starts SYSTEM; 0 or nonzero
int StepThreadTree();      // one interpreter pass; nonzero to quit
// composition and presentation
int ComposeWindow(int index);
int PresentWindow(int index);
void ResetChangeRecords();
void RepaintWindow(int index);
int CreateGpuDevice();     // 0 or -1 (the engine then draws with the CPU)
void ReleaseGpuDevice();
// system survey
void RunSystemSurvey();
// sound and movies
int StartSoundDevice();    // 0 or -1
void StartSoundThread();
void CreateRootSoundChannel();
void ReleaseSoundDevice();
void ReleaseMovies();
bool MovieCoversWindow0();
// menus, cursors, tray
void ShowPopupMenu();
void DestroyMenus();
// text and shared buffers
void DeleteTextFonts();
void FreeSharedBuffers();
void ReleaseEmbeddedPlayer();
