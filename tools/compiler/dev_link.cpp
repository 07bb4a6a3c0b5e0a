// dev_link.cpp: the compiler's side of the development link (see dev_link.h). The engine made the
// control block and waits; this side compiles, announces the size of its files, waits for the
// transfer area, fills it and says whether the game may start.
#include "dev_link.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "compiler.h"
#include "devtools/compiler_protocol.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPollMs = 10;
constexpr int kEngineWaitSeconds = 60;  // the engine makes the area at once; longer means it hangs

struct DevLink {
  std::string tag;  // the areas' tag the engine gave, "" for the plain names
  PlatSharedMemory* control = nullptr;
  PlatSharedMemory* transfer = nullptr;
  pid_t parent = 0;  // the engine's process; a change means it has gone
};

// The flags are read and written by the other program while this one runs: their bytes go
// through atomic accesses, and the fences order them against the plain fields around them.
int32_t LoadFlag(uint8_t* area, size_t at) {
  uint8_t bytes[4];
  for (size_t i = 0; i < 4; ++i)
    bytes[i] = std::atomic_ref<uint8_t>(area[at + i]).load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  return ReadLinkInt(bytes, 0);
}

void StoreFlag(uint8_t* area, size_t at, int32_t value, size_t width = 4) {
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < width; ++i)
    std::atomic_ref<uint8_t>(area[at + i]).store(uint8_t(uint32_t(value) >> (8 * i)),
                                                  std::memory_order_relaxed);
}

void CloseLink(DevLink* link) {
  PlatCloseSharedMemory(link->transfer);
  PlatCloseSharedMemory(link->control);
  link->transfer = link->control = nullptr;
}

// The folder text must end within its field: an unterminated one would run past the block.
bool ReadFolderText(const uint8_t* control, std::string* folder) {
  const uint8_t* text = control + kProjectFolderAt;
  const void* end = memchr(text, 0, kProjectFolderBytes);
  if (!end) {
    fprintf(stderr, "qalmir-compile: the engine's project folder has no end in the link area\n");
    return false;
  }
  folder->assign(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(end) - text);
  if (folder->empty()) {
    fprintf(stderr, "qalmir-compile: the engine named no project folder\n");
    return false;
  }
  return true;
}

// Compiles the project the engine names, with the key text of the environment.
bool CompileForEngine(uint8_t* control, std::vector<OutputFile>* files) {
  int32_t version = ReadLinkInt(control, kEngineVersionAt);
  if (version != kLinkEngineVersion) {
    fprintf(stderr, "qalmir-compile: the engine speaks link version %d, this compiler %d\n",
            version, kLinkEngineVersion);
    return false;
  }
  const char* keyVariable = getenv(kLinkKeyVariable);
  std::string key = keyVariable ? keyVariable : "QALMIR";
  if (key.size() != 6) {
    fprintf(stderr, "qalmir-compile: %s must have six characters\n", kLinkKeyVariable);
    return false;
  }
  std::string folder;
  if (!ReadFolderText(control, &folder)) return false;
  std::string display = folder;
  while (display.size() > 1 && display.back() == '/') display.pop_back();
  return CompileProjectFolder(folder, display, key, files);
}

// The bytes the records take; false when they do not fit the link's 32-bit sizes.
bool TransferSize(const std::vector<OutputFile>& files, int32_t* size) {
  uint64_t total = 0;
  for (const OutputFile& f : files) total += 4 + f.name.size() + 1 + 4 + uint64_t(f.bytes.size());
  if (total > uint64_t(INT32_MAX)) {
    fprintf(stderr, "qalmir-compile: the compiled game (%llu bytes) is too large for the link\n",
            static_cast<unsigned long long>(total));
    return false;
  }
  *size = int32_t(total);
  return true;
}

