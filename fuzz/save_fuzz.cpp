// save_fuzz.cpp: libFuzzer target over the save file reader. The first byte of an input is a set
// of switches, the rest a save file:
//   every input: the header and index are read, every indexed block is uncompressed, and each
//     payload is parsed as a variable payload and as a layer payload;
//   bit 0: each variable block is also loaded into a whole integer, real and string array and
//     into one element of each (the script machine's variables, with their reports);
//   bit 1: the file is written to a folder in memory (tmpfs when there is one) and a new block is
//     saved into it; a write that succeeds must leave a save file whose new block reads back.
// Every file a player could be handed must be refused through the error path, never crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "services/save_data.h"
#include "services/save_file.h"
#include "services/save_payload.h"
#include "support/headless_engine.h"
#include "vm/variables.h"

namespace {

std::string gPath;  // the save file of bit 1

void Prepare() {
  static bool ready = false;
  if (ready) return;
  if (!StartHeadlessEngine()) abort();
  // The targets of bit 0: int a[3, 4], real r[2], str s[3] as variables 1000..1002.
  const int64_t grid[2] = {3, 4}, pair[1] = {2}, three[1] = {3};
  if (CreateVarTable(1002) != 0 ||
      DeclareVariable(1000, kVarInt, 2, grid, 0, 0, "", 0) != 0 ||
      DeclareVariable(1001, kVarReal, 1, pair, 0, 0, "", 0) != 0 ||
      DeclareVariable(1002, kVarString, 1, three, 0, 0, "", 0) != 0)
    abort();
  char folder[] = "/dev/shm/qalmir-save-fuzz-XXXXXX";
  char fallback[] = "/tmp/qalmir-save-fuzz-XXXXXX";
  const char* made = mkdtemp(folder);
  if (!made) made = mkdtemp(fallback);
  if (!made) abort();
  gPath = std::string(made) + "/fuzz.sd";
  ready = true;
}

void ReadBlocks(const std::vector<uint8_t>& file, bool load) {
  const SaveSource source = {file.data(), nullptr, int64_t(file.size())};
  SaveIndex index;
  if (ReadSaveIndex(&source, &index) != 0) return;
  for (int k = 1; k <= kSaveBlockCount; ++k) {
    if (index.offsets[k - 1] == 0) continue;
    BlockPayload block;
    if (ReadSaveBlock(&source, &index, k, &block) != kBlockRead) continue;
    std::vector<uint8_t> payload(block.data, block.data + block.size);  // exactly sized
    free(block.data);
    VariablePayload variable;
    LayerPayload layer;
    ParseVariablePayload(payload.data(), payload.size(), &variable);
    ParseLayerPayload(payload.data(), payload.size(), &layer);
    if (!load || block.kind != kBlockVariable) continue;
    for (int number = 1000; number <= 1002; ++number) {
      LoadVariablePayload("SaveDataLoad", number, 0, true, payload.data(), payload.size());
      LoadVariablePayload("SaveDataLoad", number, 1, false, payload.data(), payload.size());
    }
  }
}

void WriteInto(const std::vector<uint8_t>& file, int number) {
  FILE* out = fopen(gPath.c_str(), "wb");
  if (!out) abort();
  fwrite(file.data(), 1, file.size(), out);
  fclose(out);
  static const uint8_t kPayload[] = "a block saved by the fuzz target";
  if (FillPendingBlock(number, kBlockVariable, kPayload, sizeof kPayload) != 0) abort();
  const SaveWriteResult result = WritePendingBlocks(gPath.c_str());
  ClearPendingBlocks();
  if (result.code == 0) {
    uint8_t* written = nullptr;
    size_t size = 0;
    if (PlatReadWholeFile(gPath.c_str(), &written, &size) != 0) abort();
    const SaveSource source = {written, nullptr, int64_t(size)};
    SaveIndex index;
    BlockPayload block = {};
    if (ReadSaveIndex(&source, &index) != 0 ||
        ReadSaveBlock(&source, &index, number, &block) != kBlockRead ||
        block.size != sizeof kPayload || memcmp(block.data, kPayload, sizeof kPayload) != 0)
      abort();
    free(block.data);
    free(written);
  }
  unlink(gPath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Prepare();
  gEngine.quitRequested = false;
  const uint8_t switches = data[0];
  const std::vector<uint8_t> file(data + 1, data + size);
  ReadBlocks(file, (switches & 1) != 0);
  if (switches & 2) WriteInto(file, 1 + (switches >> 2) % 8);
  return 0;
}
