// sdl_menus.cpp: menus on the SDL backend. A popup is a modal loop over borderless always-on-top
// windows, one per open level; a menu bar is a strip the native window holds above the client
// area, whose entries open their submenus as popups. Items are read through the platform's own
// calls, so a menu destroyed while shown only leaves its snapshot on screen.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

constexpr int kRowHeight = 20, kSeparatorHeight = 8, kEdge = 2;
constexpr int kCheckColumn = 20, kArrowColumn = 20, kShortcutGap = 24, kMinWidth = 80;
constexpr int kBarPadding = 8;
constexpr uint32_t kFace = 0xF0F0F0, kFrame = 0x808080, kText = 0x000000, kGrey = 0x909090;
constexpr uint32_t kHot = 0x3399FF, kHotText = 0xFFFFFF;

bool Selectable(const PlatMenuItem& item) {
  return !(item.flags & (PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layout

SdlPopupLayout SdlLayoutPopup(const std::vector<PlatMenuItem>& items,
                              const std::vector<SdlMenuLabel>& labels) {
  SdlPopupLayout layout;
  int textWidth = 0, shortcutWidth = 0, y = kEdge;
  for (size_t i = 0; i < items.size() && i < labels.size(); ++i) {
    int height = (items[i].flags & PLAT_MENU_SEPARATOR) ? kSeparatorHeight : kRowHeight;
    layout.rowTop.push_back(y);
    layout.rowHeight.push_back(height);
    y += height;
    if (items[i].flags & PLAT_MENU_SEPARATOR) continue;
    textWidth = std::max(textWidth, SdlMenuTextWidth(labels[i].text));
    if (!labels[i].shortcut.empty())
      shortcutWidth = std::max(shortcutWidth, SdlMenuTextWidth(labels[i].shortcut));
  }
  layout.shortcutX = kEdge + kCheckColumn + textWidth + kShortcutGap;
  int width = kEdge + kCheckColumn + textWidth + (shortcutWidth ? kShortcutGap + shortcutWidth : 0) +
              kArrowColumn + kEdge;
  layout.width = std::max(kMinWidth, width);
  layout.height = y + kEdge;
  return layout;
}

int SdlPopupRowAt(const SdlPopupLayout& layout, int x, int y) {
  if (x < 0 || x >= layout.width) return -1;
  for (size_t i = 0; i < layout.rowTop.size(); ++i)
    if (y >= layout.rowTop[i] && y < layout.rowTop[i] + layout.rowHeight[i]) return int(i);
  return -1;
}

int SdlNextSelectable(const std::vector<PlatMenuItem>& items, int from, int step) {
  int count = int(items.size());
  if (count == 0) return -1;
  int at = from < 0 ? (step > 0 ? -1 : count) : from;
  for (int tried = 0; tried < count; ++tried) {
    at = ((at + step) % count + count) % count;
    if (Selectable(items[size_t(at)])) return at;
  }
  return -1;
}

int SdlFindAccessKey(const std::vector<PlatMenuItem>& items, const std::vector<SdlMenuLabel>& labels,
                     char key, int after) {
  int count = int(std::min(items.size(), labels.size()));
  key = char(std::toupper(uint8_t(key)));
  for (int tried = 1; key && tried <= count; ++tried) {
    int at = ((after < 0 ? -1 : after) + tried + count) % count;
    if (labels[size_t(at)].accessKey == key && Selectable(items[size_t(at)])) return at;
  }
  return -1;
}

SdlBarLayout SdlLayoutBar(const std::vector<SdlMenuLabel>& labels) {
  SdlBarLayout layout;
  int x = 0;
  for (const SdlMenuLabel& label : labels) {
    layout.left.push_back(x);
    x += kBarPadding + SdlMenuTextWidth(label.text) + kBarPadding;
    layout.right.push_back(x);
  }
  return layout;
}

int SdlBarEntryAt(const SdlBarLayout& layout, int x, int y) {
  if (y < 0 || y >= kSdlMenuBarHeight) return -1;
  for (size_t i = 0; i < layout.left.size(); ++i)
    if (x >= layout.left[i] && x < layout.right[i]) return int(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Popups

namespace {

// One open level: its items as they were when it opened, and its window.
struct Level {
  std::vector<PlatMenuItem> items;
  std::vector<SdlMenuLabel> labels;
  SdlPopupLayout layout;
  SDL_Window* window = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  int hot = -1;
};

struct Tracking {
  std::vector<Level> levels;
  bool done = false;
  uint32_t chosen = 0;
  int barStep = 0;  // Left or Right past the popup of a bar entry: the neighbour opens
};

void ReadItems(PlatMenu* menu, std::vector<PlatMenuItem>* items, std::vector<SdlMenuLabel>* labels) {
  int count = PlatMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    PlatMenuItem item;
    if (!PlatGetMenuItem(menu, i, &item)) break;
    if (labels) labels->push_back(SdlParseMenuLabel(item.label));
    items->push_back(std::move(item));
  }
}

// The bounds of the monitor holding the desktop point (the first monitor when none does).
SDL_Rect MonitorAt(int x, int y) {
  SDL_Rect bounds{0, 0, 1024, 768};
  SDL_GetDisplayBounds(0, &bounds);
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) == 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
      return r;
  }
  return bounds;
}

// Keeps the level on the monitor of (x, y): it goes to `otherX` (a submenu's place left of its
// parent) or back from the right edge, up from the bottom, and a menu taller than the monitor
// is cut.
void PlaceOnMonitor(Level* level, int x, int y, int otherX) {
  SDL_Rect m = MonitorAt(x, y);
  level->width = std::min(level->layout.width, m.w);
  level->height = std::min(level->layout.height, m.h);
  if (x + level->width > m.x + m.w) x = otherX >= m.x ? otherX : m.x + m.w - level->width;
  if (y + level->height > m.y + m.h) y = m.y + m.h - level->height;
  level->x = std::max(x, m.x);
  level->y = std::max(y, m.y);
}

void DrawCheck(const SdlCanvas& canvas, int x, int y, uint32_t rgb) {
  for (int i = 0; i < 3; ++i) SdlMenuFillRect(canvas, x + i, y + i, 2, 2, rgb);
  for (int i = 0; i < 6; ++i) SdlMenuFillRect(canvas, x + 2 + i, y + 2 - i, 2, 2, rgb);
}

void DrawLevel(const Level& level) {
  if (!level.window) return;
  std::vector<uint8_t> pixels(size_t(level.width) * size_t(level.height) * 4);
  SdlCanvas canvas{pixels.data(), level.width, level.height, level.width * 4};
  SdlMenuFillRect(canvas, 0, 0, level.width, level.height, kFrame);
  SdlMenuFillRect(canvas, 1, 1, level.width - 2, level.height - 2, kFace);
  for (size_t i = 0; i < level.items.size() && i < level.layout.rowTop.size(); ++i) {
    int top = level.layout.rowTop[i], height = level.layout.rowHeight[i];
    if (top >= level.height) break;  // rows past the monitor are cut
    const PlatMenuItem& item = level.items[i];
    if (item.flags & PLAT_MENU_SEPARATOR) {
      SdlMenuFillRect(canvas, kEdge + 2, top + height / 2, level.width - 2 * kEdge - 4, 1, kFrame);
      continue;
    }
    bool hot = int(i) == level.hot;
    if (hot) SdlMenuFillRect(canvas, kEdge, top, level.width - 2 * kEdge, height, kHot);
    uint32_t ink = (item.flags & PLAT_MENU_DISABLED) ? kGrey : hot ? kHotText : kText;
    int textTop = top + (height - SdlMenuTextHeight()) / 2;
    if (item.flags & PLAT_MENU_CHECKED) DrawCheck(canvas, kEdge + 6, top + height / 2 - 1, ink);
    const SdlMenuLabel& label = level.labels[i];
    SdlMenuDrawText(canvas, kEdge + kCheckColumn, textTop, label.text, ink, label.underline);
    if (!label.shortcut.empty())
      SdlMenuDrawText(canvas, level.layout.shortcutX, textTop, label.shortcut, ink, std::string::npos);
    if (item.submenu)
      SdlMenuDrawText(canvas, level.width - kEdge - kArrowColumn + 6, textTop, ">", ink,
                      std::string::npos);
  }
  SDL_Surface* surface = SDL_GetWindowSurface(level.window);
  if (!surface) return;
  int w = std::min(surface->w, level.width), h = std::min(surface->h, level.height);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, pixels.data(), canvas.stride,
                    surface->format->format, surface->pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(level.window);
}

// Opens `menu` as a new level at desktop (x, y), or left of `otherX` when it does not fit.
void OpenLevel(Tracking* t, PlatMenu* menu, int x, int y, int otherX, int hot) {
  Level level;
  ReadItems(menu, &level.items, &level.labels);
  level.layout = SdlLayoutPopup(level.items, level.labels);
  if (otherX != INT32_MIN) otherX -= level.layout.width;
  PlaceOnMonitor(&level, x, y, otherX);
  level.hot = hot < 0 ? -1 : SdlNextSelectable(level.items, -1, 1);
  const uint32_t flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                         SDL_WINDOW_POPUP_MENU;
  level.window = SDL_CreateWindow("", level.x, level.y, level.width, level.height, flags);
  if (!level.window) {
    fprintf(stderr, "qalmir: cannot open a menu: %s\n", SDL_GetError());
    if (t->levels.empty()) t->done = true;
    return;
  }
  DrawLevel(level);
  t->levels.push_back(std::move(level));
}

void CloseLevelsAbove(Tracking* t, size_t keep) {
  while (t->levels.size() > keep) {
    if (t->levels.back().window) SDL_DestroyWindow(t->levels.back().window);
    t->levels.pop_back();
  }
}

// Opens the submenu of the level's row `row` as the next level.
void OpenSubmenu(Tracking* t, size_t levelIndex, int row, bool keyboard) {
  CloseLevelsAbove(t, levelIndex + 1);
  const Level& parent = t->levels[levelIndex];
  const int x = parent.x + parent.width - kEdge;
  const int y = parent.y + parent.layout.rowTop[size_t(row)] - kEdge;
  OpenLevel(t, parent.items[size_t(row)].submenu, x, y, parent.x + kEdge, keyboard ? 0 : -1);
}

// Chooses the row of the level: its command, or its submenu opens.
void Activate(Tracking* t, size_t levelIndex, int row, bool keyboard) {
  Level& level = t->levels[levelIndex];
  if (row < 0 || !Selectable(level.items[size_t(row)])) return;
  if (level.items[size_t(row)].submenu) {
    OpenSubmenu(t, levelIndex, row, keyboard);
    return;
  }
  t->chosen = level.items[size_t(row)].id;
  t->done = true;
}

int LevelOf(const Tracking& t, uint32_t windowId) {
  for (size_t i = 0; i < t.levels.size(); ++i)
    if (t.levels[i].window && SDL_GetWindowID(t.levels[i].window) == windowId) return int(i);
  return -1;
}

void HandleKey(Tracking* t, SDL_Keycode key) {
  size_t top = t->levels.size() - 1;
  Level& level = t->levels[top];
  switch (key) {
    case SDLK_ESCAPE:
      CloseLevelsAbove(t, top);
      if (t->levels.empty()) t->done = true;
      return;
    case SDLK_UP:
    case SDLK_DOWN:
      level.hot = SdlNextSelectable(level.items, level.hot, key == SDLK_UP ? -1 : 1);
      DrawLevel(level);
      return;
    case SDLK_RIGHT:
      if (level.hot >= 0 && level.items[size_t(level.hot)].submenu) {
        OpenSubmenu(t, top, level.hot, true);
      } else if (top == 0) {
        t->barStep = 1;
        t->done = true;
      }
      return;
    case SDLK_LEFT:
      if (top > 0) {
        CloseLevelsAbove(t, top);
      } else {
        t->barStep = -1;
        t->done = true;
      }
      return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: Activate(t, top, level.hot, true); return;
    default: break;
  }
  if (key > 0 && key < 128 && std::isalnum(key)) {
    int row = SdlFindAccessKey(level.items, level.labels, char(key), level.hot);
    if (row < 0) return;
    level.hot = row;
    DrawLevel(level);
    Activate(t, top, row, true);
  }
}

void HandleMotion(Tracking* t, const SDL_MouseMotionEvent& motion) {
  int index = LevelOf(*t, motion.windowID);
  if (index < 0) return;
  Level& level = t->levels[size_t(index)];
  int row = SdlPopupRowAt(level.layout, motion.x, motion.y);
  if (row == level.hot || (row >= 0 && level.items[size_t(row)].flags & PLAT_MENU_SEPARATOR)) return;
  level.hot = row;
  CloseLevelsAbove(t, size_t(index) + 1);
  DrawLevel(t->levels[size_t(index)]);
  if (row >= 0 && t->levels[size_t(index)].items[size_t(row)].submenu &&
      Selectable(t->levels[size_t(index)].items[size_t(row)]))
    OpenSubmenu(t, size_t(index), row, false);
}

// Events of the popups are the menu's; a press elsewhere dismisses it; keys all belong to it;
// everything else goes to the game's windows as usual.
void HandleEvent(Tracking* t, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN: HandleKey(t, event.key.keysym.sym); return;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING: return;
    case SDL_MOUSEMOTION:
      if (LevelOf(*t, event.motion.windowID) >= 0) {
        HandleMotion(t, event.motion);
        return;
      }
      break;
    case SDL_MOUSEBUTTONDOWN: {
      int index = LevelOf(*t, event.button.windowID);
      if (index < 0) {
        t->done = true;
        return;
      }
      const Level& level = t->levels[size_t(index)];
      int row = SdlPopupRowAt(level.layout, event.button.x, event.button.y);
      if (row >= 0 && level.items[size_t(row)].submenu && t->levels.size() > size_t(index) + 1) return;
      Activate(t, size_t(index), row, false);
      return;
    }
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      if (LevelOf(*t, event.button.windowID) >= 0) return;
      break;
    case SDL_WINDOWEVENT: {
      int index = LevelOf(*t, event.window.windowID);
      if (index >= 0) {
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) DrawLevel(t->levels[size_t(index)]);
        return;
      }
      break;
    }
    default: break;
  }
  SdlTranslateEvent(event);
}

// Runs the popup of `menu` at desktop (x, y) until an item is chosen or the menu is dismissed.
// `keyboard`: the first row starts highlighted. barStep receives the Left/Right past the edge.
uint32_t Track(PlatMenu* menu, int x, int y, bool keyboard, int* barStep) {
  Tracking t;
  OpenLevel(&t, menu, x, y, INT32_MIN, keyboard ? 0 : -1);
  while (!t.done) {
    SdlPumpTray();
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 100)) HandleEvent(&t, event);
  }
  CloseLevelsAbove(&t, 0);
  if (barStep) *barStep = t.barStep;
  return t.chosen;
}

