// variables.cpp: the variable table, element access under the access rules, declaration,
// resizing and the initial-value file. The commands that change variables are in
// variable_commands.cpp and the system-variable readers in system_variables.cpp.
#include "vm/variables.h"

#include "vm/command_table.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "vm/evaluator.h"

// Keeps script variables in one table, gVars, where each record owns at most one typed array that
// the getters and setters here index. CreateVarTable has to come first: it frees whatever gVars
// held, the initial-value image included, so SetInitialValuesImage must follow it before VarInit
// can apply anything. VarInit walks that image and hands matching entries to DeclareVariable,
// which allocates and fills the arrays. Numbers below kFirstUserVariable are diverted to the
// SysRead and SysWrite functions, though the getters still take the type from their record. The
// Store functions pass command results to the same setters.
VarTable gVars;

namespace {

// Relies on elementCount still matching strValues, because every slot owns its own text buffer.
// Only the pointers are cleared; type, dims and elementCount stay, so callers overwrite or discard
// the record afterwards.
void FreeElements(Variable* var) {
  free(var->intValues);
  free(var->realValues);
  if (var->strValues) {
    for (int64_t i = 0; i < var->elementCount; ++i) free(var->strValues[i].text);
    free(var->strValues);
  }
  var->intValues = nullptr;
  var->realValues = nullptr;
  var->strValues = nullptr;
}

// Checks dimension sizes and gives the element count, or reports and returns -1.
int64_t CountElements(int dimCount, const int64_t* dims) {
  // Starting at 1 makes a variable without dimensions a single element; dims {3, 4} give 12.
  int64_t count = 1;
  for (int k = 0; k < dimCount; ++k) {
    if (dims[k] <= 0) {
      ReportScriptError(kErrArrayEmpty, 1);
      return -1;
    }
    // Testing dims[k] alone first keeps the product from overflowing: both factors are then at
    // most 4000000, so it stays below 2^63. Dims {2000, 2001} pass the first test but fail the
    // second with 4002000.
    if (dims[k] > kMaxElements || count * dims[k] > kMaxElements) {
      ReportScriptError(kErrArrayTooLarge, 1, int(kMaxElements));
      return -1;
    }
    count *= dims[k];
  }
  return count;
}

}  // namespace

// The buffer never shrinks here, so a shorter text reuses it. An empty text on a slot without a
// buffer still allocates one byte for the terminator.
int StringSlotSet(StringSlot* slot, const char* text, size_t length) {
  if (length + 1 > slot->capacity) {
    char* grown = static_cast<char*>(realloc(slot->text, length + 1));
    if (!grown) return -1;
    slot->text = grown;
    slot->capacity = uint32_t(length + 1);
  }
  // The source may lie inside this slot's own buffer, hence memmove. Such a piece already fits the
  // capacity, so the realloc above has not moved it.
  memmove(slot->text, text, length);
  slot->text[length] = '\0';
  slot->length = uint32_t(length);
  return 0;
}

void StringSlotFree(StringSlot* slot) {
  free(slot->text);
  *slot = StringSlot{};
}

int CreateVarTable(int32_t varCount) {
  FreeVarTable();
  if (varCount < 0) varCount = 0;
  // The extra record makes number varCount itself valid. Zeroed memory is a proper undeclared
  // state: kVarNone, no arrays and elementCount 0, which FreeElements can handle.
  gVars.vars = static_cast<Variable*>(calloc(size_t(varCount) + 1, sizeof(Variable)));
  if (!gVars.vars) {
    ReportError(kErrOutOfMemory, 1);
    return -1;
  }
  gVars.varCount = varCount;
  return 0;
}

void FreeVarTable() {
  if (gVars.vars) {
    // The bound is inclusive because the table holds varCount + 1 records.
    for (int32_t i = 0; i <= gVars.varCount; ++i) FreeElements(&gVars.vars[i]);
    free(gVars.vars);
  }
  free(gVars.initImage);
  gVars = VarTable{};
}

// The table owns the image from here on and releases it with free. VarInit reads it again on each
// call, so it has to outlive the first one.
void SetInitialValuesImage(uint8_t* image, size_t size) {
  free(gVars.initImage);
  gVars.initImage = image;
  gVars.initSize = size;
}

