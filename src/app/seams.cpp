// seams.cpp: stand-ins for the subsystems the spine calls before they exist (see seams.h).
#include "app/seams.h"

#include "audio/sound_engine.h"
#include "core/engine_state.h"
#include "gfx/layer_tree.h"
#include "services/menus.h"
#include "vm/vm.h"

void BuildEngineTables() {}
int CreateObjectTrees() {
  if (CreateThreadTree() != 0 || CreateSoundTree() != 0) return -1;
  return CreateMenuTree();
}

void FreeSharedBuffers() {}
void ReleaseEmbeddedPlayer() {}
