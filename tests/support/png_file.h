// png_file.h: reads a PNG file the engine wrote (a screenshot or a dumped frame) back into
// pixels, for comparing what was presented with what was composed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // row after row, each pixel bytes B, G, R, A (straight alpha)
};

// Reads `path` with libpng, converted to B, G, R, A whatever the file's format. False (and an
// empty picture) when the file is missing or not a readable PNG.
bool ReadPngFile(const std::string& path, PngPicture* picture);
