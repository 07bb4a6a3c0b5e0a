// sdl_audio.cpp: the audio stream on the SDL audio device. The device's thread calls the engine's
// callback directly with the device buffer (16-bit signed samples in the machine's byte order).
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstdio>

namespace {

struct SdlAudio {
  SDL_AudioDeviceID device = 0;
  bool subsystem = false;
  PlatAudioCallback callback = nullptr;
  void* user = nullptr;
  int channels = 0;
};
SdlAudio audio;

void DeviceCallback(void* /*unused*/, Uint8* stream, int bytes) {
  audio.callback(audio.user, reinterpret_cast<int16_t*>(stream),
                 bytes / int(sizeof(int16_t)) / audio.channels);
}

int Open(int rate, int channels, PlatAudioCallback callback, void* user) {
  if (audio.device) return -1;
  if (!audio.subsystem) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      fprintf(stderr, "qalmir: no sound device: %s\n", SDL_GetError());
      return -1;
    }
    audio.subsystem = true;
  }
  audio.callback = callback;
  audio.user = user;
  audio.channels = channels;
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = Uint8(channels);
  want.samples = 1024;  // about 23 ms at 44100 Hz
  want.callback = DeviceCallback;
  // No changes allowed: SDL converts to whatever the device really takes.
  audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!audio.device) {
    fprintf(stderr, "qalmir: cannot open the sound device: %s\n", SDL_GetError());
    audio.callback = nullptr;
    return -1;
  }
  return 0;  // SDL opens devices paused
}

void Pause(bool pause) {
  if (audio.device) SDL_PauseAudioDevice(audio.device, pause ? 1 : 0);
}

void Close() {
  if (audio.device) SDL_CloseAudioDevice(audio.device);  // waits for a running callback
  audio.device = 0;
  audio.callback = nullptr;
  audio.user = nullptr;
}

void Pump(uint32_t /*ms*/) {}  // the device pulls by itself

}  // namespace

const PlatAudioBackend kSdlAudio = {Open, Pause, Close, Pump};

void SdlAudioShutdown() {
  Close();
  if (audio.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio = SdlAudio();
}
