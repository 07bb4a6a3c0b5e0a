// files.cpp: file access for game paths. A game path is Shift-JIS with backslashes; the resolver
// converts each component to UTF-8 and matches it case-insensitively (ASCII letters, as the
// engine lower-cases names) against the real folder, the way the game's own file system did.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix.h"

// Resolves game paths to native ones, then reads, writes, lists and replaces files through POSIX
// calls. PlatResolvePath comes first for a game path; the other functions take native paths or the
// handle that PlatOpenFile and PlatOpenFileForUpdate allocate and PlatCloseFile frees. Reads and
// writes on a handle carry their own offset, so no file position is shared between calls. Durable
// writes run through ReplaceThrough, which takes the step that fills the new file as a callable,
// while in-place updates reach the disk for certain only after PlatSyncFile. The durable half
// reports failures through errno, which Fail copies out for the caller.
struct PlatFile {
  int fd;
};

namespace {

// Bytes are compared unsigned and only 'A' to 'Z' are folded ('A' 65 becomes 97, 'a'), so the
// bytes of multi-byte UTF-8 characters must match exactly. Strings of unequal length differ at the
// shorter one's terminator, so neither is read past its end.
bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = uint8_t(*a), cb = uint8_t(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

// Finds `name` inside `folder`: exact first, then the first entry equal but for ASCII case.
bool FindComponent(const std::string& folder, const std::string& name, std::string* found) {
  // Plain concatenation: `folder` must be empty or end in '/', which PlatResolvePath keeps true
  // for each component it looks up.
  std::string exact = folder + name;
  struct stat info;
  // lstat does not follow links, so a link whose target is gone still counts as found here; the
  // stat at the end of PlatResolvePath then reports the path as missing.
  if (lstat(exact.c_str(), &info) == 0) {
    *found = name;
    return true;
  }
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool matched = false;
  while (dirent* entry = readdir(dir)) {
    if (EqualsIgnoringAsciiCase(entry->d_name, name.c_str())) {
      *found = entry->d_name;
      matched = true;
      break;
    }
  }
  closedir(dir);
  return matched;
}

}  // namespace

// Returns 1 when the path exists, 0 when it does not and -1 when the name cannot be converted, in
// which case `out` is left alone. With base "/g" holding only "data", the name "DATA\new\x.txt"
// gives "/g/data/new/x.txt" and 0: the known part takes its real spelling and the rest stays as
// written, ready for creating the file.
int PlatResolvePath(const char* baseDir, const char* sjisPath, std::string* out) {
  std::string utf8;
  if (!PlatSjisToUtf8(sjisPath, strlen(sjisPath), &utf8)) return -1;
  std::string path = baseDir ? baseDir : "";
  if (!path.empty() && path.back() != '/') path += '/';
  // A rooted name drops the base folder and starts from "/".
  if (!utf8.empty() && (utf8[0] == '/' || utf8[0] == '\\')) path.assign(1, '/');
  bool exists = true;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find_first_of("\\/", start);
    if (end == std::string::npos) end = utf8.size();
    std::string component = utf8.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;  // "a\\b" and ".\a" name "a\b", "a"
    std::string found;
    // ".." is appended as it stands and left to the system to resolve. After the first component
    // that is not found, `exists` stays false and no more folders are searched.
    if (exists && component != ".." && FindComponent(path, component, &found)) {
      path += found;
    } else {
      if (component != "..") exists = false;
      path += component;
    }
    if (end < utf8.size()) path += '/';
  }
  if (exists) {
    struct stat info;
    exists = stat(path.c_str(), &info) == 0;
  }
  *out = path;
  return exists ? 1 : 0;
}

// Joins a relative path to the current folder without touching ".." or links, so the file need not
// exist. Null gives an empty string, and the path comes back unchanged if the current folder
// cannot be read.
std::string PlatAbsolutePath(const char* nativePath) {
  if (!nativePath || nativePath[0] == '/') return nativePath ? nativePath : "";
  char folder[4096];
  if (!getcwd(folder, sizeof folder)) return nativePath;
  return std::string(folder) + "/" + nativePath;
}

// Unlike PlatAbsolutePath this resolves links and "..", so it gives an empty string for a path
// that does not exist.
std::string PlatCanonicalPath(const char* nativePath) {
  char resolved[PATH_MAX];
  if (!nativePath || !realpath(nativePath, resolved)) return std::string();
  return resolved;
}

int PlatSetCurrentFolder(const char* nativePath) {
  return nativePath && chdir(nativePath) == 0 ? 0 : -1;
}

