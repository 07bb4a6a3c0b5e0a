// gif_decode.cpp: the GIF reader: block parsing over a bounds-checked cursor, the LZW decoder
// (variable code width up to 12 bits, clear and end codes, data in length-prefixed sub-blocks),
// interlaced row order, and the drawing of the first frame.
#include "gfx/image/gif_decode.h"

#include <cstdlib>
#include <cstring>

#include "gfx/image/picture.h"
#include "core/error_codes.h"
#include "core/errors.h"

namespace {

// Reads bytes and little-endian 16-bit values; reading past the end gives 0 and sets `overrun`.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t position;
  bool overrun;

  bool AtEnd() const { return position >= size; }
  uint8_t Byte() {
    if (position >= size) {
      overrun = true;
      return 0;
    }
    return data[position++];
  }
  uint16_t Word() {
    uint16_t low = Byte();
    return uint16_t(low | Byte() << 8);
  }
  void Skip(size_t count) {
    if (count > size - position) {
      overrun = true;
      position = size;
    } else {
      position += count;
    }
  }
  // Skips length-prefixed sub-blocks up to and including the zero terminator.
  void SkipSubBlocks() {
    for (uint8_t length = Byte(); length != 0 && !overrun; length = Byte()) Skip(length);
  }
};

// Reads a colour table of 2^(bits + 1) triplets into `colours` (the rest stays as it was).
void ReadColourTable(Cursor* in, int bits, uint8_t* colours) {
  size_t bytes = size_t(3) << (bits + 1);
  if (bytes > in->size - in->position) {
    in->overrun = true;
    in->position = in->size;
    return;
  }
  memcpy(colours, in->data + in->position, bytes);
  in->position += bytes;
}

// The values the next image descriptor's frame takes from the extensions read before it.
struct FrameDefaults {
  int32_t disposal = 0;
  int32_t transparent = 0;
  int32_t delay = 0;
  int32_t transparentIndex = 0;
  int32_t loopCount = 0;
};

constexpr int kLzwCodes = 4096;

// The LZW decoder's code input from the image data's sub-blocks.
struct CodeReader {
  Cursor* in;
  uint32_t blockLeft = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  bool blocksEnded = false;  // the zero terminator was read

  // The next code of `width` bits, or -1 when the image data has ended.
  int Next(int width) {
    while (bitCount < width) {
      if (blockLeft == 0) {
        if (blocksEnded) return -1;
        blockLeft = in->Byte();
        if (in->overrun) return -1;
        if (blockLeft == 0) {
          blocksEnded = true;
          return -1;
        }
      }
      uint8_t byte = in->Byte();
      if (in->overrun) return -1;
      --blockLeft;
      bits |= uint32_t(byte) << bitCount;
      bitCount += 8;
    }
    int code = int(bits & ((1u << width) - 1));
    bits >>= width;
    bitCount -= width;
    return code;
  }
};

// Where decoded indices go: a width x height frame, rows in file order or interlaced.
struct IndexSink {
  uint8_t* indices;  // null: the frame is not kept
  int32_t width, height;
  bool interlaced;
  int32_t x = 0, row = 0, pass = 0;
  int64_t remaining;  // pixels still to come

  // Rows of an interlaced image arrive in four passes: 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, ...
  void NextRow() {
    static const int32_t kStart[4] = {0, 4, 2, 1};
    static const int32_t kStep[4] = {8, 8, 4, 2};
    if (!interlaced) {
      ++row;
      return;
    }
    row += kStep[pass];
    while (row >= height && pass < 3) row = kStart[++pass];
  }
  void Put(uint8_t index) {
    if (remaining <= 0) return;  // data beyond the frame is dropped
    if (indices) indices[size_t(row) * size_t(width) + size_t(x)] = index;
    --remaining;
    if (++x == width) {
      x = 0;
      NextRow();
    }
  }
};

