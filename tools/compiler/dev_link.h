// dev_link.h: qalmir-compile as the engine's development compiler. The engine of a development
// start runs GAME/system/DAZuv/DAZuv.exe with the argument "qs" and takes the compiled files over
// shared memory (devtools/compiler_protocol.h); --init-dev makes that program a link to this one.
#pragma once

#include <string>
#include <vector>

#include "writers.h"

// Reads and compiles the project in `dir`; file names in messages start with `display`. Errors
// go to standard error (FILE:LINE:COLUMN: MESSAGE lines, then a count line); false then, with
// `files` empty. Both the command line and the engine link compile through this.
bool CompileProjectFolder(const std::string& dir, const std::string& display,
                          const std::string& keyText, std::vector<OutputFile>* files);

// `qalmir-compile qs`: compiles the project folder the waiting engine names and hands it the
// files. Returns the exit status: 0 when the game may start, 1 otherwise (reported on stderr).
int RunDevelopmentLink();

// `qalmir-compile --init-dev FOLDER`: makes FOLDER/system/DAZuv/DAZuv.exe a symbolic link to this
// program (an earlier link is replaced; any other file there is left alone). The exit status.
int InitDevelopmentFolder(const std::string& folder);
