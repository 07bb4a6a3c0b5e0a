// file_commands.h: the script commands on files. FileReadTable and FileInfo read comma-separated
// tables; FileOp saves a layer as an image file, keeps images and sounds in the loader's memory
// groups, creates folders, copies files, deletes save files and runs programs or opens documents;
// FileFind tells whether a file exists, its size, or the program that opens it.
//
// Paths on the file system are taken as the scripts give them (lower-cased, backslashes): an
// absolute path stands; a relative one lives in the folder the game writes to (the game folder, or
// the game's folder under the user's data folder when the game folder is read-only), and reading
// falls back to the game folder for a file that is not there.
#pragma once

#include <string>

int FileReadTable();
int FileInfo();
int FileOp();
int FileFind();

// The native path of a file-system path a script names (see above). False when the name has no
// native form.
bool ScriptFilePath(const char* name, bool forReading, std::string* native);
