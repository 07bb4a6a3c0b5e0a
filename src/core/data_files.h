// data_files.h: where the engine finds the files it ships with (data/ of the source tree, such
// as the font configuration). A build copies data/ to build/data beside build/bin.
#pragma once

#include <string>

// The native path of `relativePath` (e.g. "fonts/qalmir-fonts.conf") under data/ beside the
// engine binary's folder (../data/ from build/bin/qalmir, so build/data), else under the source
// tree's data/ that the build names (for programs run outside the build tree, such as tests
// started from elsewhere). Empty when neither holds the file.
std::string FindEngineDataFile(const char* relativePath);
