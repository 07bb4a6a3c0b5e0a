// checksums.h: the engine's CRC-32 (pack name hashes, block check values, label hashes, the
// script key) and the block-parity repair of pack entries. Leans on zlib for Adler-32 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PlatFile;

constexpr size_t kParityBlockSize = 1024;  // the repair record's block and parity length

// The standard reflected CRC-32 (polynomial 0xEDB88320, initial value all ones, final inversion).
uint32_t Crc32(const void* bytes, size_t length);
uint32_t Adler32(const void* bytes, size_t length);  // zlib adler32 starting from 1

// Checks `data` (the stored bytes of a pack entry) against `expectedAdler`. On a mismatch reads the
// repair record at `recordPos` of `file` (the position just after the stored bytes) and rebuilds
// one damaged 1024-byte block from the parity block. Returns 0 when the data matched, 1 when it
// was repaired in place, -1 when it cannot be repaired (no repair data, a record that does not fit
// the data or the file, or still no match after the repair). The record is read only on a mismatch.
int VerifyAndRepair(PlatFile* file, int64_t recordPos, uint8_t* data, size_t length,
                    uint32_t expectedAdler);

// The repair record for `length` stored bytes: parity length (1024, or 0 without parity), block
// count, the low 16 bits of each block's CRC-32 and the XOR of all blocks. An entry with no bytes
// gets a record with parity length 0.
void BuildRepairRecord(const uint8_t* data, size_t length, bool withParity, std::string* out);

// The number of bytes the repair record of `length` stored bytes occupies.
size_t RepairRecordSize(size_t length, bool withParity);
