// seams.cpp: stand-ins for the subsystems the spine calls before they exist (see seams.h).
#include "app/seams.h"

#include "audio/sound_engine.h"
#include "core/engine_state.h"
#include "gfx/layer_tree.h"
#include "vm/vm.h"

void BuildEngineTables() {}
int CreateObjectTrees() {  // menus: not yet
  if (CreateThreadTree() != 0) return -1;
  return CreateSoundTree();
}
void DestroyMenuTable(int) {}
void RemoveTrayIcon() {}

void RunSystemSurvey() {}
void ReleaseMovies() {}
bool MovieCoversWindow0() { return false; }
void MovieNotify(int, uint32_t, uintptr_t, intptr_t) {}
void ShowPopupMenu() { gEngine.popupMenuRequest = 0; }
void DestroyMenus() {}
void FreeSharedBuffers() {}
void ReleaseEmbeddedPlayer() {}
