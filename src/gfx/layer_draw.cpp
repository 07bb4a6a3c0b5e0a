// layer_draw.cpp: LayerDraw itself: the instruction decoded into a DrawCall, the selector table
// that picks the operation and checks its conditions, the placing of results into the target
// layer, and the operations between two layers (pasting, comparisons, exchange), text and
// renderer tiles.
#include "gfx/layer_draw.h"

#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_draw_internal.h"
#include "gfx/layer_tiles.h"
#include "gfx/layer_tree.h"
#include "gfx/pixel_tables.h"
#include "gfx/primitives.h"
#include "gfx/text.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"

// ---------------------------------------------------------------------------------------------
// Results

Layer* TargetLayer(const DrawCall& call) { return call.dest ? call.dest : call.source; }

ObjectNode* TargetNode(const DrawCall& call) { return call.dest ? call.destNode : call.sourceNode; }

uint32_t* NewDrawPicture(int width, int height) {
  uint32_t* pixels = width > 0 && height > 0 ? AllocPixels(width, height) : nullptr;
  if (!pixels) ReportScriptError(kErrFileOutOfMemory, 1, "");
  return pixels;
}

uint32_t* CopySourceRectangle(const DrawCall& call, int* width, int* height) {
  const Layer* s = call.source;
  const int w = int(call.x2 - call.x1 + 1), h = int(call.y2 - call.y1 + 1);
  if (!s->pixels || w <= 0 || h <= 0) {
    *width = *height = 0;
    return nullptr;
  }
  uint32_t* pixels = NewDrawPicture(w, h);
  if (!pixels) return nullptr;
  const uint32_t* from = s->pixels + size_t(call.y1) * size_t(s->width) + size_t(call.x1);
  for (int y = 0; y < h; ++y)
    gPrimitives.slots.copy_bytes(reinterpret_cast<uint8_t*>(pixels + size_t(y) * size_t(w)),
                                 reinterpret_cast<const uint8_t*>(from + size_t(y) * size_t(s->width)),
                                 size_t(w) * 4);
  *width = w;
  *height = h;
  return pixels;
}

void InstallDrawResult(DrawCall* call, uint32_t* pixels, int width, int height) {
  Layer* target = TargetLayer(*call);
  ObjectNode* node = TargetNode(*call);
  MarkInParent(node);  // the old extent
  if (target->pixels != pixels) FreePixels(target->pixels);
  target->pixels = pixels;
  target->width = width;
  target->height = height;
  if (call->dest) call->dest->hasAlpha = call->source->hasAlpha;
  MarkInParent(node);
}

