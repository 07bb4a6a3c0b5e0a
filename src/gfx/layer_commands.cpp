// layer_commands.cpp: LayerSet (slot 1), LayerDelete (slot 3) and LayerGet (slot 4). They
// create layers in the layer tree, load pictures into them, change their drawing properties
// with the script's assignment operators, read properties and pixels back into variables, and
// delete layers and whole folders. Every change ends with the change marks of layer_tree.h so
// that the next frame redraws what moved.
#include "gfx/layer_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/image/image_decode.h"
#include "gfx/layer_tiles.h"
#include "gfx/layer_tree.h"
#include "gfx/image/pixel_buffer.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "vm/command_table.h"
#include "vm/variables.h"

LayerCommandState gLayerCommands = {BakeLayerTiles};

namespace {

constexpr int kSlotSet = 1, kSlotDelete = 3, kSlotGet = 4;

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr int kBlendModes = 19;  // rows 0..18 of the blend operator table

constexpr OpBounds kFree = {false, false, 0, 0};
constexpr OpBounds kLevel = {true, true, 0, 256};
constexpr OpBounds kColour = {true, true, 0, 16777216};
constexpr OpBounds kFlag = {true, true, 0, 1};

// ---- applying arguments ---------------------------------------------------------------------

}  // namespace

int64_t OperatorValue(int id, int64_t current, OpBounds bounds) {
  const int p = ArgPos(id);
  return ApplyLayerOperator(current, gArgs.opByte[p], gArgs.intValue[p], bounds);
}

