// sdl_input_box.cpp: the input box of the SDL backend (a game's "enter your name" box): a modal
// dialog window of its own, laid out like a dialog of 155 x 84 dialog units in a 10-point Japanese
// Gothic, with a centred message, one edit line fed by the keyboard and the input method, and a
// default OK button. It runs its own event loop; the engine's windows get no input meanwhile.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sdl/sdl_internal.h"

// ---------------------------------------------------------------------------------------------
// The edit line

namespace {

size_t PreviousBoundary(const std::string& text, size_t at) {
  if (at == 0) return 0;
  do {
    --at;
  } while (at > 0 && (uint8_t(text[at]) & 0xC0) == 0x80);
  return at;
}

size_t NextBoundary(const std::string& text, size_t at) {
  if (at >= text.size()) return text.size();
  do {
    ++at;
  } while (at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80);
  return at;
}

size_t SjisBytes(const std::string& utf8) {
  std::string sjis;
  PlatUtf8ToSjis(utf8.data(), utf8.size(), &sjis);
  return sjis.size();
}

// The characters of `utf8` that can go in the line, each in the form it reads back from
// Shift-JIS (what the game will get).
std::string Acceptable(const std::string& utf8) {
  std::string kept, sjis, back;
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    const uint32_t c = SdlNextCodepoint(utf8, &at);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
    if (!PlatUtf8ToSjis(utf8.data() + start, at - start, &sjis)) continue;
    PlatSjisToUtf8(sjis.data(), sjis.size(), &back);
    kept += back;
  }
  return kept;
}

}  // namespace

std::string SdlEditSelection(const SdlEditLine& line) {
  const size_t from = std::min(line.caret, line.anchor), to = std::max(line.caret, line.anchor);
  return line.text.substr(from, to - from);
}

void SdlEditDeleteSelection(SdlEditLine* line) {
  const size_t from = std::min(line->caret, line->anchor), to = std::max(line->caret, line->anchor);
  line->text.erase(from, to - from);
  line->caret = line->anchor = from;
}

bool SdlEditInsert(SdlEditLine* line, const std::string& utf8) {
  std::string insert = Acceptable(utf8);
  const bool hadSelection = line->caret != line->anchor;
  SdlEditDeleteSelection(line);
  if (line->maxBytes > 0 && !insert.empty()) {
    // What is left of the limit; PlatLimitSjisBytes reads 0 as "no limit", so a full line
    // takes nothing.
    const long room = long(line->maxBytes) - long(SjisBytes(line->text));
    std::string cut;
    if (room > 0) {
      const std::string sjis = PlatLimitSjisBytes(insert, int(room));
      PlatSjisToUtf8(sjis.data(), sjis.size(), &cut);
    }
    insert = cut;
  }
  line->text.insert(line->caret, insert);
  line->caret += insert.size();
  line->anchor = line->caret;
  return hadSelection || !insert.empty();
}

