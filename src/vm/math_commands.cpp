// math_commands.cpp: MathFunc and PerspectiveCalc, and the engine's MT19937 random generator.
// Operands are deferred expressions evaluated here, each by its own evaluation mode; results go
// through the element writers, so an integer destination receives a real cut toward zero.
#include "vm/math_commands.h"

#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "core/error_codes.h"
#include "core/errors.h"
#include "storage/checksums.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"
#include "vm/variables.h"

namespace {

constexpr int kSlotMathFunc = 46, kSlotPerspectiveCalc = 47;
constexpr int kRealArithmetic = 2;  // the typeByte that evaluates with real arithmetic

// The generator. std::mt19937 is the published 32-bit Mersenne Twister with its standard
// initialisation; until start-up seeds it, it holds the reference seed 5489.
struct RandomState {
  std::mt19937 generator;
};
RandomState gRandom;

// MathFunc's function ids, in the order that decides when an instruction gives several.
constexpr int kFunctionOrder[] = {4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};
enum : int {
  kSin = 4, kAsin = 5, kSinh = 6, kCos = 7, kAcos = 8, kCosh = 9, kTan = 10, kAtan = 11,
  kAtan2 = 12, kTanh = 13, kSqrt = 14, kAbs = 15, kExp = 16, kLog = 17, kLog10 = 18, kPow = 19,
  kRandom = 20, kCrc32 = 21,
};

// A deferred operand as the instruction gives it; an absent operand has no expression and
// reads as 0.
struct Operand {
  const uint8_t* expr;
  uint32_t length;
  int typeByte;
};

Operand OperandOf(int id) {
  int p = ArgPos(id);
  if (!p || !gArgs.exprPtr[p]) return {nullptr, 0, 1};
  return {gArgs.exprPtr[p], gArgs.exprLength[p], gArgs.typeByte[p]};
}

double RealOf(const Operand& operand, int typeByte) {
  return operand.expr ? EvalReal(operand.expr, operand.length, typeByte) : 0.0;
}

int64_t IntOf(const Operand& operand) {
  return operand.expr ? EvalInt(operand.expr, operand.length, operand.typeByte) : 0;
}

// The one-operand real functions.
double ApplyUnary(int function, double x) {
  switch (function) {
    case kSin: return std::sin(x);
    case kCos: return std::cos(x);
    case kTan: return std::tan(x);
    case kAsin: return std::asin(x);
    case kAcos: return std::acos(x);
    case kSinh: return std::sinh(x);
    case kCosh: return std::cosh(x);
    case kTanh: return std::tanh(x);
    case kAtan: return std::atan(x);
    case kSqrt: return std::sqrt(x);
    case kAbs: return std::fabs(x);
    case kExp: return std::exp(x);
    case kLog: return std::log(x);
    default: return std::log10(x);
  }
}

}  // namespace

void SeedRandomGenerator(uint32_t seed) { gRandom.generator.seed(seed); }

uint32_t NextRandom() { return uint32_t(gRandom.generator()); }

int64_t RandomBetween(int64_t a, int64_t b) {
  if (b < a) std::swap(a, b);
  // The width of the range in unsigned arithmetic: the signed difference overflows for ranges
  // wider than half the 64-bit numbers, and the full range wraps to 0 (every offset fits).
  uint64_t span = uint64_t(b) - uint64_t(a) + 1;
  uint64_t r = NextRandom();
  return int64_t(uint64_t(a) + (span ? r % span : r));
}

