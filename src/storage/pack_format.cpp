// pack_format.cpp: pack header and entry records, name codes and names, and the extraction of one
// entry with its checksum and repair (see pack_format.h).
#include "storage/pack_format.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/text_bytes.h"
#include "storage/checksums.h"
#include "storage/file_ref.h"
#include "platform/platform.h"

namespace {

// The two tables are inverses: code maps a table index to a length, and encode finds the byte that
// DecodeNameLength turns back into that length. For example code[0] is 29, so byte 255 decodes to
// 29 and encode[29] is 255.
struct NameCodeTables {
  uint8_t code[256];     // NameLengthCode
  uint8_t encode[256];   // length -> code byte
  constexpr NameCodeTables() : code(), encode() {
    // The factor 167 is odd, so it shares no divisor with 256 and each of the 256 values occurs
    // exactly once. The loop below relies on this to fill every slot of encode.
    for (int i = 0; i < 256; ++i) code[i] = uint8_t((167 * i + 29) % 256);
    for (int b = 0; b < 256; ++b) encode[code[255 - b]] = uint8_t(b);
  }
};
constexpr NameCodeTables kNameCodes;

uint8_t LowerAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

}  // namespace

void BuildNameLengthCodes() {}
uint8_t DecodeNameLength(uint8_t code) { return kNameCodes.code[255 - code]; }
uint8_t EncodeNameLength(uint8_t length) { return kNameCodes.encode[length]; }

void NormalizeGameName(std::string* name) {
  for (size_t i = 0; i < name->size(); ++i) {
    uint8_t c = uint8_t((*name)[i]);
    // The trail byte of a double-byte character can have the value of a capital letter or a
    // backslash, so the pair is stepped over whole. A lead byte that ends the string has no
    // partner and is handled as a single byte.
    if (IsSjisLeadByte(c) && i + 1 < name->size()) {
      ++i;
      continue;
    }
    if (c == '/') c = '\\';
    (*name)[i] = char(LowerAscii(c));
  }
}

// Only letter case is folded here: a slash and a backslash compare as different, so names from
// outside need NormalizeGameName first.
bool GameNamesEqual(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    uint8_t ca = uint8_t(a[i]), cb = uint8_t(b[i]);
    // Testing the lead byte of one side is enough, because a differing byte on the other side
    // fails the comparison at once. The lengths are equal, so i + 1 is in range for both.
    if (IsSjisLeadByte(ca) && i + 1 < aLength) {
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (LowerAscii(ca) != LowerAscii(cb)) return false;
  }
  return true;
}

uint8_t FileTypeFromExtension(const char* name, size_t length) {
  static const struct {
    const char* extension;
    uint8_t type;
  } kTypes[] = {{".bmp", kFormatBmp}, {".png", kFormatPng}, {".jpg", kFormatJpeg},
                {".gif", kFormatGif}, {".psd", kFormatPsd}, {".wav", kFormatWav},
                {".ogg", kFormatOgg}};
  if (length < 4) return 0;
  // Only the last four bytes are compared, so "a.PNG" gives kFormatPng, while "a.jpeg" leaves
  // "jpeg" and gives 0.
  const char* tail = name + length - 4;
  for (const auto& row : kTypes)
    if (GameNamesEqual(tail, 4, row.extension, 4)) return row.type;
  return 0;
}

PackHeaderResult ReadPackHeader(PlatFile* file, int64_t base, int64_t fileLength,
                                PackHeader* header) {
  uint8_t bytes[16];
  // The magic is read on its own so that a short foreign file counts as "not a pack" and not as a
  // damaged one. A failed read of these four bytes gives the same answer.
  if (fileLength - base < 4 || PlatReadAt(file, base, bytes, 4) != 4 ||
      memcmp(bytes, "QPF\0", 4) != 0)
    return kHeaderNotPack;
  // The whole 32-byte header must be present although only its first 16 bytes are read.
  if (fileLength - base < int64_t(kPackHeaderSize) ||
      PlatReadAt(file, base + 4, bytes + 4, 12) != 12)
    return kHeaderMalformed;
  // The fields are handed on as stored; ReadPackListing tests the entry count and table size
  // against the file itself.
  header->version = int32_t(LoadLe32(bytes + 4));
  header->entryCount = int32_t(LoadLe32(bytes + 8));
  header->tableSize = LoadLe32(bytes + 12);
  return kHeaderOk;
}

