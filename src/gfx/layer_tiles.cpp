// layer_tiles.cpp: building a layer's GPU tiles, drawing them on the off-screen surface and the
// bake that reads the surface back.
#include "gfx/layer_tiles.h"

#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/errors.h"
#include "gfx/layer_tree.h"
#include "gfx/renderer.h"
#include "platform/platform.h"

LayerTileState gLayerTiles;

namespace {

constexpr int kSmallestTile = 16, kLargestTile = 8192;

void Message(const char* captionUtf8, const char* textUtf8) {
  ShowMessage(Sjis(captionUtf8).c_str(), "%s", Sjis(textUtf8).c_str());
}

// The smallest positive of the three caps, 0 when none is set.
int SmallestCap(int64_t a, int64_t b, int64_t c) {
  int64_t cap = 0;
  for (int64_t value : {a, b, c})
    if (value > 0 && (cap == 0 || value < cap)) cap = value;
  return cap > kLargestTile ? kLargestTile : int(cap);
}

// Room for a tile and, after it, its first reduced level.
uint32_t* Staging(size_t pixels) {
  if (pixels > gLayerTiles.stagingCapacity) {
    auto* grown = static_cast<uint32_t*>(realloc(gLayerTiles.staging, pixels * 4));
    if (!grown) {
      Message("", "メモリ不足エラー.");
      return nullptr;
    }
    gLayerTiles.staging = grown;
    gLayerTiles.stagingCapacity = pixels;
  }
  return gLayerTiles.staging;
}

// The tile at (left, top) of tileWidth x tileHeight: the picture's part, padded.
void CopyTile(uint32_t* tile, int tileWidth, int tileHeight, const uint32_t* pixels, int width,
              int height, int left, int top) {
  const int partWidth = width - left < tileWidth ? width - left : tileWidth;
  for (int y = 0; y < tileHeight; ++y) {
    uint32_t* row = tile + size_t(y) * tileWidth;
    int x = 0;
    if (top + y < height) {
      memcpy(row, pixels + size_t(top + y) * width + left, size_t(partWidth) * 4);
      x = partWidth;
    }
    for (; x < tileWidth; ++x) row[x] = kTilePadPixel;
  }
}

// Levels of a tile: 1, or with mip levels on 2 (mip setting 1) or 4, no more than its smaller
// side halves to 1.
int TileLevels(uint8_t mipSetting, int tileWidth, int tileHeight) {
  int levels = gLayerTiles.settings.mipLevels ? (mipSetting == 1 ? 2 : 4) : 1;
  int side = tileWidth < tileHeight ? tileWidth : tileHeight;
  int fit = 1;
  while (side >= 2 && fit < levels) {
    side /= 2;
    ++fit;
  }
  return fit;
}

bool SameGrid(const Layer* layer, int columns, int rows, const int32_t* widths,
              const int32_t* heights) {
  return layer->tileColumns == columns && layer->tileRows == rows &&
         memcmp(layer->tileWidths, widths, sizeof(int32_t) * columns) == 0 &&
         memcmp(layer->tileHeights, heights, sizeof(int32_t) * rows) == 0;
}

const char* const kNoTextureMessage =
    "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n"
    "一度ゲームを終了してから[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 "
    "CPU(バイリニア) 】にセットして\r\n起動し直していただければ動作いたします。";

// Uploads every level of the tile in staging (level n is the tile reduced by 2^n, straight from
// the tile). False when the texture takes none (a failed upload or a stale texture).
bool UploadLevels(PlatGpuTexture texture, uint32_t* tile, int tileWidth, int tileHeight,
                  int levels) {
  uint32_t* reduced = tile + size_t(tileWidth) * tileHeight;
  for (int level = 0; level < levels; ++level) {
    const int w = tileWidth >> level, h = tileHeight >> level;
    const uint32_t* source = tile;
    if (level > 0) {
      if (DownscaleBox(reduced, w, h, tile, tileWidth, tileHeight, false) != 0) return false;
      source = reduced;
    }
    if (PlatGpuUploadTexture(texture, level, source, w, h, w * 4) != 0) return false;
  }
  return true;
}

// Fills one tile's texture, refilling the one in `texture` when it still takes the tile and
// making a new one otherwise. False after a message.
bool FillTile(PlatGpuTexture* texture, const uint32_t* pixels, int width, int height, int left,
              int top, int tileWidth, int tileHeight, int levels) {
  const size_t tilePixels = size_t(tileWidth) * tileHeight;
  uint32_t* tile = Staging(tilePixels + tilePixels / 4 + 1);
  if (!tile) return false;
  CopyTile(tile, tileWidth, tileHeight, pixels, width, height, left, top);
  if (*texture && UploadLevels(*texture, tile, tileWidth, tileHeight, levels)) return true;
  PlatGpuDeleteTexture(*texture);
  *texture = PlatGpuCreateTexture(tileWidth, tileHeight, levels);
  if (!*texture) {
    Message("", kNoTextureMessage);
    return false;
  }
  if (!UploadLevels(*texture, tile, tileWidth, tileHeight, levels)) {
    Message("エラー", "サーフェス転送失敗。");
    return false;
  }
  return true;
}

}  // namespace

