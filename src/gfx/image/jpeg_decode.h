// jpeg_decode.h: JPEG through libjpeg, decompressed from a file image in memory. DecodeJpeg is
// the image loader's entry; the reader steps let the image strips decode a colour frame into a
// layer's existing picture and an alpha plane into its alpha bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedPicture;

// Decodes a whole JPEG file image into `picture`: three components become B, G, R, 255, one
// component v, v, v, 255. 0, or -1 after a report: 100210 anything libjpeg refuses (and
// colour spaces other than grey and RGB), 100091 a size over 8192, 100010 no memory.
int DecodeJpeg(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture);

struct JpegReader;
// Reads the header and starts decompression; `grey` asks for one grey channel (alpha planes).
// Null after a report (100210, 100091 or 100010). `data` must outlive the reader.
JpegReader* OpenJpeg(const uint8_t* data, size_t size, bool grey, const char* fileName);
int JpegWidth(const JpegReader* reader);
int JpegHeight(const JpegReader* reader);
// Decodes the rows into a width x height picture, where they overlap it: ReadJpegPixels writes
// whole pixels, ReadJpegAlpha (grey readers) only the alpha bytes. 0, or -1 after 100210.
int ReadJpegPixels(JpegReader* reader, uint32_t* pixels, int width, int height);
int ReadJpegAlpha(JpegReader* reader, uint32_t* pixels, int width, int height);
void CloseJpeg(JpegReader* reader);
