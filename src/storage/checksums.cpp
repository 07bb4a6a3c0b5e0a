// checksums.cpp: CRC-32, Adler-32 and the one-block parity repair (see checksums.h).
#include "storage/checksums.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "platform/platform.h"

namespace {

struct CrcTable {
  uint32_t value[256];
  constexpr CrcTable() : value() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      value[n] = c;
    }
  }
};
constexpr CrcTable kCrcTable;

size_t BlockCount(size_t length) { return (length + kParityBlockSize - 1) / kParityBlockSize; }

}  // namespace

uint32_t Crc32(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) c = kCrcTable.value[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const void* bytes, size_t length) {
  // zlib takes lengths as uInt; feed long buffers in pieces.
  uLong a = adler32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(bytes);
  while (length > 0) {
    uInt piece = length > 0x40000000u ? 0x40000000u : uInt(length);
    a = adler32(a, p, piece);
    p += piece;
    length -= piece;
  }
  return uint32_t(a);
}

int VerifyAndRepair(PlatFile* file, int64_t recordPos, uint8_t* data, size_t length,
                    uint32_t expectedAdler) {
  if (Adler32(data, length) == expectedAdler) return 0;
  if (!file) return -1;

  uint8_t head[8];
  if (PlatReadAt(file, recordPos, head, 4) != 4) return -1;
  uint32_t parityLength = LoadLe32(head);
  if (parityLength == 0) return -1;
  // Records are written with a 1024-byte parity block; anything else does not describe this data.
  if (parityLength != kParityBlockSize) return -1;
  if (PlatReadAt(file, recordPos + 4, head + 4, 4) != 4) return -1;
  size_t blocks = LoadLe32(head + 4);
  // The record must cover exactly the blocks of the data, or its check values name other blocks.
  if (blocks != BlockCount(length)) return -1;

  std::vector<uint8_t> record(blocks * 2 + kParityBlockSize);
  if (PlatReadAt(file, recordPos + 8, record.data(), record.size()) != int64_t(record.size()))
    return -1;
  const uint8_t* checks = record.data();
  const uint8_t* parity = record.data() + blocks * 2;

  // The XOR of all blocks as they are now, column by column.
  uint8_t computed[kParityBlockSize] = {};
  for (size_t j = 0; j < blocks; ++j) {
    size_t start = j * kParityBlockSize;
    size_t size = length - start < kParityBlockSize ? length - start : kParityBlockSize;
    for (size_t k = 0; k < size; ++k) computed[k] ^= data[start + k];
  }

  for (size_t j = 0; j < blocks; ++j) {
    size_t start = j * kParityBlockSize;
    size_t size = length - start < kParityBlockSize ? length - start : kParityBlockSize;
    uint16_t check = LoadLe16(checks + 2 * j);
    if (uint16_t(Crc32(data + start, size)) == check) continue;
    // Block j is damaged: where the parity disagrees, its byte is the parity XOR the other
    // blocks' bytes of that column. Only columns the block has are rebuilt.
    for (size_t k = 0; k < size; ++k) {
      if (parity[k] == computed[k]) continue;
      uint8_t others = uint8_t(computed[k] ^ data[start + k]);
      uint8_t rebuilt = uint8_t(parity[k] ^ others);
      computed[k] = uint8_t(others ^ rebuilt);
      data[start + k] = rebuilt;
    }
  }
  return Adler32(data, length) == expectedAdler ? 1 : -1;
}

size_t RepairRecordSize(size_t length, bool withParity) {
  if (!withParity || length == 0) return 4;
  return 8 + BlockCount(length) * 2 + kParityBlockSize;
}

void BuildRepairRecord(const uint8_t* data, size_t length, bool withParity, std::string* out) {
  out->clear();
  if (!withParity || length == 0) {
    AppendLe32(out, 0);
    return;
  }
  size_t blocks = BlockCount(length);
  out->reserve(RepairRecordSize(length, true));
  AppendLe32(out, uint32_t(kParityBlockSize));
  AppendLe32(out, uint32_t(blocks));
  uint8_t parity[kParityBlockSize] = {};
  for (size_t j = 0; j < blocks; ++j) {
    size_t start = j * kParityBlockSize;
    size_t size = length - start < kParityBlockSize ? length - start : kParityBlockSize;
    uint16_t check = uint16_t(Crc32(data + start, size));
    AppendLe16(out, check);
    for (size_t k = 0; k < size; ++k) parity[k] ^= data[start + k];
  }
  out->append(reinterpret_cast<const char*>(parity), kParityBlockSize);
}
