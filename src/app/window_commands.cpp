// window_commands.cpp: WindowSet, WindowHide and WindowGet. WindowSet creates a script window
// (1..3) or changes any window in a fixed order of steps: sizes, creation, title, opacity, shown
// flag, position, z-order, behaviour bytes, flashing, root layer, menu, shape, drag layer, then
// the state changes (maximise box, foreground, screen mode, minimise, maximise, sizing frame).
// Leans on screen_modes for the screen-mode switch and on the layer tree for roots and shapes.
#include "app/window_commands.h"

#include <string>
#include <vector>

#include "app/display_window.h"
#include "app/input.h"
#include "app/screen_modes.h"
#include "audio/movie_commands.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "services/menus.h"
#include "vm/command_table.h"
#include "vm/variables.h"

namespace {

// Lets scripts create, change, hide and query the display windows. Each command first fetches its
// arguments by slot number, then works on the window records in gEngine.windows, with
// gEngine.windowOpen telling which script windows have been created. WindowSet passes one
// WindowSetCall through its steps; a step that returns nonzero ends the command, and what earlier
// steps changed stays changed. The drag layer it stores as a path is what DragLayerPixelSet later
// looks up and tests.
constexpr int kSlotSet = 88, kSlotHide = 89, kSlotGet = 90;
constexpr int kDefaultPictureSide = 128;
// Also the size of the buffer handed to ShapeRectangles; a larger count means the list was cut
// short.
constexpr int kMaxShapeRectangles = 2000;
constexpr int kDefaultFlashInterval = 500;  // ms, when a flash count comes without an interval

struct WindowSetCall {
  int index;
  DisplayWindow* window;
  const char* command;
};

// Indexes the arrays unchecked, so callers test the range 0 to kDisplayWindowCount - 1 first.
bool WindowExists(int index) {
  DisplayWindow* window = gEngine.windows[index];
  return window && window->hwnd && gEngine.windowOpen[index] == 1;
}

// Window 0 answers from the engine's flag, the others from the platform. Clearing
// gEngine.windowMaximized therefore changes the answer for window 0 at once, also for later steps
// of the same WindowSet.
bool Maximized(const DisplayWindow* window) {
  return window->index == 0 ? gEngine.windowMaximized != 0 : PlatIsMaximized(window->hwnd);
}


// The drag layer is kept by path and found again at each use: a layer deleted since is no drag
// layer any more, and no stale pointer is left behind.
ObjectNode* DragLayerNode(const DisplayWindow* window) {
  // A trailing slash marks a folder and is cut off before the search: "a/b/" is looked up as
  // folder "a/b", while "a/b" is looked up as a plain layer.
  if (window->dragLayerPath.empty() || !gLayers.root) return nullptr;
  const std::string& path = window->dragLayerPath;
  const bool folder = path.back() == '/';
  std::string name = folder ? path.substr(0, path.size() - 1) : path;
  ObjectNode* node = FindObjectQuiet(gLayers.root, name.c_str(), folder ? 1 : 0);
  return node && LayerOf(node) ? node : nullptr;
}

// ---- WindowSet steps ----------------------------------------------------------------------

// Steps 1 to 3: the picture size (ids 7, 8) and the displayed size (ids 9, 10) of an existing
// window.
void ApplySizes(WindowSetCall* call) {
  DisplayWindow* window = call->window;
  // In full screen or while maximised, width and height keep their current values, so the
  // comparison further down ends the step and the size arguments have no effect.
  const bool windowed = !gEngine.fullscreen && !Maximized(window);
  int width = window->width, height = window->height;
  if (windowed) {
    width = int(ArgInt(7, width));
    height = int(ArgInt(8, height));
  }
  // The displayed size belongs to window 0, whose picture is scaled to it; script windows show
  // their pictures one to one.
  if (call->index == 0 && windowed && window->width > 0 && window->height > 0 &&
      (ArgGiven(9) || ArgGiven(10))) {
    int shownWidth = 0, shownHeight = 0;
    // The given side is limited to the screen and the other follows from the picture's aspect
    // ratio, multiplied in 64 bits before dividing. For an 800 x 600 picture, id 9 = 400 gives 400
    // x 300.
    if (ArgGiven(9)) {
      shownWidth = int(std::min<int64_t>(ArgInt(9, 0), gEngine.screenWidth));
      shownHeight = int(int64_t(window->height) * shownWidth / window->width);
    }
    // Runs second, so the height decides when both ids are given: id 10 = 450 on an 800 x 600
    // picture gives 600 x 450 whatever id 9 said.
    if (ArgGiven(10)) {
      shownHeight = int(std::min<int64_t>(ArgInt(10, 0), gEngine.screenHeight));
      shownWidth = int(int64_t(window->width) * shownHeight / window->height);
    }
    // Also drops sizes that round down to nothing: width 1 for an 800 x 600 picture gives height
    // 600 * 1 / 800 = 0.
    if (shownWidth > 0 && shownHeight > 0) ShowWindowedAt(shownWidth, shownHeight);
  }
  if (width == window->width && height == window->height) return;
  // One bad side rejects both: width 0 with height 600 leaves the window as it was.
  if (width < 1 || height < 1) return;
  window->width = width;
  window->height = height;
  if (call->index == 0) {
    int shownWidth = 0, shownHeight = 0;
    // A new picture size sets the displayed size afresh, replacing one that ids 9 or 10 set
    // earlier in this call.
    WindowedDisplaySize(width, height, &shownWidth, &shownHeight);
    ShowWindowedAt(shownWidth, shownHeight);
  } else {
    PlatSetClientSize(window->hwnd, width, height);
  }
  MarkRootLayerChanged(call->index);
}

// Step 4: a script window that does not exist yet. 0, or -1 after a report or a failure.
int CreateScriptWindow(WindowSetCall* call) {
  if (!ArgGiven(1)) {
    ReportScriptError(kErrWindowNeedsTitle, 1, call->command);
    return -1;
  }
  DisplayWindow* window = call->window;
  // A fresh record: nothing of an earlier window with this index carries over.
  void* root = window->rootLayer;
  *window = DisplayWindow();
  // The reset wiped the index and root layer too, so both are put back before the window is
  // created.
  window->index = call->index;
  window->rootLayer = root;
  window->width = int(ArgInt(7, kDefaultPictureSide));
  window->height = int(ArgInt(8, kDefaultPictureSide));
  // Creation replaces a size below 1 with the default, where a later resize would ignore it.
  if (window->width < 1) window->width = kDefaultPictureSide;
  if (window->height < 1) window->height = kDefaultPictureSide;
  window->title.assign(*ArgText(1) ? ArgText(1) : " ");
  const std::string className = gEngine.instanceName + "_sub_" + std::to_string(call->index);
  // windowOpen is set only after this succeeds, so a failed window still counts as missing and the
  // next WindowSet tries to create it again.
  if (!CreateDisplayWindow(window, className.c_str(), window->title.c_str())) return -1;
  PlatShowWindow(window->hwnd, SW_SHOW);
  gEngine.windowOpen[call->index] = 1;
  return 0;
}

// Steps 5 and 6: title, opacity, shown flag, position and z-order. 0, or -1 after a report.
int ApplyLooks(WindowSetCall* call) {
  DisplayWindow* window = call->window;
  if (ArgGiven(1)) {
    window->title = *ArgText(1) ? ArgText(1) : " ";
    if (call->index == 0) gEngine.gameTitle = window->title;
    PlatSetWindowTitle(window->hwnd, window->title.c_str());
  }
  if (ArgGiven(2)) window->opacity = int(ArgInt(2, 256));
  if (ArgGiven(3)) {
    const uint8_t shown = ArgInt(3, 1) < 1 ? 0 : 1;
    // Acts only on a change, so a script may repeat the same value without another show or hide
    // call.
    if (shown != window->showAfterFirstFrame) {
      window->showAfterFirstFrame = shown;
      PlatShowWindow(window->hwnd, shown ? SW_SHOW : SW_HIDE);
      if (shown) MarkRootLayerChanged(call->index);
    }
  }
  if (ArgGiven(4) || ArgGiven(5)) {
    PlatRect rect{};
    PlatGetWindowRect(window->hwnd, &rect);
    // A coordinate that is not given keeps its current value: with the window at (40, 60), id 4 =
    // 100 alone moves it to (100, 60).
    PlatMoveWindow(window->hwnd, int(ArgInt(4, rect.left)), int(ArgInt(5, rect.top)));
  }
  if (ArgGiven(6)) {
    const int order = int(ArgInt(6, 0));
    // Window 0 is itself the reference window passed to PlatSetWindowOrder below, so this order is
    // refused for it.
    if (order == PLAT_ORDER_BEHIND && call->index == 0) {
      ReportScriptError(kErrWindowSettingRange, 1);
      return -1;
    }
    PlatWindow* main = gEngine.windows[0] ? gEngine.windows[0]->hwnd : nullptr;
    PlatSetWindowOrder(window->hwnd, order, main);
  }
  return 0;
}

// Steps 7 and 8: behaviour bytes and flashing. 0, or -1 after a report.
int ApplyBehaviour(WindowSetCall* call) {
  DisplayWindow* window = call->window;
  if (ArgGiven(16)) window->isMain = ArgInt(16, 0) != 0;
  if (ArgGiven(17)) window->canMinimize = uint8_t(ArgInt(17, 1));
  if (ArgGiven(18)) {
    const int64_t mode = ArgInt(18, 2);
    // Only window 0 is held to modes 0 to 2. On a refusal, isMain and canMinimize have already
    // taken their new values.
    if (call->index == 0 && (mode < 0 || mode > 2)) {
      ReportScriptError(kErrWindowSettingRange, 1);
      return -1;
    }
    window->closeMode = uint8_t(mode);
  }
  if (ArgGiven(19))
    PlatFlashWindow(window->hwnd, int(ArgInt(19, 0)), int(ArgInt(20, kDefaultFlashInterval)));
  return 0;
}

// Step 9: the root layer. 0, or -1 after a report.
int ApplyRootLayer(WindowSetCall* call) {
  if (!ArgGiven(21)) return 0;
  ObjectNode* node = FindNamedLayer(call->command, ArgText(21));
  if (!node) return -1;
  DisplayWindow* window = call->window;
  ObjectNode* previous = static_cast<ObjectNode*>(window->rootLayer);
  if (Layer* old = LayerOf(previous)) {
    bool stillRoot = false;  // another window may show the same record
    // The flag belongs to the layer, not to the window, so it may be cleared only when no other
    // window has this layer as its root.
    for (DisplayWindow* other : gEngine.windows)
      if (other && other != window && LayerOf(static_cast<ObjectNode*>(other->rootLayer)) == old)
        stillRoot = true;
    old->isWindowRoot = stillRoot ? 1 : 0;
  }
  // Must come after the old root's flag is cleared: when a script names the current root again,
  // old and new are the same layer, and the reverse order would leave it unmarked.
  LayerOf(node)->isWindowRoot = 1;
  window->rootLayer = node;
  MarkRootLayerChanged(call->index);
  return 0;
}

// Steps 10 to 12: menu, shape and drag layer. 0, 1 when the shape has too many pieces, or -1
// after a report.
int ApplyMenuShapeDrag(WindowSetCall* call) {
  DisplayWindow* window = call->window;
  if (ArgGiven(22)) {
    window->menuPath = ArgText(22);  // the empty path removes the window's menu
    if (SetWindowMenu(window->menuPath.c_str(), call->index) != 0) return -1;
  }
  if (ArgGiven(23)) {
    ObjectNode* node = FindNamedLayer(call->command, ArgText(23));
    if (!node) return -1;
    const Layer* layer = LayerOf(node);
    std::vector<PlatRect> rects(kMaxShapeRectangles);
    const int count = layer->pixels ? ShapeRectangles(layer->pixels, layer->width, layer->height,
                                                      layer->width, rects.data(),
                                                      kMaxShapeRectangles)
                                    : 0;
    // Leaves before the shape is applied, so the old shape stays; WindowSet then returns 1 and
    // skips the drag layer and the state changes.
    if (count > kMaxShapeRectangles) return 1;
    // The shape goes to window 0 whichever window the call names.
    DisplayWindow* main = gEngine.windows[0];
    // A display that cannot shape windows leaves window 0 rectangular.
    if (main && main->hwnd) PlatSetWindowShape(main->hwnd, rects.data(), count);
  }
  if (ArgGiven(24)) {
    const char* name = ArgText(24);
    if (!*name) {
      window->dragLayerPath.clear();
    } else {
      ObjectNode* node = FindNamedLayer(call->command, name);
      if (!node) return -1;
      char path[kObjectPathMax];
      // The name is resolved against the current layer folder now, so later lookups do not depend
      // on which folder is current then. The slash added for kind 1 is what DragLayerNode reads
      // back as the folder mark.
      const int kind = NormalizeObjectPath(path, name, CurrentLayerFolder(), false);
      window->dragLayerPath = std::string(path) + (kind == 1 ? "/" : "");
    }
  }
  return 0;
}

// Step 13: the state changes.
void ApplyStates(WindowSetCall* call) {
  DisplayWindow* window = call->window;
  PlatWindow* hwnd = window->hwnd;
  if (ArgGiven(12) && !gEngine.fullscreen) {
    uint32_t style = 0, exStyle = 0;
    PlatGetWindowStyle(hwnd, &style, &exStyle);
    style = ArgInt(12, 0) == 1 ? style | WS_MAXIMIZEBOX : style & ~WS_MAXIMIZEBOX;
    PlatSetWindowStyle(hwnd, style, exStyle);
  }
  if (ArgInt(11, 0) == 1) PlatSetForegroundWindow(hwnd);
  // The screen mode belongs to window 0 alone, and the request is dropped, not kept for later,
  // while a movie covers that window.
  if (ArgGiven(13) && call->index == 0 && !MovieCoversWindow0()) {
    // SetScreenMode returns 0 when the mode was current already, and then no redraw is needed.
    if (SetScreenMode(int(ArgInt(13, 0))) == 1) MarkRootLayerChanged(0);
  }
  if (ArgGiven(14)) {
    // 1 minimises and hides, 0 restores and shows; other values do nothing.
    if (ArgInt(14, 0) == 1) {
      PlatShowWindow(hwnd, SW_MINIMIZE);
      PlatShowWindow(hwnd, SW_HIDE);
    } else if (ArgInt(14, 0) == 0) {
      PlatShowWindow(hwnd, SW_RESTORE);
      PlatShowWindow(hwnd, SW_SHOW);
      if (call->index == 0) {
        gInput.restoreRequest = 0;
        // Cleared before id 15 is handled, so a call that gives both ids sees window 0 as not
        // maximised and asks for SC_MAXIMIZE.
        gEngine.windowMaximized = 0;
      }
      gEngine.deviceRebuildRequest = 1;
      RepaintWindow(call->index);
    }
  }
  // A toggle: only the presence of id 15 counts, its value is never read.
  if (ArgGiven(15)) {
    const uint32_t command = Maximized(window) ? SC_RESTORE : SC_MAXIMIZE;
    PlatPostMessage(hwnd, WM_SYSCOMMAND, command, 0);
  }
  if (ArgGiven(25)) {
    const uint8_t frame = ArgInt(25, 0) != 0 ? 1 : 0;
    // The flag is shared by the whole engine, while the style below changes only on the window
    // named. Once the flag has a value, giving it again for another window changes nothing.
    if (frame != gEngine.resizableFrame) {
      gEngine.resizableFrame = frame;
      // In full screen only the flag is recorded; the window style is left alone.
      if (!gEngine.fullscreen) {
        uint32_t style = 0, exStyle = 0;
        PlatGetWindowStyle(hwnd, &style, &exStyle);
        style = frame ? style | WS_THICKFRAME : style & ~WS_THICKFRAME;
        PlatSetWindowStyle(hwnd, style, exStyle);
        OnGetMinMaxInfo(window);
      }
      if (gEngine.gpuDrawing) gEngine.deviceRebuildRequest = 1;
    }
  }
}

}  // namespace

