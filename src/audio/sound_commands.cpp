// sound_commands.cpp: SoundPlay, SoundDelete and SoundGet (see sound_commands.h).
#include "audio/sound_commands.h"

#include <cstring>

#include "audio/sound_engine.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "platform/platform.h"
#include "storage/media_name.h"
#include "vm/command_table.h"
#include "vm/variables.h"

namespace {

constexpr int kSlotPlay = 72, kSlotDelete = 73, kSlotGet = 74;
constexpr int kNewSoundPriority = 1;


void Lock() { PlatEnterLock(gEngine.globalLock); }
void Unlock() { PlatLeaveLock(gEngine.globalLock); }

// What every sound command starts with: the arguments, and the node its path (id 0) names in the
// sound tree (null when there is none), normalised against the current sound folder.
struct SoundTarget {
  char path[kObjectPathMax];
  int kind;  // 0 a plain sound, 1 a folder
  ObjectNode* node;
};

// 1: go on with `target`; 0: sound is off, the command does nothing; -1 after a report (the
// arguments, the path, or a missing folder on the way).
int BeginSoundCommand(int slot, SoundTarget* target) {
  if (FetchArgs(slot) < 0) return -1;
  if (!gEngine.soundOn) return 0;
  target->kind = NormalizeObjectPath(target->path, ArgText(0), CurrentSoundFolder(), false);
  if (target->kind < 0) return -1;
  const char* last;
  if (!FindParentFolder(SoundTreeRoot(), target->path, &last)) return -1;
  target->node = FindObjectQuiet(SoundTreeRoot(), target->path, target->kind);
  return 1;
}

uint8_t StateOf(ObjectNode* node) {
  Lock();
  const uint8_t state = SoundOf(node)->state;
  Unlock();
  return state;
}

// Unloads what the node plays and waits until it is idle.
void UnloadAndWait(ObjectNode* node) {
  if (PostSoundCommand(node, kCmdUnload, 0, nullptr) >= 0) WaitSoundIdle(node);
}

// Loads a file into the node: 1 loaded, 0 no such file, -1 after a report.
int LoadSoundFile(ObjectNode* node, const char* name) {
  if (StateOf(node) != kSoundIdle) UnloadAndWait(node);
  char file[kMediaNameMax];
  FileRef ref;
  const int found = ResolveSoundFile(name, file, &ref);
  if (found != kResolveFound) return found == kResolveMissing ? 0 : -1;
  uint8_t format = 0;
  if (ref.fileType == kFormatOgg) format = kSoundOgg;
  if (ref.fileType == kFormatWav) format = kSoundWav;
  // A name longer than a sound record holds cannot be loaded as itself: refused, not cut short.
  if (format == 0 || strlen(file) >= kSoundNameSize) {
    ReportScriptError(kErrImageNoDecoder, 1, CommandName(kSlotPlay), file);
    return -1;
  }
  Lock();
  SoundOf(node)->format = format;
  Unlock();
  return PostSoundCommandAndWait(node, kCmdLoad, 0, file) == 0 ? 1 : 0;
}

void Post(ObjectNode* node, uint8_t kind, int64_t value) {
  PostSoundCommand(node, kind, int32_t(value), nullptr);
}

// Deletes a node and, for a folder, everything below it, depth first. The scripts' root folder
// stays (only its contents go): without it no sound could be made again.
void DeleteSound(ObjectNode* node) {
  while (ObjectNode* child = node->firstChild) DeleteSound(child);
  UnloadAndWait(node);
  if (node->parent != SoundTreeRoot()) FreeSoundNode(node);
}

}  // namespace

int ResolveSoundFile(const char* name, char* out, FileRef* ref) {
  static const char* const kSoundExtensions[] = {".ogg", ".wav"};
  return ResolveMediaFile(name, kSoundExtensions, 2, gEngine.soundExtensionOrder, 2, out, ref);
}

