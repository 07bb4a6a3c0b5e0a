// sound_internal.h: what the sound engine's two halves share: the pass and ring (sound_engine.cpp)
// and the handling of one sound (sound_playback.cpp: the command handlers, streaming, fades,
// play counting, pauses). Everything here runs under gEngine.globalLock.
#pragma once

#include <cstdint>

#include "audio/sound_engine.h"

// Sound thread codes beyond the decoders' (core/error_codes.h): negative, shown in the sound
// engine's own message box.
enum SoundPassCode : int {
  kSndPlayFromIdle = -110,    // the buffer would not start (Play from idle)
  kSndPlayFromLoaded = -120,  // the same from the loaded state
  kSndTrackCursor = -310,     // the play cursor could not be read while tracking
  kSndRefillCursor = -320,    // ... while checking for a refill
  kSndPauseCursor = -410,     // ... while pausing
  kSndResumeStart = -420,     // the buffer would not start again on resume
  kSndDataTwice = -1010,      // loading into a record that still holds file data
  kSndFileMissing = -1020,    // the game file could not be loaded
  kSndOggBuffer = -1120,      // no sound buffer for an Ogg stream
  kSndRefillLock = -3040,     // a buffer half could not be locked for writing
  kSndWavBuffer = -10560,     // no sound buffer for a WAV stream
};

// One command-ring entry as the handlers see it.
struct SoundCommandView {
  int32_t parameter;
  const char* text;
};

// The handler of each command kind (index = kind; entry 0 unused): 1 consumed, 0 not consumed
// (retried at the next pass), or a negative code.
using SoundCommandHandler = int (*)(ObjectNode* node, SoundObject* sound,
                                    const SoundCommandView& command);
extern const SoundCommandHandler kSoundCommandHandlers[kCmdUnload + 1];

// One pass over a subtree, depth first: fades, play counting and refills; with `quitting` every
// sound that is not idle is silenced and set idle instead. 0 or a negative code.
int UpdateSounds(ObjectNode* node, bool quitting);
// Pauses or resumes every sound of the subtree as its own pause flag, its folders' and the
// global pause say. `heldAbove`: a folder above the subtree is paused.
int SyncSoundPauses(ObjectNode* node, bool heldAbove, bool globalPause);
// The global pause flag (sound_engine.cpp), read when a pause command re-syncs a subtree.
bool SoundsGloballyPaused();
// Stops a sound and lets go of its buffer, decoder and file data.
void ReleaseSound(SoundObject* sound);
// Re-applies the effective volume of every playing sound of the subtree.
void ApplySubtreeVolume(ObjectNode* node);
// The built-in silent clip played by the keep-alive node (a 1930-byte WAV file).
const uint8_t* SilentClip(size_t* size);
