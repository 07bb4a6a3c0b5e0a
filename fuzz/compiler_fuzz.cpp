// compiler_fuzz.cpp: libFuzzer target over the script compiler. An input is a project: its parts,
// split at NUL bytes, are project.qsp, main.qs and other.qs (missing parts are absent files).
// Whatever an author writes must end in compiled files or in error messages, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"project.qsp", "main.qs", "other.qs"};
  ProjectSources sources;
  sources.displayDir = "fuzz/";
  size_t start = 0;
  for (const char* name : kNames) {
    if (start > size) break;
    size_t end = start;
    while (end < size && data[end] != 0) ++end;
    sources.files[name] = std::string(reinterpret_cast<const char*>(data) + start, end - start);
    start = end + 1;
  }
  std::vector<OutputFile> out;
  Diagnostics diags;
  CompileProject(sources, CompileOptions(), &out, &diags);
  return 0;
}