// ---------------------------------------------------------------------------------------------
// Menu bars: the windows that hold one, and the entry whose popup is open. Presents on the
// frames' thread read the heights while the pump changes them: the list has a lock of its own,
// held only for a look-up (never while calling out), so that it nests inside any other.

struct Bar {
  PlatWindow* window;
  int height;
  int open;
};
std::vector<Bar> bars;
std::mutex barsMutex;

// A copy of the window's bar record; height 0 when it has none.
Bar BarOf(PlatWindow* window) {
  std::lock_guard<std::mutex> hold(barsMutex);
  for (const Bar& bar : bars)
    if (bar.window == window) return bar;
  return Bar{window, 0, -1};
}

void SetOpenEntry(PlatWindow* window, int open) {
  std::lock_guard<std::mutex> hold(barsMutex);
  for (Bar& bar : bars)
    if (bar.window == window) bar.open = open;
}

void ReadBar(PlatWindow* window, std::vector<PlatMenuItem>* items, std::vector<SdlMenuLabel>* labels) {
  if (window->menu) ReadItems(window->menu, items, labels);
}

void QueueCommand(PlatWindow* window, uint32_t id) {
  if (id && PlatIsWindow(window)) PlatQueueMessage(window, WM_COMMAND, id & 0xFFFF, 0);
}

