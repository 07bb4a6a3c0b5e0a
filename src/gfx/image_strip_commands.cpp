// image_strip_commands.cpp: the script commands of the image strip (slots 92 to 94) over
// image_strip.h: argument reading, the layer lookup, a frame decoded into its layer and the
// result variable.
#include "core/error_codes.h"
#include "core/errors.h"
#include "gfx/image/image_decode.h"
#include "gfx/image/image_strip.h"
#include "gfx/image/jpeg_decode.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx/layer_commands.h"
#include "gfx/layer_tree.h"
#include "vm/command_table.h"
#include "vm/variables.h"

namespace {

constexpr int kSlotLoad = 92, kSlotFree = 93, kSlotGet = 94;

}  // namespace

int ShowImageStripFrame(ObjectNode* node, int64_t frame) {
  Layer* layer = LayerOf(node);
  StripFrameBlocks blocks;
  // A strip without frames has nothing to show either.
  if (!layer || !ImageStripFrameBlocks(frame, &blocks)) return 0;
  layer->hasAlpha = blocks.withAlpha ? 1 : 0;

  JpegReader* reader = OpenJpeg(blocks.colour, blocks.colourLength, false, blocks.name);
  if (!reader) return -1;
  const int width = JpegWidth(reader), height = JpegHeight(reader);
  if (!layer->pixels || layer->width != width || layer->height != height) {
    uint32_t* pixels = AllocPixels(width, height);
    if (!pixels) {
      CloseJpeg(reader);
      ReportScriptError(kErrOutOfMemory, 1);
      return -1;
    }
    MarkInParent(node);
    FreePixels(layer->pixels);
    layer->pixels = pixels;
    layer->width = width;
    layer->height = height;
    MarkInParent(node);
  }
  int result = ReadJpegPixels(reader, layer->pixels, width, height);
  CloseJpeg(reader);
  if (result == 0 && blocks.withAlpha) {
    reader = OpenJpeg(blocks.alpha, blocks.alphaLength, true, blocks.name);
    result = reader ? ReadJpegAlpha(reader, layer->pixels, width, height) : -1;
    CloseJpeg(reader);
  }
  MarkInParent(node);
  return result;
}

// Arguments: 0 layer path, 1 strip file, 2 frame to show in the layer.
int ImageStripLoad() {
  if (FetchArgs(kSlotLoad) < 0) return -1;
  ObjectNode* node = nullptr;
  if (ArgGiven(0)) {
    node = FindNamedLayer(CommandName(kSlotLoad), ArgText(0), kPlainLayerLookup);
    if (!node) return -1;
  }
  if (ArgGiven(1) && LoadImageStrip(ArgText(1)) != 0) return -1;
  if (ArgGiven(2) && node) return ShowImageStripFrame(node, ArgInt(2, 0)) == 0 ? 0 : -1;
  return 0;
}

int ImageStripFree() {
  if (FetchArgs(kSlotFree) < 0) return -1;
  FreeImageStrip();
  return 0;
}

// Argument 0 is the result variable; the first given of 1 (frame count) and 2, 3, 4 (header
// values at 16, 20, 24) is stored.
int ImageStripGet() {
  if (FetchArgs(kSlotGet) < 0) return -1;
  const int result = ArgPos(0);
  if (result == 0) return 0;
  int64_t value;
  if (ArgGiven(1)) {
    value = ImageStripFrameCount();
  } else if (ArgGiven(2)) {
    value = ImageStripHeaderValue(16);
  } else if (ArgGiven(3)) {
    value = ImageStripHeaderValue(20);
  } else if (ArgGiven(4)) {
    value = ImageStripHeaderValue(24);
  } else {
    return 0;
  }
  return SetIntElement(gArgs.varNumber[result], gArgs.varElement[result], value) == 0 ? 0 : -1;
}
