// pixel_tables.cpp: builders of the general lookup tables and of the transition weights.
#include "gfx/pixel_tables.h"

PixelTables gPixelTables;

void BuildScaleTables() {
  for (int a = 0; a <= 256; ++a) {
    for (int k = 0; k < 512; ++k) {
      int x = k - 255;
      gPixelTables.scale256[a][k] = int16_t(a * x / 256);  // C division truncates toward zero
      gPixelTables.scale255[a][k] = int16_t(a * x / 255);
    }
  }
}

void BuildRatioTables() {
  for (int k = 0; k < 256; ++k) gPixelTables.ratio256[0][k] = 0;
  for (int c = 1; c < 256; ++c)
    for (int k = 0; k < 256; ++k) gPixelTables.ratio256[c][k] = uint16_t(256 * k / c);
  for (int x = 0; x < 511; ++x) {
    gPixelTables.sat_add[x] = uint8_t(x < 255 ? x : 255);
    gPixelTables.sat_sub[x] = uint8_t(x > 255 ? x - 255 : 0);
  }
}

void FillMaskWeights(int32_t* weights, int level, int softness, int opacity) {
  for (int64_t i = 0; i < 256; ++i) {
    int64_t w;
    if (softness == 256) {
      w = i < 256 - level ? 0 : 256;
    } else {
      // No lower clamp: a weight of 1 or less leaves the pixel as it is.
      int64_t halfS = softness >> 1;
      w = ((i * softness) >> 1) + halfS * level + level - 128 * int64_t(softness);
      if (w > 255) w = 255;
      w += 1;
    }
    w = (w * opacity) >> 8;
    // Only values of 1 or less and the positive range mean anything; keep them in 32 bits.
    if (w < INT32_MIN) w = INT32_MIN;
    if (w > INT32_MAX) w = INT32_MAX;
    weights[i] = int32_t(w);
  }
}
