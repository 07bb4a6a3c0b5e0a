// variable_commands.cpp: the commands that declare and change variables: DeclareInt,
// DeclareReal, DeclareString, Assign with its nine operators, and ArrayEdit (conversions,
// substrings, the width and case conversions over code page 932, resize, insert, delete).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "vm/command_handlers.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/variables.h"

namespace {

// Runs the script commands that create variables and change what they hold. Declare and Assign
// work on raw argument records: each evaluates the target expression first and takes the variable
// it names out of gEval before evaluating the value. ArrayEdit works on fetched arguments instead,
// which RefOf gathers into a Ref for the source and one for the destination. It either converts or
// cuts one element and returns, or applies the case and width conversions and then resize, insert
// and delete, in that order. The static text buffers are shared between calls, so a text must be
// stored in its variable before the command returns.
constexpr int kSlotDeclareReal = 20, kSlotDeclareInt = 36, kSlotDeclareString = 75,
              kSlotArrayEdit = 84;

// Positions count from 1: position 1 is the start of the records and position 2 lies
// kArgRecordBytes further on.
inline const uint8_t* Record(int position) {
  return CurrentRecords() + size_t(position - 1) * kArgRecordBytes;
}

// Bytes of the character at text[at] (a lead byte takes the next byte with it).
inline size_t CharBytes(const char* text, size_t length, size_t at) {
  // The test against length makes a lead byte at the very end count as one byte, so a walk by this
  // step never passes the end and a result of 2 means text[at + 1] can be read.
  return IsSjisLeadByte(uint8_t(text[at])) && at + 1 < length ? 2 : 1;
}

// ---- Declare -----------------------------------------------------------------------------------

int Declare(int slot, uint8_t type) {
  if (FetchArgs(slot) < 0) return -1;
  const uint8_t* target = Record(1);
  const uint8_t* value = Record(2);
  // The target is evaluated for what it leaves in gEval, not for its value. The count is cleared
  // first so that dimensions from an earlier declaration are not taken for this one's.
  gEval.declarationMode = 1;
  gEval.declDimCount = 0;
  Evaluate(RecordExpr(target), RecordLength(target), kModeInt);
  // Switched off before the failure test, so an error in the target does not leave the mode on for
  // later expressions.
  gEval.declarationMode = 0;
  if (gEval.failed) return -1;
  // Number and dimensions are copied out before the value is evaluated, because the value may name
  // variables of its own and evaluating those writes to gEval again.
  int number = gEval.lastVar;
  int dimCount = gEval.declDimCount;
  int64_t dims[kMaxDims];
  for (int k = 0; k < kMaxDims; ++k) dims[k] = gEval.declDims[k];
  int64_t intValue = 0;
  double realValue = 0;
  static char text[kStringBytes];
  size_t textLength = 0;
  switch (type) {
    case kVarInt: intValue = EvalInt(RecordExpr(value), RecordLength(value), value[2]); break;
    case kVarReal: realValue = EvalReal(RecordExpr(value), RecordLength(value), value[2]); break;
    default:
      textLength = EvalString(RecordExpr(value), RecordLength(value), 3, text, sizeof text);
      break;
  }
  if (gEval.failed) return -1;
  return DeclareVariable(number, type, dimCount, dims, intValue, realValue, text, textLength) == 0
             ? 0
             : -1;
}

// ---- Assign ------------------------------------------------------------------------------------

// An expression that is exactly one `H` operation naming a script variable that exists.
bool IsPlainScriptVariable(const uint8_t* expr, uint32_t length, int* number) {
  // The length is tested first, so the bytes after it are read only when there are six of them.
  // The variable number sits in the last two, low byte first: 05 01 gives 0x0105, or 261.
  if (length != 6 || expr[0] != 'H' || expr[1] != 3 || expr[2] != 0) return false;
  *number = LoadLe16(expr + 4);
  // System variables fail the lower bound and go through full evaluation in Assign. The number is
  // written even when the answer is false, so it counts only when the answer is true.
  return *number >= kFirstUserVariable && *number <= gVars.varCount;
}

// Integer operators; false leaves the element unchanged.
bool ApplyIntOp(int op, int64_t* element, int64_t value) {
  // Sum, difference and product are formed unsigned because signed overflow is undefined in C++.
  // They wrap instead: the largest int64 plus 1 becomes the smallest.
  uint64_t a = uint64_t(*element), b = uint64_t(value);
  switch (op) {
    case 0: *element = value; return true;
    case 1: *element = int64_t(a + b); return true;
    case 2: *element = int64_t(a - b); return true;
    case 3: *element = int64_t(a * b); return true;
    case 4:
      // A zero divisor leaves the element as it was. -1 is handled apart because the smallest
      // int64 divided by -1 does not fit in an int64; 0 - a wraps back to the smallest value.
      // Other quotients truncate toward zero, so -7 / 2 gives -3.
      if (value == 0) return false;
      *element = value == -1 ? int64_t(0 - a) : *element / value;
      return true;
    case 5:
      // The remainder by -1 is 0 for every number, but computing it for the smallest int64 is
      // undefined, so it is answered directly. Otherwise the sign follows the element: -7 % 3
      // gives -1.
      if (value == 0) return false;
      *element = value == -1 ? 0 : *element % value;
      return true;
    case 6: *element &= value; return true;
    case 7: *element |= value; return true;
    case 8: *element ^= value; return true;
    default: return false;
  }
}

void ApplyRealOp(int op, double* element, double value) {
  switch (op) {
    case 0: *element = value; return;
    case 1: *element += value; return;
    case 2: *element -= value; return;
    case 3: *element *= value; return;
    case 4:
      // A zero divisor, negative zero included, leaves the element unchanged instead of making it
      // infinite or NaN.
      if (value != 0.0) *element /= value;
      return;
    case 5: case 6: case 7: case 8: {
      // Both truncated toward zero, combined as integers, stored as a real.
      int64_t a = TruncToInt64(*element);
      // With element 7.9, value 3.2 and operator 5 this computes 7 % 3 and stores 1.0. A value of
      // 0.5 truncates to 0, so ApplyIntOp refuses and the element keeps its fraction.
      if (ApplyIntOp(op, &a, TruncToInt64(value))) *element = double(a);
      return;
    }
    default: return;
  }
}

int AssignSystem(int number, int64_t element, const uint8_t* value) {
  Variable* var = VarRecord(number);
  uint8_t type = var ? var->type : uint8_t(kVarNone);
  // Tested before writability, so assigning to a real system variable does nothing and reports
  // nothing, and the value is not evaluated.
  if (type == kVarReal) return 0;
  // Comes before the evaluation of the value, so a refused assignment runs none of the value
  // expression.
  if (!SysWritable(number)) {
    ReportScriptError(kErrSystemVariableReadOnly, 1);
    return -1;
  }
  if (type == kVarInt) {
    int64_t v = EvalInt(RecordExpr(value), RecordLength(value), value[2]);
    if (gEval.failed) return -1;
    return SysWriteInt(number, element, v) == 0 ? 0 : -1;
  }
  if (type == kVarString) {
    static char text[kStringBytes];
    size_t length = EvalString(RecordExpr(value), RecordLength(value), value[2], text, sizeof text);
    if (gEval.failed) return -1;
    return SysWriteString(number, element, text, length) == 0 ? 0 : -1;
  }
  return 0;
}

// ---- ArrayEdit ---------------------------------------------------------------------------------

struct Ref {
  // The argument's position, used as a flag: 0 means the argument was not given.
  int given;
  int number;
  int64_t element;
  // Null when the number names no variable, even if the argument was given; type is then kVarNone.
  Variable* var;
  uint8_t type;
};

Ref RefOf(int id) {
  Ref ref = {};
  int p = ArgPos(id);
  ref.given = p;
  if (!p) return ref;
  ref.number = gArgs.varNumber[p];
  ref.element = gArgs.varElement[p];
  // Looked up once: ArrayEdit goes on using this pointer after ResizeVar, so a resize has to leave
  // the Variable record at the same address.
  ref.var = VarRecord(ref.number);
  ref.type = ref.var ? ref.var->type : uint8_t(kVarNone);
  return ref;
}

inline bool IsNumeric(uint8_t type) { return type == kVarInt || type == kVarReal; }

int NotString() {
  ReportScriptError(kErrNotString, 1);
  return -1;
}

int TooLong() {
  ReportScriptError(kErrInternal, 1);  // a string holds at most 4095 bytes
  return -1;
}

// Full-width forms (code page 932) of ASCII 0x20..0x7E and of half-width katakana 0xA1..0xDF.
const uint16_t kWideAscii[95] = {
    0x8140, 0x8149, 0xFA57, 0x8194, 0x8190, 0x8193, 0x8195, 0xFA56, 0x8169, 0x816A, 0x8196, 0x817B,
    0x8143, 0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262,
    0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D,
    0x815F, 0x816E, 0x814F, 0x8151, 0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293,
    0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160,
};
// Indexed by byte minus 0xA1, with 63 entries up to 0xDF. The order matters in both directions,
// since NarrowOf turns an index back into a byte.
const uint16_t kWideKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383,
    0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367,
    0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A, 0x838B, 0x838C, 0x838D, 0x838F,
    0x8393, 0x814A, 0x814B,
};

