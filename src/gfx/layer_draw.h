// layer_draw.h: LayerDraw, the one script command of the image operations: colour filters,
// flips, crops, trimming, margins, stretching with five kernels, rotation, blur, mosaic, pixel
// shuffling, fills, drawing one layer onto another, exchanging two layers, text and renderer
// tiles. The instruction's selector arguments choose the operation (layer_draw.cpp); the
// operations live in layer_draw_filters.cpp (rectangle filters, fills, copies, trim, margins)
// and layer_draw_stretch.cpp (the stretch kernels and rotation).
#pragma once

#include <cstdint>

// Slot handler (bound to slot 2 by the app's slot table).
int LayerDraw();

// The generator the filters draw their randomness from (the pixel shuffle): a small linear
// congruential generator of its own, apart from the scripts' Mersenne Twister. Seeded once at
// start with the calendar time in seconds (the virtual clock's under --fixed-step, so runs
// repeat).
void SeedFilterRandom(uint32_t seed);
// The next value, 0..32767.
int NextFilterRandom();
