// exprgen.h: type checking of expressions and their translation into the evaluator's stack
// bytecode. Each value gets the evaluation mode (the argument record's typeByte) that fits the
// kinds it involves: 1 integer, 2 real, 3 string with integer arithmetic, 4 string with real
// arithmetic; int(...) and real(...) around a whole value choose the arithmetic explicitly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ast.h"
#include "source.h"
#include "sysvars.h"

struct VarInfo {
  int number = 0;
  VType type = VType::Int;
  std::vector<int32_t> dims;  // empty for a scalar
  bool system = false;
  bool writable = true;       // system variables: the script may assign it
  std::string name;           // as written (system variables with '@')
  bool broken = false;        // its declaration had errors: uses are not checked against it
};

// Finds a variable by name (system: the name after '@'); nullptr when unknown.
using VarLookup = std::function<const VarInfo*(const std::string& name, bool system)>;
// The names a script can use (system: without '@'), for the hint of an unknown name.
using VarNames = std::function<std::vector<std::string>(bool system)>;
// Computes str(operand) in the given arithmetic into a string variable before the value that
// needs it and returns that variable's number, or -1 after reporting an error.
using StrHoist = std::function<int(const Expr& operand, bool realLane)>;

enum class RefMode {
  None,         // any value
  Ref,          // must name a variable or one element
  RefOrWhole,   // as Ref, or a whole variable written name[]
  Declaration,  // a variable whose subscripts are the dimension sizes of a declare command
};

struct ExprOptions {
  RefMode ref = RefMode::None;
  // 0: chosen from the value; 2: the engine evaluates it with real arithmetic whatever the
  // record says; 3: the engine evaluates it as a string with integer arithmetic.
  int forcedMode = 0;
};

struct CompiledValue {
  VType type = VType::Int;     // the kind of the value
  uint8_t mode = 1;            // typeByte
  std::vector<uint8_t> bytes;  // the expression bytecode
  const VarInfo* var = nullptr;  // set when the value is a plain variable reference
  bool whole = false;
  bool isConstant = false;     // a number known at compile time (in its mode, truncated)
  int64_t constant = 0;
};

struct ConstNumber {
  bool isReal = false;
  int64_t i = 0;
  double r = 0;
};

class ExprCompiler {
 public:
  ExprCompiler(const SourceFile& file, Diagnostics& diags, VarLookup lookup)
      : file_(file), diags_(diags), lookup_(std::move(lookup)) {}

  void SetNames(VarNames names) { names_ = std::move(names); }
  // Without a hoist, a str() of a number whose arithmetic differs from the string's must be a
  // constant (it is then converted here).
  void SetHoist(StrHoist hoist) { hoist_ = std::move(hoist); }

  // Checks and translates `e`. Returns false after reporting errors.
  bool Compile(const Expr& e, const ExprOptions& options, CompiledValue* out);
  // Checks `e` and gives its kind without translating it.
  bool KindOf(const Expr& e, VType* type);
  // str(operand) alone, computed with real (mode 4) or integer arithmetic (mode 3).
  bool CompileStr(const Expr& operand, bool realLane, CompiledValue* out);

  // The value of a numeric expression made of literals and operators, computed as the engine
  // computes it in integer (realLane false) or real arithmetic. False when not constant.
  static bool Constant(const Expr& e, bool realLane, ConstNumber* out);

  // A string literal's bytes as an M operation (Shift-JIS, escaped, with a free delimiter).
  // False after reporting an unconvertible character or a string over 4095 bytes.
  bool StringOp(const std::string& utf8, const std::vector<int>& offsets, int line, int offset,
                std::vector<uint8_t>* out);

 private:
  struct Info {
    VType type = VType::Int;
    bool hasReal = false;
    bool realUnsafe = false;  // %, &, |, ^ or ~ outside subscripts
    bool strCompare = false;  // == or != of two strings outside subscripts
    const Expr* unsafeAt = nullptr;   // the first integer-only operator
    const char* unsafeWhat = "";
    const Expr* compareAt = nullptr;  // the first comparison of strings
  };

  bool Analyze(const Expr& e, bool top, bool underMinus, const ExprOptions& options, Info* info);
  bool AnalyzeVariable(const Expr& e, bool top, const ExprOptions& options, Info* info);
  bool Emit(const Expr& e, bool inSubscript, std::vector<uint8_t>* out);
  bool EmitStr(const Expr& e, bool inSubscript, std::vector<uint8_t>* out);
  bool Translate(const Expr& e, int mode, bool stringValue, CompiledValue* out);
  void Error(const Expr& e, const std::string& message);
  void Push(int count);

  const SourceFile& file_;
  Diagnostics& diags_;
  VarLookup lookup_;
  VarNames names_;
  StrHoist hoist_;
  int mode_ = 1;
  // The value is a string whose arithmetic was not chosen with int(...)/real(...): each str()
  // in it converts its number in the number's own arithmetic.
  bool ownLanes_ = false;
  int depth_ = 0, maxDepth_ = 0, strings_ = 0, nesting_ = 0;
};

void AppendOp(std::vector<uint8_t>* out, char opcode, const void* payload, size_t length);
void AppendIntLiteral(std::vector<uint8_t>* out, int64_t value);