// Searches both wide tables backwards, from value to index. Index 1 of the first gives 0x21 and
// index 62 of the second gives 0xDF; a character in neither gives -1, and ConvertText then keeps
// it as it is.
int NarrowOf(uint16_t wide) {
  for (int k = 0; k < 95; ++k)
    if (kWideAscii[k] == wide) return 0x20 + k;
  for (int k = 0; k < 63; ++k)
    if (kWideKana[k] == wide) return 0xA1 + k;
  return -1;
}

// The values are also ArrayEdit's argument ids: it passes each one to ArgGiven and then to
// ConvertText, so they cannot be renumbered alone.
enum Conversion { kToWide = 11, kToNarrow = 12, kUpper = 7, kUpperWide = 8, kLower = 9, kLowerWide = 10 };

// Converts `in` into `out` (kStringBytes); returns the length or -1 when it would not fit.
long ConvertText(int conversion, const char* in, size_t length, char* out) {
  // Widening can double the length, so the write offset may run ahead of the read offset; out must
  // therefore be a different buffer from in.
  size_t o = 0;
  for (size_t i = 0; i < length;) {
    uint8_t c = uint8_t(in[i]);
    size_t n = CharBytes(in, length, i);
    uint16_t pair = n == 2 ? uint16_t(c << 8 | uint8_t(in[i + 1])) : 0;
    char emit[2];
    size_t e = 0;
    if (n == 2) {
      uint16_t mapped = pair;
      if (conversion == kToNarrow) {
        int narrow = NarrowOf(pair);
        if (narrow >= 0) {
          emit[e++] = char(narrow);
          // Zero marks the character as already emitted in its one-byte form, so the pair is not
          // written as well.
          mapped = 0;
        }
      } else if (conversion == kUpperWide && pair >= 0x8281 && pair <= 0x829A) {
        // Small and capital full-width letters lie 0x21 apart: 0x8281 becomes 0x8260 and 0x829A
        // becomes 0x8279. The lower-case branch adds the same distance.
        mapped = uint16_t(pair - 0x21);
      } else if (conversion == kLowerWide && pair >= 0x8260 && pair <= 0x8279) {
        mapped = uint16_t(pair + 0x21);
      }
      if (mapped) {
        emit[e++] = char(mapped >> 8);
        emit[e++] = char(mapped & 0xFF);
      }
    } else {
      uint16_t wide = 0;
      if (conversion == kToWide) {
        // The two ranges do not overlap. A byte outside both, such as a line feed, leaves wide at
        // 0 and is copied unchanged.
        if (c >= 0x20 && c <= 0x7E) wide = kWideAscii[c - 0x20];
        if (c >= 0xA1 && c <= 0xDF) wide = kWideKana[c - 0xA1];
      }
      if (wide) {
        emit[e++] = char(wide >> 8);
        emit[e++] = char(wide & 0xFF);
      } else if ((conversion == kUpper || conversion == kUpperWide) && c >= 'a' && c <= 'z') {
        // Single-byte letters change under both upper-case conversions; only the wide one also
        // changes pairs. The lower-case conversions divide the work the same way.
        emit[e++] = char(c - 'a' + 'A');
      } else if ((conversion == kLower || conversion == kLowerWide) && c >= 'A' && c <= 'Z') {
        emit[e++] = char(c - 'A' + 'a');
      } else {
        emit[e++] = char(c);
      }
    }
    // One byte is kept back for the terminator. Testing a whole character at a time means a pair
    // is never half written; on failure out has no terminator and must not be used.
    if (o + e > kStringBytes - 1) return -1;
    memcpy(out + o, emit, e);
    o += e;
    i += n;
  }
  out[o] = '\0';
  return long(o);
}

