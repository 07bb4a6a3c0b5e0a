// sound_engine.cpp: the sound tree, the command ring and the sound thread (see sound_engine.h).
// A pass takes the commands posted since the last one, pauses or resumes sounds as the game
// window's activity and the pause commands say, then runs fades, play counting and refills over
// the whole tree. The first fault of a pass ends the sound engine with its own message box and
// asks the engine to quit.
#include "audio/sound_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/mixer.h"
#include "audio/sound_internal.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "platform/platform.h"
#include "vm/variables.h"
#include "vm/vm.h"

SoundHost gSoundHost;

namespace {

constexpr uint32_t kIdleSleepMs = 20;  // between passes when no command waits
constexpr uint32_t kBusySleepMs = 3;
constexpr uint32_t kVirtualStepMs = 10;  // audio pulled between two passes under the virtual clock

struct SoundCommand {
  ObjectNode* node;  // cleared when the node is deleted before the entry is taken
  uint8_t kind;
  int32_t parameter;
  bool done;
  char text[kSoundNameSize];
};

// Everything below is guarded by gEngine.globalLock, except `failed` (read without it by
// waiters) and the thread record (start-up and shutdown only).
struct SoundEngine {
  ObjectNode* root = nullptr;  // hidden root; its child S0 is the scripts' tree
  SoundCommand ring[kSoundRingSize] = {};
  int writeIndex = 0, readIndex = 0;
  bool globalPause = false;
  std::atomic<bool> failed{false};
  PlatThread* thread = nullptr;
};
SoundEngine engine;

void Lock() { PlatEnterLock(gEngine.globalLock); }
void Unlock() { PlatLeaveLock(gEngine.globalLock); }

void FreeSoundRecord(void* payload) {
  SoundObject* s = static_cast<SoundObject*>(payload);
  if (!s) return;
  ReleaseSound(s);
  delete s;
}

// Takes the commands posted since the last pass (Algorithm of the ring: a handler that answers
// 0 leaves its entry for the next pass).
int TakeCommands() {
  while (engine.readIndex != engine.writeIndex) {
    SoundCommand& c = engine.ring[engine.readIndex];
    if (c.node && c.kind >= kCmdLoad && c.kind <= kCmdUnload) {
      if (SoundObject* s = SoundOf(c.node)) {
        const int rc = kSoundCommandHandlers[c.kind](c.node, s, SoundCommandView{c.parameter, c.text});
        if (rc < 0) return rc;
        if (rc == 0) return 0;
      }
    }
    c.done = true;
    engine.readIndex = (engine.readIndex + 1) % kSoundRingSize;
  }
  return 0;
}

int PassLocked() {
  if (!engine.root) return 0;
  const bool quitting = gEngine.quitRequested;
  if (!quitting) {
    engine.globalPause = GameClockPaused();
    int rc = SyncSoundPauses(engine.root, false, engine.globalPause);
    if (rc < 0) return rc;
    rc = TakeCommands();
    if (rc < 0) return rc;
  }
  return UpdateSounds(engine.root, quitting);
}

// The sound engine's end after a fault: its message, then the engine quits.
void Fail(int code) {
  if (engine.failed.exchange(true)) return;
  const std::string caption = Sjis("DEBUG Message");
  if (code == kSndOggChained) {
    ShowMessage(caption.c_str(), "%s", Sjis("複数曲連結OGGには対応していません。").c_str());
  } else {
    const std::string text = Sjis(
        "エラー番号：%d\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
        "このエラーが発生した場合、宜しければエラー番号と一緒に\n"
        "システム制作者までご報告いただけますと非常に助かります。");
    char message[1024];
    snprintf(message, sizeof message, text.c_str(), code < 0 ? -code : code);
    ShowMessage(caption.c_str(), "%s", message);
  }
  if (gSoundHost.requestQuit) gSoundHost.requestQuit();
}

bool PassesRun() {
  if (engine.failed.load()) return false;
  Lock();
  const bool running = gEngine.soundThreadState == kThreadRunning;
  Unlock();
  return running;
}

// One step of a wait for the sound passes: under the virtual clock the waiting thread is the one
// that runs them.
void WaitStep() {
  if (PlatSleepAdvancesClock()) RunSoundPass();
  PlatSleep(1);
}

// Every sound stops and lets go of its buffer and data (the nodes stay).
void ReleaseAll(ObjectNode* node) {
  if (SoundObject* s = SoundOf(node)) {
    ReleaseSound(s);
    s->state = kSoundIdle;
  }
  for (ObjectNode* child = node->firstChild; child; child = child->next) ReleaseAll(child);
}

bool RingEmpty() {
  Lock();
  const bool empty = engine.readIndex == engine.writeIndex;
  Unlock();
  return empty;
}

int SoundThreadMain(void*) {
  for (;;) {
    PlatSleep(RingEmpty() ? kIdleSleepMs : kBusySleepMs);
    Lock();
    const bool quit = gEngine.quitRequested;
    Unlock();
    if (quit || engine.failed.load()) break;
    // Under the virtual clock the frame pacer runs the passes (AdvanceSoundClock).
    if (!PlatClockIsVirtual() && RunSoundPass() < 0) break;
  }
  PlatSleep(kIdleSleepMs);
  Lock();
  if (engine.root) ReleaseAll(engine.root);
  gEngine.soundThreadState = kThreadFinished;
  Unlock();
  return 0;
}

}  // namespace

bool SoundsGloballyPaused() { return engine.globalPause; }

// ---- the tree ---------------------------------------------------------------------------------

SoundObject* SoundOf(const ObjectNode* node) {
  return node ? static_cast<SoundObject*>(node->payload) : nullptr;
}

