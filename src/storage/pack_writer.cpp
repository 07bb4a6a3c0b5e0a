// pack_writer.cpp: the pack writer (see pack_writer.h). Leans on pack_format for the record
// layout and name codes, on checksums for CRC-32, Adler-32 and the repair record, and on zlib.
#include "storage/pack_writer.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "storage/checksums.h"
#include "storage/pack_format.h"
#include "platform/platform.h"

namespace {

// Builds a pack in two phases: the add calls check a name and queue an entry, and the write call
// turns the queue into output. CheckName is the gate both add calls pass; it normalises the
// caller's copy in place and reserves it in writer->names, so it has to run before the entry is
// queued. The write puts down a zero-filled head, streams stored bytes and repair records while it
// fills the table in memory, then seeks back to replace the head. The output must therefore be
// seekable, and the queue itself is left intact.
int CheckName(PackWriter* writer, std::string* name, std::string* error) {
  NormalizeGameName(name);
  if (name->empty() || name->size() > kMaxNameLength) {
    *error = "entry name must be 1 to 255 bytes: " + *name;
    return -1;
  }
  if ((*name)[0] == '\\') {
    *error = "entry name must be relative: " + *name;
    return -1;
  }
  if (int(writer->entries.size()) >= kMaxPackEntries) {
    *error = "a pack holds at most " + std::to_string(kMaxPackEntries) + " entries";
    return -1;
  }
  // insert tests and reserves the name in one step. It stands last so that a name refused for
  // another reason is not reserved.
  if (!writer->names.insert(*name).second) {
    *error = "two entries would share the name " + *name;
    return -1;
  }
  return 0;
}

bool WriteAll(FILE* out, const void* data, size_t size) {
  return size == 0 || fwrite(data, 1, size, out) == size;
}

}  // namespace

int PackWriterAddBytes(PackWriter* writer, const std::string& nameSjis, const void* data,
                       size_t size, std::string* error) {
  std::string name = nameSjis;
  if (CheckName(writer, &name, error) != 0) return -1;
  PackWriterEntry entry;
  entry.name = name;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied, so the caller may release its buffer as soon as this returns.
  entry.bytes.assign(bytes, bytes + size);
  writer->entries.push_back(std::move(entry));
  writer->totalBytes += size;
  return 0;
}

int PackWriterAddFile(PackWriter* writer, const std::string& nameSjis,
                      const std::string& nativePath, std::string* error) {
  std::string name = nameSjis;
  if (CheckName(writer, &name, error) != 0) return -1;
  PackWriterEntry entry;
  entry.name = name;
  entry.sourcePath = nativePath;
  // The size feeds totalBytes and nothing else. A file that cannot be measured still gets queued
  // and counts as 0; a read failure surfaces in PackWriterWrite.
  int64_t size = PlatFileSize(nativePath.c_str());
  writer->entries.push_back(std::move(entry));
  writer->totalBytes += size > 0 ? uint64_t(size) : 0;
  return 0;
}

