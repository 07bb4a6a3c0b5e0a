// save_test_util.h: small helpers of the save data tests: a fixture with empty save data and a
// folder for the file, pending blocks filled from plain bytes, save files read back block by
// block, and payloads assembled field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "services/save_data.h"
#include "services/save_file.h"
#include "support/engine_fixture.h"
#include "support/run_program.h"

// A headless engine whose save data (the pending blocks) start and end empty, and a temporary
// folder for the save file.
class SaveDataTest : public HeadlessEngine {
 protected:
  void SetUp() override {
    HeadlessEngine::SetUp();
    ResetSaveData();
  }
  void TearDown() override {
    ResetSaveData();
    HeadlessEngine::TearDown();
  }
  TempDir folder_;
};

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Fills pending block `number` with a variable-kind item of these payload bytes.
inline void Pend(int number, const std::vector<uint8_t>& payload) {
  ASSERT_EQ(FillPendingBlock(number, kBlockVariable, payload.data(), payload.size()), 0);
}

// Writes the pending blocks into `path`; the result code (0 on success).
inline int WritePending(const std::string& path) {
  return WritePendingBlocks(path.c_str()).code;
}

// What a save file image says about one block.
struct BlockRead {
  int indexCode = -1;              // ReadSaveIndex's result
  BlockReadStatus status = kBlockAbsent;
  std::vector<uint8_t> payload;    // with kBlockRead
  uint8_t kind = 0xFF;
};

inline BlockRead ReadBlockOf(const std::string& image, int number) {
  BlockRead read;
  const SaveSource source = {reinterpret_cast<const uint8_t*>(image.data()), nullptr,
                             int64_t(image.size())};
  SaveIndex index;
  read.indexCode = ReadSaveIndex(&source, &index);
  if (read.indexCode != 0) return read;
  BlockPayload payload;
  read.status = ReadSaveBlock(&source, &index, number, &payload);
  if (read.status == kBlockRead) {
    read.payload.assign(payload.data, payload.data + payload.size);
    read.kind = payload.kind;
    free(payload.data);
  }
  return read;
}

inline uint32_t Le32At(const std::string& image, size_t offset) {
  return LoadLe32(reinterpret_cast<const uint8_t*>(image.data()) + offset);
}
inline void SetLe32At(std::string* image, size_t offset, uint32_t value) {
  StoreLe32(reinterpret_cast<uint8_t*>(image->data()) + offset, value);
}
// Index entry of block k.
inline uint32_t IndexOf(const std::string& image, int k) { return Le32At(image, 16 + 4 * (k - 1)); }

// A variable payload from its fields (the data as given).
inline std::vector<uint8_t> VarPayload(uint32_t type, const std::vector<int32_t>& dims,
                                       const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  AppendLe32(&out, type);
  AppendLe32(&out, uint32_t(dims.size()));
  for (int32_t d : dims) AppendLe32(&out, uint32_t(d));
  AppendLe32(&out, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
