// storage.h: the resource storage subsystem as the rest of the engine sees it: the pack
// directory built at start-up, the game-file loader, CRC-32 and the parity repair.
#pragma once

#include "storage/checksums.h"
#include "storage/file_ref.h"
#include "storage/loader.h"
#include "storage/pack_directory.h"
#include "storage/pack_format.h"