// Steps over `count` characters from byte `at`; false when the text ends first.
bool SkipChars(const char* text, size_t length, int64_t count, size_t* at) {
  // A zero or negative count moves nothing and succeeds. Landing exactly on the end also succeeds:
  // in a text of three single-byte characters a count of 3 gives offset 3, and a count of 4 gives
  // false.
  for (int64_t k = 0; k < count; ++k) {
    if (*at >= length) return false;
    *at += CharBytes(text, length, *at);
  }
  return true;
}

// The message goes through "%s", so a percent sign in it would not be read as a format.
void ShowArrayMessage(const char* utf8) { ShowMessage("", "%s", Sjis(utf8).c_str()); }

const char kNotOneDimResize[] =
    "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。";
const char kBadSize[] = "変更後の配列サイズが不正です。";
const char kNotOneDimInsert[] =
    "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。";
const char kNotOneDimDelete[] =
    "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。";

int ConvertElement(const Ref& source, const Ref& dest) {
  // Only conversions between text and number pass. Beyond this test one side is a string and the
  // other a number, so a numeric destination implies a text source.
  if (!dest.given || dest.type == kVarNone || source.type == kVarNone ||
      (IsNumeric(source.type) && IsNumeric(dest.type)) || source.type == dest.type) {
    ReportScriptError(kErrConversionKinds, 1);
    return -1;
  }
  if (dest.type == kVarString) {
    // "%f" writes the largest doubles with 309 digits before the point; with sign, point and six
    // decimals that makes 317 characters, so 400 bytes hold any finite value.
    char text[400];
    int length;
    if (source.type == kVarInt) {
      length = snprintf(text, sizeof text, "%lld",
                        static_cast<long long>(GetIntElement(source.number, source.element)));
    } else {
      length = snprintf(text, sizeof text, "%f", GetRealElement(source.number, source.element));
    }
    // snprintf returns a negative number on failure and otherwise the length it wanted, which may
    // exceed the buffer. Both are brought into range before the length is used.
    if (length < 0) length = 0;
    if (size_t(length) >= sizeof text) length = int(sizeof text - 1);
    return SetStrElement(dest.number, dest.element, text, size_t(length)) == 0 ? 0 : -1;
  }
  uint32_t length = 0;
  const char* text = GetStrElement(source.number, source.element, &length);
  int64_t i = 0;
  double r = 0;
  bool isReal = false;
  int result = TextToNumber(text, length, &i, &r, &isReal);
  if (result == 2) {
    ReportScriptError(kErrNotNumeric, 1);
    return -1;
  }
  if (result == 1) return 0;  // a hexadecimal text without digits leaves the target alone
  // A real result is truncated for an integer destination, so the text "1.9" stores 1.
  if (dest.type == kVarInt) return SetIntElement(dest.number, dest.element, isReal ? TruncToInt64(r) : i);
  return SetRealElement(dest.number, dest.element, isReal ? r : double(i));
}

