// sound_playback.cpp: one sound's life on the sound passes: the command handlers (load, play,
// pause, fade out, the settings), streaming a decoded file into its two-second mixer buffer one
// half at a time while the other half plays, volume fades, counting plays from the play cursor,
// and pausing by letting the buffer stand and resuming from the position reached.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/mixer.h"
#include "audio/sound_internal.h"
#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/object_tree.h"
#include "platform/platform.h"
#include "storage/file_ref.h"
#include "storage/loader.h"

namespace {

uint32_t Now() { return PlatTimeMs(); }

// ---- volume, pan, speed -----------------------------------------------------------------------

int32_t ParentVolume(const ObjectNode* node) {
  return node->parent ? EffectiveSoundVolume(node->parent) : 256;
}

// The sound's own volume v as heard: scaled by its folders, 0 when it is not audible.
int32_t Heard(const ObjectNode* node, const SoundObject* s, int32_t v) {
  return s->audible == 1 ? int32_t(int64_t(v) * ParentVolume(node) / 256) : 0;
}

void SetHeardVolume(SoundObject* s, int32_t heard) {
  if (s->buffer) MixSetVolume(s->buffer, SoundVolumeToHundredthsDb(heard));
}

void ApplyPan(SoundObject* s) {
  if (s->buffer) MixSetPan(s->buffer, SoundPanToHundredthsDb(s->pan));
}

void ApplySpeed(SoundObject* s) {
  if (s->buffer) MixSetFrequency(s->buffer, SoundSpeedToFrequency(s->speed, s->stream.rate));
}

void Silence(SoundObject* s) {
  if (!s->buffer) return;
  MixSetVolume(s->buffer, kMixVolumeMin);
  MixStop(s->buffer);
}

// A volume change per ms x 1024 that covers `delta` in `time` ms (at once when the time is 0).
int32_t FadeRate(int64_t delta, int32_t time) {
  return int32_t(delta * 1024 / (time > 0 ? time : 1));
}

// ---- loading ----------------------------------------------------------------------------------

// Gets the file data, opens the decoder and makes the mixer buffer.
int OpenSoundFile(const ObjectNode* node, SoundObject* s) {
  if (s->fileData) return kSndDataTwice;
  if (node->priority == kKeepAlivePriority) {
    size_t size;
    const uint8_t* clip = SilentClip(&size);
    s->fileData = static_cast<uint8_t*>(malloc(size));
    if (!s->fileData) return kSndFileMissing;
    memcpy(s->fileData, clip, size);
    s->fileSize = size;
  } else {
    FileRef ref;
    if (LoadGameFile(&ref, s->fileName, false, true) != 0) return kSndFileMissing;
    s->fileData = ref.data;
    s->fileSize = size_t(ref.size);
  }
  int rc = OpenSound(&s->stream, s->format, s->fileData, s->fileSize);
  if (rc < 0) return rc;
  const MixFormat format{s->stream.channels, s->stream.bits, s->stream.rate};
  const int64_t bytes = 2 * s->stream.bytesPerSecond;
  s->buffer = bytes > 0 && bytes <= INT32_MAX ? MixCreateBuffer(&format, uint32_t(bytes)) : nullptr;
  if (!s->buffer) return s->format == kSoundOgg ? kSndOggBuffer : kSndWavBuffer;
  s->bufferSize = uint32_t(bytes);
  return 0;
}

// ---- streaming --------------------------------------------------------------------------------

// Decodes one half (a second of sound) straight into the buffer at `offset`.
int FillHalf(SoundObject* s, uint32_t offset) {
  const uint32_t half = s->bufferSize / 2;
  MixRegion region;
  if (MixLock(s->buffer, offset, half, &region) != 0) return kSndRefillLock;
  const int rc = ReadSound(&s->stream, region.part1, int32_t(region.bytes1));
  MixUnlock(s->buffer, &region);
  return rc < 0 ? rc : 0;
}

// Bytes the cursor moved since it was seen last (it wraps at the end of the buffer).
int CursorAdvance(SoundObject* s, int failCode, int64_t* advance) {
  uint32_t cursor;
  if (!s->buffer || MixGetPosition(s->buffer, &cursor) != 0) return failCode;
  *advance = cursor >= s->lastCursor ? int64_t(cursor) - s->lastCursor
                                     : int64_t(cursor) + s->bufferSize - s->lastCursor;
  s->lastCursor = cursor;
  return 0;
}

// Starts the buffer playing from `startPos`: the first half is decoded from there and the
// second follows at the next refill check. `heard` is the volume it starts at.
int StartFromPosition(SoundObject* s, int32_t heard, int failCode) {
  s->lastCursor = 0;
  s->stream.silenceBytes = 0;
  int rc = SeekSound(&s->stream, s->startPos);
  if (rc < 0) return rc;
  // A negative start queued silence before position 0: the position counts from below zero.
  s->playedBytes = s->stream.decodedBytes - s->stream.silenceBytes;
  s->nextHalf = 1;
  rc = FillHalf(s, 0);
  if (rc < 0) return rc;
  if (MixSetPosition(s->buffer, 0) != 0) return failCode;
  SetHeardVolume(s, heard);
  ApplyPan(s);
  ApplySpeed(s);
  return MixPlay(s->buffer, true) == 0 ? 0 : failCode;
}

int Suspend(SoundObject* s) {
  int64_t advance;
  int rc = CursorAdvance(s, kSndPauseCursor, &advance);
  if (rc < 0) return rc;
  s->playedBytes += advance;
  MixStop(s->buffer);
  s->pausedAt = Now();
  s->suspended = true;
  return 0;
}

int Resume(const ObjectNode* node, SoundObject* s) {
  const int64_t bps = s->stream.bytesPerSecond;
  s->startPos = bps > 0 ? int32_t(s->playedBytes * 1000 / bps) : 0;
  const int rc = StartFromPosition(s, Heard(node, s, s->volume), kSndResumeStart);
  if (rc < 0) return rc;
  s->fadeStart += Now() - s->pausedAt;  // a fade keeps its remaining time
  s->pausedAt = 0;
  s->suspended = false;
  return 0;
}

// ---- per pass ---------------------------------------------------------------------------------

void Stop(SoundObject* s) {
  Silence(s);
  ReleaseSound(s);
  s->state = kSoundIdle;
}

void UpdateFade(const ObjectNode* node, SoundObject* s) {
  const uint32_t now = Now();
  const int32_t elapsed = int32_t(now - s->fadeStart);
  if (s->state == kSoundFadingIn && elapsed < 0) {  // not begun: barely audible
    SetHeardVolume(s, Heard(node, s, 2));
    return;
  }
  int64_t v = int64_t(elapsed) * s->fadeRate / 1024 + s->fadeFrom;
  // A fade of no time is over at once: a sound played without a fade is heard from its first
  // sample, and a stop without one is immediate (not a millisecond and a pass later).
  const bool reached =
      s->fadeTime <= 0 || (s->fadeRate < 0 ? v <= s->fadeTo : v >= s->fadeTo);
  if (reached) v = s->fadeTo;
  v = std::clamp<int64_t>(v, 0, 256);
  s->volume = int32_t(v);
  SetHeardVolume(s, Heard(node, s, s->volume));
  if (!reached) return;
  if (s->state == kSoundFadingIn) {
    s->state = kSoundPlaying;
    return;
  }
  s->volume = 256;
  s->fadeFrom = 0;
  s->fadeTo = s->previousFadeTo = 256;
  Stop(s);
}

// Counts the bytes played; at the end position a play is complete.
int TrackPosition(SoundObject* s) {
  int64_t advance;
  int rc = CursorAdvance(s, kSndTrackCursor, &advance);
  if (rc < 0) return rc;
  s->playedBytes += advance;
  const int64_t bps = s->stream.bytesPerSecond;
  if (bps <= 0 || s->playedBytes * 1000 / bps < s->stream.endPos) return 0;
  if (++s->playsDone == s->playCount) {
    s->playsDone = 0;
    s->playedBytes = 0;
    Stop(s);
    return 0;
  }
  s->playedBytes = int64_t(s->stream.loopStart) * bps / 1000;
  return 0;
}

// Refills the half the cursor has left.
int Refill(SoundObject* s) {
  uint32_t cursor;
  if (MixGetPosition(s->buffer, &cursor) != 0) return kSndRefillCursor;
  const uint32_t half = s->bufferSize / 2;
  if (s->nextHalf == 1 && cursor < half) {
    s->nextHalf = 2;
    return FillHalf(s, half);
  }
  if (s->nextHalf == 2 && cursor >= half) {
    s->nextHalf = 1;
    return FillHalf(s, 0);
  }
  return 0;
}

bool Sounding(const SoundObject* s) {
  return s->state >= kSoundFadingIn && s->state <= kSoundFadingOut;
}

int UpdateOne(const ObjectNode* node, SoundObject* s) {
  if (!Sounding(s) || s->suspended) return 0;
  if (s->state == kSoundFadingIn || s->state == kSoundFadingOut) {
    UpdateFade(node, s);
    if (!Sounding(s)) return 0;
  }
  int rc = TrackPosition(s);
  if (rc < 0 || !Sounding(s)) return rc;
  return Refill(s);
}

// ---- command handlers -------------------------------------------------------------------------

bool Idle(const SoundObject* s) { return s->state == kSoundIdle; }

int Load(ObjectNode* node, SoundObject* s, const SoundCommandView& c) {
  if (!Idle(s)) {
    Stop(s);
    return 0;  // taken again at the next pass, when the old sound is gone
  }
  snprintf(s->fileName, sizeof s->fileName, "%s", c.text ? c.text : "");
  s->nextHalf = 1;
  s->pan = 256;
  s->speed = 256;
  s->startPos = 0;
  s->playedBytes = 0;
  const int rc = OpenSoundFile(node, s);
  if (rc < 0) return rc;
  s->state = kSoundLoaded;
  return 1;
}

int Play(ObjectNode* node, SoundObject* s, const SoundCommandView& c) {
  s->fadeTime = c.parameter;
  const uint32_t now = Now();
  const bool fromIdle = Idle(s);
  switch (s->state) {
    case kSoundIdle: {
      if (!s->fileName[0]) return 1;
      s->startPos = 0;
      const int rc = OpenSoundFile(node, s);
      if (rc < 0) return rc;
      s->state = kSoundLoaded;
    }
      [[fallthrough]];
    case kSoundLoaded: {
      s->fadeStart = now;
      if (s->startPos >= s->stream.endPos) s->startPos = 0;
      const int rc = StartFromPosition(s, 0, fromIdle ? kSndPlayFromIdle : kSndPlayFromLoaded);
      if (rc < 0) return rc;
      s->fadeFrom = 0;
      s->fadeRate = FadeRate(s->fadeTo, s->fadeTime);
      s->state = kSoundFadingIn;
      return 1;
    }
    case kSoundFadingIn:
    case kSoundPlaying:
      s->fadeRate = FadeRate(int64_t(s->fadeTo) - (s->state == kSoundFadingIn ? s->previousFadeTo
                                                                             : s->volume),
                             s->fadeTime);
      s->fadeStart = now;
      s->fadeFrom = s->volume;
      s->state = kSoundFadingIn;
      return 1;
    default:  // fading out: stop now, and the retried entry plays the sound from its start
      std::swap(s->fadeFrom, s->fadeTo);
      Stop(s);
      return 0;
  }
}

// The pause flags of the folders above a node.
bool HeldByFolders(const ObjectNode* node) {
  for (const ObjectNode* p = node->parent; p; p = p->parent)
    if (const SoundObject* s = SoundOf(p); s && s->paused) return true;
  return false;
}

int Pause(ObjectNode* node, SoundObject* s, const SoundCommandView& c) {
  s->paused = c.parameter == 1 ? 1 : 0;
  const int rc = SyncSoundPauses(node, HeldByFolders(node), SoundsGloballyPaused());
  return rc < 0 ? rc : 1;
}

int FadeOutStop(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  if (!Sounding(s)) return 1;
  const int32_t from = s->state == kSoundFadingIn ? s->previousFadeTo : s->volume;
  s->fadeTime = c.parameter;
  s->fadeStart = Now();
  s->fadeFrom = s->volume;
  s->fadeTo = 0;
  s->fadeRate = FadeRate(-int64_t(from), s->fadeTime);
  s->state = kSoundFadingOut;
  return 1;
}

int SetVolume(ObjectNode* node, SoundObject* s, const SoundCommandView& c) {
  s->volume = s->fadeTo = s->previousFadeTo = c.parameter;
  ApplySubtreeVolume(node);
  return 1;
}

int SetFadeTarget(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  s->previousFadeTo = s->fadeTo;
  s->fadeTo = c.parameter;
  return 1;
}

int SetLoopCount(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  if (!Idle(s)) s->stream.loopsLeft = c.parameter;
  return 1;
}

int SetEndPosition(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  if (!Idle(s)) s->stream.endPos = std::min<int64_t>(c.parameter, s->stream.length);
  return 1;
}

int SetStartPosition(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  if (!Idle(s)) s->startPos = c.parameter < s->stream.length ? c.parameter : 0;
  return 1;
}

int SetLoopStart(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  if (!Idle(s)) s->stream.loopStart = c.parameter < s->stream.length ? c.parameter : 0;
  return 1;
}

int SetPan(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  if (Idle(s)) return 1;
  s->pan = c.parameter;
  ApplyPan(s);
  return 1;
}

int SetSpeed(ObjectNode*, SoundObject* s, const SoundCommandView& c) {
  if (Idle(s)) return 1;
  s->speed = c.parameter;
  ApplySpeed(s);
  return 1;
}

int Sync(ObjectNode*, SoundObject*, const SoundCommandView&) { return 1; }

int Unload(ObjectNode*, SoundObject* s, const SoundCommandView&) {
  if (Idle(s)) return 1;
  s->fileName[0] = '\0';
  Stop(s);
  return 1;
}

// The silent clip: a RIFF/WAVE file with an 18-byte PCM format chunk (2 channels, 44100 Hz,
// 16 bits), a "fact" chunk of 468 frames and 1872 bytes of silence.
struct SilentClipBytes {
  uint8_t bytes[1930] = {};
  SilentClipBytes() {
    uint8_t* p = bytes;
    auto id = [&p](const char* text) {
      memcpy(p, text, 4);
      p += 4;
    };
    auto le32 = [&p](uint32_t v) {
      StoreLe32(p, v);
      p += 4;
    };
    auto le16 = [&p](uint16_t v) {
      StoreLe16(p, v);
      p += 2;
    };
    id("RIFF");
    le32(sizeof bytes - 8);
    id("WAVE");
    id("fmt ");
    le32(18);
    le16(1);
    le16(2);
    le32(44100);
    le32(44100 * 4);
    le16(4);
    le16(16);
    le16(0);
    id("fact");
    le32(4);
    le32(468);
    id("data");
    le32(1872);
  }
};

}  // namespace

