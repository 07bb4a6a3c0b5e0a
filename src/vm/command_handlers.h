// command_handlers.h: every handler of the slot table. Handlers take no parameters: they read
// the current instruction through FetchArgs (or its records directly) and act on engine state.
// The handlers of subsystems that are not built yet are stand-ins in command_stand_ins.cpp that
// only validate their arguments; a subsystem that lands defines its handler and removes the
// stand-in.
#pragma once

// The script machine's own commands.
int ArgsOnly0();
int ArgsOnly14();
int ArgsOnly52();
int ArgsOnly53();
int ArgsOnly54();
int ArgsOnly59();
int ArgsOnly71();
int ArgsOnly83();
int Nop9();
int Nop37();
int Nop60();
int Nop63();
int Nop65();
int Nop66();
int Nop67();
int UndefinedCommand();
// variables
int DeclareInt();
int DeclareReal();
int DeclareString();
int Assign();
int ArrayEdit();
// threads
int BackgroundRun();
int ThreadStart();
int ThreadEnd();
int ThreadGet();
int Wait();
// flow control
int BlockIf();
int BlockElseIf();
int BlockElse();
int BlockEnd();
int BlockBreak();
int BlockRestart();
int LoopStart();
int LoopEnd();
int LoopBreak();
int LoopNext();
int JumpLabel();
int CallLabel();
int Return();
int LabelExists();
// dialogs and the end of the game
int InputDialog();
int Quit();

// Stand-ins for the handlers of later subsystems.
int LayerSet();
int LayerDraw();
int LayerDelete();
int LayerGet();
int ClipboardSet();
int ClipboardGet();
int FileReadTable();
int FileInfo();
int CheckOptions();
int FileOp();
int FileFind();
int FlashOpen();
int FlashClose();
int FlashGet();
int TextStyle();
int TextStyleGet();
int FrameRate();
int EngineFlags();
int SaveDataLoad();
int MathFunc();
int PerspectiveCalc();
int MenuItemSet();
int MenuPopup();
int MenuItemDelete();
int MenuItemGet();
int CursorSet();
int MoviePlay();
int MciStop();
int MciGet();
int RegistryGet();
int TextWait();
int SaveDataWrite();
int SaveBlocksClear();
int SoundPlay();
int SoundDelete();
int SoundGet();
int TextTarget();
int TextGet();
int IconSet();
int VarInfo();
int TextValue();
int WindowSet();
int WindowHide();
int WindowGet();
int TextAppend();
int ImageStripLoad();
int ImageStripFree();
int ImageStripGet();
