// jpeg_decode.cpp: the JPEG reader over libjpeg. The library's error exit jumps back to the
// setjmp at the start of each step; a step holds nothing that needs destroying, everything
// lives in the heap-allocated reader that CloseJpeg releases.
#include "gfx/image/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "gfx/image/picture.h"
#include "core/error_codes.h"
#include "core/errors.h"

struct JpegReader {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jmp_buf jump;
  bool grey;
  JSAMPLE* row;  // one decoded scanline
};

namespace {

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  JpegReader* reader = reinterpret_cast<JpegReader*>(cinfo->client_data);
  longjmp(reader->jump, 1);
}
// Warnings (such as data cut short, which decodes as grey) and traces print nothing.
void OnJpegMessage(j_common_ptr, int) {}
void OnJpegOutput(j_common_ptr) {}

// The steps after the memory source is set; 0, -1 after a report made here, 1 libjpeg gave up.
int StartJpeg(JpegReader* reader, const uint8_t* data, size_t size, const char* fileName) {
  jpeg_decompress_struct* cinfo = &reader->cinfo;
  if (setjmp(reader->jump)) return 1;
  jpeg_create_decompress(cinfo);  // keeps err and client_data, set by OpenJpeg
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  // The size is known from the header; checking it here spares the buffers of a huge frame.
  if (!CheckImageSize(cinfo->image_width, cinfo->image_height, fileName)) return -1;
  if (reader->grey) cinfo->out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(cinfo);
  if (!CheckImageSize(cinfo->output_width, cinfo->output_height, fileName)) return -1;
  if (cinfo->output_components != 1 && (reader->grey || cinfo->output_components != 3)) {
    return 1;  // CMYK and other spaces have no conversion to our pixels
  }
  reader->row = static_cast<JSAMPLE*>(
      malloc(size_t(cinfo->output_width) * size_t(cinfo->output_components)));
  if (!reader->row) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  return 0;
}

// Decodes every row that falls inside the picture. `alphaOnly` writes the first sample of each
// pixel into the alpha byte; otherwise grey or RGB samples become whole opaque pixels.
int ReadRows(JpegReader* reader, uint32_t* pixels, int width, int height, bool alphaOnly) {
  jpeg_decompress_struct* cinfo = &reader->cinfo;
  if (setjmp(reader->jump)) return 1;
  const int components = cinfo->output_components;
  const int columns = int(cinfo->output_width) < width ? int(cinfo->output_width) : width;
  while (cinfo->output_scanline < cinfo->output_height && int(cinfo->output_scanline) < height) {
    const size_t y = cinfo->output_scanline;
    JSAMPROW rows[1] = {reader->row};
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
    const JSAMPLE* s = reader->row;
    uint32_t* d = pixels + y * size_t(width);
    if (alphaOnly) {
      for (int x = 0; x < columns; ++x, s += components) {
        d[x] = (d[x] & 0x00FFFFFFu) | uint32_t(s[0]) << 24;
      }
    } else if (components == 3) {
      for (int x = 0; x < columns; ++x, s += 3) {
        d[x] = uint32_t(s[2]) | uint32_t(s[1]) << 8 | uint32_t(s[0]) << 16 | 0xFF000000u;
      }
    } else {
      for (int x = 0; x < columns; ++x) d[x] = uint32_t(s[x]) * 0x010101u | 0xFF000000u;
    }
  }
  return 0;
}

}  // namespace

JpegReader* OpenJpeg(const uint8_t* data, size_t size, bool grey, const char* fileName) {
  JpegReader* reader = static_cast<JpegReader*>(calloc(1, sizeof(JpegReader)));
  if (!reader) {
    ReportScriptError(kErrOutOfMemory, 1);
    return nullptr;
  }
  reader->grey = grey;
  reader->cinfo.client_data = reader;
  reader->cinfo.err = jpeg_std_error(&reader->errors);
  reader->errors.error_exit = OnJpegError;
  reader->errors.emit_message = OnJpegMessage;
  reader->errors.output_message = OnJpegOutput;
  int result = StartJpeg(reader, data, size, fileName);
  if (result == 0) return reader;
  if (result == 1) ReportScriptError(kErrJpegDecode, 1);
  CloseJpeg(reader);
  return nullptr;
}

int JpegWidth(const JpegReader* reader) { return int(reader->cinfo.output_width); }
int JpegHeight(const JpegReader* reader) { return int(reader->cinfo.output_height); }

int ReadJpegPixels(JpegReader* reader, uint32_t* pixels, int width, int height) {
  if (ReadRows(reader, pixels, width, height, false) == 0) return 0;
  ReportScriptError(kErrJpegDecode, 1);
  return -1;
}

int ReadJpegAlpha(JpegReader* reader, uint32_t* pixels, int width, int height) {
  if (ReadRows(reader, pixels, width, height, true) == 0) return 0;
  ReportScriptError(kErrJpegDecode, 1);
  return -1;
}

void CloseJpeg(JpegReader* reader) {
  if (!reader) return;
  jpeg_destroy_decompress(&reader->cinfo);
  free(reader->row);
  free(reader);
}

int DecodeJpeg(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture) {
  JpegReader* reader = OpenJpeg(data, size, false, fileName);
  if (!reader) return -1;
  int result = AllocPicture(picture, JpegWidth(reader), JpegHeight(reader));
  if (result == 0) result = ReadJpegPixels(reader, picture->pixels, picture->width, picture->height);
  CloseJpeg(reader);
  return result;
}
