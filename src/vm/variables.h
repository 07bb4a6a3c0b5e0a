// variables.h: the variable table. Numbers below 1000 are system variables (read from engine
// state), numbers from 1000 up the script's own integer, real or string arrays of up to 8
// dimensions. Element writers and readers apply the access rules every handler relies on:
// an index out of range is ignored on writes and reads as 0, 0.0 or the empty text.
// Also the initial-value file (qsbin\qsv.qbn) and the commands Declare*, Assign and ArrayEdit.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kFirstUserVariable = 1000;
constexpr int kMaxDims = 8;
constexpr int64_t kMaxElements = 4000000;
constexpr size_t kStringBytes = 4096;  // a string value holds at most 4095 bytes

enum : uint8_t { kVarNone = 0, kVarInt = 1, kVarReal = 2, kVarString = 3 };

// An owned text with its capacity. Empty texts may have no buffer.
struct StringSlot {
  char* text;
  uint32_t length;
  uint32_t capacity;  // bytes allocated (text length + 1 at least when allocated)
};
// Replaces the text; reallocates to length + 1 only when it does not fit. 0, or -1 when
// memory runs out (the old text is kept).
int StringSlotSet(StringSlot* slot, const char* text, size_t length);
inline const char* StringSlotText(const StringSlot* slot) { return slot->text ? slot->text : ""; }
void StringSlotFree(StringSlot* slot);

struct Variable {
  uint8_t type;                // kVar*
  uint8_t dimCount;
  int32_t dims[kMaxDims];
  int64_t elementCount;        // product of the used dims (1 with no dims); 0 while undeclared
  int64_t* intValues;
  double* realValues;
  StringSlot* strValues;
};

struct VarTable {
  int32_t varCount;            // records 0..varCount
  Variable* vars;
  uint8_t* initImage;          // qsbin\qsv.qbn, kept for program-scope initialisation
  size_t initSize;
};
extern VarTable gVars;

// Engine state that system variables read or write and that has no other home yet (the
// player's input at the windows is the window procedure's, read through the host).
struct SystemVarState {
  StringSlot textBuffer[2];      // 87, 88
  StringSlot layerFolder;        // 93
  StringSlot soundFolder;        // 94
  StringSlot threadFolder;       // 95
  StringSlot menuFolder;         // 96
};
extern SystemVarState gSysVars;

// Creates varCount + 1 zeroed records. 0, or -1 (100010 reported).
int CreateVarTable(int32_t varCount);
void FreeVarTable();

// Takes over the initial-value file image (malloc'd).
void SetInitialValuesImage(uint8_t* image, size_t size);
// Applies the initial values: program -1 the global ones, else those of that program.
// 0, or -1 after a report (900070 for a variable beyond the table, 104010 for a damaged file).
int VarInit(int program);

// Declares a variable (type, dims) and sets every element to the value. 0 or -1 (reported).
int DeclareVariable(int number, uint8_t type, int dimCount, const int64_t* dims, int64_t intValue,
                    double realValue, const char* text, size_t textLength);
// Makes a one-dimensional variable hold `count` elements; new elements are 0, 0.0 or empty.
int ResizeVar(int number, int64_t count);

// Element writers: 0, or -1 after reporting 101140 (a number into a string variable or the
// reverse, or an undeclared variable) or 101150 (a system variable that cannot be written).
int SetIntElement(int number, int64_t index, int64_t value);
int SetRealElement(int number, int64_t index, double value);
int SetStrElement(int number, int64_t index, const char* text, size_t length);
// Element readers (system variables below 1000 come from their readers).
int64_t GetIntElement(int number, int64_t index);
double GetRealElement(int number, int64_t index);
const char* GetStrElement(int number, int64_t index, uint32_t* length);

// The record of a variable number, or null when there is none.
// Stores a number or a text into the variable element the argument at `position` names (a
// result argument); nothing when position is 0. 0, or the element writer's failure.
int StoreNumber(int position, int64_t value);
int StoreText(int position, const char* text, size_t length);
// Clears that element: the empty text for a string variable, 0 for a number.
int StoreCleared(int position);

inline Variable* VarRecord(int number) {
  return number >= 0 && number <= gVars.varCount && gVars.vars ? &gVars.vars[number] : nullptr;
}

// System variables: readers by type, and the writer used by Assign and the element writers.
int64_t SysReadInt(int number, int64_t element);
double SysReadReal(int number, int64_t element);
// Returns the text (and its length); for the string variables the text is also copied into
// element `element` of the variable's own storage. -1 length reports a failed read (14).
const char* SysReadString(int number, int64_t element, uint32_t* length, bool* failed);
bool SysWritable(int number);
int SysWriteInt(int number, int64_t element, int64_t value);
int SysWriteString(int number, int64_t element, const char* text, size_t length);

// Real to integer, truncating toward zero (NaN gives 0, out-of-range values saturate).
int64_t TruncToInt64(double value);

// Resets the system-variable state to its start values.
void ResetSystemVars();
