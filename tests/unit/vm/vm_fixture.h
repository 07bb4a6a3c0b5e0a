// vm_fixture.h: the script machine inside the test process. Games are compiled from memory by
// the compiler library and handed to the engine as compiler memory files, so StartScripts reads
// them through the ordinary loader; expressions and programs can also be built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "storage/loader.h"
#include "support/engine_fixture.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/variables.h"
#include "vm/vm.h"

// Expression bytecode, one operation at a time (named apart from the compiler's own Expr).
struct Code {
  std::vector<uint8_t> bytes;
  Code& Op(char opcode, const std::vector<uint8_t>& payload = {}) {
    bytes.push_back(uint8_t(opcode));
    bytes.push_back(uint8_t(payload.size()));
    bytes.push_back(uint8_t(payload.size() >> 8));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  Code& Int(int64_t v) {
    std::vector<uint8_t> p(8);
    memcpy(p.data(), &v, 8);
    return Op('L', p);
  }
  Code& Byte(int8_t v) { return Op('B', {uint8_t(v)}); }
  Code& Real(double d) {
    std::vector<uint8_t> p(8);
    memcpy(p.data(), &d, 8);
    return Op('F', p);
  }
  // A string literal with the delimiter '"': `raw` is copied as it stands (escapes included).
  Code& Str(const std::string& raw) {
    std::vector<uint8_t> p = {'"'};
    p.insert(p.end(), raw.begin(), raw.end());
    p.push_back('"');
    return Op('M', p);
  }
  Code& Var(int number, char prefix = '$') {
    return Op('H', {uint8_t(prefix), uint8_t(number), uint8_t(number >> 8)});
  }
  Code& Element(int number) { return Op('V', {'$', uint8_t(number), uint8_t(number >> 8)}); }
  Code& Whole(int number) { return Op('v', {'$', uint8_t(number), uint8_t(number >> 8)}); }
  Code& End() { return Op(')'); }
  const uint8_t* data() const { return bytes.data(); }
  uint32_t size() const { return uint32_t(bytes.size()); }
};

class VmTest : public HeadlessEngine {
 protected:
  // The headless engine's start and stop reset the script machine and the loader's sources.
  void SetUp() override {
    HeadlessEngine::SetUp();
    InitEvaluator();
    ScriptKeyFromText("QALMIR", gEngine.scriptKey);
  }

  // A variable table of `count` + 1 records and the compiler's command table.
  void PlainMachine(int32_t varCount = 2000) {
    ASSERT_EQ(CreateVarTable(varCount), 0);
    std::vector<uint8_t> table = WriteCommandTable();
    auto* image = static_cast<uint8_t*>(malloc(table.size()));
    memcpy(image, table.data(), table.size());
    ASSERT_EQ(SetCommandTableImage(image, table.size()), 0);
  }

  // Compiles a project and starts it as the engine would. Returns StartScripts' result.
  int StartGameFrom(const std::map<std::string, std::string>& files) {
    ProjectSources sources;
    sources.files = files;
    std::vector<OutputFile> out;
    Diagnostics diags;
    if (!CompileProject(sources, CompileOptions(), &out, &diags)) {
      ADD_FAILURE() << "the test game does not compile";
      return -2;
    }
    compiled = out;
    for (const OutputFile& file : out) {
      std::string name = file.name;
      for (char& ch : name)
        if (ch == '/') ch = '\\';
      GetLoaderSources().compilerFiles.push_back({name, file.bytes});
    }
    if (CreateThreadTree() != 0) return -3;
    return StartGame();
  }
  int StartScript(const std::string& mainText) { return StartGameFrom({{"main.qs", mainText}}); }

  // Runs interpreter passes as the frame loop does; stops early when the game quits.
  void Passes(int count) {
    for (int i = 0; i < count && !gEngine.quitRequested; ++i) {
      gEngine.rerunInterpreter = 0;
      ++gEngine.interpreterPassCount;
      StepThreadTree();
    }
  }

  // Script variables are numbered from 1000 in declaration order.
  int64_t IntVar(int index, int64_t element = 0) { return GetIntElement(1000 + index, element); }
  double RealVar(int index, int64_t element = 0) { return GetRealElement(1000 + index, element); }
  std::string StrVar(int index, int64_t element = 0) {
    uint32_t length = 0;
    const char* text = GetStrElement(1000 + index, element, &length);
    return std::string(text, length);
  }
  int LastError() const { return GetErrorReports().lastCode; }
  int ErrorCount() const { return GetErrorReports().count; }

  std::vector<OutputFile> compiled;
};
