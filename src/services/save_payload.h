// save_payload.h: what a save block holds before compression. A variable payload is a whole
// variable or one element:
//   type (1 integer, 2 real, 3 string) | n dimensions (0 for an element) | n sizes | data size |
//   data: 8 bytes per number (int64 or double) in index order; per string its 4-byte length and
//   its bytes
// A layer payload is the 1520-byte layer record behind two sizes, then the picture:
//   1520 | width x 4 x height | the record (width at 104, height at 108) | pixels, top row first
// Parsing checks a payload's own sizes against each other; building reads the script machine's
// variables and the layer tree, and loading writes them (with the reports of the save commands).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/object_tree.h"

constexpr uint32_t kMaxSavedDataBytes = 40000000;  // the data of one variable block
constexpr int kMaxLayerSide = 8192;

// The fields of a variable payload; pointers into the payload.
struct VariablePayload {
  uint32_t type;
  uint32_t dimCount;
  int32_t dims[8];
  int64_t elementCount;  // the product of the sizes; 1 for an element
  uint32_t dataSize;
  const uint8_t* data;
};
// Splits a variable payload. 0, or the code that refuses it: 900000 for a type outside 1..3,
// more than 8 dimensions, sizes outside 1..4,000,000 elements, or fields that run past the payload
// or disagree with it (numbers not 8 bytes each, strings that overrun the data); 108070 for data
// above 40,000,000 bytes.
int ParseVariablePayload(const uint8_t* payload, size_t size, VariablePayload* out);

// The fields of a layer payload; pointers into the payload.
struct LayerPayload {
  int32_t width, height;
  const uint8_t* record;  // 1520 bytes
  const uint8_t* pixels;  // width x height 32-bit pixels
};
// Splits a layer payload. 0, or 108110 when the record is not 1520 bytes, the size is outside
// 1..8192 on either side, or the pixel bytes disagree with the size or the payload.
int ParseLayerPayload(const uint8_t* payload, size_t size, LayerPayload* out);

// The payload of a variable reference: the whole variable or the one element. On success 0 with a
// malloc'd payload; -1 after a report (101140 for a variable that is not declared, 108070 for data
// above 40,000,000 bytes); 1 when memory ran out (nothing reported).
int BuildVariablePayload(int number, int64_t element, bool whole, uint8_t** payload,
                         size_t* size);
// The payload of a layer's record and picture (a picture never drawn saves as zero pixels).
// 0, or 1 when memory ran out.
int BuildLayerPayload(const ObjectNode* node, uint8_t** payload, size_t* size);

// Loads a variable payload into the variable reference (the whole variable or one element),
// after the checks of SaveDataLoad: 102120, 108070, 108080, 108090, 900000. 0, or -1 after a
// report. `command` names the command in reports.
int LoadVariablePayload(const char* command, int number, int64_t element, bool whole,
                        const uint8_t* payload, size_t size);
// Replaces the layer at `node` (found at `path`) by a new plain layer of the same name and
// folder, priority 1, default properties, holding the payload's picture. The old layer goes
// only when the payload is sound. 0, or -1 after a report (108110, 100010).
int LoadLayerPayload(ObjectNode* node, const char* path, const uint8_t* payload, size_t size);