// The source text copied out (the destination may be the same element).
size_t SourceText(const Ref& source, char* out) {
  uint32_t length = 0;
  const char* text = GetStrElement(source.number, source.element, &length);
  if (length > kStringBytes - 1) length = kStringBytes - 1;
  memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

// Extracts or removes a run of characters. Both cases find the byte offsets of its start and end
// first; without a destination the result replaces the source text.
int Substring(const Ref& source, const Ref& dest, bool remove) {
  if (source.type != kVarString || (dest.given && dest.type != kVarString)) return NotString();
  static char text[kStringBytes], result[kStringBytes];
  size_t length = SourceText(source, text);
  int64_t start = ArgInt(4, 0), count = ArgInt(5, 0);
  size_t from = 0;
  // A start exactly at the end is refused too, so an empty source text always fails here. A
  // negative start acts like 0, because SkipChars then takes no step.
  if (!SkipChars(text, length, start, &from) || from >= length) {
    ReportScriptError(remove ? kErrRemoveStartBeyondEnd : kErrPartStartBeyondEnd, 1);
    return -1;
  }
  size_t to = from;
  // Without a positive count the run stays empty: extracting yields an empty text and removing
  // yields the whole text.
  if (count > 0 && !SkipChars(text, length, count, &to)) {
    ReportScriptError(remove ? kErrRemovePastEnd : kErrPartPastEnd, 1);
    return -1;
  }
  size_t n;
  // For "abcdef" with start 2 and count 3, from is 2 and to is 5: removing leaves "abf" and
  // extracting gives "cde". Neither can be longer than the source, so result always has room.
  if (remove) {
    memcpy(result, text, from);
    memcpy(result + from, text + to, length - to);
    n = from + (length - to);
  } else {
    n = to - from;
    memcpy(result, text + from, n);
  }
  const Ref& target = dest.given ? dest : source;
  return SetStrElement(target.number, target.element, result, n) == 0 ? 0 : -1;
}

// The index is not checked here; the callers keep it between 0 and elementCount - 1.
void ClearElement(Variable* var, int64_t index) {
  switch (var->type) {
    case kVarInt: var->intValues[index] = 0; break;
    case kVarReal: var->realValues[index] = 0; break;
    case kVarString: StringSlotFree(&var->strValues[index]); break;
    default: break;
  }
}

// Moves element `from` to `to` (the destination's own text is released first).
void MoveElement(Variable* var, int64_t to, int64_t from) {
  switch (var->type) {
    case kVarInt: var->intValues[to] = var->intValues[from]; break;
    case kVarReal: var->realValues[to] = var->realValues[from]; break;
    case kVarString:
      StringSlotFree(&var->strValues[to]);
      var->strValues[to] = var->strValues[from];
      // Ownership of the text moves with the slot. If the old slot kept its pointer, two elements
      // would own one buffer and it would be freed twice.
      var->strValues[from] = StringSlot{};
      break;
    default: break;
  }
}

// The element count stays the same, so whatever stood in the last element is lost.
int InsertElement(Variable* var, int64_t k) {
  int64_t n = var->elementCount;
  if (k < 0 || n <= 0 || var->type == kVarNone) return 0;
  // At or past the last element there is nothing to shift, and only the last element is cleared.
  if (k >= n - 1) {
    ClearElement(var, n - 1);
    return 0;
  }
  // Runs from the top down so that each element is moved before it is overwritten. With 1, 2, 3, 4
  // and k = 1 the shift gives 1, 2, 2, 3, and clearing element 1 then gives 1, 0, 2, 3.
  for (int64_t i = n - 1; i > k; --i) MoveElement(var, i, i - 1);
  ClearElement(var, k);
  return 0;
}

int DeleteElement(Variable* var, int64_t k) {
  int64_t n = var->elementCount;
  if (k < 0 || n <= 0 || var->type == kVarNone) return 0;
  // Runs upward, so each element moves into a place already vacated. With 1, 2, 3, 4 and k = 1 the
  // result is 1, 3, 4, 0: the array keeps its size and the last element is cleared.
  for (int64_t i = k + 1; i < n; ++i) MoveElement(var, i - 1, i);
  ClearElement(var, n - 1);
  return 0;
}

}  // namespace

