// exprgen.cpp: expression checking and bytecode. Each operation is an opcode byte, a 16-bit
// payload length and the payload. The checks keep away from the evaluator's corner cases:
// strings and numbers never meet in one operator, and the operators that only make sense in
// integer arithmetic are refused in a value computed with real arithmetic.
#include "exprgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "core/text_bytes.h"

namespace {

// The limits on stack, strings and nesting are checked against counters kept while bytecode is
// emitted, the other two against sizes directly. The error messages spell out 8, 128, 1023, 1024
// and 4095 as literal text, so a changed limit needs its message changed too.
constexpr int kMaxStack = 1024;
constexpr int kMaxStrings = 1023;
constexpr int kMaxNesting = 128;
constexpr int kMaxSubscripts = 8;
constexpr size_t kMaxStringBytes = 4095;

bool IsComparison(const std::string& op) {
  return op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
}

// The source spelling and the opcode can cross over: "&" becomes 'A' while "&&" becomes '&'. An
// operator missing from the table yields 0, which Emit would append unchecked, so a new binary
// operator needs an entry here.
char Opcode(const std::string& op) {
  static const struct {
    const char* op;
    char code;
  } kCodes[] = {{"+", '+'},  {"-", '-'},  {"*", '*'},  {"/", '/'}, {"%", '%'}, {"==", '='},
                {"!=", '!'}, {">", '>'},  {"<", '<'},  {">=", 'Z'}, {"<=", 'S'}, {"&", 'A'},
                {"|", 'O'},  {"^", '^'},  {"&&", '&'}, {"||", '|'}};
  for (const auto& c : kCodes)
    if (op == c.op) return c.code;
  return 0;
}

// Callers do the arithmetic in uint64_t, where overflow wraps modulo 2^64, and convert back here.
// The same sum on int64_t would be undefined behaviour; this way the largest int64 plus 1 gives
// the smallest.
int64_t Wrap(uint64_t v) { return int64_t(v); }

bool ToInt64(double d, int64_t* out) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return false;
  *out = int64_t(d);  // truncates toward zero
  return true;
}

// The comparisons and logical operators, alike in both lanes: 1 or 0 into *r. False for any other
// operator.
template <typename T>
bool CompareOrLogic(const std::string& op, T x, T y, T* r) {
  if (op == "==") *r = x == y;
  else if (op == "!=") *r = x != y;
  else if (op == "<") *r = x < y;
  else if (op == ">") *r = x > y;
  else if (op == "<=") *r = x <= y;
  else if (op == ">=") *r = x >= y;
  else if (op == "&&") *r = x != 0 && y != 0;
  else if (op == "||") *r = x != 0 || y != 0;
  else return false;
  return true;
}

}  // namespace

// The length must fit in 16 bits. The longest payload built here is a 4095-byte string with each
// byte escaped plus two delimiters, 8192 bytes. A null payload is fine with length 0, as the plain
// operators use it.
void AppendOp(std::vector<uint8_t>* out, char opcode, const void* payload, size_t length) {
  out->push_back(uint8_t(opcode));
  AppendLe16(out, uint16_t(length));
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  out->insert(out->end(), p, p + length);
}

void AppendIntLiteral(std::vector<uint8_t>* out, int64_t v) {
  uint8_t b[8];
  // All eight bytes are stored low byte first, so a shorter form is just a prefix of them. 200 is
  // too big for 'B' and becomes 'W', length 2, bytes C8 00; -1 becomes 'B' with the single byte
  // FF.
  StoreLe(b, v);
  if (v >= -128 && v <= 127)
    AppendOp(out, 'B', b, 1);
  else if (v >= -32768 && v <= 32767)
    AppendOp(out, 'W', b, 2);
  else if (v >= INT32_MIN && v <= INT32_MAX)
    AppendOp(out, 'I', b, 4);
  else
    AppendOp(out, 'L', b, 8);
}

void ExprCompiler::Error(const Expr& e, const std::string& message) {
  diags_.Error(file_, e.line, e.offset, message);
}

