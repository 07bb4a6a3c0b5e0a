// layer.cpp: allocation of layer records and the 1520-byte block of save data.
#include "gfx/layer.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "gfx/image/gif_decode.h"
#include "gfx/layer_tiles.h"
#include "gfx/image/pixel_buffer.h"

// Creates and destroys layer records and converts them to and from the fixed-offset save block. A
// record starts zero-filled with a few non-zero defaults, and its buffers are attached later by
// other code. Writing copies the plain fields and leaves out whatever the pointers own. Reading
// mirrors the writer's offsets, so a field added or moved in one must change in the other too, or
// old and new values land in the wrong fields.
Layer* AllocLayerRecord() {
  // The zero fill leaves the pointers null, so a record that never received a picture or a name
  // can still go through FreeLayerRecord.
  Layer* layer = static_cast<Layer*>(calloc(1, sizeof(Layer)));
  if (!layer) return nullptr;
  layer->refCount = 1;
  layer->width = 1;
  layer->height = 1;
  layer->opacity = 256;
  layer->maskLevel = 256;
  layer->visible = 1;
  layer->storedValue = 128;
  layer->storedColour = 8421504;  // grey, R = G = B = 128
  return layer;
}

// Frees at once without consulting refCount, so the caller must first make sure that no other node
// still shares the record.
void FreeLayerRecord(Layer* layer) {
  if (!layer) return;
  ReleaseLayerTiles(layer);
  FreePixels(layer->pixels);
  FreeGifFrameTable(layer->gifFrames);
  // The name buffers come from calloc in CopyName, hence plain free; a name never set is null,
  // which free accepts.
  free(layer->maskName);
  free(layer->auxName);
  free(layer);
}

namespace {

constexpr uint32_t kNullPointer = 0;  // pointer slots of the block are 4 bytes, stored as 0

}  // namespace

void WriteLayerBlock(const Layer* l, uint8_t* b) {
  // Clears the gaps between fields too, such as bytes 8 to 39, so equal records give identical
  // blocks.
  memset(b, 0, kLayerBlockSize);
  StoreLe(b + 0, l->isWindowRoot);
  StoreLe(b + 1, l->isTextTarget);
  StoreLe(b + 4, l->changeCount);
  StoreLe(b + 40, l->dirtyLeft);
  StoreLe(b + 48, l->dirtyTop);
  StoreLe(b + 56, l->dirtyRight);
  StoreLe(b + 64, l->dirtyBottom);
  StoreLe(b + 72, l->dirtyValid);
  StoreLe(b + 76, kNullPointer);  // maskName
  StoreLe(b + 80, l->refCount);
  StoreLe(b + 88, l->x);
  StoreLe(b + 96, l->y);
  StoreLe(b + 104, l->width);
  StoreLe(b + 108, l->height);
  StoreLe(b + 112, l->opacity);
  StoreLe(b + 114, l->maskLevel);
  StoreLe(b + 116, l->maskSoftness);
  StoreLe(b + 118, l->hasAlpha);
  StoreLe(b + 119, l->blendMode);
  StoreLe(b + 121, l->visible);
  StoreLe(b + 128, kNullPointer);  // pixels
  StoreLe(b + 137, l->needsCompose);
  StoreLe(b + 138, l->shrinkInPlace);
  StoreLe(b + 140, kNullPointer);  // gifFrames
  StoreLe(b + 145, l->tileMip);
  StoreLe(b + 146, l->tileColumns);
  StoreLe(b + 147, l->tileRows);
  for (int i = 0; i < 2; ++i) StoreLe(b + 148 + 4 * i, l->tileBuild[i]);
  // 32 entries of 4 bytes fill 156 to 283, so tileHeights starts at 284; changing an array's
  // length would overlap its neighbour.
  for (int i = 0; i < 32; ++i) StoreLe(b + 156 + 4 * i, l->tileWidths[i]);
  for (int i = 0; i < 32; ++i) StoreLe(b + 284 + 4 * i, l->tileHeights[i]);
  for (int i = 0; i < 4; ++i) StoreLe(b + 416 + 8 * i, l->drawValues[i]);
  for (int i = 0; i < 2; ++i) StoreLe(b + 448 + 8 * i, l->tileCaps[i]);
  for (int i = 0; i < 3; ++i) StoreLe(b + 464 + 4 * i, l->storedReals[i]);
  StoreLe(b + 476, l->storedValue);
  StoreLe(b + 480, l->storedColour);
  StoreLe(b + 484, l->storedByte);
  StoreLe(b + 488, kNullPointer);  // auxName
  StoreLe(b + 492, l->spriteValue);
  // 496..1519: 256 texture pointers, stored as 0 (memset above)
}