int SplitTileSizes(int length, int cap, int32_t sizes[32]) {
  int count = 0;
  for (int64_t remaining = length; remaining > 0; ++count) {
    if (count == 32 - 1) return -1;
    int side = kSmallestTile;
    while (side < remaining && side < kLargestTile) side *= 2;
    if (cap > 0 && side > cap) side = cap;
    sizes[count] = side;
    remaining -= side;
  }
  return count;
}

int BuildLayerTiles(Layer* layer, const uint32_t* pixels, int width, int height,
                    bool keepOldTextures) {
  if (!layer || !pixels || width <= 0 || height <= 0) return -1;
  const LayerTileSettings& settings = gLayerTiles.settings;
  const int device = PlatGpuMaxTextureSize();
  int32_t widths[32] = {}, heights[32] = {};
  const int columns = SplitTileSizes(width, SmallestCap(device, settings.capWidth, layer->tileCaps[0]), widths);
  if (columns < 0) {
    Message("", "TXNUM Overflow Error.");
    return -1;
  }
  const int rows = SplitTileSizes(height, SmallestCap(device, settings.capHeight, layer->tileCaps[1]), heights);
  if (rows < 0) {
    Message("", "TYNUM Overflow Error.");
    return -1;
  }
  // The record holds 256 textures: a grid with more tiles than that is refused as well.
  if (columns * rows > kMaxTileTextures) {
    Message("", "TXNUM Overflow Error.");
    return -1;
  }
  if (!keepOldTextures || !SameGrid(layer, columns, rows, widths, heights))
    ReleaseLayerTiles(layer);
  layer->tileColumns = uint8_t(columns);
  layer->tileRows = uint8_t(rows);
  memcpy(layer->tileWidths, widths, sizeof widths);
  memcpy(layer->tileHeights, heights, sizeof heights);
  for (int row = 0, top = 0; row < rows; top += heights[row++])
    for (int column = 0, left = 0; column < columns; left += widths[column++]) {
      const int levels = TileLevels(layer->tileMip, widths[column], heights[row]);
      uint32_t& slot = layer->textures[row * columns + column];
      if (!FillTile(&slot, pixels, width, height, left, top, widths[column], heights[row], levels))
        return -1;
    }
  return 0;
}

int DrawLayerTiles(const Layer* layer, bool useOpacity, int blendMode) {
  if (!layer || layer->tileColumns == 0 || layer->tileRows == 0) return 0;
  int alpha = useOpacity ? layer->opacity : 0;
  alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
  const double scaleX = double(layer->drawValues[2]) / 10000.0;
  const double scaleY = double(layer->drawValues[3]) / 10000.0;
  PlatGpuTile list[kMaxTileTextures];
  int count = 0;
  double y = double(layer->drawValues[1]) / 100.0;
  for (int row = 0, top = 0; row < layer->tileRows; ++row) {
    const int tileHeight = layer->tileHeights[row];
    const int partHeight = layer->height - top < tileHeight ? layer->height - top : tileHeight;
    double x = double(layer->drawValues[0]) / 100.0;
    for (int column = 0, left = 0; column < layer->tileColumns; ++column) {
      const int tileWidth = layer->tileWidths[column];
      const int partWidth = layer->width - left < tileWidth ? layer->width - left : tileWidth;
      const uint32_t texture = layer->textures[row * layer->tileColumns + column];
      if (texture && partWidth > 0 && partHeight > 0 && count < kMaxTileTextures)
        list[count++] = {texture, x, y, partWidth * scaleX, partHeight * scaleY,
                         double(partWidth) / tileWidth, double(partHeight) / tileHeight};
      x += tileWidth * scaleX;
      left += tileWidth;
    }
    y += tileHeight * scaleY;
    top += tileHeight;
  }
  const LayerTileSettings& settings = gLayerTiles.settings;
  const PlatGpuSampling sampling = {settings.magFilter, settings.minFilter, settings.mipFilter};
  return PlatGpuDrawTiles(list, count, blendMode, alpha, &sampling) == 0 ? 0 : -1;
}

void CaptureBackBuffer(uint32_t* out, int width, int height) {
  PlatGpuReadSurface(out, width, height);
}

void ReleaseLayerTiles(Layer* layer) {
  if (!layer) return;
  for (uint32_t& texture : layer->textures)
    if (texture) {
      PlatGpuDeleteTexture(texture);
      texture = 0;
    }
  layer->tileColumns = layer->tileRows = 0;
}

int BakeLayerTiles(ObjectNode* node, int width, int height, uint32_t* out) {
  const Layer* layer = LayerOf(node);
  if (!layer) return 0;
  if (PlatGpuClearSurface(width, height) != 0) {
    Message("エラー", "オフスクリーンサーフェスを生成できませんでした。");
    return -1;
  }
  // A failed drawing leaves the black surface; the picture is taken all the same.
  DrawLayerTiles(layer, true, layer->blendMode);
  CaptureBackBuffer(out, width, height);
  return 0;
}

void ReleaseLayerTileBuffers() {
  free(gLayerTiles.staging);
  gLayerTiles.staging = nullptr;
  gLayerTiles.stagingCapacity = 0;
}
