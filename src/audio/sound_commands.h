// sound_commands.h: the script commands of the sound tree: SoundPlay (slot 72) creates sounds
// and folders, loads files and sets every playback property; SoundDelete (slot 73) removes
// sounds and whole folders; SoundGet (slot 74) reads a property back into a variable. They run
// on the interpreter's thread and reach the sounds only through the command ring; loading,
// playing, pausing and unloading wait until the sound passes have carried them out.
#pragma once

int SoundPlay();
int SoundDelete();
int SoundGet();
