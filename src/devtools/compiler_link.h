// compiler_link.h: a development start (a game folder that is not a release game) gets its
// compiled scripts from the script compiler. In a development folder (one holding the compiler,
// or a link to it, at system/DAZuv/DAZuv.exe) the engine starts it with "qs" and takes the files
// it hands over in shared memory (devtools/compiler_protocol.h): nothing is written to the
// folder. A folder without it keeps the simpler way: qalmir-compile beside the engine compiles
// project.qsp into the folder's qsbin files.
#pragma once

// Runs the exchange and sets dataDir (the current folder when the game starts). 0: start the
// game; nonzero: the engine ends (the compiler or this function has said why, or the compile
// failed and the compiler printed its errors). `whileCompiling` runs once while the compiler
// works (the engine's one-time tables).
int ConnectCompiler(void (*whileCompiling)() = nullptr);
