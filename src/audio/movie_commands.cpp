// movie_commands.cpp: the movie commands, the two player behaviours and the movie's picture on
// window 0 (see movie_commands.h).
//
// The players are touched by the interpreter's thread (the commands), by the thread that runs
// the frames (ServeMovieFrame) and by window 0's window procedure (the end-of-movie messages),
// which are not the same thread when the frames run on their own; one lock keeps a player from
// being closed while a frame is taken from it. The picture on the window (the platform overlay)
// is only touched by the thread that presents: a player released elsewhere leaves a request that
// the next ServeMovieFrame carries out, before that frame draws anything.
#include "audio/movie_commands.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/movie_player.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "storage/loader.h"
#include "storage/media_name.h"
#include "vm/command_table.h"
#include "vm/variables.h"

MovieHost gMovieHost;

namespace {

constexpr int kSlotMoviePlay = 56, kSlotMciStop = 57, kSlotMciGet = 58;
constexpr size_t kMovieFileMax = 259;  // bytes of a name the players can open
constexpr uint32_t kGraphEventMessage = WM_APP + 1;
constexpr int kEventComplete = 1, kEventUserAbort = 2;
constexpr uintptr_t kNotifySuccessful = 1;
constexpr intptr_t kDeviceId = 1;   // the device player's identifier in its notifications
constexpr int kMaxPictureSide = 8192;
constexpr int64_t kFarOff = int64_t(1) << 30;

// One player and what the desktop's player would keep with it.
struct Device {
  MoviePlayer* player = nullptr;
  bool endNoticed = false;      // the end-of-movie message was posted
  std::vector<int> events;      // the graph player's event queue (codes)
};

struct Movies {
  std::recursive_mutex lock;
  Device graph, device;
  // The picture on window 0: shown at `rect` while a player holds it; a hide waits for the
  // thread that presents.
  bool pictureShown = false, hideRequest = false;
};
Movies movies;

enum PlayResult { kPlayed, kNoFile, kPlayerFailure };

PlatWindow* Window0() {
  DisplayWindow* w = gEngine.windows[0];
  return w ? w->hwnd : nullptr;
}

void CloseDevice(Device* d) {
  MovieClose(d->player);
  *d = Device();
  if (movies.pictureShown) movies.hideRequest = true;
}

// The native path of the stored movie file, a loose file of the game folder.
bool MoviePath(std::string* native) {
  return !gEngine.movieFile.empty() && FindLooseFile(gEngine.movieFile.c_str(), native);
}

// Opens the stored movie for a picture of the rectangle's size and puts its picture there.
MoviePlayer* OpenMovie(const MovieRect& r) {
  std::string native;
  if (!MoviePath(&native)) return nullptr;
  const bool visible = r.width > 0 && r.height > 0;
  const int w = visible ? int(std::min<int64_t>(r.width, kMaxPictureSide)) : 1;
  const int h = visible ? int(std::min<int64_t>(r.height, kMaxPictureSide)) : 1;
  std::string why;
  MoviePlayer* player = MovieOpen(native.c_str(), w, h, &why);
  if (!player) return nullptr;
  PlatWindow* window = Window0();
  movies.hideRequest = false;
  // The stored place has no bounds; a corner far off the window stays far off it.
  const int left = int(std::clamp<int64_t>(r.left, -kFarOff, kFarOff));
  const int top = int(std::clamp<int64_t>(r.top, -kFarOff, kFarOff));
  if (visible && window && PlatOverlayShow(window, left, top, w, h) == 0) {
    movies.pictureShown = true;
  } else if (movies.pictureShown) {
    movies.hideRequest = true;  // a picture of no size: nothing shows
  }
  return player;
}

PlayResult PlayGraph(const MovieRect& r) {
  if (gEngine.movieFile.empty()) return kNoFile;
  CloseDevice(&movies.graph);
  MoviePlayer* player = OpenMovie(r);
  if (!player) return kPlayerFailure;
  movies.graph.player = player;
  SetMovieVolume(gEngine.movieVolume);
  return MovieStart(player) == 0 ? kPlayed : kPlayerFailure;
}

// 1 when the device opened (a failure is silent: the movie simply does not show).
int PlayDevice(const MovieRect& r) {
  CloseDevice(&movies.device);
  MoviePlayer* player = OpenMovie(r);
  if (!player) return 0;
  movies.device.player = player;
  MovieStart(player);  // a failure to play is not reported: it looks as if it played
  return 1;
}

// Integer quotient that treats a zero divisor as giving 0 (a window without size).
int64_t Scale(int64_t value, int64_t numerator, int64_t denominator) {
  return denominator != 0 ? value * numerator / denominator : 0;
}

MovieRect CurrentRect(bool devicePlayer) {
  const DisplayWindow* w = gEngine.windows[0];
  int ox = 0, oy = 0, tw = 0, th = 0;
  if (gMovieHost.pictureOffset) gMovieHost.pictureOffset(&ox, &oy);
  if (gMovieHost.targetSize) gMovieHost.targetSize(&tw, &th);
  const MovieGeometry g{gEngine.movieX,       gEngine.movieY,        gEngine.movieWidth,
                        gEngine.movieHeight,  w ? w->width : 0,      w ? w->height : 0,
                        gEngine.displayWidth, gEngine.displayHeight, ox,
                        oy,                   tw,                    th,
                        gEngine.scalingQuality};
  return ComputeMovieRect(g, devicePlayer);
}

int Play(int64_t request) {
  if (request == 0) {
    Device* d = gEngine.movieMode != 0 ? &movies.graph : &movies.device;
    MovieStop(d->player);  // stopped, not released: its picture stays on the window
    gEngine.moviePlaying = 0;
    return 0;
  }
  if (request != 1) return 0;
  if (gEngine.movieMode != 0) {
    switch (PlayGraph(CurrentRect(false))) {
      case kPlayed: gEngine.moviePlaying = 1; return 0;
      case kNoFile: ReportScriptError(kErrMovieNoFile, 1); return -1;
      case kPlayerFailure: ReportScriptError(kErrMoviePlayer, 1); return -1;
    }
    return -1;
  }
  gEngine.mciOpen = PlayDevice(CurrentRect(true));
  SetMovieVolume(gEngine.movieVolume);
  gEngine.moviePlaying = 1;
  return 0;
}

// Takes a stored file name: cleaned, checked as a loose file, the place reset where not given.
int TakeFileName() {
  std::string name = ArgText(0);
  LowerGameName(name.data());
  if (!ArgGiven(2)) gEngine.movieX = 0;
  if (!ArgGiven(3)) gEngine.movieY = 0;
  const DisplayWindow* w = gEngine.windows[0];
  if (!ArgGiven(4)) gEngine.movieWidth = w ? w->width : 0;
  if (!ArgGiven(5)) gEngine.movieHeight = w ? w->height : 0;
  std::string native;
  if (name.size() > kMovieFileMax || !FindLooseFile(name.c_str(), &native)) {
    ReportScriptError(kErrNoSuchFile, 1, name.c_str());
    return -1;
  }
  gEngine.movieFile = name;
  gEngine.moviePlaying = 0;
  return 0;
}

// Carries out a hide that was asked for away from the presenting thread.
void ApplyHideRequest() {
  if (!movies.hideRequest) return;
  movies.hideRequest = false;
  movies.pictureShown = false;
  if (PlatWindow* window = Window0()) PlatOverlayHide(window);
  if (gMovieHost.repaintWindow0) gMovieHost.repaintWindow0();
}

void NoticeEnd(Device* d, bool graph) {
  if (d->endNoticed || !MovieFinished(d->player)) return;
  d->endNoticed = true;
  PlatWindow* window = Window0();
  if (graph) {
    d->events.push_back(kEventComplete);
    if (window) PlatPostMessage(window, kGraphEventMessage, 0, 0);
  } else if (window) {
    PlatPostMessage(window, MM_MCINOTIFY, kNotifySuccessful, kDeviceId);
  }
}

}  // namespace

