// config.h: the player's machine settings (qscfg.dat in the game folder: 32 little-endian 32-bit
// slots) and the game's configuration (qsbin\qscfg.qbn), plus the writability test of the game
// folder. The slot table is shared with the settings tool qalmir-config.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMachineSlotCount = 32;
constexpr size_t kMachineSettingsBytes = 128;

struct SettingChoice {
  uint32_t value;    // the value stored in the slot
  const char* word;  // what the settings tool calls it
};

struct MachineSetting {
  int slot;
  const char* name;
  const char* description;
  uint32_t defaultValue;  // the stored value that gives the engine's default
  SettingChoice choices[5];  // ends at a null word
};

// The slots the engine reads, in slot order.
const MachineSetting* MachineSettingTable(size_t* count);

// Applies a 128-byte slot image to the engine record (values not listed keep their default).
void ApplyMachineSettings(const uint8_t image[kMachineSettingsBytes]);
// Reads exeDir's qscfg.dat (a missing or short file leaves defaults; no message).
void LoadMachineSettings();

// Applies a loaded qscfg.qbn image; 0, or -1 after a report (901000 or 901020).
int ApplyGameConfig(const uint8_t* data, size_t size);
// Loads qsbin\qscfg.qbn through the loader and applies it; 0, or nonzero after a report.
int LoadGameConfig();

// Creates and removes ".\qscfg.ini" in the game folder; sets gameFolderReadOnly when it cannot.
void TestGameFolderWritable();
