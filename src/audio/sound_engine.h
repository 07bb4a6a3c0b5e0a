// sound_engine.h: the sound tree and the sound thread. Sounds are nodes of their own object tree
// (folder S0 under a hidden root): plain nodes play files, folders group sounds and scale their
// volume. Scripts never touch a sound's buffer: they post commands to a ring of 1024 entries
// under gEngine.globalLock, and the sound thread takes them in order, decodes and streams the
// files into mixer buffers two seconds long (refilled one half at a time), runs fades, counts
// plays and pauses everything while the game window is inactive.
//
// Under the virtual clock (deterministic headless runs) the thread that paces the frames runs
// the passes itself, between steps of the audio it pulls and while it waits for a command, so
// that a run sounds the same every time; the sound thread then only keeps its run state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/sound_decode.h"

struct MixBuffer;
struct ObjectNode;

constexpr size_t kSoundNameSize = 261;     // file names, with the terminating zero
constexpr int kSoundRingSize = 1024;
constexpr int64_t kKeepAlivePriority = 999999999;  // the node that plays the built-in clip

enum SoundState : uint8_t {
  kSoundIdle = 0,
  kSoundLoaded = 1,
  kSoundFadingIn = 2,   // volume moving toward the target (also the start of playing)
  kSoundPlaying = 3,    // steady
  kSoundFadingOut = 4,  // then it stops
};

enum SoundCommandKind : uint8_t {
  kCmdLoad = 1,
  kCmdPlay = 2,
  kCmdPause = 3,
  kCmdFadeOutStop = 4,
  kCmdSetVolume = 5,
  kCmdSetFadeTarget = 6,
  kCmdSetLoopCount = 7,
  kCmdSetEndPosition = 8,
  kCmdSetStartPosition = 9,
  kCmdSetLoopStart = 10,
  kCmdSetPan = 11,
  kCmdSetSpeed = 12,
  kCmdSync = 13,
  kCmdUnload = 14,
};

// The record of every sound-tree node. Fields the script side reads or writes (format, audible,
// playCount and everything SoundGet reports) are touched under globalLock only; the rest
// belongs to whoever runs the sound passes. The decoder's state (length, play range, loop
// counter, position, carry, format) lives in `stream`.
struct SoundObject {
  char fileName[kSoundNameSize] = {};
  uint8_t format = 0;      // kSoundOgg, kSoundWav; set by the script side before loading
  uint8_t audible = 1;     // 1: the volume counts; otherwise the node and its children are silent
  uint8_t state = kSoundIdle;
  uint8_t paused = 0;      // paused by command
  bool suspended = false;  // paused for real: the buffer is released until resumed
  int32_t playCount = 0;   // complete plays after which the sound stops (0: never)
  int32_t playsDone = 0;
  int64_t playedBytes = 0;  // bytes audibly played since the last (re)start position
  int32_t startPos = 0;     // ms where the next play starts
  uint32_t pausedAt = 0;    // time the pause began
  int32_t pan = 256;        // 0 left, 256 centre, 512 right
  int32_t speed = 0;        // 256 normal (set on loading)
  int32_t volume = 256;     // 0..256
  int32_t fadeFrom = 0, fadeTo = 256, previousFadeTo = 256;
  int32_t fadeTime = 0;     // ms
  int32_t fadeRate = 0;     // volume change per ms x 1024
  uint32_t fadeStart = 0;   // time the running fade started (moved forward by pauses)
  uint8_t* fileData = nullptr;  // the whole file (malloc)
  size_t fileSize = 0;
  MixBuffer* buffer = nullptr;  // two seconds of the stream's format
  uint32_t bufferSize = 0;
  uint32_t lastCursor = 0;      // the play cursor seen last
  uint8_t nextHalf = 1;         // 1: the first half was filled last; 2: the second
  SoundStream stream;
};

// The tree. CreateSoundTree makes the hidden root and S0 (0, or -1 when memory runs out);
// DestroySoundTree releases every sound and node (the sound thread must not run).
int CreateSoundTree();
void DestroySoundTree();
ObjectNode* SoundTreeRoot();
SoundObject* SoundOf(const ObjectNode* node);
// The current sound folder (system variable 94; "S0" when unset).
const char* CurrentSoundFolder();
// A node of the tree with a new record of the defaults; null when memory runs out (reported
// 100010). `path` as NormalizeObjectPath gives it.
ObjectNode* CreateSoundNode(const char* path, bool isFolder, int64_t priority);
// Unlinks a node without children and frees it with its record (its sound must be idle).
void FreeSoundNode(ObjectNode* node);

// The device and the thread, called by start-up and shutdown in this order.
int StartSoundDevice();        // 0: the mixer's output is open; -1: no sound device
void StartSoundThread();
void CreateRootSoundChannel();  // the keep-alive node ROOT, looping the built-in silent clip
void ReleaseSoundDevice();     // after the thread has finished

// Posting: under globalLock, writes an entry and returns its ring index, or -1 when the command
// is refused (the sound thread has stopped). A full ring reports 110200 and waits for room:
// no pending command is dropped. `text` (file names) is at most kSoundNameSize - 1 bytes.
int PostSoundCommand(ObjectNode* node, uint8_t kind, int32_t parameter, const char* text);
// Waits until the sound passes have consumed entry `index` (false when they stopped first).
bool WaitSoundCommand(int index);
// Posts and waits (Load, Play, Pause, Unload). 0, or -1 when refused or the passes stopped.
int PostSoundCommandAndWait(ObjectNode* node, uint8_t kind, int32_t parameter, const char* text);
// Waits until the node's sound is idle (false when the passes stopped first).
bool WaitSoundIdle(ObjectNode* node);

// One pass over the ring and the tree (takes globalLock). Negative after the sound engine
// failed (it has then shown its message and asked the engine to quit).
int RunSoundPass();
// The frame pacer's time step: the audio output pulls `ms` of sound; under the virtual clock the
// sound passes run between steps of at most 10 ms.
void AdvanceSoundClock(uint32_t ms);

// What the engine program provides: how the sound thread asks the engine to quit after a fault.
struct SoundHost {
  void (*requestQuit)() = nullptr;
};
extern SoundHost gSoundHost;

// Frees everything, closes the mixer and resets the module (tests start engines more than once
// per process); the sound thread must have ended.
void ResetSoundEngine();

// Effective volume of a node: its volume scaled by every folder above it, 0 when it or a folder
// above it is not audible (exposed for the commands and tests).
int32_t EffectiveSoundVolume(const ObjectNode* node);
// The mixer settings for a volume (0..256), a pan (0..512) and a speed (0..512).
int32_t SoundVolumeToHundredthsDb(int32_t volume);
int32_t SoundPanToHundredthsDb(int32_t pan);
uint32_t SoundSpeedToFrequency(int32_t speed, int32_t rate);
