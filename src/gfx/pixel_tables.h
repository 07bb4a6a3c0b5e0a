// pixel_tables.h: the general arithmetic lookup tables that the primitives and the blend
// operators read instead of dividing per pixel. Built once at start-up; read-only afterwards,
// except mask_weight, which the compositor refills (on the frame thread, while no job runs)
// before every masked composition.
#pragma once

#include <cstdint>

struct PixelTables {
  int16_t scale256[257][512];  // [a][k] = trunc(a * (k - 255) / 256)
  int16_t scale255[257][512];  // [a][k] = trunc(a * (k - 255) / 255)
  uint16_t ratio256[256][256]; // [c][k] = floor(256 * k / c); row 0 all 0
  uint8_t sat_add[511];        // [x] = min(x, 255)
  uint8_t sat_sub[511];        // [x] = max(0, x - 255): [s - d + 255] = max(0, s - d)
  int32_t mask_weight[256];    // weight per mask byte; <= 1 leaves a pixel, 256 takes it whole
};

extern PixelTables gPixelTables;

// scale256 and scale255 (the mode tables are derived from scale255).
void BuildScaleTables();
// ratio256, sat_add and sat_sub.
void BuildRatioTables();

// Transition weights for one masked composition: level L, softness S, opacity O of the layer.
// S = 256 gives the hard edge at mask byte 256 - L.
void FillMaskWeights(int32_t* weights, int level, int softness, int opacity);
