// layer_commands.h: the script commands that create, change, query and delete layers
// (LayerSet, LayerDelete, LayerGet; the handlers themselves are declared with the other slot
// handlers in vm/command_handlers.h), and the pieces of them other code and tests reach.
#pragma once

#include <cstdint>

#include "gfx/layer.h"
#include "vm/object_tree.h"

// Assignment operators as the compiler writes them into an argument's operator byte.
enum : uint8_t { kOpSet = 0, kOpAdd = 1, kOpSub = 2, kOpMul = 3, kOpDiv = 4 };

// Bounds of a property changed with an operator; a side that is absent does not clamp.
struct OpBounds {
  bool hasLow, hasHigh;
  int64_t low, high;
};

// The new value of a property: `=` stores the value; `+=` clamps to the upper bound only, `-=`
// to the lower bound only, `*=` and `/=` to both. 64-bit arithmetic wraps instead of trapping;
// dividing by 0 keeps the current value as it is (unclamped).
int64_t ApplyLayerOperator(int64_t current, uint8_t op, int64_t value, OpBounds bounds);

// The bake of LayerSet: draws a layer through the GPU renderer onto a surface of window 0's
// picture size (cleared to opaque black) and reads the surface back into `out`, a zero-filled
// picture of width x height. It runs only while the engine draws through the GPU. 0, or -1
// after a report.
typedef int (*LayerBakeFn)(ObjectNode* node, int width, int height, uint32_t* out);

struct LayerCommandState {
  LayerBakeFn bake;  // BakeLayerTiles (layer_tiles.h); tests put their own in its place
};
extern LayerCommandState gLayerCommands;