// Sets the type and hasReal from the variable itself, then checks the brackets against its
// dimensions. A failure return means an error has already been reported, so callers just pass it
// up.
bool ExprCompiler::AnalyzeVariable(const Expr& e, bool top, const ExprOptions& options,
                                   Info* info) {
  bool system = e.kind == ExprKind::SysVar;
  std::string shown = system ? "@" + e.text : e.text;
  const VarInfo* v = lookup_(e.text, system);
  if (!v) {
    NameMatch near;
    if (names_) near = ClosestName(e.text, names_(system), false);
    // The candidate names come without '@', so it is put back before the name is shown. A negative
    // distance means there is no suggestion to decorate.
    if (system && near.distance >= 0) near.name = "@" + near.name;
    std::string hint = DidYouMean(near);
    if (hint.empty() && !system) hint = " (declare it with int, real or str)";
    Error(e, "unknown " + std::string(system ? "system " : "") + "variable '" + shown + "'" + hint);
    return false;
  }
  info->type = v->type;
  info->hasReal = v->type == VType::Real;
  bool declaration = top && options.ref == RefMode::Declaration;
  if (e.whole) {
    if (!(top && options.ref == RefMode::RefOrWhole)) {
      Error(e, "'" + shown + "[]' names the whole variable; only a few command arguments take one");
      return false;
    }
    return true;
  }
  // In a declaration the brackets hold sizes, not positions, so neither the count nor the values
  // are compared with the dimensions already recorded.
  if (declaration) {
    if (e.operands.size() > size_t(kMaxSubscripts)) {
      Error(e, "a variable has at most 8 dimensions");
      return false;
    }
  } else if (v->broken) {
    // Already reported at the declaration.
  } else if (!e.hasBrackets && !v->dims.empty()) {
    Error(e, "'" + shown + "' is an array; give its subscripts, as in " + shown + "[0]");
    return false;
  } else if (e.hasBrackets && v->dims.empty()) {
    Error(e, "'" + shown + "' is not an array and takes no subscripts");
    return false;
  } else if (e.hasBrackets && e.operands.size() != v->dims.size()) {
    Error(e, "'" + shown + "' has " + std::to_string(v->dims.size()) + " dimension" +
                 (v->dims.size() == 1 ? "" : "s") + " but " + std::to_string(e.operands.size()) +
                 " subscript" + (e.operands.size() == 1 ? " is" : "s are") + " given");
    return false;
  }
  bool ok = true;
  for (size_t k = 0; k < e.operands.size(); ++k) {
    const Expr& sub = *e.operands[k];
    // The facts about a subscript are dropped after the type check and not merged into *info,
    // because subscripts are computed in integer arithmetic. So a[i % 2] is allowed inside a real
    // value, and a real number in a subscript does not turn the whole value real.
    Info si;
    if (!Analyze(sub, false, false, options, &si)) {
      ok = false;
      // The loop goes on after a bad subscript so that errors in the later ones are reported in
      // the same run.
      continue;
    }
    if (si.type == VType::Str) {
      Error(sub, "a subscript must be a number, not a string");
      ok = false;
      continue;
    }
    ConstNumber c;
    // A subscript known at compile time is range-checked in integer arithmetic: with a dimension
    // of 3, index 3 is refused as outside 0..2, and 2.9 counts as 2. Other subscripts pass
    // unchecked here.
    if (!declaration && !v->broken && Constant(sub, false, &c) && k < v->dims.size() &&
        (c.i < 0 || c.i >= v->dims[k])) {
      Error(sub, "subscript " + std::to_string(c.i) + " is outside 0.." +
                     std::to_string(v->dims[k] - 1) + " of '" + shown + "'");
      ok = false;
    }
  }
  return ok;
}

