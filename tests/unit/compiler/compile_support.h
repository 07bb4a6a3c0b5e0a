// compile_support.h: compiling small projects from memory for the tests, and reading the
// results back through the test reader (qbn_reader.h).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qbn_reader.h"

struct Compiled {
  bool ok = false;
  std::string errors;                         // FILE:LINE:COL: MESSAGE lines
  std::map<std::string, std::string> files;   // "qsbin/qsc.qbn" -> bytes
  std::string keyText = "QALMIR";

  const std::string& File(const std::string& name) const;
  // Program `number`, unscrambled with the key it was compiled with (a test failure when the
  // file is missing or malformed).
  qbn::ProgramFile Program(int number = 0) const;
};

// Compiles a project given as path -> contents ("main.qs", "project.qsp", ...).
Compiled CompileFiles(const std::map<std::string, std::string>& files,
                      const std::string& keyText = "QALMIR");
// A project of one script, main.qs.
Compiled CompileScript(const std::string& mainText);

// One line per instruction: "CommandName rec rec ...", where a record is "id=bytecode" (see
// qbn::Disassemble), or "id->N" for the records whose length field is a jump target (the
// block and loop layouts) and for TextWait's record.
std::string Listing(const qbn::ProgramFile& program, bool withLastReturn = false);
// The instructions of main.qs as a listing, without the final Return every script ends with.
std::string ListScript(const std::string& mainText);