MovieRect ComputeMovieRect(const MovieGeometry& g, bool devicePlayer) {
  const int64_t W = g.windowWidth, H = g.windowHeight;
  if (!devicePlayer)
    return {g.offsetX + g.x, g.offsetY + g.y, Scale(g.width, g.displayWidth, W),
            Scale(g.height, g.displayHeight, H)};
  int64_t areaW = g.displayWidth, areaH = g.displayHeight;
  int64_t offX = g.offsetX, offY = g.offsetY;
  if (g.scalingQuality == 2 && W > 0 && H > 0) {
    const int64_t tw = g.targetWidth, th = g.targetHeight;
    if (double(th) > double(tw) * double(H) / double(W)) {
      areaW = tw, areaH = tw * H / W;
    } else {
      areaW = th * W / H, areaH = th;
    }
    offX = (tw - areaW) / 2, offY = (th - areaH) / 2;
  }
  return {offX + g.x, offY + g.y, Scale(areaW, g.width, W), Scale(areaH, g.height, H)};
}

int32_t MovieVolumeToHundredthsDb(int32_t volume) {
  if (volume <= 0) return kMixVolumeMin;
  const double level = 4000.0 * std::log10(double(volume) / 256.0);
  return int32_t(std::clamp(std::trunc(level), double(kMixVolumeMin), double(kMixVolumeMax)));
}

