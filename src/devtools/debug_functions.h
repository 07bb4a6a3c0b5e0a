// debug_functions.h: the aids of a game in debug mode (debugMode of the game configuration). The
// interpreter counts the instructions it runs and calls RunDevelopmentCheck every 1024th: the
// forced quit when the mouse pointer has visited the four corners of the screen.
#pragma once

// The development check the interpreter calls: CheckForceQuitCorners.
void RunDevelopmentCheck();
// Adds the corner the pointer is in (8 pixels or less from two edges of the desktop) to the
// corners visited; when all four have been, asks whether to quit (Yes sets quitRequested) and
// starts counting again.
void CheckForceQuitCorners();
// The corners visited so far (bits 1 top left, 2 bottom left, 4 top right, 8 bottom right).
int CornersVisited();
void ResetDebugFunctions();
