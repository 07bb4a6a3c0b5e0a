// program.h: the compiled script files and their loading: the project header (qsbin\qst.qbn),
// the script list (qst_list.qbn), the label table (qsl.qbn) and the programs (qst%05d.qbn),
// loaded on demand, unscrambled in place, checked, and given their dispatch tables.
// Every offset and length read from a file is checked; a damaged file is refused with a report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_order.h"
#include "vm/command_table.h"

constexpr uint32_t kLabelResolved = 0x10000000u;  // JumpLabel length field: label index + this
constexpr size_t kArgRecordBytes = 12;
constexpr int kProjectVersion = 452;

// One 12-byte argument record in a program image:
//   0 id, 1 (not read), 2 typeByte, 3 opByte, 4..7 exprLength, 8..11 exprOffset.
inline uint32_t RecordLength(const uint8_t* record) { return LoadLe32(record + 4); }
inline uint32_t RecordOffset(const uint8_t* record) { return LoadLe32(record + 8); }

struct ScriptProgram {
  uint32_t instrCount;
  HandlerFn* dispatch[2];        // [0]: the pause hook everywhere; [1]: the slot handlers
  uint8_t* argCounts;            // records per instruction
  const uint8_t** argRecords;    // first record of each instruction (into section 2)
  uint8_t* slots;                // command slot per instruction
  const uint8_t* exprData;       // section 3
  uint32_t exprSize;
  const uint8_t* lineNumbers;    // section 4: signed 32-bit little-endian per instruction
  uint8_t* image;                // the file image, owned
};

struct LabelDef {
  char* name;            // NUL-terminated copy
  uint32_t crc;
  int32_t instruction;
  uint16_t program;
  uint8_t blockDepth;
  uint8_t loopDepth;
};

struct ScriptsState {
  // project header
  int32_t varCount;
  int32_t projectValue;          // system variable 89
  // script list and programs
  int32_t programCount;
  char** scriptNames;            // per program number; null when the list has no entry
  ScriptProgram** programs;      // null until loaded
  uint8_t* loadFailed;           // per program: a load was refused (never retried)
  // labels
  int32_t labelCount;
  int32_t firstIndex[256];
  LabelDef* labels;
};
extern ScriptsState gScripts;

// The whole start-up load: error texts, command table, header, script list, initial values,
// global variables, labels, then SYSTEM at SYSTEM_START. 0, or nonzero after a report.
int StartScripts();

int LoadProjectHeader();   // 0, or -1 after reporting
int LoadScriptList();      // 0, or 1 after reporting
int LoadLabels();          // 0, or nonzero (a missing file is not reported)
// The same from file images (the bytes are read, not kept), for tests and tools.
int SetProjectHeaderImage(const uint8_t* data, size_t size);
int SetScriptListImage(const uint8_t* data, size_t size);
int SetLabelsImage(const uint8_t* data, size_t size);

// 1 when program n is loaded (now or before); 0 when its file cannot be read (not reported);
// -1 when the file is damaged or memory ran out (reported).
int LoadProgram(int n);
// Loads program n from an image (malloc'd; taken over on success, freed on failure).
int LoadProgramImage(int n, uint8_t* image, size_t size);

// Label index of `name` (its first `length` bytes are hashed; it must be NUL-terminated), or -1.
int FindLabel(const char* name, size_t length);

// Source line of instruction `index` of a program (0 when out of range).
int32_t ProgramLine(const ScriptProgram* program, uint32_t index);
// The script name of program n ("" when unknown).
const char* ScriptName(int n);

// Frees every program, the list, the labels and the header values (tests start over).
void FreeScripts();
