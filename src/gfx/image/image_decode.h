// image_decode.h: turns an image file named by a script into a picture. A name without an
// extension is completed with the game's extension order, the file comes through the game-file
// loader, and the decoder of its format (bmp_decode, png_decode, jpeg_decode, gif_decode) writes
// a PixelBuffer. Photoshop files are recognised and refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error_codes.h"  // the codes the decoders report
#include "gfx/image/picture.h"
#include "storage/file_ref.h"
#include "storage/media_name.h"

// Frees the picture and the frame table and clears the record.
void FreeDecodedPicture(DecodedPicture* picture);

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