// Decodes one image's LZW data (after its minimum code size byte) and reads over the rest of
// its sub-blocks. True on success; false for a bad code size, an undefined code or a file that
// ends inside the data.
bool DecodeLzw(Cursor* in, int minimumCodeSize, IndexSink* sink) {
  if (minimumCodeSize < 1 || minimumCodeSize > 11) return false;
  uint16_t prefix[kLzwCodes];
  uint8_t suffix[kLzwCodes];
  uint8_t first[kLzwCodes];    // first index of each code's string
  uint8_t stack[kLzwCodes + 1];
  const int clearCode = 1 << minimumCodeSize;
  const int endCode = clearCode + 1;
  for (int i = 0; i < clearCode; ++i) {
    suffix[i] = uint8_t(i);
    first[i] = uint8_t(i);
  }
  CodeReader reader{in};
  int width = minimumCodeSize + 1;
  int next = clearCode + 2;
  int previous = -1;
  for (;;) {
    int code = reader.Next(width);
    if (code < 0 || code == endCode) break;
    if (code == clearCode) {
      width = minimumCodeSize + 1;
      next = clearCode + 2;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      if (code > clearCode) return false;  // only a literal can follow a clear
      sink->Put(uint8_t(code));
      previous = code;
      continue;
    }
    if (code > next || (code == next && next >= kLzwCodes)) return false;
    // The string of `code`; for the code being defined it is the previous string plus the
    // previous string's first index.
    int depth = 0;
    int walk = code;
    if (code == next) {
      stack[depth++] = first[previous];
      walk = previous;
    }
    while (walk >= clearCode) {
      stack[depth++] = suffix[walk];
      walk = prefix[walk];
    }
    stack[depth++] = uint8_t(walk);
    const uint8_t head = uint8_t(walk);
    while (depth > 0) sink->Put(stack[--depth]);
    if (next < kLzwCodes) {
      prefix[next] = uint16_t(previous);
      suffix[next] = head;
      first[next] = first[previous];
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    previous = code;
  }
  if (in->overrun) return false;
  if (!reader.blocksEnded) {  // data after the end code: the rest of its block, then the others
    in->Skip(reader.blockLeft);
    in->SkipSubBlocks();
  }
  return !in->overrun;
}

// Reports a malformed file; returns -1 for the caller to pass on.
int GifFailure() {
  ReportScriptError(kErrGifDecode, 1);
  return -1;
}

// Reads an image descriptor and its data into the next free slot of the table.
bool ReadImage(Cursor* in, const uint8_t* globalColours, const FrameDefaults& defaults,
               GifFrameTable* table, int* frameCount, const char* fileName) {
  const int32_t left = in->Word(), top = in->Word(), width = in->Word(), height = in->Word();
  const uint8_t packed = in->Byte();
  uint8_t colours[768];
  memcpy(colours, globalColours, sizeof colours);
  if (packed & 0x80) ReadColourTable(in, packed & 7, colours);  // this image's own table
  const int minimumCodeSize = in->Byte();
  if (in->overrun) {
    GifFailure();
    return false;
  }
  if (width > kImageSizeLimit || height > kImageSizeLimit) {
    ReportScriptError(kErrImageTooLarge, 1, fileName);
    return false;
  }

  GifFrame* frame = nullptr;
  if (*frameCount < kGifFrameSlots) {
    frame = static_cast<GifFrame*>(calloc(1, sizeof(GifFrame) + size_t(width) * size_t(height)));
    if (!frame) {
      ReportScriptError(kErrOutOfMemory, 1);
      return false;
    }
    frame->left = left;
    frame->top = top;
    frame->width = width;
    frame->height = height;
    frame->disposal = defaults.disposal;
    frame->transparent = defaults.transparent;
    frame->delay = defaults.delay;
    frame->transparentIndex = defaults.transparentIndex;
    frame->loopCount = defaults.loopCount;
    memcpy(frame->colours, colours, sizeof colours);
    table->frames[(*frameCount)++] = frame;
  }
  IndexSink sink{frame ? GifFrameIndices(frame) : nullptr, width, height, (packed & 0x40) != 0,
                 0, 0, 0, int64_t(width) * int64_t(height)};
  if (!DecodeLzw(in, minimumCodeSize, &sink)) {
    GifFailure();
    return false;
  }
  return true;
}

// Reads an extension after its "!" and label.
void ReadExtension(Cursor* in, uint8_t label, FrameDefaults* defaults) {
  if (label == 0xF9) {  // graphic control: size, packed, delay, transparent index
    uint8_t length = in->Byte();
    size_t start = in->position;
    if (length >= 4) {
      uint8_t packed = in->Byte();
      defaults->disposal = (packed >> 2) & 7;
      defaults->transparent = packed & 1;
      defaults->delay = in->Word();
      defaults->transparentIndex = in->Byte();
    }
    in->position = start;
    in->Skip(length);
  } else if (label == 0xFF) {  // application: identifier, then the loop count sub-block
    in->Skip(in->Byte());
    for (uint8_t length = in->Byte(); length != 0 && !in->overrun; length = in->Byte()) {
      size_t start = in->position;
      if (length == 3 && in->Byte() == 1) defaults->loopCount = in->Word();
      in->position = start;
      in->Skip(length);
    }
    return;
  }
  in->SkipSubBlocks();  // comment, plain text and unknown extensions carry nothing we keep
}

// Draws the first frame at its place: its colours, alpha 0 at its transparent index.
void DrawFirstFrame(GifFrame* frame, DecodedPicture* picture) {
  const uint8_t* indices = GifFrameIndices(frame);
  for (int32_t y = 0; y < frame->height; ++y) {
    const int64_t py = int64_t(frame->top) + y;
    if (py >= picture->height) break;
    uint32_t* row = picture->pixels + size_t(py) * size_t(picture->width);
    for (int32_t x = 0; x < frame->width; ++x) {
      const int64_t px = int64_t(frame->left) + x;
      if (px >= picture->width) break;
      const uint8_t index = indices[size_t(y) * size_t(frame->width) + size_t(x)];
      const uint8_t* rgb = frame->colours + 3 * index;
      const bool clear = frame->transparent && index == frame->transparentIndex;
      row[px] = uint32_t(rgb[2]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[0]) << 16 |
                (clear ? 0u : 0xFF000000u);
    }
  }
}

}  // namespace

