// picture.h: the decoded picture every image decoder fills and a layer takes over, with the size
// limit and the transparent colour of loaded pictures. The decoders lean on this file alone;
// image_decode.h picks the decoder for a file.
#pragma once

#include <cstddef>
#include <cstdint>

// Pictures are at most this many pixels wide and high.
constexpr int kImageSizeLimit = 8192;
// What every pixel with alpha 0 becomes after a load: grey with alpha 0, so that filters that
// mix in transparent neighbours drift toward grey instead of black.
constexpr uint32_t kTransparentPixel = 0x00808080u;

// A decoded picture: the fields a layer takes over.
struct DecodedPicture {
  int32_t width = 0, height = 0;
  uint8_t hasAlpha = 0;          // 1: the alpha bytes count when the picture is drawn
  uint32_t* pixels = nullptr;    // a PixelBuffer (AllocPixels), owned
  void* gifFrames = nullptr;     // GIF frame table (gif_decode.h), owned; made by the first GIF
                                 // load into this record and reused by later ones
};

// Sets the size and gives the record a fresh zero-filled picture (the old one is freed).
// 0, or -1 after reporting 100010.
int AllocPicture(DecodedPicture* picture, int width, int height);
// True when both sizes are within the limit; otherwise reports 100091 with the file name.
// Sizes below 1 are refused the same way (no format can hold an empty picture).
bool CheckImageSize(int64_t width, int64_t height, const char* fileName);

// Every pixel whose alpha is 0 becomes kTransparentPixel.
void ApplyTransparentColour(uint32_t* pixels, size_t count);
