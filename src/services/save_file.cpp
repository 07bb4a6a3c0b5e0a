// save_file.cpp: reading and writing save files (save_file.h). Reads take only what the index
// and the item heads say after checking it against the file's length; writes go through the
// platform's durable file calls so that a crash, a kill or a full disk never costs a save.
#include "services/save_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/byte_order.h"
#include "core/error_codes.h"

namespace {

constexpr uint8_t kSignature[4] = {'Q', 'S', 'S', 'D'};
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;  // offsets in the index are 32-bit
// The largest payload the engine writes: a layer picture of 8192 x 8192 behind its 1520-byte
// record (variable payloads stay below 40,000,100 bytes). A larger size is damage.
constexpr uint64_t kMaxPayloadBytes = 8 + 1520 + 4ull * 8192 * 8192;
// zlib cannot expand data by more than 1032 to 1, so a larger size claimed for a small
// compressed block is damage, refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1032;

// Reads up to `size` bytes at `offset`; the number read, or -1.
int64_t ReadAt(const SaveSource* source, int64_t offset, void* buffer, size_t size) {
  if (offset < 0 || offset > source->length) return -1;
  if (source->file) return PlatReadAt(source->file, offset, buffer, size);
  // A file image in memory (which may be empty, without bytes at all).
  const size_t n = std::min(size, size_t(source->length - offset));
  if (n > 0) memcpy(buffer, source->bytes + offset, n);
  return int64_t(n);
}

bool ReadExact(const SaveSource* source, int64_t offset, void* buffer, size_t size) {
  return ReadAt(source, offset, buffer, size) == int64_t(size);
}

// Where an indexed block lies in the file: [offset, end).
struct Extent {
  uint32_t number;
  uint32_t offset;
  uint64_t end;
};

// Checks that every indexed block lies after the index and inside the file, carries its own
// number, and overlaps no other. Fills `extents` in file order. False for a damaged file.
bool ReadLayout(const SaveSource* source, const SaveIndex* index, Extent* extents, int* count) {
  int n = 0;
  for (int k = 1; k <= kSaveBlockCount; ++k) {
    const uint32_t offset = index->offsets[k - 1];
    if (offset == 0) continue;
    uint8_t head[4 + kBlockItemHeadBytes];
    if (offset < kSaveFirstBlock || !ReadExact(source, offset, head, sizeof head)) return false;
    const uint64_t end = uint64_t(offset) + sizeof head + LoadLe32(head + 8);
    if (LoadLe32(head) != uint32_t(k) || end > uint64_t(source->length)) return false;
    extents[n++] = {uint32_t(k), offset, end};
  }
  std::sort(extents, extents + n,
            [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  for (int i = 1; i < n; ++i)
    if (extents[i].offset < extents[i - 1].end) return false;
  *count = n;
  return true;
}

// The 4112 bytes of header and index.
void PutHeader(uint8_t* out, const SaveIndex* index) {
  memcpy(out, kSignature, 4);
  StoreLe32(out + 4, kSaveVersion);
  StoreLe32(out + 8, index->count);
  StoreLe32(out + 12, kSaveBlockCount);
  for (int k = 0; k < kSaveBlockCount; ++k) StoreLe32(out + 16 + 4 * k, index->offsets[k]);
}

uint32_t CountEntries(const SaveIndex* index) {
  uint32_t count = 0;
  for (uint32_t offset : index->offsets) count += offset != 0;
  return count;
}

// Puts a block (its number, then its item) at `out`; the bytes written.
size_t PutBlock(uint8_t* out, const SaveItem& item) {
  StoreLe32(out, uint32_t(item.number));
  memcpy(out + 4, item.item, item.size);
  return 4 + item.size;
}

SaveWriteResult Failed(int errorNumber) { return {kErrSaveCannotWrite, errorNumber}; }

std::string FolderOf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? std::string(path, size_t(slash - path)) : std::string(".");
}

// A file that does not exist yet: made with its folder, whole, in one replace.
SaveWriteResult CreateFile(const char* path, const SaveItem* items, int count) {
  uint64_t total = kSaveFirstBlock;
  for (int i = 0; i < count; ++i) total += 4 + items[i].size;
  if (total > kMaxFileBytes) return Failed(EFBIG);
  auto* image = static_cast<uint8_t*>(malloc(size_t(total)));
  if (!image) return {kErrOutOfMemory, 0};
  SaveIndex index = {};
  size_t at = kSaveFirstBlock;
  for (int i = 0; i < count; ++i) {
    index.offsets[items[i].number - 1] = uint32_t(at);
    at += PutBlock(image + at, items[i]);
  }
  index.count = uint32_t(count);
  PutHeader(image, &index);
  int error = 0;
  const bool written = PlatCreateFolders(FolderOf(path).c_str(), &error) == 0 &&
                       PlatReplaceFile(path, image, size_t(total), &error) == 0;
  free(image);
  return written ? SaveWriteResult{0, 0} : Failed(error);
}

// Appends blocks none of which the file holds: the blocks are written and flushed before the
// index that names them, so an interruption leaves at worst some unnamed bytes at the end.
SaveWriteResult Append(PlatFile* file, const SaveSource* source, SaveIndex* index,
                       const SaveItem* items, int count) {
  const uint64_t length = uint64_t(source->length);
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += 4 + items[i].size;
  if (length + total > kMaxFileBytes) return Failed(EFBIG);
  auto* bytes = static_cast<uint8_t*>(malloc(size_t(total ? total : 1)));
  if (!bytes) return {kErrOutOfMemory, 0};
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    index->offsets[items[i].number - 1] = uint32_t(length + at);
    at += PutBlock(bytes + at, items[i]);
  }
  int error = 0;
  if (PlatWriteAt(file, int64_t(length), bytes, size_t(total), &error) != 0 ||
      PlatSyncFile(file, &error) != 0) {
    free(bytes);
    PlatTruncateFile(file, int64_t(length), nullptr);
    return Failed(error);
  }
  free(bytes);
  index->count = CountEntries(index);
  uint8_t header[kSaveFirstBlock];
  PutHeader(header, index);
  if (PlatWriteAt(file, 8, header + 8, kSaveFirstBlock - 8, &error) != 0 ||
      PlatSyncFile(file, &error) != 0)
    return Failed(error);
  return {0, 0};
}

// Builds the new image of a file some of whose blocks are replaced: old blocks in file order
// (replaced ones by their item), then the items that are new to the file.
SaveWriteResult BuildRewrite(const SaveSource* source, const SaveIndex* old, const Extent* extents,
                             int extentCount, const SaveItem* const* byNumber,
                             const SaveItem* items, int count, uint8_t** image, size_t* size) {
  uint64_t total = kSaveFirstBlock;
  for (int i = 0; i < extentCount; ++i) {
    const SaveItem* item = byNumber[extents[i].number];
    total += item ? 4 + item->size : extents[i].end - extents[i].offset;
  }
  for (int i = 0; i < count; ++i)
    if (old->offsets[items[i].number - 1] == 0) total += 4 + items[i].size;
  if (total > kMaxFileBytes) return Failed(EFBIG);
  auto* out = static_cast<uint8_t*>(malloc(size_t(total)));
  if (!out) return {kErrOutOfMemory, 0};
  SaveIndex index = {};
  size_t at = kSaveFirstBlock;
  for (int i = 0; i < extentCount; ++i) {
    const Extent& extent = extents[i];
    index.offsets[extent.number - 1] = uint32_t(at);
    if (const SaveItem* item = byNumber[extent.number]) {
      at += PutBlock(out + at, *item);
      continue;
    }
    const size_t length = size_t(extent.end - extent.offset);
    if (!ReadExact(source, extent.offset, out + at, length)) {
      free(out);
      return Failed(EIO);
    }
    at += length;
  }
  for (int i = 0; i < count; ++i) {
    if (index.offsets[items[i].number - 1] != 0) continue;
    index.offsets[items[i].number - 1] = uint32_t(at);
    at += PutBlock(out + at, items[i]);
  }
  index.count = CountEntries(&index);
  PutHeader(out, &index);
  *image = out;
  *size = at;
  return {0, 0};
}

}  // namespace

