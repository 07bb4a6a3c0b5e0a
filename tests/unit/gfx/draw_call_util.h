// draw_call_util.h: LayerDraw's operations called directly by the tests: a DrawCall on S (and D)
// as the handler would fill it for one selector, the whole picture of S as the rectangle.
#pragma once

#include <cstdint>

#include "gfx/layer_draw_internal.h"
#include "gfx/layer_tree.h"

inline DrawCall MakeDrawCall(ObjectNode* s, ObjectNode* d, int selector, int64_t value,
                             int64_t p = 0) {
  DrawCall call;
  call.command = "LayerDraw";
  call.sourceNode = s;
  call.source = LayerOf(s);
  call.destNode = d;
  call.dest = d ? LayerOf(d) : nullptr;
  call.withDestination = d != nullptr;
  call.selector = selector;
  call.selectorValue = value;
  call.p = p;
  call.x2 = call.source->width - 1;
  call.y2 = call.source->height - 1;
  return call;
}
