// data_files.cpp: the look-up of the engine's own data files: beside the binary first, then the
// source tree the build was made from.
#include "core/data_files.h"

#include "platform/platform.h"

std::string FindEngineDataFile(const char* relativePath) {
  const std::string binary = PlatExecutablePath();
  const size_t slash = binary.rfind('/');
  if (slash != std::string::npos) {
    std::string beside = binary.substr(0, slash + 1) + "../data/" + relativePath;
    if (PlatFileExists(beside.c_str())) return beside;
  }
#ifdef QALMIR_DATA_DIR
  std::string source = std::string(QALMIR_DATA_DIR) + "/" + relativePath;
  if (PlatFileExists(source.c_str())) return source;
#endif
  return std::string();
}