int ReadSaveIndex(const SaveSource* source, SaveIndex* index) {
  uint8_t header[kSaveFirstBlock];
  const int64_t got = ReadAt(source, 0, header, sizeof header);
  if (got < 8 || memcmp(header, kSignature, 4) != 0) return kErrNotSaveFile;
  if (LoadLe32(header + 4) != kSaveVersion) return kErrSaveVersion;
  if (got < int64_t(kSaveFirstBlock)) return kErrNotSaveFile;
  index->count = LoadLe32(header + 8);
  for (int k = 0; k < kSaveBlockCount; ++k) index->offsets[k] = LoadLe32(header + 16 + 4 * k);
  return 0;
}

BlockReadStatus ReadSaveBlock(const SaveSource* source, const SaveIndex* index, int number,
                              BlockPayload* out) {
  *out = BlockPayload{};
  if (number < 1 || number > kSaveBlockCount || index->offsets[number - 1] == 0)
    return kBlockAbsent;
  const uint32_t offset = index->offsets[number - 1];
  uint8_t head[kBlockItemHeadBytes];
  if (offset < kSaveFirstBlock || !ReadExact(source, int64_t(offset) + 4, head, sizeof head))
    return kBlockDamaged;
  const uint32_t compressedSize = LoadLe32(head + 4);
  const uint32_t size = LoadLe32(head + 8);
  const int64_t dataAt = int64_t(offset) + 4 + int64_t(sizeof head);
  if (dataAt + int64_t(compressedSize) > source->length || size > kMaxPayloadBytes ||
      uint64_t(size) > uint64_t(compressedSize) * kMaxInflateRatio)
    return kBlockDamaged;
  auto* compressed = static_cast<uint8_t*>(malloc(compressedSize ? compressedSize : 1));
  auto* data = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (!compressed || !data) {
    free(compressed);
    free(data);
    return kBlockNoMemory;
  }
  if (!ReadExact(source, dataAt, compressed, compressedSize)) {
    free(compressed);
    free(data);
    return kBlockDamaged;
  }
  uLongf produced = size;
  const int result = uncompress(data, &produced, compressed, compressedSize);
  free(compressed);
  if (result != Z_OK || produced != size) {
    free(data);
    return result == Z_MEM_ERROR ? kBlockNoMemory : kBlockDamaged;
  }
  out->kind = head[0];
  out->data = data;
  out->size = size;
  return kBlockRead;
}

