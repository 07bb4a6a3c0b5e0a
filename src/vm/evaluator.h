// evaluator.h: the expression evaluator, a stack machine over the compiled expression bytes of
// a program. Operations are (opcode, u16 payload length, payload); the opcode selects a handler
// from a 256-entry table. Odd modes compute with 64-bit integers, even modes with doubles;
// modes 3 and 4 give strings. The evaluator records the last variable an expression named, so
// commands can store results into the variable an argument names. Not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kValueStackSize = 1024;
constexpr int kStringBuffers = 1024;   // buffer 0 is never used: numbers start at 1
constexpr int kMaxSubscriptDepth = 128;
constexpr int kMaxSubscripts = 8;

enum EvalMode : uint8_t { kModeInt = 1, kModeReal = 2, kModeStrInt = 3, kModeStrReal = 4 };

struct SubscriptLevel {
  int32_t position;   // stack position of the placeholder
  int32_t var;
  uint8_t prefix;
};

struct EvalState {
  // the value stack: integer lane, real lane and string mark (0 = a number)
  int64_t ival[kValueStackSize];
  double rval[kValueStackSize];
  uint16_t smark[kValueStackSize];
  char* sbuf[kStringBuffers];          // kStringBytes each, allocated on first use
  uint32_t slen[kStringBuffers];
  int32_t top;
  int32_t nextString;
  uint8_t mode;
  int32_t subDepth;
  SubscriptLevel levels[kMaxSubscriptDepth];
  int64_t subscripts[kMaxSubscripts];
  int32_t subscriptCount;
  // the variable reference recorded for FetchArgs; kept across evaluations
  int32_t lastVar;
  int64_t lastElement;
  uint8_t wholeVarRef;                 // reset per evaluation
  uint8_t prefixNote;                  // 1 when the last prefix was ` or #
  // the declare commands: only record the variable and its dimension sizes at depth 0
  uint8_t declarationMode;
  int32_t declDimCount;
  int64_t declDims[kMaxSubscripts];
  // load-time label resolution: the variable opcodes fail and raise constantFold
  uint8_t constantMode;
  uint8_t constantFold;
  uint8_t failed;                      // the last evaluation stopped at a failing operation
};
extern EvalState gEval;

// Fills the opcode table (normal mode). Idempotent.
void InitEvaluator();
// Switches the variable opcodes between normal and constant mode.
void SetConstantMode(bool on);

// Runs an expression in a mode; 0, or -1 when an operation failed (its error, if it has one,
// is reported with the script location and stops the game).
int Evaluate(const uint8_t* expr, uint32_t length, int mode);

// The entries selected by a record's typeByte (1..4; other values count as 1).
int64_t EvalInt(const uint8_t* expr, uint32_t length, int typeByte);
double EvalReal(const uint8_t* expr, uint32_t length, int typeByte);
double EvalRealOnly(const uint8_t* expr, uint32_t length);
// Copies the string result into dest (at most destSize - 1 bytes and a NUL) and returns its
// length; a result that is not a string gives the empty text.
size_t EvalString(const uint8_t* expr, uint32_t length, int typeByte, char* dest,
                  size_t destSize);

// The `i` conversion of a text: 0 with *isReal/values set; 1 a hexadecimal text with no digit
// or more than 16 (no report); 2 a refused byte (the caller reports 108210).
int TextToNumber(const char* text, size_t length, int64_t* intValue, double* realValue,
                 bool* isReal);

// Checks that an expression is a chain of whole operations (each header and payload inside
// the expression). Used when a program is loaded.
bool ExpressionWellFormed(const uint8_t* expr, uint32_t length);

// Releases the string buffers and resets the state (tests start over).
void ResetEvaluator();
