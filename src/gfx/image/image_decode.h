// image_decode.h: turns an image file named by a script into a picture. A name without an
// extension is completed with the game's extension order, the file comes through the game-file
// loader, and the decoder of its format (bmp_decode, png_decode, jpeg_decode, gif_decode) writes
// a PixelBuffer. Photoshop files are recognised and refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file_ref.h"

// Report codes of image decoding.
enum : int {
  kErrImageMemory = 100010,
  kErrImageNoDecoder = 100030,  // args: command name, file name
  kErrBmpSignature = 100070,    // args: file name
  kErrBmpDataOffset = 100080,
  kErrBmpCompressed = 100090,
  kErrImageTooLarge = 100091,   // args: file name
  kErrBmpTopDown = 100092,
  kErrPngDecode = 100200,
  kErrJpegDecode = 100210,
  kErrGifDecode = 100215,
  kErrPsdRefused = 100220,      // args: file name
  kErrPackUnreadable = 901040,  // args: file name
};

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
// Frees the picture and the frame table and clears the record.
void FreeDecodedPicture(DecodedPicture* picture);

// Sets the size and gives the record a fresh zero-filled picture (the old one is freed).
// 0, or -1 after reporting 100010.
int AllocPicture(DecodedPicture* picture, int width, int height);
// True when both sizes are within the limit; otherwise reports 100091 with the file name.
// Sizes below 1 are refused the same way (no format can hold an empty picture).
bool CheckImageSize(int64_t width, int64_t height, const char* fileName);

// Every pixel whose alpha is 0 becomes kTransparentPixel.
void ApplyTransparentColour(uint32_t* pixels, size_t count);

// Lower-cases ASCII capitals and turns '/' into '\' in place; the two bytes of a Shift-JIS
// character are stepped over together.
void LowerGameName(char* name);

// Bytes for a completed name: a normalised path and an extension.
constexpr size_t kMediaNameMax = 8208;

// Result of a name completion.
enum : int { kResolveError = -1, kResolveMissing = 0, kResolveFound = 1 };

// Completes `name` (Shift-JIS, as a script gave it) into `out` (kMediaNameMax bytes) and looks
// it up; on kResolveFound `ref` holds the file's location and format code. `extensions[k - 1]`
// is the extension tried for order code k (1..extensionCount); `order` holds `orderCount`
// codes, other values skip their place. A name ending with one of the extensions is looked up
// once; a name whose last component has some other extension is looked up unchanged; any
// other name is tried with each extension of the order. kResolveError after a report (the
// name cannot be normalised, 100242, or a pack cannot be read, 901040).
int ResolveMediaFile(const char* name, const char* const* extensions, int extensionCount,
                     const uint8_t* order, int orderCount, char* out, FileRef* ref);
// The image form: ".png", ".bmp", ".jpg", ".gif" as codes 1..4, in the order of the first four
// bytes of gEngine.imageExtensionOrder.
int ResolveImageFile(const char* name, char* out, FileRef* ref);

// Decodes a file image by format code into `picture` (hasAlpha starts at 0). The record's old
// picture is freed when the decoder allocates the new one. 0, or -1 after a report; on failure
// width and height are as the decoder set them and the picture may be partly written.
int DecodeImage(const uint8_t* data, size_t size, int fileType, const char* fileName,
                const char* commandName, DecodedPicture* picture);

// The whole load of a script's image: an empty name or a missing file gives a 1 x 1
// transparent picture; otherwise the file is found, read and decoded. After a success every
// alpha-0 pixel gets the transparent colour and the frame pacer starts again from now, so the
// time spent loading does not make the next frame late. `commandName` names the command in
// the report of a file without decoder. 0, or -1 after a report.
int LoadImageFile(DecodedPicture* picture, const char* fileName, const char* commandName);