ObjectNode* SoundTreeRoot() { return engine.root; }

const char* CurrentSoundFolder() {
  const char* folder = StringSlotText(&gSysVars.soundFolder);
  return *folder ? folder : "S0";
}

ObjectNode* CreateSoundNode(const char* path, bool isFolder, int64_t priority) {
  SoundObject* record = new (std::nothrow) SoundObject();
  if (!record) {
    ReportError(kErrOutOfMemory, 1);
    return nullptr;
  }
  Lock();
  ObjectNode* node = engine.root ? CreateObjectNode(engine.root, path, isFolder, priority) : nullptr;
  if (node) node->payload = record;
  Unlock();
  if (!node) delete record;
  return node;
}

void FreeSoundNode(ObjectNode* node) {
  Lock();
  for (SoundCommand& c : engine.ring)
    if (c.node == node) c.node = nullptr;
  UnlinkObjectNode(node);
  FreeSoundRecord(node->payload);
  node->payload = nullptr;
  FreeObjectNode(node);
  Unlock();
}

int CreateSoundTree() {
  DestroySoundTree();
  ObjectNode* root = NewObjectNode("", 0, true);
  SoundObject* record = root ? new (std::nothrow) SoundObject() : nullptr;
  if (!record) {
    if (root) FreeObjectNode(root);
    ReportError(kErrOutOfMemory, 1);
    return -1;
  }
  root->payload = record;
  engine.root = root;
  return CreateSoundNode("S0", true, 1) ? 0 : -1;
}

void DestroySoundTree() {
  if (!engine.root) return;
  FreeObjectTree(engine.root, FreeSoundRecord);
  engine.root = nullptr;
}

// ---- device and thread ------------------------------------------------------------------------

int StartSoundDevice() {
  MixerInit(kMixOutputRate);
  return MixerOpenOutput();
}

void StartSoundThread() {
  // Running from the start, so that shutdown waits for the thread even if it has not begun.
  Lock();
  gEngine.soundThreadState = kThreadRunning;
  Unlock();
  engine.thread = PlatStartThread(SoundThreadMain, nullptr, gEngine.processorCount - 1);
  if (!engine.thread) {
    Lock();
    gEngine.soundThreadState = kThreadNeverStarted;
    Unlock();
  }
}

void CreateRootSoundChannel() {
  ObjectNode* node = CreateSoundNode("ROOT", false, kKeepAlivePriority);
  if (!node) return;
  SoundObject* s = SoundOf(node);
  Lock();
  s->format = kSoundWav;
  snprintf(s->fileName, sizeof s->fileName, " ");
  Unlock();
  PostSoundCommand(node, kCmdSetVolume, 2, nullptr);
  PostSoundCommand(node, kCmdLoad, 0, " ");
  PostSoundCommand(node, kCmdPlay, 0, nullptr);
}

void ReleaseSoundDevice() {
  if (engine.thread) {
    PlatJoinThread(engine.thread);
    engine.thread = nullptr;
  }
  DestroySoundTree();
  MixerShutdown();
}

// ---- posting and waiting ----------------------------------------------------------------------

int PostSoundCommand(ObjectNode* node, uint8_t kind, int32_t parameter, const char* text) {
  bool reported = false;
  for (;;) {
    Lock();
    const int next = (engine.writeIndex + 1) % kSoundRingSize;
    if (next != engine.readIndex) {
      const int index = engine.writeIndex;
      SoundCommand& c = engine.ring[index];
      c.node = node;
      c.kind = kind;
      c.parameter = parameter;
      c.done = false;
      snprintf(c.text, sizeof c.text, "%s", text ? text : "");
      engine.writeIndex = next;
      Unlock();
      return index;
    }
    Unlock();
    // The ring is full: say so once, then wait for the sound passes to make room rather than
    // overwrite the commands still pending.
    if (!reported) {
      reported = true;
      ReportError(kErrSoundRingFull, 0);
    }
    if (!PassesRun()) return -1;
    WaitStep();
  }
}

bool WaitSoundCommand(int index) {
  if (index < 0 || index >= kSoundRingSize) return false;
  for (;;) {
    Lock();
    const bool done = engine.ring[index].done;
    Unlock();
    if (done) return true;
    if (!PassesRun()) return false;
    WaitStep();
  }
}

int PostSoundCommandAndWait(ObjectNode* node, uint8_t kind, int32_t parameter, const char* text) {
  const int index = PostSoundCommand(node, kind, parameter, text);
  return index >= 0 && WaitSoundCommand(index) ? 0 : -1;
}

bool WaitSoundIdle(ObjectNode* node) {
  for (;;) {
    Lock();
    const bool idle = SoundOf(node)->state == kSoundIdle;
    Unlock();
    if (idle) return true;
    if (!PassesRun()) return false;
    WaitStep();
  }
}

// ---- passes -----------------------------------------------------------------------------------

int RunSoundPass() {
  if (engine.failed.load()) return -1;
  Lock();
  const int rc = PassLocked();
  Unlock();
  if (rc < 0) Fail(rc);
  return rc;
}

void AdvanceSoundClock(uint32_t ms) {
  if (!PlatSleepAdvancesClock() || !PassesRun()) {
    PlatAudioPump(ms);
    return;
  }
  while (ms > 0) {
    const uint32_t step = std::min(ms, kVirtualStepMs);
    PlatAudioPump(step);
    RunSoundPass();
    ms -= step;
  }
}

void ResetSoundEngine() {
  DestroySoundTree();
  MixerShutdown();
  for (SoundCommand& c : engine.ring) c = SoundCommand{};
  engine.writeIndex = engine.readIndex = 0;
  engine.globalPause = false;
  engine.failed = false;
}