int32_t DeviceLevelToHundredthsDb(int32_t level) {
  if (level <= 0) return kMixVolumeMin;
  const double db = 4000.0 * std::log10(double(level) / 1000.0);
  return int32_t(std::clamp(std::trunc(db), double(kMixVolumeMin), double(kMixVolumeMax)));
}

void SetMovieVolume(int32_t volume) {
  std::lock_guard<std::recursive_mutex> hold(movies.lock);
  if (gEngine.movieMode != 0) {
    MovieSetVolume(movies.graph.player, MovieVolumeToHundredthsDb(volume));
  } else {
    const int32_t level = int32_t(int64_t(volume) * 1000 / 256);
    MovieSetVolume(movies.device.player, DeviceLevelToHundredthsDb(level));
  }
}

int MoviePlay() {
  if (FetchArgs(kSlotMoviePlay) < 0) return -1;
  std::lock_guard<std::recursive_mutex> hold(movies.lock);
  int32_t* fields[] = {&gEngine.movieX, &gEngine.movieY, &gEngine.movieWidth,
                       &gEngine.movieHeight};
  for (int id = 2; id <= 5; ++id)
    if (ArgGiven(id))
      *fields[id - 2] = int32_t(ApplyArgOperator(ArgPos(id), *fields[id - 2], ArgInt(id, 0)));
  if (ArgGiven(0) && TakeFileName() != 0) return -1;
  if (ArgGiven(6)) {
    gEngine.movieVolume = int32_t(ArgInt(6, 256));
    SetMovieVolume(gEngine.movieVolume);
  }
  if (!ArgGiven(1)) return 0;
  return Play(ArgInt(1, 0));
}

int MciStop() {
  if (FetchArgs(kSlotMciStop) < 0) return -1;
  if (gEngine.movieMode != 0)
    ReleaseMovieGraph();
  else
    CloseMciMovie();
  gEngine.movieFile.clear();
  gEngine.moviePlaying = 0;
  gEngine.movieVolume = 256;
  gEngine.mciOpen = 0;
  return 0;
}

int MciGet() {
  if (FetchArgs(kSlotMciGet) < 0) return -1;
  const int64_t answers[] = {gEngine.moviePlaying, gEngine.movieX,     gEngine.movieY,
                             gEngine.movieWidth,   gEngine.movieHeight, gEngine.movieVolume};
  for (int id = 0; id <= 5; ++id)
    if (ArgGiven(id)) return StoreNumber(ArgPos(6), answers[id]) == 0 ? 0 : -1;
  return 0;
}

void ReleaseMovieGraph() {
  std::lock_guard<std::recursive_mutex> hold(movies.lock);
  if (movies.graph.player) CloseDevice(&movies.graph);
}

void CloseMciMovie() {
  std::lock_guard<std::recursive_mutex> hold(movies.lock);
  if (movies.device.player) CloseDevice(&movies.device);
}

void OnMovieGraphEvent() {
  std::lock_guard<std::recursive_mutex> hold(movies.lock);
  Device* d = &movies.graph;
  if (!d->player) return;
  while (!d->events.empty()) {
    const int code = d->events.front();
    d->events.erase(d->events.begin());
    if (code == kEventComplete || code == kEventUserAbort) {
      ReleaseMovieGraph();
      gEngine.moviePlaying = 0;
      return;
    }
  }
}

void OnMciNotify(uintptr_t flags) {
  if (gEngine.mciOpen != 0 && flags == kNotifySuccessful) gEngine.moviePlaying = 0;
}

void MovieNotify(int windowIndex, uint32_t message, uintptr_t wParam, intptr_t) {
  if (windowIndex != 0) return;
  if (message == kGraphEventMessage)
    OnMovieGraphEvent();
  else
    OnMciNotify(wParam);
}

bool MovieCoversWindow0() {
  return gEngine.movieMode == 0 ? gEngine.mciOpen != 0 : gEngine.moviePlaying != 0;
}

void ServeMovieFrame() {
  std::lock_guard<std::recursive_mutex> hold(movies.lock);
  ApplyHideRequest();
  Device* devices[] = {&movies.graph, &movies.device};
  for (Device* d : devices) {
    if (!d->player) continue;
    MovieFrame frame;
    PlatWindow* window = Window0();
    if (MovieTakeFrame(d->player, &frame) && movies.pictureShown && window)
      PlatOverlayFrame(window, frame.pixels, frame.strideBytes);
    NoticeEnd(d, d == &movies.graph);
  }
}

void ResetMoviePlayers() {
  std::lock_guard<std::recursive_mutex> hold(movies.lock);
  MovieClose(movies.graph.player);
  MovieClose(movies.device.player);
  movies.graph = Device();
  movies.device = Device();
  if (movies.pictureShown) {
    movies.hideRequest = true;
    ApplyHideRequest();
  }
  movies.pictureShown = movies.hideRequest = false;
}
