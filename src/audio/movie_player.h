// movie_player.h: the media player behind the movie commands, on FFmpeg. A player opens one file,
// and once started a decoder thread reads it ahead: video frames are converted to BGRA at the
// size they are shown at and queued with their presentation times, audio is resampled to the
// mixer's stream format and played through a mixer stream. The movie's clock is that stream's
// progress (so pictures follow what is heard), or the engine clock when the movie has no sound
// or no sound output runs. The engine asks, once per frame, for the frame due at the clock.
//
// Under the virtual clock (deterministic headless runs) whoever needs data the decoder has not
// produced yet waits for it, so a run shows and sounds the same every time.
//
// Threads: every call comes from one thread (the engine's frame thread); the decoder thread and
// the mixer's output thread are the player's own business.
#pragma once

#include <cstdint>
#include <string>

struct MoviePlayer;

// One decoded picture: BGRA rows, top-down, opaque.
struct MovieFrame {
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0, strideBytes = 0;
  int64_t index = 0;     // 0 for the first frame of the movie, counting every decoded frame
  int64_t timeMs = 0;    // presentation time from the start of the movie
};

struct MovieInfo {
  bool hasVideo = false, hasAudio = false;
  int videoWidth = 0, videoHeight = 0;  // the stream's own picture size
  int64_t durationMs = -1;              // -1 when the container does not say
};

// Opens `path` (a native path) and prepares decoders for its first video and first audio
// stream. Pictures are converted to outWidth x outHeight (each 1..8192; the caller clamps). Null
// when the file cannot be read, is not a movie, or has no stream that can be decoded; *error
// then says why in one line.
MoviePlayer* MovieOpen(const char* path, int outWidth, int outHeight, std::string* error);
void MovieGetInfo(const MoviePlayer* player, MovieInfo* out);
// Starts decoding and playing from the beginning. 0, or -1 when the decoder thread cannot start.
int MovieStart(MoviePlayer* player);
// Stops playing: the sound stops, the clock stands and the last frame stays; the decoder thread
// is left to finish its queue and then waits.
void MovieStop(MoviePlayer* player);
// The sound's level in hundredths of a decibel (kMixVolumeMin..kMixVolumeMax; 0 as recorded).
void MovieSetVolume(MoviePlayer* player, int32_t hundredthsDb);
// The frame due at the movie's clock when it is newer than the last one taken: true with *out
// set (valid until the next call or MovieClose). False when the frame on show is still the right
// one, or no picture has been decoded yet.
bool MovieTakeFrame(MoviePlayer* player, MovieFrame* out);
// The movie's clock in ms from its start.
int64_t MovieClockMs(MoviePlayer* player);
// True once the whole movie has been shown and heard: the clock has passed the last frame's time
// and the sound has played out. A stream the decoder gives up on ends the movie where it broke.
bool MovieFinished(MoviePlayer* player);
// Stops the decoder thread and the sound and frees everything. Null is ignored.
void MovieClose(MoviePlayer* player);
