// writers.h: the eight kinds of qsbin files, laid out byte by byte (little-endian) from the
// compiled game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

struct OutputFile {
  std::string name;  // game path with '/', as "qsbin/qsc.qbn"
  std::vector<uint8_t> bytes;
};

// The 4-byte script key: CRC-32 of the key text, most significant byte first.
void ScriptKeyFromText(const std::string& keyText, uint8_t key[4]);

std::vector<uint8_t> WriteCommandTable();
std::vector<uint8_t> WriteProjectHeader(const CompiledGame& game);
std::vector<uint8_t> WriteScriptList(const CompiledGame& game);
std::vector<uint8_t> WriteProgram(const Program& program, const uint8_t key[4]);
std::vector<uint8_t> WriteLabels(const CompiledGame& game);
std::vector<uint8_t> WriteInitialValues(const CompiledGame& game);
std::vector<uint8_t> WriteErrorTexts();
std::vector<uint8_t> WriteGameConfig(const GameConfig& config);

// Every file of the game, in a fixed order.
std::vector<OutputFile> WriteGame(const CompiledGame& game, const uint8_t key[4]);
