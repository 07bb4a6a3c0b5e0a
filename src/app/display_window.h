// display_window.h: the engine's output windows and their one window procedure.
#pragma once

#include "core/engine_state.h"

// Creates the platform window for a display window record; 1 on success, 0 on failure.
int CreateDisplayWindow(DisplayWindow* window, const char* className, const char* title);
intptr_t WindowProc(PlatWindow* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);