void FreeGifFrameTable(void* table) {
  GifFrameTable* frames = static_cast<GifFrameTable*>(table);
  if (!frames) return;
  for (int i = 0; i < kGifFrameSlots && frames->frames[i]; ++i) free(frames->frames[i]);
  free(frames);
}

int GifFrameCount(const void* table) {
  const GifFrameTable* frames = static_cast<const GifFrameTable*>(table);
  int count = 0;
  while (frames && count < kGifFrameSlots && frames->frames[count]) ++count;
  return count;
}

int DecodeGif(const uint8_t* data, size_t size, const char* fileName, DecodedPicture* picture) {
  Cursor in{data, size, 0, false};
  in.Skip(6);  // "GIF87a" / "GIF89a", not compared
  const int32_t screenWidth = in.Word(), screenHeight = in.Word();
  const uint8_t packed = in.Byte();
  in.Skip(2);  // background index and aspect ratio
  uint8_t globalColours[768] = {};
  if (packed & 0x80) ReadColourTable(&in, packed & 7, globalColours);
  if (in.overrun) return GifFailure();
  if (!CheckImageSize(screenWidth, screenHeight, fileName)) return -1;

  GifFrameTable* table = static_cast<GifFrameTable*>(picture->gifFrames);
  if (table) {
    for (int i = 0; i < kGifFrameSlots && table->frames[i]; ++i) {
      free(table->frames[i]);
      table->frames[i] = nullptr;
    }
  } else {
    table = static_cast<GifFrameTable*>(calloc(1, sizeof(GifFrameTable)));
    if (!table) {
      ReportScriptError(kErrOutOfMemory, 1);
      return -1;
    }
    picture->gifFrames = table;
  }

  FrameDefaults defaults;
  int frameCount = 0;
  // A file that ends where a block would start is read as if the trailer were there.
  while (!in.AtEnd()) {
    const uint8_t introducer = in.Byte();
    if (introducer == ';') break;
    if (introducer == ',') {
      if (!ReadImage(&in, globalColours, defaults, table, &frameCount, fileName)) return -1;
    } else if (introducer == '!') {
      const uint8_t label = in.Byte();
      ReadExtension(&in, label, &defaults);
      if (in.overrun) return GifFailure();
    } else {
      return GifFailure();
    }
  }

  if (AllocPicture(picture, screenWidth, screenHeight) != 0) return -1;
  if (frameCount > 0) DrawFirstFrame(table->frames[0], picture);
  picture->hasAlpha = uint8_t(defaults.transparent);
  return 0;
}