void ReadLayerBlock(const uint8_t* b, Layer* l) {
  // Overwrites the pointers without freeing them, so the record must not own buffers yet.
  // Afterwards width and height hold the saved size while pixels is null.
  memset(l, 0, sizeof *l);
  l->isWindowRoot = LoadLe<uint8_t>(b + 0);
  l->isTextTarget = LoadLe<uint8_t>(b + 1);
  l->changeCount = LoadLe<int32_t>(b + 4);
  l->dirtyLeft = LoadLe<int64_t>(b + 40);
  l->dirtyTop = LoadLe<int64_t>(b + 48);
  l->dirtyRight = LoadLe<int64_t>(b + 56);
  l->dirtyBottom = LoadLe<int64_t>(b + 64);
  l->dirtyValid = LoadLe<uint8_t>(b + 72);
  // The saved count is restored as it stands, not reset to 1.
  l->refCount = LoadLe<int64_t>(b + 80);
  l->x = LoadLe<int64_t>(b + 88);
  l->y = LoadLe<int64_t>(b + 96);
  l->width = LoadLe<int32_t>(b + 104);
  l->height = LoadLe<int32_t>(b + 108);
  l->opacity = LoadLe<int16_t>(b + 112);
  l->maskLevel = LoadLe<int16_t>(b + 114);
  l->maskSoftness = LoadLe<int16_t>(b + 116);
  l->hasAlpha = LoadLe<uint8_t>(b + 118);
  l->blendMode = LoadLe<uint8_t>(b + 119);
  l->visible = LoadLe<uint8_t>(b + 121);
  l->needsCompose = LoadLe<uint8_t>(b + 137);
  l->shrinkInPlace = LoadLe<uint8_t>(b + 138);
  l->tileMip = LoadLe<uint8_t>(b + 145);
  l->tileColumns = LoadLe<uint8_t>(b + 146);
  l->tileRows = LoadLe<uint8_t>(b + 147);
  // The template type fixes how many bytes are read and must match the field's type in the writer:
  // for i = 1 this reads 152 to 155.
  for (int i = 0; i < 2; ++i) l->tileBuild[i] = LoadLe<int32_t>(b + 148 + 4 * i);
  for (int i = 0; i < 32; ++i) l->tileWidths[i] = LoadLe<int32_t>(b + 156 + 4 * i);
  for (int i = 0; i < 32; ++i) l->tileHeights[i] = LoadLe<int32_t>(b + 284 + 4 * i);
  for (int i = 0; i < 4; ++i) l->drawValues[i] = LoadLe<int64_t>(b + 416 + 8 * i);
  for (int i = 0; i < 2; ++i) l->tileCaps[i] = LoadLe<int64_t>(b + 448 + 8 * i);
  for (int i = 0; i < 3; ++i) l->storedReals[i] = LoadLe<float>(b + 464 + 4 * i);
  l->storedValue = LoadLe<int32_t>(b + 476);
  l->storedColour = LoadLe<int32_t>(b + 480);
  l->storedByte = LoadLe<uint8_t>(b + 484);
  l->spriteValue = LoadLe<int16_t>(b + 492);
}