int DeclareInt() { return Declare(kSlotDeclareInt, kVarInt); }
int DeclareReal() { return Declare(kSlotDeclareReal, kVarReal); }
int DeclareString() { return Declare(kSlotDeclareString, kVarString); }

int Assign() {
  const uint8_t* target = Record(1);
  const uint8_t* value = Record(2);
  const uint8_t* targetExpr = RecordExpr(target);
  int number;
  int64_t element;
  if (IsPlainScriptVariable(targetExpr, RecordLength(target), &number)) {
    // The target is one script variable: what its evaluation would record, without reading it.
    gEval.lastVar = number;
    gEval.lastElement = 0;
    gEval.wholeVarRef = 0;
    element = 0;
  } else {
    // The value returned is not used; the call is made for the variable and element it records in
    // gEval, which must be read before the value expression is evaluated.
    EvalInt(targetExpr, RecordLength(target), target[2]);
    if (gEval.failed) return -1;  // the element it names is not known
    number = gEval.lastVar;
    element = gEval.lastElement;
  }
  // 0 stores the value and 1 adds it, or appends it to a text; 2 to 8 apply to numbers only.
  int op = target[3];
  if (number < kFirstUserVariable) return AssignSystem(number, element, value);
  Variable* var = VarRecord(number);
  if (!var) {
    ReportScriptError(kErrWrongKind, 1);
    return -1;
  }
  // An element outside the array is not an error. The value is still evaluated, so its failures
  // count, but then nothing is written and the command returns 0.
  bool inside = element >= 0 && element < var->elementCount;
  switch (var->type) {
    case kVarInt: {
      int64_t v = EvalInt(RecordExpr(value), RecordLength(value), value[2]);
      if (gEval.failed) return -1;
      if (inside) ApplyIntOp(op, &var->intValues[element], v);
      return 0;
    }
    case kVarReal: {
      double v = EvalRealOnly(RecordExpr(value), RecordLength(value));
      if (gEval.failed) return -1;
      if (inside) ApplyRealOp(op, &var->realValues[element], v);
      return 0;
    }
    case kVarString: {
      // Tested before evaluation, so an operator that texts do not have fails without running the
      // value expression.
      if (op > 1) {
        ReportScriptError(kErrWrongKind, 1);
        return -1;
      }
      // The value is completed in this buffer before the slot is touched, so the expression may
      // read the very element being assigned.
      static char work[kStringBytes];
      size_t length = EvalString(RecordExpr(value), RecordLength(value), value[2], work, sizeof work);
      if (gEval.failed) return -1;
      if (!inside) return 0;
      StringSlot* slot = &var->strValues[element];
      if (op == 1) {
        if (size_t(slot->length) + length > kStringBytes - 1) return TooLong();
        // Append in place: keep the current text and put the value behind it.
        if (slot->length + length + 1 > slot->capacity) {
          // The result is kept apart from slot->text so that on failure the slot still owns its
          // old, valid block. For a slot without text realloc acts as malloc.
          char* grown = static_cast<char*>(realloc(slot->text, slot->length + length + 1));
          if (!grown) {
            ReportScriptError(kErrOutOfMemory, 1);
            return -1;
          }
          if (!slot->text) grown[0] = '\0';
          slot->text = grown;
          // Capacity includes the terminator: 3 bytes of text with 2 appended need 6.
          slot->capacity = uint32_t(slot->length + length + 1);
        }
        memcpy(slot->text + slot->length, work, length);
        slot->length += uint32_t(length);
        slot->text[slot->length] = '\0';
        return 0;
      }
      if (StringSlotSet(slot, work, length) != 0) {
        ReportScriptError(kErrOutOfMemory, 1);
        return -1;
      }
      return 0;
    }
    default:
      ReportScriptError(kErrWrongKind, 1);
      return -1;
  }
}

