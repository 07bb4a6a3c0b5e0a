// var_info.cpp: VarInfo, questions about a variable and its texts answered into another variable:
// type, dimension count and sizes, the kind of a text's first character, the number of
// characters of a text (a Shift-JIS lead byte and its trail byte are one character) and the
// search of an array's first dimension for a number or a text.
#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "vm/command_table.h"
#include "vm/query_commands.h"
#include "vm/variables.h"

namespace {

constexpr int kSlotVarInfo = 85;
enum : int {
  kAskType = 2, kAskCharKind = 3, kAskDimCount = 4, kAskDim0 = 5, kAskDim7 = 12, kAskLength = 13,
  kAskFind = 14, kFindInt = 15, kFindReal = 16, kFindText = 17, kFindFrom = 18,
};

// The index of the first element from the start argument on, within the first dimension, that
// equals the needle of the variable's type; -1 when none does. An undeclared variable gives 0.
int64_t Find(int number, const Variable* var) {
  if (!var || var->type == kVarNone) return 0;
  int64_t end = var->dims[0];  // a scalar's first size is 0: nothing to search
  // The start is the argument's low 32 bits; nothing lies before index 0, so a start below it
  // searches from the first element.
  int64_t start = ArgGiven(kFindFrom) ? int64_t(int32_t(uint32_t(ArgInt(kFindFrom, 0)))) : 0;
  if (start < 0) start = 0;
  switch (var->type) {
    case kVarInt: {
      int64_t needle = ArgInt(kFindInt, 0);
      for (int64_t i = start; i < end; ++i)
        if (GetIntElement(number, i) == needle) return i;
      return -1;
    }
    case kVarReal: {
      double needle = double(ArgInt(kFindReal, 0));
      for (int64_t i = start; i < end; ++i)
        if (GetRealElement(number, i) == needle) return i;
      return -1;
    }
    case kVarString: {
      const char* needle = ArgText(kFindText);
      uint32_t needleLength = ArgTextLength(kFindText);
      for (int64_t i = start; i < end; ++i) {
        uint32_t length = 0;
        const char* text = GetStrElement(number, i, &length);
        if (length == needleLength && memcmp(text, needle, length) == 0) return i;
      }
      return -1;
    }
    default:
      return 0;
  }
}

// Characters of a Shift-JIS text: a lead byte and the byte after it count as one. A lead byte
// that ends the text counts alone.
int64_t CountCharacters(const char* text, uint32_t length) {
  int64_t count = 0;
  for (uint32_t i = 0; i < length; ++count)
    i += IsSjisLeadByte(uint8_t(text[i])) && i + 1 < length ? 2 : 1;
  return count;
}

}  // namespace

// Argument 0 names the source (variable and element), argument 1 the destination; the first of
// the question ids 2..14 given decides what is written.
int VarInfo() {
  if (FetchArgs(kSlotVarInfo) < 0) return -1;
  int question = 0;
  for (int id = kAskType; id <= kAskFind; ++id) {
    if (ArgGiven(id)) {
      question = id;
      break;
    }
  }
  if (!question || !ArgGiven(0) || !ArgGiven(1)) return 0;
  int number = gArgs.varNumber[ArgPos(0)];
  int64_t element = gArgs.varElement[ArgPos(0)];
  const Variable* var = VarRecord(number);
  uint8_t type = var ? var->type : uint8_t(kVarNone);

  int64_t answer = 0;
  if (question == kAskType) {
    answer = type;
  } else if (question == kAskDimCount) {
    answer = var ? var->dimCount : 0;
  } else if (question >= kAskDim0 && question <= kAskDim7) {
    answer = var ? var->dims[question - kAskDim0] : 0;
  } else if (question == kAskFind) {
    answer = Find(number, var);
  } else {  // the two questions about the text of the source element
    if (type != kVarString) {
      ReportScriptError(kErrNotString, 1);
      return -1;
    }
    uint32_t length = 0;
    const char* text = GetStrElement(number, element, &length);
    if (question == kAskCharKind) {
      if (length == 0) {
        const char* argument = gCommands.argName[kSlotVarInfo][kAskCharKind];
        ReportScriptError(kErrTextEmpty, 1, CommandName(kSlotVarInfo), argument ? argument : "");
        return -1;
      }
      answer = IsSjisLeadByte(uint8_t(text[0])) ? 2 : 1;
    } else {
      answer = CountCharacters(text, length);
    }
  }
  SetIntElement(gArgs.varNumber[ArgPos(1)], gArgs.varElement[ArgPos(1)], answer);
  return 0;
}
