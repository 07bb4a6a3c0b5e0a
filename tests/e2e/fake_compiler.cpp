// fake_compiler.cpp: a stand-in for the script compiler at a development start, for the tests of
// the engine's side of the link. It speaks the protocol of devtools/compiler_protocol.h the way
// QALMIR_FAKE_COMPILER asks, wrongly where the test wants to see the engine cope:
//   exit-early      ends with status 3 before it has a result
//   no-start        a good exchange with no files, startGame 0
//   huge            asks for a transfer area of 2 GB
//   overrun         one record whose size runs past the area
//   die-in-transfer asks for an area, then dies without filling it (as if killed)
//   hang            never says it has a result
//   folder:PATH     a good exchange with no files that names PATH as the project folder
// Anything else is a usage error (status 2).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "devtools/compiler_protocol.h"
#include "platform/platform.h"

namespace {

void Sleep10() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

void Publish(uint8_t* block, int32_t files, int32_t size) {
  WriteLinkInt(block, kFileCountAt, files);
  WriteLinkInt(block, kTransferSizeAt, size);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  WriteLinkInt(block, kResultReadyAt, 1);
}

bool AwaitTransfer(uint8_t* block) {
  for (int i = 0; i < 3000; ++i) {
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (ReadLinkInt(block, kTransferReadyAt) == 1) return true;
    Sleep10();
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = getenv("QALMIR_FAKE_COMPILER");
  const char* tagText = getenv(kLinkTagVariable);
  if (argc != 2 || strcmp(argv[1], "qs") != 0 || !mode) return 2;
  const std::string tag = tagText ? tagText : "";
  PlatSharedMemory* control = PlatOpenSharedMemory(LinkAreaName(kControlBlockBaseName, tag).c_str());
  if (!control) return 4;
  uint8_t* block = PlatSharedMemoryData(control);
  const std::string m = mode;
  if (m == "exit-early") return 3;
  if (m == "hang") {
    for (;;) Sleep10();
  }
  if (m == "huge") {
    Publish(block, 1, int32_t(0x7FFFFFFF));
    for (;;) Sleep10();  // the engine refuses; it ends this program
  }
  if (m.rfind("folder:", 0) == 0) {
    const std::string folder = m.substr(7);
    memcpy(block + kProjectFolderAt, folder.c_str(), folder.size() + 1);
  }
  const bool overrun = m == "overrun";
  Publish(block, overrun || m == "die-in-transfer" ? 1 : 0, overrun ? 64 : 0);
  if (!AwaitTransfer(block)) return 5;
  if (m == "die-in-transfer") _exit(9);
  if (overrun) {
    PlatSharedMemory* area =
        PlatOpenSharedMemory(LinkAreaName(kTransferAreaBaseName, tag).c_str());
    if (!area) return 6;
    uint8_t* data = PlatSharedMemoryData(area);
    const char name[] = "qsbin\\qscfg.qbn";
    WriteLinkInt(data, 0, int32_t(sizeof name));
    memcpy(data + 4, name, sizeof name);
    WriteLinkInt(data, 4 + sizeof name, 1000);  // 1000 bytes in a 64-byte area
    PlatCloseSharedMemory(area);
  }
  block[kStartGameAt] = m == "no-start" ? 0 : 1;
  PlatCloseSharedMemory(control);
  return 0;
}
