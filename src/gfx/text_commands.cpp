// text_commands.cpp: the script commands of text: TextStyle and TextStyleGet (the slots'
// settings), TextTarget, TextGet, TextValue and TextAppend (the text box and its message), and
// TextWait, which ends a page of a message and holds the thread until the reader has seen it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/layer_commands.h"
#include "gfx/layer_tree.h"
#include "gfx/text.h"
#include "gfx/text_commands.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/variables.h"

namespace {

// Each number selects a command's entry in the argument tables: it goes to FetchArgs, and with an
// argument id to gCommands.argName. It must match the slot the handler is bound to.
constexpr int kSlotStyle = 21, kSlotStyleGet = 22, kSlotWait = 64, kSlotTarget = 80,
              kSlotGet = 81, kSlotValue = 86, kSlotAppend = 91;
constexpr int kValueTextMax = 1024;
constexpr int kValueBufferLimit = 8190;   // TextValue: more than 8189 bytes held is refused
constexpr int kAppendBufferLimit = 8191;  // TextAppend: reaching 8191 bytes is refused

// The value of argument `id` after its assignment operator, kept within [low, high].
int64_t Operated(int id, int64_t current, int64_t low, int64_t high) {
  return OperatorValue(id, current, {true, true, low, high});
}

// The result argument (id 16 of TextStyleGet, 8 of TextGet) receives a number or a text.
int StoreInt(int resultId, int64_t value) {
  return StoreNumber(ArgPos(resultId), value) == 0 ? 0 : -1;
}

int StoreString(int resultId, const char* text) {
  return StoreText(ArgPos(resultId), text, strlen(text)) == 0 ? 0 : -1;
}

// An argument without a name yields an empty string, so the font check is never handed a null
// name.
const char* ArgName(int slot, int id) {
  const char* name = gCommands.argName[slot][id];
  return name ? name : "";
}

// The thread waits for the text box: the interpreter's text wait holds it until the message is
// shown and the reader went on.
int WaitForText() {
  gInterp.current->textWait = 1;
  return -1;
}

// The font is not copied, because drawing and measuring read it from the slot itself. Appended
// entries keep their own size, height, boldness and colours, but antialias and blend are read from
// the box when a character is drawn, so a change also reaches text still waiting. The box's
// initial bottom colour of -1 (same as the top) is replaced by the slot's real colour here.
void CopySlotToBox(const TextSlot& slot) {
  TextBox& box = gText.box;
  box.antialias = slot.antialias;
  box.blend = slot.blend;
  box.size = slot.size;
  box.height = slot.height;
  box.bold = slot.bold;
  box.topColour = slot.topColour;
  box.bottomColour = slot.bottomColour;
}

// Changes only the arguments given. The font number is checked before anything is stored, so a
// refused number leaves the whole slot as it was.
int ApplyStyle(TextSlot* slot) {
  if (ArgGiven(1)) {
    if (CheckFontNumber(ArgInt(1, 0), CommandName(kSlotStyle), ArgName(kSlotStyle, 1)) != 0)
      return -1;
    slot->font = int(ArgInt(1, 0));
  }
  if (ArgGiven(2)) {
    // Runs after the number, so when both are given an installed name wins.
    const int font = FindFontByName(ArgText(2));
    if (font > 0) slot->font = font;  // a name not installed changes nothing
  }
  if (ArgGiven(3)) slot->antialias = uint8_t(ArgInt(3, 1));
  if (ArgGiven(4)) slot->topColour = int32_t(Operated(4, slot->topColour, 0, 0xFFFFFF));
  if (ArgGiven(5)) slot->bottomColour = int32_t(Operated(5, slot->bottomColour, 0, 0xFFFFFF));
  if (ArgGiven(6)) slot->blend = uint8_t(Operated(6, slot->blend, 0, 1));
  // A size or height of 0 is accepted, and DrawGlyph then draws nothing.
  if (ArgGiven(7)) slot->size = int(Operated(7, slot->size, 0, 256));
  if (ArgGiven(8)) slot->height = int(Operated(8, slot->height, 0, 256));
  if (ArgGiven(9)) slot->bold = uint8_t(Operated(9, slot->bold, 0, 1));
  return 0;
}

// TextStyleGet's font selectors: the font of argument 0, else the current slot's, validated.
int SelectedFont(int* font) {
  *font = ArgGiven(0) ? int(ArgInt(0, 0)) : gText.slots[gText.current].font;
  if (ArgGiven(0) &&
      CheckFontNumber(ArgInt(0, 0), CommandName(kSlotStyleGet), ArgName(kSlotStyleGet, 0)) != 0)
    return -1;
  // Success guarantees that FontByNumber finds the font, so the caller may use its result without
  // a null test.
  return FontByNumber(*font) ? 0 : -1;
}

}  // namespace

