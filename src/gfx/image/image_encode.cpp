// image_encode.cpp: the BMP writer, and the PNG and JPEG writers over libpng and libjpeg. The
// libraries report failures by jumping back to the setjmp of RunPng and RunJpeg; those functions
// hold nothing that needs destroying: the library records, the row buffer and the output vector
// belong to the callers' frames and are released there.
#include "gfx/image/image_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <jerror.h>
#include <jpeglib.h>

#include "core/byte_order.h"
#include "gfx/image/picture.h"

namespace {

bool ValidSize(int width, int height) {
  return width >= 1 && width <= kImageSizeLimit && height >= 1 && height <= kImageSizeLimit;
}

// Grows the file image by `size` zero bytes and returns where they start, or null when there
// is no memory. The libraries call this from their output callbacks, through which no
// exception may pass, so the vector's allocation failure is turned into a null here.
uint8_t* Extend(std::vector<uint8_t>* out, size_t size) {
  const size_t at = out->size();
  try {
    out->resize(at + size);
  } catch (const std::exception&) {  // bad_alloc, or length_error past max_size()
    return nullptr;
  }
  return out->data() + at;
}

bool Append(std::vector<uint8_t>* out, const uint8_t* data, size_t size) {
  uint8_t* at = Extend(out, size);
  if (at && size) memcpy(at, data, size);
  return at != nullptr;
}

// A failed encode leaves `out` empty and gives its memory back (a part-written file of a large
// picture can be big).
int Fail(std::vector<uint8_t>* out) {
  std::vector<uint8_t>().swap(*out);
  return -1;
}

// One row of pixels as R, G, B (and A when `withAlpha`) samples.
void PackRow(const uint32_t* pixels, int width, bool withAlpha, uint8_t* row) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = pixels[x];
    *row++ = uint8_t(p >> 16);
    *row++ = uint8_t(p >> 8);
    *row++ = uint8_t(p);
    if (withAlpha) *row++ = uint8_t(p >> 24);
  }
}

// ---- BMP --------------------------------------------------------------------------------------

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kBmpInfoHeaderSize = 40;   // BITMAPINFOHEADER
constexpr size_t kBmpV5HeaderSize = 124;    // BITMAPV5HEADER: masks and colour space follow
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch
constexpr uint32_t kLcsSrgb = 0x73524742;   // 'sRGB': the pixels are in the standard space
constexpr uint32_t kLcsGmImages = 4;        // rendering intent: perceptual

// The file header and the information header; the bytes not set here stay 0.
void PutBmpHeaders(uint8_t* p, int width, int height, bool withAlpha, uint32_t imageBytes) {
  const size_t infoSize = withAlpha ? kBmpV5HeaderSize : kBmpInfoHeaderSize;
  const uint32_t dataOffset = uint32_t(kBmpFileHeaderSize + infoSize);
  p[0] = 'B';
  p[1] = 'M';
  StoreLe32(p + 2, dataOffset + imageBytes);
  StoreLe32(p + 10, dataOffset);
  uint8_t* info = p + kBmpFileHeaderSize;
  StoreLe32(info + 0, uint32_t(infoSize));
  StoreLe32(info + 4, uint32_t(width));
  StoreLe32(info + 8, uint32_t(height));  // positive: rows bottom-up
  StoreLe16(info + 12, 1);                // planes
  StoreLe16(info + 14, withAlpha ? 32 : 24);
  StoreLe32(info + 16, withAlpha ? kBiBitfields : kBiRgb);
  StoreLe32(info + 20, imageBytes);
  StoreLe32(info + 24, kPixelsPerMetre);
  StoreLe32(info + 28, kPixelsPerMetre);
  if (!withAlpha) return;
  // Red, green, blue and alpha masks of a little-endian B, G, R, A pixel.
  StoreLe32(info + 40, 0x00FF0000u);
  StoreLe32(info + 44, 0x0000FF00u);
  StoreLe32(info + 48, 0x000000FFu);
  StoreLe32(info + 52, 0xFF000000u);
  StoreLe32(info + 56, kLcsSrgb);
  StoreLe32(info + 108, kLcsGmImages);
}

// ---- PNG --------------------------------------------------------------------------------------

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* row = nullptr;  // one row of samples, malloc'd
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0, level = 0;
  bool withAlpha = false;
  std::vector<uint8_t>* out = nullptr;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (!Append(job->out, data, length)) png_error(png, "out of memory");
}
void FlushNothing(png_structp) {}

// libpng must not return from an error; its messages go nowhere (the result says it all).
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// The write sequence. 0 written; -1 libpng gave up.
int RunPng(PngJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return -1;

  png_set_write_fn(png, job, WriteToMemory, FlushNothing);
  png_set_IHDR(png, info, png_uint_32(job->width), png_uint_32(job->height), 8,
               job->withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, job->level);
  png_write_info(png, info);
  for (int y = 0; y < job->height; ++y) {
    PackRow(job->pixels + size_t(y) * size_t(job->width), job->width, job->withAlpha, job->row);
    png_write_row(png, job->row);
  }
  png_write_end(png, info);
  return 0;
}

// ---- JPEG -------------------------------------------------------------------------------------

constexpr size_t kJpegChunk = 16384;  // bytes libjpeg fills before they go to the file image

