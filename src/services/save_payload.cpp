// save_payload.cpp: variable and layer payloads of save blocks (save_payload.h). Parsing trusts
// nothing in a payload: every count is checked against the bytes that are really there before
// the script machine or the layer tree is touched.
#include "services/save_payload.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer.h"
#include "gfx/layer_tree.h"
#include "services/save_file.h"
#include "vm/command_table.h"
#include "vm/variables.h"

namespace {

// Written as the first field of a layer payload and compared again on loading, so a record of
// another size is refused before its width and height are read.
constexpr uint32_t kLayerRecordBytes = uint32_t(kLayerBlockSize);
constexpr size_t kLayerHeadBytes = 8 + kLayerBlockSize;  // the two sizes and the record
// Command slots whose names a type mismatch report gives (the declare command of each type).
constexpr int kSlotDeclareInt = 36, kSlotDeclareReal = 20, kSlotDeclareString = 75;

// The command table's own name wins, and the fixed English name stands in only when the table's is
// empty. A type that is neither integer nor real counts as string, so callers check the type
// first.
const char* DeclareCommandName(uint8_t type) {
  const int slot = type == kVarInt ? kSlotDeclareInt
                   : type == kVarReal ? kSlotDeclareReal
                                      : kSlotDeclareString;
  const char* name = CommandName(slot);
  if (*name) return name;
  return type == kVarInt ? "DeclareInt" : type == kVarReal ? "DeclareReal" : "DeclareString";
}

// Stores one element of a payload into the variable; the element writer reports failures.
int StoreElement(int number, int64_t index, uint32_t type, const uint8_t* at, uint32_t length) {
  // Numbers ignore `length` and read eight bytes at `at`; the payload was parsed before, so those
  // bytes are there.
  switch (type) {
    case kVarInt:
      return SetIntElement(number, index, LoadLe<int64_t>(at));
    case kVarReal:
      return SetRealElement(number, index, LoadLe<double>(at));
    default:
      // A string value holds at most 4095 bytes wherever the engine keeps one.
      return SetStrElement(number, index, reinterpret_cast<const char*>(at),
                           length < kStringBytes ? length : kStringBytes - 1);
  }
}

}  // namespace

// Reads front to back, and each field only after `size` has shown that it is there. `out` points
// into `payload`, which must outlive it, and may be partly filled when a code is returned.
int ParseVariablePayload(const uint8_t* payload, size_t size, VariablePayload* out) {
  *out = VariablePayload{};
  if (size < 8) return kErrInternal;
  out->type = LoadLe32(payload);
  out->dimCount = LoadLe32(payload + 4);
  if (out->type < kVarInt || out->type > kVarString || out->dimCount > uint32_t(kMaxDims))
    return kErrInternal;
  // The data size is the last field before the data: with two dimensions the data starts at 8 + 8
  // + 4 = 20 and its size sits at 16.
  const size_t dataAt = 8 + 4 * size_t(out->dimCount) + 4;
  if (size < dataAt) return kErrInternal;
  int64_t count = 1;
  for (uint32_t k = 0; k < out->dimCount; ++k) {
    out->dims[k] = LoadLe<int32_t>(payload + 8 + 4 * k);
    if (out->dims[k] < 1) return kErrInternal;
    count *= out->dims[k];
    // Testing after every factor keeps the product from overflowing, since a count within the
    // limit times one 32-bit size fits easily in 64 bits. With no dimensions the loop is skipped
    // and the count stays 1.
    if (count > kMaxElements) return kErrInternal;
  }
  out->elementCount = count;
  out->dataSize = LoadLe32(payload + dataAt - 4);
  if (out->dataSize > kMaxSavedDataBytes) return kErrSaveDataTooLarge;
  // The sizes must match exactly, so surplus bytes are refused as well as missing ones. The
  // earlier test against `dataAt` keeps the subtraction from wrapping.
  if (size - dataAt != out->dataSize) return kErrInternal;
  out->data = payload + dataAt;
  if (out->type != kVarString)
    return uint64_t(out->dataSize) == 8 * uint64_t(count) ? 0 : kErrInternal;
  // Strings: each element's length, then its bytes, filling the data exactly.
  uint64_t at = 0;
  for (int64_t i = 0; i < count; ++i) {
    // `at` never passes `dataSize`, so neither subtraction can wrap. For the strings "ab" and ""
    // the data is 10 bytes, and `at` goes 4, 6, 10.
    if (out->dataSize - at < 4) return kErrInternal;
    const uint32_t length = LoadLe32(out->data + at);
    at += 4;
    if (out->dataSize - at < length) return kErrInternal;
    at += length;
  }
  return at == out->dataSize ? 0 : kErrInternal;
}