size_t UsableTableSize(int32_t entryCount, uint32_t tableSize) {
  // The product is formed in 64 bits so that a huge count cannot wrap. Two entries need at most 2
  // * (23 + 255) = 556 bytes, whatever larger size the header gives; a negative count gives 0.
  uint64_t most = uint64_t(entryCount < 0 ? 0 : entryCount) * (kEntryFixedSize + kMaxNameLength);
  return size_t(most < tableSize ? most : tableSize);
}

size_t ParseEntryRecord(const uint8_t* table, size_t tableSize, size_t offset,
                        PackEntryRecord* record, bool decodeName) {
  // The offset is compared before the subtraction, since an unsigned difference would otherwise
  // wrap to a huge value. Returning 0 is unambiguous because a valid next offset is at least 23.
  if (offset > tableSize || tableSize - offset < kEntryFixedSize) return 0;
  const uint8_t* p = table + offset;
  size_t n = DecodeNameLength(p[4]);
  if (tableSize - offset - kEntryFixedSize < n) return 0;
  record->hash = LoadLe32(p);
  if (decodeName) {
    record->name.resize(n);
    for (size_t i = 0; i < n; ++i) record->name[i] = char(uint8_t(~p[5 + i]));
  }
  const uint8_t* q = p + 5 + n;
  record->fileType = q[0];
  record->method = q[1];
  record->unpackedSize = LoadLe32(q + 2);
  record->storedSize = LoadLe32(q + 6);
  record->dataOffset = LoadLe32(q + 10);
  record->adler = LoadLe32(q + 14);
  // This points at the encoded-length byte, 4 bytes into the record. The storage-method byte that
  // ReadEntryInfo expects lies n + 2 bytes further: the first record with a 10-byte name has
  // recordPos 36 and its method byte at 48.
  record->recordPos = int64_t(kPackHeaderSize + offset + 4);
  return offset + kEntryFixedSize + n;
}

bool ReadEntryInfo(PlatFile* file, int64_t base, int64_t packLength, int64_t infoPos,
                   PackEntryInfo* info) {
  uint8_t bytes[kEntryInfoSize];
  // Both positions count from the pack start, and base is added only for the read. If the pack is
  // shorter than 17 bytes the limit is negative and every position is refused.
  if (infoPos < 0 || infoPos > packLength - int64_t(kEntryInfoSize) ||
      PlatReadAt(file, base + infoPos, bytes, sizeof bytes) != int64_t(sizeof bytes))
    return false;
  info->method = bytes[0];
  info->unpackedSize = LoadLe32(bytes + 1);
  info->storedSize = LoadLe32(bytes + 5);
  info->dataOffset = LoadLe32(bytes + 9);
  info->adler = LoadLe32(bytes + 13);
  return true;
}

PackReadResult ExtractPackEntry(PlatFile* file, int64_t base, int64_t packLength, int64_t infoPos) {
  PackEntryInfo info;
  if (!ReadEntryInfo(file, base, packLength, infoPos, &info)) {
    PackReadResult result;
    result.status = kReadIoError;
    return result;
  }
  return ExtractPackEntry(file, base, packLength, info);
}