// Opens the bar's entry: its popup just below it (Left and Right go on to the neighbours), or
// its command at once when it has no submenu.
void OpenBarEntry(PlatWindow* window, int entry, bool keyboard) {
  for (int guard = 0; guard < 1000; ++guard) {
    std::vector<PlatMenuItem> items;
    std::vector<SdlMenuLabel> labels;
    ReadBar(window, &items, &labels);
    const int height = SdlMenuBarHeight(window);
    if (!height || entry < 0 || entry >= int(items.size())) return;
    const PlatMenuItem& item = items[size_t(entry)];
    if (!Selectable(item)) return;
    if (!item.submenu) {
      QueueCommand(window, item.id);
      return;
    }
    SdlBarLayout layout = SdlLayoutBar(labels);
    int x = 0, y = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(window->native), &x, &y);
    SetOpenEntry(window, entry);
    SdlDrawMenuBar(window);
    int step = 0;
    uint32_t chosen = Track(item.submenu, x + layout.left[size_t(entry)], y + height, keyboard, &step);
    if (!PlatIsWindow(window) || !SdlMenuBarHeight(window)) return;
    SetOpenEntry(window, -1);
    SdlDrawMenuBar(window);
    if (chosen || !step) {
      QueueCommand(window, chosen);
      return;
    }
    int next = SdlNextSelectable(items, entry, step);
    if (next < 0 || next == entry) return;
    entry = next;
    keyboard = true;
  }
}

}  // namespace

