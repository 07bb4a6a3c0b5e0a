// output.cpp: the folder writer.
#include "output.h"

#include "storage/pack_writer.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

// Stores a finished list of compiled files, either as separate files under a game folder or as one
// pack. The folder writer stops at the first failure, leaving earlier files in place, and clears
// out old program files only after all new ones are written. The pack writer gathers every file
// before it writes the archive.
bool FolderWriter::WriteAll(const std::vector<OutputFile>& files, std::string* error) {
  std::error_code ec;
  std::set<std::string> written;
  for (const OutputFile& f : files) {
    fs::path path = fs::path(gameDir_) / fs::path(f.name);
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      *error = "cannot create the folder " + path.parent_path().string() + ": " + ec.message();
      return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    // Closing flushes the buffer, so the test below also catches an error that appears only then.
    out.close();
    if (!out) {
      *error = "cannot write " + path.string();
      return false;
    }
    written.insert(path.filename().string());
  }
  // Remove program files left from a build with more scripts.
  fs::path qsbin = fs::path(gameDir_) / "qsbin";
  for (const auto& entry : fs::directory_iterator(qsbin, ec)) {
    std::string name = entry.path().filename().string();
    // Matches "qst", five digits and ".qbn", 3 + 5 + 4 = 12 bytes, as in qst00012.qbn. The first
    // non-digit from index 3 must be the dot at index 8; other files in the folder are left alone.
    bool program = name.size() == 12 && name.compare(0, 3, "qst") == 0 &&
                   name.compare(8, 4, ".qbn") == 0 &&
                   name.find_first_not_of("0123456789", 3) == 8;
    if (program && !written.count(name)) fs::remove(entry.path(), ec);
  }
  return true;
}

bool PackOutputWriter::WriteAll(const std::vector<OutputFile>& files, std::string* error) {
  PackWriter writer;
  for (const OutputFile& f : files) {
    std::string name = f.name;
    // Names inside the pack use backslashes where the file list has '/'.
    for (char& c : name)
      if (c == '/') c = '\\';
    if (PackWriterAddBytes(&writer, name, f.bytes.data(), f.bytes.size(), error) != 0)
      return false;
  }
  std::error_code ec;
  fs::path parent = fs::path(packPath_).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  return PackWriterWriteFile(&writer, packPath_.c_str(), error) == 0;
}
