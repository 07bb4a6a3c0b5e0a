// compile_support.cpp: see compile_support.h.
#include "compile_support.h"

#include "compiler.h"
#include "vm/command_catalog.h"

// Compiles sources held in memory and reads the output back for the tests. CompileFiles runs the
// compiler and keeps its files, diagnostics and key text in one Compiled. Program then finds a
// script's file through File and unscrambles it with that same key text, and Listing turns the
// instructions into text that tests compare. A missing or malformed file is recorded as a test
// failure, and the caller still gets a value back.
const std::string& Compiled::File(const std::string& name) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string empty;
  auto it = files.find(name);
  if (it == files.end()) {
    ADD_FAILURE() << "no file " << name << "; errors:\n" << errors;
    return empty;
  }
  return it->second;
}

qbn::ProgramFile Compiled::Program(int number) const {
  char name[32];
  // Program 7 is looked up as qsbin/qst00007.qbn.
  snprintf(name, sizeof name, "qsbin/qst%05d.qbn", number);
  uint8_t key[4];
  qbn::KeyFromText(keyText, key);
  qbn::ProgramFile p;
  std::string why;
  if (!qbn::ReadProgram(File(name), key, &p, &why)) ADD_FAILURE() << name << ": " << why;
  return p;
}

Compiled CompileFiles(const std::map<std::string, std::string>& files, const std::string& keyText) {
  ProjectSources sources;
  sources.displayDir = "game";
  sources.files = files;
  CompileOptions options;
  options.keyText = keyText;
  std::vector<OutputFile> out;
  Diagnostics diags;
  Compiled c;
  c.keyText = keyText;
  c.ok = CompileProject(sources, options, &out, &diags);
  c.errors = diags.Format(1000);
  for (const OutputFile& f : out) c.files[f.name] = std::string(f.bytes.begin(), f.bytes.end());
  return c;
}

Compiled CompileScript(const std::string& mainText) { return CompileFiles({{"main.qs", mainText}}); }

std::string Listing(const qbn::ProgramFile& program, bool withLastReturn) {
  std::string out;
  size_t count = program.code.size();
  // The count > 0 test keeps an empty program from wrapping the unsigned count.
  if (!withLastReturn && count > 0) --count;
  for (size_t i = 0; i < count; ++i) {
    const qbn::Instr& in = program.code[i];
    out += in.slot < kCommandSlots ? kCatalogCommands[in.slot].name : "?";
    for (size_t r = 0; r < in.records.size(); ++r) {
      const qbn::ArgRecord& rec = in.records[r];
      // Record 0 of BlockIf is its condition and is disassembled; from record 1 on the length
      // field is a jump target.
      bool target = (in.slot == SlotBlockIf && r >= 1) || (in.slot == SlotBlockElseIf && r == 1) ||
                    (in.slot == SlotLoopStart && r == 1) || in.slot == SlotTextWait;
      out += ' ';
      out += std::to_string(rec.id);
      out += target ? "->" : "=";
      out += target ? std::to_string(rec.length) : qbn::Disassemble(rec.expr);
    }
    out += "\n";
  }
  return out;
}

std::string ListScript(const std::string& mainText) {
  Compiled c = CompileScript(mainText);
  if (!c.ok) {
    ADD_FAILURE() << "does not compile:\n" << c.errors;
    return "";
  }
  return Listing(c.Program(0));
}