// Works bottom-up and expects a default-constructed *info, since the literal cases set just the
// fields they change. `top` is true only for the outermost expression handed in by Compile or
// KindOf. The kind of the result and hasReal are separate facts: 1.5 > 1 is of type Int, yet
// hasReal makes its arithmetic real.
bool ExprCompiler::Analyze(const Expr& e, bool top, bool underMinus, const ExprOptions& options,
                           Info* info) {
  switch (e.kind) {
    case ExprKind::Int:
      // The magnitude 9223372036854775808 fits in 64 bits only as a negative number, so such a
      // literal is accepted only directly under a unary minus.
      if (e.needsMinus && !underMinus) {
        Error(e, "number does not fit in 64 bits");
        return false;
      }
      info->type = VType::Int;
      return true;
    case ExprKind::Real:
      info->type = VType::Real;
      info->hasReal = true;
      return true;
    case ExprKind::Str:
      info->type = VType::Str;
      return true;
    case ExprKind::Var:
    case ExprKind::SysVar:
      return AnalyzeVariable(e, top, options, info);
    case ExprKind::Unary: {
      Info a;
      if (!Analyze(*e.operands[0], false, e.text == "-", options, &a)) return false;
      if (a.type == VType::Str) {
        Error(e, "'" + e.text + "' needs a number, not a string");
        return false;
      }
      *info = a;
      // Only the kind changes; hasReal stays, so the operand of '!' keeps its real arithmetic.
      if (e.text == "!") info->type = VType::Int;
      if (e.text == "~" && !info->realUnsafe) {
        info->realUnsafe = true;
        info->unsafeAt = &e;
        info->unsafeWhat = "'~'";
      }
      return true;
    }
    case ExprKind::Binary: {
      Info a, b;
      // Both sides are analyzed before either failure is acted on, so one run reports the errors
      // of both.
      bool okA = Analyze(*e.operands[0], false, false, options, &a);
      bool okB = Analyze(*e.operands[1], false, false, options, &b);
      if (!okA || !okB) return false;
      const std::string& op = e.text;
      info->hasReal = a.hasReal || b.hasReal;
      info->realUnsafe = a.realUnsafe || b.realUnsafe;
      // The left operand's position wins, so the later error points to the leftmost offender. An
      // operator records itself further down only when neither side has recorded one.
      info->unsafeAt = a.realUnsafe ? a.unsafeAt : b.unsafeAt;
      info->unsafeWhat = a.realUnsafe ? a.unsafeWhat : b.unsafeWhat;
      info->strCompare = a.strCompare || b.strCompare;
      info->compareAt = a.strCompare ? a.compareAt : b.compareAt;
      bool strA = a.type == VType::Str, strB = b.type == VType::Str;
      // Mixed operands get the conversion advice just for the operators that exist for both kinds.
      // For the rest, such as "a" * 2, the plainer message below applies.
      if (strA != strB && (op == "+" || op == "==" || op == "!=")) {
        Error(e, std::string("'") + op + "' cannot combine a string with a number; convert the " +
                     "number with str(...) or the string with val(...)");
        return false;
      }
      if (strA && strB) {
        if (op == "+") {
          info->type = VType::Str;
          return true;
        }
        if (op == "==" || op == "!=") {
          info->type = VType::Int;
          if (!info->strCompare) info->compareAt = &e;
          info->strCompare = true;
          return true;
        }
        Error(e, IsComparison(op) ? "strings can only be compared with '==' and '!='"
                                  : "'" + op + "' needs numbers, not strings");
        return false;
      }
      if (strA || strB) {
        Error(e, "'" + op + "' needs numbers, not strings");
        return false;
      }
      if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%")
        info->type = (a.type == VType::Real || b.type == VType::Real) ? VType::Real : VType::Int;
      else
        info->type = VType::Int;
      if ((op == "%" || op == "&" || op == "|" || op == "^") && !info->realUnsafe) {
        info->realUnsafe = true;
        info->unsafeAt = &e;
        info->unsafeWhat = op == "%" ? "'%'" : op == "&" ? "'&'" : op == "|" ? "'|'" : "'^'";
      }
      return true;
    }
    case ExprKind::Func: {
      const std::string& f = e.text;
      // int(...) and real(...) set the mode of the complete bytecode and emit no operation of
      // their own, so they would have no effect on a part of a value.
      if ((f == "int" || f == "real") && !top) {
        Error(e, f + "(...) chooses the arithmetic of a whole value; write it around the whole "
                     "value, not inside it");
        return false;
      }
      Info a;
      if (!Analyze(*e.operands[0], false, false, options, &a)) return false;
      // Copying the operand's facts keeps hasReal: "x" + str(1.5) is a string whose value still
      // needs real arithmetic.
      if (f == "str") {
        if (a.type == VType::Str) {
          Error(e, "str(...) converts a number; this is already a string");
          return false;
        }
        *info = a;
        info->type = VType::Str;
        return true;
      }
      if (f == "val") {
        if (a.type != VType::Str) {
          Error(e, "val(...) converts a string; this is already a number");
          return false;
        }
        *info = a;
        info->type = VType::Int;
        return true;
      }
      *info = a;
      // Around a string the kind stays Str; the function then only picks between the two string
      // modes in Compile.
      if (a.type != VType::Str) info->type = f == "real" ? VType::Real : VType::Int;
      return true;
    }
  }
  return false;
}

