// slot_table.cpp: the engine's command index. Every command slot the compiled scripts name is
// bound here to the handler of the subsystem that runs it; slots without a row report 900050.
#include "app/slot_table.h"

#include "app/cursor_commands.h"
#include "app/input.h"
#include "app/window_commands.h"
#include "audio/movie_commands.h"
#include "audio/sound_commands.h"
#include "gfx/layer_commands.h"
#include "gfx/layer_draw.h"
#include "gfx/text_commands.h"
#include "services/cursor_tray.h"
#include "services/file_commands.h"
#include "services/menus.h"
#include "services/save_data.h"
#include "services/system_commands.h"
#include "vm/command_handlers.h"
#include "vm/command_table.h"
#include "vm/math_commands.h"
#include "vm/query_commands.h"

namespace {

// Ties the numbers compiled scripts use for commands to the C++ functions that carry them out. The
// constant table pairs a slot number with a handler in each row, and RegisterEngineCommands hands
// the whole table to the command layer in one call. Since a row carries its own number, the gaps
// at 24 to 27, 45 and 68 need no filler rows. A handler that fetches its arguments by slot number
// must use the number of its row here: WindowSet, for one, fetches with 88.
const SlotRow kSlotTable[] = {
    {0, ArgsOnly0},
    {1, LayerSet},
    {2, LayerDraw},
    {3, LayerDelete},
    {4, LayerGet},
    {5, ClipboardSet},
    {6, ClipboardGet},
    {7, FileReadTable},
    {8, FileInfo},
    {9, Nop9},
    {10, InputDialog},
    {11, BlockElseIf},
    {12, Quit},
    {13, CheckOptions},
    {14, ArgsOnly14},
    {15, FileOp},
    {16, FileFind},
    {17, FlashOpen},
    {18, FlashClose},
    {19, FlashGet},
    {20, DeclareReal},
    {21, TextStyle},
    {22, TextStyleGet},
    {23, FrameRate},
    {28, JumpLabel},
    {29, CallLabel},
    {30, BlockIf},
    {31, BlockElse},
    {32, BlockBreak},
    {33, BlockRestart},
    {34, BlockEnd},
    {35, EngineFlags},
    {36, DeclareInt},
    {37, Nop37},
    {38, LabelExists},
    {39, Assign},
    {40, SaveDataLoad},
    {41, LoopStart},
    {42, LoopBreak},
    {43, LoopNext},
    {44, LoopEnd},
    {46, MathFunc},
    {47, PerspectiveCalc},
    {48, MenuItemSet},
    {49, MenuPopup},
    {50, MenuItemDelete},
    {51, MenuItemGet},
    {52, ArgsOnly52},
    {53, ArgsOnly53},
    {54, ArgsOnly54},
    {55, CursorSet},
    {56, MoviePlay},
    {57, MciStop},
    {58, MciGet},
    {59, ArgsOnly59},
    {60, Nop60},
    {61, RegistryGet},
    {62, Return},
    {63, Nop63},
    {64, TextWait},
    {65, Nop65},
    {66, Nop66},
    {67, Nop67},
    {69, SaveDataWrite},
    {70, SaveBlocksClear},
    {71, ArgsOnly71},
    {72, SoundPlay},
    {73, SoundDelete},
    {74, SoundGet},
    {75, DeclareString},
    {76, BackgroundRun},
    {77, ThreadStart},
    {78, ThreadEnd},
    {79, ThreadGet},
    {80, TextTarget},
    {81, TextGet},
    {82, IconSet},
    {83, ArgsOnly83},
    {84, ArrayEdit},
    {85, VarInfo},
    {86, TextValue},
    {87, Wait},
    {88, WindowSet},
    {89, WindowHide},
    {90, WindowGet},
    {91, TextAppend},
    {92, ImageStripLoad},
    {93, ImageStripFree},
    {94, ImageStripGet},
};

}  // namespace

void RegisterEngineCommands() {
  // The row count comes from the array itself, so adding or removing a row needs no other change
  // here. The table has static storage, so its rows stay valid after this call returns.
  RegisterSlotHandlers(kSlotTable, sizeof kSlotTable / sizeof kSlotTable[0]);
}