// Cuts each row into runs of pixels whose colour is not black, ignoring the alpha byte, and writes
// each run as a rectangle one pixel high with exclusive right and bottom edges. If only pixels 1,
// 2 and 4 of row 3 are set, the result is {1, 3, 3, 4} and {4, 3, 5, 4}. The stride counts pixels,
// not bytes.
int ShapeRectangles(const uint32_t* pixels, int width, int height, int stride, PlatRect* out,
                    int max) {
  int count = 0;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + size_t(y) * size_t(stride);
    int x = 0;
    while (x < width) {
      while (x < width && (row[x] & 0x00FFFFFFu) == 0) ++x;
      if (x == width) break;
      const int start = x;
      while (x < width && (row[x] & 0x00FFFFFFu) != 0) ++x;
      // Counting goes on after the buffer is full, so the result can exceed max; callers must
      // compare the two before using the list.
      if (count < max) out[count] = PlatRect{start, y, x, y + 1};
      ++count;
    }
  }
  return count;
}

// Gives a window its plain rectangle back by setting an empty shape; a bad index, a missing window
// or an unshaped one is left alone.
void DeleteWindowRegion(int windowIndex) {
  DisplayWindow* window =
      windowIndex >= 0 && windowIndex < kDisplayWindowCount ? gEngine.windows[windowIndex] : nullptr;
  if (window && window->hwnd && PlatHasWindowShape(window->hwnd))
    PlatSetWindowShape(window->hwnd, nullptr, 0);
}