// Folds in the requested arithmetic from the leaves up, so 7 / 2 is 3.5 in the real lane and 3 in
// the integer lane. Real literals are truncated before use in the integer lane: 2.9 + 2.9 gives 4.
// Strings, variables, str() and val() are not constant.
bool ExprCompiler::Constant(const Expr& e, bool realLane, ConstNumber* out) {
  auto number = [&](int64_t i, double r, bool isReal) {
    if (realLane) {
      out->isReal = true;
      out->r = isReal ? r : double(i);
      return true;
    }
    out->isReal = false;
    if (isReal) return ToInt64(r, &out->i);
    out->i = i;
    return true;
  };
  switch (e.kind) {
    case ExprKind::Int: return number(e.intValue, 0, false);
    case ExprKind::Real: return number(0, e.realValue, true);
    case ExprKind::Func: {
      if (e.text != "int" && e.text != "real") return false;
      ConstNumber a;
      // The operand is folded in the function's own arithmetic and converted to the requested lane
      // afterwards: real(7 / 2) asked for as an integer is 3.5 first, then 3.
      if (!Constant(*e.operands[0], e.text == "real", &a)) return false;
      return a.isReal ? number(0, a.r, true) : number(a.i, 0, false);
    }
    case ExprKind::Unary: {
      ConstNumber a;
      if (!Constant(*e.operands[0], realLane, &a)) return false;
      *out = a;
      if (e.text == "-") {
        if (a.isReal) out->r = -a.r;
        else out->i = Wrap(0 - uint64_t(a.i));
      } else if (e.text == "!") {
        if (a.isReal) out->r = a.r == 0 ? 1.0 : 0.0;
        else out->i = a.i == 0;
      } else if (e.text == "~") {
        if (a.isReal) return false;
        out->i = ~a.i;
      }
      return true;
    }
    case ExprKind::Binary: {
      ConstNumber a, b;
      if (!Constant(*e.operands[0], realLane, &a) || !Constant(*e.operands[1], realLane, &b))
        return false;
      const std::string& op = e.text;
      out->isReal = realLane;
      if (realLane) {
        double x = a.r, y = b.r, r = 0;
        // Division by zero yields 0 in both lanes instead of an infinity or a trap.
        if (op == "+") r = x + y;
        else if (op == "-") r = x - y;
        else if (op == "*") r = x * y;
        else if (op == "/") r = y == 0 ? 0 : x / y;
        else if (!CompareOrLogic(op, x, y, &r)) return false;  // %, &, |, ^: integers only
        out->r = r;
        return true;
      }
      int64_t x = a.i, y = b.i, r = 0;
      // Dividing the smallest int64 by -1 overflows, which is undefined in C++, so a divisor of -1
      // is handled as a wrapped negation and its remainder as 0. Other divisions truncate toward
      // zero: -7 / 2 is -3 and -7 % 2 is -1.
      if (op == "+") r = Wrap(uint64_t(x) + uint64_t(y));
      else if (op == "-") r = Wrap(uint64_t(x) - uint64_t(y));
      else if (op == "*") r = Wrap(uint64_t(x) * uint64_t(y));
      else if (op == "/") r = y == 0 ? 0 : (y == -1 ? Wrap(0 - uint64_t(x)) : x / y);
      else if (op == "%") r = (y == 0 || y == -1) ? 0 : x % y;
      else if (op == "&") r = x & y;
      else if (op == "|") r = x | y;
      else if (op == "^") r = x ^ y;
      else if (!CompareOrLogic(op, x, y, &r)) return false;
      out->i = r;
      return true;
    }
    default: return false;
  }
}

