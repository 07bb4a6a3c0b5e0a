// released_file.h: finds the game pack inside a single-file release (an engine binary with a
// "QSER" block and a pack appended, its own length stamped), for qalmir-pack and qalmir-config.
// The checks are the engine's own start-up checks (storage/appended_data.h).
#pragma once

#include <cstdint>
#include <string>

struct PlatFile;

enum ReleasedFileKind {
  kNotAnEngine = 0,     // no stamp slot in the file
  kUnreleasedEngine,    // an engine binary that carries no game
  kDamagedRelease,      // stamped, but the stamp or the block does not fit the file
  kReleasedGame,        // the pack starts at `packBase`
};

struct ReleasedFile {
  ReleasedFileKind kind = kNotAnEngine;
  int64_t engineSize = 0;  // the stamped size: the engine part of the file
  int64_t packBase = 0;    // where the appended pack starts
};

// Looks for the stamp of an engine binary in the open file at `path`. The file is read in
// pieces, so a release of any size needs little memory.
ReleasedFile ExamineReleasedFile(PlatFile* file, const std::string& path);
// A short description of a kind that is not a released game, for error messages.
const char* ReleasedFileProblem(ReleasedFileKind kind);
