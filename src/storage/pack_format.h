// pack_format.h: the .qpf pack format shared by the engine's pack directory, the pack writer and
// qalmir-pack: header and entry-record layout, the name-length code, game-name helpers, and the
// extraction of one entry (stored or zlib, checksum, one repair and retry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatFile;

constexpr int32_t kPackVersion = 452;         // the version this engine writes
constexpr int32_t kPackMinVersion = 234;      // oldest version it reads
constexpr size_t kPackHeaderSize = 32;
constexpr size_t kEntryFixedSize = 23;        // an entry record is 23 + name length bytes
constexpr size_t kEntryInfoSize = 17;         // method .. checksum, from the storage-method byte
constexpr size_t kMaxNameLength = 255;
constexpr int kMaxPacks = 100;
constexpr int kMaxPackEntries = 100000;       // in all packs together

enum : uint8_t { kMethodStored = 0, kMethodZlib = 1 };

// Header, 32 bytes:
struct PackHeader {
  // +0  magic "QPF\0"
  int32_t version = 0;      // +4
  int32_t entryCount = 0;   // +8
  uint32_t tableSize = 0;   // +12
  // +16 reserved, 16 bytes
};

// One entry record, decoded.
struct PackEntryRecord {
  uint32_t hash = 0;          // +0     CRC-32 of the plain name
  // +4 encoded name length, +5 the name with every byte inverted
  std::string name;           // plain name (Shift-JIS, backslashes)
  uint8_t fileType = 0;       // +5+n
  uint8_t method = 0;         // +6+n
  uint32_t unpackedSize = 0;  // +7+n
  uint32_t storedSize = 0;    // +11+n
  uint32_t dataOffset = 0;    // +15+n  from the start of the pack
  uint32_t adler = 0;         // +19+n  Adler-32 of the stored bytes
  int64_t recordPos = 0;      // position of the encoded-length byte, from the start of the pack
};

// The fields that follow the storage-method byte (read at extraction).
struct PackEntryInfo {
  uint8_t method = 0;
  uint32_t unpackedSize = 0, storedSize = 0, dataOffset = 0, adler = 0;
};

// ---- Name-length code: NameLengthCode[i] = (167 * i + 29) mod 256, a permutation ----------------
// The tables are built at compile time; BuildNameLengthCodes (the start-up step) checks nothing
// further and is kept so the start-up sequence names the step.
void BuildNameLengthCodes();
uint8_t DecodeNameLength(uint8_t code);    // NameLengthCode[255 - code]
uint8_t EncodeNameLength(uint8_t length);  // the code byte b with NameLengthCode[255 - b] = length

// ---- Game names -------------------------------------------------------------------------------
// Lowers ASCII capitals (double-byte characters untouched) and turns slashes into backslashes.
void NormalizeGameName(std::string* name);
// Equal when the names match ignoring the case of ASCII letters; double-byte characters must
// match exactly (their trail bytes are not letters).
bool GameNamesEqual(const char* a, size_t aLength, const char* b, size_t bLength);
// File type from a name's extension: .bmp 1, .png 2, .jpg 3, .gif 4, .psd 7, .wav 5, .ogg 6,
// otherwise 0 (case-insensitive).
uint8_t FileTypeFromExtension(const char* name, size_t length);

// ---- Reading ----------------------------------------------------------------------------------
enum PackHeaderResult { kHeaderOk = 0, kHeaderNotPack = 1, kHeaderMalformed = 2 };
// Reads the header of the pack that starts at `base` in `file`. A file without the magic is not a
// pack; one with the magic but a short header, a negative entry count or a table that runs past
// the end of the file is malformed.
PackHeaderResult ReadPackHeader(PlatFile* file, int64_t base, int64_t fileLength,
                                PackHeader* header);
// How much of a table of `tableSize` bytes `entryCount` records can use at most: the rest is never
// read, so a damaged size cannot make the reader load a large file for nothing.
size_t UsableTableSize(int32_t entryCount, uint32_t tableSize);
// Decodes the record at `offset` of the entry table `table` (`tableSize` bytes). Returns the offset
// of the next record, or 0 when the record does not fit in the table. With `name` null the name is
// not decoded (only its length is checked).
size_t ParseEntryRecord(const uint8_t* table, size_t tableSize, size_t offset,
                        PackEntryRecord* record, bool decodeName);

// What extracting one entry came to; the engine and the tool turn it into their own messages.
enum PackReadStatus {
  kReadOk = 0,
  kReadIoError,      // the pack could not be read at the entry's fields
  kReadBadMethod,    // a storage method other than 0 and 1
  kReadNoMemory,     // the unpacked size cannot be allocated
  kReadDamaged,      // checksum or decompression failed even after the repair
  kReadBufferError,  // zlib: the data unpacks to more than the unpacked size
  kReadZlibError,    // zlib: any other failure
};
struct PackReadResult {
  PackReadStatus status = kReadOk;
  uint8_t* data = nullptr;  // malloc'd, unpackedSize bytes (at least one byte allocated)
  uint32_t size = 0;
  bool repaired = false;    // a damaged block was rebuilt on the way
};
// Extracts the entry whose storage-method byte is at `infoPos` of the pack that starts at `base`
// in `file` (`packLength` bytes from `base` to the end of the file).
PackReadResult ExtractPackEntry(PlatFile* file, int64_t base, int64_t packLength, int64_t infoPos);
PackReadResult ExtractPackEntry(PlatFile* file, int64_t base, int64_t packLength,
                                const PackEntryInfo& info);
bool ReadEntryInfo(PlatFile* file, int64_t base, int64_t packLength, int64_t infoPos,
                   PackEntryInfo* info);

// A whole pack read into memory for the tools: header and every record.
struct PackListing {
  PackHeader header;
  std::vector<PackEntryRecord> entries;
  int64_t base = 0, length = 0;
};
// Returns 0, or -1 with `error` set (not a pack, malformed header or table).
int ReadPackListing(PlatFile* file, int64_t base, PackListing* listing, std::string* error);