bool SdlEditKey(SdlEditLine* line, SDL_Keycode key, uint16_t mod) {
  const bool shift = (mod & KMOD_SHIFT) != 0, selected = line->caret != line->anchor;
  const size_t from = std::min(line->caret, line->anchor), to = std::max(line->caret, line->anchor);
  size_t caret = line->caret;
  switch (key) {
    case SDLK_LEFT: caret = selected && !shift ? from : PreviousBoundary(line->text, caret); break;
    case SDLK_RIGHT: caret = selected && !shift ? to : NextBoundary(line->text, caret); break;
    case SDLK_HOME: caret = 0; break;
    case SDLK_END: caret = line->text.size(); break;
    case SDLK_BACKSPACE:
    case SDLK_DELETE:
      if (!selected) {
        line->anchor = key == SDLK_BACKSPACE ? PreviousBoundary(line->text, caret)
                                             : NextBoundary(line->text, caret);
      }
      SdlEditDeleteSelection(line);
      return true;
    case SDLK_a:
      if (!(mod & KMOD_CTRL)) return false;
      line->anchor = 0;
      line->caret = line->text.size();
      return true;
    default: return false;
  }
  line->caret = caret;
  if (!shift) line->anchor = caret;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Layout

namespace {

// The dialog template in dialog units: the box, the message, the edit line and the OK button.
constexpr int kBoxWidthUnits = 155, kBoxHeightUnits = 84;
constexpr SDL_Rect kMessageUnits{7, 7, 141, 24}, kFieldUnits{7, 41, 141, 14};
constexpr SDL_Rect kButtonUnits{51, 63, 50, 14};
constexpr double kPoints = 10.0, kPixelsPerPoint = 96.0 / 72.0;

}  // namespace

SdlInputBoxLayout SdlLayoutInputBox(double scale) {
  SdlInputBoxLayout layout;
  layout.font = SdlFont{SDL_FACE_DIALOG, std::max(1, int(std::lround(kPoints * kPixelsPerPoint * scale)))};
  const SdlFontMetrics metrics = SdlGetFontMetrics(layout.font);
  // A horizontal dialog unit is a quarter of the mean character width, a vertical one an
  // eighth of the line height; edges are mapped one by one, rounded.
  auto x = [&metrics](int units) { return (units * metrics.averageWidth + 2) / 4; };
  auto y = [&metrics](int units) { return (units * metrics.height + 4) / 8; };
  auto map = [&](const SDL_Rect& r) {
    return SDL_Rect{x(r.x), y(r.y), x(r.x + r.w) - x(r.x), y(r.y + r.h) - y(r.y)};
  };
  layout.width = x(kBoxWidthUnits);
  layout.height = y(kBoxHeightUnits);
  layout.message = map(kMessageUnits);
  layout.field = map(kFieldUnits);
  layout.button = map(kButtonUnits);
  return layout;
}

// ---------------------------------------------------------------------------------------------
// The box

namespace {

constexpr uint32_t kFace = 0xF0F0F0, kWindow = 0xFFFFFF, kText = 0x000000;
constexpr uint32_t kHighlight = 0x3399FF, kHighlightText = 0xFFFFFF;
constexpr uint32_t kLight = 0xE3E3E3, kShadow = 0xA0A0A0, kDarkShadow = 0x696969;
constexpr uint32_t kBlinkMs = 530;

struct Box {
  SDL_Window* window = nullptr;
  uint32_t windowId = 0;
  double scale = 1.0;  // pixels per window unit
  SdlInputBoxLayout layout;
  std::vector<std::string> messageLines;
  SdlEditLine line;
  std::string composition;  // the input method's text not yet committed, shown at the caret
  int compositionCaret = 0;  // characters into the composition
  int scroll = 0;            // pixels of the line scrolled off at the left
  bool caretShown = true;
  uint32_t blinkAt = 0;      // SDL_GetTicks time of the next blink
  bool selecting = false;    // the left button went down in the edit line
  bool buttonHeld = false, buttonPushed = false;  // pressed on OK; and the mouse still over it
  SDL_Rect inputRect{-1, -1, 0, 0};  // last given to SDL_SetTextInputRect
  bool dirty = true;
  bool done = false;
  // Window events of the engine's windows, put back in the queue when the box ends: the latest
  // of each kind per window, in the order they came.
  std::vector<SDL_Event> setAside;
};

int Edge(const Box& box) { return std::max(1, int(std::lround(box.scale))); }

// The inside of the edit line, where its text goes.
SDL_Rect FieldInside(const Box& box) {
  const SDL_Rect& f = box.layout.field;
  const int e = 2 * Edge(box);
  return SDL_Rect{f.x + e, f.y + e, std::max(0, f.w - 2 * e), std::max(0, f.h - 2 * e)};
}
int TextPad(const Box& box) { return Edge(box); }

bool Inside(const SDL_Rect& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// A part of the canvas as a canvas of its own, so that drawing into it is clipped to it.
SdlCanvas Part(const SdlCanvas& canvas, const SDL_Rect& r) {
  const int x = std::clamp(r.x, 0, canvas.width), y = std::clamp(r.y, 0, canvas.height);
  return SdlCanvas{canvas.pixels + size_t(y) * size_t(canvas.stride) + size_t(x) * 4,
                   std::clamp(r.x + r.w, x, canvas.width) - x, std::clamp(r.y + r.h, y, canvas.height) - y,
                   canvas.stride};
}

// Two-colour frames of width e: top and left in one colour, bottom and right in the other.
void Frame(const SdlCanvas& c, const SDL_Rect& r, int e, uint32_t topLeft, uint32_t bottomRight) {
  SdlMenuFillRect(c, r.x, r.y, r.w, e, topLeft);
  SdlMenuFillRect(c, r.x, r.y, e, r.h, topLeft);
  SdlMenuFillRect(c, r.x, r.y + r.h - e, r.w, e, bottomRight);
  SdlMenuFillRect(c, r.x + r.w - e, r.y, e, r.h, bottomRight);
}

SDL_Rect Shrink(const SDL_Rect& r, int by) {
  return SDL_Rect{r.x + by, r.y + by, std::max(0, r.w - 2 * by), std::max(0, r.h - 2 * by)};
}

void DrawMessage(const Box& box, const SdlCanvas& canvas) {
  const SDL_Rect& r = box.layout.message;
  const SdlCanvas part = Part(canvas, r);
  const int lineHeight = SdlGetFontMetrics(box.layout.font).height;
  for (size_t i = 0; i < box.messageLines.size(); ++i) {
    const std::string& text = box.messageLines[i];
    const int width = SdlTextWidth(box.layout.font, text);
    SdlDrawText(part, box.layout.font, (r.w - width) / 2, int(i) * lineHeight, text, kText);
  }
}

// The line as it shows: the text with the composition at the caret, in runs of one look.
struct Run {
  std::string text;
  bool selected, composing;
};

std::vector<Run> Runs(const Box& box) {
  const SdlEditLine& l = box.line;
  const size_t from = std::min(l.caret, l.anchor), to = std::max(l.caret, l.anchor);
  std::vector<Run> runs;
  auto add = [&](size_t a, size_t b, bool selected) {
    if (a < b) runs.push_back(Run{l.text.substr(a, b - a), selected, false});
  };
  auto compose = [&] {
    if (!box.composition.empty()) runs.push_back(Run{box.composition, false, true});
  };
  add(0, from, false);
  if (l.caret == from) compose();
  add(from, to, true);
  if (l.caret != from) compose();
  add(to, l.text.size(), false);
  return runs;
}

// Where a point `characters` into the composition is from the start of the line's text, in
// pixels; the caret is compositionCaret characters in.
int OffsetInComposition(const Box& box, int characters) {
  const std::string before = box.line.text.substr(0, box.line.caret);
  size_t at = 0;
  for (int i = 0; i < characters && at < box.composition.size(); ++i)
    SdlNextCodepoint(box.composition, &at);
  return SdlTextWidth(box.layout.font, before + box.composition.substr(0, at));
}
int CaretOffset(const Box& box) { return OffsetInComposition(box, box.compositionCaret); }

// Keeps the caret inside the visible part of the line, and the composition's end as well where
// both fit.
void ScrollToCaret(Box* box) {
  const int visible = std::max(0, FieldInside(*box).w - 2 * TextPad(*box) - Edge(*box));
  for (int offset : {OffsetInComposition(*box, INT32_MAX), CaretOffset(*box)}) {
    if (offset < box->scroll) box->scroll = offset;
    if (offset > box->scroll + visible) box->scroll = offset - visible;
  }
  // No blank at the end while text is hidden at the start.
  const int whole = SdlTextWidth(box->layout.font, box->line.text + box->composition) + Edge(*box);
  box->scroll = std::clamp(box->scroll, 0, std::max(0, whole - visible));
}

void DrawField(const Box& box, const SdlCanvas& canvas) {
  const int e = Edge(box);
  const SDL_Rect inside = FieldInside(box);
  Frame(canvas, box.layout.field, e, kShadow, kWindow);
  Frame(canvas, Shrink(box.layout.field, e), e, kDarkShadow, kLight);
  SdlMenuFillRect(canvas, inside.x, inside.y, inside.w, inside.h, kWindow);
  const SdlCanvas part = Part(canvas, inside);
  const SdlFontMetrics metrics = SdlGetFontMetrics(box.layout.font);
  const int top = (inside.h - metrics.height) / 2;
  int x = TextPad(box) - box.scroll;
  for (const Run& run : Runs(box)) {
    const int width = SdlTextWidth(box.layout.font, run.text);
    if (run.selected) SdlMenuFillRect(part, x, top, width, metrics.height, kHighlight);
    SdlDrawText(part, box.layout.font, x, top, run.text, run.selected ? kHighlightText : kText);
    if (run.composing) SdlMenuFillRect(part, x, top + metrics.ascent + e, width, e, kText);
    x += width;
  }
  if (box.caretShown)
    SdlMenuFillRect(part, TextPad(box) - box.scroll + CaretOffset(box), top, e, metrics.height, kText);
}

// The default push button: a dark outline around raised (or, held down, flat) edges.
void DrawButton(const Box& box, const SdlCanvas& canvas) {
  const int e = Edge(box);
  const SDL_Rect& r = box.layout.button;
  SdlMenuFillRect(canvas, r.x, r.y, r.w, r.h, kFace);
  Frame(canvas, r, e, kText, kText);
  if (box.buttonPushed) {
    Frame(canvas, Shrink(r, e), e, kShadow, kShadow);
  } else {
    Frame(canvas, Shrink(r, e), e, kWindow, kDarkShadow);
    Frame(canvas, Shrink(r, 2 * e), e, kLight, kShadow);
  }
  const SdlFontMetrics metrics = SdlGetFontMetrics(box.layout.font);
  const int shift = box.buttonPushed ? e : 0;
  const int width = SdlTextWidth(box.layout.font, "OK");
  SdlDrawText(canvas, box.layout.font, r.x + (r.w - width) / 2 + shift,
              r.y + (r.h - metrics.height) / 2 + shift, "OK", kText);
}

// Copies the pixels into the window surface, scaled when the surface is not the drawable's size.
void Show(SDL_Window* window, const SdlCanvas& canvas) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return;
  if (surface->w == canvas.width && surface->h == canvas.height) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_ConvertPixels(canvas.width, canvas.height, SDL_PIXELFORMAT_ARGB8888, canvas.pixels,
                      canvas.stride, surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  } else if (SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
                 canvas.pixels, canvas.width, canvas.height, 32, canvas.stride, SDL_PIXELFORMAT_ARGB8888)) {
    SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(picture, nullptr, surface, nullptr);
    SDL_FreeSurface(picture);
  }
  SDL_UpdateWindowSurface(window);
}

// Tells the input method where the caret is (window units), when it moved.
void PlaceInputMethod(Box* box) {
  const SDL_Rect& f = box->layout.field;
  const int x = FieldInside(*box).x + TextPad(*box) - box->scroll + CaretOffset(*box);
  SDL_Rect rect{int(x / box->scale), int(f.y / box->scale), 1, std::max(1, int(f.h / box->scale))};
  if (rect.x == box->inputRect.x && rect.y == box->inputRect.y && rect.h == box->inputRect.h) return;
  box->inputRect = rect;
  SDL_SetTextInputRect(&rect);
}

void Draw(Box* box) {
  box->dirty = false;
  ScrollToCaret(box);
  const int width = box->layout.width, height = box->layout.height;
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  const SdlCanvas canvas{pixels.data(), width, height, width * 4};
  SdlMenuFillRect(canvas, 0, 0, width, height, kFace);
  DrawMessage(*box, canvas);
  DrawField(*box, canvas);
  DrawButton(*box, canvas);
  Show(box->window, canvas);
  PlaceInputMethod(box);
}

// Something changed: the caret shows steadily for a moment.
void Changed(Box* box) {
  box->caretShown = true;
  box->blinkAt = SDL_GetTicks() + kBlinkMs;
  box->dirty = true;
}

// The clipboard's first line, in place of the selection.
void Paste(Box* box) {
  std::string text;
  if (!SdlGetClipboard(&text)) return;
  text = text.substr(0, text.find_first_of("\r\n"));
  SdlEditInsert(&box->line, text);
}

void HandleKey(Box* box, const SDL_KeyboardEvent& event) {
  // While the input method composes, keys are its own.
  if (!box->composition.empty()) return;
  const SDL_Keysym& key = event.keysym;
  const bool control = (key.mod & KMOD_CTRL) != 0;
  switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // Only a new press: Return still held from before the box opened repeats into it.
      if (!event.repeat) box->done = true;
      return;
    case SDLK_v:
      if (!control) return;
      Paste(box);
      break;
    case SDLK_c:
    case SDLK_x:
      if (!control || box->line.caret == box->line.anchor) return;
      SdlSetClipboard(SdlEditSelection(box->line));
      if (key.sym == SDLK_x) SdlEditDeleteSelection(&box->line);
      break;
    default:
      if (!SdlEditKey(&box->line, key.sym, key.mod)) return;
      break;
  }
  Changed(box);
}

