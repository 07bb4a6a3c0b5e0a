// media_name.h: name completion for the media files scripts name (images, sounds). A name
// without an extension is tried with each extension of the game's order, in the game-file
// search order of the loader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file_ref.h"

// Lower-cases ASCII capitals and turns '/' into '\' in place; the two bytes of a Shift-JIS
// character are stepped over together.
void LowerGameName(char* name);

// Bytes for a completed name: a normalised path and an extension.
constexpr size_t kMediaNameMax = 8208;

// Result of a name completion.
enum : int { kResolveError = -1, kResolveMissing = 0, kResolveFound = 1 };

// Completes `name` (Shift-JIS, as a script gave it) into `out` (kMediaNameMax bytes) and looks
// it up; on kResolveFound `ref` holds the file's location and format code. `extensions[k - 1]`
// is the extension tried for order code k (1..extensionCount); `order` holds `orderCount`
// codes, other values skip their place. A name ending with one of the extensions is looked up
// once; a name whose last component has some other extension is looked up unchanged; any
// other name is tried with each extension of the order. kResolveError after a report (the
// name cannot be normalised, 100242, or a pack cannot be read, 901040).
int ResolveMediaFile(const char* name, const char* const* extensions, int extensionCount,
                     const uint8_t* order, int orderCount, char* out, FileRef* ref);
