// posix.h: services of posix/ that the backends and platform.cpp call but the engine does not.
#pragma once

#include <string>

void PlatUseVirtualClock(bool on);
// The user's home folder: $HOME, else the password database's entry, else /tmp.
std::string PosixHomeFolder();