void Compose(Box* box, const char* text, int start) {
  box->composition = text ? text : "";
  box->compositionCaret = std::max(0, start);
  Changed(box);
}

// The text boundary nearest to x (pixels of the window) in the edit line.
size_t BoundaryAt(const Box& box, int x) {
  const int offset = x - FieldInside(box).x - TextPad(box) + box.scroll;
  const std::string& text = box.line.text;
  int left = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    SdlNextCodepoint(text, &at);
    const int width = SdlTextWidth(box.layout.font, text.substr(start, at - start));
    if (offset < left + width / 2) return start;
    left += width;
  }
  return text.size();
}

void HandleMouse(Box* box, const SDL_Event& event) {
  if (event.type == SDL_MOUSEMOTION) {
    const int x = int(event.motion.x * box->scale), y = int(event.motion.y * box->scale);
    if (box->selecting) {
      box->line.caret = BoundaryAt(*box, x);
      Changed(box);
    }
    const bool pushed = box->buttonHeld && Inside(box->layout.button, x, y);
    if (pushed != box->buttonPushed) box->dirty = true;
    box->buttonPushed = pushed;
    return;
  }
  if (event.button.button != SDL_BUTTON_LEFT) return;
  const int x = int(event.button.x * box->scale), y = int(event.button.y * box->scale);
  if (event.type == SDL_MOUSEBUTTONDOWN) {
    if (Inside(box->layout.button, x, y)) {
      box->buttonHeld = box->buttonPushed = true;
    } else if (Inside(box->layout.field, x, y) && box->composition.empty()) {
      box->line.caret = box->line.anchor = BoundaryAt(*box, x);
      box->selecting = true;
      Changed(box);
    }
    box->dirty = true;
    return;
  }
  // A click on OK is a press and a release both on it.
  if (box->buttonHeld && Inside(box->layout.button, x, y)) box->done = true;
  box->buttonHeld = box->buttonPushed = box->selecting = false;
  box->dirty = true;
}

