// image_strip_commands.cpp: the script commands of the image strip (slots 92 to 94) over
// image_strip.h: argument reading, the layer lookup and the result variable.
#include "gfx/image_strip.h"
#include "gfx/layer_tree.h"
#include "shell/errors.h"
#include "vm/command_handlers.h"
#include "vm/command_table.h"
#include "vm/variables.h"

namespace {

constexpr int kSlotLoad = 92, kSlotFree = 93, kSlotGet = 94;
constexpr int kErrNoSuchLayer = 101250;

}  // namespace

// Arguments: 0 layer path, 1 strip file, 2 frame to show in the layer.
int ImageStripLoad() {
  if (FetchArgs(kSlotLoad) < 0) return -1;
  ObjectNode* node = nullptr;
  if (ArgGiven(0)) {
    char path[kObjectPathMax];
    if (NormalizeObjectPath(path, ArgText(0), CurrentLayerFolder(), false) < 0) return -1;
    node = gLayers.root ? FindObject(gLayers.root, path, 0) : nullptr;
    if (!LayerOf(node)) {
      ReportScriptError(kErrNoSuchLayer, 1, CommandName(kSlotLoad), path);
      return -1;
    }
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