// A plain record (calloc'd): libjpeg's records, the jump target and the staging buffer.
struct JpegJob {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_destination_mgr destination;
  jmp_buf jump;
  std::vector<uint8_t>* out;
  JOCTET chunk[kJpegChunk];
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  longjmp(static_cast<JpegJob*>(cinfo->client_data)->jump, 1);
}
void OnJpegMessage(j_common_ptr, int) {}
void OnJpegOutput(j_common_ptr) {}

void StartChunk(j_compress_ptr cinfo) {
  JpegJob* job = static_cast<JpegJob*>(cinfo->client_data);
  job->destination.next_output_byte = job->chunk;
  job->destination.free_in_buffer = kJpegChunk;
}

// libjpeg calls this with the chunk full, whatever free_in_buffer says.
boolean FlushChunk(j_compress_ptr cinfo) {
  JpegJob* job = static_cast<JpegJob*>(cinfo->client_data);
  if (!Append(job->out, job->chunk, kJpegChunk)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  StartChunk(cinfo);
  return TRUE;
}

void FinishChunk(j_compress_ptr cinfo) {
  JpegJob* job = static_cast<JpegJob*>(cinfo->client_data);
  const size_t used = kJpegChunk - job->destination.free_in_buffer;
  if (!Append(job->out, job->chunk, used)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

// The compress sequence over rows packed into `row`. 0 written; -1 libjpeg gave up.
int RunJpeg(JpegJob* job, const uint32_t* pixels, int width, int height, int quality,
            uint8_t* row) {
  jpeg_compress_struct* cinfo = &job->cinfo;
  if (setjmp(job->jump)) return -1;
  jpeg_create_compress(cinfo);  // keeps err and client_data, set by EncodeJpeg
  cinfo->dest = &job->destination;
  cinfo->image_width = JDIMENSION(width);
  cinfo->image_height = JDIMENSION(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);  // YCbCr, chroma halved both ways
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->optimize_coding = TRUE;  // Huffman tables fitted to the picture: smaller files
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    PackRow(pixels + size_t(cinfo->next_scanline) * size_t(width), width, false, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return 0;
}

}  // namespace

int EncodeBmp(const uint32_t* pixels, int width, int height, bool withAlpha,
              std::vector<uint8_t>* out) {
  if (!out) return -1;
  out->clear();
  if (!pixels || !ValidSize(width, height)) return Fail(out);
  // At most 4 x 8192 bytes a row and 8192 rows: the whole file stays well inside 32 bits.
  const size_t pixelBytes = withAlpha ? 4 : 3;
  const size_t rowBytes = (size_t(width) * pixelBytes + 3) / 4 * 4;
  const size_t imageBytes = rowBytes * size_t(height);
  const size_t headers = kBmpFileHeaderSize + (withAlpha ? kBmpV5HeaderSize : kBmpInfoHeaderSize);
  uint8_t* file = Extend(out, headers + imageBytes);
  if (!file) return Fail(out);
  PutBmpHeaders(file, width, height, withAlpha, uint32_t(imageBytes));
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = pixels + size_t(y) * size_t(width);
    uint8_t* dst = file + headers + size_t(height - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x, dst += pixelBytes) {
      if (withAlpha) {
        StoreLe32(dst, src[x]);
      } else {
        dst[0] = uint8_t(src[x]);
        dst[1] = uint8_t(src[x] >> 8);
        dst[2] = uint8_t(src[x] >> 16);
      }
    }
  }
  return 0;
}

int EncodePng(const uint32_t* pixels, int width, int height, bool withAlpha, int level,
              std::vector<uint8_t>* out) {
  if (!out) return -1;
  out->clear();
  if (!pixels || !ValidSize(width, height) || level < 0 || level > 9) return Fail(out);
  PngJob job;
  job.pixels = pixels;
  job.width = width;
  job.height = height;
  job.level = level;
  job.withAlpha = withAlpha;
  job.out = out;
  job.row = static_cast<uint8_t*>(malloc(size_t(width) * 4));
  if (job.row) {
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  }
  if (job.png) job.info = png_create_info_struct(job.png);
  const int result = job.info ? RunPng(&job) : -1;
  png_destroy_write_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr);
  free(job.row);
  return result == 0 ? 0 : Fail(out);
}

int EncodeJpeg(const uint32_t* pixels, int width, int height, int quality,
               std::vector<uint8_t>* out) {
  if (!out) return -1;
  out->clear();
  if (!pixels || !ValidSize(width, height) || quality < 1 || quality > 100) return Fail(out);
  JpegJob* job = static_cast<JpegJob*>(calloc(1, sizeof(JpegJob)));
  uint8_t* row = static_cast<uint8_t*>(malloc(size_t(width) * 3));
  int result = -1;
  if (job && row) {
    job->out = out;
    job->cinfo.client_data = job;
    job->cinfo.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = OnJpegError;
    job->errors.emit_message = OnJpegMessage;
    job->errors.output_message = OnJpegOutput;
    job->destination.init_destination = StartChunk;
    job->destination.empty_output_buffer = FlushChunk;
    job->destination.term_destination = FinishChunk;
    result = RunJpeg(job, pixels, width, height, quality, row);
    jpeg_destroy_compress(&job->cinfo);
  }
  free(row);
  free(job);
  return result == 0 ? 0 : Fail(out);
}
