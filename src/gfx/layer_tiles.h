// layer_tiles.h: a layer's picture as GPU textures (its "renderer tiles") and their drawing onto
// the GPU's off-screen surface, used by the picture-drawing command that builds them and by the
// bake of LayerSet that draws them. A layer is cut into at most 31 x 31 tiles (256 textures in
// all) of power-of-two sides; the record keeps the grid and the texture ids.
#pragma once

#include <cstdint>

#include "gfx/layer.h"

struct ObjectNode;

// How tiles are made and sampled. The configuration leaves the defaults: point sampling, no mip
// filter, no size caps, one level per tile, no filtered loading.
struct LayerTileSettings {
  int magFilter = 0, minFilter = 0;  // 0 point, 1 linear, 2 anisotropic
  int mipFilter = 0xFF;              // 0xFF none, 0 point, 1 linear, 2 anisotropic
  int capWidth = 0, capHeight = 0;   // tile side caps, 0 = none
  bool mipLevels = false;            // tiles get 2 or 4 levels instead of 1
};

struct LayerTileState {
  LayerTileSettings settings;
  // Staging for one tile and its reduced levels, grown as needed.
  uint32_t* staging = nullptr;
  size_t stagingCapacity = 0;  // pixels
};
extern LayerTileState gLayerTiles;

constexpr int kMaxTileSpan = 31;       // tiles along one side
constexpr int kMaxTileTextures = 256;  // texture slots of a record
constexpr uint32_t kTilePadPixel = 0x00808080u;  // beyond the picture: transparent mid-grey

// Cuts a length into tile sides: each the smallest power of two from 16 to 8192 that holds what
// remains, then capped by `cap` (when positive). The number of tiles, or -1 when a 32nd would be
// needed (nothing is written past sizes[31]).
int SplitTileSizes(int length, int cap, int32_t sizes[32]);

// Builds the layer's tiles from a picture of width x height pixels (rows of `width`): the grid
// from the device's largest texture, the configured caps and the layer's own caps (tileCaps),
// each tile filled with its part of the picture and padded with kTilePadPixel, levels by the mip
// setting (tileMip). With keepOldTextures the existing textures are refilled when the grid is
// unchanged; otherwise they are released first. 0, or -1 after a message box.
int BuildLayerTiles(Layer* layer, const uint32_t* pixels, int width, int height,
                    bool keepOldTextures);
// Draws the layer's tiles on the off-screen surface at its drawing values (position in
// hundredths of a pixel, scale in hundredths of a percent), with alpha = opacity limited to
// 0..255 (0 without useOpacity) and the blend of `blendMode`. Each tile shows only its part of the
// picture, never the padding. 0, or -1 on a GPU failure.
int DrawLayerTiles(const Layer* layer, bool useOpacity, int blendMode);
// Copies the surface's top-left width x height pixels into `out`; a failure leaves `out` as it
// was.
void CaptureBackBuffer(uint32_t* out, int width, int height);
// Releases the record's textures and clears its grid.
void ReleaseLayerTiles(Layer* layer);
// The bake of LayerSet: the surface at width x height cleared to opaque black, the layer's tiles
// drawn on it by the layer's opacity and blend mode, and the surface read into `out`. 0, or -1
// after a message when there is no surface.
int BakeLayerTiles(ObjectNode* node, int width, int height, uint32_t* out);
// Frees the staging buffer.
void ReleaseLayerTileBuffers();