// Argument 0 receives the result of the first function id given (kFunctionOrder); arguments 1
// and 2 are its operands, argument 3 the text of the CRC-32.
int MathFunc() {
  if (FetchArgs(kSlotMathFunc) < 0) return -1;
  int function = 0;
  for (int id : kFunctionOrder) {
    if (ArgGiven(id)) {
      function = id;
      break;
    }
  }
  int destination = ArgPos(0);
  if (!function || !destination) return 0;
  int number = gArgs.varNumber[destination];
  int64_t element = gArgs.varElement[destination];
  Operand a = OperandOf(1), b = OperandOf(2);
  switch (function) {
    case kRandom: {
      int64_t low = IntOf(a);
      int64_t high = IntOf(b);
      SetIntElement(number, element, RandomBetween(low, high));
      return 0;
    }
    case kCrc32: {
      const char* text = ArgText(3);
      SetIntElement(number, element, int64_t(Crc32(text, strlen(text))));
      return 0;
    }
    case kAtan2: {
      double y = RealOf(a, a.typeByte);
      double x = RealOf(b, b.typeByte);
      SetRealElement(number, element, std::atan2(y, x));
      return 0;
    }
    case kPow: {
      double base = RealOf(a, a.typeByte);
      double exponent = RealOf(b, b.typeByte);
      SetRealElement(number, element, std::pow(base, exponent));
      return 0;
    }
    case kSin:
    case kCos:
      // Sine and cosine always compute their operand with real arithmetic.
      SetRealElement(number, element, ApplyUnary(function, RealOf(a, kRealArithmetic)));
      return 0;
    default:
      // The others compute it as the operand was compiled (integer arithmetic for an integer
      // expression). The absolute value included: it is |x| for a real operand too.
      SetRealElement(number, element, ApplyUnary(function, RealOf(a, a.typeByte)));
      return 0;
  }
}

// Argument 0 names the integer parameter array P, argument 1 the real array R; R[31..34]
// receive the position and the two scales. Elements outside an array read as 0.
int PerspectiveCalc() {
  if (FetchArgs(kSlotPerspectiveCalc) < 0) return -1;
  if (!ArgGiven(0) || !ArgGiven(1)) return 0;
  int pVar = gArgs.varNumber[ArgPos(0)];
  int rVar = gArgs.varNumber[ArgPos(1)];
  int64_t P[8];
  for (int i = 0; i < 8; ++i) P[i] = GetIntElement(pVar, i);
  double R[28];
  for (int i = 0; i < 28; ++i) R[i] = GetRealElement(rVar, i);

  double out[4];
  if (P[7] != 0) {  // flat placement
    out[0] = R[13] - R[18] * R[16] / 100;
    out[1] = R[14] - R[19] * R[17] / 100;
    out[2] = R[16];
    out[3] = R[17];
  } else {  // depth placement: the scale doubles for every 100 units below R[5] + R[27]
    auto scale = [&R](double z) { return 100.0 * std::exp2((R[5] - z + R[27]) / 100); };
    double s20 = R[20] / 100, s21 = R[21] / 100;
    double k1 = scale(R[8]);
    double k = scale(R[15]);
    double h5 = double(P[5] / 2), h6 = double(P[6] / 2);
    double x = h5 + R[11] * s20 + k1 * (R[6] - R[9] - s20 * R[3]) / 100;
    double y = h6 + R[12] * s21 + k1 * (R[7] - R[10] - s21 * R[4]) / 100;
    if (P[1] != P[2]) {
      x += k1 * R[9] / 100;
      y += k1 * R[10] / 100;
      if (P[4] == 0) {
        x += k * (R[13] * s20 - R[18]) / 100;
        y += k * (R[14] * s21 - R[19]) / 100;
      } else {
        k = scale(R[24]);
        x += k * ((R[13] + R[22]) * s20 - R[18] - R[25]) / 100;
        y += k * ((R[14] + R[23]) * s21 - R[19] - R[26]) / 100;
      }
    }
    out[0] = x + k * R[18] * (100 - R[16]) / 10000;
    out[1] = y + k * R[19] * (100 - R[17]) / 10000;
    out[2] = k * R[16] / 100;
    out[3] = k * R[17] / 100;
  }

  const Variable* var = VarRecord(rVar);
  for (int k = 0; k < 4; ++k) {
    int64_t index = 31 + k;
    if (!var || index >= var->elementCount) continue;
    if (var->type == kVarInt || var->type == kVarReal)
      SetRealElement(rVar, index, out[k]);
    else
      ReportScriptError(kErrWrongKind, 1);  // and the next element is still written
  }
  return 0;
}
