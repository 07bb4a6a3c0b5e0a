// evaluator.cpp: the opcode handlers and the evaluation entries. The stack, the string buffers
// and the subscript levels are fixed arrays, so an evaluation allocates nothing once the string
// buffers it uses exist. Limits the compiler never reaches (1024 stack entries, 1023 strings,
// 4095 bytes per string, 8 subscripts, 128 nested element references) are refused with 900000
// instead of writing past an array.
#include "vm/evaluator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "vm/variables.h"

// Runs compiled expressions on a stack machine whose whole state is this one object. Evaluate
// resets the stack and walks records of an opcode byte, a 16-bit payload length and the payload,
// calling the handler in gOps for each; the result is left in entry 0, where the Eval functions
// pick it up. A stack entry has an integer lane, a real lane and a string mark: a mark of 0 means
// a number, any other value is the number of a string buffer. IntLane decides which lane the
// handlers use, and an element reference switches it to integers until its subscripts are closed.
// As the state is shared, an evaluation must finish and its result be taken before the next
// begins.
EvalState gEval;

namespace {

typedef int (*OpFn)(const uint8_t* payload, uint32_t n);
OpFn gOps[256];
bool gOpsReady = false;

// Numbers use the integer lane in odd modes and inside subscripts.
inline bool IntLane() { return (gEval.mode & 1) || gEval.subDepth > 0; }

// Reports and yields -1, so a handler can refuse with a single return; Evaluate stops on any
// nonzero result.
int Fail(int code) {
  ReportScriptError(code, 1);
  return -1;
}
// Stops the evaluation like Fail but without a report.
int FailQuiet() { return -1; }

inline int64_t Wrap(uint64_t value) { return int64_t(value); }

// Hands out the next unused buffer of this evaluation. Numbers are not given back before Evaluate
// restarts the count at 1; 0 is never handed out because a string mark of 0 stands for a number.
// The memory itself is kept and reused by later evaluations.
int NewString() {
  int number = gEval.nextString;
  if (number >= kStringBuffers) return Fail(kErrInternal);
  if (!gEval.sbuf[number]) {
    gEval.sbuf[number] = static_cast<char*>(malloc(kStringBytes));
    if (!gEval.sbuf[number]) return FailQuiet();
  }
  ++gEval.nextString;
  gEval.slen[number] = 0;
  gEval.sbuf[number][0] = '\0';
  return number;
}

// Reserves the entry without filling it: lanes and mark still hold leftovers, so the caller must
// set them.
inline int PushSlot() {
  if (gEval.top >= kValueStackSize) return Fail(kErrInternal);
  return gEval.top++;
}

// Writes just the lane in use, so the other lane of the entry may hold an old value. Later
// operators must therefore pick the lane by the same test.
inline int PushInt(int64_t value) {
  int t = PushSlot();
  if (t < 0) return -1;
  if (IntLane()) {
    gEval.ival[t] = value;
  } else {
    gEval.rval[t] = double(value);
  }
  gEval.smark[t] = 0;
  return 0;
}

// Puts a text into stack entry t as a new string.
int SetStringEntry(int t, const char* text, size_t length) {
  // The length must leave room for the closing NUL.
  if (length >= kStringBytes) return Fail(kErrInternal);
  int s = NewString();
  if (s < 0) return -1;
  memcpy(gEval.sbuf[s], text, length);
  gEval.sbuf[s][length] = '\0';
  gEval.slen[s] = uint32_t(length);
  gEval.smark[t] = uint16_t(s);
  gEval.ival[t] = 0;
  gEval.rval[t] = 0;
  return 0;
}

// Pushes the value of element `element` of variable `number` at stack entry t.
int LoadVariable(int t, int number, int64_t element) {
  Variable* var = VarRecord(number);
  uint8_t type = var ? var->type : uint8_t(kVarNone);
  gEval.smark[t] = 0;
  switch (type) {
    case kVarInt: {
      int64_t value;
      if (number >= kFirstUserVariable) {
        // An element outside a user variable's storage reads as 0, and below as 0.0 or an empty
        // text, instead of raising an error.
        value = element >= 0 && element < var->elementCount ? var->intValues[element] : 0;
      } else {
        value = SysReadInt(number, element);
      }
      if (IntLane()) {
        gEval.ival[t] = value;
      } else {
        gEval.rval[t] = double(value);
      }
      return 0;
    }
    case kVarReal: {
      double value;
      if (number >= kFirstUserVariable) {
        value = element >= 0 && element < var->elementCount ? var->realValues[element] : 0.0;
      } else {
        value = SysReadReal(number, element);
      }
      if (IntLane()) {
        gEval.ival[t] = TruncToInt64(value);
      } else {
        gEval.rval[t] = value;
      }
      return 0;
    }
    case kVarString: {
      const char* text = "";
      uint32_t length = 0;
      if (number >= kFirstUserVariable) {
        if (element >= 0 && element < var->elementCount) {
          text = StringSlotText(&var->strValues[element]);
          length = var->strValues[element].length;
        }
      } else {
        bool failed = false;
        text = SysReadString(number, element, &length, &failed);
        if (failed) return Fail(kErrSubscriptRange);
      }
      // A stored text longer than a string buffer is cut here, since SetStringEntry would refuse
      // it.
      if (length >= kStringBytes) length = kStringBytes - 1;
      return SetStringEntry(t, text, length);
    }
    default:
      // An undeclared variable reads as 0.
      gEval.ival[t] = 0;
      gEval.rval[t] = 0;
      return 0;
  }
}

// A variable number of 1000 or more needs a record.
inline bool VariableMissing(int number) {
  return number >= kFirstUserVariable && number > gVars.varCount;
}

inline void NotePrefix(uint8_t prefix) { gEval.prefixNote = prefix == '`' || prefix == '#'; }

// ---- constants and strings -------------------------------------------------------------------

int OpString(const uint8_t* p, uint32_t n) {
  int t = PushSlot();
  if (t < 0) return -1;
  int s = NewString();
  if (s < 0) return -1;
  char* out = gEval.sbuf[s];
  uint32_t o = 0;
  if (n > 0) {
    uint8_t delimiter = p[0];
    uint32_t i = 1;
    while (i < n) {
      uint8_t c = p[i];
      if (o + 1 > kStringBytes - 1) return Fail(kErrInternal);
      // Both bytes of a double-byte character are copied unexamined. The second can have the value
      // of a backslash, as in 0x95 0x5C, and would otherwise be taken for an escape.
      if (IsSjisLeadByte(c)) {
        if (o + 2 > kStringBytes - 1) return Fail(kErrInternal);
        out[o++] = char(c);
        if (i + 1 < n) out[o++] = char(p[i + 1]);
        i += 2;
        continue;
      }
      if (c == '\\' && i + 1 < n) {
        uint8_t e = p[i + 1];
        // A backslash followed by t becomes one tab byte, while one followed by q leaves just the
        // q.
        if (e == '\\' || e == 'n' || e == 't') {
          out[o++] = e == '\\' ? '\\' : e == 'n' ? '\n' : '\t';
          i += 2;
          continue;
        }
        ++i;  // the backslash is dropped; the next byte is read normally
        continue;
      }
      if (c == delimiter) break;
      out[o++] = char(c);
      ++i;
    }
  }
  out[o] = '\0';
  gEval.slen[s] = o;
  gEval.smark[t] = uint16_t(s);
  gEval.ival[t] = 0;
  gEval.rval[t] = 0;
  return 0;
}

// The byte is signed: 0xFF pushes -1. The wider constants below keep their sign in the same way.
int OpByte(const uint8_t* p, uint32_t n) {
  if (n < 1) return Fail(kErrInternal);
  return PushInt(int8_t(p[0]));
}

int OpWord(const uint8_t* p, uint32_t n) {
  if (n < 2) return Fail(kErrInternal);
  return PushInt(LoadLe<int16_t>(p));
}

int OpInt32(const uint8_t* p, uint32_t n) {
  if (n < 4) return Fail(kErrInternal);
  return PushInt(LoadLe<int32_t>(p));
}

int OpInt64(const uint8_t* p, uint32_t n) {
  if (n < 8) return Fail(kErrInternal);
  return PushInt(LoadLe<int64_t>(p));
}

int OpReal(const uint8_t* p, uint32_t n) {
  if (n < 8) return Fail(kErrInternal);
  double d = LoadLe<double>(p);
  int t = PushSlot();
  if (t < 0) return -1;
  // In the integer lane the fraction is lost at once, so 2.9 enters the calculation as 2.
  if (IntLane()) {
    gEval.ival[t] = TruncToInt64(d);
  } else {
    gEval.rval[t] = d;
  }
  gEval.smark[t] = 0;
  return 0;
}

// ---- variables -------------------------------------------------------------------------------

int OpVariable(const uint8_t* p, uint32_t n) {
  if (n < 3) return Fail(kErrInternal);
  int number = LoadLe16(p + 1);
  NotePrefix(p[0]);
  int t = PushSlot();
  if (t < 0) return -1;
  gEval.lastVar = number;
  gEval.lastElement = 0;
  // A declaration names a variable that may not exist yet, so a 0 is pushed instead of reading it.
  // Inside subscripts variables are read as usual.
  if (gEval.declarationMode && gEval.subDepth == 0) {
    gEval.ival[t] = 0;
    gEval.rval[t] = 0;
    gEval.smark[t] = 0;
    return 0;
  }
  if (VariableMissing(number)) return Fail(kErrNoVariable);
  return LoadVariable(t, number, 0);
}

// Opens an element reference by pushing a placeholder that will receive the element's value. The
// subscripts pile up above it until OpElementEnd, which finds them through level.position.
int OpElementStart(const uint8_t* p, uint32_t n) {
  if (n < 3) return Fail(kErrInternal);
  int number = LoadLe16(p + 1);
  NotePrefix(p[0]);
  if (!(gEval.declarationMode && gEval.subDepth == 0) && VariableMissing(number))
    return Fail(kErrNoVariable);
  if (gEval.subDepth >= kMaxSubscriptDepth) return Fail(kErrInternal);
  int t = PushSlot();
  if (t < 0) return -1;
  SubscriptLevel& level = gEval.levels[gEval.subDepth];
  level.position = t;
  level.var = number;
  level.prefix = p[0];
  gEval.ival[t] = 0;
  gEval.rval[t] = 0;
  gEval.smark[t] = 0;
  // From here on values are pushed as integers, whatever the mode of the expression.
  ++gEval.subDepth;
  gEval.lastVar = number;
  gEval.lastElement = 0;
  return 0;
}

// Turns the entries above the placeholder into subscripts and the placeholder into the element's
// value.
int OpElementEnd(const uint8_t*, uint32_t) {
  if (gEval.subDepth <= 0) return Fail(kErrInternal);
  // The level is closed before the value is loaded, so the value goes to the lane of the enclosing
  // expression.
  --gEval.subDepth;
  const SubscriptLevel& level = gEval.levels[gEval.subDepth];
  int first = level.position + 1;
  // With the placeholder at entry 2 and subscripts at 3 and 4, top is 5, first is 3 and count is
  // 2.
  int count = gEval.top - first;
  // Fewer entries than the open left (an operator took its place) or more than 8 subscripts.
  if (count < 0 || count > kMaxSubscripts) return Fail(kErrInternal);
  for (int k = 0; k < count; ++k) {
    if (gEval.smark[first + k]) return Fail(kErrMixedKinds);
    gEval.subscripts[k] = gEval.ival[first + k];
  }
  // Subscripts that were not given count as 0, both in the index and in a declaration's
  // dimensions.
  for (int k = count; k < kMaxSubscripts; ++k) gEval.subscripts[k] = 0;
  gEval.subscriptCount = count;
  // Restored from the level, because a variable used inside the subscripts has replaced lastVar.
  gEval.lastVar = level.var;
  NotePrefix(level.prefix);
  // A declaration takes the numbers as dimensions; no element is looked up.
  if (gEval.declarationMode && gEval.subDepth == 0) {
    gEval.declDimCount = count;
    for (int k = 0; k < kMaxSubscripts; ++k) gEval.declDims[k] = gEval.subscripts[k];
    gEval.top = first;  // the placeholder stays as the value
    return 0;
  }
  Variable* var = VarRecord(level.var);
  uint64_t index = 0;
  if (var) {
    for (int k = 0; k < count && k < kMaxDims; ++k)
      if (uint32_t(gEval.subscripts[k]) > uint32_t(var->dims[k] - 1))
        return Fail(kErrSubscriptRange);
    // The last subscript varies fastest: with dimensions 3 and 4, subscripts 1 and 2 give 0 * 3 +
    // 1 = 1, then 1 * 4 + 2 = 6.
    for (int k = 0; k < var->dimCount; ++k)
      index = index * uint64_t(uint32_t(var->dims[k])) + uint64_t(gEval.subscripts[k]);
  }
  gEval.lastElement = int64_t(index);
  int t = level.position;
  // Drops the subscripts, leaving the placeholder on top to be overwritten.
  gEval.top = t + 1;
  return LoadVariable(t, level.var, int64_t(index));
}

// Nothing to do: each subscript already has its own stack entry.
int OpComma(const uint8_t*, uint32_t) { return 0; }

// A whole variable has no single value, so 0 is pushed and wholeVarRef tells the caller what was
// meant.
int OpWholeVariable(const uint8_t* p, uint32_t n) {
  if (n < 3) return Fail(kErrInternal);
  int number = LoadLe16(p + 1);
  NotePrefix(p[0]);
  if (VariableMissing(number)) return Fail(kErrNoVariable);
  gEval.lastVar = number;
  gEval.lastElement = 0;
  gEval.wholeVarRef = 1;
  return PushInt(0);
}

// Takes the place of the variable opcodes in constant mode. It flags that the expression is not
// constant and stops quietly, as this is an answer rather than an error. Evaluate does not clear
// the flag.
int OpConstantFold(const uint8_t*, uint32_t) {
  gEval.constantFold = 1;
  return -1;
}

// ---- unary -----------------------------------------------------------------------------------

int OpNegate(const uint8_t*, uint32_t) {
  if (gEval.top < 1) return Fail(kErrInternal);
  int t = gEval.top - 1;
  if (gEval.smark[t]) return Fail(kErrMixedKinds);
  if (IntLane()) {
    // Negating as unsigned keeps the lowest 64-bit value defined: it wraps to itself.
    gEval.ival[t] = Wrap(0 - uint64_t(gEval.ival[t]));
  } else {
    gEval.rval[t] = -gEval.rval[t];
  }
  return 0;
}

// Digits come out lowest first and are then reversed: -120 collects 0, 2, 1 and is written as
// "-120". The unsigned magnitude also covers the lowest 64-bit value, and the do loop makes 0
// yield one digit.
size_t FormatInt(int64_t value, char* out) {
  char digits[24];
  size_t n = 0;
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  size_t o = 0;
  if (value < 0) out[o++] = '-';
  while (n) out[o++] = digits[--n];
  out[o] = '\0';
  return o;
}

int OpToString(const uint8_t*, uint32_t) {
  if (gEval.top < 1) return Fail(kErrInternal);
  int t = gEval.top - 1;
  if (gEval.smark[t]) return 0;
  // Large enough for %f of the greatest double, which has 309 digits before the point. The real
  // 1.5 becomes "1.500000".
  char text[400];
  size_t length;
  if (IntLane()) {
    length = FormatInt(gEval.ival[t], text);
  } else {
    int written = snprintf(text, sizeof text, "%f", gEval.rval[t]);
    length = written < 0 ? 0 : size_t(written) < sizeof text ? size_t(written) : sizeof text - 1;
  }
  return SetStringEntry(t, text, length);
}

// Replaces a string by the number it spells; an entry that is already a number is left alone.
int OpToNumber(const uint8_t*, uint32_t) {
  if (gEval.top < 1) return Fail(kErrInternal);
  int t = gEval.top - 1;
  if (!gEval.smark[t]) return 0;
  int s = gEval.smark[t];
  int64_t i = 0;
  double r = 0;
  bool isReal = false;
  int result = TextToNumber(gEval.sbuf[s], gEval.slen[s], &i, &r, &isReal);
  if (result == 1) return FailQuiet();
  if (result == 2) return Fail(kErrNotNumeric);
  gEval.smark[t] = 0;
  if (IntLane()) {
    gEval.ival[t] = isReal ? TruncToInt64(r) : i;
  } else {
    gEval.rval[t] = isReal ? r : double(i);
  }
  return 0;
}

// ---- binary ----------------------------------------------------------------------------------

// Operands of a two-operand operator: a = T-1 (keeps the result), b = T.
inline int Operands(int* a, int* b) {
  if (gEval.top < 2) return Fail(kErrInternal);
  *b = gEval.top - 1;
  *a = gEval.top - 2;
  // Pops b, but its contents stay readable until the next push.
  gEval.top = *b;
  return 0;
}

// The numeric operators refuse strings.
inline int NumericOperands(int* a, int* b) {
  if (Operands(a, b) < 0) return -1;
  if (gEval.smark[*a] | gEval.smark[*b]) return Fail(kErrMixedKinds);
  return 0;
}

// Adds two numbers or joins two strings; one of each is refused.
int OpAdd(const uint8_t*, uint32_t) {
  int a, b;
  if (Operands(&a, &b) < 0) return -1;
  uint16_t sa = gEval.smark[a], sb = gEval.smark[b];
  if (sa && sb) {
    uint32_t la = gEval.slen[sa], lb = gEval.slen[sb];
    if (size_t(la) + lb >= kStringBytes) return Fail(kErrInternal);
    // Appending in place changes no variable, because strings are copied into buffers of their own
    // when loaded. The extra byte brings the closing NUL along.
    memcpy(gEval.sbuf[sa] + la, gEval.sbuf[sb], lb + 1);
    gEval.slen[sa] = la + lb;
    return 0;
  }
  if (sa || sb) return Fail(kErrMixedKinds);
  if (IntLane()) {
    gEval.ival[a] = Wrap(uint64_t(gEval.ival[a]) + uint64_t(gEval.ival[b]));
  } else {
    gEval.rval[a] += gEval.rval[b];
  }
  return 0;
}

int OpSubtract(const uint8_t*, uint32_t) {
  int a, b;
  if (NumericOperands(&a, &b) < 0) return -1;
  if (IntLane()) {
    gEval.ival[a] = Wrap(uint64_t(gEval.ival[a]) - uint64_t(gEval.ival[b]));
  } else {
    gEval.rval[a] -= gEval.rval[b];
  }
  return 0;
}

int OpMultiply(const uint8_t*, uint32_t) {
  int a, b;
  if (NumericOperands(&a, &b) < 0) return -1;
  if (IntLane()) {
    gEval.ival[a] = Wrap(uint64_t(gEval.ival[a]) * uint64_t(gEval.ival[b]));
  } else {
    gEval.rval[a] *= gEval.rval[b];
  }
  return 0;
}

int OpDivide(const uint8_t*, uint32_t) {
  int a, b;
  if (NumericOperands(&a, &b) < 0) return -1;
  if (IntLane()) {
    int64_t x = gEval.ival[a], y = gEval.ival[b];
    // A divisor of 0 gives 0, whereas ApplyOperatorCode keeps the stored value. Division truncates
    // toward zero, so -7 / 2 is -3; -1 is handled apart because the lowest value divided by it
    // overflows.
    gEval.ival[a] = y == 0 ? 0 : (y == -1 ? Wrap(0 - uint64_t(x)) : x / y);
  } else {
    double y = gEval.rval[b];
    gEval.rval[a] = y == 0.0 ? 0.0 : gEval.rval[a] / y;
  }
  return 0;
}

int OpRemainder(const uint8_t*, uint32_t) {
  int a, b;
  if (NumericOperands(&a, &b) < 0) return -1;
  if (IntLane()) {
    int64_t x = gEval.ival[a], y = gEval.ival[b];
    // The sign follows the left operand: -7 % 3 is -1. A divisor of -1 leaves no remainder, and
    // computing it could overflow for the lowest value.
    gEval.ival[a] = (y == 0 || y == -1) ? 0 : x % y;
  }
  // The real lane drops T and leaves T-1 as it was.
  return 0;
}

// = and !: strings compare byte for byte; the result is a number in both lanes.
int Equality(bool wantEqual) {
  int a, b;
  if (Operands(&a, &b) < 0) return -1;
  uint16_t sa = gEval.smark[a], sb = gEval.smark[b];
  bool equal;
  if (sa && sb) {
    equal = gEval.slen[sa] == gEval.slen[sb] &&
            memcmp(gEval.sbuf[sa], gEval.sbuf[sb], gEval.slen[sa]) == 0;
    int64_t result = equal == wantEqual ? 1 : 0;
    // Both lanes are set, so the result can be read in either; clearing the mark turns the entry
    // into a number.
    gEval.ival[a] = result;
    gEval.rval[a] = double(result);
    gEval.smark[a] = 0;
    return 0;
  }
  if (sa || sb) return Fail(kErrMixedKinds);
  if (IntLane()) {
    equal = gEval.ival[a] == gEval.ival[b];
    gEval.ival[a] = equal == wantEqual ? 1 : 0;
  } else {
    equal = gEval.rval[a] == gEval.rval[b];
    gEval.rval[a] = equal == wantEqual ? 1.0 : 0.0;
  }
  return 0;
}
int OpEqual(const uint8_t*, uint32_t) { return Equality(true); }
int OpNotEqual(const uint8_t*, uint32_t) { return Equality(false); }

enum CompareKind { kGreater, kLess, kGreaterEqual, kLessEqual };
// K is fixed at compile time, so each instance performs one comparison. In the real lane a
// comparison with NaN gives 0.
template <CompareKind K>
int OpCompare(const uint8_t*, uint32_t) {
  int a, b;
  if (NumericOperands(&a, &b) < 0) return -1;
  if (IntLane()) {
    int64_t x = gEval.ival[a], y = gEval.ival[b];
    bool r = K == kGreater ? x > y : K == kLess ? x < y : K == kGreaterEqual ? x >= y : x <= y;
    gEval.ival[a] = r ? 1 : 0;
  } else {
    double x = gEval.rval[a], y = gEval.rval[b];
    bool r = K == kGreater ? x > y : K == kLess ? x < y : K == kGreaterEqual ? x >= y : x <= y;
    gEval.rval[a] = r ? 1.0 : 0.0;
  }
  return 0;
}

enum BitKind { kAnd, kOr, kXor };
// In the real lane the right operand is dropped and the left one stays unchanged.
template <BitKind K>
int OpBits(const uint8_t*, uint32_t) {
  int a, b;
  if (NumericOperands(&a, &b) < 0) return -1;
  if (IntLane()) {
    int64_t x = gEval.ival[a], y = gEval.ival[b];
    gEval.ival[a] = K == kAnd ? (x & y) : K == kOr ? (x | y) : (x ^ y);
  }
  return 0;
}

// Both operands have been evaluated by now, so there is no short circuit: an error on the right
// side stops the expression whatever the left side is.
template <bool IsAnd>
int OpLogical(const uint8_t*, uint32_t) {
  int a, b;
  if (NumericOperands(&a, &b) < 0) return -1;
  if (IntLane()) {
    bool x = gEval.ival[a] != 0, y = gEval.ival[b] != 0;
    gEval.ival[a] = (IsAnd ? (x && y) : (x || y)) ? 1 : 0;
  } else {
    bool x = gEval.rval[a] != 0.0, y = gEval.rval[b] != 0.0;
    gEval.rval[a] = (IsAnd ? (x && y) : (x || y)) ? 1.0 : 0.0;
  }
  return 0;
}

// Fills the table entries without an operation, so any opcode byte can be dispatched without a
// null test.
int OpUnknown(const uint8_t*, uint32_t) { return Fail(kErrUnknownOperation); }

struct OpRow {
  uint8_t opcode;
  OpFn handler;
};

// The opcode table, one row per operation.
const OpRow kOpRows[] = {
    {'M', OpString},
    {'B', OpByte},
    {'W', OpWord},
    {'I', OpInt32},
    {'L', OpInt64},
    {'F', OpReal},
    {'H', OpVariable},
    {'V', OpElementStart},
    {')', OpElementEnd},
    {',', OpComma},
    {'v', OpWholeVariable},
    {'R', OpNegate},
    {'s', OpToString},
    {'i', OpToNumber},
    {'+', OpAdd},
    {'-', OpSubtract},
    {'*', OpMultiply},
    {'/', OpDivide},
    {'%', OpRemainder},
    {'=', OpEqual},
    {'!', OpNotEqual},
    {'>', OpCompare<kGreater>},
    {'<', OpCompare<kLess>},
    {'Z', OpCompare<kGreaterEqual>},
    {'S', OpCompare<kLessEqual>},
    {'A', OpBits<kAnd>},
    {'O', OpBits<kOr>},
    {'^', OpBits<kXor>},
    {'&', OpLogical<true>},
    {'|', OpLogical<false>},
};

inline int TypeMode(int typeByte, bool realModes) {
  // typeByte 2 and 4 compute with reals; anything outside 1..4 counts as 1.
  return realModes && (typeByte == 2 || typeByte == 4) ? kModeReal : kModeInt;
}

}  // namespace

