// text.cpp: the text slots, the text box's message and the typewriter. A character is
// rasterised into the current slot's font cell and drawn by DrawGlyph; the typewriter walks the
// message entries, waiting each character's delay (late frames catch up), and breaks lines by
// the rules for Japanese text before drawing a character.
#include "gfx/text.h"

#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "gfx/layer.h"
#include "gfx/layer_tree.h"
#include "gfx/text_draw.h"
#include "platform/platform.h"

TextState gText;

namespace {

// Two-byte characters that may not begin a line: kept at the end of a full line instead.
const uint16_t kNoLineStart[] = {
    0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82E1, 0x82E3, 0x82E5, 0x82C1,  // ぁぃぅぇぉゃゅょっ
    0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,  // ァィゥェォャュョッ
    0x8142, 0x8141, 0x8176, 0x8178, 0x816A,                                  // 。、」』）
};
// Opening brackets: moved to the next line when fewer than four characters fit.
const uint16_t kOpeningBrackets[] = {0x8175, 0x8177, 0x8169};  // 「『（
constexpr uint16_t kExclamation = 0x8149, kQuestion = 0x8148;   // ！？

uint16_t TwoByteCode(const char* p) {
  return uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1]));
}

template <size_t N>
bool OneOf(uint16_t code, const uint16_t (&list)[N]) {
  for (uint16_t c : list)
    if (c == code) return true;
  return false;
}

void ResetSlot(TextSlot* slot) {
  ReleaseFontCell(&slot->cell);
  *slot = TextSlot();
  slot->font = DefaultFontNumber();
}

Layer* TargetLayer() { return gText.box.target ? LayerOf(gText.box.target) : nullptr; }

const char* EntryText(int index) { return gText.box.text + gText.box.bytePos[index]; }

// The height the page check uses for entry d + 1: the next entry's, or d's own at the end.
int NextHeight(int d) {
  const TextBox& box = gText.box;
  return d + 1 < box.count ? box.charHeight[d + 1] : box.charHeight[d];
}

bool PageFull(int d, const Layer* target) {
  return gText.box.penY + NextHeight(d) + 2 >= target->height;
}

// Draws entry d at the pen with its stored settings and moves the pen by its advance.
void DrawEntry(int d) {
  TextBox& box = gText.box;
  box.penX += DrawChar(EntryText(d), box.charTop[d], box.charBottom[d], box.charSize[d],
                       box.charHeight[d], box.charBold[d], box.antialias, 0, box.penX, box.penY,
                       box.blend, box.target);
}

// A new line before entry d: the pen goes home on the next line. False when the page is then
// full (the character is not drawn).
bool NewLine(int d, const Layer* target) {
  TextBox& box = gText.box;
  box.penX = 0;
  box.penY += box.charHeight[d];
  return !PageFull(d, target);
}

// Places and draws the character entry d (the line-breaking rules); returns the entries used.
int PlaceCharacter(int d, const Layer* target) {
  TextBox& box = gText.box;
  const int w = box.charSize[d];
  const int g = box.penX + 2;
  const bool twoByte = box.kind[d] == kKindTwoByte;
  // A full page draws nothing more; the entries are passed over one by one (codes still act).
  if (PageFull(d, target)) return 1;
  if (g + w >= target->width) {
    if (NewLine(d, target)) DrawEntry(d);
    return 1;
  }
  if (g + 2 * w < target->width) {
    if (g + 4 * w < target->width || !twoByte) {
      DrawEntry(d);
      return 1;
    }
    const uint16_t code = TwoByteCode(EntryText(d));
    if (code == kExclamation && d + 1 < box.count && box.kind[d + 1] == kKindTwoByte &&
        TwoByteCode(EntryText(d + 1)) == kQuestion) {
      // "！？" stays together on this line, both with the first one's settings.
      for (int k = 0; k < 2; ++k)
        box.penX += DrawChar(EntryText(d + k), box.charTop[d], box.charBottom[d], box.charSize[d],
                             box.charHeight[d], box.charBold[d], box.antialias, 0, box.penX,
                             box.penY, box.blend, box.target);
      return 2;
    }
    if (OneOf(code, kOpeningBrackets)) {
      if (NewLine(d, target)) DrawEntry(d);
      return 1;
    }
    DrawEntry(d);
    return 1;
  }
  // Room for exactly one more character.
  if (twoByte && OneOf(TwoByteCode(EntryText(d)), kNoLineStart)) {
    DrawEntry(d);
  } else if (NewLine(d, target)) {
    DrawEntry(d);
  }
  return 1;
}

void ClearTarget(Layer* target) {
  if (target->pixels)
    memset(target->pixels, 0, size_t(target->width) * size_t(target->height) * 4);
  gText.box.penX = gText.box.penY = 0;
}

// Stores one entry with the box's current settings; false when the arrays are full.
bool PutEntry(char kind, int bytePos, int32_t delay) {
  TextBox& box = gText.box;
  if (box.count >= kTextBufferBytes) return false;
  const int i = box.count++;
  box.kind[i] = kind;
  box.bytePos[i] = bytePos;
  box.charSize[i] = int16_t(box.size);
  box.charHeight[i] = int16_t(box.height);
  box.charBold[i] = box.bold;
  box.charTop[i] = box.topColour;
  box.charBottom[i] = box.bottomColour;
  box.charDelayMs[i] = delay;
  return true;
}

}  // namespace

void InitText() {
  BuildFontInventory();
  ResetText();
}

void ResetText() {
  for (TextSlot& slot : gText.slots) ResetSlot(&slot);
  gText.current = 0;
  if (Layer* old = TargetLayer()) old->isTextTarget = 0;
  gText.box = TextBox();
  ResetTextBox();  // the box's creation resets it once
}

