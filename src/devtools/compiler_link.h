// compiler_link.h: a development start (a game folder that is not a release game) gets its
// compiled scripts from the script compiler. Until the full link exists, the engine runs
// qalmir-compile on the project folder and reads the files it writes there.
#pragma once

// Compiles the project in the game folder (when it has a project.qsp) and sets dataDir.
// 0, or -1 when the compiler is missing or the project does not compile (reported).
int ConnectCompiler();
