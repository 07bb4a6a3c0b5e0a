// posix.h: services of posix/ that the backends and platform.cpp call but the engine does not.
#pragma once

void PlatUseVirtualClock(bool on);
