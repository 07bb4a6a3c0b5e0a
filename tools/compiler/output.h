// output.h: where a compiled game goes. The folder writer puts the files under GAME_DIR/qsbin/;
// a writer that stores them in a pack archive plugs in behind the same interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "writers.h"

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // Writes all files of one compiled game (names are game paths with '/'). Returns false with
  // a message when something cannot be written.
  virtual bool WriteAll(const std::vector<OutputFile>& files, std::string* error) = 0;
};

// Writes into a game folder: GAME_DIR/qsbin/... . Program files of an earlier build that the new
// script list no longer names are removed.
class FolderWriter : public OutputWriter {
 public:
  explicit FolderWriter(std::string gameDir) : gameDir_(std::move(gameDir)) {}
  bool WriteAll(const std::vector<OutputFile>& files, std::string* error) override;

 private:
  std::string gameDir_;
};

// Writes every file into one pack archive (replaced as a whole): a game whose configuration is
// found in a pack is a release game, which starts without the script compiler.
class PackOutputWriter : public OutputWriter {
 public:
  explicit PackOutputWriter(std::string packPath) : packPath_(std::move(packPath)) {}
  bool WriteAll(const std::vector<OutputFile>& files, std::string* error) override;

 private:
  std::string packPath_;
};