// Mirrors the evaluator's stack while code is emitted; a negative count stands for entries
// consumed. 1 + 2 * 3 pushes three numbers before its first operator, so maxDepth_ reaches 3
// though one entry remains.
void ExprCompiler::Push(int count) {
  depth_ += count;
  if (depth_ > maxDepth_) maxDepth_ = depth_;
}

bool ExprCompiler::StringOp(const std::string& utf8, const std::vector<int>& offsets, int line,
                            int offset, std::vector<uint8_t>* out) {
  std::string sjis;
  size_t bad = 0;
  if (!ToSjis(utf8, &sjis, &bad)) {
    // `bad` is a byte index into the UTF-8 text and `offsets` maps it to a place in the source.
    // Text made by the compiler comes with no offsets and falls back to the position of the
    // expression.
    int at = bad < offsets.size() ? offsets[bad] : offset;
    // UTF-8 continuation bytes have the top bits 10, so n grows to cover the complete character
    // and the message does not quote half of it.
    size_t n = 1;
    while (bad + n < utf8.size() && (uint8_t(utf8[bad + n]) & 0xC0) == 0x80) ++n;
    diags_.Error(file_, line, at,
                 "character '" + utf8.substr(bad, n) + "' has no Shift-JIS form");
    return false;
  }
  if (sjis.find('\0') != std::string::npos) {
    diags_.Error(file_, line, offset, "a string cannot hold the character 0");
    return false;
  }
  // The limit applies to the Shift-JIS bytes before escaping, since that is the value's real
  // length: 4095 backslashes pass although they take 8190 bytes in the payload.
  if (sjis.size() > kMaxStringBytes) {
    diags_.Error(file_, line, offset,
                 "string of " + std::to_string(sjis.size()) +
                     " bytes is longer than the 4095 bytes a string value can hold");
    return false;
  }
  std::string body;
  bool used[128] = {};
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t b = uint8_t(sjis[i]);
    // The second byte of a pair can equal a backslash, as in 95 5C. Escaping it would insert a
    // byte and corrupt the character, so pairs are copied whole.
    if (IsSjisLeadByte(b) && i + 1 < sjis.size()) {
      body.push_back(char(b));
      body.push_back(sjis[++i]);  // the evaluator copies the second byte unexamined
      continue;
    }
    if (b == '\\') body += "\\\\";
    else if (b == '\n') body += "\\n";
    else if (b == '\t') body += "\\t";
    else body.push_back(char(b));
  }
  // The scan reads the escaped body, not the original text, because escaping adds backslashes and
  // the letters n and t. Second bytes of pairs are skipped here too, as they cannot end the text.
  for (size_t i = 0; i < body.size(); ++i) {
    uint8_t b = uint8_t(body[i]);
    if (IsSjisLeadByte(b)) {
      ++i;
      continue;
    }
    if (b < 128) used[b] = true;
  }
  // The delimiter ends the text wherever it appears, so it must be a byte the text lacks.
  static const char kDelimiters[] = "\"'|`$#~^!%&*+,-./:;<=>?@_";
  char delimiter = 0;
  // The first free candidate wins: a plain word gets a double quote, and text containing a double
  // quote gets a single one. Control characters 1 to 31 are tried only when all the printable
  // candidates are taken.
  for (const char* d = kDelimiters; *d && !delimiter; ++d)
    if (!used[uint8_t(*d)]) delimiter = *d;
  for (int c = 1; c < 32 && !delimiter; ++c)
    if (!used[c]) delimiter = char(c);
  if (!delimiter) {
    diags_.Error(file_, line, offset, "string uses every character that could enclose it");
    return false;
  }
  std::string payload = delimiter + body + delimiter;
  AppendOp(out, 'M', payload.data(), payload.size());
  return true;
}

