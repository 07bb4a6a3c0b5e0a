// ast.h: the parsed form of a script: one Stmt per source line, expressions as trees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ExprKind {
  Int,     // intValue
  Real,    // realValue
  Str,     // text (UTF-8), offsets per byte
  Var,     // name, optional subscripts (hasBrackets), or a whole reference (whole)
  SysVar,  // name without '@', as Var
  Unary,   // op, operands[0]
  Binary,  // op, operands[0] and [1]
  Func,    // name (str, val, int, real), operands[0]
};

struct Expr {
  ExprKind kind = ExprKind::Int;
  int line = 0, offset = 0;  // where the expression starts
  int64_t intValue = 0;
  double realValue = 0;
  std::string text;              // Str: the value; Var/SysVar/Func: the name; Unary/Binary: op
  std::vector<int> textOffsets;  // Str: byte offset in the line of each byte of text
  bool hasBrackets = false;      // Var/SysVar written with [...]
  bool whole = false;            // Var/SysVar written as name[]
  bool needsMinus = false;       // Int: 9223372036854775808, valid only after a unary minus
  int depth = 1;                 // height of the tree below (and including) this node
  std::vector<std::unique_ptr<Expr>> operands;  // subscripts, operands or the function argument
};
using ExprPtr = std::unique_ptr<Expr>;

enum class StmtKind {
  Blank,        // an empty or comment-only line (ends a text page)
  Decl,         // [global|local] int|real|str name[dims] = init
  Assign,       // target op value
  Command,      // Name arg=value ...
  If, ElseIf, Else, End,
  While, Loop, Break, Next,
  Label,        // *name
  Goto, Call, Return,
  ThreadStart, ThreadEnd,
  Text,         // > text {expr} text
};

struct CommandArg {
  std::string name;
  int line = 0, offset = 0;
  std::string op;  // "=", "+=", "-=", "*=", "/=" or "" for a bare name
  ExprPtr value;   // null for a bare name
};

// A piece of a text line: literal text, or an expression shown with its value.
struct TextPiece {
  std::string literal;           // UTF-8
  std::vector<int> offsets;      // byte offset in the line of each byte of literal
  ExprPtr value;                 // set for {expr}
};

struct Stmt {
  StmtKind kind = StmtKind::Blank;
  int line = 0, offset = 0;

  // Decl
  bool global = true;
  std::string typeName;  // "int", "real", "str"
  std::string name;      // Decl, Label: the declared name
  int nameOffset = 0;
  std::vector<ExprPtr> dims;
  ExprPtr init;

  // Assign (target, op, value); If/ElseIf/While/Loop (value = condition or count);
  // ThreadStart/ThreadEnd (value = thread name)
  ExprPtr target;
  std::string op;
  ExprPtr value;

  // Command
  std::string command;
  std::vector<CommandArg> args;

  // Break/Next: the count of loops to leave or continue (1 when not written)
  int64_t count = 1;

  // Goto/Call/ThreadStart: a label by name, or a computed label name
  std::string label;
  int labelOffset = 0;
  ExprPtr labelExpr;
  std::vector<ExprPtr> params;  // Call, ThreadStart: parameters; Return: values

  // Text
  std::vector<TextPiece> pieces;
};
using StmtPtr = std::unique_ptr<Stmt>;