int DrawChar(const char* text, int32_t topColour, int32_t bottomColour, int size, int height,
             int bold, int antialias, int thicken, int x, int y, int blend, ObjectNode* node) {
  TextSlot& slot = gText.slots[gText.current];
  GlyphMeasure measure = {0, 0};
  if (RasteriseChar(&slot.cell, slot.font, text, size, height, bold, antialias, &measure) != 0)
    return 0;
  Layer* layer = LayerOf(node);
  if (!layer) return measure.advance;
  const GlyphBitmap glyph = {slot.cell.bits, slot.cell.side, size_t(slot.cell.stride)};
  const GlyphStyle style = {topColour, bottomColour, size, height, antialias == 1, blend != 0};
  if (thicken == 0) {
    DrawGlyph(layer, glyph, style, x, y);
  } else {
    for (int dy : {thicken, 0, -thicken})
      for (int dx : {thicken, 0, -thicken}) DrawGlyph(layer, glyph, style, x + dx, y + dy);
  }
  MarkInParent(node);
  return measure.advance;
}

int DrawString(const char* text, size_t length, int x, int y, ObjectNode* node, int thicken) {
  const TextSlot& slot = gText.slots[gText.current];
  for (size_t at = 0; at < length;) {
    x += DrawChar(text + at, slot.topColour, slot.bottomColour, slot.size, slot.height, slot.bold,
                  slot.antialias, thicken, x, y, slot.blend, node);
    at += IsSjisLeadByte(uint8_t(text[at])) && at + 1 < length ? 2 : 1;
  }
  return x;
}

GlyphMeasure MeasureChar(const char* text) {
  const TextBox& box = gText.box;
  TextSlot& slot = gText.slots[gText.current];
  GlyphMeasure measure = {0, 0};
  RasteriseChar(&slot.cell, slot.font, text, box.size, box.height, box.bold, box.antialias,
                &measure);
  return measure;
}

int AppendText(const char* text, size_t length, bool sanitize, int limit) {
  TextBox& box = gText.box;
  if (int64_t(box.textBytes) + int64_t(length) >= limit) {
    ReportScriptError(kErrTextBufferFull, 1);
    return -1;
  }
  size_t at = 0;
  while (at < length) {
    const bool twoByte = IsSjisLeadByte(uint8_t(text[at])) && at + 1 < length;
    const int bytes = twoByte ? 2 : 1;
    const int32_t delay = twoByte ? box.charDelay : box.charDelay / 2;
    if (!PutEntry(twoByte ? kKindTwoByte : kKindOneByte, box.textBytes, delay)) break;
    char* out = box.text + box.textBytes;
    memcpy(out, text + at, size_t(bytes));
    if (sanitize && !twoByte && (uint8_t(out[0]) < 32 || uint8_t(out[0]) > 126)) out[0] = ' ';
    box.textBytes += bytes;
    at += size_t(bytes);
  }
  box.text[box.textBytes] = '\0';
  return 0;
}

bool AppendTextCode(char kind, bool withSize) {
  TextBox& box = gText.box;
  if (!PutEntry(kind, box.textBytes, 0)) return false;
  if (!withSize) box.charSize[box.count - 1] = box.charHeight[box.count - 1] = 0;
  return true;
}

void ResetTextBox() {
  TextBox& box = gText.box;
  if (!box.resetRequest) return;
  box.resetRequest = false;
  box.textBytes = box.count = box.next = 0;
  box.text[0] = '\0';
  box.restartTiming = true;
  box.drawnSinceReset = false;
}

void SetTextTarget(ObjectNode* node) {
  if (Layer* old = TargetLayer()) old->isTextTarget = 0;
  gText.box.target = node;
  if (Layer* layer = TargetLayer()) layer->isTextTarget = 1;
}

void ForgetTextTarget(ObjectNode* node) {
  if (gText.box.target == node) gText.box.target = nullptr;
}

bool TextBoxRevealing() {
  const TextBox& box = gText.box;
  return TargetLayer() && (box.next < box.count || box.stopped);
}

bool TextBoxDone() { return gText.box.next >= gText.box.count && !gText.box.stopped; }

void TypeMessage() {
  TextBox& box = gText.box;
  Layer* target = TargetLayer();
  if (!target) return;
  while (box.next < box.count) {
    const uint32_t now = PlatTimeMs();
    if (box.restartTiming) {
      box.restartTiming = false;
      box.timingBase = now;
    }
    const int d = box.next;
    switch (box.kind[d]) {
      case kKindOneByte:
      case kKindTwoByte:
        if (!box.skipping && box.drawnSinceReset) {
          if (now - box.timingBase < uint32_t(box.charDelayMs[d])) return;
          box.timingBase += uint32_t(box.charDelayMs[d]);
        }
        box.drawnSinceReset = true;
        box.next += PlaceCharacter(d, target);
        break;
      case kKindStop:
        box.stopped = true;
        box.skipping = false;
        ++box.next;
        return;
      case kKindNothing:
        ++box.next;
        break;
      case kKindNewPage:
      case kKindNewPage2:
        ClearTarget(target);
        MarkInParent(box.target);
        ++box.next;
        break;
      case kKindNewLine:
      case kKindNewLine2:
        box.penX = 0;
        box.penY += box.charHeight[d];
        ++box.next;
        break;
      default:
        ++box.next;  // reported once, not every frame
        ReportScriptError(kErrTextKind, 1);
        return;
    }
  }
  box.skipping = false;
}
