// posix.h: services of posix/ that the backends and platform.cpp call but the engine does not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

void PlatUseVirtualClock(bool on);
// The user's home folder: $HOME, else the password database's entry, else /tmp.
std::string PosixHomeFolder();
// Reads a small text file whole (settings, lists): false when it is missing, cannot be read or
// is longer than maxBytes.
bool PosixReadSmallFile(const std::string& path, size_t maxBytes, std::string* out);
// The text without blanks (spaces, tabs, carriage returns) at either end.
std::string_view PosixTrimBlanks(std::string_view text);
