// object_tree.h: the engine's one named tree. Layers, script threads, sounds and menus are nodes
// of four trees built from the same ObjectNode: folders hold children in ascending priority,
// every node has a Shift-JIS name that is unique among siblings of the same kind, and scripts
// address nodes by slash-separated paths relative to a current folder.
//
// How a subsystem uses it:
//   char path[kObjectPathMax];
//   int kind = NormalizeObjectPath(path, scriptName, currentFolder, false);  // 0 plain, 1 folder
//   if (kind < 0) return -1;                           // already reported (100242)
//   ObjectNode* node = FindObject(root, path, kind);   // null: not there (a missing folder on
//                                                      // the way was reported as 100230)
//   if (!node) node = CreateObjectNode(root, path, kind, priority);  // then attach a payload
//
// Nodes are allocated zero-filled and own their name; the payload belongs to the subsystem.
// Unlinking a node does not free it: the subsystem decides when its payload and node can go
// (the thread tree never frees an ended thread; FreeObjectNode exists for the others).
#pragma once

#include <cstddef>
#include <cstdint>

// Output buffer size for NormalizeObjectPath: a base folder and a name of up to 4095 bytes each,
// a slash between them and the terminating zero.
constexpr size_t kObjectPathMax = 8200;
// Bit 31 of nameKey: the node is a folder.
constexpr uint32_t kObjectFolderBit = 0x80000000u;

struct ObjectNode {
  ObjectNode* firstChild;  // children in ascending priority
  ObjectNode* lastChild;   // the topmost (highest priority) child
  ObjectNode* prev;        // siblings
  ObjectNode* next;
  ObjectNode* parent;      // null for the tree root and for a node that is not linked
  char* name;              // owned, NUL-terminated; the last path component without slashes
  int32_t nameLength;
  uint32_t nameKey;        // bits 0-30: Adler-32 of the name started at 0; bit 31: isFolder
  int32_t childCount;
  int64_t priority;        // sort key among siblings
  uint8_t isFolder;        // 1 = may have children
  void* payload;           // the subsystem's record (Layer, ScriptThread, SoundObject, MenuItem)
};

// The key of a name of `length` bytes: Adler-32 with a starting value of 0, masked to 31 bits,
// with bit 31 set for a folder.
uint32_t ObjectNameKey(const char* name, size_t length, bool isFolder);

// A new unlinked node with a copy of `name`; null when memory runs out (not reported).
ObjectNode* NewObjectNode(const char* name, size_t length, bool isFolder);
// Frees a node that is not linked and has no children, with its name (not its payload).
void FreeObjectNode(ObjectNode* node);
// Unlinks a node and frees it with everything below it; `freePayload` (may be null) releases
// each node's payload first.
void FreeObjectTree(ObjectNode* node, void (*freePayload)(void* payload));

// Turns a name given by a script into a full path in `out` (kObjectPathMax bytes).
// "." , ":" and "/" are special (a Shift-JIS lead byte takes the next byte with it and is never
// special). A name with none of them is `base` + "/" + name (or the name when base is empty).
// A name starting with ":" is absolute; any other is relative to `base`. "../" removes the last
// component, "./" is dropped. A space in a component is refused unless `allowSpaces`.
// Returns 0 for a plain path, 1 for a folder path (the name ended with a slash, which is
// removed), or -1 after reporting 100242 (a space, with the work string) or 100242 for a path
// longer than the buffer.
int NormalizeObjectPath(char* out, const char* name, const char* base, bool allowSpaces);

// Walks `path` from `root`: every component before the last must be a folder child (a missing
// one reports 100230 with its name and gives null); the last is matched as a folder (kind 1) or
// a plain node (kind 0) by key, length and bytes (case matters). Null when it does not exist.
ObjectNode* FindObject(ObjectNode* root, const char* path, int kind);
// The same lookup without any report (for tests of existence).
ObjectNode* FindObjectQuiet(ObjectNode* root, const char* path, int kind);
// The folder that holds the last component of `path` (reports 100230 like FindObject), and
// where that component starts.
ObjectNode* FindParentFolder(ObjectNode* root, const char* path, const char** lastComponent);

// Creates the last component of `path` under the folder that the rest names and inserts it by
// priority. Does not look for an existing node of that name. Null after reporting 100230 (a
// missing folder on the way) or 100010 (out of memory).
ObjectNode* CreateObjectNode(ObjectNode* root, const char* path, bool isFolder, int64_t priority);

// Inserts an unlinked node under `parent` before the first child of strictly greater priority
// (so it goes above siblings of equal priority), stores the priority and the parent and counts
// the child.
void InsertByPriority(ObjectNode* parent, ObjectNode* node, int64_t priority);
// Takes a node out of its parent's child list (parent becomes null). Its own children stay.
void UnlinkObjectNode(ObjectNode* node);
// Moves a linked node to a new priority among its siblings (unlink and insert).
void MoveToPriority(ObjectNode* node, int64_t priority);
// The n-th child (1-based) or null when there are fewer.
ObjectNode* NthChild(ObjectNode* parent, int n);

// Counts structural changes of every tree (insert, unlink). Walks that run code between steps
// compare it to learn whether the sibling links they hold may be stale.
uint64_t ObjectTreeGeneration();
