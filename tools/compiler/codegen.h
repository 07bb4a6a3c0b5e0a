// codegen.h: from parsed scripts to programs, labels and initial values. Declarations and label
// names of all scripts are gathered first, so that any script may use a global variable or jump
// to a label of another script.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ast.h"
#include "exprgen.h"
#include "model.h"

struct ScriptUnit {
  const SourceFile* file = nullptr;
  int program = 0;
  std::vector<StmtPtr> statements;
};

class CodeGenerator {
 public:
  CodeGenerator(CompiledGame* game, Diagnostics& diags) : game_(game), diags_(diags) {}

  // Runs both passes over the scripts (ordered by program number). `startProgram` is the
  // program that gets SYSTEM_START at its first instruction when no script defines it.
  void Run(const std::vector<ScriptUnit>& units, int startProgram);

 private:
  struct LabelSite {
    const SourceFile* file;
    int line, offset;
  };

  void CollectDeclarations(const std::vector<ScriptUnit>& units);
  void Declare(const ScriptUnit& unit, const Stmt& s);
  void CollectLabels(const std::vector<ScriptUnit>& units);
  const VarInfo* Lookup(int program, const std::string& name, bool system);
  std::vector<std::string> VisibleNames(int program, bool system) const;
  // The number of hidden string variable k, which holds a str() converted apart (made on
  // first use; a statement's conversions use 0, 1, ... and the next statement reuses them).
  int TempString(int k);

  CompiledGame* game_;
  Diagnostics& diags_;
  std::map<std::string, std::unique_ptr<VarInfo>> globals_;
  std::map<int, std::map<std::string, std::unique_ptr<VarInfo>>> locals_;
  std::map<std::string, std::unique_ptr<VarInfo>> systems_;
  std::map<std::string, LabelSite> labelSites_;  // UTF-8 name -> where it is defined
  std::vector<std::string> labelOrder_;          // the same names in definition order
  std::map<std::string, LabelSite> varSites_;    // "program:name" or ":name" -> declaration
  std::vector<std::string> globalOrder_;         // names in declaration order
  std::map<int, std::vector<std::string>> localOrder_;
  std::vector<int> tempStrings_;
  int nextVar_ = 1000;

  friend class ProgramBuilder;
};
