// game_folder.cpp: see game_folder.h.
#include "game_folder.h"

#include <cstdio>
#include <filesystem>

#include "run_program.h"
#include "compiler.h"
#include "storage/pack_writer.h"

namespace {

// Builds a release game in memory and saves it as a single pack. The configuration is laid out
// byte by byte, with its integers in little-endian order, and enters the pack first. The main
// script is then compiled and its outputs are added beside it before the pack goes to disk.
void PutLe32(std::string* out, int32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(char(uint32_t(value) >> (8 * i)));
}

}  // namespace

std::string GameConfigBytes(const GameConfigFields& f) {
  // Sixteen zero bytes precede the fields, which puts width at offset 16, the title's length at 64
  // and its text at 66.
  std::string bytes(16, '\0');
  PutLe32(&bytes, f.width);
  PutLe32(&bytes, f.height);
  PutLe32(&bytes, f.showAfterFirstFrame);
  bytes.append(reinterpret_cast<const char*>(f.imageOrder), 8);
  bytes.append(reinterpret_cast<const char*>(f.soundOrder), 4);
  for (int32_t value : {f.frameOnOwnThread, f.debugMode, f.soundEnabled, f.resizableFrame,
                        f.windowFrame, 0})
    PutLe32(&bytes, value);
  bytes.push_back(char(f.title.size() & 0xFF));
  bytes.push_back(char(f.title.size() >> 8));
  return bytes + f.title;
}

void WriteGameConfig(const std::string& folder, const GameConfigFields& fields) {
  PackWriter writer;
  std::string bytes = GameConfigBytes(fields), error;
  PackWriterAddBytes(&writer, "qsbin\\qscfg.qbn", bytes.data(), bytes.size(), &error);
  ProjectSources sources;
  sources.files["main.qs"] = fields.mainScript;
  std::vector<OutputFile> files;
  Diagnostics diags;
  if (CompileProject(sources, CompileOptions(), &files, &diags)) {
    for (const OutputFile& file : files) {
      std::string name = file.name;
      // A configuration among the compiler's outputs is skipped, so the hand-made one stays the
      // only entry added under that name.
      if (name == "qsbin/qscfg.qbn") continue;
      for (char& ch : name)
        if (ch == '/') ch = '\\';
      PackWriterAddBytes(&writer, name.c_str(), file.bytes.data(), file.bytes.size(), &error);
    }
  } else {
    fprintf(stderr, "WriteGameConfig: the game's script does not compile\n");
  }
  PackWriterWriteFile(&writer, (folder + "/game.qpf").c_str(), &error);
}