int ParseLayerPayload(const uint8_t* payload, size_t size, LayerPayload* out) {
  *out = LayerPayload{};
  // The length test comes first: it makes the reads of the head and record valid and keeps `size -
  // kLayerHeadBytes` below from wrapping.
  if (size < kLayerHeadBytes || LoadLe32(payload) != kLayerRecordBytes) return kErrSaveLayerDamaged;
  const uint32_t pixelBytes = LoadLe32(payload + 4);
  out->record = payload + 8;
  out->width = LoadLe<int32_t>(out->record + 104);
  out->height = LoadLe<int32_t>(out->record + 108);
  if (out->width < 1 || out->width > kMaxLayerSide || out->height < 1 ||
      out->height > kMaxLayerSide)
    return kErrSaveLayerDamaged;
  // The stated byte count and the bytes really present must both equal this. A 640 x 480 picture
  // needs 1,228,800.
  const uint64_t expected = 4ull * uint64_t(out->width) * uint64_t(out->height);
  if (pixelBytes != expected || size - kLayerHeadBytes != expected) return kErrSaveLayerDamaged;
  out->pixels = payload + kLayerHeadBytes;
  return 0;
}

int BuildVariablePayload(int number, int64_t element, bool whole, uint8_t** payload,
                         size_t* size) {
  *payload = nullptr;
  *size = 0;
  const Variable* var = VarRecord(number);
  if (!var || var->type < kVarInt || var->type > kVarString || (whole && var->elementCount < 1)) {
    ReportScriptError(kErrWrongKind, 1);
    return -1;
  }
  // One element is written without dimensions, the form LoadVariablePayload demands when its
  // target is one element.
  const int dimCount = whole ? var->dimCount : 0;
  const int64_t first = whole ? 0 : element;
  const int64_t count = whole ? var->elementCount : 1;
  uint64_t dataSize = 8 * uint64_t(count);
  if (var->type == kVarString) {
    dataSize = 0;
    // Strings are measured here and copied in a second pass below, so both passes must see the
    // same texts or the buffer size would be wrong.
    for (int64_t i = 0; i < count; ++i) {
      uint32_t length = 0;
      GetStrElement(number, first + i, &length);
      dataSize += 4 + uint64_t(length);
    }
  }
  // The same limit as in ParseVariablePayload, tested before allocating. It also keeps the size
  // within its 32-bit field.
  if (dataSize > kMaxSavedDataBytes) {
    ReportScriptError(kErrSaveDataTooLarge, 1);
    return -1;
  }
  const size_t dataAt = 8 + 4 * size_t(dimCount) + 4;
  auto* out = static_cast<uint8_t*>(malloc(dataAt + size_t(dataSize)));
  if (!out) return 1;
  StoreLe32(out, var->type);
  StoreLe32(out + 4, uint32_t(dimCount));
  for (int k = 0; k < dimCount; ++k) StoreLe32(out + 8 + 4 * k, uint32_t(var->dims[k]));
  StoreLe32(out + dataAt - 4, uint32_t(dataSize));
  uint8_t* at = out + dataAt;
  for (int64_t i = 0; i < count; ++i) {
    if (var->type == kVarInt) {
      StoreLe(at, GetIntElement(number, first + i));
      at += 8;
    } else if (var->type == kVarReal) {
      StoreLe(at, GetRealElement(number, first + i));
      at += 8;
    } else {
      uint32_t length = 0;
      const char* text = GetStrElement(number, first + i, &length);
      StoreLe32(at, length);
      memcpy(at + 4, text, length);
      at += 4 + length;
    }
  }
  *payload = out;
  *size = dataAt + size_t(dataSize);
  return 0;
}

int BuildLayerPayload(const ObjectNode* node, uint8_t** payload, size_t* size) {
  *payload = nullptr;
  *size = 0;
  const Layer* layer = LayerOf(node);
  // A side of zero or less counts as no pixels, so a negative side never reaches the unsigned
  // multiplication and the payload is the head alone.
  const bool hasSize = layer->width > 0 && layer->height > 0;
  const uint64_t pixelCount = hasSize ? uint64_t(layer->width) * uint64_t(layer->height) : 0;
  // The whole payload must fit a 32-bit size; a larger picture is answered like a failed
  // allocation.
  if (4 * pixelCount > 0xFFFFFFFFu - kLayerHeadBytes) return 1;
  auto* out = static_cast<uint8_t*>(malloc(kLayerHeadBytes + size_t(4 * pixelCount)));
  if (!out) return 1;
  StoreLe32(out, kLayerRecordBytes);
  StoreLe32(out + 4, uint32_t(4 * pixelCount));
  WriteLayerBlock(layer, out + 8);
  uint8_t* pixels = out + kLayerHeadBytes;
  if (layer->pixels) {
    for (uint64_t i = 0; i < pixelCount; ++i) StoreLe32(pixels + 4 * i, layer->pixels[i]);
  } else {
    // The buffer comes from malloc, so without this an undrawn picture would save leftover memory.
    memset(pixels, 0, size_t(4 * pixelCount));
  }
  *payload = out;
  *size = kLayerHeadBytes + size_t(4 * pixelCount);
  return 0;
}

