// program_fuzz.cpp: libFuzzer target over the compiled-file readers, the evaluator and the
// interpreter. The first byte of an input picks what the rest is:
//   0 a program file (loaded, then run for a bounded number of instructions)
//   1 an expression (evaluated in all four modes and in declaration mode)
//   2 a label file, 3 a script list, 4 a project header, 5 an initial-value file
//   6 a ThreadState text restored into a thread
//   7 a command table (qsc.qbn), 8 error texts (qse.qbn), 9 a game configuration (qscfg.qbn)
// Programs run over a fresh layer tree of a 64 x 48 game, so their layer commands draw. The
// engine must refuse what it cannot read through its error path, never crash.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "gfx/blend.h"
#include "gfx/layer_tree.h"
#include "gfx/primitives.h"
#include "storage/config.h"
#include "app/display_window.h"
#include "core/errors.h"
#include "support/headless_engine.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/variables.h"
#include "vm/vm.h"
#include "writers.h"

namespace {

std::vector<uint8_t> gTable;

void Prepare() {
  static bool platformReady = false;
  if (!platformReady) {
    if (!StartHeadlessEngine()) abort();
    ScriptKeyFromText("QALMIR", gEngine.scriptKey);
    gTable = WriteCommandTable();
    // Layers, so that the layer commands of a program draw: a small game with window 0.
    BuildBlendTables();
    InstallPrimitives();
    gEngine.gameWidth = 64;
    gEngine.gameHeight = 48;
    static DisplayWindow window;
    window.width = 64;
    window.height = 48;
    gEngine.windows[0] = &window;
    platformReady = true;
  }
  CreateLayerTree();  // a fresh tree for every input
  gEngine.quitRequested = false;
  if (!gCommands.loaded) {
    auto* table = static_cast<uint8_t*>(malloc(gTable.size()));
    memcpy(table, gTable.data(), gTable.size());
    SetCommandTableImage(table, gTable.size());
  }
  ResetInterpreter();
  FreeScripts();
  ResetSystemVars();
  SetInitialValuesImage(nullptr, 0);
  SetConstantMode(false);
  gEval.declarationMode = 0;
  CreateVarTable(1100);
  // One script, main.qs (program 0).
  static const uint8_t kList[] = {'Q', 'S', 'T', 'L', 'I', 'S', 'T', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                  7,   0,   0,   0,   'm', 'a', 'i', 'n', '.', 'q', 's',
                                  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                  0,   0,   0,   0};
  SetScriptListImage(kList, sizeof kList);
  CreateThreadTree();
  int64_t dims[2] = {3, 4};
  DeclareVariable(1000, kVarInt, 2, dims, 7, 0, nullptr, 0);
  DeclareVariable(1001, kVarString, 1, dims, 0, 0, "text", 4);
  DeclareVariable(1002, kVarReal, 0, dims, 0, 1.5, nullptr, 0);
}

// Runs the SYSTEM thread through a loaded program for a bounded number of instructions, as the
// interpreter does, with a fresh pass for every instruction that stops the thread.
void RunProgram() {
  auto* thread = static_cast<ScriptThread*>(gInterp.systemNode->payload);
  if (EnterProgram(thread, 0) != 0) return;
  thread->pc = 0;
  gInterp.current = thread;
  gInterp.currentNode = gInterp.systemNode;
  for (int step = 0; step < 2000 && !gEngine.quitRequested && !thread->ended; ++step) {
    if (thread->pc >= thread->instrCount) break;
    uint32_t pc = thread->pc++;
    thread->dispatch[1][pc]();
    thread->frameWait = 0;
    thread->timerDeadline = 0;
    thread->textWait = 0;
  }
  gInterp.current = nullptr;
  gInterp.currentNode = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Prepare();
  const uint8_t* body = data + 1;
  size_t length = size - 1;
  switch (data[0] % 10) {
    case 0: {
      auto* image = static_cast<uint8_t*>(malloc(length + 1));
      memcpy(image, body, length);
      if (LoadProgramImage(0, image, length) == 1) RunProgram();
      break;
    }
    case 1: {
      std::vector<uint8_t> expr(body, body + length);  // exactly sized: overreads are caught
      for (int mode = 1; mode <= 4; ++mode) {
        gEngine.quitRequested = false;
        Evaluate(expr.data(), uint32_t(expr.size()), mode);
      }
      gEval.declarationMode = 1;
      Evaluate(expr.data(), uint32_t(expr.size()), kModeInt);
      gEval.declarationMode = 0;
      SetConstantMode(true);
      Evaluate(expr.data(), uint32_t(expr.size()), kModeStrInt);
      SetConstantMode(false);
      break;
    }
    case 2: {
      std::vector<uint8_t> file(body, body + length);
      if (SetLabelsImage(file.data(), file.size()) == 0 && gScripts.labelCount > 0)
        FindLabel(gScripts.labels[0].name, strlen(gScripts.labels[0].name));
      break;
    }
    case 3: {
      std::vector<uint8_t> file(body, body + length);
      FreeScripts();
      SetScriptListImage(file.data(), file.size());
      break;
    }
    case 4: {
      std::vector<uint8_t> file(body, body + length);
      SetProjectHeaderImage(file.data(), file.size());
      break;
    }
    case 5: {
      auto* image = static_cast<uint8_t*>(malloc(length + 1));
      memcpy(image, body, length);
      SetInitialValuesImage(image, length);
      VarInit(-1);
      VarInit(0);
      break;
    }
    case 6: {
      std::vector<char> text(body, body + length);
      auto* thread = static_cast<ScriptThread*>(gInterp.systemNode->payload);
      RestoreThreadState(thread, text.data(), text.size());
      break;
    }
    case 7: {
      // The table is taken over; the next input gets the good one back.
      auto* image = static_cast<uint8_t*>(malloc(length + 1));
      memcpy(image, body, length);
      FreeCommandTable();
      if (SetCommandTableImage(image, length) == 0)
        for (int slot = 0; slot < kSlotCount; ++slot) CommandName(slot);
      FreeCommandTable();
      break;
    }
    case 8: {
      std::vector<uint8_t> file(body, body + length);
      if (SetErrorTexts(file.data(), file.size()) == 0) {
        const ReportArg args[] = {ReportArg("name"), ReportArg(int64_t(7)), ReportArg(0)};
        char out[1024];
        for (int code : {100010, 104010, 108180, 900000, 123456})
          FormatTemplate(ChooseTemplate(code), args, 2, out, sizeof out);
      }
      break;
    }
    case 9: {
      std::vector<uint8_t> file(body, body + length);
      const EngineState saved = gEngine;
      ApplyGameConfig(file.data(), file.size());
      gEngine = saved;
      break;
    }
  }
  return 0;
}
