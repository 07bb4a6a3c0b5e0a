// sdl_backend.h: the SDL2 display backend (real windows, input, the OpenGL presenter, message
// boxes). A program that shows windows registers it before PlatInit:
//   PlatRegisterDisplayBackend(PlatSdlBackend());
#pragma once

#include "platform/platform.h"

const PlatBackend* PlatSdlBackend();