// Every check on the payload comes before the first store, so a refused payload leaves the
// variable unchanged.
int LoadVariablePayload(const char* command, int number, int64_t element, bool whole,
                        const uint8_t* payload, size_t size) {
  const Variable* var = VarRecord(number);
  if (!var || var->type < kVarInt || var->type > kVarString) {
    ReportScriptError(kErrWrongKind, 1);
    return -1;
  }
  // The saved type is compared first, as long as it is a type at all.
  const uint32_t savedType = size >= 4 ? LoadLe32(payload) : 0;
  // A payload too short for a type gives 0 here and falls through to ParseVariablePayload, which
  // refuses it.
  if (savedType >= kVarInt && savedType <= kVarString && savedType != var->type) {
    ReportScriptError(kErrSaveTypeDiffers, 1, command, DeclareCommandName(var->type));
    return -1;
  }
  VariablePayload saved;
  if (const int code = ParseVariablePayload(payload, size, &saved)) {
    ReportScriptError(code, 1);
    return -1;
  }
  if (whole) {
    if (saved.dimCount != var->dimCount) {
      ReportScriptError(kErrSaveDimCount, 1);
      return -1;
    }
    // Each size must match, not just the total: a saved 2 x 6 array does not load into a 3 x 4
    // one, though both hold 12 elements.
    for (uint32_t k = 0; k < saved.dimCount; ++k)
      if (saved.dims[k] != var->dims[k]) {
        ReportScriptError(kErrSaveDimSize, 1);
        return -1;
      }
  } else if (saved.dimCount != 0) {
    ReportScriptError(kErrSaveDimCount, 1);
    return -1;
  }
  const int64_t first = whole ? 0 : element;
  const uint8_t* at = saved.data;
  for (int64_t i = 0; i < saved.elementCount; ++i) {
    uint32_t length = 8;
    if (saved.type == kVarString) {
      length = LoadLe32(at);
      at += 4;
    }
    // ParseVariablePayload has already walked these lengths, so no bounds are tested here. `at`
    // moves on by the full saved length even when StoreElement keeps less: a 5000-byte string
    // stores 4095 bytes but advances 5000.
    if (StoreElement(number, first + i, saved.type, at, length) != 0) return -1;
    at += length;
  }
  return 0;
}

int LoadLayerPayload(ObjectNode* node, const char* path, const uint8_t* payload, size_t size) {
  LayerPayload saved;
  if (ParseLayerPayload(payload, size, &saved) != 0) {
    ReportScriptError(kErrSaveLayerDamaged, 1);
    return -1;
  }
  // The new picture is allocated and filled before the old layer is touched, so running out of
  // memory here costs nothing.
  uint32_t* pixels = AllocPixels(saved.width, saved.height);
  if (!pixels) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  const size_t pixelCount = size_t(saved.width) * size_t(saved.height);
  for (size_t i = 0; i < pixelCount; ++i) pixels[i] = LoadLe32(saved.pixels + 4 * i);

  // Done while `node` is still in the tree; after DeleteLayer it is not used again.
  MarkInParent(node);
  if (node->isFolder) DeleteFolderContents(node);
  DeleteLayer(node);
  // `path` is read after the old node is deleted, so it must not point into that node's storage.
  ObjectNode* fresh = CreateObjectNode(gLayers.root, path, false, 1);
  Layer* layer = fresh ? NewLayerRecord(fresh) : nullptr;
  if (!layer) {  // both report what failed
    // A node whose layer record failed is unlinked before it is freed, or the tree would keep a
    // dangling entry.
    if (fresh) {
      UnlinkObjectNode(fresh);
      FreeObjectNode(fresh);
    }
    FreePixels(pixels);
    return -1;
  }
  // Only the size and the pixels come from the payload; the record's other fields are not applied.
  // From here the layer holds the pixel buffer, which until now had to be freed on failure.
  layer->width = saved.width;
  layer->height = saved.height;
  layer->pixels = pixels;
  MarkInParent(fresh);
  return 0;
}
