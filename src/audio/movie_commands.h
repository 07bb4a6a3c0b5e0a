// movie_commands.h: the movie commands and the two movie players behind them. A movie plays over
// window 0 as a child picture at a rectangle; while it covers the window the frame function
// composes and presents nothing. The machine setting movieMode picks the player once:
//   1  the graph player: a play builds and runs a new player; the end of the movie releases it
//      and drawing resumes by itself;
//   0  the device player: a play opens the device; at the end the device stays open with its
//      last picture, and drawing resumes only at MciStop.
// Both are the FFmpeg player of movie_player.h; the end of a movie arrives, as on the desktop the
// engine was designed for, as a message to window 0 (WM_APP + 1, or MM_MCINOTIFY).
#pragma once

#include <cstdint>

// Script commands (slots 56, 57, 58).
int MoviePlay();
int MciStop();
int MciGet();

// The volume (0..256) to the player that is open: hundredths of a decibel for the graph player
// (-10000 for 0, else 4000 x log10(v / 256), in -10000..0), the device's 0..1000 scale
// (v x 1000 / 256) for the device player.
void SetMovieVolume(int32_t volume);
int32_t MovieVolumeToHundredthsDb(int32_t volume);
// The device player's level (0..1000) as the hundredths of a decibel it plays at.
int32_t DeviceLevelToHundredthsDb(int32_t level);

// The window procedure of window 0: the graph player's message (WM_APP + 1) and the device
// player's notification (MM_MCINOTIFY and message 1224, flags in wParam).
void OnMovieGraphEvent();
void OnMciNotify(uintptr_t flags);
void MovieNotify(int windowIndex, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Shutdown, in this order whatever the mode.
void ReleaseMovieGraph();
void CloseMciMovie();

// True while a movie covers window 0 (the frame function then neither composes nor presents,
// and window 0 keeps its target size).
bool MovieCoversWindow0();
// Called by the frame function once a frame, after pacing: shows the frame due of the movie that
// has a picture on window 0, and posts the end-of-movie message when it has played out.
void ServeMovieFrame();

// Where a movie shows in window 0's client area (pixels). The graph player places it at the
// picture offset plus the stored position, sized by the display's scale; the device player does
// the same over the display area, or, in cover scaling (mode 2), over the picture's aspect fitted
// inside the target size. Integer divisions truncate; a window without size gives no size.
struct MovieGeometry {
  int32_t x, y, width, height;         // the stored place, in picture pixels
  int64_t windowWidth, windowHeight;   // window 0's picture size
  int64_t displayWidth, displayHeight;
  int64_t offsetX, offsetY;            // where the picture begins in the client area
  int64_t targetWidth, targetHeight;
  int scalingQuality;
};
struct MovieRect {
  int64_t left, top, width, height;
};
MovieRect ComputeMovieRect(const MovieGeometry& g, bool devicePlayer);

// What the engine program provides: window 0's picture offset and target size (the renderer's),
// and a full repaint of window 0 when a movie's picture leaves it.
struct MovieHost {
  void (*pictureOffset)(int* x, int* y) = nullptr;
  void (*targetSize)(int* width, int* height) = nullptr;
  void (*repaintWindow0)() = nullptr;
};
extern MovieHost gMovieHost;

// Closes every player and resets the module (tests start engines more than once per process).
void ResetMoviePlayers();
