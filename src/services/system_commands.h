// system_commands.h: the script commands that reach the desktop's services: the clipboard
// (ClipboardSet, ClipboardGet), message and text-input boxes (InputDialog), ending or restarting
// the game (Quit), and the embedded Flash player, which this system does not have (FlashOpen,
// FlashClose, FlashGet keep its settings and answer as a player that never plays).
#pragma once

#include <cstddef>

int ClipboardSet();
int ClipboardGet();
int InputDialog();
int Quit();
int FlashOpen();
int FlashClose();
int FlashGet();

// Forgets the Flash player's settings (the engine's start state).
void ResetFlashPlayer();

// The longest clipboard text ClipboardGet reads, in bytes.
constexpr size_t kClipboardReadMax = 1024;
