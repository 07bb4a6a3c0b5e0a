// media_fuzz.cpp: libFuzzer target over the readers of a game's media: the four image decoders,
// image strips and packs. The first byte of an input picks what the rest is:
//   0 BMP, 1 PNG, 2 JPEG, 3 GIF (decoded as a layer would load them)
//   4 an image strip (loaded through the game-file loader, every frame's header read)
//   5 a pack (the engine's pack directory built over it, every entry found and extracted; the
//     tools' listing read too)
// Every file a player could be handed must be refused through the error path, never crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/image/image_decode.h"
#include "gfx/image/image_strip.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "storage/loader.h"
#include "storage/pack_directory.h"
#include "storage/pack_format.h"
#include "support/headless_engine.h"

namespace {

std::string gFolder;  // a private folder that holds the pack under test

void Prepare() {
  static bool ready = false;
  if (ready) return;
  if (!StartHeadlessEngine()) abort();
  char folder[] = "/tmp/qalmir-media-fuzz-XXXXXX";
  if (!mkdtemp(folder)) abort();
  gFolder = folder;
  gFolder += "/";
  ready = true;
}

void DecodeAs(int fileType, const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);  // exactly sized: overreads are caught
  DecodedPicture picture;
  DecodeImage(file.data(), file.size(), fileType, "fuzz", "LayerSet", &picture);
  FreeDecodedPicture(&picture);
}

void LoadStrip(const uint8_t* data, size_t size) {
  std::vector<MemoryGroupEntry>& kept = GetLoaderSources().groups[0].entries;
  kept.push_back({"fuzz.qis", std::vector<uint8_t>(data, data + size), 0});
  if (LoadImageStrip("fuzz.qis") == 0) {
    for (int offset : {16, 20, 24}) ImageStripHeaderValue(offset);
    ImageStripFrameCount();
  }
  FreeImageStrip();
  kept.clear();
}

void ReadPack(const uint8_t* data, size_t size) {
  const std::string path = gFolder + "fuzz.qpf";
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) abort();
  fwrite(data, 1, size, out);
  fclose(out);
  // The tools' listing names the entries; the engine's directory finds and extracts them.
  std::vector<std::string> names;
  if (PlatFile* file = PlatOpenFile(path.c_str())) {
    PackListing listing;
    std::string error;
    if (ReadPackListing(file, 0, &listing, &error) == 0)
      for (const PackEntryRecord& entry : listing.entries) {
        if (names.size() == 64) break;
        names.push_back(entry.name);
        PackReadResult result =
            ExtractPackEntry(file, 0, listing.length, entry.recordPos + 6 + int64_t(entry.name.size()));
        free(result.data);
      }
    PlatCloseFile(file);
  }
  gEngine.exeDir = gFolder;
  ResetPackDirectory();
  if (BuildPackDirectory() == 0)
    for (std::string& name : names) {
      NormalizeGameName(&name);
      FileRef ref;
      if (FindPackEntry(name.c_str(), &ref) != 2) continue;
      if (ReadPackEntry(&ref, name.c_str()) == 0) free(ref.data);
    }
  ResetPackDirectory();
  unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Prepare();
  gEngine.quitRequested = false;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  const int selector = data[0] % 6;
  if (selector < 4)
    DecodeAs(selector + 1, body, length);
  else if (selector == 4)
    LoadStrip(body, length);
  else
    ReadPack(body, length);
  return 0;
}