PackReadResult ExtractPackEntry(PlatFile* file, int64_t base, int64_t packLength,
                                const PackEntryInfo& info) {
  PackReadResult result;
  if (info.method != kMethodStored && info.method != kMethodZlib) {
    result.status = kReadBadMethod;
    return result;
  }
  // Sizes travel as 32-bit signed counts through the loader; larger ones cannot be held.
  if (info.unpackedSize > uint32_t(INT32_MAX)) {
    result.status = kReadNoMemory;
    return result;
  }
  // Stored bytes that lie outside the pack, or a stored entry whose two sizes differ, cannot
  // be the entry's data: the record itself is damaged.
  int64_t dataEnd = int64_t(info.dataOffset) + int64_t(info.storedSize);
  if (dataEnd > packLength ||
      (info.method == kMethodStored && info.storedSize != info.unpackedSize)) {
    result.status = kReadDamaged;
    return result;
  }
  // An empty entry still gets one byte, because malloc(0) may return null and would then be
  // reported as lack of memory.
  auto* out = static_cast<uint8_t*>(malloc(info.unpackedSize ? info.unpackedSize : 1));
  if (!out) {
    result.status = kReadNoMemory;
    return result;
  }
  int64_t dataPos = base + int64_t(info.dataOffset);
  int64_t recordPos = base + dataEnd;

  if (info.method == kMethodStored) {
    if (PlatReadAt(file, dataPos, out, info.storedSize) != int64_t(info.storedSize)) {
      free(out);
      result.status = kReadIoError;
      return result;
    }
    // Stored data has no decoder that would notice damage, so the check runs on every read. The
    // zlib path calls it only after decompression has failed.
    int verified = VerifyAndRepair(file, recordPos, out, info.storedSize, info.adler);
    if (verified < 0) {
      free(out);
      result.status = kReadDamaged;
      return result;
    }
    result.repaired = verified == 1;
    result.data = out;
    result.size = info.unpackedSize;
    return result;
  }

  auto* stored = static_cast<uint8_t*>(malloc(info.storedSize ? info.storedSize : 1));
  if (!stored) {
    free(out);
    result.status = kReadNoMemory;
    return result;
  }
  if (PlatReadAt(file, dataPos, stored, info.storedSize) != int64_t(info.storedSize)) {
    free(stored);
    free(out);
    result.status = kReadIoError;
    return result;
  }
  // At most two passes: a data error on the first leads to VerifyAndRepair and, unless that fails,
  // one retry. Any other error, or a second failure, falls through to the clean-up.
  for (int attempt = 0;; ++attempt) {
    // uncompress overwrites this with the count it wrote, so it must be set to the full capacity
    // again for the retry.
    uLongf produced = info.unpackedSize;
    int z = uncompress(out, &produced, stored, info.storedSize);
    // A stream that ends before filling the unpacked size leaves bytes unwritten: as damaged as
    // a stream zlib rejects.
    if (z == Z_OK && produced != info.unpackedSize) z = Z_DATA_ERROR;
    if (z == Z_OK) break;
    if (z == Z_DATA_ERROR && attempt == 0) {
      int verified = VerifyAndRepair(file, recordPos, stored, info.storedSize, info.adler);
      if (verified >= 0) {
        result.repaired = verified == 1;
        continue;
      }
    }
    free(stored);
    free(out);
    result.status = z == Z_DATA_ERROR ? kReadDamaged
                    : z == Z_BUF_ERROR ? kReadBufferError
                                       : kReadZlibError;
    // A repair may have succeeded before the retry failed; the flag is cleared so that a failed
    // result does not report one.
    result.repaired = false;
    return result;
  }
  free(stored);
  // The caller now owns the buffer and must release it with free.
  result.data = out;
  result.size = info.unpackedSize;
  return result;
}

// On a damaged record the entries parsed before it stay in the listing, so callers must go by the
// return value.
int ReadPackListing(PlatFile* file, int64_t base, PackListing* listing, std::string* error) {
  listing->entries.clear();
  listing->base = base;
  int64_t fileLength = PlatFileLength(file);
  listing->length = fileLength - base;
  PackHeaderResult head = ReadPackHeader(file, base, fileLength, &listing->header);
  if (head == kHeaderNotPack) {
    *error = "not a pack (no QPF header)";
    return -1;
  }
  const PackHeader& header = listing->header;
  if (head == kHeaderMalformed || header.entryCount < 0 ||
      int64_t(header.tableSize) > listing->length - int64_t(kPackHeaderSize)) {
    *error = "the pack header is damaged or the file is cut short";
    return -1;
  }
  if (header.version < kPackMinVersion) {
    *error = "pack version " + std::to_string(header.version) + " is older than " +
             std::to_string(kPackMinVersion);
    return -1;
  }
  std::vector<uint8_t> table(UsableTableSize(header.entryCount, header.tableSize));
  if (PlatReadAt(file, base + int64_t(kPackHeaderSize), table.data(), table.size()) !=
      int64_t(table.size())) {
    *error = "the entry table cannot be read";
    return -1;
  }
  size_t offset = 0;
  // The reservation is bounded by what the table could hold, not by the header's count alone: a
  // count of 1000000 with a 230-byte table reserves 11 entries.
  listing->entries.reserve(size_t(header.entryCount) < table.size() / kEntryFixedSize + 1
                               ? size_t(header.entryCount)
                               : table.size() / kEntryFixedSize + 1);
  // The entry count ends the walk, so table bytes after the last record are ignored.
  for (int32_t i = 0; i < header.entryCount; ++i) {
    PackEntryRecord record;
    size_t next = ParseEntryRecord(table.data(), table.size(), offset, &record, true);
    if (next == 0) {
      *error = "the entry table is damaged (entry " + std::to_string(i + 1) + " of " +
               std::to_string(header.entryCount) + " does not fit)";
      return -1;
    }
    listing->entries.push_back(std::move(record));
    offset = next;
  }
  return 0;
}