const SoundCommandHandler kSoundCommandHandlers[kCmdUnload + 1] = {
    nullptr,     Load,           Play,         Pause,        FadeOutStop,
    SetVolume,   SetFadeTarget,  SetLoopCount, SetEndPosition,
    SetStartPosition, SetLoopStart, SetPan,     SetSpeed,     Sync,
    Unload,
};

const uint8_t* SilentClip(size_t* size) {
  static const SilentClipBytes clip;
  *size = sizeof clip.bytes;
  return clip.bytes;
}

void ReleaseSound(SoundObject* s) {
  if (s->buffer) {
    MixDestroyBuffer(s->buffer);
    s->buffer = nullptr;
  }
  s->bufferSize = 0;
  ReleaseSoundData(&s->stream);
  free(s->fileData);
  s->fileData = nullptr;
  s->fileSize = 0;
  s->startPos = 0;
  s->stream.loopStart = 0;
  s->suspended = false;
  s->pausedAt = 0;
}

int UpdateSounds(ObjectNode* node, bool quitting) {
  if (SoundObject* s = SoundOf(node)) {
    if (quitting) {
      if (!Idle(s)) {
        Silence(s);
        s->state = kSoundIdle;
      }
    } else {
      const int rc = UpdateOne(node, s);
      if (rc < 0) return rc;
    }
  }
  for (ObjectNode* child = node->firstChild; child; child = child->next) {
    const int rc = UpdateSounds(child, quitting);
    if (rc < 0) return rc;
  }
  return 0;
}