// A window event of one of the engine's windows: kept to be put back when the box ends (the
// latest of its kind for that window), except the close box: the owner of a modal box cannot be
// closed meanwhile. An exposed menu bar is drawn again at once, which queues nothing.
void SetAside(Box* box, const SDL_Event& event) {
  if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
  if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
    SDL_Window* native = SDL_GetWindowFromID(event.window.windowID);
    if (PlatWindow* window = native ? static_cast<PlatWindow*>(SDL_GetWindowData(native, "plat")) : nullptr)
      SdlDrawMenuBar(window);
  }
  auto& kept = box->setAside;
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [&event](const SDL_Event& e) {
                              return e.window.windowID == event.window.windowID &&
                                     e.window.event == event.window.event;
                            }),
             kept.end());
  kept.push_back(event);
}

// A release of a key or button held since before the box opened lets it go in the engine's
// state; named as the box's, the translation queues no message.
void Release(Box* box, SDL_Event event) {
  if (event.type == SDL_KEYUP) {
    event.key.windowID = box->windowId;
  } else {
    event.button.windowID = box->windowId;
  }
  SdlTranslateEvent(event);
}

void HandleEvent(Box* box, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN: HandleKey(box, event.key); return;
    case SDL_KEYUP: Release(box, event); return;
    case SDL_TEXTINPUT:
      if (SdlEditInsert(&box->line, event.text.text)) Changed(box);
      return;
    case SDL_TEXTEDITING: Compose(box, event.edit.text, event.edit.start); return;
#if SDL_VERSION_ATLEAST(2, 0, 22)
    case SDL_TEXTEDITING_EXT:
      Compose(box, event.editExt.text, event.editExt.start);
      SDL_free(event.editExt.text);
      return;
#endif
    case SDL_MOUSEBUTTONUP:
      Release(box, event);
      if (event.button.windowID == box->windowId) {
        HandleMouse(box, event);
      } else if (event.button.button == SDL_BUTTON_LEFT) {
        box->buttonHeld = box->buttonPushed = box->selecting = false;  // let go elsewhere
        box->dirty = true;
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.windowID == box->windowId) HandleMouse(box, event);
      return;
    case SDL_MOUSEMOTION:
      if (event.motion.windowID == box->windowId) HandleMouse(box, event);
      return;
    case SDL_WINDOWEVENT:
      // The box's own close box does nothing: only OK ends it.
      if (event.window.windowID != box->windowId) {
        SetAside(box, event);
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        box->dirty = true;
      }
      return;
    case SDL_DROPFILE:
    case SDL_DROPTEXT: SDL_free(event.drop.file); return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: SdlTranslateEvent(event); return;  // pad state, no messages
    default: return;  // the rest, SDL_QUIT among them, is the box's to ignore
  }
}

