// save_data.h: the save data commands. SaveDataWrite compresses a variable (whole or one element)
// or a layer's picture into one of 1024 pending blocks and writes every pending block into a
// named save file; SaveDataLoad reads one block back into a variable or a layer; SaveBlocksClear
// empties the pending blocks. The file format and its durable writing are in save_file.h, the
// payloads in save_payload.h.
//
// Save files live in save/ under the game folder, or, when the game folder cannot be written,
// under $XDG_DATA_HOME/qalmir/<game>/save/ (docs/save-data.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/save_file.h"

// A pending block holds one block item (head and compressed payload) until a file write takes it.
struct PendingBlock {
  uint8_t* data;
  size_t used;      // 0 = empty
  size_t capacity;
};

struct SaveDataState {
  PendingBlock pending[kSaveBlockCount];  // entry k - 1 holds block k
};
extern SaveDataState gSaveData;

// Slot handlers (bound to slots 69, 40 and 70 by the app's slot table).
int SaveDataWrite();
int SaveDataLoad();
int SaveBlocksClear();

// Compresses a payload (zlib level 1) into pending block `number` (1..1024) as a block item of
// `kind`. 0, or -1 when memory ran out (the block stays empty).
int FillPendingBlock(int number, uint8_t kind, const uint8_t* payload, size_t size);
// Writes every non-empty pending block into the save file at `nativePath` (WriteSaveFile) and,
// when that succeeds, empties them.
SaveWriteResult WritePendingBlocks(const char* nativePath);
// Empties every pending block and releases its buffer.
void ClearPendingBlocks();

// The folder that holds save/: the game folder, or the game's folder under the user's data
// folder when the game folder is read-only (native, ending in '/').
std::string SaveBaseFolder();
// The game's folder name under $XDG_DATA_HOME/qalmir/: the game folder's name and the game's
// title, joined by '-' (just the folder's name while the title is blank).
std::string SaveGameName();
// Builds the game path of a save file from a script's name: lower-cased, '/' as '\', ".sd"
// appended unless it ends so, under "save\". 0, or -1 after reporting 102160 (longer than 32
// bytes) or 102150 (a folder separator). `command` names the command in reports.
int SaveGamePath(const char* command, const char* name, std::string* gamePath);

// Empties the pending blocks (the engine's start state).
void ResetSaveData();