// Cuts the fraction toward zero, -2.9 to -2, and handles what a plain cast leaves undefined: NaN
// gives 0 and values out of range stop at the nearest limit.
int64_t TruncToInt64(double value) {
  if (!(value == value)) return 0;
  // As a double this constant rounds up to 2^63, the first value that no longer fits, hence >= and
  // not >.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(value);
}

void InitEvaluator() {
  if (gOpsReady) return;
  for (OpFn& op : gOps) op = OpUnknown;
  for (const OpRow& row : kOpRows) gOps[row.opcode] = row.handler;
  gOpsReady = true;
}

// The table must be set up before it is patched, or the first Evaluate would build it anew and
// undo the change. The setting lasts until it is switched off or the evaluator is reset.
void SetConstantMode(bool on) {
  InitEvaluator();
  gEval.constantMode = on ? 1 : 0;
  gOps[uint8_t('H')] = on ? OpConstantFold : OpVariable;
  gOps[uint8_t('V')] = on ? OpConstantFold : OpElementStart;
  gOps[uint8_t('v')] = on ? OpConstantFold : OpWholeVariable;
}

// The bytes 'B' 1 0 5, 'B' 1 0 3, '+' 0 0 push 5 and 3 and leave 8 in entry 0. Entry 0 is cleared
// first, so an empty expression gives 0 and no string.
int Evaluate(const uint8_t* expr, uint32_t length, int mode) {
  if (!gOpsReady) InitEvaluator();
  gEval.top = 0;
  gEval.subDepth = 0;
  gEval.subscriptCount = 0;
  gEval.wholeVarRef = 0;
  gEval.ival[0] = 0;
  gEval.rval[0] = 0;
  gEval.smark[0] = 0;
  // Makes the string buffers available again, which invalidates strings left by the previous
  // evaluation.
  gEval.nextString = 1;
  gEval.mode = uint8_t(mode);
  gEval.failed = 0;
  const uint8_t* p = expr;
  const uint8_t* end = expr + length;
  // One or two leftover bytes cannot form a record and are ignored here; ExpressionWellFormed
  // refuses them.
  while (end - p >= 3) {
    uint32_t n = LoadLe16(p + 1);
    const uint8_t* payload = p + 3;
    if (n > uint32_t(end - payload)) {
      gEval.failed = 1;
      return Fail(kErrInternal);
    }
    if (gOps[p[0]](payload, n) != 0) {
      gEval.failed = 1;
      return -1;
    }
    p = payload + n;
  }
  return 0;
}