// Waits for the engine to make the transfer area; false when it has gone or does not answer.
bool WaitForTransferArea(DevLink* link) {
  uint8_t* control = PlatSharedMemoryData(link->control);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kEngineWaitSeconds);
  while (LoadFlag(control, kTransferReadyAt) != 1) {
    if (getppid() != link->parent) {
      fprintf(stderr, "qalmir-compile: the engine ended before taking the compiled files\n");
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      fprintf(stderr, "qalmir-compile: the engine did not take the compiled files within %d s\n",
              kEngineWaitSeconds);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

// Records: uint32 nameBytes, the name (backslashes, zero-terminated), uint32 size, the bytes.
void WriteRecords(const std::vector<OutputFile>& files, uint8_t* area) {
  size_t at = 0;
  for (const OutputFile& f : files) {
    std::string name = f.name;
    for (char& c : name)
      if (c == '/') c = '\\';
    WriteLinkInt(area, at, int32_t(name.size() + 1));
    memcpy(area + at + 4, name.c_str(), name.size() + 1);
    at += 4 + name.size() + 1;
    WriteLinkInt(area, at, int32_t(f.bytes.size()));
    if (!f.bytes.empty()) memcpy(area + at + 4, f.bytes.data(), f.bytes.size());
    at += 4 + f.bytes.size();
  }
}

bool FillTransferArea(DevLink* link, const std::vector<OutputFile>& files, int32_t size) {
  std::string name = LinkAreaName(kTransferAreaBaseName, link->tag);
  link->transfer = PlatOpenSharedMemory(name.c_str());
  size_t have = PlatSharedMemorySize(link->transfer);
  if (!link->transfer || have < size_t(size)) {
    fprintf(stderr, "qalmir-compile: the engine's transfer area %s has %zu bytes, not %d\n",
            name.c_str(), have, size);
    return false;
  }
  WriteRecords(files, PlatSharedMemoryData(link->transfer));
  return true;
}

bool OpenControlBlock(DevLink* link) {
  const char* tag = getenv(kLinkTagVariable);
  link->tag = tag ? tag : "";
  std::string name = LinkAreaName(kControlBlockBaseName, link->tag);
  link->control = PlatOpenSharedMemory(name.c_str());
  if (link->control && PlatSharedMemorySize(link->control) >= kControlBlockSize) return true;
  CloseLink(link);
  fprintf(stderr, "qalmir-compile: started with qs, but no engine is waiting (no link area %s)\n",
          name.c_str());
  return false;
}

}  // namespace

bool CompileProjectFolder(const std::string& dir, const std::string& display,
                          const std::string& keyText, std::vector<OutputFile>* files) {
  files->clear();
  ProjectSources sources;
  sources.displayDir = display;
  std::string error;
  if (!ReadProjectFolder(dir, &sources, &error)) {
    fprintf(stderr, "qalmir-compile: %s\n", error.c_str());
    return false;
  }
  CompileOptions options;
  options.keyText = keyText;
  Diagnostics diags;
  if (CompileProject(sources, options, files, &diags)) return true;
  fputs(diags.Format().c_str(), stderr);
  size_t n = diags.List().size();
  fprintf(stderr, "qalmir-compile: %zu error%s; nothing written\n", n, n == 1 ? "" : "s");
  return false;
}

int RunDevelopmentLink() {
  DevLink link;
  link.parent = getppid();
  if (!OpenControlBlock(&link)) return 1;
  uint8_t* control = PlatSharedMemoryData(link.control);

  // A failed compile still answers, with no files and no start: the engine then ends at once
  // instead of finding out from this program's exit.
  std::vector<OutputFile> files;
  int32_t size = 0;
  bool ok = CompileForEngine(control, &files) && TransferSize(files, &size);
  if (!ok) {
    files.clear();
    size = 0;
  }
  WriteLinkInt(control, kFileCountAt, int32_t(files.size()));
  WriteLinkInt(control, kTransferSizeAt, size);
  control[kStartGameAt] = 0;
  StoreFlag(control, kResultReadyAt, 1);

  ok = WaitForTransferArea(&link) && ok && FillTransferArea(&link, files, size);
  if (ok) StoreFlag(control, kStartGameAt, 1, 1);  // startGame is one byte
  CloseLink(&link);
  return ok ? 0 : 1;
}

int InitDevelopmentFolder(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fprintf(stderr, "qalmir-compile: %s is not a folder\n", folder.c_str());
    return 1;
  }
  std::string self = PlatExecutablePath();
  if (self.empty()) {
    fprintf(stderr, "qalmir-compile: cannot find this program's own path\n");
    return 1;
  }
  fs::path dir = fs::path(folder) / "system" / "DAZuv";
  fs::path link = dir / "DAZuv.exe";
  fs::create_directories(dir, ec);
  if (ec) {
    fprintf(stderr, "qalmir-compile: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  fs::file_status status = fs::symlink_status(link, ec);
  if (fs::is_symlink(status)) {
    fs::remove(link, ec);
  } else if (fs::exists(status)) {
    fprintf(stderr, "qalmir-compile: %s exists and is not a link; left alone\n", link.c_str());
    return 1;
  }
  fs::create_symlink(self, link, ec);
  if (ec) {
    fprintf(stderr, "qalmir-compile: cannot make the link %s: %s\n", link.c_str(),
            ec.message().c_str());
    return 1;
  }
  printf("made %s -> %s\n", link.c_str(), self.c_str());
  return 0;
}
