// audio_capture.h: the headless audio stream. Nothing plays: the frames pull the stream by the
// time they pass (PlatAudioPump), and with --audio-out everything pulled is written to a WAV file
// when the backend shuts down.
#pragma once

#include "platform/backend.h"

extern const PlatAudioBackend kHeadlessAudio;
// Starts a run of the backend; `wavPath` (absolute, may be null) receives the sound at the end.
void HeadlessAudioStart(const char* wavPath);
// Closes a stream left open and writes the WAV file. 0, or -1 when the file could not be written
// (once: a second call has nothing left to write).
int HeadlessAudioFinish();
