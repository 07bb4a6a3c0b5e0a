// sound_commands.h: the script commands of the sound tree: SoundPlay (slot 72) creates sounds
// and folders, loads files and sets every playback property; SoundDelete (slot 73) removes
// sounds and whole folders; SoundGet (slot 74) reads a property back into a variable. They run
// on the interpreter's thread and reach the sounds only through the command ring; loading,
// playing, pausing and unloading wait until the sound passes have carried them out.
#pragma once

#include "storage/file_ref.h"

int SoundPlay();
int SoundDelete();
int SoundGet();

// The sound form of a media name: ".ogg", ".wav" as codes 1..2, in the order of the first two
// bytes of gEngine.soundExtensionOrder (see ResolveMediaFile; `out` holds kMediaNameMax bytes).
int ResolveSoundFile(const char* name, char* out, FileRef* ref);