int SyncSoundPauses(ObjectNode* node, bool heldAbove, bool globalPause) {
  SoundObject* s = SoundOf(node);
  const bool held = heldAbove || globalPause || (s && s->paused);
  if (s && Sounding(s)) {
    int rc = 0;
    if (held && !s->suspended) rc = Suspend(s);
    if (!held && s->suspended) rc = Resume(node, s);
    if (rc < 0) return rc;
  }
  const bool heldBelow = heldAbove || (s && s->paused);
  for (ObjectNode* child = node->firstChild; child; child = child->next) {
    const int rc = SyncSoundPauses(child, heldBelow, globalPause);
    if (rc < 0) return rc;
  }
  return 0;
}

void ApplySubtreeVolume(ObjectNode* node) {
  if (SoundObject* s = SoundOf(node); s && s->buffer && Sounding(s))
    SetHeardVolume(s, Heard(node, s, s->volume));
  for (ObjectNode* child = node->firstChild; child; child = child->next) ApplySubtreeVolume(child);
}

int32_t EffectiveSoundVolume(const ObjectNode* node) {
  const SoundObject* s = SoundOf(node);
  if (!s) return 256;
  return Heard(node, s, s->volume);
}

int32_t SoundVolumeToHundredthsDb(int32_t volume) {
  if (volume <= 0) return kMixVolumeMin;
  const double db = 4000.0 * std::log10(double(volume) / 256.0);
  return std::clamp(int32_t(db), kMixVolumeMin, kMixVolumeMax);
}

int32_t SoundPanToHundredthsDb(int32_t pan) {
  if (pan < 0 || pan > 512) pan = 256;
  const int32_t c = pan <= 256 ? pan : 512 - pan;
  const int32_t value = SoundVolumeToHundredthsDb(c);
  return pan <= 256 ? value : -value;
}

uint32_t SoundSpeedToFrequency(int32_t speed, int32_t rate) {
  if (speed < 0 || speed > 512) speed = 256;
  const int64_t hertz = int64_t(rate) + (int64_t(speed - 256) * (rate / 2)) / 256;
  return uint32_t(std::clamp<int64_t>(hertz, kMixFrequencyMin, kMixFrequencyMax));
}
