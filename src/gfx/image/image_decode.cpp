// image_decode.cpp: name completion, the load sequence of a script's image and the dispatch to
// the decoder of each format. Leans on the game-file loader, the path normaliser of the object
// trees, the error reports and the frame pacer.
#include "gfx/image/image_decode.h"

#include <cstdlib>
#include <cstring>

#include "gfx/image/bmp_decode.h"
#include "gfx/image/gif_decode.h"
#include "gfx/image/jpeg_decode.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/image/png_decode.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "storage/loader.h"
#include "core/object_tree.h"
#include "core/text_bytes.h"

// FreeGifFrameTable accepts null, so a record that never held a GIF needs no test. Resetting the
// record last drops the freed pointers, which a second call would otherwise free again.
void FreeDecodedPicture(DecodedPicture* picture) {
  FreePixels(picture->pixels);
  FreeGifFrameTable(picture->gifFrames);
  *picture = DecodedPicture{};
}

namespace {

// An entry's position plus one is its code in gEngine.imageExtensionOrder, so reordering this list
// changes what the stored order means.
const char* const kImageExtensions[] = {".png", ".bmp", ".jpg", ".gif"};

}  // namespace

int ResolveImageFile(const char* name, char* out, FileRef* ref) {
  return ResolveMediaFile(name, kImageExtensions, 4, gEngine.imageExtensionOrder, 4, out, ref);
}

int DecodeImage(const uint8_t* data, size_t size, int fileType, const char* fileName,
                const char* commandName, DecodedPicture* picture) {
  // Cleared before the dispatch because a decoder may set the flag only when it finds alpha, as
  // DecodeBmp does for 32-bit files.
  picture->hasAlpha = 0;
  switch (fileType) {
    case kFormatBmp:
      return DecodeBmp(data, size, fileName, picture);
    case kFormatPng:
      return DecodePng(data, size, fileName, picture);
    case kFormatJpeg:
      return DecodeJpeg(data, size, fileName, picture);
    case kFormatGif:
      return DecodeGif(data, size, fileName, picture);
    case kFormatPsd:
      ReportScriptError(kErrPsdRefused, 1, fileName);
      return -1;
    default:
      ReportScriptError(kErrImageNoDecoder, 1, commandName, fileName);
      return -1;
  }
}

int LoadImageFile(DecodedPicture* picture, const char* fileName, const char* commandName) {
  // Needed here too: the placeholder path below never reaches DecodeImage.
  picture->hasAlpha = 0;
  char name[kMediaNameMax];
  FileRef ref;
  // Starting as missing sends a null or empty name down the same path as a file that was not
  // found.
  int found = kResolveMissing;
  if (fileName && *fileName) {
    found = ResolveImageFile(fileName, name, &ref);
    if (found == kResolveError) return -1;
  }
  if (found == kResolveMissing) {
    if (AllocPicture(picture, 1, 1) != 0) return -1;
  } else {
    // Formats without a decoder are refused before the file is read. Photoshop files pass on
    // purpose, so that DecodeImage gives their own report.
    bool decodable = ref.fileType >= kFormatBmp && ref.fileType <= kFormatGif;
    if (!decodable && ref.fileType != kFormatPsd) {
      ReportScriptError(kErrImageNoDecoder, 1, commandName, name);
      return -1;
    }
    if (LoadGameFile(&ref, name, true, false) != 0) return -1;
    int result = DecodeImage(ref.data, size_t(ref.size), ref.fileType, name, commandName, picture);
    // The file bytes belong to this function after the load, so they are freed before the result
    // is tested, on success and failure alike.
    free(ref.data);
    if (result != 0) return -1;
  }
  // Reached by the 1 x 1 placeholder as well as by decoded pictures, but by no failed load.
  ApplyTransparentColour(picture->pixels, size_t(picture->width) * size_t(picture->height));
  ResetFrameCounters();
  return 0;
}
