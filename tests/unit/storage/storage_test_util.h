// storage_test_util.h: temporary game folders, packs written with the pack writer, byte patches,
// and a fresh storage state for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_state.h"
#include "core/errors.h"
#include "storage/storage.h"
#include "storage/pack_writer.h"

namespace storage_test {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;  // name (Shift-JIS), bytes

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Overwrites bytes of a file in place.
inline void PatchFile(const fs::path& path, uint64_t offset, const std::string& bytes) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(std::streamoff(offset));
  io.write(bytes.data(), std::streamsize(bytes.size()));
}

// prefix + number + suffix (built with append: "literal" + std::to_string trips a GCC 12 warning).
inline std::string Numbered(const char* prefix, long number, const char* suffix = "") {
  return std::string(prefix).append(std::to_string(number)).append(suffix);
}

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint8_t(v >> (8 * i)));
  return s;
}

inline std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

// Compressible but not trivially so: zlib keeps it at several kilobytes.
inline std::string TextBytes(size_t lines, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < lines; ++i) s += "line " + std::to_string(rng() % 100000) + " of the text\n";
  return s;
}

inline void MakePack(const fs::path& path, const Entries& entries, bool parity = true,
                     bool zlib = true) {
  PackWriter writer;
  writer.options.parity = parity;
  writer.options.allowZlib = zlib;
  std::string error;
  for (const auto& [name, bytes] : entries)
    ASSERT_EQ(PackWriterAddBytes(&writer, name, bytes.data(), bytes.size(), &error), 0) << error;
  fs::create_directories(path.parent_path());
  ASSERT_EQ(PackWriterWriteFile(&writer, path.c_str(), &error), 0) << error;
}

// The decoded records of a pack file.
inline PackListing ListPack(const fs::path& path, int64_t base = 0) {
  PackListing listing;
  PlatFile* file = PlatOpenFile(path.c_str());
  EXPECT_NE(file, nullptr);
  if (!file) return listing;
  std::string error;
  EXPECT_EQ(ReadPackListing(file, base, &listing, &error), 0) << error;
  PlatCloseFile(file);
  return listing;
}

inline const PackEntryRecord* FindRecord(const PackListing& listing, const std::string& name) {
  for (const PackEntryRecord& record : listing.entries)
    if (record.name == name) return &record;
  return nullptr;
}

// A fresh engine record and storage state on a new temporary game folder.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    ResetErrorReports();
    ResetPackDirectory();
    ResetLoaderSources();
    std::string pattern = (fs::temp_directory_path() / "qalmir-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    game = pattern;
    gEngine.exeDir = game.string() + "/";
  }
  void TearDown() override {
    ResetPackDirectory();
    ResetLoaderSources();
    ResetEngineState();
    std::error_code ignored;
    fs::remove_all(game, ignored);
  }

  // Loads a game file; returns its bytes, or the result code as text ("<-1>").
  std::string Load(const char* name, bool reportErrors = true) {
    FileRef ref;
    int result = LoadGameFile(&ref, name, reportErrors, true);
    if (result != 0) return std::string("<").append(std::to_string(result)).append(">");
    std::string bytes(reinterpret_cast<const char*>(ref.data), size_t(ref.size));
    free(ref.data);
    return bytes;
  }

  fs::path game;
};

}  // namespace storage_test
