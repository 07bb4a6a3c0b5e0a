// layer_tree.h: the layer tree (nodes of the shared ObjectNode tree with Layer records as
// payload), change tracking by dirty rectangles, the composition of folder layers on the pixel
// workers, and deletion. Every window's root is a folder of this tree; window 0's is W0.
// Layers are changed and composed only by the thread that runs frames.
#pragma once

#include <cstdint>

#include "gfx/layer.h"
#include "core/object_tree.h"

struct LayerTree {
  ObjectNode* root;        // never drawn; its children are the top-level folders
  char maskPath[kObjectPathMax];  // scratch for normalising mask names during composition
};
extern LayerTree gLayers;

inline Layer* LayerOf(const ObjectNode* node) {
  return node ? static_cast<Layer*>(node->payload) : nullptr;
}

// The tree root (game size) and the folder W0 of the game size at priority 1, attached to
// window 0. A tree left from an earlier start is deleted first. 0, or -1 after a report.
int CreateLayerTree();
// Deletes every layer and the root.
void DestroyLayerTree();

// A fresh record with the defaults and refCount 1, attached to the node; null after reporting
// 100010.
Layer* NewLayerRecord(ObjectNode* node);
// Attaches an existing record to another node and counts the share.
void ShareLayerRecord(ObjectNode* node, Layer* record);
// A folder node at `path` with a zero picture of width x height, wholly dirty, then MarkPath.
// Null after a report.
Layer* CreateFolderLayer(const char* path, int width, int height, int64_t priority);

// Records the node's rectangle as changed in every ancestor folder.
void MarkInParent(ObjectNode* node);
// Marks the node and every ancestor by its own rectangle (a folder resized or moved).
void MarkPath(ObjectNode* node);
// Marks window `index`'s root layer changed over its whole picture (it is drawn again next frame).
void MarkRootLayerChanged(int index);
// Clears the change records of every layer (after the frame has been presented).
void ResetChangeRecords();

// Rebuilds the folder's picture inside its dirty rectangle. 0, or -1 after a report (100310 for
// a mask of another size than its layer).
int ComposeFolder(ObjectNode* node, int nested);
// The per-frame entry for window `index`: the quit flag, or -1 when the composition failed.
int ComposeWindow(int index);

// Unlinks and frees a node; its record goes when the last node sharing it is deleted.
void DeleteLayer(ObjectNode* node);
// Deletes every child of a folder (their contents first).
void DeleteFolderContents(ObjectNode* folder);

// The folder relative layer names are resolved against (the script's current layer folder).
const char* CurrentLayerFolder();

// What a missing folder on the way of a layer name reports (commands differ here).
enum MissingFolderRule {
  kFolderReported,            // 100230 with the folder's name, and nothing more
  kFolderIsMissingLayer,      // 101250 with the path, like any missing layer
  kFolderReportedThenLayer,   // 100230, then 101250 as well
};
// How one command looks up its layer argument; the defaults are the common rule.
struct LayerLookup {
  bool plainOnly = false;  // the name is a plain layer even when it ends in '/' (a folder's form)
  MissingFolderRule missingFolder = kFolderReported;
  char* path = nullptr;    // when set, receives the normalised path (kObjectPathMax bytes)
};
// The lookup of the commands whose argument is a plain layer (the text target, the image strip's
// layer): a folder's form names nothing, and a missing folder is reported and then the layer.
constexpr LayerLookup kPlainLayerLookup = {true, kFolderReportedThenLayer, nullptr};
// The layer a command's argument names (against the current layer folder): the node, or null
// after a report (100242 for a bad name, the missing folder rule, 101250 for a missing layer,
// with the command's name). Without a layer tree there is no folder to walk: null, reported as
// 101250 unless the rule is kFolderReported.
ObjectNode* FindNamedLayer(const char* command, const char* name,
                           const LayerLookup& how = LayerLookup());
