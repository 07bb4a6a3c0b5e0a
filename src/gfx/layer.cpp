// layer.cpp: allocation of layer records and the 1520-byte block of save data.
#include "gfx/layer.h"

#include <cstdlib>
#include <cstring>

#include "gfx/image/gif_decode.h"
#include "gfx/layer_tiles.h"
#include "gfx/image/pixel_buffer.h"

Layer* AllocLayerRecord() {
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

void FreeLayerRecord(Layer* layer) {
  if (!layer) return;
  ReleaseLayerTiles(layer);
  FreePixels(layer->pixels);
  FreeGifFrameTable(layer->gifFrames);
  free(layer->maskName);
  free(layer->auxName);
  free(layer);
}

namespace {

template <typename T>
void Put(uint8_t* block, size_t offset, T value) {
  uint64_t bits = 0;
  memcpy(&bits, &value, sizeof value);
  for (size_t i = 0; i < sizeof value; ++i) block[offset + i] = uint8_t(bits >> (8 * i));
}

template <typename T>
T Get(const uint8_t* block, size_t offset) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t(block[offset + i]) << (8 * i);
  T value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

constexpr uint32_t kNullPointer = 0;  // pointer slots of the block are 4 bytes, stored as 0

}  // namespace

void WriteLayerBlock(const Layer* l, uint8_t* b) {
  memset(b, 0, kLayerBlockSize);
  Put(b, 0, l->isWindowRoot);
  Put(b, 1, l->isTextTarget);
  Put(b, 4, l->changeCount);
  Put(b, 40, l->dirtyLeft);
  Put(b, 48, l->dirtyTop);
  Put(b, 56, l->dirtyRight);
  Put(b, 64, l->dirtyBottom);
  Put(b, 72, l->dirtyValid);
  Put(b, 76, kNullPointer);  // maskName
  Put(b, 80, l->refCount);
  Put(b, 88, l->x);
  Put(b, 96, l->y);
  Put(b, 104, l->width);
  Put(b, 108, l->height);
  Put(b, 112, l->opacity);
  Put(b, 114, l->maskLevel);
  Put(b, 116, l->maskSoftness);
  Put(b, 118, l->hasAlpha);
  Put(b, 119, l->blendMode);
  Put(b, 121, l->visible);
  Put(b, 128, kNullPointer);  // pixels
  Put(b, 137, l->needsCompose);
  Put(b, 138, l->shrinkInPlace);
  Put(b, 140, kNullPointer);  // gifFrames
  Put(b, 145, l->tileMip);
  Put(b, 146, l->tileColumns);
  Put(b, 147, l->tileRows);
  for (int i = 0; i < 2; ++i) Put(b, 148 + 4 * i, l->tileBuild[i]);
  for (int i = 0; i < 32; ++i) Put(b, 156 + 4 * i, l->tileWidths[i]);
  for (int i = 0; i < 32; ++i) Put(b, 284 + 4 * i, l->tileHeights[i]);
  for (int i = 0; i < 4; ++i) Put(b, 416 + 8 * i, l->drawValues[i]);
  for (int i = 0; i < 2; ++i) Put(b, 448 + 8 * i, l->tileCaps[i]);
  for (int i = 0; i < 3; ++i) Put(b, 464 + 4 * i, l->storedReals[i]);
  Put(b, 476, l->storedValue);
  Put(b, 480, l->storedColour);
  Put(b, 484, l->storedByte);
  Put(b, 488, kNullPointer);  // auxName
  Put(b, 492, l->spriteValue);
  // 496..1519: 256 texture pointers, stored as 0 (memset above)
}

void ReadLayerBlock(const uint8_t* b, Layer* l) {
  memset(l, 0, sizeof *l);
  l->isWindowRoot = Get<uint8_t>(b, 0);
  l->isTextTarget = Get<uint8_t>(b, 1);
  l->changeCount = Get<int32_t>(b, 4);
  l->dirtyLeft = Get<int64_t>(b, 40);
  l->dirtyTop = Get<int64_t>(b, 48);
  l->dirtyRight = Get<int64_t>(b, 56);
  l->dirtyBottom = Get<int64_t>(b, 64);
  l->dirtyValid = Get<uint8_t>(b, 72);
  l->refCount = Get<int64_t>(b, 80);
  l->x = Get<int64_t>(b, 88);
  l->y = Get<int64_t>(b, 96);
  l->width = Get<int32_t>(b, 104);
  l->height = Get<int32_t>(b, 108);
  l->opacity = Get<int16_t>(b, 112);
  l->maskLevel = Get<int16_t>(b, 114);
  l->maskSoftness = Get<int16_t>(b, 116);
  l->hasAlpha = Get<uint8_t>(b, 118);
  l->blendMode = Get<uint8_t>(b, 119);
  l->visible = Get<uint8_t>(b, 121);
  l->needsCompose = Get<uint8_t>(b, 137);
  l->shrinkInPlace = Get<uint8_t>(b, 138);
  l->tileMip = Get<uint8_t>(b, 145);
  l->tileColumns = Get<uint8_t>(b, 146);
  l->tileRows = Get<uint8_t>(b, 147);
  for (int i = 0; i < 2; ++i) l->tileBuild[i] = Get<int32_t>(b, 148 + 4 * i);
  for (int i = 0; i < 32; ++i) l->tileWidths[i] = Get<int32_t>(b, 156 + 4 * i);
  for (int i = 0; i < 32; ++i) l->tileHeights[i] = Get<int32_t>(b, 284 + 4 * i);
  for (int i = 0; i < 4; ++i) l->drawValues[i] = Get<int64_t>(b, 416 + 8 * i);
  for (int i = 0; i < 2; ++i) l->tileCaps[i] = Get<int64_t>(b, 448 + 8 * i);
  for (int i = 0; i < 3; ++i) l->storedReals[i] = Get<float>(b, 464 + 4 * i);
  l->storedValue = Get<int32_t>(b, 476);
  l->storedColour = Get<int32_t>(b, 480);
  l->storedByte = Get<uint8_t>(b, 484);
  l->spriteValue = Get<int16_t>(b, 492);
}
