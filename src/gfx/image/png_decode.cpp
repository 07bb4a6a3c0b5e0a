// png_decode.cpp: the PNG reader over libpng. libpng reports its failures by jumping back to
// the setjmp of RunPng; that function therefore holds nothing that needs destroying, and what
// must be released afterwards lives in a PngJob owned by the caller's frame.
#include "gfx/image/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "gfx/image/picture.h"
#include "core/error_codes.h"
#include "core/errors.h"

namespace {

// The screen gamma the engine corrects for: 2.2 as a single-precision value.
constexpr double kScreenGamma = double(2.2f);

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  MemorySource source = {};
  const char* fileName = nullptr;
  DecodedPicture* picture = nullptr;
};

// Hands libpng the next bytes of the file image; asking for more than is left fails the read.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  MemorySource* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (length > source->size - source->position) png_error(png, "read past the end of the file");
  memcpy(out, source->data + source->position, length);
  source->position += length;
}

// libpng must not return from an error; its messages go nowhere (the report says it all).
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// The read sequence. 0 decoded; -1 refused after a report made here; 1 libpng gave up.
int RunPng(PngJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return 1;

  png_set_read_fn(png, &job->source, ReadFromMemory);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  if (!CheckImageSize(width, height, job->fileName)) return -1;

  if (colourType == PNG_COLOR_TYPE_PALETTE ||
      (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) ||
      png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_expand(png);
  }
  if (bitDepth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_bgr(png);
  if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
    job->picture->hasAlpha = 1;
  } else {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  double fileGamma = 0;
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, kScreenGamma, fileGamma);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");

  if (AllocPicture(job->picture, int(width), int(height)) != 0) return -1;
  job->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
  if (!job->rows) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    job->rows[y] = reinterpret_cast<png_bytep>(job->picture->pixels + size_t(y) * width);
  }
  png_read_image(png, job->rows);  // every pass of an interlaced file
  png_read_end(png, nullptr);
  return 0;
}

}  // namespace

int DecodePng(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture) {
  PngJob job;
  job.source = MemorySource{data, size, 0};
  job.fileName = fileName;
  job.picture = picture;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (job.png) job.info = png_create_info_struct(job.png);
  int result = job.info ? RunPng(&job) : 1;
  png_destroy_read_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr, nullptr);
  free(job.rows);
  if (result == 1) ReportScriptError(kErrPngDecode, 1);
  return result == 0 ? 0 : -1;
}