SaveWriteResult WriteSaveFile(const char* nativePath, const SaveItem* items, int count) {
  const SaveItem* byNumber[kSaveBlockCount + 1] = {};
  for (int i = 0; i < count; ++i) byNumber[items[i].number] = &items[i];

  int error = 0;
  PlatFile* file = PlatOpenFileForUpdate(nativePath, &error);
  if (!file) return error == ENOENT ? CreateFile(nativePath, items, count) : Failed(error);

  SaveSource source = {nullptr, file, PlatFileLength(file)};
  SaveIndex index;
  int code = ReadSaveIndex(&source, &index);
  Extent extents[kSaveBlockCount];
  int extentCount = 0;
  if (code == 0 && !ReadLayout(&source, &index, extents, &extentCount)) code = kErrNotSaveFile;
  if (code != 0) {
    PlatCloseFile(file);
    return {code, 0};
  }
  bool replaces = false;
  for (int i = 0; i < count && !replaces; ++i) replaces = index.offsets[items[i].number - 1] != 0;
  if (!replaces) {
    // Nothing to write leaves the file alone.
    const SaveWriteResult result =
        count == 0 ? SaveWriteResult{0, 0} : Append(file, &source, &index, items, count);
    PlatCloseFile(file);
    return result;
  }
  uint8_t* image = nullptr;
  size_t size = 0;
  SaveWriteResult result =
      BuildRewrite(&source, &index, extents, extentCount, byNumber, items, count, &image, &size);
  PlatCloseFile(file);
  if (result.code != 0) return result;
  if (PlatReplaceFile(nativePath, image, size, &error) != 0) result = Failed(error);
  free(image);
  return result;
}