bool DragLayerPixelSet(int windowIndex, int pictureX, int pictureY) {
  if (windowIndex < 0 || windowIndex >= kDisplayWindowCount) return false;
  const DisplayWindow* window = gEngine.windows[windowIndex];
  if (!window) return false;
  const Layer* layer = LayerOf(DragLayerNode(window));
  if (!layer || !layer->pixels || !layer->visible) return false;
  // From picture to layer coordinates: for a layer at (100, 50), picture point (110, 55) is layer
  // pixel (10, 5).
  const int64_t x = pictureX - layer->x, y = pictureY - layer->y;
  if (x < 0 || y < 0 || x >= layer->width || y >= layer->height) return false;
  const uint32_t pixel = layer->pixels[size_t(y) * size_t(layer->width) + size_t(x)];
  // With alpha, any pixel that is not fully transparent counts, even a black one; without alpha,
  // black counts as empty.
  return layer->hasAlpha ? (pixel >> 24) != 0 : (pixel & 0x00FFFFFFu) != 0;
}

int WindowSet() {
  if (FetchArgs(kSlotSet) < 0) return -1;
  WindowSetCall call{};
  call.index = int(ArgInt(0, 0));
  call.command = CommandName(kSlotSet);
  // An index outside the table is ignored without a report, and the script runs on.
  if (call.index < 0 || call.index >= kDisplayWindowCount || !gEngine.windows[call.index])
    return 0;
  call.window = gEngine.windows[call.index];
  // An existing window is resized, a missing script window is created with its sizes, and a
  // missing window 0 fails, since it is not created here.
  if (WindowExists(call.index)) {
    ApplySizes(&call);
  } else if (call.index == 0 || CreateScriptWindow(&call) != 0) {
    return -1;
  }
  if (ApplyLooks(&call) != 0 || ApplyBehaviour(&call) != 0 || ApplyRootLayer(&call) != 0)
    return -1;
  const int result = ApplyMenuShapeDrag(&call);
  if (result != 0) return result;
  ApplyStates(&call);
  return 0;
}

