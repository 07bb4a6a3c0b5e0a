// layer_tree.cpp: layer nodes and records, dirty rectangles, folder composition with occlusion
// and masks on the pixel workers, deletion, and the window roots. Leans on the shared object tree
// (vm/object_tree.h), the row operators (blend.h) and the worker pool.
#include "gfx/layer_tree.h"

#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/blend.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/pixel_tables.h"
#include "gfx/primitives.h"
#include "gfx/text.h"
#include "vm/variables.h"
#include "core/worker_pool.h"

// Keeps the tree of layers, tracks which area of each folder changed, and blends children into
// their folder's pixels. MarkPath and MarkInParent climb from a changed node and leave a dirty
// rectangle and a needsCompose flag on the records they pass. ComposeWindow reads that flag on a
// window's root layer, and ComposeFolder redraws the rectangle, composing nested folders before it
// draws them. Composition leaves the marks standing until ResetChangeRecords clears them.
// CreateLayerTree has to come first, because folders are created and names looked up under
// gLayers.root.
LayerTree gLayers;

namespace {

inline int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

bool HasMaskName(const Layer* layer) { return layer->maskName && layer->maskName[0] != '\0'; }

// Both ends are inclusive, so a full picture 800 wide runs from 0 to 799.
void SetDirty(Layer* layer, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  layer->dirtyLeft = left;
  layer->dirtyTop = top;
  layer->dirtyRight = right;
  layer->dirtyBottom = bottom;
}

// One rectangle has to cover all changes, so the gap between two is redrawn too: 0..9 joined with
// 50..59 becomes 0..59.
void WidenDirty(Layer* layer, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  layer->dirtyLeft = Min64(layer->dirtyLeft, left);
  layer->dirtyTop = Min64(layer->dirtyTop, top);
  layer->dirtyRight = Max64(layer->dirtyRight, right);
  layer->dirtyBottom = Max64(layer->dirtyBottom, bottom);
}

// The old edges stay in the record but count for nothing: with changeCount at 0, the next mark
// sets the rectangle afresh instead of widening it.
void ResetRecords(ObjectNode* folder) {
  for (ObjectNode* child = folder->firstChild; child; child = child->next) {
    if (Layer* layer = LayerOf(child)) {
      layer->changeCount = 0;
      layer->needsCompose = 0;
      layer->dirtyValid = 0;
    }
    if (child->isFolder) ResetRecords(child);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records and nodes

Layer* NewLayerRecord(ObjectNode* node) {
  Layer* layer = AllocLayerRecord();
  if (!layer) {
    ReportError(kErrOutOfMemory, 1);
    return nullptr;
  }
  // The payload is set only on success. After a null return the node still has no new record, and
  // the caller must dispose of the node.
  node->payload = layer;
  return layer;
}

// The added reference makes DeleteLayer keep the record until the last node using it is gone. A
// record the node already held is not released here.
void ShareLayerRecord(ObjectNode* node, Layer* record) {
  node->payload = record;
  ++record->refCount;
}

Layer* CreateFolderLayer(const char* path, int width, int height, int64_t priority) {
  if (!gLayers.root) return nullptr;
  ObjectNode* node = CreateObjectNode(gLayers.root, path, true, priority);
  if (!node) return nullptr;
  Layer* layer = NewLayerRecord(node);
  uint32_t* pixels = layer ? AllocPixels(width, height) : nullptr;
  if (!pixels) {
    // NewLayerRecord has already reported its own failure, so only a failed pixel allocation is
    // reported here. The node is unlinked before it is freed, so that the tree keeps no pointer to
    // it.
    if (layer) ReportError(kErrOutOfMemory, 1);
    UnlinkObjectNode(node);
    FreeLayerRecord(layer);
    FreeObjectNode(node);
    return nullptr;
  }
  layer->pixels = pixels;
  layer->width = width;
  layer->height = height;
  layer->dirtyValid = 1;
  SetDirty(layer, 0, 0, int64_t(width) - 1, int64_t(height) - 1);
  MarkPath(node);
  return layer;
}

// ---------------------------------------------------------------------------------------------
// Change tracking

void MarkInParent(ObjectNode* node) {
  // Each step enters the child's whole rectangle in its parent's record, in the parent's
  // coordinates. A child wholly outside its parent adds nothing there, but the climb goes on to
  // the next ancestor.
  for (ObjectNode* child = node; child && child->parent; child = child->parent) {
    Layer* layer = LayerOf(child);
    Layer* parent = LayerOf(child->parent);
    if (!layer || !parent) break;
    int64_t left = int32_t(layer->x), top = int32_t(layer->y);
    int64_t right = left + layer->width - 1, bottom = top + layer->height - 1;
    if (left >= parent->width || top >= parent->height || right < 0 || bottom < 0) continue;
    parent->needsCompose = 1;
    // The first change replaces the leftover rectangle, and later ones widen it. If the count is
    // set but the rectangle is not valid, the edges are stale and must be replaced, not joined.
    if (parent->changeCount == 0) {
      SetDirty(parent, left, top, right, bottom);
      parent->dirtyValid = 1;
      parent->changeCount = 1;
    } else if (parent->dirtyValid) {
      WidenDirty(parent, left, top, right, bottom);
    } else {
      SetDirty(parent, left, top, right, bottom);
      parent->dirtyValid = 1;
      ++parent->changeCount;
    }
  }
}

void MarkPath(ObjectNode* node) {
  // Unlike MarkInParent, this starts with the node's own record, and it raises changeCount on each
  // record at every call. It ends above the tree root or at the first node without a record.
  for (; node; node = node->parent) {
    Layer* layer = LayerOf(node);
    if (!layer) break;
    int64_t right = layer->x + layer->width - 1, bottom = layer->y + layer->height - 1;
    layer->needsCompose = 1;
    if (layer->changeCount == 0) SetDirty(layer, 0, 0, right, bottom);
    else WidenDirty(layer, layer->x, layer->y, right, bottom);
    layer->dirtyValid = 1;
    ++layer->changeCount;
  }
}

void MarkRootLayerChanged(int index) {
  if (index < 0 || index >= kDisplayWindowCount || !gEngine.windows[index]) return;
  // A window without a root layer passes null, which ends MarkPath's loop at once.
  MarkPath(static_cast<ObjectNode*>(gEngine.windows[index]->rootLayer));
}

// The tree root is never drawn, but its marks are cleared with the rest so that its counter does
// not grow for the life of the engine.
void ResetChangeRecords() {
  if (!gLayers.root) return;
  // ResetRecords handles only the children of the node it is given, so the root's own record is
  // cleared here.
  if (Layer* root = LayerOf(gLayers.root)) {
    root->changeCount = 0;
    root->needsCompose = 0;
    root->dirtyValid = 0;
  }
  ResetRecords(gLayers.root);
}

// ---------------------------------------------------------------------------------------------
// Composition

namespace {

// Posts one area to the workers, one band of rows each, and waits for them. With no workers
// running (before the pool starts, or in a tool) the rows are drawn on this thread.
void RunComposeJob(uint32_t code, ComposeJobParams* params, int rows) {
  int workers = WorkerPoolSize();
  if (workers <= 0) {
    params->firstRow = 0;
    params->endRow = rows;
    ComposeRows(code, params);
    return;
  }
  // Each band ends where the next begins, so no row is lost or drawn twice: 10 rows on 4 workers
  // give 0-2, 2-5, 5-7 and 7-10, the end row excluded. With 2 rows on 4 workers, two bands are
  // empty and are not posted.
  for (int w = 0; w < workers; ++w) {
    params->firstRow = int32_t(int64_t(rows) * w / workers);
    params->endRow = int32_t(int64_t(rows) * (w + 1) / workers);
    if (params->firstRow < params->endRow) PostPixelJob(w, code, params, sizeof *params);
  }
  // The wait keeps the drawing order. The next child blends over this one's result, and its
  // FillMaskWeights call rewrites the weight table that the jobs share.
  WaitPixelJobs();
}

// True only if nothing beneath can show through in the area: full opacity is 256, and a named mask
// is harmless only at level 256, where ComposeFolder ignores it. The mask is not looked up, so a
// name without a picture also counts as a mask.
bool OpaqueCover(const Layer* c, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return c && c->pixels && c->visible == 1 && c->blendMode == kBlendNormal && c->opacity == 256 &&
         c->hasAlpha == 0 && (!HasMaskName(c) || c->maskLevel == 256) && c->x <= left &&
         c->y <= top && c->x + c->width - 1 >= right && c->y + c->height - 1 >= bottom;
}

}  // namespace

int ComposeFolder(ObjectNode* node, int nested) {
  Layer* folder = LayerOf(node);
  if (!folder) return 0;
  // Set before the early returns, so the parent picks the right job even when nothing here is
  // redrawn. A nested folder is blended into its parent as a picture without alpha.
  folder->hasAlpha = nested ? 0 : 1;
  if (!folder->pixels || !folder->dirtyValid) return 0;

  int64_t maxX = int64_t(folder->width) - 1, maxY = int64_t(folder->height) - 1;
  // Clamping moves a rectangle outside the folder to its edge instead of emptying it: 900..950 in
  // a folder 800 wide becomes column 799.
  int64_t left = Min64(Max64(folder->dirtyLeft, 0), maxX);
  int64_t right = Min64(Max64(folder->dirtyRight, 0), maxX);
  int64_t top = Min64(Max64(folder->dirtyTop, 0), maxY);
  int64_t bottom = Min64(Max64(folder->dirtyBottom, 0), maxY);
  if (left > right || top > bottom) return 0;

  // Drawing starts at the topmost child that hides the whole area; without one the area is
  // cleared first.
  ObjectNode* start = nullptr;
  // Later siblings are drawn over earlier ones, so the search runs from the last child back.
  // Children before the one found are skipped entirely, and nested folders among them are not
  // composed in this pass.
  for (ObjectNode* child = node->lastChild; child; child = child->prev) {
    if (OpaqueCover(LayerOf(child), left, top, right, bottom)) {
      start = child;
      break;
    }
  }
  if (!start) {
    size_t bytes = size_t(right - left + 1) * 4;
    for (int64_t row = top; row <= bottom; ++row)
      gPrimitives.slots.zero_bytes(
          reinterpret_cast<uint8_t*>(folder->pixels + (row * folder->width + left)), bytes);
    start = node->firstChild;
  }

  for (ObjectNode* childNode = start; childNode; childNode = childNode->next) {
    Layer* child = LayerOf(childNode);
    if (!child) continue;
    // An error inside a nested folder has been reported with the stop flag; its picture is
    // drawn with whatever it holds.
    if (childNode->isFolder) ComposeFolder(childNode, 1);
    if (child->visible == 0 || child->opacity == 0 || (HasMaskName(child) && child->maskLevel == 0))
      continue;
    int64_t cRight = child->x + child->width - 1, cBottom = child->y + child->height - 1;
    if (child->x > right || child->y > bottom || cRight < left || cBottom < top) continue;
    // The overlap is in folder coordinates. A child at x = -20 and 100 wide, in an area from 0 to
    // 799, gives dstX 0, width 80 and srcX 20.
    int64_t dstX = Max64(child->x, left), dstY = Max64(child->y, top);
    int64_t width = Min64(cRight, right) - dstX + 1, rows = Min64(cBottom, bottom) - dstY + 1;

    ObjectNode* maskNode = nullptr;
    if (HasMaskName(child)) {
      // The name is normalized with the current layer folder, not the child's own parent. The
      // maskPath buffer is shared by nested calls, which is harmless because the recursion above
      // has ended before it is filled.
      if (NormalizeObjectPath(gLayers.maskPath, child->maskName, CurrentLayerFolder(), false) < 0)
        return -1;
      maskNode = FindObjectQuiet(gLayers.root, gLayers.maskPath, 0);
    }
    Layer* mask = LayerOf(maskNode);
    if (mask && !mask->pixels) mask = nullptr;  // a mask without a picture weights nothing
    if (!child->pixels) continue;

    // At level 256 or without a mask picture the child is drawn unmasked, so the size check below
    // applies only to a mask in use.
    bool masked = mask && child->maskLevel < 256;
    uint32_t code = child->hasAlpha == 1 ? (masked ? kJobComposeMaskAlpha : kJobComposeAlpha)
                                         : (masked ? kJobComposeMask : kJobComposeOpaque);
    if (masked) {
      if (mask->width != child->width || mask->height != child->height) {
        ReportError(kErrMaskSizeMismatch, 1, childNode->name, child->width, child->height,
                    maskNode->name, mask->width, mask->height);
        // Siblings already drawn stay in the folder's pixels and the later ones are left out. For
        // a window's root folder this becomes ComposeWindow's -1.
        return -1;
      }
      FillMaskWeights(gPixelTables.mask_weight, child->maskLevel, child->maskSoftness,
                      child->opacity);
    }

    ComposeJobParams params = {};
    params.width = int32_t(width);
    params.srcX = int32_t(dstX - child->x);
    params.srcY = int32_t(dstY - child->y);
    params.dstX = int32_t(dstX);
    params.dstY = int32_t(dstY);
    params.folder = folder;
    params.child = child;
    params.mask = masked ? mask : nullptr;
    params.maskPixels = masked ? mask->pixels : nullptr;
    RunComposeJob(code, &params, int(rows));
  }
  return 0;
}

// Returns -1 when composition fails, otherwise 1 if quitting was requested and 0 if not. A window
// that is skipped still passes on the quit request.
int ComposeWindow(int index) {
  int quit = gEngine.quitRequested ? 1 : 0;
  if (index < 0 || index >= kDisplayWindowCount) return quit;
  DisplayWindow* window = gEngine.windows[index];
  if (!window || !window->rootLayer || window->showAfterFirstFrame == 0) return quit;
  ObjectNode* rootNode = static_cast<ObjectNode*>(window->rootLayer);
  Layer* root = LayerOf(rootNode);
  if (!root || root->visible == 0) return quit;
  window->showsPicture = 1;
  if (root->needsCompose && ComposeFolder(rootNode, 0) != 0) return -1;
  return quit;
}

// ---------------------------------------------------------------------------------------------
// Deletion

void DeleteLayer(ObjectNode* node) {
  if (!node) return;
  Layer* layer = LayerOf(node);
  // Windows and the text box must let go of the node before it is freed, or they would keep a
  // dangling pointer. Children are not touched, so a folder has to be emptied with
  // DeleteFolderContents first.
  if (layer && layer->isWindowRoot) {
    layer->isWindowRoot = 0;
    for (DisplayWindow* window : gEngine.windows)
      if (window && window->rootLayer == node) window->rootLayer = nullptr;
  }
  // The text box loses its target with the layer.
  if (layer && layer->isTextTarget) {
    layer->isTextTarget = 0;
    ForgetTextTarget(node);
  }
  UnlinkObjectNode(node);
  if (layer && layer->refCount > 0 && --layer->refCount == 0) FreeLayerRecord(layer);
  node->payload = nullptr;
  FreeObjectNode(node);
}

void DeleteFolderContents(ObjectNode* folder) {
  if (!folder) return;
  ObjectNode* child = folder->firstChild;
  while (child) {
    // The next sibling is read now because DeleteLayer frees the child.
    ObjectNode* next = child->next;
    if (child->isFolder) DeleteFolderContents(child);
    DeleteLayer(child);
    child = next;
  }
}

// ---------------------------------------------------------------------------------------------
// The tree and the window roots

// System variable 93; it starts as "W0" (an unset text reads as W0 too).
const char* CurrentLayerFolder() {
  const char* folder = StringSlotText(&gSysVars.layerFolder);
  return *folder ? folder : "W0";
}

void DestroyLayerTree() {
  if (!gLayers.root) return;
  DeleteFolderContents(gLayers.root);
  DeleteLayer(gLayers.root);
  gLayers.root = nullptr;
}

int CreateLayerTree() {
  DestroyLayerTree();
  ObjectNode* root = NewObjectNode("", 0, true);
  if (!root || !NewLayerRecord(root)) {
    if (root) FreeObjectNode(root);
    if (!root) ReportError(kErrOutOfMemory, 1);
    return -1;
  }
  Layer* rootRecord = LayerOf(root);
  // MarkInParent compares a child's position with these sizes. At width 0 even a child at x = 0
  // would count as outside, and its change would not be marked.
  rootRecord->width = gEngine.gameWidth;
  rootRecord->height = gEngine.gameHeight;
  // This must precede CreateFolderLayer, which returns null without a root.
  gLayers.root = root;

  Layer* w0 = CreateFolderLayer("W0", gEngine.gameWidth, gEngine.gameHeight, 1);
  if (!w0) return -1;
  ObjectNode* w0Node = FindObjectQuiet(root, "W0", 1);
  w0->isWindowRoot = 1;
  if (DisplayWindow* window = gEngine.windows[0]) window->rootLayer = w0Node;
  return 0;
}

ObjectNode* FindNamedLayer(const char* command, const char* name, const LayerLookup& how) {
  char local[kObjectPathMax];
  // A caller that supplies a buffer gets the normalized path back in it, also when the layer is
  // not found.
  char* path = how.path ? how.path : local;
  int kind = NormalizeObjectPath(path, name, CurrentLayerFolder(), false);
  if (kind < 0) return nullptr;
  if (how.plainOnly) kind = 0;
  // The folders on the way are walked first, so that a missing one is named in its own report
  // (unless the rule makes it a missing layer). Without a tree there is no folder at all.
  const char* last = nullptr;
  bool folderFound = gLayers.root != nullptr;
  if (folderFound && *path && how.missingFolder != kFolderIsMissingLayer)
    folderFound = FindParentFolder(gLayers.root, path, &last) != nullptr;
  // Under the other rules a missing folder goes on to the kErrNoSuchPath report below, which names
  // the whole path.
  if (!folderFound && how.missingFolder == kFolderReported) return nullptr;
  ObjectNode* node = folderFound && *path ? FindObjectQuiet(gLayers.root, path, kind) : nullptr;
  // The tree root is refused like a missing layer, so callers never receive it.
  if (!node || node == gLayers.root || !LayerOf(node)) {
    ReportScriptError(kErrNoSuchPath, 1, command, path);
    return nullptr;
  }
  return node;
}