// Writes operands before their operator, so 1 + 2 becomes B 1, B 2, '+'. It relies on Analyze
// having accepted the expression: variables are looked up without a null test and operand kinds
// are not checked again. Each append needs its matching Push, or the stack limit in Translate is
// judged on a wrong depth.
bool ExprCompiler::Emit(const Expr& e, bool inSubscript, std::vector<uint8_t>* out) {
  switch (e.kind) {
    case ExprKind::Int:
      AppendIntLiteral(out, e.intValue);
      Push(1);
      return true;
    case ExprKind::Real: {
      uint8_t b[8];
      StoreLe(b, e.realValue);
      AppendOp(out, 'F', b, 8);
      Push(1);
      return true;
    }
    case ExprKind::Str:
      Push(1);
      ++strings_;
      return StringOp(e.text, e.textOffsets, e.line, e.offset, out);
    case ExprKind::Var:
    case ExprKind::SysVar: {
      const VarInfo* v = lookup_(e.text, e.kind == ExprKind::SysVar);
      uint8_t payload[3] = {uint8_t(v->system ? '@' : '$')};
      StoreLe16(payload + 1, uint16_t(v->number));
      if (v->type == VType::Str) ++strings_;
      if (e.whole) {
        AppendOp(out, 'v', payload, 3);
        Push(1);
        return true;
      }
      if (!e.hasBrackets) {
        AppendOp(out, 'H', payload, 3);
        Push(1);
        return true;
      }
      // An element reference brackets its subscripts: a[1,2] becomes V, B 1, ',', B 2, ')'. The
      // entry counted for V remains as the element, and the closing step drops the two subscripts,
      // so the depth goes 1, 2, 3 and back to 1.
      AppendOp(out, 'V', payload, 3);
      Push(1);
      // Counts references still open, as in a[b[c[0]]], not references in total. An error return
      // leaves the counter raised, which is harmless because Translate resets it for the next
      // value.
      if (++nesting_ > kMaxNesting) {
        Error(e, "element references are nested more than 128 deep");
        return false;
      }
      for (size_t k = 0; k < e.operands.size(); ++k) {
        if (k > 0) AppendOp(out, ',', nullptr, 0);
        if (!Emit(*e.operands[k], true, out)) return false;
      }
      AppendOp(out, ')', nullptr, 0);
      Push(-int(e.operands.size()));
      --nesting_;
      return true;
    }
    case ExprKind::Unary: {
      const Expr& a = *e.operands[0];
      // The sign is folded into the literal, so -5 is the single operation B with byte FB instead
      // of a push and a negation.
      if (e.text == "-" && a.kind == ExprKind::Int) {  // a negative literal
        AppendIntLiteral(out, Wrap(0 - uint64_t(a.intValue)));
        Push(1);
        return true;
      }
      if (e.text == "-" && a.kind == ExprKind::Real) {
        double v = -a.realValue;
        uint8_t b[8];
        StoreLe(b, v);
        AppendOp(out, 'F', b, 8);
        Push(1);
        return true;
      }
      if (!Emit(a, inSubscript, out)) return false;
      if (e.text == "-") {
        AppendOp(out, 'R', nullptr, 0);
      } else if (e.text == "!") {  // x == 0
        // The helper literal takes one more stack entry for a moment, so it is counted before the
        // operator removes it: !x peaks at 2.
        AppendIntLiteral(out, 0);
        Push(1);
        AppendOp(out, '=', nullptr, 0);
        Push(-1);
      } else if (e.text == "~") {  // x ^ -1
        AppendIntLiteral(out, -1);
        Push(1);
        AppendOp(out, '^', nullptr, 0);
        Push(-1);
      }
      return true;
    }
    case ExprKind::Binary:
      if (!Emit(*e.operands[0], inSubscript, out)) return false;
      if (!Emit(*e.operands[1], inSubscript, out)) return false;
      AppendOp(out, Opcode(e.text), nullptr, 0);
      Push(-1);
      return true;
    case ExprKind::Func:
      if (e.text == "str") return EmitStr(e, inSubscript, out);
      // int(...) and real(...) add nothing after their operand, since the mode carries their
      // effect. val(...) replaces the string on the stack by a number, so the depth does not
      // change.
      if (!Emit(*e.operands[0], inSubscript, out)) return false;
      if (e.text == "val") {
        AppendOp(out, 'i', nullptr, 0);
      }
      return true;
  }
  return false;
}