int ArrayEdit() {
  if (FetchArgs(kSlotArrayEdit) < 0) return -1;
  Ref source = RefOf(0), dest = RefOf(1);
  // These three requests exclude one another. The first one given, in the order 6, 3, 2, is
  // carried out and the rest of the call is ignored.
  if (ArgGiven(6)) return ConvertElement(source, dest);
  if (ArgGiven(3)) return Substring(source, dest, false);
  if (ArgGiven(2)) return Substring(source, dest, true);

  static const int kConversions[] = {kToWide, kToNarrow, kUpper, kUpperWide, kLower, kLowerWide};
  // Several conversions may be given, and each reads the source afresh. If source and destination
  // are the same element they build on each other in list order: widening and then kLowerWide
  // turns 'A' into 0x8260 and then 0x8281. If they differ, the last conversion given decides the
  // result.
  for (int conversion : kConversions) {
    if (!ArgGiven(conversion)) continue;
    if (source.type != kVarString || !dest.given || dest.type != kVarString) return NotString();
    static char text[kStringBytes], converted[kStringBytes];
    size_t length = SourceText(source, text);
    long n = ConvertText(conversion, text, length, converted);
    if (n < 0) return TooLong();
    if (SetStrElement(dest.number, dest.element, converted, size_t(n)) != 0) return -1;
  }

  // Reached after successful conversions too, so one call can convert a text and also resize or
  // shift the source's array.
  Variable* var = source.var;
  if (ArgGiven(13)) {
    if (!var || var->dimCount != 1) {
      ShowArrayMessage(kNotOneDimResize);
      return -1;
    }
    int p = ArgPos(13);
    int64_t value = gArgs.intValue[p], size = var->elementCount;
    // The byte chooses how value acts on the current size: replace, add, subtract, multiply or
    // divide. With 10 elements and value 5, operator 1 gives 15 and operator 4 gives 2. A zero
    // divisor leaves the size alone.
    switch (gArgs.opByte[p]) {
      case 0: size = value; break;
      case 1: size = int64_t(uint64_t(size) + uint64_t(value)); break;
      case 2: size = int64_t(uint64_t(size) - uint64_t(value)); break;
      case 3: size = int64_t(uint64_t(size) * uint64_t(value)); break;
      case 4:
        if (value != 0) size = value == -1 ? -size : size / value;
        break;
      default: break;
    }
    // Catches a size reduced to nothing, such as 10 - 10, as well as arithmetic that wrapped to a
    // negative number.
    if (size <= 0) {
      ShowArrayMessage(kBadSize);
      return -1;
    }
    if (size != var->elementCount && ResizeVar(source.number, size) != 0) return -1;
  }
  if (ArgGiven(14)) {
    if (!var || var->dimCount != 1) {
      ShowArrayMessage(kNotOneDimInsert);
      return -1;
    }
    // Runs after the resize, so growing the array by one in the same call provides a spare last
    // element and the insertion pushes out no old value.
    InsertElement(var, ArgInt(14, 0));
  }
  if (ArgGiven(15)) {
    if (!var || var->dimCount != 1) {
      ShowArrayMessage(kNotOneDimDelete);
      return -1;
    }
    // The index refers to the array as the resize and insertion left it, not as it was when the
    // command began.
    DeleteElement(var, ArgInt(15, 0));
  }
  return 0;
}