uint32_t* WholePictureTarget(DrawCall* call) {
  if (!call->dest) return call->source->pixels;
  const Layer* s = call->source;
  if (!s->pixels) return nullptr;
  uint32_t* copy = NewDrawPicture(s->width, s->height);
  if (!copy) return nullptr;
  gPrimitives.slots.copy_bytes(reinterpret_cast<uint8_t*>(copy),
                               reinterpret_cast<const uint8_t*>(s->pixels),
                               size_t(s->width) * size_t(s->height) * 4);
  InstallDrawResult(call, copy, s->width, s->height);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Placing S on D (selectors 28..32)

namespace {

// The part of D that S covers when its top-left pixel is at (x1, y1) of D: D's columns
// [left, right) and rows [top, bottom), and S's pixel under D's (left, top).
struct Overlap {
  int left = 0, top = 0, right = 0, bottom = 0;
  int sourceX = 0, sourceY = 0;
  bool empty() const { return left >= right || top >= bottom; }
};

Overlap OverlapOf(const DrawCall& call, const Layer* s, const Layer* d) {
  Overlap o;
  const int64_t left = call.x1 > 0 ? call.x1 : 0, top = call.y1 > 0 ? call.y1 : 0;
  const int64_t right = call.x1 + s->width < d->width ? call.x1 + s->width : d->width;
  const int64_t bottom = call.y1 + s->height < d->height ? call.y1 + s->height : d->height;
  if (left >= right || top >= bottom) return o;
  o.left = int(left), o.top = int(top), o.right = int(right), o.bottom = int(bottom);
  o.sourceX = int(left - call.x1);
  o.sourceY = int(top - call.y1);
  return o;
}

uint8_t* DestRow(const Layer* d, const Overlap& o, int row) {
  return reinterpret_cast<uint8_t*>(d->pixels + size_t(o.top + row) * size_t(d->width) + size_t(o.left));
}
const uint8_t* SourceRow(const Layer* s, const Overlap& o, int row) {
  return reinterpret_cast<const uint8_t*>(s->pixels + size_t(o.sourceY + row) * size_t(s->width) +
                                          size_t(o.sourceX));
}

// Runs `rowFn(dst, src, bytes, row)` over the overlap of S on D and marks D; false when nothing
// could be drawn (no picture on either side, or no overlap).
template <typename RowFn>
bool PlaceRows(DrawCall* call, RowFn rowFn) {
  const Layer* s = call->source;
  Layer* d = call->dest;
  if (!s->pixels || !d->pixels) return false;
  const Overlap o = OverlapOf(*call, s, d);
  if (o.empty()) return false;
  const size_t bytes = size_t(o.right - o.left) * 4;
  for (int row = 0; row < o.bottom - o.top; ++row) rowFn(DestRow(d, o, row), SourceRow(s, o, row), bytes, row);
  MarkInParent(call->destNode);
  return true;
}

}  // namespace

int DrawPaste(DrawCall* call) {
  const int opacity = call->source->opacity;
  if (opacity <= 0) return 0;
  const PrimitiveSet& p = gPrimitives.slots;
  const bool drawn = PlaceRows(call, [&](uint8_t* dst, const uint8_t* src, size_t n, int) {
    if (opacity >= 256) {
      p.over_alpha(dst, src, n);
    } else {
      p.over_alpha_opacity(dst, src, opacity, n);
    }
  });
  if (drawn) call->dest->hasAlpha = 1;
  return 0;
}

int DrawPasteKeepOpacity(DrawCall* call) {
  const int sourceOpacity = call->source->opacity, destOpacity = call->dest->opacity;
  const PrimitiveSet& p = gPrimitives.slots;
  call->dest->hasAlpha = 1;
  PlaceRows(call, [&](uint8_t* dst, const uint8_t* src, size_t n, int) {
    if (sourceOpacity < 256) {
      p.over_alpha_faded_opacity(dst, src, destOpacity, sourceOpacity < 0 ? 0 : sourceOpacity, n);
    } else {
      p.over_alpha_faded(dst, src, destOpacity, n);
    }
  });
  return 0;
}

int DrawPasteMasked(DrawCall* call) {
  const Layer* m = call->mask;
  call->dest->hasAlpha = 1;
  if (!m || !m->pixels) return 0;
  // The mask lies over S pixel for pixel: only where both have pixels is anything drawn.
  const int64_t level = call->p + 1 < 256 ? (call->p + 1 < 0 ? 0 : call->p + 1) : 256;
  FillMaskWeights(gPixelTables.mask_weight, int(level), 256, 256);
  const Overlap o = OverlapOf(*call, call->source, call->dest);
  PlaceRows(call, [&](uint8_t* dst, const uint8_t* src, size_t n, int row) {
    const int maskY = o.sourceY + row;
    if (maskY >= m->height || o.sourceX >= m->width) return;
    const size_t maskBytes = size_t(m->width - o.sourceX) * 4;
    const uint8_t* maskRow =
        reinterpret_cast<const uint8_t*>(m->pixels + size_t(maskY) * size_t(m->width) + size_t(o.sourceX));
    gPrimitives.slots.blend_mask(dst, src, maskRow, int(level), 256, n < maskBytes ? n : maskBytes);
  });
  return 0;
}

int DrawDifference(DrawCall* call) {
  call->dest->hasAlpha = 1;
  PlaceRows(call, [](uint8_t* dst, const uint8_t* src, size_t n, int) {
    auto* d = reinterpret_cast<uint32_t*>(dst);
    const auto* s = reinterpret_cast<const uint32_t*>(src);
    for (size_t i = 0; i < n / 4; ++i) d[i] = d[i] == s[i] ? 0 : s[i];
  });
  return 0;
}

int DrawIntersection(DrawCall* call) {
  call->dest->hasAlpha = 1;
  PlaceRows(call, [](uint8_t* dst, const uint8_t* src, size_t n, int) {
    auto* d = reinterpret_cast<uint32_t*>(dst);
    const auto* s = reinterpret_cast<const uint32_t*>(src);
    for (size_t i = 0; i < n / 4; ++i)
      if (d[i] != s[i]) d[i] = 0;
  });
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Exchange and tiles

namespace {

template <typename T>
void Swap(T* a, T* b) {
  T kept = *a;
  *a = *b;
  *b = kept;
}

int ExchangeLayers(DrawCall* call, bool drawingProperties) {
  ObjectNode* a = call->sourceNode;
  ObjectNode* b = call->destNode;
  MarkInParent(a);
  MarkInParent(b);
  Swap(&a->name, &b->name);
  Swap(&a->nameLength, &b->nameLength);
  Swap(&a->nameKey, &b->nameKey);
  Layer* s = call->source;
  Layer* d = call->dest;
  Swap(&s->x, &d->x);
  Swap(&s->y, &d->y);
  if (drawingProperties) {
    Swap(&s->visible, &d->visible);
    Swap(&s->opacity, &d->opacity);
    Swap(&s->maskLevel, &d->maskLevel);
    Swap(&s->maskSoftness, &d->maskSoftness);
    Swap(&s->blendMode, &d->blendMode);
  }
  MarkInParent(a);
  MarkInParent(b);
  return 0;
}

}  // namespace

int DrawExchange(DrawCall* call) { return ExchangeLayers(call, false); }
int DrawExchangeAll(DrawCall* call) { return ExchangeLayers(call, true); }

int DrawBuildTiles(DrawCall* call) {
  // Tiles are textures of the GPU presenter: drawing on the CPU has none to build.
  if (!gEngine.gpuDrawing) return 0;
  Layer* d = TargetLayer(*call);
  const Layer* s = call->source;
  if (!s->pixels || d->width <= 0 || d->height <= 0) return -1;
  if (s->width == d->width && s->height == d->height)
    return BuildLayerTiles(d, s->pixels, d->width, d->height, true) == 0 ? 0 : -1;
  // The tiles cover D's size: S's picture is laid into a picture of that size first (transparent
  // where S does not reach), never read with D's row length.
  uint32_t* sized = AllocPixels(d->width, d->height);
  if (!sized) return -1;
  const int rows = s->height < d->height ? s->height : d->height;
  const size_t bytes = size_t(s->width < d->width ? s->width : d->width) * 4;
  for (int y = 0; y < rows; ++y)
    gPrimitives.slots.copy_bytes(reinterpret_cast<uint8_t*>(sized + size_t(y) * size_t(d->width)),
                                 reinterpret_cast<const uint8_t*>(s->pixels + size_t(y) * size_t(s->width)),
                                 bytes);
  const int rc = BuildLayerTiles(d, sized, d->width, d->height, true);
  FreePixels(sized);
  return rc == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// The command

namespace {

constexpr int kSlotLayerDraw = 2;
constexpr int kOutputMax = 8192;

const char* ArgName(int id) {
  const char* name = gCommands.argName[kSlotLayerDraw][id];
  return name ? name : "";
}

// How an operation treats the rectangle and what it needs.
enum RowKind : uint8_t {
  kClamped,  // the rectangle is clamped to S's picture
  kRaw,      // the rectangle's values are used as given (placing, trim, margins)
  kStretch,  // raw, and the output size must be 1..8192
};

struct SelectorRow {
  int id;
  int64_t minValue, maxValue;  // the values for which the selector counts; 0, 0: any value
  int64_t pMax;                // P must lie in 0..pMax; -1: no condition
  int rectangleError;          // rectangle arguments are refused with this code; 0: allowed
  int destinationError;        // the operation needs D, else this code; 0: it does not
  RowKind kind;
  int (*run)(DrawCall* call);
};

// In the order the selectors are tested; the first present decides. Text (46, 47) runs before
// the rows from 28 on, which are tested after it.
const SelectorRow kImageRows[] = {
    {18, 0, 0, -1, 0, 0, kStretch, DrawStretchNearest},
    {19, 1, 1, -1, 0, 0, kStretch, DrawStretchBilinear},
    {20, 1, 1, -1, 0, 0, kStretch, DrawStretchCubic},
    {21, 1, 4, -1, 0, 0, kStretch, DrawStretchAverage},
    {22, 1, 1, -1, 0, 0, kStretch, DrawStretchSinc},
    {23, 1, 2, -1, kErrDrawRotateRectangle, 0, kClamped, DrawRotate},
    {25, 0, 0, 256, 0, 0, kClamped, DrawSaturation},
    {26, 0, 0, 16777215, 0, 0, kClamped, DrawColourBalance},
    {27, 0, 0, 16777215, 0, 0, kClamped, DrawSepia},
    {35, 0, 0, 256, 0, 0, kClamped, DrawBrightness},
    {36, 0, 0, 256, 0, 0, kClamped, DrawThreshold},
    {37, 0, 0, 1, 0, 0, kClamped, DrawFlipVertical},
    {38, 0, 0, 1, 0, 0, kClamped, DrawFlipHorizontal},
    {39, 0, 0, 256, kErrDrawMosaicRectangle, 0, kClamped, DrawMosaic},
    {40, 0, 0, 256, 0, 0, kClamped, DrawBlur},
    {41, 0, 0, 256, kErrDrawShuffleRectangle, 0, kClamped, DrawShuffle},
    {42, 0, 0, 1, 0, 0, kClamped, DrawNegative},
    {43, 0, 0, -1, 0, 0, kClamped, DrawFillColour},
    {44, 0, 0, -1, 0, 0, kClamped, DrawSetAlpha},
    {45, 0, 0, -1, 0, 0, kClamped, DrawFillPixel},
};
const SelectorRow kLayerRows[] = {
    {28, 0, 0, -1, 0, kErrDrawNeedsDestination, kRaw, DrawPaste},
    {29, 0, 0, -1, 0, kErrDrawNeedsDestination, kRaw, DrawPasteKeepOpacity},
    {30, 0, 0, -1, 0, kErrDrawNeedsDestination, kRaw, DrawPasteMasked},
    {31, 0, 0, -1, 0, kErrDrawNeedsDestination, kRaw, DrawDifference},
    {32, 0, 0, -1, 0, kErrDrawNeedsDestination, kRaw, DrawIntersection},
    {33, 0, 0, 15, 0, 0, kRaw, DrawTrim},
    {34, 0, 0, -1, 0, 0, kRaw, DrawMargins},
    {48, 0, 0, -1, 0, kErrDrawCopyNeedsDestination, kClamped, DrawCopyAll},
    {49, 0, 0, -1, 0, kErrDrawCopyNeedsDestination, kClamped, DrawCopy},
    {50, 0, 0, -1, kErrDrawExchangeRectangle, kErrDrawExchangeNeedsDestination, kClamped,
     DrawExchange},
    {51, 0, 0, -1, kErrDrawExchangeRectangle, kErrDrawExchangeNeedsDestination, kClamped,
     DrawExchangeAll},
    {52, 0, 0, -1, 0, 0, kClamped, DrawBuildTiles},
};

// The first row whose selector is present (with a value it counts for), or null.
template <size_t N>
const SelectorRow* FindRow(const SelectorRow (&rows)[N]) {
  for (const SelectorRow& row : rows) {
    if (!ArgGiven(row.id)) continue;
    const int64_t value = ArgInt(row.id, 0);
    if ((row.minValue || row.maxValue) && (value < row.minValue || value > row.maxValue)) continue;
    return &row;
  }
  return nullptr;
}

int64_t Clamp64(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

// The rectangle and the stretch values from the arguments, as the row wants them.
void ReadRectangle(DrawCall* call, RowKind kind) {
  const Layer* s = call->source;
  call->x1 = ArgInt(kDrawX1, 0);
  call->y1 = ArgInt(kDrawY1, 0);
  call->x2 = ArgInt(kDrawX2, int64_t(s->width) - 1);
  call->y2 = ArgInt(kDrawY2, int64_t(s->height) - 1);
  call->sx1 = ArgInt(kDrawSx1, call->x1 * 100);
  call->sy1 = ArgInt(kDrawSy1, call->y1 * 100);
  call->sx2 = ArgInt(kDrawSx2, call->x2 * 100);
  call->sy2 = ArgInt(kDrawSy2, call->y2 * 100);
  call->outWidth100 = ArgInt(kDrawOutWidth100, ArgInt(kDrawOutWidth, 0) * 100);
  call->outHeight100 = ArgInt(kDrawOutHeight100, ArgInt(kDrawOutHeight, 0) * 100);
  if (kind != kClamped) return;
  const int64_t maxX = int64_t(s->width) - 1, maxY = int64_t(s->height) - 1;
  call->x1 = Clamp64(call->x1, 0, maxX < 0 ? 0 : maxX);
  call->y1 = Clamp64(call->y1, 0, maxY < 0 ? 0 : maxY);
  call->x2 = Clamp64(call->x2, 0, maxX < 0 ? 0 : maxX);
  call->y2 = Clamp64(call->y2, 0, maxY < 0 ? 0 : maxY);
}

// P: argument 4's expression evaluated as a 64-bit integer (0 when absent).
int64_t EvaluatedParam() {
  const int p = ArgPos(kDrawParam);
  if (!p || !gArgs.exprPtr[p]) return 0;
  return EvalInt(gArgs.exprPtr[p], gArgs.exprLength[p], gArgs.typeByte[p]);
}

bool RectangleGiven() {
  return ArgGiven(kDrawX1) || ArgGiven(kDrawY1) || ArgGiven(kDrawX2) || ArgGiven(kDrawY2);
}

// One output side of a stretch: 1..8192 pixels, else 101000 with the argument that gave it.
bool OutputSideFits(const DrawCall& call, int64_t hundredths, int pixelsId, int hundredthsId) {
  const int64_t pixels = hundredths / 100;
  if (pixels >= 1 && pixels <= kOutputMax) return true;
  const int id = ArgGiven(hundredthsId) ? hundredthsId : pixelsId;
  ReportScriptError(kErrArgOutOfRange, 1, call.command, ArgName(id), pixels, 1, kOutputMax);
  return false;
}

// The conditions of the row; false after the report.
bool RowConditionsHold(const DrawCall& call, const SelectorRow& row) {
  if (row.kind == kStretch &&
      (!OutputSideFits(call, call.outWidth100, kDrawOutWidth, kDrawOutWidth100) ||
       !OutputSideFits(call, call.outHeight100, kDrawOutHeight, kDrawOutHeight100)))
    return false;
  if (row.pMax >= 0 && (call.p < 0 || call.p > row.pMax)) {
    ReportScriptError(kErrArgOutOfRange, 1, call.command, ArgName(kDrawParam), call.p, 0, row.pMax);
    return false;
  }
  if (row.rectangleError && call.rectangleGiven) {
    ReportScriptError(row.rectangleError, 1, call.command, ArgName(row.id));
    return false;
  }
  if (row.destinationError && !call.dest) {
    ReportScriptError(row.destinationError, 1, call.command, ArgName(row.id));
    return false;
  }
  return true;
}

int RunRow(DrawCall* call, const SelectorRow& row) {
  ReadRectangle(call, row.kind);
  call->selector = row.id;
  call->selectorValue = ArgInt(row.id, 0);
  if (!RowConditionsHold(*call, row)) return -1;
  return row.run(call);
}

// S: the layer argument 0 names (a folder is recomposed in full first). Null when there is no
// such layer (not an error); *failed after a report.
ObjectNode* FindSource(bool* failed) {
  char path[kObjectPathMax];
  const int kind = NormalizeObjectPath(path, ArgText(kDrawSource), CurrentLayerFolder(), false);
  if (kind < 0) {
    *failed = true;
    return nullptr;
  }
  ObjectNode* node = gLayers.root && *path ? FindObjectQuiet(gLayers.root, path, kind) : nullptr;
  Layer* layer = LayerOf(node);
  if (!layer) return nullptr;
  if (kind == 1 && layer->pixels && layer->width > 0 && layer->height > 0) {
    layer->dirtyLeft = 0;
    layer->dirtyTop = 0;
    layer->dirtyRight = int64_t(layer->width) - 1;
    layer->dirtyBottom = int64_t(layer->height) - 1;
    layer->dirtyValid = 1;
    if (ComposeFolder(node, 0) != 0) {
      *failed = true;
      return nullptr;
    }
  }
  return node;
}

// D or M: a plain layer, made (priority 1, a 1 x 1 picture) when it does not exist. Null after
// a report (101291 for a folder path).
ObjectNode* FindOrMakeLayer(const DrawCall& call, int id) {
  char path[kObjectPathMax];
  const int kind = NormalizeObjectPath(path, ArgText(id), CurrentLayerFolder(), false);
  if (kind < 0) return nullptr;
  if (kind == 1) {
    ReportScriptError(kErrDrawFolderLayer, 1, call.command, path);
    return nullptr;
  }
  if (!gLayers.root || !*path) return nullptr;
  ObjectNode* node = FindObject(gLayers.root, path, 0);
  if (node && LayerOf(node)) {
    MarkInParent(node);
    return node;
  }
  if (!node) node = CreateObjectNode(gLayers.root, path, false, 1);
  if (!node) return nullptr;
  Layer* layer = NewLayerRecord(node);
  uint32_t* pixels = layer ? NewDrawPicture(1, 1) : nullptr;
  if (!pixels) return nullptr;
  layer->pixels = pixels;
  layer->width = layer->height = 1;
  layer->opacity = 256;
  layer->visible = 1;
  MarkInParent(node);
  return node;
}

// Text (46, 47): the slot, then the string into S with P as the thickening offset.
void DrawTextSelectors(const DrawCall& call) {
  if (ArgGiven(46)) gText.current = int(ArgInt(46, 0));
  if (ArgGiven(47))
    DrawString(ArgText(kDrawText), ArgTextLength(kDrawText), int(ArgInt(kDrawX1, 0)),
               int(ArgInt(kDrawY1, 0)), call.sourceNode, int(call.p));
}

}  // namespace

int LayerDraw() {
  if (FetchArgs(kSlotLayerDraw) < 0) return -1;
  DrawCall call;
  call.command = CommandName(kSlotLayerDraw);
  bool failed = false;
  call.sourceNode = FindSource(&failed);
  if (failed) return -1;
  if (!call.sourceNode) return 0;
  call.source = LayerOf(call.sourceNode);
  if (ArgGiven(kDrawDest)) {
    call.destNode = FindOrMakeLayer(call, kDrawDest);
    if (!call.destNode) return -1;
    call.dest = LayerOf(call.destNode);
  }
  if (ArgGiven(kDrawMask)) {
    call.maskNode = FindOrMakeLayer(call, kDrawMask);
    if (!call.maskNode) return -1;
    call.mask = LayerOf(call.maskNode);
  }
  call.withDestination = ArgGiven(kDrawDest) || ArgGiven(kDrawMask);
  call.p = EvaluatedParam();
  if (gEval.failed) return -1;
  call.rectangleGiven = RectangleGiven();

  if (const SelectorRow* row = FindRow(kImageRows)) return RunRow(&call, *row);
  DrawTextSelectors(call);
  if (const SelectorRow* row = FindRow(kLayerRows)) return RunRow(&call, *row);
  // Without a layer operation the text slot goes back to 0, after text or not.
  gText.current = 0;
  return 0;
}