uint32_t SdlTrackPopupMenu(PlatWindow*, PlatMenu* menu, int x, int y) {
  return Track(menu, x, y, false, nullptr);
}

int SdlMenuBarHeight(PlatWindow* window) { return BarOf(window).height; }

void SdlSetMenu(PlatWindow* window) {
  int wanted = window->menu && !window->fullscreen ? kSdlMenuBarHeight : 0;
  int had = SdlMenuBarHeight(window);
  {
    std::lock_guard<std::mutex> hold(barsMutex);
    bool found = false;
    for (Bar& bar : bars)
      if (bar.window == window) {
        bar.height = wanted;
        found = true;
      }
    if (!found && wanted) bars.push_back(Bar{window, wanted, -1});
  }
  if (wanted != had && window->native && !window->fullscreen) {
    // The client area stays where it is; the frame grows upwards.
    SdlSetNativeClientSize(window, window->clientWidth, window->clientHeight);
    SDL_SetWindowPosition(static_cast<SDL_Window*>(window->native), window->x, window->y - wanted);
  }
  if (!wanted) {
    SdlMenuWindowDestroyed(window);
    return;
  }
  SdlDrawMenuBar(window);
}

void SdlDrawMenuBar(PlatWindow* window) {
  // The items are read before the window lock is taken: the menus' own lock is held around
  // calls that end here (PlatSetWindowMenu), so it must come first.
  const Bar bar = BarOf(window);
  if (!bar.height) return;
  std::vector<PlatMenuItem> items;
  std::vector<SdlMenuLabel> labels;
  ReadBar(window, &items, &labels);
  SdlBarLayout layout = SdlLayoutBar(labels);
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!window->native || SdlGpuIsOpen(window)) return;
  SDL_Window* native = static_cast<SDL_Window*>(window->native);
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  if (!surface || surface->w <= 0 || surface->h < bar.height) return;
  std::vector<uint8_t> pixels(size_t(surface->w) * size_t(bar.height) * 4);
  SdlCanvas canvas{pixels.data(), surface->w, bar.height, surface->w * 4};
  SdlMenuFillRect(canvas, 0, 0, canvas.width, canvas.height, kFace);
  SdlMenuFillRect(canvas, 0, canvas.height - 1, canvas.width, 1, kFrame);
  int textTop = (bar.height - SdlMenuTextHeight()) / 2;
  for (size_t i = 0; i < items.size(); ++i) {
    bool open = int(i) == bar.open;
    if (open) SdlMenuFillRect(canvas, layout.left[i], 0, layout.right[i] - layout.left[i], bar.height - 1, kHot);
    uint32_t ink = !Selectable(items[i]) ? kGrey : open ? kHotText : kText;
    SdlMenuDrawText(canvas, layout.left[i] + kBarPadding, textTop, labels[i].text, ink, labels[i].underline);
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  SDL_ConvertPixels(canvas.width, canvas.height, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                    canvas.stride, surface->format->format, surface->pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_Rect strip{0, 0, canvas.width, canvas.height};
  SDL_UpdateWindowSurfaceRects(native, &strip, 1);
}

bool SdlMenuBarClick(PlatWindow* window, int x, int y) {
  const int height = SdlMenuBarHeight(window);
  if (!height || y >= height) return false;
  std::vector<PlatMenuItem> items;
  std::vector<SdlMenuLabel> labels;
  ReadBar(window, &items, &labels);
  int entry = SdlBarEntryAt(SdlLayoutBar(labels), x, y);
  if (entry >= 0) OpenBarEntry(window, entry, false);
  return true;
}

bool SdlMenuBarKey(PlatWindow* window, char letter) {
  if (!SdlMenuBarHeight(window)) return false;
  std::vector<PlatMenuItem> items;
  std::vector<SdlMenuLabel> labels;
  ReadBar(window, &items, &labels);
  int entry = letter ? SdlFindAccessKey(items, labels, letter, -1) : SdlNextSelectable(items, -1, 1);
  if (entry < 0) return false;
  OpenBarEntry(window, entry, true);
  return true;
}

void SdlMenuWindowDestroyed(PlatWindow* window) {
  std::lock_guard<std::mutex> hold(barsMutex);
  bars.erase(std::remove_if(bars.begin(), bars.end(), [window](const Bar& b) { return b.window == window; }),
             bars.end());
}

void SdlMenusShutdown() {
  {
    std::lock_guard<std::mutex> hold(barsMutex);
    bars.clear();
  }
  SdlMenuTextShutdown();
}