// The box's place on the desktop (window units): centred over the owner's client area and kept
// on the owner's monitor, or centred on the screen without an owner.
void Place(PlatWindow* owner, int width, int height, int* x, int* y) {
  *x = *y = int(SDL_WINDOWPOS_CENTERED);
  if (!owner || !owner->native) return;
  const double ownerScale = owner->pixelScale > 0 ? owner->pixelScale : 1.0;
  *x = owner->x + (int(owner->clientWidth / ownerScale) - width) / 2;
  *y = owner->y + (int(owner->clientHeight / ownerScale) - height) / 2;
  SDL_Rect bounds;
  const int display = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(owner->native));
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &bounds) != 0) return;
  *x = std::max(bounds.x, std::min(*x, bounds.x + bounds.w - width));
  *y = std::max(bounds.y, std::min(*y, bounds.y + bounds.h - height));
}

// Lays the box out for the window's real pixel scale and gives the window that size.
void Fit(Box* box) {
  int unitWidth = 0, unitHeight = 0, pixelWidth = 0, pixelHeight = 0;
  SDL_GetWindowSize(box->window, &unitWidth, &unitHeight);
  SDL_GetWindowSizeInPixels(box->window, &pixelWidth, &pixelHeight);
  const double scale = unitWidth > 0 && pixelWidth > 0 ? double(pixelWidth) / unitWidth : box->scale;
  if (std::fabs(scale - box->scale) < 0.01) return;
  box->scale = scale;
  box->layout = SdlLayoutInputBox(scale);
  SDL_SetWindowSize(box->window, std::max(1, int(std::lround(box->layout.width / scale))),
                    std::max(1, int(std::lround(box->layout.height / scale))));
}