// str(x) shows an integer in decimal and a real with six decimals. The evaluator converts in
// the arithmetic of the whole value, so a str() whose number has the other arithmetic is
// converted apart: a constant here, else into a string variable just before (the hoist).
bool ExprCompiler::EmitStr(const Expr& e, bool inSubscript, std::vector<uint8_t>* out) {
  const Expr& operand = *e.operands[0];
  Info info;
  // Even modes are the real ones, but inside a subscript the arithmetic is integer whatever the
  // mode.
  bool realLane = mode_ % 2 == 0 && !inSubscript;
  // The conversion happens in place when the number's own arithmetic matches the surrounding one,
  // or when each str() is not to have its own. In "a" + str(1) + str(2.5) the mode is 4, so
  // str(2.5) stays in place while str(1) is converted apart and shows "1", not "1.000000".
  if (!ownLanes_ || inSubscript || !Analyze(operand, false, false, ExprOptions(), &info) ||
      info.hasReal == realLane) {
    if (!Emit(operand, inSubscript, out)) return false;
    AppendOp(out, 's', nullptr, 0);
    ++strings_;
    return true;
  }
  Push(1);
  ++strings_;
  ConstNumber c;
  if (Constant(operand, info.hasReal, &c)) {
    // The largest double printed with %f has 309 digits before the point; with a sign, the point
    // and six decimals that is 317 characters, so the buffer holds any finite value.
    char text[400];
    int n = c.isReal ? snprintf(text, sizeof text, "%f", c.r)
                     : snprintf(text, sizeof text, "%lld", static_cast<long long>(c.i));
    std::string shown(text, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof text - 1));
    return StringOp(shown, std::vector<int>(), e.line, e.offset, out);
  }
  if (!hoist_) {
    Error(e, "this string is computed with integer arithmetic; real numbers in it would be cut "
             "to integers (convert them to a string elsewhere)");
    return false;
  }
  // A negative result means the callback has already reported the error. The callback must not
  // compile with this same object, because Translate would overwrite the mode and counters that
  // the value in progress still uses.
  int number = hoist_(operand, info.hasReal);
  if (number < 0) return false;
  uint8_t payload[3] = {uint8_t('$')};
  StoreLe16(payload + 1, uint16_t(number));
  AppendOp(out, 'H', payload, 3);
  return true;
}