namespace {

// Applies argument `id` with its operator to a field; true when the stored value changed.
template <typename T>
bool ApplyWithOperator(int id, T* field, OpBounds bounds) {
  if (!ArgGiven(id)) return false;
  const T before = *field;
  *field = T(OperatorValue(id, int64_t(before), bounds));
  return *field != before;
}

// Stores argument `id` as it is given (the operator is ignored).
template <typename T>
bool ApplyDirect(int id, T* field) {
  if (!ArgGiven(id)) return false;
  const T before = *field;
  *field = T(ArgInt(id, 0));
  return *field != before;
}

// The stored reals take the operator on their integer part and keep the result as a real.
bool ApplyToReal(int id, float* field) {
  if (!ArgGiven(id)) return false;
  const float before = *field;
  *field = float(OperatorValue(id, TruncToInt64(double(before)), kFree));
  return memcmp(field, &before, sizeof before) != 0;
}

// Copies a script text into one of the record's 261-byte name buffers (allocated on first use).
// 0, or -1 after reporting 100010.
int CopyName(char** buffer, const char* text) {
  if (!*buffer) {
    *buffer = static_cast<char*>(calloc(1, kLayerNameSize));
    if (!*buffer) {
      ReportScriptError(kErrOutOfMemory, 1);
      return -1;
    }
  }
  size_t length = strlen(text);
  if (length > size_t(kLayerNameSize) - 1) length = size_t(kLayerNameSize) - 1;
  memcpy(*buffer, text, length);
  (*buffer)[length] = '\0';
  return 0;
}

// ---- pictures -------------------------------------------------------------------------------

// Loads a script's image into a record. The picture is decoded into a fresh buffer, so a failed
// load leaves the record's picture whole; the GIF frame table stays with the record either way.
int LoadIntoRecord(Layer* record, const char* fileName) {
  DecodedPicture picture;
  picture.gifFrames = record->gifFrames;
  const int result = LoadImageFile(&picture, fileName, CommandName(kSlotSet));
  record->gifFrames = picture.gifFrames;
  if (result != 0 || !picture.pixels) {
    FreePixels(picture.pixels);
    return -1;
  }
  FreePixels(record->pixels);
  record->pixels = picture.pixels;
  record->width = picture.width;
  record->height = picture.height;
  record->hasAlpha = picture.hasAlpha;
  return 0;
}

// Whether a script's image name finds a file (kResolveFound), none (kResolveMissing: the load
// gives the 1 x 1 stand-in) or the lookup failed after a report (kResolveError).
int ImageLookup(const char* fileName) {
  if (!fileName || !*fileName) return kResolveMissing;
  char name[kMediaNameMax];
  FileRef ref;
  return ResolveImageFile(fileName, name, &ref);
}

// Gives a folder a zero picture of its current size, wholly dirty, and composes it from its
// children. Nothing happens while either side is not above 0. 0, or -1 after a report.
int ReallocFolderPicture(ObjectNode* node, Layer* folder) {
  if (folder->width <= 0 || folder->height <= 0) return 0;
  uint32_t* pixels = AllocPixels(folder->width, folder->height);
  if (!pixels) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  FreePixels(folder->pixels);
  folder->pixels = pixels;
  folder->dirtyLeft = 0;
  folder->dirtyTop = 0;
  folder->dirtyRight = int64_t(folder->width) - 1;
  folder->dirtyBottom = int64_t(folder->height) - 1;
  folder->dirtyValid = 1;
  ++folder->changeCount;
  MarkPath(node);
  return ComposeFolder(node, 1) == 0 ? 0 : -1;
}

// Gives the layer a new picture of width x height (the old one is freed) and marks its place.
void ReplacePicture(ObjectNode* node, Layer* layer, uint32_t* pixels, int width, int height) {
  FreePixels(layer->pixels);
  layer->pixels = pixels;
  layer->width = width;
  layer->height = height;
  MarkInParent(node);
}

// Crops or pads a plain layer's picture to width x height: the old picture (unless keepOld is
// false) sits in the top-left corner, the rest is opaque black. 0, or -1 after reporting 100010.
int CropOrPad(ObjectNode* node, Layer* layer, int width, int height, bool keepOld) {
  MarkInParent(node);
  uint32_t* pixels = AllocPixels(width, height);
  if (!pixels) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  std::fill(pixels, pixels + size_t(width) * size_t(height), kOpaqueBlack);
  if (keepOld && layer->pixels && layer->width > 0 && layer->height > 0) {
    const int columns = std::min(width, layer->width), rows = std::min(height, layer->height);
    for (int row = 0; row < rows; ++row)
      memcpy(pixels + size_t(row) * size_t(width),
             layer->pixels + size_t(row) * size_t(layer->width), size_t(columns) * 4);
  }
  ReplacePicture(node, layer, pixels, width, height);
  return 0;
}

// The blue bytes of `source` become the alpha bytes of `layer` (both of the same size).
void CopyBlueToAlpha(const Layer* source, Layer* layer) {
  if (!source->pixels || !layer->pixels) return;
  const size_t count = size_t(layer->width) * size_t(layer->height);
  for (size_t i = 0; i < count; ++i)
    layer->pixels[i] = (layer->pixels[i] & 0x00FFFFFFu) | (source->pixels[i] & 0xFFu) << 24;
  layer->hasAlpha = 1;
}

// Marks the place a layer is about to leave: a folder by its own rectangle up its path, a plain
// layer in its parents.
void MarkOldPlace(ObjectNode* node) {
  if (node->isFolder)
    MarkPath(node);
  else
    MarkInParent(node);
}

// The GPU bake: the layer drawn by the renderer onto window 0's picture size.
int Bake(ObjectNode* node, Layer* layer) {
  if (!gEngine.gpuDrawing || !gLayerCommands.bake) return 0;
  const DisplayWindow* window = gEngine.windows[0];
  const int width = window && window->width > 0 ? window->width : gEngine.gameWidth;
  const int height = window && window->height > 0 ? window->height : gEngine.gameHeight;
  uint32_t* pixels = AllocPixels(width, height);
  if (!pixels) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  if (gLayerCommands.bake(node, width, height, pixels) != 0) {
    FreePixels(pixels);
    return -1;
  }
  ReplacePicture(node, layer, pixels, width, height);
  return 0;
}

// ---- lookup ---------------------------------------------------------------------------------

// Normalises a script's layer name against the current layer folder. The kind (0 plain, 1
// folder), or -1 after a report.
int LayerPath(const char* name, char* path) {
  return NormalizeObjectPath(path, name, CurrentLayerFolder(), false);
}

// The layer a LayerDelete or LayerGet names, or null. The tree root is never one.
ObjectNode* FindNamedLayer(const char* path, int kind) {
  if (!gLayers.root || !*path) return nullptr;
  ObjectNode* node = FindObject(gLayers.root, path, kind);
  return node && node != gLayers.root && LayerOf(node) ? node : nullptr;
}

// ---- LayerGet helpers -----------------------------------------------------------------------

// The pixel at (px, py) of the layer's own picture, or false when the point is outside it.
bool PixelAt(const Layer* layer, int64_t px, int64_t py, uint32_t* pixel) {
  if (!layer->pixels || px < 0 || py < 0 || px >= layer->width || py >= layer->height)
    return false;
  *pixel = layer->pixels[size_t(py) * size_t(layer->width) + size_t(px)];
  return true;
}

// The pixel of the layer under a point of window `windowIndex` (its cursor unless arguments 20
// and 21 replace a coordinate); false when the point is off the window or off the layer.
bool PixelUnderPoint(const ObjectNode* node, int64_t windowIndex, uint32_t* pixel) {
  const int w = int(std::clamp<int64_t>(windowIndex, 0, kDisplayWindowCount - 1));
  const DisplayWindow* window = gEngine.windows[w];
  if (!window) return false;
  const int64_t px = ArgGiven(20) ? ArgInt(20, 0) : window->cursorX;
  const int64_t py = ArgGiven(21) ? ArgInt(21, 0) : window->cursorY;
  if (px < 0 || py < 0 || px >= window->width || py >= window->height) return false;
  // The layer's place in the window: its own position and those of its folders below the root.
  int64_t left = 0, top = 0;
  for (const ObjectNode* n = node; n && n != gLayers.root && n->parent; n = n->parent) {
    const Layer* layer = LayerOf(n);
    if (!layer) break;
    left += layer->x;
    top += layer->y;
  }
  return PixelAt(LayerOf(node), px - left, py - top, pixel);
}

// One edge of the box around every pixel whose alpha is not 0: 1 top, 2 bottom, 3 left, 4 right,
// 0 for any other edge; -1 when no pixel has alpha.
int64_t AlphaEdge(const Layer* layer, int64_t edge) {
  if (edge < 1 || edge > 4) return 0;
  int64_t top = -1, bottom = -1, left = -1, right = -1;
  if (layer->pixels) {
    for (int y = 0; y < layer->height; ++y) {
      const uint32_t* row = layer->pixels + size_t(y) * size_t(layer->width);
      for (int x = 0; x < layer->width; ++x) {
        if ((row[x] >> 24) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        if (left < 0 || x < left) left = x;
        if (x > right) right = x;
      }
    }
  }
  if (top < 0) return -1;
  switch (edge) {
    case 1: return top;
    case 2: return bottom;
    case 3: return left;
    default: return right;
  }
}

}  // namespace

int64_t ApplyLayerOperator(int64_t current, uint8_t op, int64_t value, OpBounds bounds) {
  return ApplyBoundedOperator(op, current, value, bounds);
}

// ---- LayerSet -------------------------------------------------------------------------------

namespace {

// What one LayerSet call works on, filled in by its steps.
struct LayerSetCall {
  const char* command = nullptr;  // the command's name, for reports
  char path[kObjectPathMax] = {};  // argument 0, normalised
  int kind = 0;                    // 0 plain layer, 1 folder
  ObjectNode* node = nullptr;      // the layer's node; null until it is found or made
  Layer* layer = nullptr;          // its record
  int width = 0, height = 0;       // arguments 5 and 6 (0 when absent)
  int64_t priority = 1;            // the node's priority after argument 7 (1 for a new node)
  bool imageMissing = false;       // argument 29 named no file (checked when a size comes too)
  bool changed = false;            // something the frame must redraw has changed
};

// A step returns kGoOn, or the handler's result (0, or -1 after a report) when the command
// ends there. Errors leave the effects of the steps before them in place.
constexpr int kGoOn = 1;

// Resolves argument 0 and looks the layer up. A missing folder on the way is reported once
// here; no layer can be found or made under it. A node without a layer record (the tree root
// itself) ends the command quietly.
int ResolveLayer(LayerSetCall* call) {
  call->command = CommandName(kSlotSet);
  call->kind = LayerPath(ArgText(0), call->path);
  if (call->kind < 0) return -1;
  const char* last = nullptr;
  if (!*call->path || !FindParentFolder(gLayers.root, call->path, &last))
    return *call->path ? -1 : 0;
  if (!last || !*last) return 0;
  call->node = FindObjectQuiet(gLayers.root, call->path, call->kind);
  call->layer = LayerOf(call->node);
  if (call->node && !call->layer) return 0;
  call->width = int(ArgInt(5, 0));
  call->height = int(ArgInt(6, 0));
  return kGoOn;
}

// Argument 7. Moving a layer to a priority, even its present one, lifts it above its equals; a
// layer about to be made only takes the priority.
int ApplyPriority(LayerSetCall* call) {
  if (call->node) call->priority = call->node->priority;
  if (!ArgGiven(7)) return kGoOn;
  call->priority = OperatorValue(7, call->priority, kPriorityBounds);
  if (call->node) {
    MoveToPriority(call->node, call->priority);
    call->changed = true;
  }
  return kGoOn;
}

// Argument 30: the existing plain layer whose record a new layer shares. Nothing is made when
// it is empty or names no layer.
int FindSharedRecord(LayerSetCall* call, Layer** shared) {
  if (ArgTextLength(30) == 0) return -1;
  char sharePath[kObjectPathMax];
  if (LayerPath(ArgText(30), sharePath) < 0) return -1;
  ObjectNode* source = *sharePath ? FindObject(gLayers.root, sharePath, 0) : nullptr;
  *shared = LayerOf(source);
  if (!*shared) {
    ReportScriptError(kErrNoSuchPath, 1, call->command, sharePath);
    return -1;
  }
  return kGoOn;
}

// A missing plain layer is made only with an image (argument 29) or a record to share
// (argument 30), and only with a priority. Without either source it is an error while error
// check switch 1 is on, else the command does nothing.
int CreatePlainLayer(LayerSetCall* call) {
  if (!ArgGiven(29) && !ArgGiven(30)) {
    if (!gEngine.checkSwitches[1]) return 0;
    ReportScriptError(kErrNoSuchLayer, 1, call->command, call->path);
    return -1;
  }
  if (!ArgGiven(7)) {
    ReportScriptError(kErrNoPriority, 1, call->command);
    return -1;
  }
  Layer* shared = nullptr;
  if (!ArgGiven(29) && FindSharedRecord(call, &shared) != kGoOn) return -1;
  ObjectNode* node = CreateObjectNode(gLayers.root, call->path, false, call->priority);
  if (!node) return -1;
  if (shared) {
    ShareLayerRecord(node, shared);
    call->layer = shared;
  } else {
    call->layer = NewLayerRecord(node);
    if (!call->layer) {
      UnlinkObjectNode(node);
      FreeObjectNode(node);
      return -1;
    }
  }
  call->node = node;
  call->changed = true;
  return kGoOn;
}

// A missing folder is made only with its width, height and priority; it never takes an image
// or a shared record.
int CreateFolder(LayerSetCall* call) {
  if (ArgGiven(29) || ArgGiven(30)) {
    ReportScriptError(kErrFolderTakesNoImage, 1, call->command);
    return -1;
  }
  if (!ArgGiven(5) || !ArgGiven(6) || !ArgGiven(7)) return 0;
  call->layer = CreateFolderLayer(call->path, call->width, call->height, call->priority);
  if (!call->layer) return -1;
  call->node = FindObjectQuiet(gLayers.root, call->path, 1);
  if (!call->node) return -1;
  call->changed = true;
  return kGoOn;
}

int CreateMissingLayer(LayerSetCall* call) {
  if (call->node) return kGoOn;
  return call->kind == 0 ? CreatePlainLayer(call) : CreateFolder(call);
}

// Argument 29: the image file. A picture that cannot be loaded ends the game.
int LoadImage(LayerSetCall* call) {
  if (!ArgGiven(29)) return kGoOn;
  if (call->kind == 1) {
    ReportScriptError(kErrFolderTakesNoImage, 1, call->command);
    return -1;
  }
  MarkInParent(call->node);
  // A name that finds no file loads a 1 x 1 stand-in; a size given with it makes a picture of
  // that size, which must not carry the stand-in's pixel into its corner (ResizePicture).
  if (ArgGiven(5) || ArgGiven(6)) {
    const int found = ImageLookup(ArgText(29));
    if (found == kResolveError) {
      gEngine.quitRequested = true;
      return -1;
    }
    call->imageMissing = found == kResolveMissing;
  }
  if (LoadIntoRecord(call->layer, ArgText(29)) != 0) {
    gEngine.quitRequested = true;
    return -1;
  }
  call->changed = true;
  return kGoOn;
}

// Argument 31: a plain layer whose blue bytes become this layer's alpha. A source that does not
// exist is passed over; one of another size ends the game. This alone is not a change.
int TakeAlphaFromLayer(LayerSetCall* call) {
  if (ArgTextLength(31) == 0) return kGoOn;
  char alphaPath[kObjectPathMax];
  if (LayerPath(ArgText(31), alphaPath) < 0) return -1;
  const Layer* source = *alphaPath ? LayerOf(FindObject(gLayers.root, alphaPath, 0)) : nullptr;
  if (!source) return kGoOn;
  if (source->width != call->layer->width || source->height != call->layer->height) {
    ShowMessage("", "%s", Sjis("レイヤ画像とマスクレイヤ画像のサイズが異なります。").c_str());
    gEngine.quitRequested = true;
    return -1;
  }
  CopyBlueToAlpha(source, call->layer);
  return kGoOn;
}

// Argument 34; the mask name does not count as a change.
int ApplyMaskName(LayerSetCall* call) {
  if (ArgGiven(34) && CopyName(&call->layer->maskName, ArgText(34)) != 0) return -1;
  return kGoOn;
}

// Arguments 1 and 2.
int ApplyVisibility(LayerSetCall* call) {
  call->changed |= ApplyDirect(1, &call->layer->visible);
  call->changed |= ApplyWithOperator(2, &call->layer->opacity, kLevel);
  return kGoOn;
}

// Arguments 3 and 4. A move marks the place the layer leaves before it goes.
int MoveLayer(LayerSetCall* call) {
  int64_t* position[2] = {&call->layer->x, &call->layer->y};
  for (int axis = 0; axis < 2; ++axis) {
    const int id = 3 + axis;
    if (!ArgGiven(id)) continue;
    const int64_t moved = OperatorValue(id, *position[axis], kFree);
    if (moved == *position[axis]) continue;
    MarkOldPlace(call->node);
    *position[axis] = moved;
    call->changed = true;
  }
  return kGoOn;
}

// Arguments 5 and 6 of a folder: each side given gets a new picture, composed again from the
// children.
int ResizeFolder(LayerSetCall* call) {
  if (call->kind != 1) return kGoOn;
  Layer* folder = call->layer;
  if (ArgGiven(5)) {
    MarkPath(call->node);
    call->changed |= folder->width != call->width;
    folder->width = call->width;
    if (ReallocFolderPicture(call->node, folder) != 0) return -1;
  }
  if (ArgGiven(6)) {
    MarkPath(call->node);
    call->changed |= folder->height != call->height;
    folder->height = call->height;
    if (ReallocFolderPicture(call->node, folder) != 0) return -1;
  }
  return kGoOn;
}

// Arguments 5 and 6 of a plain layer: both together crop or pad the image loaded by the same
// command.
int ResizePicture(LayerSetCall* call) {
  if (call->kind == 1 || (!ArgGiven(5) && !ArgGiven(6))) return kGoOn;
  if (!ArgGiven(29)) {
    ReportScriptError(kErrLayerSizeWithoutImage, 1, call->command);
    return -1;
  }
  if (!ArgGiven(5) || !ArgGiven(6)) {
    ReportScriptError(kErrLayerSizeHalf, 1, call->command);
    return -1;
  }
  if (CropOrPad(call->node, call->layer, call->width, call->height, !call->imageMissing) != 0)
    return -1;
  call->changed = true;
  return kGoOn;
}

// Arguments 33, 35 and 36. Argument 12 (the designated layer) is accepted and has no effect.
int ApplyMaskAndBlend(LayerSetCall* call) {
  Layer* layer = call->layer;
  call->changed |= ApplyWithOperator(33, &layer->maskLevel, kLevel);
  call->changed |= ApplyDirect(35, &layer->maskSoftness);
  // The command table limits the blend mode; a value beyond the operator rows is never stored.
  if (ArgGiven(36) && ArgInt(36, 0) >= 0 && ArgInt(36, 0) < kBlendModes)
    call->changed |= ApplyDirect(36, &layer->blendMode);
  return kGoOn;
}

// Arguments 14 to 17 (drawing values), 18 to 20 (stored reals), 21 and 22 (tile size caps).
int ApplyDrawingValues(LayerSetCall* call) {
  Layer* layer = call->layer;
  for (int i = 0; i < 4; ++i)
    call->changed |= ApplyWithOperator(14 + i, &layer->drawValues[i], kFree);
  for (int i = 0; i < 3; ++i) call->changed |= ApplyToReal(18 + i, &layer->storedReals[i]);
  for (int i = 0; i < 2; ++i)
    call->changed |= ApplyWithOperator(21 + i, &layer->tileCaps[i], kFree);
  return kGoOn;
}

// Arguments 23 to 28; the auxiliary name always counts as a change.
int ApplyStoredValues(LayerSetCall* call) {
  Layer* layer = call->layer;
  call->changed |= ApplyWithOperator(23, &layer->storedValue, kLevel);
  call->changed |= ApplyWithOperator(24, &layer->storedColour, kColour);
  call->changed |= ApplyDirect(25, &layer->storedByte);
  if (ArgGiven(26)) {
    if (CopyName(&layer->auxName, ArgText(26)) != 0) return -1;
    call->changed = true;
  }
  call->changed |= ApplyWithOperator(27, &layer->spriteValue, kLevel);
  call->changed |= ApplyWithOperator(28, &layer->shrinkInPlace, kFlag);
  return kGoOn;
}

// Argument 13: its presence asks for the bake; its value does not count.
int BakeIfAsked(LayerSetCall* call) {
  if (ArgGiven(13) && Bake(call->node, call->layer) != 0) return -1;
  return kGoOn;
}

}  // namespace

int LayerSet() {
  if (FetchArgs(kSlotSet) < 0) return -1;
  if (!gLayers.root) return 0;
  static constexpr int (*kSteps[])(LayerSetCall*) = {
      ResolveLayer,
      ApplyPriority,
      CreateMissingLayer,
      LoadImage,
      TakeAlphaFromLayer,
      ApplyMaskName,
      ApplyVisibility,
      MoveLayer,
      ResizeFolder,
      ResizePicture,
      ApplyMaskAndBlend,
      ApplyDrawingValues,
      ApplyStoredValues,
      BakeIfAsked,
  };
  LayerSetCall call;
  for (auto step : kSteps) {
    const int result = step(&call);
    if (result != kGoOn) return result;
  }
  // Whatever changed is redrawn in the layer's parents at the next frame.
  if (call.changed) MarkInParent(call.node);
  return 0;
}

// ---- LayerDelete ----------------------------------------------------------------------------

int LayerDelete() {
  if (FetchArgs(kSlotDelete) < 0) return -1;
  char path[kObjectPathMax];
  const int kind = LayerPath(ArgText(0), path);
  if (kind < 0) return -1;
  ObjectNode* node = FindNamedLayer(path, kind);
  if (!node) return 0;
  MarkInParent(node);
  if (node->isFolder) DeleteFolderContents(node);
  DeleteLayer(node);
  return 0;
}

// ---- LayerGet -------------------------------------------------------------------------------

int LayerGet() {
  if (FetchArgs(kSlotGet) < 0) return -1;
  char path[kObjectPathMax];
  const int kind = LayerPath(ArgText(0), path);
  if (kind < 0) return -1;
  const int resultPos = ArgPos(19);
  const ObjectNode* node = FindNamedLayer(path, kind);
  if (!node) return StoreCleared(resultPos) == 0 ? 0 : -1;
  const Layer* layer = LayerOf(node);

  static constexpr int kSelectorOrder[] = {1, 2, 3, 8, 9, 10, 4, 5, 6, 11, 12, 13, 14, 15, 16, 17, 18};
  int selector = 0;
  for (int id : kSelectorOrder) {
    if (ArgGiven(id)) {
      selector = id;
      break;
    }
  }
  if (selector == 17 && (!ArgGiven(20) || !ArgGiven(21))) {
    const char* argName = gCommands.argName[kSlotGet][17];
    ReportScriptError(kErrArgNeedsPoint, 1, CommandName(kSlotGet), argName ? argName : "");
    return -1;
  }
  if (!resultPos) return 0;
  const int number = gArgs.varNumber[resultPos];
  const int64_t element = gArgs.varElement[resultPos];
  if (selector == 9) {
    const char* name = layer->maskName ? layer->maskName : "";
    return SetStrElement(number, element, name, strlen(name)) == 0 ? 0 : -1;
  }

  int64_t value = 0;
  uint32_t pixel = 0;
  switch (selector) {
    case 1: value = 1; break;
    case 2: value = layer->visible; break;
    case 3: value = layer->opacity; break;
    case 8: value = layer->maskLevel; break;
    case 10: value = layer->maskSoftness; break;
    case 4: value = layer->x; break;
    case 5: value = layer->y; break;
    case 6: value = node->priority; break;
    case 11: value = layer->blendMode; break;
    case 12: value = layer->width; break;
    case 13: value = layer->height; break;
    case 14:
      value = PixelUnderPoint(node, ArgInt(14, 0), &pixel) ? int64_t(pixel & 0xFFFFFFu) : -1;
      break;
    case 15:
      value = PixelUnderPoint(node, ArgInt(15, 0), &pixel) ? int64_t(pixel >> 24) : -1;
      break;
    case 16:
      value = PixelUnderPoint(node, ArgInt(16, 0), &pixel) ? int64_t(int32_t(pixel)) : -1;
      break;
    case 17:
      value = PixelAt(layer, ArgInt(20, 0), ArgInt(21, 0), &pixel) ? int64_t(pixel & 0xFFFFFFu) : -1;
      break;
    case 18: value = AlphaEdge(layer, ArgInt(20, 0)); break;
    default: value = 0; break;
  }
  return SetIntElement(number, element, value) == 0 ? 0 : -1;
}
