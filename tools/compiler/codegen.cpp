// codegen.cpp: statements to instructions. Control flow becomes the block and loop commands
// with their targets filled in: an if is BlockIf .. (BlockElse BlockElseIf ..)* BlockEnd, a while
// is a BlockIf whose body ends in BlockRestart, a counted loop is LoopStart .. LoopEnd. Text lines
// become TextAppend and TextValue instructions followed by TextWait at the end of the page.
#include "codegen.h"

#include <algorithm>

#include "parser.h"
#include "vm/command_catalog.h"

namespace {

constexpr int kMaxDepth = 63;        // open blocks (or loops) a thread can hold
// Variable numbers have to fit in 16 bits: HoistStr writes them as two bytes and InitialValue
// keeps them as uint16_t.
constexpr int kMaxVarNumber = 65535;
// Caps one dimension as well as the product of all of them. As both factors are at most 4000000
// when Declare multiplies, the product stays below about 1.6e13 and cannot overflow int64_t.
constexpr int64_t kMaxElements = 4000000;
// Also keeps record ids apart: Call starts its integer, real and string slots at 1, 11 and 21, so
// an eleventh value would run into the ids of the next kind.
constexpr int kMaxParams = 10;

// The position in the table is the operator code stored in a record, so the order matters: Assign
// lets strings use codes 0 and 1 only, and Argument refuses codes above 4 ("%=" is 5).
int AssignOpCode(const std::string& op) {
  static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
  for (int k = 0; k < 9; ++k)
    if (op == kOps[k]) return k;
  return -1;
}

// A word other than "real" or "str" counts as int.
VType TypeOf(const std::string& word) {
  return word == "real" ? VType::Real : word == "str" ? VType::Str : VType::Int;
}

// Walks the whole tree, subscripts and function arguments included, since they all sit in
// operands. Declare uses it to refuse an initial value that reads a variable before trying to
// compile it.
bool HasVariables(const Expr& e) {
  if (e.kind == ExprKind::Var || e.kind == ExprKind::SysVar) return true;
  for (const ExprPtr& o : e.operands)
    if (HasVariables(*o)) return true;
  return false;
}

std::string Where(const SourceFile* file, int line) {
  return file->displayPath + ":" + std::to_string(line);
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// One script's statements to one program.

class ProgramBuilder {
 public:
  // The callbacks capture this and unit_.program, so names are resolved as this script sees them.
  // Because they hold the address of the builder, it must stay where it was constructed; Run
  // builds it as a temporary and calls Build on the spot.
  ProgramBuilder(CodeGenerator& gen, const ScriptUnit& unit, Program* program)
      : gen_(gen),
        unit_(unit),
        file_(*unit.file),
        program_(program),
        exprs_(*unit.file, gen.diags_,
               [this](const std::string& name, bool system) {
                 return gen_.Lookup(unit_.program, name, system);
               }) {
    exprs_.SetNames([this](bool system) { return gen_.VisibleNames(unit_.program, system); });
    exprs_.SetHoist([this](const Expr& e, bool realLane) { return HoistStr(e, realLane); });
  }

  // Consecutive text lines form one page, and a statement of another kind, a blank line included,
  // ends it before its own code is emitted. "> a", "> b" and an empty line thus give TextAppend,
  // TextTarget, TextAppend, TextWait. The last page is closed after the loop, as no statement
  // follows it.
  void Build() {
    for (const StmtPtr& s : unit_.statements) {
      if (s->kind != StmtKind::Text) ClosePage();
      Statement(*s);
    }
    ClosePage();
    // Goes from the innermost open block outwards, reporting each at the line that opened it.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
      Error(it->line, it->offset, "'" + std::string(OpenWord(it->kind)) +
                                      "' is not closed with 'end'");
    // An empty file has no lines, but the final Return still needs a line number, so 1 is the
    // least.
    int last = std::max<int>(1, int(file_.lines.size()));
    Emit(SlotReturn, last);  // the end of a script returns (or ends its thread)
  }

 private:
  // One entry per if, while or loop whose 'end' has not been reached; the innermost is at the back
  // of open_. It keeps instruction indexes, not pointers, because the code vector may move while
  // the body is emitted.
  struct Open {
    StmtKind kind;  // If, While or Loop
    int line, offset;
    int openIndex;           // the BlockIf or LoopStart
    // Set by Push for an if alone; it stays -1 for while and loop, and returns to -1 once 'else'
    // has used up the last open target.
    int branch = -1;         // the BlockIf/BlockElseIf whose "next" target is still open
    int branchRecord = 1;    // which record of `branch` holds that target
    bool sawElse = false;
  };

  CodeGenerator& gen_;
  const ScriptUnit& unit_;
  const SourceFile& file_;
  Program* program_;
  ExprCompiler exprs_;
  std::vector<Open> open_;
  bool pageOpen_ = false;
  int pageLine_ = 0;
  int pageCount_ = 0;
  // Statement sets it back to zero, so the hidden strings are shared between statements while two
  // conversions within one statement get different ones.
  int tempsUsed_ = 0;  // hidden string variables used by the current statement

  static const char* OpenWord(StmtKind k) {
    return k == StmtKind::If ? "if" : k == StmtKind::While ? "while" : "loop";
  }

  void Error(int line, int offset, const std::string& message) {
    gen_.diags_.Error(file_, line, offset, message);
  }
  void Error(const Expr& e, const std::string& message) { Error(e.line, e.offset, message); }

  // Returns the index, not a reference, since a later push_back can reallocate the code vector.
  // Callers add records through At(index) afterwards.
  int Emit(uint8_t slot, int line) {
    Instruction in;
    in.slot = slot;
    in.line = line;
    program_->code.push_back(std::move(in));
    return int(program_->code.size() - 1);
  }
  // The reference holds only until the next Emit.
  Instruction& At(int index) { return program_->code[size_t(index)]; }

  // The type field of a record carries the evaluation mode of the value, not its VType. An op of 0
  // stands for "=".
  static Record MakeRecord(uint8_t id, const CompiledValue& v, uint8_t op = 0) {
    Record r;
    r.id = id;
    r.type = v.mode;
    r.op = op;
    r.expr = v.bytes;
    return r;
  }
  void AddValue(int index, uint8_t id, const CompiledValue& v, uint8_t op = 0) {
    At(index).records.push_back(MakeRecord(id, v, op));
  }

  // A record whose length field holds an instruction index (patched once it is known).
  void AddTarget(int index, uint8_t id, uint32_t target) {
    Record r;
    r.id = id;
    r.raw = true;
    r.length = target;
    At(index).records.push_back(std::move(r));
  }
  // Here record is the position in the instruction's record list, not the record id. The two agree
  // for the block and loop commands because their records are added in the order 0, 1, 2.
  void SetTarget(int index, int record, int target) {
    At(index).records[size_t(record)].length = uint32_t(target);
  }

  // An if and a while both count as blocks, and counted loops are kept apart. With a loop around a
  // while around an if, BlockDepth gives 2 and LoopDepth gives 1.
  int BlockDepth() const {
    int n = 0;
    for (const Open& o : open_) n += o.kind != StmtKind::Loop;
    return n;
  }
  int LoopDepth() const { return int(open_.size()) - BlockDepth(); }

  bool Value(const Expr& e, const ExprOptions& options, CompiledValue* out) {
    return exprs_.Compile(e, options, out);
  }

  // `Assign temp = str(e)` in e's own arithmetic, emitted before the instruction that uses it.
  int HoistStr(const Expr& e, bool realLane) {
    // A separate compiler is used because this function is itself called back from one that is
    // compiling the surrounding expression. It gets the same names and the same hoist callback, so
    // a conversion nested in this one is hoisted in turn.
    ExprCompiler sub(file_, gen_.diags_, [this](const std::string& name, bool system) {
      return gen_.Lookup(unit_.program, name, system);
    });
    sub.SetNames([this](bool system) { return gen_.VisibleNames(unit_.program, system); });
    sub.SetHoist([this](const Expr& inner, bool lane) { return HoistStr(inner, lane); });
    CompiledValue value;
    if (!sub.CompileStr(e, realLane, &value)) return -1;
    // The temporary is taken after the inner expression has been compiled. A nested conversion
    // therefore takes the lower temporary and emits its assignment first, so its result is ready
    // when the outer assignment reads it.
    int number = gen_.TempString(tempsUsed_++);
    if (number < 0) {
      Error(e, "too many variables (at most 64536)");
      return -1;
    }
    CompiledValue target;
    // The variable number goes in low byte first: 300 becomes 0x2C, 0x01.
    uint8_t payload[3] = {uint8_t('$'), uint8_t(number), uint8_t(number >> 8)};
    AppendOp(&target.bytes, 'H', payload, 3);
    int index = Emit(SlotAssign, e.line);
    AddValue(index, 0, target);
    AddValue(index, 1, value);
    // The caller gets the number of the variable that now holds the string, or -1 after a failure.
    return number;
  }

  // Relies on CollectLabels having run over all scripts, which is why a jump can name a label that
  // comes later or lives in another script.
  bool LabelKnown(const std::string& name) const { return gen_.labelSites_.count(name) != 0; }
  std::string UnknownLabel(const std::string& name) const {
    return "no label named '" + name + "'" + DidYouMean(name, gen_.labelOrder_, false);
  }

  // A label given by name (checked) or computed (a string), as the label record's value.
  bool LabelValue(const Stmt& s, CompiledValue* out) {
    if (s.labelExpr) {
      // The second option forces mode 3, the same mode that a label given by name gets below.
      if (!Value(*s.labelExpr, {RefMode::None, 3}, out)) return false;
      if (out->type != VType::Str) {
        Error(*s.labelExpr, "a computed label must be a string");
        return false;
      }
      return true;
    }
    if (!LabelKnown(s.label)) {
      Error(s.line, s.labelOffset, UnknownLabel(s.label));
      return false;
    }
    *out = CompiledValue();
    // StringOp fills in only the bytes, so type and mode are set by hand to match what a compiled
    // string expression would give.
    out->type = VType::Str;
    out->mode = 3;
    // Every byte of the name is mapped to the start of the label, so an error inside the name is
    // reported at that place.
    std::vector<int> offsets(s.label.size(), s.labelOffset);
    return exprs_.StringOp(s.label, offsets, s.line, s.labelOffset, &out->bytes);
  }

  // Does nothing when no page is open, so Build can call it ahead of each non-text statement.
  // pageLine_ is the line of the last text line in the page, not of the statement that ended it.
  void ClosePage() {
    if (!pageOpen_) return;
    pageOpen_ = false;
    int index = Emit(SlotTextWait, pageLine_);
    // The record is not evaluated: the engine keeps its first four bytes (id 0, then the page
    // number of this script in bytes 1-3) and its length field (the source line) for ThreadGet.
    Record r;
    r.id = 0;
    r.raw = true;
    // Counted up before it is stored, so the first page of a script is 1. The number is then
    // spread over three fields, low byte first: page 300 gives byte1 44, type 1 and op 0.
    ++pageCount_;
    r.byte1 = uint8_t(pageCount_);
    r.type = uint8_t(pageCount_ >> 8);
    r.op = uint8_t(pageCount_ >> 16);
    r.length = uint32_t(pageLine_);
    At(index).records.push_back(std::move(r));
  }

  void Statement(const Stmt& s) {
    // The instruction that read the hidden strings of the previous statement has been emitted by
    // now, so they can be used again from the first one.
    tempsUsed_ = 0;
    switch (s.kind) {
      case StmtKind::Blank: return;
      case StmtKind::Decl:
        // Declarations emit no code, as CollectDeclarations has dealt with them before any program
        // is built. What is left to check is their place, because the open blocks are known only
        // here.
        if (!open_.empty())
          Error(s.line, s.offset, "declarations cannot be inside if, while or loop; a variable "
                                  "is set up when its script is loaded");
        return;
      case StmtKind::Assign: return Assign(s);
      case StmtKind::Command: return Command(s);
      case StmtKind::If: return If(s);
      case StmtKind::ElseIf: return ElseIf(s);
      case StmtKind::Else: return Else(s);
      case StmtKind::End: return End(s);
      case StmtKind::While: return While(s);
      case StmtKind::Loop: return Loop(s);
      case StmtKind::Break:
      case StmtKind::Next: return BreakOrNext(s);
      case StmtKind::Label: return LabelHere(s);
      case StmtKind::Goto: return Goto(s);
      case StmtKind::Call: return Call(s);
      case StmtKind::Return: return Return(s);
      case StmtKind::ThreadStart: return ThreadStart(s);
      case StmtKind::ThreadEnd: return ThreadEnd(s);
      case StmtKind::Text: return Text(s);
    }
  }

  // ---- variables -----------------------------------------------------------------------------

  void Assign(const Stmt& s) {
    CompiledValue target;
    // A reference is compiled rather than a value, and target.var tells which variable it names.
    // The checks below depend on its type and on whether it is a system variable.
    if (!Value(*s.target, {RefMode::Ref, 0}, &target)) return;
    const VarInfo* v = target.var;
    int op = AssignOpCode(s.op);
    std::string shown = v->name;
    if (v->system) {
      // A real system variable is refused even when its table entry is marked writable.
      if (!v->writable || v->type == VType::Real) {
        Error(*s.target, "system variable '" + shown + "' cannot be changed");
        return;
      }
      if (op != 0) {
        Error(*s.target, "a system variable can only be set with '='");
        return;
      }
    }
    // Codes above 1 start at "-=", so "=" and "+=" are the two that remain for strings.
    if (v->type == VType::Str && op > 1) {
      Error(*s.target, "a string can only be set with '=' or extended with '+='");
      return;
    }
    // Integer targets take the value's own mode; real targets are always computed with real
    // arithmetic; string targets are computed as strings.
    ExprOptions opts;
    if (v->type == VType::Real) opts.forcedMode = 2;
    CompiledValue value;
    if (!Value(*s.value, opts, &value)) return;
    // Only a mix of string and number is an error. An integer may be assigned to a real and a real
    // to an integer.
    if ((v->type == VType::Str) != (value.type == VType::Str)) {
      Error(*s.value, v->type == VType::Str
                          ? "'" + shown + "' is a string; convert the number with str(...)"
                          : "'" + shown + "' holds numbers; convert the string with val(...)");
      return;
    }
    target.mode = 1;  // the engine reads the target only to learn which element it names
    // Emitted after both sides have been compiled: the assignments that HoistStr adds while
    // compiling must come before the instruction that reads their results.
    int index = Emit(SlotAssign, s.line);
    AddValue(index, 0, target, uint8_t(op));
    AddValue(index, 1, value);
  }

  // ---- commands ------------------------------------------------------------------------------

  void Command(const Stmt& s) {
    // The slot is used as an index into the catalogue straight away, so the command name must
    // already be a known one here.
    int slot = CatalogFindCommand(s.command.c_str());
    const CatalogCommand& cmd = kCatalogCommands[slot];
    // The instructions behind assignments, loops and blocks depend on targets and nesting that
    // this class keeps track of, so they cannot be written as plain commands.
    if (cmd.flags & CmdStatementOnly) {
      const char* use = slot == SlotAssign ? "an assignment (x = value)"
                        : (slot == SlotLoopStart || slot == SlotLoopEnd) ? "'loop' ... 'end'"
                                                                         : "'if' ... 'end'";
      Error(s.line, s.offset, "'" + std::string(cmd.name) + "' is written by the compiler; use " +
                                  use);
      return;
    }
    if (slot == SlotTextWait && !s.args.empty()) {
      Error(s.line, s.offset, "'TextWait' takes no arguments; the compiler fills in its record");
      return;
    }
    int count = 0;
    const CatalogArg* defs = CatalogArgs(slot, &count);
    bool declare = slot == SlotDeclareInt || slot == SlotDeclareReal || slot == SlotDeclareString;
    std::vector<Record> records;
    // Indexed by argument id, which is also the position of the argument in defs.
    std::vector<bool> given(size_t(count), false);
    // Errors are gathered instead of ending the loop, so that all bad arguments of a command are
    // reported together. The command itself is then not emitted.
    bool ok = true;
    for (const CommandArg& a : s.args) {
      int id = CatalogFindArg(slot, a.name.c_str());
      // A reserved argument is treated like an unknown one and is left out of the names that are
      // suggested.
      if (id < 0 || (defs[id].flags & ArgReserved)) {
        std::vector<std::string> names;
        for (int k = 0; k < count; ++k)
          if (!(defs[k].flags & ArgReserved)) names.push_back(defs[k].name);
        std::string hint = DidYouMean(a.name, names, true), list;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
        if (hint.empty()) hint = names.empty() ? " (it takes none)" : " (it takes " + list + ")";
        Error(a.line, a.offset,
              "'" + std::string(cmd.name) + "' has no argument '" + a.name + "'" + hint);
        ok = false;
        continue;
      }
      if (given[size_t(id)]) {
        Error(a.line, a.offset, "argument '" + a.name + "' is given twice");
        ok = false;
        continue;
      }
      // Marked before the value is compiled, so a second use of the name is reported even if the
      // first one failed.
      given[size_t(id)] = true;
      Record r;
      if (!Argument(slot, defs[id], a, &r)) {
        ok = false;
        continue;
      }
      records.push_back(std::move(r));
    }
    if (!ok) return;
    if (declare) {
      // The declare commands read their first two records by position: variable, then value.
      if (!given[0] || !given[1]) {
        Error(s.line, s.offset, "'" + std::string(cmd.name) + "' needs both var and value");
        return;
      }
      // Puts the records in id order when the script gives value before var. Other commands keep
      // the order in which the arguments were written.
      std::stable_sort(records.begin(), records.end(),
                       [](const Record& x, const Record& y) { return x.id < y.id; });
    }
    if (slot == SlotTextWait) {
      ClosePageRecord(s);
      return;
    }
    if (records.size() > 255) {
      Error(s.line, s.offset, "a command takes at most 255 arguments");
      return;
    }
    // The records were made first, so conversions hoisted out of the arguments already stand ahead
    // of this instruction.
    int index = Emit(uint8_t(slot), s.line);
    At(index).records = std::move(records);
  }

  // TextWait written as a command: the same record a text page ends with.
  void ClosePageRecord(const Stmt& s) {
    // Marks a page as open so that ClosePage does not return early. Build has already closed any
    // text page before this statement, so this TextWait gets a record and page number of its own.
    pageOpen_ = true;
    pageLine_ = s.line;
    ClosePage();
  }

  // Turns one written argument into a record. It returns false after reporting an error, and
  // Command then drops the whole instruction.
  bool Argument(int slot, const CatalogArg& def, const CommandArg& a, Record* r) {
    r->id = def.id;
    r->op = 0;
    if (!a.op.empty()) {
      int op = AssignOpCode(a.op);
      if (op > 4) {
        Error(a.line, a.offset, "command arguments take '=', '+=', '-=', '*=' or '/='");
        return false;
      }
      r->op = uint8_t(op);
    }
    bool isRef = def.flags & ArgRef;
    if (!a.value) {
      // The default value 1 is a number, so it cannot stand in for a variable reference or a
      // string.
      if (isRef || def.kind == ArgString) {
        Error(a.line, a.offset, "argument '" + a.name + "' needs a value");
        return false;
      }
      CompiledValue one;
      AppendIntLiteral(&one.bytes, 1);  // a bare name gives the argument with the value 1
      r->type = 1;
      r->expr = one.bytes;
      return true;
    }
    const Expr& e = *a.value;
    ExprOptions opts;
    bool declare = slot == SlotDeclareInt || slot == SlotDeclareReal || slot == SlotDeclareString;
    // The var argument of a declare command names a variable together with its dimension sizes,
    // not one element, and so needs its own reference mode.
    if (declare && def.id == 0) opts.ref = RefMode::Declaration;
    else if (isRef) opts.ref = (def.flags & ArgWhole) ? RefMode::RefOrWhole : RefMode::Ref;
    if (def.flags & ArgEvalReal) opts.forcedMode = 2;
    // Comes second, so mode 3 wins if an argument carries both flags.
    if (def.flags & ArgEvalMode3) opts.forcedMode = 3;
    CompiledValue v;
    if (!Value(e, opts, &v)) return false;
    r->type = v.mode;
    r->expr = v.bytes;
    if (declare) return DeclareArgument(slot, def, e, v);
    // The value checks below do not apply to a reference, which names a variable and is not read
    // as a number or string here.
    if (isRef) return true;
    // TextValue shows strings as well as numbers, so the test for an unexpected string is skipped
    // for it.
    bool anyKind = slot == SlotTextValue;
    if (def.kind == ArgString && v.type != VType::Str) {
      Error(e, "argument '" + a.name + "' takes a string; convert a number with str(...)");
      return false;
    }
    if (def.kind != ArgString && !anyKind && v.type == VType::Str) {
      Error(e, "argument '" + a.name + "' takes a number, not a string");
      return false;
    }
    // Only a label written as a plain string can be checked now. A name put together by an
    // expression is known only when the game runs.
    if ((slot == SlotJumpLabel || slot == SlotCallLabel) && def.id == 0 && e.kind == ExprKind::Str &&
        !LabelKnown(e.text)) {
      Error(e, UnknownLabel(e.text));
      return false;
    }
    // The label of ThreadStart is not its first argument, so it is recognised by name instead of
    // by id.
    if (slot == SlotThreadStart && std::string(def.name) == "label" && e.kind == ExprKind::Str &&
        !LabelKnown(e.text)) {
      Error(e, UnknownLabel(e.text));
      return false;
    }
    // Ranges are checked for constants only; a value that depends on variables passes through
    // unchecked.
    if (def.kind == ArgInteger && v.isConstant) return CheckRule(def, e, v.constant);
    return true;
  }

  // Called with the var argument (id 0) and with the value argument. For var, Argument has
  // compiled e in declaration mode, so v.var is the variable named.
  bool DeclareArgument(int slot, const CatalogArg& def, const Expr& e, const CompiledValue& v) {
    VType want = slot == SlotDeclareInt ? VType::Int : slot == SlotDeclareReal ? VType::Real : VType::Str;
    if (def.id == 0) {
      if (v.var->system) {
        Error(e, "system variables cannot be declared again");
        return false;
      }
      if (v.var->type != want) {
        Error(e, "'" + v.var->name + "' is not declared with the type this command declares");
        return false;
      }
      // The operands of a variable are its subscripts. A plain variable has none and needs no
      // sizes, while one declared with two dimensions must be given two.
      if (e.operands.size() != v.var->dims.size()) {
        Error(e, "give '" + v.var->name + "' its " + std::to_string(v.var->dims.size()) +
                     " dimension size(s), as in its declaration");
        return false;
      }
      return true;
    }
    // Integers and reals may stand for each other; only string against number is refused.
    if ((want == VType::Str) != (v.type == VType::Str)) {
      Error(e, want == VType::Str ? "the value must be a string" : "the value must be a number");
      return false;
    }
    return true;
  }

  bool CheckRule(const CatalogArg& def, const Expr& e, int64_t value) {
    int64_t lo = 0, hi = 0;
    const GameConfig& cfg = gen_.game_->config;
    // These two rules take their upper limit from the game's configuration, not from a fixed
    // table. A width of 1280 allows 0..1279.
    if (def.rule == 25 || def.rule == 26) {
      int32_t size = def.rule == 25 ? cfg.width : cfg.height;
      if (size <= 0) return true;  // the desktop size is known only when the game runs
      lo = 0;
      hi = size - 1;
    } else if (!RuleBounds(def.rule, &lo, &hi) || def.rule == 0) {
      return true;
    }
    if (value < lo || value > hi) {
      // A limit of INT64_MAX means there is no upper bound, so the message names only the lower
      // one.
      std::string range = hi == INT64_MAX ? "is below " + std::to_string(lo)
                                          : "is outside " + std::to_string(lo) + ".." +
                                                std::to_string(hi);
      Error(e, "value " + std::to_string(value) + " of '" + def.name + "' " + range);
      return false;
    }
    return true;
  }

  // ---- control flow --------------------------------------------------------------------------

  bool Condition(const Expr& e, CompiledValue* out) {
    // Callers go on after a failure: the opening instruction is still emitted and the block still
    // pushed, so the matching 'end' does not cause a second error.
    if (!Value(e, {}, out)) return false;
    if (out->type == VType::Str) {
      Error(e, "a condition must be a number (compare strings with == or !=)");
      return false;
    }
    return true;
  }

  // The index is that of the opening BlockIf or LoopStart, whose target records End fills in
  // later.
  bool Push(const Stmt& s, StmtKind kind, int index) {
    Open o{kind, s.line, s.offset, index};
    // Taken before the new entry is added: the 63rd nested block finds 62 open and is accepted,
    // the 64th finds 63 and is refused. Blocks and loops are counted separately.
    int depth = kind == StmtKind::Loop ? LoopDepth() : BlockDepth();
    if (depth >= kMaxDepth) {
      Error(s.line, s.offset, std::string("more than 63 ") +
                                  (kind == StmtKind::Loop ? "loops" : "if and while blocks") +
                                  " are nested");
      return false;
    }
    // The BlockIf is the first branch in the chain, and its record 1 waits for the next elseif or
    // else.
    if (kind == StmtKind::If) o.branch = index;
    open_.push_back(o);
    return true;
  }

  void If(const Stmt& s) {
    CompiledValue c;
    Condition(*s.value, &c);
    // Targets are patched as later statements arrive. For if, assignment, else, assignment, end
    // starting at instruction 0, the code is BlockIf, Assign, BlockElse, BlockElseIf, Assign,
    // BlockEnd. Record 1 of the BlockIf ends up as 3 and record 2 as 5.
    int index = Emit(SlotBlockIf, s.line);
    AddValue(index, 0, c);
    AddTarget(index, 1, 0);  // else branch, 0 when there is none
    AddTarget(index, 2, 0);  // the BlockEnd
    Push(s, StmtKind::If, index);
  }

  Open* OpenIf(const Stmt& s, const char* word) {
    // Only the innermost open block counts: an else inside a while that is itself inside an if is
    // an error, not a match for the outer if.
    if (open_.empty() || open_.back().kind != StmtKind::If) {
      Error(s.line, s.offset, std::string("'") + word + "' without 'if'" +
                                  (open_.empty() ? "" : std::string(" (the innermost open block is '") +
                                                            OpenWord(open_.back().kind) + "')"));
      return nullptr;
    }
    if (open_.back().sawElse) {
      Error(s.line, s.offset, std::string("'") + word + "' after 'else'");
      return nullptr;
    }
    // The pointer is valid until open_ is next pushed to or popped; ElseIf and Else do neither
    // while they use it.
    return &open_.back();
  }

  void ElseIf(const Stmt& s) {
    Open* o = OpenIf(s, "elseif");
    if (!o) return;
    CompiledValue c;
    Condition(*s.value, &c);
    Emit(SlotBlockElse, s.line);  // the branch before ends here: on to BlockEnd
    int index = Emit(SlotBlockElseIf, s.line);
    AddValue(index, 0, c);
    AddTarget(index, 1, 0);  // the next branch, 0 when there is none
    // The previous branch leads to this BlockElseIf, not to the BlockElse just before it, which
    // belongs to the end of that previous branch. From here on, this instruction holds the open
    // target.
    SetTarget(o->branch, o->branchRecord, index);
    o->branch = index;
    o->branchRecord = 1;
  }

  void Else(const Stmt& s) {
    Open* o = OpenIf(s, "else");
    if (!o) return;
    Emit(SlotBlockElse, s.line);
    int index = Emit(SlotBlockElseIf, s.line);  // without records: the else branch itself
    SetTarget(o->branch, o->branchRecord, index);
    // No branch can follow, so there is no target left to fill; sawElse makes OpenIf refuse a
    // later elseif or else.
    o->branch = -1;
    o->sawElse = true;
  }

  void End(const Stmt& s) {
    if (open_.empty()) {
      Error(s.line, s.offset, "'end' without 'if', 'while' or 'loop'");
      return;
    }
    // Copied, because pop_back destroys the entry while its indexes are still needed.
    Open o = open_.back();
    open_.pop_back();
    if (o.kind == StmtKind::Loop) {
      int end = Emit(SlotLoopEnd, s.line);
      // Record 1 of a LoopStart is its end, whereas a BlockIf keeps its end in record 2 and the
      // next branch in record 1.
      SetTarget(o.openIndex, 1, end);
      return;
    }
    if (o.kind == StmtKind::While) Emit(SlotBlockRestart, s.line);  // test the condition again
    // For a while, this comes after the BlockRestart. A while with one body instruction, starting
    // at 0, becomes BlockIf, body, BlockRestart, BlockEnd, and record 2 of the BlockIf is 3. An if
    // without else leaves the next-branch target of its last branch at 0.
    int end = Emit(SlotBlockEnd, s.line);
    SetTarget(o.openIndex, 2, end);
  }

  void While(const Stmt& s) {
    CompiledValue c;
    Condition(*s.value, &c);
    int index = Emit(SlotBlockIf, s.line);
    AddValue(index, 0, c);
    // A while has no else branch, so this record keeps its 0; it is there to hold the place of
    // record 1 so that the end target is record 2, as in an if.
    AddTarget(index, 1, 0);
    AddTarget(index, 2, 0);
    Push(s, StmtKind::While, index);
  }

  void Loop(const Stmt& s) {
    CompiledValue count;
    if (s.value) {
      // A real count is accepted; only a string is an error. The LoopStart is emitted either way,
      // so that 'end' finds its loop.
      if (Value(*s.value, {}, &count) && count.type == VType::Str)
        Error(*s.value, "the loop count must be a number");
    } else {
      AppendIntLiteral(&count.bytes, -1);  // no count: until a break
    }
    int index = Emit(SlotLoopStart, s.line);
    AddValue(index, 0, count);
    AddTarget(index, 1, 0);  // the LoopEnd
    Push(s, StmtKind::Loop, index);
  }

  void BreakOrNext(const Stmt& s) {
    bool isBreak = s.kind == StmtKind::Break;
    const char* word = isBreak ? "break" : "next";
    // The count-th loop (while or loop) from the inside decides the command.
    int seen = 0, target = -1;
    // An if is passed over, since break and next count loops as the script's author sees them.
    // With the default count of 1, the search stops at the innermost while or loop.
    for (int k = int(open_.size()) - 1; k >= 0; --k) {
      if (open_[size_t(k)].kind == StmtKind::If) continue;
      if (++seen == s.count) {
        target = k;
        break;
      }
    }
    if (target < 0) {
      Error(s.line, s.offset, std::string("'") + word + "' outside " +
                                  (s.count > 1 ? std::to_string(s.count) + " nested loops" : "a loop"));
      return;
    }
    bool whileLoop = open_[size_t(target)].kind == StmtKind::While;
    int n = 0;  // blocks (for a while) or loops (for a counted loop) to pass, the target included
    // The engine counts blocks and loops separately, so the written count is translated. For a
    // while around a loop around an if, "break 2" targets the while; the while and the if are
    // blocks, so the result is BlockBreak with 2. A plain break there targets the loop and needs
    // no count.
    for (size_t k = size_t(target); k < open_.size(); ++k)
      n += whileLoop ? open_[k].kind != StmtKind::Loop : open_[k].kind == StmtKind::Loop;
    uint8_t slot = whileLoop ? (isBreak ? SlotBlockBreak : SlotBlockRestart)
                             : (isBreak ? SlotLoopBreak : SlotLoopNext);
    int index = Emit(slot, s.line);
    if (n != 1) {  // the commands count 1 when no count is given
      CompiledValue v;
      AppendIntLiteral(&v.bytes, n);
      AddValue(index, 0, v);
    }
  }

  void LabelHere(const Stmt& s) {
    if (s.name.empty()) return;
    Label l;
    size_t bad = 0;
    // The result is ignored on purpose, as CollectLabels has already reported a name that cannot
    // be converted.
    ToSjis(s.name, &l.nameSjis, &bad);  // an unconvertible name was reported with the labels
    l.program = unit_.program;
    // The index of the next instruction to be emitted. Build closes an open page before a label,
    // so a jump to it lands after that page's TextWait.
    l.index = int32_t(program_->code.size());
    // Push stops at 63 of each kind, so both depths fit in a byte.
    l.blockDepth = uint8_t(BlockDepth());
    l.loopDepth = uint8_t(LoopDepth());
    gen_.game_->labels.push_back(l);
  }
  void Goto(const Stmt& s) {
    CompiledValue label;
    // An unknown label has been reported by now and no jump is emitted.
    if (!LabelValue(s, &label)) return;
    int index = Emit(SlotJumpLabel, s.line);
    AddValue(index, 0, label);
  }

  // Parameters by position: an integer, real or string value fills slot k of its kind. The
  // records are made before their instruction, so that conversions hoisted out of a value
  // come first.
  bool Params(const std::vector<ExprPtr>& params, int intBase, int realBase, int strBase,
              bool stringsAllowed, std::vector<Record>* out, const char* what) {
    if (int(params.size()) > kMaxParams) {
      // Index 10 is the eleventh value, the first one too many, so the error points there.
      Error(*params[kMaxParams], std::string(what) + " take at most 10 values");
      return false;
    }
    bool ok = true;
    for (size_t k = 0; k < params.size(); ++k) {
      const Expr& e = *params[k];
      VType kind = VType::Int;
      // The kind has to be known before compiling, because it decides both the forced mode and the
      // range of ids.
      if (!exprs_.KindOf(e, &kind)) {
        ok = false;
        continue;
      }
      if (kind == VType::Str && !stringsAllowed) {
        Error(e, std::string(what) + " cannot be strings");
        ok = false;
        continue;
      }
      // Reals are computed in real arithmetic and strings as the engine computes them (mode 3).
      int base = kind == VType::Real ? realBase : kind == VType::Str ? strBase : intBase;
      int forced = kind == VType::Real ? 2 : kind == VType::Str ? 3 : 0;
      CompiledValue v;
      if (!Value(e, {RefMode::None, forced}, &v)) {
        ok = false;
        continue;
      }
      // The slot follows the position in the whole list, not the position within its kind. A call
      // with 1, 2.5 and "a" uses bases 1, 11 and 21 and gets ids 1, 12 and 23.
      out->push_back(MakeRecord(uint8_t(base + int(k)), v));
    }
    return ok;
  }

  void Call(const Stmt& s) {
    CompiledValue label;
    std::vector<Record> params;
    // Label and parameters are compiled before the CallLabel is emitted, so that anything hoisted
    // out of them precedes it. The label then becomes the first record.
    if (!LabelValue(s, &label)) return;
    if (!Params(s.params, 1, 11, 21, true, &params, "call parameters")) return;
    int index = Emit(SlotCallLabel, s.line);
    AddValue(index, 0, label);
    for (Record& r : params) At(index).records.push_back(std::move(r));
  }

  void Return(const Stmt& s) {
    std::vector<Record> values;
    // The bases leave no room for a label, unlike those of Call: integers take 0..9, reals 10..19
    // and strings 20..29.
    if (!Params(s.params, 0, 10, 20, true, &values, "return values")) return;
    int index = Emit(SlotReturn, s.line);
    At(index).records = std::move(values);
  }

  void ThreadStart(const Stmt& s) {
    CompiledValue name, label;
    bool ok = Value(*s.value, {}, &name);
    if (ok && name.type != VType::Str) {
      Error(*s.value, "a thread name must be a string");
      ok = false;
    }
    // LabelValue is evaluated first even when the thread name was wrong, so that both errors are
    // reported in one run.
    if (!LabelValue(s, &label) || !ok) return;
    // Real start parameters travel as integers (the engine converts them back to real).
    std::vector<Record> params;
    // Strings are refused inside Params, so the string base of 0 is never used.
    if (!Params(s.params, 4, 14, 0, false, &params, "thread start parameters")) return;
    int index = Emit(SlotThreadStart, s.line);
    AddValue(index, 0, name);
    for (Record& r : params) At(index).records.push_back(std::move(r));
    AddValue(index, 34, label);
  }

  void ThreadEnd(const Stmt& s) {
    CompiledValue name;
    // The name is optional; without it the instruction is emitted with no records.
    if (s.value) {
      if (!Value(*s.value, {}, &name)) return;
      if (name.type != VType::Str) {
        Error(*s.value, "a thread name must be a string");
        return;
      }
    }
    int index = Emit(SlotThreadEnd, s.line);
    if (s.value) AddValue(index, 0, name);
  }

  // ---- text ----------------------------------------------------------------------------------

  void Text(const Stmt& s) {
    // Only the second and later lines of a page need this; the first begins right after the
    // previous page was closed.
    if (pageOpen_) {
      int index = Emit(SlotTextTarget, s.line);  // a new line within the page
      CompiledValue one;
      AppendIntLiteral(&one.bytes, 1);
      AddValue(index, 11, one);
    }
    pageOpen_ = true;
    pageLine_ = s.line;
    for (const TextPiece& p : s.pieces) {
      if (p.value) {
        CompiledValue v;
        // A value that does not compile is left out, and the rest of the line is still processed
        // so that its errors show up too.
        if (!Value(*p.value, {}, &v)) continue;
        int index = Emit(SlotTextValue, s.line);
        AddValue(index, 0, v);
        continue;
      }
      // Long texts are appended in parts that each fit a string value.
      size_t begin = 0;
      while (begin < p.literal.size()) {
        // The cut then moves back while it would fall on a UTF-8 continuation byte, so no
        // character is split. With a three-byte character starting at byte 1999, the first part is
        // 1999 bytes long and the character opens the next one.
        size_t end = std::min(p.literal.size(), begin + 2000);
        while (end < p.literal.size() && (uint8_t(p.literal[end]) & 0xC0) == 0x80) --end;
        CompiledValue v;
        v.mode = 3;
        // offsets runs parallel to literal, so the same range is cut from both and errors still
        // point at the right column.
        std::vector<int> offsets(p.offsets.begin() + long(begin), p.offsets.begin() + long(end));
        if (exprs_.StringOp(p.literal.substr(begin, end - begin), offsets, s.line,
                            offsets.empty() ? s.offset : offsets[0], &v.bytes)) {
          int index = Emit(SlotTextAppend, s.line);
          AddValue(index, 0, v);
        }
        // Moves on even when StringOp failed, so that a bad part is skipped and not tried again
        // forever.
        begin = end;
      }
    }
  }
};

// ------------------------------------------------------------------------------------------------

const VarInfo* CodeGenerator::Lookup(int program, const std::string& name, bool system) {
  // System variables are turned into VarInfo on first use and kept in systems_, so later lookups
  // return the same object.
  if (system) {
    auto it = systems_.find(name);
    if (it != systems_.end()) return it->second.get();
    const SysVarDef* d = FindSystemVariable(name);
    if (!d) return nullptr;
    auto v = std::make_unique<VarInfo>();
    v->number = d->number;
    v->type = d->type;
    // A system variable without a size in its table entry is a plain value and gets no dimension.
    if (d->size > 0) v->dims.push_back(d->size);
    v->system = true;
    v->writable = d->writable;
    v->name = "@" + d->name;
    // Taken before the move, which leaves v empty. The VarInfo itself stays at the same address,
    // since the map holds only the pointer to it.
    const VarInfo* raw = v.get();
    systems_[name] = std::move(v);
    return raw;
  }
  // Locals of this script come before globals. Declare refuses a local with the name of a global,
  // so at most one of the two can match.
  auto l = locals_.find(program);
  if (l != locals_.end()) {
    auto it = l->second.find(name);
    if (it != l->second.end()) return it->second.get();
  }
  auto g = globals_.find(name);
  return g == globals_.end() ? nullptr : g->second.get();
}

// Lists the same names that Lookup would find for this script, in order of declaration, with
// locals ahead of globals.
std::vector<std::string> CodeGenerator::VisibleNames(int program, bool system) const {
  std::vector<std::string> names;
  if (system) {
    for (const SysVarDef& d : SystemVariables())
      if (!d.name.empty()) names.push_back(d.name);
    return names;
  }
  auto l = localOrder_.find(program);
  if (l != localOrder_.end()) names = l->second;
  names.insert(names.end(), globalOrder_.begin(), globalOrder_.end());
  return names;
}

// Returns the k-th hidden string variable, creating as many as are needed. The pool belongs to the
// generator, so all scripts share it. Numbers come from the same counter as declared variables,
// and -1 means that they have run out.
int CodeGenerator::TempString(int k) {
  while (int(tempStrings_.size()) <= k) {
    if (nextVar_ > kMaxVarNumber) return -1;
    InitialValue iv;
    iv.number = uint16_t(nextVar_);
    iv.type = VType::Str;
    const uint8_t empty[] = {'"', '"'};
    AppendOp(&iv.stringExpr, 'M', empty, 2);
    // A hidden variable needs an entry here just as a declared one does, which sets its type to
    // string.
    game_->values.push_back(iv);
    tempStrings_.push_back(nextVar_++);
  }
  return tempStrings_[size_t(k)];
}

void CodeGenerator::Declare(const ScriptUnit& unit, const Stmt& s) {
  const SourceFile& file = *unit.file;
  auto error = [&](int offset, const std::string& m) { diags_.Error(file, s.line, offset, m); };
  if (CatalogFindCommand(s.name.c_str()) >= 0) {
    error(s.nameOffset, "'" + s.name + "' is the name of a command");
    return;
  }
  // Global keys begin with a colon and local ones with the program number, such as "3:x". Two
  // scripts can therefore each have a local x, but no local can share its name with a global.
  std::string globalKey = ":" + s.name;
  std::string localKey = std::to_string(unit.program) + ":" + s.name;
  auto earlier = varSites_.find(globalKey);
  if (earlier == varSites_.end()) earlier = varSites_.find(localKey);
  if (earlier != varSites_.end()) {
    error(s.nameOffset, "'" + s.name + "' is already declared at " +
                            Where(earlier->second.file, earlier->second.line));
    return;
  }
  if (nextVar_ > kMaxVarNumber) {
    error(s.nameOffset, "too many variables (at most 64536)");
    return;
  }

  auto v = std::make_unique<VarInfo>();
  v->type = TypeOf(s.typeName);
  v->name = s.name;
  ExprCompiler exprs(file, diags_, [&](const std::string& n, bool system) {
    return Lookup(unit.program, n, system);
  });
  exprs.SetNames([&](bool system) { return VisibleNames(unit.program, system); });
  // Counts the elements of the whole array. The loop goes on after an error so that each bad
  // dimension is reported.
  int64_t elements = 1;
  bool ok = true;
  if (s.dims.size() > 8) {
    error(s.nameOffset, "a variable has at most 8 dimensions");
    ok = false;
  }
  for (const ExprPtr& d : s.dims) {
    ConstNumber c;
    if (!ExprCompiler::Constant(*d, false, &c)) {
      diags_.Error(file, d->line, d->offset, "a dimension size must be a constant number");
      ok = false;
      continue;
    }
    if (c.i < 1 || c.i > kMaxElements) {
      diags_.Error(file, d->line, d->offset, "a dimension size must lie in 1..4000000");
      ok = false;
      continue;
    }
    // For [3000][2000] this reaches 6000000 and is refused, although each size alone is allowed.
    // Resetting it to 1 afterwards keeps later products within range.
    elements *= c.i;
    if (elements > kMaxElements) {
      error(s.nameOffset, "'" + s.name + "' would hold more than 4000000 elements");
      ok = false;
      elements = 1;
    }
    v->dims.push_back(int32_t(c.i));
  }

  InitialValue iv;
  iv.type = v->type;
  iv.dims = v->dims;
  if (s.init) {
    const Expr& e = *s.init;
    ExprOptions opts;
    if (v->type == VType::Real) opts.forcedMode = 2;
    if (v->type == VType::Str) opts.forcedMode = 3;
    CompiledValue cv;
    // Checked before compiling: initial values are set up when scripts are loaded, not while
    // instructions run, so they cannot read variables.
    if (HasVariables(e)) {
      diags_.Error(file, e.line, e.offset, "an initial value must be a constant");
      ok = false;
    } else if (exprs.Compile(e, opts, &cv)) {
      if ((v->type == VType::Str) != (cv.type == VType::Str)) {
        diags_.Error(file, e.line, e.offset, v->type == VType::Str
                                                 ? "a string variable needs a string"
                                                 : "a numeric variable needs a number");
        ok = false;
      } else if (v->type == VType::Str) {
        // A string keeps its compiled expression, while numbers are worked out here and stored as
        // plain values.
        iv.stringExpr = cv.bytes;
      } else {
        ConstNumber c;
        // Even modes mean real arithmetic, so the constant is worked out in the same arithmetic
        // that the compiler chose for the expression.
        bool realLane = cv.mode % 2 == 0;
        if (!ExprCompiler::Constant(e, realLane, &c)) {
          diags_.Error(file, e.line, e.offset, "an initial value must be a constant");
          ok = false;
        } else if (v->type == VType::Real) {
          iv.realValue = c.isReal ? c.r : double(c.i);
        } else if (c.isReal) {
          // Converting an out-of-range double to int64_t is undefined in C++. The condition is
          // written as a negated range so that NaN, for which both comparisons are false, is
          // refused too.
          if (!(c.r > -9223372036854775808.0 && c.r < 9223372036854775808.0)) {
            diags_.Error(file, e.line, e.offset, "initial value does not fit in 64 bits");
            ok = false;
          } else {
            // Drops the fraction: 2.9 becomes 2 and -2.9 becomes -2.
            iv.intValue = int64_t(c.r);
          }
        } else {
          iv.intValue = c.i;
        }
      }
    } else {
      ok = false;
    }
  } else if (v->type == VType::Str) {
    std::vector<int> none;
    // A string without an initial value still gets an expression; a number without one keeps the
    // defaults of InitialValue.
    exprs.StringOp("", none, s.line, s.nameOffset, &iv.stringExpr);
  }
  // Recorded even after an error, so that a second declaration of the name is still reported as a
  // duplicate.
  varSites_[s.global ? globalKey : localKey] = {&file, s.line, s.nameOffset};
  v->number = nextVar_++;
  v->broken = !ok;  // still declared, so that its uses do not report it unknown
  // A broken variable uses up its number but gets no initial value.
  if (ok) {
    iv.number = uint16_t(v->number);
    iv.scope = s.global ? 1 : 2;
    iv.program = s.global ? 0 : uint16_t(unit.program);
    game_->values.push_back(iv);
  }
  if (s.global) {
    globals_[s.name] = std::move(v);
    globalOrder_.push_back(s.name);
  } else {
    locals_[unit.program][s.name] = std::move(v);
    localOrder_[unit.program].push_back(s.name);
  }
}

// As a result globals are numbered before locals, each group in the order of the scripts and of
// the lines in them.
void CodeGenerator::CollectDeclarations(const std::vector<ScriptUnit>& units) {
  for (int pass = 0; pass < 2; ++pass)  // globals first, so that locals see every global
    for (const ScriptUnit& u : units)
      for (const StmtPtr& s : u.statements)
        if (s->kind == StmtKind::Decl && s->global == (pass == 0)) Declare(u, *s);
}

// Runs before any code is built, so that every jump can be checked against the labels of all
// scripts. The first definition of a name is the one kept.
void CodeGenerator::CollectLabels(const std::vector<ScriptUnit>& units) {
  for (const ScriptUnit& u : units)
    for (const StmtPtr& s : u.statements) {
      if (s->kind != StmtKind::Label || s->name.empty()) continue;
      auto it = labelSites_.find(s->name);
      if (it != labelSites_.end()) {
        diags_.Error(*u.file, s->line, s->nameOffset,
                     "label '" + s->name + "' is already defined at " +
                         Where(it->second.file, it->second.line));
        continue;
      }
      std::string sjis;
      size_t bad = 0;
      // On failure, bad is added to the column so that the error points at the character and not
      // at the start of the name.
      if (!ToSjis(s->name, &sjis, &bad)) {
        diags_.Error(*u.file, s->line, s->nameOffset + int(bad),
                     "label name has a character without a Shift-JIS form");
        continue;
      }
      // Measured in Shift-JIS bytes, not UTF-8: a hiragana letter takes two bytes here and three
      // in the source.
      if (sjis.size() > 255) {
        diags_.Error(*u.file, s->line, s->nameOffset, "a label name has at most 255 bytes");
        continue;
      }
      labelSites_[s->name] = {u.file, s->line, s->nameOffset};
      labelOrder_.push_back(s->name);
    }
}

void CodeGenerator::Run(const std::vector<ScriptUnit>& units, int startProgram) {
  // The system variables come first in the initial-value file, so that their types are set.
  for (const SysVarDef& d : SystemVariables()) {
    InitialValue iv;
    iv.scope = 1;
    iv.number = uint16_t(d.number);
    iv.type = d.type;
    if (d.size > 0) iv.dims.push_back(d.size);
    if (d.type == VType::Str) {
      const uint8_t empty[] = {'"', '"'};
      AppendOp(&iv.stringExpr, 'M', empty, 2);
    }
    game_->values.push_back(iv);
  }
  // Names must be complete before code is built, since a statement may use globals and labels from
  // any script. Declarations are collected before hidden strings too, so those take the numbers
  // after the declared variables.
  CollectDeclarations(units);
  CollectLabels(units);
  for (const ScriptUnit& u : units) {
    // The program number of a unit is an index into programs, which must already be large enough
    // for it.
    Program& p = game_->programs[size_t(u.program)];
    ProgramBuilder(*this, u, &p).Build();
  }
  // If no script defines the label, it is added at the first instruction of the start program.
  if (!labelSites_.count("SYSTEM_START")) {
    Label l;
    l.nameSjis = "SYSTEM_START";
    l.program = startProgram;
    l.index = 0;
    game_->labels.push_back(l);
  }
  // Set last, because building the programs can still add hidden strings. nextVar_ is the next
  // free number, so the highest one in use is one less.
  game_->varCount = nextVar_ - 1;
}