// Makes the window, hidden, fitted, placed and modal for the owner, then shows it. The owner's
// native window is used under the window lock: a frames thread may replace it.
bool Open(Box* box, PlatWindow* owner, const std::string& caption) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  SDL_Window* ownerNative = nullptr;
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (owner && owner->native) {
    ownerNative = static_cast<SDL_Window*>(owner->native);
    box->scale = owner->pixelScale > 0 ? owner->pixelScale : 1.0;
    flags |= SDL_WINDOW_SKIP_TASKBAR;
    // A box of a window that stays on top (or covers the screen) must not open behind it.
    if ((owner->exStyle & WS_EX_TOPMOST) || owner->fullscreen) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  }
  box->layout = SdlLayoutInputBox(box->scale);
  const int width = std::max(1, int(std::lround(box->layout.width / box->scale)));
  const int height = std::max(1, int(std::lround(box->layout.height / box->scale)));
  int x = 0, y = 0;
  Place(ownerNative ? owner : nullptr, width, height, &x, &y);
  box->window = SDL_CreateWindow(caption.c_str(), x, y, width, height, flags);
  if (!box->window) {
    fprintf(stderr, "qalmir: cannot open the input box: %s\n", SDL_GetError());
    return false;
  }
  box->windowId = SDL_GetWindowID(box->window);
  Fit(box);
  // SDL may replace the native window when it first makes the window's surface (to draw it
  // through OpenGL), which would lose the owner: the surface is made first, while hidden.
  SDL_GetWindowSurface(box->window);
