// text.h: text on layers. Eight text slots hold the settings characters are rasterised with (each
// with its own font cell); the one text box holds the message a script builds, and the
// typewriter writes it into the box's target layer a character at a time, with a delay per
// character and the Japanese line-breaking rules. The glyphs come from fonts.h, the pixels are
// written by text_draw.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/fonts.h"

struct ObjectNode;

constexpr int kTextSlotCount = 8;
constexpr int kTextBufferBytes = 8190;  // message bytes the box holds
constexpr int kTextCodeCount = 4;       // click codes and skip codes
constexpr int kNoInputCode = 1023;      // an unused click or skip code

struct TextSlot {
  int font = 0;  // font number; the default face once the fonts are listed
  int size = 20, height = 20;
  uint8_t bold = 0;
  uint8_t antialias = 1;
  uint8_t blend = 0;
  int32_t topColour = 0xFFFFFF, bottomColour = 0xFFFFFF;
  FontCell cell;  // the raster objects, kept while the settings they were made for stay
};

// Kind codes of the message entries.
enum : char {
  kKindOneByte = '1', kKindTwoByte = '2', kKindStop = 'C', kKindNothing = 'E',
  kKindNewPage = 'P', kKindNewPage2 = 'p', kKindNewLine = 'R', kKindNewLine2 = 'r',
};

struct TextBox {
  ObjectNode* target = nullptr;  // the layer receiving the text (its record's isTextTarget is 1)
  uint8_t pageMode = 1, waitNewLine = 1, waitNewPage = 1, waitClick = 1;
  int32_t charDelay = 0;  // ms per two-byte character; half for a one-byte one
  int penX = 0, penY = 0;
  bool stopped = false;         // a stop code was reached; a click passes it
  bool resetRequest = true;     // lets the next reset run
  bool restartTiming = false;   // the typewriter takes a new timing base
  bool skipping = false;        // the rest of the message is drawn at once
  bool drawnSinceReset = false; // the first character after a reset comes at once
  uint32_t timingBase = 0;
  // Copies of slot 0's settings (TextStyle on slot 0 overwrites them).
  uint8_t antialias = 1, blend = 0, bold = 0;
  int size = 20, height = 20;
  int32_t topColour = 0xFFFFFF, bottomColour = -1;
  int clickCodes[kTextCodeCount] = {1, 13, kNoInputCode, kNoInputCode};
  int skipCodes[kTextCodeCount] = {17, kNoInputCode, kNoInputCode, kNoInputCode};
  // The message: Shift-JIS bytes, and per entry its kind, where its bytes start and the settings
  // stored when it was appended.
  char text[kTextBufferBytes + 2] = {};
  int textBytes = 0;  // bytes held
  int count = 0;      // entries held
  int next = 0;       // the next entry to show
  char kind[kTextBufferBytes + 1] = {};
  int32_t bytePos[kTextBufferBytes + 1] = {};
  int16_t charSize[kTextBufferBytes + 1] = {};
  int16_t charHeight[kTextBufferBytes + 1] = {};
  uint8_t charBold[kTextBufferBytes + 1] = {};
  int32_t charTop[kTextBufferBytes + 1] = {};
  int32_t charBottom[kTextBufferBytes + 1] = {};
  int32_t charDelayMs[kTextBufferBytes + 1] = {};
};

struct TextState {
  TextSlot slots[kTextSlotCount];
  int current = 0;  // the slot characters are rasterised with (0 but inside TextStyle)
  TextBox box;
};
extern TextState gText;

// Start-up: lists the installed fonts, gives every slot the default face and resets the box.
void InitText();
// Releases the slots' raster objects and puts the slots and the box back to their start values.
void ResetText();

// Rasterises the first character of `text` (one byte, or two after a lead byte) with the
// current slot's font and draws it with its top-left corner at (x, y) of the layer of `node`:
// nine times, offset by (-t, 0, t) in both directions, when `thicken` t is not 0. Marks the
// layer in its parent. Returns the advance in pixels (0 when the font could not be used, after
// its report).
int DrawChar(const char* text, int32_t topColour, int32_t bottomColour, int size, int height,
             int bold, int antialias, int thicken, int x, int y, int blend, ObjectNode* node);
// Draws a string with the current slot's settings, each character at the pen, which moves on by
// its advance (y stays), thickened by `thicken` (see DrawChar). Returns the pen's x after the
// last character.
int DrawString(const char* text, size_t length, int x, int y, ObjectNode* node, int thicken = 0);
// The measures of the first character of `text` with the text box's settings.
GlyphMeasure MeasureChar(const char* text);

// Appends text to the box: each character with its kind, the stored settings of the box and
// its delay. `sanitize` turns one-byte characters below 32 or above 126 into spaces. Returns 0,
// or -1 after reporting 102000 when the buffer would reach its limit (`limit` bytes of text
// held after the append must stay below it); nothing is appended then.
int AppendText(const char* text, size_t length, bool sanitize, int limit);
// Appends a kind code (no text bytes). `withSize` stores the box's character size and height
// with it (a new line's height). False when the buffer is full.
bool AppendTextCode(char kind, bool withSize);
// Empties the message when the reset request is set, and clears the request.
void ResetTextBox();
// Sets the text box's target (clearing the old one's mark); null clears it.
void SetTextTarget(ObjectNode* node);
// A layer is being deleted: the box loses it as its target.
void ForgetTextTarget(ObjectNode* node);

// One step of the typewriter: draws what is due, then returns when it must wait for time or a
// stop, or when the message is done.
void TypeMessage();
// The box is revealing a message: it has a target, and entries to show or a stop to pass.
bool TextBoxRevealing();
// Everything appended has been shown and no stop is pending.
bool TextBoxDone();
