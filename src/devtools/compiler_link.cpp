// compiler_link.cpp: see compiler_link.h.
//
// The areas the compiler writes are read like a file from outside: counts, sizes, the folder text
// and every record are checked against the area before they are used, and a compiler that dies or
// stops answering ends the start after the timeout instead of hanging it.
#include "devtools/compiler_link.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "devtools/compiler_protocol.h"
#include "platform/platform.h"
#include "storage/loader.h"

namespace {

constexpr char kCompilerPath[] = "system\\DAZuv\\DAZuv.exe";
constexpr uint32_t kPollMs = 10;
// The largest transfer area the engine makes: far beyond any game's scripts, small enough that a
// damaged count cannot take the machine's memory.
constexpr int64_t kMaxTransferSize = int64_t(1) << 30;

enum LinkResult { kLinkStart = 0, kLinkEnd = 1, kLinkFailed = -1 };

// What one exchange holds; released on every way out.
struct Link {
  PlatSharedMemory* control = nullptr;
  PlatSharedMemory* transfer = nullptr;
  int pid = -1;
  ~Link() {
    if (pid > 0) PlatKillProcess(pid);  // only a compiler given up on is still running
    PlatCloseSharedMemory(transfer);
    PlatCloseSharedMemory(control);
  }
  uint8_t* Control() { return PlatSharedMemoryData(control); }
  int32_t Read(size_t at) {
    std::atomic_thread_fence(std::memory_order_acquire);
    return ReadLinkInt(Control(), at);
  }
};

void ShowCommunicationError(const char* detail) {
  fprintf(stderr, "qalmir: compiler link: %s\n", detail);
  ShowMessage("", "%s", Sjis("QALMIRコンパイラとデータ通信が出来ませんでした。").c_str());
}

// Waits until `done` says so or the compiler ends. 1 done, 0 the compiler ended first (its exit
// status in *status), -1 the timeout passed (the compiler is killed).
template <typename Done>
int Await(Link* link, Done done, int* status) {
  const uint32_t start = PlatTimeMs();
  for (;;) {
    if (done()) return 1;
    if (PlatPollProcess(link->pid, status) != 0) {
      link->pid = -1;
      return done() ? 1 : 0;
    }
    if (uint32_t(PlatTimeMs() - start) >= gEngine.compilerTimeoutMs) {
      fprintf(stderr, "qalmir: the script compiler did not answer within %u s; it was stopped\n",
              unsigned(gEngine.compilerTimeoutMs / 1000));
      PlatKillProcess(link->pid);
      link->pid = -1;
      return -1;
    }
    PlatSleepReal(kPollMs);
  }
}

// The records of the transfer area into the loader's compiler files. False when a record runs
// past the area or a name is not terminated.
bool TakeFiles(const uint8_t* area, size_t size, int32_t count,
               std::vector<CompilerMemoryFile>* files) {
  size_t at = 0;
  auto readCount = [&](uint32_t* value) {
    if (size - at < 4) return false;
    *value = uint32_t(ReadLinkInt(area, at));
    at += 4;
    return true;
  };
  for (int32_t i = 0; i < count; ++i) {
    uint32_t nameBytes = 0, bytes = 0;
    if (!readCount(&nameBytes) || nameBytes == 0 || nameBytes > size - at) return false;
    const char* name = reinterpret_cast<const char*>(area + at);
    if (name[nameBytes - 1] != '\0') return false;
    CompilerMemoryFile file;
    file.name = name;  // up to its first zero
    at += nameBytes;
    if (!readCount(&bytes) || bytes > size - at) return false;
    file.bytes.assign(area + at, area + at + bytes);
    at += bytes;
    files->push_back(std::move(file));
  }
  return true;
}

// The folder the compiler leaves in the control block: a terminated text naming a folder.
bool TakeProjectFolder(Link* link, std::string* folder) {
  const char* text = reinterpret_cast<const char*>(link->Control() + kProjectFolderAt);
  size_t length = 0;
  while (length < kProjectFolderBytes && text[length]) ++length;
  if (length == kProjectFolderBytes || length == 0) return false;
  *folder = std::string(text, length);
  if (folder->back() != '/') *folder += '/';
  return PlatIsDirectory(folder->c_str());
}

LinkResult RunLink(const std::string& compiler, void (*whileCompiling)()) {
  Link link;
  const std::string tag = std::to_string(PlatProcessId());
  link.control = PlatCreateSharedMemory(LinkAreaName(kControlBlockBaseName, tag).c_str(),
                                        kControlBlockSize);
  if (!link.control) {
    ShowCommunicationError("the control block cannot be made");
    return kLinkFailed;
  }
  WriteLinkInt(link.Control(), kEngineVersionAt, kLinkEngineVersion);
  const std::string& folder = gEngine.exeDir;
  if (folder.size() >= kProjectFolderBytes) {
    ShowCommunicationError("the game folder's path is too long for the control block");
    return kLinkFailed;
  }
  memcpy(link.Control() + kProjectFolderAt, folder.c_str(), folder.size() + 1);
  std::atomic_thread_fence(std::memory_order_release);

  // The compiler learns the areas' tag and the script key from its environment.
  setenv(kLinkTagVariable, tag.c_str(), 1);
  setenv(kLinkKeyVariable, gEngine.scriptKeyText.c_str(), 1);
  const char* argv[] = {compiler.c_str(), "qs", nullptr};
  link.pid = PlatStartProcess(compiler.c_str(), argv);
  if (link.pid < 0) {
    ShowMessage("", "%s", Sjis("QALMIRコンパイラを起動できませんでした。").c_str());
    return kLinkEnd;
  }
  PlatSleepReal(kPollMs);
  if (whileCompiling) whileCompiling();

  int status = 0;
  int waited = Await(&link, [&] { return link.Read(kResultReadyAt) == 1; }, &status);
  if (waited == 0) return kLinkEnd;  // it ended without a result: it has said why, if anything
  if (waited < 0) {
    ShowCommunicationError("no result from the compiler");
    return kLinkFailed;
  }
  const int32_t fileCount = link.Read(kFileCountAt);
  const int64_t transferSize = link.Read(kTransferSizeAt) == 0 ? int64_t(kEmptyTransferSize)
                                                               : link.Read(kTransferSizeAt);
  if (transferSize < 0 || transferSize > kMaxTransferSize) {
    ShowCommunicationError("the compiler asked for a transfer area of an impossible size");
    return kLinkFailed;
  }
  link.transfer = PlatCreateSharedMemory(LinkAreaName(kTransferAreaBaseName, tag).c_str(),
                                         size_t(transferSize));
  if (!link.transfer) {
    ShowCommunicationError("the transfer area cannot be made");
    return kLinkFailed;
  }
  std::atomic_thread_fence(std::memory_order_release);
  WriteLinkInt(link.Control(), kTransferReadyAt, 1);

  // The compiler fills the area, sets startGame and ends.
  waited = Await(&link, [] { return false; }, &status);
  if (waited < 0) {
    ShowCommunicationError("the compiler did not finish handing its files over");
    return kLinkFailed;
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  std::vector<CompilerMemoryFile> files;
  if (fileCount > 0 && !TakeFiles(PlatSharedMemoryData(link.transfer),
                                  PlatSharedMemorySize(link.transfer), fileCount, &files)) {
    ShowCommunicationError("the handed-over files run past the transfer area");
    return kLinkFailed;
  }
  std::string dataDir;
  if (!TakeProjectFolder(&link, &dataDir)) {
    ShowCommunicationError("the compiler named no folder that exists");
    return kLinkFailed;
  }
  const bool start = link.Control()[kStartGameAt] == 1;
  GetLoaderSources().compilerFiles = std::move(files);
  gEngine.dataDir = dataDir;
  if (!start) return kLinkEnd;
  return PlatSetCurrentFolder(dataDir.c_str()) == 0 ? kLinkStart : kLinkEnd;
}

// A folder without the compiler link: the compiler beside the engine compiles the project into
// the folder's qsbin files, as an author's build step would.
int CompileBesideTheEngine() {
  gEngine.dataDir = gEngine.exeDir;
  if (!PlatFileExists((gEngine.exeDir + "project.qsp").c_str())) return 0;  // nothing to compile
  std::string engine = PlatExecutablePath();
  std::string compiler = engine.substr(0, engine.rfind('/') + 1) + "qalmir-compile";
  std::string key = "--key";
  const char* argv[] = {compiler.c_str(), key.c_str(), gEngine.scriptKeyText.c_str(),
                        gEngine.exeDir.c_str(), nullptr};
  int pid = PlatFileExists(compiler.c_str()) ? PlatStartProcess(compiler.c_str(), argv) : -1;
  if (pid < 0) {
    // Without its compiler a development start can only show what the engine is.
    SetDialogCaption("License Information");
    ReportErrorPlain(kErrEngineInformation, 1);
    return -1;
  }
  int status = PlatWaitProcess(pid);
  if (status != 0) {
    // The compiler has printed its errors (file:line:col) on standard error.
    ShowMessage(Sjis("エラー").c_str(), "%s", Sjis("スクリプトのコンパイルに失敗しました。").c_str());
    gEngine.errorStopped = true;
    return -1;
  }
  return 0;
}

}  // namespace

int ConnectCompiler(void (*whileCompiling)()) {
  std::string compiler;
  if (PlatResolvePath(gEngine.exeDir.c_str(), kCompilerPath, &compiler) != 1 ||
      PlatIsDirectory(compiler.c_str()))
    return CompileBesideTheEngine();
  return RunLink(compiler, whileCompiling);
}