int TextStyle() {
  if (FetchArgs(kSlotStyle) < 0) return -1;
  const int index = int(ArgInt(0, 0));
  // An index outside 0 to 7 selects slot 0, so such a command also restyles the text box.
  gText.current = index >= 0 && index < kTextSlotCount ? index : 0;
  TextSlot& slot = gText.slots[gText.current];
  const int result = ApplyStyle(&slot);
  if (gText.current == 0) CopySlotToBox(slot);
  gText.current = 0;  // the slot is chosen for this command only
  return result;
}

int TextStyleGet() {
  if (FetchArgs(kSlotStyleGet) < 0) return -1;
  const TextBox& box = gText.box;
  // One value is returned per call, and this order decides which: with 3 and 7 both given, 3
  // answers and 7 is ignored.
  static constexpr int kOrder[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 1, 11};
  for (int id : kOrder) {
    if (!ArgGiven(id)) continue;
    switch (id) {
      case 2: return StoreInt(16, box.antialias);
      case 3: return StoreInt(16, box.topColour);
      case 4: return StoreInt(16, box.bottomColour);
      case 5: return StoreInt(16, box.blend);
      case 6: return StoreInt(16, box.size);
      case 7: return StoreInt(16, box.height);
      case 8: return StoreInt(16, box.bold);
      case 10: return StoreInt(16, 0);
      // Measured with the box's size, height and boldness, but with the current slot's font, which
      // is slot 0's here.
      case 12: return StoreInt(16, MeasureChar(ArgText(15)).advance);
      case 13: return StoreInt(16, MeasureChar(ArgText(15)).inkHeight);
      default: break;
    }
    if (ArgInt(id, 0) != 1) continue;  // 9, 1 and 11 ask with the value 1
    if (id == 9) return StoreInt(16, FontCount());
    int font = 0;
    if (SelectedFont(&font) != 0) return -1;
    const InstalledFont* info = FontByNumber(font);
    return id == 1 ? StoreString(16, info->faceName.c_str()) : StoreInt(16, info->notJapanese);
  }
  return StoreInt(16, 0);
}

int TextTarget() {
  if (FetchArgs(kSlotTarget) < 0) return -1;
  TextBox& box = gText.box;
  if (ArgGiven(0)) {
    // An unknown layer ends the command before any other argument is applied.
    ObjectNode* node = FindNamedLayer(CommandName(kSlotTarget), ArgText(0), kPlainLayerLookup);
    if (!node) return -1;
    SetTextTarget(node);
  }
  if (ArgGiven(1)) box.pageMode = uint8_t(ArgInt(1, 1));
  for (int k = 0; k < kTextCodeCount; ++k) {
    // A code given as 0 switches that entry off, while one left out keeps its old value.
    if (ArgGiven(2 + k)) box.clickCodes[k] = ArgInt(2 + k, 0) ? int(ArgInt(2 + k, 0)) : kNoInputCode;
    if (ArgGiven(6 + k)) box.skipCodes[k] = ArgInt(6 + k, 0) ? int(ArgInt(6 + k, 0)) : kNoInputCode;
  }
  if (ArgGiven(10)) box.charDelay = int32_t(ArgInt(10, 0));
  static constexpr struct {
    int id;
    char kind;
  } kCodes[] = {{11, kKindNewLine}, {12, kKindNewPage}, {13, kKindNewLine2}, {14, kKindNewPage2}};
  // Only the new-line kinds store a height, since TypeMessage moves the pen down by it.
  for (const auto& code : kCodes)
    if (ArgInt(code.id, 0) == 1) AppendTextCode(code.kind, code.kind == kKindNewLine ||
                                                               code.kind == kKindNewLine2);
  bool wait = false;
  if (ArgInt(15, 0) == 1) {
    AppendTextCode(kKindStop, false);
    // Uses the page mode this same command may just have set. The wait itself is left to the end
    // so that arguments 16 to 19 still take effect.
    wait = box.pageMode != 0;
  }
  if (ArgInt(16, 0) == 1) {
    // Comes after the codes above, so codes appended by the same command are discarded too. The
    // pen stays where it was.
    box.resetRequest = true;
    ResetTextBox();
  }
  if (ArgGiven(17)) box.waitNewLine = uint8_t(ArgInt(17, 1));
  if (ArgGiven(18)) box.waitNewPage = uint8_t(ArgInt(18, 1));
  if (ArgGiven(19)) box.waitClick = uint8_t(ArgInt(19, 1));
  return wait ? WaitForText() : 0;
}