// On success the caller owns `*data` and must release it with free; on failure it stays null.
int PlatReadWholeFile(const char* nativePath, uint8_t** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  int fd = open(nativePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  size_t length = size_t(info.st_size);
  // An empty file still gets one byte, because malloc(0) may return null, which would look like a
  // failed allocation below.
  auto* buffer = static_cast<uint8_t*>(malloc(length ? length : 1));
  size_t done = 0;
  while (buffer && done < length) {
    ssize_t got = read(fd, buffer + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  close(fd);
  // A file that shrank after fstat ends the loop early and counts as a failure, so the caller
  // never gets a partly filled buffer.
  if (!buffer || done != length) {
    free(buffer);
    return -1;
  }
  *data = buffer;
  *size = length;
  return 0;
}

// Truncates the target before writing, so a failure can leave it empty or cut short;
// PlatReplaceFile keeps the old contents until the new ones are complete.
int PlatWriteWholeFile(const char* nativePath, const void* data, size_t size) {
  int fd = open(nativePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t put = write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += size_t(put);
  }
  // close comes first in the condition so that the descriptor is released even after a short
  // write.
  return close(fd) == 0 && done == size ? 0 : -1;
}

bool PlatFileExists(const char* nativePath) {
  struct stat info;
  return stat(nativePath, &info) == 0 && S_ISREG(info.st_mode);
}

bool PlatIsDirectory(const char* nativePath) {
  struct stat info;
  return stat(nativePath, &info) == 0 && S_ISDIR(info.st_mode);
}

int64_t PlatFileSize(const char* nativePath) {
  struct stat info;
  return stat(nativePath, &info) == 0 ? int64_t(info.st_size) : -1;
}

int PlatDeleteFile(const char* nativePath) { return unlink(nativePath) == 0 ? 0 : -1; }

int PlatRemoveEmptyFolder(const char* nativePath) { return rmdir(nativePath) == 0 ? 0 : -1; }

int PlatCreateDirectory(const char* nativePath) {
  return mkdir(nativePath, 0755) == 0 || errno == EEXIST ? 0 : -1;
}

// The callback returns false to stop early, which still counts as success. The name belongs to the
// directory stream, so a callback that keeps it must copy it.
int PlatListDirectory(const char* nativePath,
                      bool (*callback)(void* context, const char* name, bool isDirectory),
                      void* context) {
  DIR* dir = opendir(nativePath);
  if (!dir) return -1;
  std::string folder = nativePath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  while (dirent* entry = readdir(dir)) {
    if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
    bool isDirectory = entry->d_type == DT_DIR;
    // Some file systems give no entry type, and a link's own type says nothing of its target; stat
    // settles both, so a link to a folder is listed as a folder.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
      isDirectory = PlatIsDirectory((folder + entry->d_name).c_str());
    if (!callback(context, entry->d_name, isDirectory)) break;
  }
  closedir(dir);
  return 0;
}

PlatFile* PlatOpenFile(const char* nativePath) {
  int fd = open(nativePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return new PlatFile{fd};
}

void PlatCloseFile(PlatFile* file) {
  if (!file) return;
  close(file->fd);
  delete file;
}

int64_t PlatFileLength(PlatFile* file) {
  struct stat info;
  return fstat(file->fd, &info) == 0 ? int64_t(info.st_size) : -1;
}

// Returns the bytes read, fewer than `size` only at the end of the file: 100 bytes asked at offset
// 950 of a 1000-byte file give 50, and an offset at or past the end gives 0.
int64_t PlatReadAt(PlatFile* file, int64_t offset, void* buffer, size_t size) {
  if (offset < 0) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(file->fd, static_cast<uint8_t*>(buffer) + done, size - done,
                        off_t(offset + int64_t(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += size_t(got);
  }
  return int64_t(done);
}

// ---------------------------------------------------------------------------------------------
// Durable writes: write beside, flush, rename over, flush the folder.

namespace {

// Reads errno, so it must run before any other call that could change it; the cleanup paths below
// save and restore errno for this reason.
int Fail(int* errorNumber) {
  if (errorNumber) *errorNumber = errno;
  return -1;
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes a folder, so that names created, renamed or removed in it are on the disk.
int SyncFolder(const std::string& folder, int* errorNumber) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errorNumber);
  int result = fsync(fd);
  // Some file systems cannot flush a folder (EINVAL); their renames need no flush to last.
  if (result != 0 && errno != EINVAL) {
    int saved = errno;
    close(fd);
    errno = saved;
    return Fail(errorNumber);
  }
  close(fd);
  return 0;
}

// Repeats pwrite until the whole block is down, since one call may take only part of it. A write
// of 0 bytes sets no errno, so EIO is supplied for Fail to report.
int WriteAll(int fd, int64_t offset, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t put = pwrite(fd, bytes + done, size - done, off_t(offset + int64_t(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return -1;
    if (put == 0) {
      errno = EIO;
      return -1;
    }
    done += size_t(put);
  }
  return 0;
}

// Copies the rest of `from` into `to` from offset 0, a block at a time (a movie or a release
// file need not fit in memory).
int CopyAll(int from, int to) {
  static constexpr size_t kBlock = 1 << 16;
  uint8_t block[kBlock];
  int64_t offset = 0;
  for (;;) {
    ssize_t got = read(from, block, kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return 0;
    // The read position moves by itself while the write offset is tracked here: with full reads,
    // 150000 bytes go out as 65536 at 0, 65536 at 65536 and 18928 at 131072.
    if (WriteAll(to, offset, block, size_t(got)) != 0) return -1;
    offset += got;
  }
}

// Writes a new file through `fill` (given the open temporary file beside the target), makes it
// durable and renames it over the target, so a failure at any point leaves the old file whole.
template <typename Fill>
int ReplaceThrough(const char* nativePath, int* errorNumber, Fill fill) {
  const std::string target = nativePath;
  const std::string temporary = target + ".tmp";
  // A temporary file left by an earlier crash is simply overwritten.
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(errorNumber);
  // The data must be on the disk before the rename; otherwise a crash could leave the target's
  // name on a file whose contents were never stored.
  if (fill(fd) != 0 || fsync(fd) != 0) {
    int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = saved;
    return Fail(errorNumber);
  }
  if (close(fd) != 0 || rename(temporary.c_str(), target.c_str()) != 0) {
    int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return Fail(errorNumber);
  }
  // The target is already the new file here, so an error from this step means only that the rename
  // may not survive a crash.
  return SyncFolder(FolderOf(target), errorNumber);
}

}  // namespace

int PlatReplaceFile(const char* nativePath, const void* data, size_t size, int* errorNumber) {
  return ReplaceThrough(nativePath, errorNumber, [&](int fd) {
    return WriteAll(fd, 0, static_cast<const uint8_t*>(data), size);
  });
}

int PlatCopyFile(const char* fromPath, const char* toPath, int* errorNumber) {
  // Opening a folder read-only succeeds, so it is refused up front with EISDIR. errno is otherwise
  // cleared, because the next line uses it as the flag and the check may have set it.
  errno = PlatIsDirectory(fromPath) ? EISDIR : 0;
  int from = errno ? -1 : open(fromPath, O_RDONLY | O_CLOEXEC);
  if (from < 0) return Fail(errorNumber);
  const int result = ReplaceThrough(toPath, errorNumber, [from](int to) { return CopyAll(from, to); });
  close(from);
  return result;
}

// Without O_CREAT the file must already exist, and its contents are kept.
PlatFile* PlatOpenFileForUpdate(const char* nativePath, int* errorNumber) {
  int fd = open(nativePath, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Fail(errorNumber);
    return nullptr;
  }
  return new PlatFile{fd};
}

int PlatWriteAt(PlatFile* file, int64_t offset, const void* data, size_t size, int* errorNumber) {
  if (offset < 0) {
    errno = EINVAL;
    return Fail(errorNumber);
  }
  return WriteAll(file->fd, offset, static_cast<const uint8_t*>(data), size) == 0
             ? 0
             : Fail(errorNumber);
}

int PlatSyncFile(PlatFile* file, int* errorNumber) {
  return fsync(file->fd) == 0 ? 0 : Fail(errorNumber);
}

// A length beyond the current end extends the file with zero bytes.
int PlatTruncateFile(PlatFile* file, int64_t length, int* errorNumber) {
  int result;
  do {
    result = ftruncate(file->fd, off_t(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : Fail(errorNumber);
}

// Creates missing parents first by recursion: for "a/b/c" with only "a" present, it makes "a/b"
// and flushes "a", then makes "a/b/c" and flushes "a/b". An empty path succeeds without doing
// anything.
int PlatCreateFolders(const char* nativePath, int* errorNumber) {
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return 0;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 0;
    errno = ENOTDIR;
    return Fail(errorNumber);
  }
  const std::string parent = FolderOf(path);
  // "/" is its own parent, as is ".", so the comparison ends the recursion there. The inner call
  // has already stored the error number.
  if (parent != path && PlatCreateFolders(parent.c_str(), errorNumber) != 0) return -1;
  if (mkdir(path.c_str(), 0755) != 0) {
    // Another process may create the folder between the stat and the mkdir; that counts as
    // success.
    if (errno == EEXIST && PlatIsDirectory(path.c_str())) return 0;
    return Fail(errorNumber);
  }
  return SyncFolder(parent, errorNumber);
}

bool PosixReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) {
  out->clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  char chunk[16384];
  size_t got;
  bool fits = true;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Checked before appending, so `out` never exceeds maxBytes, and a file of exactly that size
    // passes. After a failure `out` may hold the chunks read so far.
    if (out->size() + got > maxBytes) {
      fits = false;
      break;
    }
    out->append(chunk, got);
  }
  const bool failed = ferror(file) != 0;
  fclose(file);
  return fits && !failed;
}

// The result points into the caller's text and must not outlive it. A carriage return is dropped
// only at the end, as CRLF lines leave it: " \tkey\r" gives "key".
std::string_view PosixTrimBlanks(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
    --end;
  return text.substr(begin, end - begin);
}
