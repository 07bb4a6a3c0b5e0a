// storage.h: the resource storage subsystem as the rest of the engine sees it: the pack
// directory built at start-up, the game-file loader, CRC-32 and the parity repair.
#pragma once

#include "checksums.h"
#include "file_ref.h"
#include "loader.h"
#include "pack_directory.h"
#include "pack_format.h"