// The order matters: Analyze settles the kinds, the mode is chosen from them, and only then can
// operators be judged against that mode before Translate emits anything.
bool ExprCompiler::Compile(const Expr& e, const ExprOptions& options, CompiledValue* out) {
  *out = CompiledValue();
  if (options.ref != RefMode::None && e.kind != ExprKind::Var && e.kind != ExprKind::SysVar) {
    Error(e, "this must name a variable");
    return false;
  }
  Info info;
  if (!Analyze(e, true, false, options, &info)) return false;
  out->type = info.type;

  int mode;
  bool isStr = info.type == VType::Str;
  bool forcedByFunc = e.kind == ExprKind::Func && (e.text == "int" || e.text == "real");
  // A mode forced by the engine takes precedence over int(...) and real(...), which in turn take
  // precedence over the choice from the operands.
  if (options.forcedMode == 2) {
    mode = 2;
  } else if (options.forcedMode == 3) {
    mode = 3;  // a str() of a real in it is converted on its own (EmitStr)
  } else if (forcedByFunc) {
    bool real = e.text == "real";
    mode = isStr ? (real ? 4 : 3) : (real ? 2 : 1);
  } else {
    // The kind picks the pair and hasReal the member: "x" + str(1.5) gets 4, and 1.5 > 1 gets 2
    // although its result is an integer.
    mode = isStr ? (info.hasReal ? 4 : 3) : (info.hasReal ? 2 : 1);
  }
  if (forcedByFunc && options.forcedMode == 2 && e.text == "int") {
    Error(e, "this value is always computed with real arithmetic; int(...) cannot change that");
    return false;
  }
  // This waits until the mode is known, since the same operator may be fine: with a real x, int(x
  // % 2) has mode 1 and passes, while a bare x % 2 has mode 2 and is refused.
  if (mode % 2 == 0 && info.realUnsafe) {
    Error(*info.unsafeAt, std::string(info.unsafeWhat) +
                              " works on integers only, but this value is computed with real "
                              "arithmetic; compute it in an integer variable first");
    return false;
  }
  if (mode % 2 == 0 && info.strCompare) {
    Error(*info.compareAt, "comparing strings cannot be mixed with real arithmetic in one value; "
                          "compare them in an integer variable first");
    return false;
  }
  if (e.kind == ExprKind::Var || e.kind == ExprKind::SysVar) {
    out->var = lookup_(e.text, e.kind == ExprKind::SysVar);
    out->whole = e.whole;
  }
  // An explicit int(...) or real(...) around a string applies to each str() in it, so separate
  // conversion is switched off then.
  return Translate(e, mode, isStr && !forcedByFunc, out);
}

// The default options apply, so int(...) and real(...) are accepted at the outside but a whole
// variable written name[] is reported as an error.
bool ExprCompiler::KindOf(const Expr& e, VType* type) {
  Info info;
  if (!Analyze(e, true, false, ExprOptions(), &info)) return false;
  *type = info.type;
  return true;
}

bool ExprCompiler::CompileStr(const Expr& operand, bool realLane, CompiledValue* out) {
  *out = CompiledValue();
  // Set before Translate, which reads the type to decide whether to record a numeric constant. The
  // operand is a number, but the finished value is a string and must not be marked constant.
  out->type = VType::Str;
  Info info;
  if (!Analyze(operand, false, false, ExprOptions(), &info)) return false;
  if (info.type == VType::Str) {
    Error(operand, "str(...) converts a number; this is already a string");
    return false;
  }
  if (realLane && info.realUnsafe) {
    Error(*info.unsafeAt, std::string(info.unsafeWhat) +
                              " works on integers only, but this value is computed with real "
                              "arithmetic; compute it in an integer variable first");
    return false;
  }
  if (!Translate(operand, realLane ? 4 : 3, true, out)) return false;
  // The conversion goes after the operand's code and turns its result, the one entry left on the
  // stack, into the string.
  AppendOp(&out->bytes, 's', nullptr, 0);
  return true;
}

// The bytecode of a checked value in `mode`, with the stack and string limits of the evaluator.
bool ExprCompiler::Translate(const Expr& e, int mode, bool ownLanes, CompiledValue* out) {
  bool isStr = out->type == VType::Str;
  mode_ = mode;
  ownLanes_ = ownLanes;
  // One compiler object serves many values, so the counters start again for each.
  depth_ = maxDepth_ = strings_ = nesting_ = 0;
  if (!Emit(e, false, &out->bytes)) return false;
  // Checked after emission, when the peak is known. On failure out->bytes may already hold code,
  // so callers must not use it after a false return.
  if (maxDepth_ > kMaxStack) {
    Error(e, "value is too complex (it needs more than 1024 stack entries)");
    return false;
  }
  if (strings_ > kMaxStrings) {
    Error(e, "value makes more than 1023 strings");
    return false;
  }
  out->mode = uint8_t(mode);
  if (!isStr) {
    ConstNumber c;
    if (Constant(e, mode % 2 == 0, &c)) {
      // A real constant is stored truncated: 7 / 2 in mode 2 is 3.5 and is recorded as 3. One
      // beyond the int64 range, such as 1e30, leaves isConstant false, but the value still
      // compiles.
      out->isConstant = c.isReal ? ToInt64(c.r, &out->constant) : (out->constant = c.i, true);
    }
  }
  return true;
}