int SoundPlay() {
  SoundTarget target;
  const int begun = BeginSoundCommand(kSlotPlay, &target);
  if (begun <= 0) return begun;
  const bool withFile = ArgGiven(2);
  if (target.kind == 1 && withFile) {  // a folder groups sounds; it never plays a file itself
    ReportScriptError(kErrSoundFolderWithFile, 1, CommandName(kSlotPlay));
    return -1;
  }
  ObjectNode* node = target.node;
  if (!node) {
    if (target.kind == 0 && !withFile) return 0;
    node = CreateSoundNode(target.path, target.kind == 1, kNewSoundPriority);
    if (!node) return -1;
  }

  if (withFile) {
    const int loaded = LoadSoundFile(node, ArgText(2));
    if (loaded <= 0) return loaded;
  }
  if (ArgGiven(1)) {
    Lock();
    SoundObject* s = SoundOf(node);
    s->audible = uint8_t(ArgInt(1, 1));
    const int32_t volume = s->volume;
    Unlock();
    Post(node, kCmdSetVolume, volume);
  }
  if (ArgGiven(6)) Post(node, kCmdSetStartPosition, ArgInt(6, 0));
  if (ArgGiven(7)) Post(node, kCmdSetLoopStart, ArgInt(7, 0));
  if (ArgGiven(8)) Post(node, kCmdSetEndPosition, ArgInt(8, 0));
  if (ArgGiven(9)) {
    const int32_t count = int32_t(ArgInt(9, 0));
    Lock();
    SoundOf(node)->playCount = count;
    Unlock();
    Post(node, kCmdSetLoopCount, count);
  }
  if (ArgGiven(11)) Post(node, kCmdSetPan, ArgInt(11, 256));
  if (ArgGiven(12)) Post(node, kCmdSetSpeed, ArgInt(12, 256));
  // With play, a volume is the target the sound fades in to; alone it takes effect at once.
  if (ArgGiven(10)) Post(node, ArgGiven(3) ? kCmdSetFadeTarget : kCmdSetVolume, ArgInt(10, 256));
  if (ArgGiven(3)) {
    const int32_t fade = int32_t(ArgInt(5, 0));
    if (ArgInt(3, 1) == 1) {
      PostSoundCommandAndWait(node, kCmdPlay, fade, nullptr);
    } else {
      Post(node, kCmdFadeOutStop, fade);
    }
  }
  if (ArgGiven(4)) PostSoundCommandAndWait(node, kCmdPause, ArgInt(4, 1) == 1 ? 1 : 0, nullptr);
  return 0;
}

int SoundDelete() {
  SoundTarget target;
  const int begun = BeginSoundCommand(kSlotDelete, &target);
  if (begun <= 0) return begun;
  if (target.node) DeleteSound(target.node);
  return 0;
}

int SoundGet() {
  SoundTarget target;
  const int begun = BeginSoundCommand(kSlotGet, &target);
  if (begun <= 0) return begun;
  const int result = ArgPos(22);
  if (!target.node) return StoreCleared(result) == 0 ? 0 : -1;
  const SoundObject* s = SoundOf(target.node);

  // The state queries: the first one given is answered, and nothing else.
  for (int id = 1; id <= 7; ++id) {
    if (!ArgGiven(id)) continue;
    Lock();
    int64_t value = 0;
    switch (id) {
      case 1: value = s->format > 0 ? 1 : 0; break;
      case 2: value = s->audible; break;
      case 3: value = s->state >= kSoundFadingIn ? 1 : 0; break;
      case 4: value = s->paused; break;
      case 5: value = s->volume; break;
      case 6: value = s->pan; break;
      default: value = s->speed; break;
    }
    Unlock();
    return StoreNumber(result, value) == 0 ? 0 : -1;
  }

  // The file queries: every one given is written in this order, so the last one wins.
  static constexpr int kFileQueries[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  for (int id : kFileQueries) {
    if (!ArgGiven(id)) continue;
    Lock();
    const SoundStream& st = s->stream;
    int64_t value = 0;
    bool clear = false;
    char name[kSoundNameSize];
    switch (id) {
      case 9: value = s->format; break;
      case 8: memcpy(name, s->fileName, sizeof name); break;
      case 10: value = s->startPos; break;
      case 11: value = st.loopStart; break;
      case 12: value = st.endPos; break;
      case 13: value = s->playCount; break;
      case 14: value = s->playsDone; break;
      case 15:
        clear = st.bytesPerSecond == 0;
        if (!clear) value = s->playedBytes * 1000 / st.bytesPerSecond;
        break;
      case 16: value = st.length; break;
      case 17: value = st.channels; break;
      case 18: value = st.bits; break;
      case 19: value = st.rate; break;
      default: value = st.bytesPerSecond; break;
    }
    Unlock();
    const int rc = id == 8 ? StoreText(result, name, strnlen(name, sizeof name))
                           : StoreNumber(result, clear ? 0 : value);
    if (rc != 0) return -1;
  }
  return 0;
}
