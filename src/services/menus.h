// menus.h: the menus scripts build. Items are nodes of a named tree (MenuItem payloads on the
// shared ObjectNode tree, folders being submenus); a folder is shown by building it into one of
// three tables of platform menus: a window's menu bar, the popup at the cursor, the tray menu.
// Also the menu commands MenuItemSet, MenuPopup, MenuItemDelete and MenuItemGet.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectNode;
struct PlatMenu;

constexpr int kMenuTableCount = 3;
constexpr int kMenuTableSize = 128;   // menus per table: entry 0 the top menu, then submenus
constexpr int kMenuBuildLimit = 127;  // a build that needs a menu at this index stops
constexpr size_t kMenuLabelBytes = 261;
enum : int { kMenuTableWindow = 0, kMenuTablePopup = 1, kMenuTableTray = 2 };

// The payload of every node of the menu tree.
struct MenuItem {
  char label[kMenuLabelBytes];  // Shift-JIS, NUL-terminated; empty: a separator
  uint8_t visible;              // 0: left out of built menus
  int16_t enabled;              // 0: shown disabled (grey)
  uint8_t checkMark;            // exactly 1 shows a check mark
  int64_t commandId;            // its low 32 bits identify the item's menu command
};

struct MenuState {
  ObjectNode* root;  // nameless; its folder M0 is where relative paths start
  PlatMenu* tables[kMenuTableCount][kMenuTableSize];
  int nextMenuIndex;     // the entry the next menu of a table being built goes to
  int windowMenuOwner;   // the window whose bar table 0 holds (-1: none, or its build failed)
};
extern MenuState gMenus;

// Start-up: the nameless root and its folder M0 (priority 0, label "M0"). An earlier tree is
// destroyed first. 0, or -1 after reporting 100010.
int CreateMenuTree();
// Destroys the three tables and the tree (tests start engines more than once per process).
void ResetMenus();

// The folder relative menu paths are resolved against (system variable 96; "M0" while unset).
const char* CurrentMenuFolder();

// Fills entry nextMenuIndex of table `table` (which must exist) with the visible children of
// `folder`, creating and building a submenu for every folder child that has children. 0, or -1
// when the table would need its 128th menu (or the platform refused a menu).
int BuildMenu(int table, ObjectNode* folder);
// Builds table 0 from the menu folder at the full path `path` and shows it as the bar of window
// `window` (in full screen window 0's bar goes to the menu strip instead); the empty path
// removes the window's menu. 0, or -1 after a report (101250 when there is no such folder).
int SetWindowMenu(const char* path, int window);
// The bar built for `window` and not replaced since, or null.
PlatMenu* WindowMenuOf(int window);
// Destroys the menus of table `table` that exist.
void DestroyMenuTable(int table);
// Shutdown: all three tables.
void DestroyMenus();
// End of a frame with gEngine.popupMenuRequest set: shows the popup of that table at the
// requested place, clears the request and posts the chosen command (0: dismissed) to window 0.
void ShowPopupMenu();

// Slot handlers (bound to slots 48 to 51 by the app's slot table).
int MenuItemSet();
int MenuPopup();
int MenuItemDelete();
int MenuItemGet();

// The node at a full `path` under `root` found the way menus and the tray find their folders and
// layers: every component but the last must be a folder (a missing one reports 100230), the last
// is matched by name alone, folder or not. Null when there is none.
ObjectNode* FindNodeByName(ObjectNode* root, const char* path);
// Table `table` (1 or 2) becomes a bar whose one item "MENUSET" opens the menu built from
// `folder` at entry 1. The build's own result is not looked at.
void BuildHolderMenu(int table, ObjectNode* folder);
