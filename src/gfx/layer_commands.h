// layer_commands.h: the script commands that create, change, query and delete layers
// (LayerSet, LayerDelete, LayerGet), the image strip commands (ImageStripLoad, ImageStripFree,
// ImageStripGet, in image_strip_commands.cpp), and the pieces of them other code and tests reach.
#pragma once

#include <cstdint>

#include "gfx/layer.h"
#include "core/object_tree.h"
#include "vm/command_table.h"

// Slot handlers (bound to their slots by the app's slot table).
int LayerSet();
int LayerDelete();
int LayerGet();
int ImageStripLoad();
int ImageStripFree();
int ImageStripGet();

// Shows a frame of the held strip in the plain layer of `node`: with no strip held nothing
// happens. The frame number is clamped to the strip's frames; the layer's hasAlpha follows
// the alpha flag; the colour JPEG is decoded into the picture (reallocated, with MarkInParent
// before and after, only when the size differs), the alpha plane into its alpha bytes where
// the two overlap, and the layer is marked changed. 0, or -1 after a report (100210 a block
// libjpeg refuses, 100091 a frame over 8192, 100010 no memory).
int ShowImageStripFrame(ObjectNode* node, int64_t frame);

// The new value of a layer property: ApplyBoundedOperator (vm/command_table.h).
int64_t ApplyLayerOperator(int64_t current, uint8_t op, int64_t value, OpBounds bounds);
// The same for argument `id` of the current command, with its operator byte and value.
int64_t OperatorValue(int id, int64_t current, OpBounds bounds);

// The bake of LayerSet: draws a layer through the GPU renderer onto a surface of window 0's
// picture size (cleared to opaque black) and reads the surface back into `out`, a zero-filled
// picture of width x height. It runs only while the engine draws through the GPU. 0, or -1
// after a report.
typedef int (*LayerBakeFn)(ObjectNode* node, int width, int height, uint32_t* out);

struct LayerCommandState {
  LayerBakeFn bake;  // BakeLayerTiles (layer_tiles.h); tests put their own in its place
};
extern LayerCommandState gLayerCommands;
