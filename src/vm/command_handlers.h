// command_handlers.h: the script machine's own command handlers. Handlers take no parameters:
// they read the current instruction through FetchArgs (or its records directly) and act on engine
// state. Each subsystem declares its handlers in its own header; the app's slot table
// (app/slot_table.cpp) binds them all to their slots.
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
// engine switches (switch_commands.cpp)
int CheckOptions();
int FrameRate();