// Reads entry 0 from the lane the mode has used. Evaluate's result is not passed on, so a caller
// that must tell an error from a value has gEval.failed.
int64_t EvalInt(const uint8_t* expr, uint32_t length, int typeByte) {
  int mode = TypeMode(typeByte, true);
  Evaluate(expr, length, mode);
  return mode == kModeInt ? gEval.ival[0] : TruncToInt64(gEval.rval[0]);
}

double EvalReal(const uint8_t* expr, uint32_t length, int typeByte) {
  int mode = TypeMode(typeByte, true);
  Evaluate(expr, length, mode);
  return mode == kModeInt ? double(gEval.ival[0]) : gEval.rval[0];
}

double EvalRealOnly(const uint8_t* expr, uint32_t length) {
  Evaluate(expr, length, kModeReal);
  return gEval.rval[0];
}

// A result that is a number gives an empty text, as no conversion is made here. A text too long
// for dest is cut: "hello" with destSize 4 becomes "hel". The return value is the length after
// cutting.
size_t EvalString(const uint8_t* expr, uint32_t length, int typeByte, char* dest,
                  size_t destSize) {
  Evaluate(expr, length, typeByte == 4 ? kModeStrReal : kModeStrInt);
  if (destSize == 0) return 0;
  int s = gEval.smark[0];
  if (!s) {
    dest[0] = '\0';
    return 0;
  }
  size_t n = gEval.slen[s];
  if (n > destSize - 1) n = destSize - 1;
  memcpy(dest, gEval.sbuf[s], n);
  dest[n] = '\0';
  return n;
}

