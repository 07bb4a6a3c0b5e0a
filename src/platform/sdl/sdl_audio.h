// sdl_audio.h: the audio stream of the SDL backend (PlatAudio* on the SDL audio device).
#pragma once

#include "platform/backend.h"

extern const PlatAudioBackend kSdlAudio;
// Closes the device and its subsystem; called by the backend's shutdown before SDL_Quit.
void SdlAudioShutdown();
