// layer_draw_internal.h: what the parts of LayerDraw share: the decoded instruction (DrawCall),
// the placing of results into the target layer, and the operations, each a function of the
// call that returns 0, or -1 after its error was reported.
#pragma once

#include <cstdint>

#include "core/object_tree.h"
#include "gfx/layer.h"

// Argument ids of LayerDraw.
enum : int {
  kDrawSource = 0, kDrawDest = 1, kDrawMask = 2, kDrawParam = 4, kDrawText = 5,
  kDrawX1 = 6, kDrawY1 = 7, kDrawX2 = 8, kDrawY2 = 9, kDrawOutWidth = 10, kDrawOutHeight = 11,
  kDrawSx1 = 12, kDrawSy1 = 13, kDrawSx2 = 14, kDrawSy2 = 15, kDrawOutWidth100 = 16,
  kDrawOutHeight100 = 17,
};

struct DrawCall {
  const char* command = "";  // the command's name, for reports
  ObjectNode* sourceNode = nullptr;  // S (argument 0): always a layer with a record
  Layer* source = nullptr;
  ObjectNode* destNode = nullptr;  // D (argument 1), or null
  Layer* dest = nullptr;
  ObjectNode* maskNode = nullptr;  // M (argument 2), or null
  Layer* mask = nullptr;
  // Argument 1 or 2 was given: the operation runs "with destination". The result goes to D;
  // with only argument 2 given, D is null and the operations that need D refuse.
  bool withDestination = false;
  int selector = -1;           // the argument id that chose the operation
  int64_t selectorValue = 0;   // its value
  int64_t p = 0;               // argument 4 (0 when absent)
  // The rectangle (arguments 6..9, corners inclusive; defaults 0, 0, width - 1, height - 1 of
  // S), clamped to S's picture for every operation but stretching and the selectors 28..34.
  int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool rectangleGiven = false;  // any of arguments 6..9 present
  // Stretching: the source rectangle in hundredths of a pixel (arguments 12..15, defaults the
  // rectangle times 100) and the output size in hundredths (16, 17; defaults 10, 11 times 100).
  int64_t sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
  int64_t outWidth100 = 0, outHeight100 = 0;
};

// The layer a result goes to: D with a destination, S without one.
Layer* TargetLayer(const DrawCall& call);
ObjectNode* TargetNode(const DrawCall& call);

// A zero-filled picture, or null after reporting 104030.
uint32_t* NewDrawPicture(int width, int height);
// A new picture holding the rectangle of S (x1..x2, y1..y2 as clamped), or null after 104030.
uint32_t* CopySourceRectangle(const DrawCall& call, int* width, int* height);
// Makes `pixels` (width x height, from NewDrawPicture or CopySourceRectangle; ownership passes)
// the target's picture: the old one is freed unless it is the same buffer, the size is set,
// with a destination D's hasAlpha becomes S's, and the target is marked in its parent.
void InstallDrawResult(DrawCall* call, uint32_t* pixels, int width, int height);
// The picture an operation that works on the whole picture with the rectangle processed
// (threshold, fills) changes: with a destination, D is given a copy of S's whole picture (and
// S's hasAlpha) first; without one, S's own. Null after 104030. Mark the target afterwards.
uint32_t* WholePictureTarget(DrawCall* call);

// ---------------------------------------------------------------------------------------------
// The operations, by selector (layer_draw_filters.cpp)

int DrawSaturation(DrawCall* call);      // 25
int DrawColourBalance(DrawCall* call);   // 26
int DrawSepia(DrawCall* call);           // 27
int DrawTrim(DrawCall* call);            // 33
int DrawMargins(DrawCall* call);         // 34
int DrawBrightness(DrawCall* call);      // 35
int DrawThreshold(DrawCall* call);       // 36
int DrawFlipVertical(DrawCall* call);    // 37
int DrawFlipHorizontal(DrawCall* call);  // 38
int DrawMosaic(DrawCall* call);          // 39
int DrawBlur(DrawCall* call);            // 40
int DrawShuffle(DrawCall* call);         // 41
int DrawNegative(DrawCall* call);        // 42
int DrawFillColour(DrawCall* call);      // 43
int DrawSetAlpha(DrawCall* call);        // 44
int DrawFillPixel(DrawCall* call);       // 45
int DrawCopyAll(DrawCall* call);         // 48
int DrawCopy(DrawCall* call);            // 49

// (layer_draw_stretch.cpp)
int DrawStretchNearest(DrawCall* call);   // 18
int DrawStretchBilinear(DrawCall* call);  // 19
int DrawStretchCubic(DrawCall* call);     // 20
int DrawStretchAverage(DrawCall* call);   // 21 (values 1..4)
int DrawStretchSinc(DrawCall* call);      // 22
int DrawRotate(DrawCall* call);           // 23 (values 1, 2)

// (layer_draw.cpp)
int DrawPaste(DrawCall* call);              // 28
int DrawPasteKeepOpacity(DrawCall* call);   // 29
int DrawPasteMasked(DrawCall* call);        // 30
int DrawDifference(DrawCall* call);         // 31
int DrawIntersection(DrawCall* call);       // 32
int DrawExchange(DrawCall* call);           // 50
int DrawExchangeAll(DrawCall* call);        // 51
int DrawBuildTiles(DrawCall* call);         // 52