// Returns 0 when a number was read, 1 for a hexadecimal text with no digits or more than 16, and 2
// for a text that is not numeric.
int TextToNumber(const char* text, size_t length, int64_t* intValue, double* realValue,
                 bool* isReal) {
  *intValue = 0;
  *realValue = 0;
  *isReal = false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  if (length >= 2 && s[0] == '0' && s[1] == 'x') {
    uint64_t value = 0;
    size_t digits = 0;
    for (size_t i = 2; i < length; ++i) {
      uint8_t c = s[i];
      int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      // Hexadecimal reading stops at the first other character, so "0x1Fz" gives 31. Sixteen
      // digits fill 64 bits, and sixteen F give -1.
      if (d < 0) break;
      value = value << 4 | uint64_t(d);
      ++digits;
    }
    if (digits == 0 || digits > 16) return 1;
    *intValue = int64_t(value);
    return 0;
  }
  bool hasDot = false;
  for (size_t i = 0; i < length; ++i) {
    // Refuses bytes below '.', among them spaces and signs, as well as Shift-JIS lead bytes.
    // Letters pass and end the digits later: "12ab" gives 12, "abc" gives 0.
    if (s[i] < 0x2E || IsSjisLeadByte(s[i])) return 2;
    if (s[i] == '.') hasDot = true;
  }
  if (hasDot) {
    // strtod needs a closing NUL, which the given length does not promise.
    char buffer[kStringBytes];
    size_t n = length < sizeof buffer - 1 ? length : sizeof buffer - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    *realValue = strtod(buffer, nullptr);
    *isReal = true;
    return 0;
  }
  uint64_t value = 0;
  for (size_t i = 0; i < length && s[i] >= '0' && s[i] <= '9'; ++i)
    value = value * 10 + uint64_t(s[i] - '0');
  *intValue = int64_t(value);
  return 0;
}

// Checks the framing alone: records must fill the length exactly. Opcodes and payload contents are
// not examined.
bool ExpressionWellFormed(const uint8_t* expr, uint32_t length) {
  uint32_t at = 0;
  while (at < length) {
    if (length - at < 3) return false;
    uint32_t n = LoadLe16(expr + at + 1);
    if (n > length - at - 3) return false;
    at += 3 + n;
  }
  return true;
}

void ResetEvaluator() {
  // The buffers are freed before the memset, which would lose the pointers.
  for (char*& buffer : gEval.sbuf) {
    free(buffer);
    buffer = nullptr;
  }
  memset(&gEval, 0, sizeof gEval);
  // Without this InitEvaluator would return early and leave the constant-mode handlers in the
  // table.
  gOpsReady = false;
  InitEvaluator();
}
