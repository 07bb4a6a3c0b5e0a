// seams.h: the calls the spine makes into subsystems that are not built yet. Each one succeeds
// and does nothing (or the least the spine needs) until its subsystem lands; the subsystem then
// declares the function in its own header and its stand-in leaves seams.cpp.
#pragma once

#include <cstdint>
#include <string>

// evaluator, text, fonts
void BuildEngineTables();  // evaluator, text (blend tables: gfx; MathFunc's generator: vm)
// object trees: threads (CreateThreadTree, vm/vm.h), sounds (CreateSoundTree,
// audio/sound_engine.h), menus (CreateMenuTree, services/menus.h); the layer tree is created
// first by CreateLayerTree (gfx/layer_tree.h)
int CreateObjectTrees();
// text and shared buffers
void FreeSharedBuffers();
void ReleaseEmbeddedPlayer();
