// compiler.h: compiling a whole project, from source texts to the bytes of every qsbin file.
// The program (main.cpp) reads a project folder; tests hand in sources from memory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "source.h"
#include "writers.h"

struct ProjectSources {
  std::string displayDir;                    // shown before file names in messages
  std::map<std::string, std::string> files;  // path relative to the project ('/'), contents
};

struct CompileOptions {
  std::string keyText = "QALMIR";  // the script key text
};

// Compiles the project. On success returns true and fills `out`; otherwise `diags` holds the
// errors and `out` stays empty.
bool CompileProject(const ProjectSources& sources, const CompileOptions& options,
                    std::vector<OutputFile>* out, Diagnostics* diags);

// Reads project.qsp and every *.qs file under `dir` (sub-folders included; qsbin and hidden
// folders skipped). Returns false with a message when the folder cannot be read.
bool ReadProjectFolder(const std::string& dir, ProjectSources* sources, std::string* error);

constexpr const char* kProjectFileName = "project.qsp";
