// jpeg_test_util.h: JPEG files written with libjpeg for the tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace image_test {

// A JPEG of `samples` (rows of width x components bytes, top-down) in `space` (JCS_RGB,
// JCS_GRAYSCALE or JCS_CMYK) at `quality`, without chroma subsampling, baseline or progressive.
inline std::string EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space,
                              const std::vector<uint8_t>& samples, int quality = 100,
                              bool progressive = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Full-resolution chroma, so that flat blocks decode flat.
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                   size_t(cinfo.next_scanline) * size_t(width) * size_t(components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  free(out);
  return bytes;
}

// Flat 8 x 8 blocks, one colour (components bytes) per block in reading order.
inline std::vector<uint8_t> BlockSamples(int blocksAcross, int blocksDown, int components,
                                         const std::vector<std::vector<uint8_t>>& colours) {
  const int width = blocksAcross * 8;
  std::vector<uint8_t> samples;
  for (int y = 0; y < blocksDown * 8; ++y)
    for (int x = 0; x < width; ++x) {
      const std::vector<uint8_t>& c = colours[size_t((y / 8) * blocksAcross + x / 8)];
      samples.insert(samples.end(), c.begin(), c.begin() + components);
    }
  return samples;
}

}  // namespace image_test