int WindowHide() {
  if (FetchArgs(kSlotHide) < 0) return -1;
  const int64_t index = ArgInt(0, 0);
  // An index left out defaults to 0 and so ends in this report as well.
  if (index == 0) {
    ReportScriptError(kErrHideMainWindow, 1, CommandName(kSlotHide),
                      gCommands.argName[kSlotHide][0] ? gCommands.argName[kSlotHide][0] : "",
                      index);
    return -1;
  }
  if (index < 0 || index >= kDisplayWindowCount || !WindowExists(int(index))) return 0;
  DisplayWindow* window = gEngine.windows[index];
  // Keeps the flag in step with the window: WindowSet compares against it, so without this a later
  // id 3 = 1 would see no change and leave the window hidden.
  window->showAfterFirstFrame = 0;
  PlatShowWindow(window->hwnd, SW_HIDE);
  return 0;
}

int WindowGet() {
  if (FetchArgs(kSlotGet) < 0) return -1;
  const int64_t index = ArgInt(0, 0);
  const int result = ArgPos(1);
  // A window that does not exist clears the result instead of failing, which lets a script use id
  // 2 to ask whether a window exists.
  if (index < 0 || index >= kDisplayWindowCount || !WindowExists(int(index)))
    return StoreCleared(result) == 0 ? 0 : -1;
  DisplayWindow* window = gEngine.windows[index];
  PlatWindow* hwnd = window->hwnd;
  // Answers one question per call, the lowest id given: with ids 7 and 12 both present, only 7 is
  // stored.
  for (int id = 2; id <= 17; ++id) {
    if (!ArgGiven(id)) continue;
    int64_t value = 0;
    PlatRect rect{};
    int clientWidth = 0, clientHeight = 0;
    switch (id) {
      case 2: value = 1; break;
      case 3: value = window->opacity; break;
      case 4: value = window->showAfterFirstFrame; break;
      case 5: value = window->active ? 1 : 0; break;
      case 6: {
        const std::string& title = window->title;
        return StoreText(result, title.data(), title.size()) == 0 ? 0 : -1;
      }
      case 7:
      case 8:
        PlatGetWindowRect(hwnd, &rect);
        value = id == 7 ? rect.left : rect.top;
        break;
      case 10: value = window->width; break;
      case 11: value = window->height; break;
      case 12:
      case 13:
        PlatGetClientSize(hwnd, &clientWidth, &clientHeight);
        value = id == 12 ? clientWidth : clientHeight;
        break;
      // Ids 14 to 16 report window 0's monitor and engine-wide state, whichever window is asked
      // about.
      case 14: value = gScreen.currentMonitor; break;
      case 15: value = gEngine.fullscreen; break;
      case 16: value = gEngine.windowMaximized; break;
      case 17: value = PlatIsMinimized(hwnd) ? 1 : 0; break;
      // Continues the loop over the ids, so a higher id given along with 9 is still answered.
      default: continue;  // id 9 is reserved
    }
    return StoreNumber(result, value) == 0 ? 0 : -1;
  }
  // Reached when no id with an answer was given; the result variable is left untouched.
  return 0;
}