int TextGet() {
  if (FetchArgs(kSlotGet) < 0) return -1;
  const TextBox& box = gText.box;
  const int64_t values[8] = {0,          box.pageMode,    box.penX,        box.penY,
                             box.stopped, box.waitNewLine, box.waitNewPage, box.waitClick};
  // The lowest id given wins; with none given, nothing is stored.
  for (int id = 1; id <= 7; ++id)
    if (ArgGiven(id)) return StoreInt(8, values[id]);
  return 0;
}

int TextValue() {
  if (FetchArgs(kSlotValue) < 0) return -1;
  const int p = ArgPos(0);
  if (!p || !gArgs.exprPtr[p]) return 0;
  // The argument is evaluated here by its type: a real 2.5 becomes "2.500000", types 3 and 4 are
  // strings, and the rest are written as integers.
  const uint8_t* expr = gArgs.exprPtr[p];
  const uint32_t length = gArgs.exprLength[p];
  const int type = gArgs.typeByte[p];
  static char text[kValueBufferLimit + kValueTextMax];
  size_t bytes = 0;
  if (type == 2) {
    bytes = size_t(snprintf(text, sizeof text, "%f", EvalReal(expr, length, type)));
  } else if (type == 3 || type == 4) {
    bytes = EvalString(expr, length, type, text, sizeof text);
  } else {
    bytes = size_t(snprintf(text, sizeof text, "%" PRId64, EvalInt(expr, length, type)));
  }
  if (gEval.failed) return -1;
  // With 8000 bytes held, 189 more fit and 190 are refused. Tested before the length of the value,
  // so a full buffer is the error reported when both apply.
  if (int64_t(gText.box.textBytes) + int64_t(bytes) > kValueBufferLimit - 1) {
    ReportScriptError(kErrTextBufferFull, 1);
    return -1;
  }
  if (bytes > size_t(kValueTextMax)) {
    ReportScriptError(kErrTextValueTooLong, 1);
    return -1;
  }
  return AppendText(text, bytes, true, kValueBufferLimit);
}

int TextAppend() {
  if (FetchArgs(kSlotAppend) < 0) return -1;
  // Bytes are stored unchanged, control characters included; they remain characters, because
  // TypeMessage acts on an entry's kind and not on its bytes.
  return AppendText(ArgText(0), ArgTextLength(0), false, kAppendBufferLimit);
}

int TextWait() {
  ScriptThread* thread = gInterp.current;
  const uint8_t* record = CurrentRecordCount() > 0 ? CurrentRecords() : nullptr;
  thread->waitInfo1 = record ? LoadLe32(record) : 0;
  thread->waitInfo2 = record ? LoadLe32(record + 4) : 0;
  TextBox& box = gText.box;
  if (box.pageMode) {
    // The stop must come first: TypeMessage returns there, so the page is cleared only by a later
    // call, after the reader had time to see it.
    if (box.waitClick) AppendTextCode(kKindStop, false);
    if (box.waitNewLine) AppendTextCode(kKindNewLine, true);
    if (box.waitNewPage) AppendTextCode(kKindNewPage, false);
  } else {
    // Only the request is set; the message stays until ResetTextBox next runs.
    box.resetRequest = true;
  }
  // Draws nothing, but gives the typewriter an entry to pass even when all the wait options are
  // off.
  AppendTextCode(kKindNothing, false);
  return WaitForText();
}
