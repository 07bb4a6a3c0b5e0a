// system_info.cpp: see system_info.h.
#include "app/system_info.h"

#include "core/engine_state.h"
#include "platform/platform.h"

// Fixes the DirectX version at 0 and deletes info.txt, leaving a folder of that name alone.
void DetectDirectXVersion() { gEngine.directXMajorVersion = 0; }

void RunSystemSurvey() {
  if (PlatFileExists("info.txt") && !PlatIsDirectory("info.txt")) PlatDeleteFile("info.txt");
}