// Builds the complete new variable in a local record and swaps it in only at the end, so a failed
// declaration leaves the old variable and its values untouched. Declaring an existing number again
// discards its former contents.
int DeclareVariable(int number, uint8_t type, int dimCount, const int64_t* dims, int64_t intValue,
                    double realValue, const char* text, size_t textLength) {
  Variable* var = VarRecord(number);
  if (!var) {
    ReportScriptError(kErrNoVariable, 1);
    return -1;
  }
  if (dimCount < 0 || dimCount > kMaxDims) {
    ReportScriptError(kErrArrayEmpty, 1);
    return -1;
  }
  int64_t count = CountElements(dimCount, dims);
  if (count < 0) return -1;
  Variable fresh = {};
  fresh.type = type;
  fresh.dimCount = uint8_t(dimCount);
  // Narrowing to 32 bits loses nothing, since CountElements has limited each size to 1..4000000.
  for (int k = 0; k < dimCount; ++k) fresh.dims[k] = int32_t(dims[k]);
  fresh.elementCount = count;
  bool ok = true;
  switch (type) {
    case kVarInt:
      fresh.intValues = static_cast<int64_t*>(malloc(size_t(count) * sizeof(int64_t)));
      ok = fresh.intValues != nullptr;
      for (int64_t i = 0; ok && i < count; ++i) fresh.intValues[i] = intValue;
      break;
    case kVarReal:
      fresh.realValues = static_cast<double*>(malloc(size_t(count) * sizeof(double)));
      ok = fresh.realValues != nullptr;
      for (int64_t i = 0; ok && i < count; ++i) fresh.realValues[i] = realValue;
      break;
    case kVarString:
      // Zeroed slots let an empty start value skip the loop without any text allocations, and let
      // FreeElements clean up when memory runs out halfway through it.
      fresh.strValues = static_cast<StringSlot*>(calloc(size_t(count), sizeof(StringSlot)));
      ok = fresh.strValues != nullptr;
      if (ok && textLength > 0) {
        for (int64_t i = 0; i < count; ++i)
          if (StringSlotSet(&fresh.strValues[i], text, textLength) != 0) {
            ok = false;
            break;
          }
      }
      break;
    default:
      break;
  }
  if (!ok) {
    FreeElements(&fresh);
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  // Freeing the old arrays comes after the start text has been copied, so `text` may point into
  // the variable being replaced.
  FreeElements(var);
  *var = fresh;
  return 0;
}

// Accepts only variables with exactly one dimension; a missing record, a scalar or a
// multi-dimensional array gives -1 without a report. Elements below both the old and the new count
// keep their values.
int ResizeVar(int number, int64_t count) {
  Variable* var = VarRecord(number);
  if (!var || var->dimCount != 1) return -1;
  if (count <= 0) {
    ReportScriptError(kErrArrayEmpty, 1);
    return -1;
  }
  if (count > kMaxElements) {
    ReportScriptError(kErrArrayTooLarge, 1, int(kMaxElements));
    return -1;
  }
  int64_t old = var->elementCount;
  if (count == old) return 0;
  switch (var->type) {
    case kVarInt: {
      auto* grown = static_cast<int64_t*>(realloc(var->intValues, size_t(count) * sizeof(int64_t)));
      // A failed realloc leaves the old block valid and still owned by the record, so leaving the
      // switch here changes nothing but the report.
      if (!grown) break;
      // Runs only when growing: from 3 to 5 elements it clears 3 and 4, which realloc leaves
      // uninitialized.
      for (int64_t i = old; i < count; ++i) grown[i] = 0;
      var->intValues = grown;
      var->dims[0] = int32_t(count);
      var->elementCount = count;
      return 0;
    }
    case kVarReal: {
      auto* grown = static_cast<double*>(realloc(var->realValues, size_t(count) * sizeof(double)));
      if (!grown) break;
      for (int64_t i = old; i < count; ++i) grown[i] = 0;
      var->realValues = grown;
      var->dims[0] = int32_t(count);
      var->elementCount = count;
      return 0;
    }
    case kVarString: {
      // The dropped texts must be freed before the realloc, which would discard the only pointers
      // to them. Shrinking from 5 to 3 frees slots 3 and 4.
      for (int64_t i = count; i < old; ++i) StringSlotFree(&var->strValues[i]);
      auto* grown = static_cast<StringSlot*>(realloc(var->strValues, size_t(count) * sizeof(StringSlot)));
      if (!grown) {
        // The shrunk tail is already freed; keep the array consistent with its new size.
        if (count < old) {
          var->dims[0] = int32_t(count);
          var->elementCount = count;
          return 0;
        }
        break;
      }
      for (int64_t i = old; i < count; ++i) grown[i] = StringSlot{};
      var->strValues = grown;
      var->dims[0] = int32_t(count);
      var->elementCount = count;
      return 0;
    }
    default:
      return -1;
  }
  ReportScriptError(kErrOutOfMemory, 1);
  return -1;
}

// ---- element access ----------------------------------------------------------------------------

int SetIntElement(int number, int64_t index, int64_t value) {
  // System variables bypass the record and its type check. A negative number falls through to
  // VarRecord, which finds nothing, and is reported as the wrong kind.
  if (number < kFirstUserVariable && number >= 0) return SysWriteInt(number, index, value);
  Variable* var = VarRecord(number);
  if (!var || (var->type != kVarInt && var->type != kVarReal)) {
    ReportScriptError(kErrWrongKind, 1);
    return -1;
  }
  // The kind is checked before the index, so a type mismatch is reported even for an element that
  // does not exist.
  if (index < 0 || index >= var->elementCount) return 0;
  if (var->type == kVarInt) {
    var->intValues[index] = value;
  } else {
    var->realValues[index] = double(value);
  }
  return 0;
}

int SetRealElement(int number, int64_t index, double value) {
  // System variables have no real writer, so the fraction is dropped first: 2.9 is written as 2
  // and -2.9 as -2.
  if (number < kFirstUserVariable && number >= 0) return SysWriteInt(number, index, TruncToInt64(value));
  Variable* var = VarRecord(number);
  if (!var || (var->type != kVarInt && var->type != kVarReal)) {
    ReportScriptError(kErrWrongKind, 1);
    return -1;
  }
  if (index < 0 || index >= var->elementCount) return 0;
  if (var->type == kVarReal) {
    var->realValues[index] = value;
  } else {
    var->intValues[index] = TruncToInt64(value);
  }
  return 0;
}

int SetStrElement(int number, int64_t index, const char* text, size_t length) {
  if (number < kFirstUserVariable && number >= 0) return SysWriteString(number, index, text, length);
  Variable* var = VarRecord(number);
  if (!var || var->type != kVarString) {
    ReportScriptError(kErrWrongKind, 1);
    return -1;
  }
  if (index < 0 || index >= var->elementCount) return 0;
  if (StringSlotSet(&var->strValues[index], text, length) != 0) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  return 0;
}

// Never reports: a missing record, a string variable or a bad index all read as 0. Reals are
// truncated toward zero.
int64_t GetIntElement(int number, int64_t index) {
  Variable* var = VarRecord(number);
  if (!var) return 0;
  // The record's type selects the system reader, so a system variable whose record has no numeric
  // type reads as 0. The index is passed on unchecked.
  if (number < kFirstUserVariable) {
    if (var->type == kVarReal) return TruncToInt64(SysReadReal(number, index));
    return var->type == kVarInt ? SysReadInt(number, index) : 0;
  }
  if (index < 0 || index >= var->elementCount) return 0;
  if (var->type == kVarInt) return var->intValues[index];
  if (var->type == kVarReal) return TruncToInt64(var->realValues[index]);
  return 0;
}

double GetRealElement(int number, int64_t index) {
  Variable* var = VarRecord(number);
  if (!var) return 0;
  if (number < kFirstUserVariable) {
    if (var->type == kVarInt) return double(SysReadInt(number, index));
    return var->type == kVarReal ? SysReadReal(number, index) : 0.0;
  }
  if (index < 0 || index >= var->elementCount) return 0;
  if (var->type == kVarReal) return var->realValues[index];
  if (var->type == kVarInt) return double(var->intValues[index]);
  return 0;
}

const char* GetStrElement(int number, int64_t index, uint32_t* length) {
  *length = 0;
  Variable* var = VarRecord(number);
  if (!var || var->type != kVarString) return "";
  if (number < kFirstUserVariable) {
    bool failed = false;
    return SysReadString(number, index, length, &failed);
  }
  if (index < 0 || index >= var->elementCount) return "";
  *length = var->strValues[index].length;
  // For user variables this points into the slot's own buffer; setting, dropping or redeclaring
  // the element can invalidate it.
  return StringSlotText(&var->strValues[index]);
}

// ---- the initial-value file --------------------------------------------------------------------
//   0 (8, not read), 8 u16 entry count, 10 entries:
//   scope u8, program u16, variable u16, type u8, dimCount u8, dims 4 x d,
//   value: int 8 bytes, real 8 bytes, string u16 length + expression bytes, other types nothing.

int VarInit(int program) {
  const uint8_t* data = gVars.initImage;
  size_t size = gVars.initSize;
  // Having no image counts as success and leaves all variables as they are.
  if (!data) return 0;
  auto damaged = [] {
    ReportError(kErrFileUnreadable, 1, "qsbin\\qsv.qbn");
    return -1;
  };
  if (size < 10) return damaged();
  uint32_t count = LoadLe16(data + 8);
  size_t at = 10;
  for (uint32_t entry = 0; entry < count; ++entry) {
    // Each length is checked before `at` advances, so `at` never exceeds `size` and the unsigned
    // subtraction cannot wrap. This minimum covers the fixed part of an entry.
    if (size - at < 7) return damaged();
    uint8_t scope = data[at];
    uint32_t owner = LoadLe16(data + at + 1);
    int32_t number = LoadLe16(data + at + 3);
    uint8_t type = data[at + 5];
    uint8_t dimCount = data[at + 6];
    at += 7;
    if (dimCount > kMaxDims || size - at < size_t(dimCount) * 4) return damaged();
    int64_t dims[kMaxDims] = {};
    for (int k = 0; k < dimCount; ++k) {
      dims[k] = LoadLe<int32_t>(data + at);
      at += 4;
    }
    const uint8_t* value = data + at;
    size_t valueSize = 0;
    if (type == kVarInt || type == kVarReal) {
      valueSize = 8;
    } else if (type == kVarString) {
      if (size - at < 2) return damaged();
      // Includes the two length bytes: a 5-byte expression gives 7. An integer entry with two
      // dimensions takes 7 + 8 + 8 = 23 bytes in total.
      valueSize = 2 + size_t(LoadLe16(value));
    }
    if (size - at < valueSize) return damaged();
    at += valueSize;
    // Tested before the scope, so an out-of-range number stops the run even in an entry for
    // another program. Entries applied earlier stay applied.
    if (number > gVars.varCount) {
      ReportError(kErrInitialValueRange, 1);
      return -1;
    }
    // The owner is an unsigned 16-bit value, so program -1 can never match a scope 2 entry.
    bool applies = (program == -1 && scope == 1) || (scope == 2 && int(owner) == program);
    if (!applies) continue;
    int result = 0;
    switch (type) {
      case kVarInt: {
        int64_t v = LoadLe<int64_t>(value);
        result = DeclareVariable(number, type, dimCount, dims, v, 0, nullptr, 0);
        break;
      }
      case kVarReal: {
        double v = LoadLe<double>(value);
        result = DeclareVariable(number, type, dimCount, dims, 0, v, nullptr, 0);
        break;
      }
      case kVarString: {
        char text[kStringBytes];
        uint32_t length = uint32_t(valueSize - 2);
        // The stored bytes are an expression, evaluated only when the entry applies; its result,
        // not the bytes, becomes the start value of every element.
        if (!ExpressionWellFormed(value + 2, length)) return damaged();
        size_t n = EvalString(value + 2, length, 3, text, sizeof text);
        result = DeclareVariable(number, type, dimCount, dims, 0, 0, text, n);
        break;
      }
      default:
        break;  // no value of any other type exists; the entry changes nothing
    }
    // DeclareVariable has already reported the failure, including zero or negative dimensions read
    // from the image.
    if (result != 0) return -1;
  }
  return 0;
}

// `position` indexes the parallel varNumber and varElement arrays in gArgs.
int StoreNumber(int position, int64_t value) {
  if (!position) return 0;
  return SetIntElement(gArgs.varNumber[position], gArgs.varElement[position], value);
}

int StoreText(int position, const char* text, size_t length) {
  if (!position) return 0;
  return SetStrElement(gArgs.varNumber[position], gArgs.varElement[position], text, length);
}

int StoreCleared(int position) {
  if (!position) return 0;
  const Variable* var = VarRecord(gArgs.varNumber[position]);
  // Everything but a string goes the numeric way, so an undeclared user variable ends in
  // SetIntElement's wrong-kind report.
  if (var && var->type == kVarString) return StoreText(position, "", 0);
  return StoreNumber(position, 0);
}
