// editor_launch.h: opens a script file at a line in the author's text editor (the error dialog's
// edit button). The editor is the desktop's default program for text files, else $VISUAL or
// $EDITOR; its name picks the command-line pattern that makes it jump to the line.
#pragma once

#include <string>
#include <vector>

// The command line for `program` (a path or a bare name) opening `file` at `line`, as argv
// words; the program's own name decides the pattern (case-insensitive).
std::vector<std::string> EditorCommandLine(const std::string& program, const std::string& file,
                                           int line);
// The editor to use: the desktop's default application for text files (mimeapps.list and the
// application's desktop entry), else $VISUAL, else $EDITOR; empty when there is none.
std::string FindEditorProgram();
// Starts the editor on `file` at `line`; false when there is no editor or it cannot start.
bool OpenInEditor(const char* file, int line);