int PackWriterWrite(PackWriter* writer, FILE* out, std::string* error) {
  long start = ftell(out);
  if (start < 0) {
    *error = "cannot tell the output position";
    return -1;
  }
  size_t tableSize = 0;
  for (const PackWriterEntry& entry : writer->entries) tableSize += kEntryFixedSize + entry.name.size();
  std::vector<uint8_t> head(kPackHeaderSize + tableSize, 0);
  // Header and table are written last, once every entry's offset is known.
  if (!WriteAll(out, head.data(), head.size())) {
    *error = "cannot write the output";
    return -1;
  }
  // Offsets count from the start of the pack, not of the stream, so the first entry's offset
  // equals the size of header plus table.
  uint64_t cursor = head.size();
  uint8_t* record = head.data() + kPackHeaderSize;
  std::string repair;
  std::vector<uint8_t> packed;
  size_t done = 0;
  for (PackWriterEntry& entry : writer->entries) {
    uint8_t* loaded = nullptr;
    size_t size = entry.bytes.size();
    const uint8_t* data = entry.bytes.data();
    if (!entry.sourcePath.empty()) {
      if (PlatReadWholeFile(entry.sourcePath.c_str(), &loaded, &size) != 0) {
        *error = "cannot read " + entry.sourcePath;
        return -1;
      }
      data = loaded;
    }
    if (size > size_t(INT32_MAX)) {
      free(loaded);
      *error = "an entry holds at most 2 GiB: " + entry.sourcePath;
      return -1;
    }
    uint8_t method = kMethodStored;
    const uint8_t* stored = data;
    size_t storedSize = size;
    // Compression is kept when it gives strictly fewer bytes: 100 bytes that pack to 100 stay
    // stored. compress2 takes packedSize as the capacity and replaces it with the length it
    // produced.
    if (writer->options.allowZlib && size > 0) {
      uLongf packedSize = compressBound(uLong(size));
      packed.resize(packedSize);
      if (compress2(packed.data(), &packedSize, data, uLong(size), writer->options.zlibLevel) ==
              Z_OK &&
          packedSize < size) {
        method = kMethodZlib;
        stored = packed.data();
        storedSize = packedSize;
      }
    }
    BuildRepairRecord(stored, storedSize, writer->options.parity, &repair);
    // Tested before anything of this entry is written, because its offset goes into a 32-bit
    // field.
    if (cursor + storedSize > UINT32_MAX) {
      free(loaded);
      *error = "the pack would pass 4 GiB (entry offsets are 32-bit)";
      return -1;
    }
    // The CRC covers the plain name; the bytes placed in the record further down are its
    // complement.
    uint32_t crc = Crc32(entry.name.data(), entry.name.size());
    size_t n = entry.name.size();
    StoreLe32(record, crc);
    record[4] = EncodeNameLength(uint8_t(n));
    for (size_t i = 0; i < n; ++i) record[5 + i] = uint8_t(~uint8_t(entry.name[i]));
    // For a 5-byte name the type byte is at 10, the method at 11, the two sizes at 12 and 16, the
    // offset at 20 and the Adler-32 at 24. The record ends at 28, that is 23 + n, and
    // kEntryFixedSize has to agree with this.
    record[5 + n] = FileTypeFromExtension(entry.name.data(), n);
    record[6 + n] = method;
    StoreLe32(record + 7 + n, uint32_t(size));
    StoreLe32(record + 11 + n, uint32_t(storedSize));
    StoreLe32(record + 15 + n, uint32_t(cursor));
    StoreLe32(record + 19 + n, Adler32(stored, storedSize));
    record += kEntryFixedSize + n;
    bool written = WriteAll(out, stored, storedSize) && WriteAll(out, repair.data(), repair.size());
    // stored may point into loaded, so the buffer is released after the write. It is null for
    // queued bytes, which free accepts.
    free(loaded);
    if (!written) {
      *error = "cannot write the output";
      return -1;
    }
    cursor += storedSize + repair.size();
    ++done;
    if (writer->options.progress)
      writer->options.progress(writer->options.progressContext, done, writer->entries.size(),
                               entry.name);
  }
  // The header is filled in once the loop has finished, so a run that stops earlier leaves zeros
  // where the magic belongs.
  memcpy(head.data(), "QPF\0", 4);
  StoreLe32(head.data() + 4, uint32_t(kPackVersion));
  StoreLe32(head.data() + 8, uint32_t(writer->entries.size()));
  StoreLe32(head.data() + 12, uint32_t(tableSize));
  // The end position is kept so that the stream is left just behind the pack, ready for more
  // output.
  long end = ftell(out);
  if (end < 0 || fseek(out, start, SEEK_SET) != 0 || !WriteAll(out, head.data(), head.size()) ||
      fseek(out, end, SEEK_SET) != 0) {
    *error = "cannot write the output";
    return -1;
  }
  return 0;
}

int PackWriterWriteFile(PackWriter* writer, const char* nativePath, std::string* error) {
  FILE* out = fopen(nativePath, "wb");
  if (!out) {
    *error = std::string("cannot create ") + nativePath;
    return -1;
  }
  int result = PackWriterWrite(writer, out, error);
  // Buffered data may fail to reach the disk as late as fclose, so its result counts too. An error
  // text set by the write is not overwritten.
  if (fclose(out) != 0 && result == 0) {
    *error = std::string("cannot write ") + nativePath;
    result = -1;
  }
  if (result != 0) remove(nativePath);
  return result;
}