#if SDL_VERSION_ATLEAST(2, 0, 5)
  if (ownerNative) SDL_SetWindowModalFor(box->window, ownerNative);
#endif
  SDL_ShowWindow(box->window);
  SDL_RaiseWindow(box->window);
  return true;
}

// Runs the box until OK: events are taken as they come, the caret blinks, and the window is
// drawn again when something changed.
void Run(Box* box) {
  while (!box->done) {
    SdlPumpTray();
    const uint32_t now = SDL_GetTicks();
    const int wait = std::clamp(int(box->blinkAt - now), 1, 100);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, wait)) {
      HandleEvent(box, event);
      while (!box->done && SDL_PollEvent(&event)) HandleEvent(box, event);
    }
    if (int32_t(SDL_GetTicks() - box->blinkAt) >= 0) {
      box->caretShown = !box->caretShown;
      box->blinkAt = SDL_GetTicks() + kBlinkMs;
      box->dirty = true;
    }
    if (box->dirty && !box->done) Draw(box);
  }
}

// The message as the box shows it: carriage returns dropped, lines wrapped to the message's width.
std::vector<std::string> MessageLines(const SdlInputBoxLayout& layout, const std::string& message) {
  std::string text;
  for (char c : message)
    if (c != '\r') text += c;
  return SdlWrapText(layout.font, text, layout.message.w);
}

// Text input is on while the box is open, with whole compositions in one event; both go back as
// they were.
struct TextInputState {
  bool wasActive;
  std::string extendedHint;
  bool hadHint;
};

TextInputState StartTextInput() {
  TextInputState state{SDL_IsTextInputActive() == SDL_TRUE, "", false};
#if SDL_VERSION_ATLEAST(2, 0, 22)
  if (const char* hint = SDL_GetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT)) {
    state.extendedHint = hint;
    state.hadHint = true;
  }
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
#endif
  SDL_StartTextInput();
  return state;
}

void StopTextInput(const TextInputState& state) {
  if (!state.wasActive) SDL_StopTextInput();
#if SDL_VERSION_ATLEAST(2, 0, 22)
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, state.hadHint ? state.extendedHint.c_str() : "0");
#endif
}

// Puts the engine's window events kept while the box was open back in the queue, ahead of what
// is queued still (which came after them).
void GiveBackSetAside(std::vector<SDL_Event>& kept) {
  if (kept.empty()) return;
  std::vector<SDL_Event> queued(64);
  int got = 0;
  do {
    got = SDL_PeepEvents(queued.data(), int(queued.size()), SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (got > 0) kept.insert(kept.end(), queued.begin(), queued.begin() + got);
  } while (got == int(queued.size()));
  SDL_PeepEvents(kept.data(), int(kept.size()), SDL_ADDEVENT, 0, 0);
}

}  // namespace

int SdlInputBox(PlatWindow* owner, const std::string& caption, const std::string& message,
                const std::string& initial, int maxBytes, std::string* result) {
  Box box;
  if (!Open(&box, owner, caption)) return -1;
  box.messageLines = MessageLines(box.layout, message);
  // The line starts with the initial text, all of it selected: typing replaces it.
  box.line.maxBytes = maxBytes;
  SdlEditInsert(&box.line, initial);
  box.line.anchor = 0;
  Changed(&box);
  const TextInputState textInput = StartTextInput();
  Draw(&box);
  Run(&box);
  StopTextInput(textInput);
  SDL_DestroyWindow(box.window);
  GiveBackSetAside(box.setAside);
  *result = box.line.text;
  return 1;
}
