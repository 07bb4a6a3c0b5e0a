// shared_memory.cpp: named shared memory (POSIX shm) for the compiler link. Areas are created
// for this user only; the creator removes the name when it closes its mapping, so an area lives
// exactly as long as the program that made it wants it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/platform.h"

struct PlatSharedMemory {
  std::string name;  // with the leading slash shm_open wants
  uint8_t* data = nullptr;
  size_t size = 0;
  bool owner = false;
};

namespace {

// A name is one path component: shm names are a flat namespace under /dev/shm.
bool ValidName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '/') return false;
  return std::string(name) != "." && std::string(name) != "..";
}

PlatSharedMemory* Map(int fd, const std::string& name, size_t size, bool owner) {
  void* data = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);
  if (data == MAP_FAILED) {
    if (owner) shm_unlink(name.c_str());
    return nullptr;
  }
  auto* memory = new (std::nothrow) PlatSharedMemory{name, static_cast<uint8_t*>(data), size, owner};
  if (!memory) {
    munmap(data, size);
    if (owner) shm_unlink(name.c_str());
  }
  return memory;
}

}  // namespace

PlatSharedMemory* PlatCreateSharedMemory(const char* name, size_t size) {
  if (!ValidName(name) || size == 0) return nullptr;
  const std::string path = std::string("/") + name;
  shm_unlink(path.c_str());  // an area left by a program that died is replaced
  int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, off_t(size)) != 0) {  // a new area reads as zeros
    close(fd);
    shm_unlink(path.c_str());
    return nullptr;
  }
  return Map(fd, path, size, true);
}

PlatSharedMemory* PlatOpenSharedMemory(const char* name) {
  if (!ValidName(name)) return nullptr;
  const std::string path = std::string("/") + name;
  int fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size <= 0) {
    close(fd);
    return nullptr;
  }
  return Map(fd, path, size_t(info.st_size), false);
}

uint8_t* PlatSharedMemoryData(PlatSharedMemory* memory) { return memory ? memory->data : nullptr; }

size_t PlatSharedMemorySize(const PlatSharedMemory* memory) { return memory ? memory->size : 0; }

void PlatCloseSharedMemory(PlatSharedMemory* memory) {
  if (!memory) return;
  munmap(memory->data, memory->size);
  if (memory->owner) shm_unlink(memory->name.c_str());
  delete memory;
}
