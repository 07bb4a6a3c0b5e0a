// menus.cpp: the menu tree and its commands, building folders into the three menu tables, the
// window menus (with window 0's bar moving to the menu strip in full screen) and the popup shown
// at the end of a frame. Leans on the shared object tree for paths and on the platform's menus.
#include "services/menus.h"

#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/text_bytes.h"
#include "gfx/renderer.h"
#include "platform/platform.h"
#include "vm/command_table.h"
#include "vm/variables.h"

MenuState gMenus = {nullptr, {}, 0, -1};

namespace {

constexpr int kSlotSet = 48, kSlotPopup = 49, kSlotDelete = 50, kSlotGet = 51;
constexpr int kSlotWindowSet = 88;            // the window command, named in window-menu errors
constexpr uint32_t kHolderId = 1;             // the one item of a popup's or tray menu's bar

MenuItem* ItemOf(const ObjectNode* node) {
  return node ? static_cast<MenuItem*>(node->payload) : nullptr;
}

void FreeMenuItem(void* payload) { free(payload); }

void SetLabel(MenuItem* item, const char* text, size_t length) {
  const size_t kept = FitSjisText(text, length, kMenuLabelBytes - 1);
  memcpy(item->label, text, kept);
  item->label[kept] = '\0';
}

// A record with the defaults; null when memory runs out (not reported).
MenuItem* NewMenuItem(const char* label, size_t length) {
  auto* item = static_cast<MenuItem*>(calloc(1, sizeof(MenuItem)));
  if (!item) return nullptr;
  SetLabel(item, label, length);
  item->visible = 1;
  item->enabled = 256;
  return item;
}

// The child of `folder` called `name`, folder or not.
ObjectNode* ChildByName(ObjectNode* folder, const char* name) {
  const size_t length = strlen(name);
  for (ObjectNode* child = folder->firstChild; child; child = child->next)
    if (size_t(child->nameLength) == length && memcmp(child->name, name, length) == 0)
      return child;
  return nullptr;
}

// Argument 2 of MenuItemSet applied to a priority: the operator works in 64 bits on the low 32
// bits of `current`; subtracting, multiplying and dividing never go below 1; the result keeps
// its low 32 bits, sign-extended (so a large product can still come out below 1).
int64_t ApplyPriority(int64_t current, uint8_t op, int64_t value) {
  const int64_t low32 = int32_t(uint32_t(uint64_t(current)));
  return int32_t(uint32_t(uint64_t(ApplyBoundedOperator(op, low32, value, kPriorityBounds))));
}

// Normalises argument `id` against the current menu folder: the kind, or -1 after a report.
int MenuPath(int id, char* path) {
  return NormalizeObjectPath(path, ArgText(id), CurrentMenuFolder(), false);
}

// The node argument `id` names (a missing folder on the way reported as 100230), or null.
ObjectNode* FindNamedItem(const char* path, int kind) {
  ObjectNode* node = gMenus.root ? FindObject(gMenus.root, path, kind) : nullptr;
  return ItemOf(node) ? node : nullptr;
}

// One visible child of a folder appended to `menu` of `table`; a folder with children gets its
// submenu built at once. 0 or -1.
int AppendChild(int table, PlatMenu* menu, ObjectNode* child, const MenuItem* item) {
  if (!item->label[0])  // a separator never opens a submenu
    return PlatAppendMenuItem(menu, PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, 0, "", nullptr);
  uint32_t flags = 0;
  if (item->enabled == 0) flags |= PLAT_MENU_DISABLED;
  if (item->checkMark == 1) flags |= PLAT_MENU_CHECKED;
  PlatMenu* submenu = nullptr;
  if (child->isFolder && child->childCount > 0) {
    if (gMenus.nextMenuIndex >= kMenuTableSize) return -1;
    submenu = PlatCreateMenu();
    if (!submenu) return -1;
    gMenus.tables[table][gMenus.nextMenuIndex] = submenu;
  }
  if (PlatAppendMenuItem(menu, flags, uint32_t(uint64_t(item->commandId)), item->label,
                         submenu) != 0)
    return -1;
  return submenu ? BuildMenu(table, child) : 0;
}

// A window menu path as stored by the window command; an absolute mark (":" or ":/") and a
// folder's trailing slash are accepted and dropped. Returns `buffer`.
const char* WindowMenuPath(const char* path, char* buffer, size_t size) {
  if (path[0] == ':') path += path[1] == '/' ? 2 : 1;
  size_t length = strlen(path);
  if (length >= size) length = size - 1;
  memcpy(buffer, path, length);
  if (length > 0 && buffer[length - 1] == '/') --length;
  buffer[length] = '\0';
  return buffer;
}

// Shows a built bar on its window: window 0's goes to the menu strip while in full screen (the
// window itself shows none then).
void AttachWindowMenu(int window, PlatMenu* bar) {
  DisplayWindow* record = gEngine.windows[window];
  if (!record || !record->hwnd) return;
  const bool toStrip = window == 0 && gEngine.fullscreen;
  PlatSetWindowMenu(record->hwnd, toStrip ? nullptr : bar);
}

}  // namespace

const char* CurrentMenuFolder() {
  const char* folder = StringSlotText(&gSysVars.menuFolder);
  return *folder ? folder : "M0";
}

ObjectNode* FindNodeByName(ObjectNode* root, const char* path) {
  const char* last = nullptr;
  if (!root || !path) return nullptr;
  ObjectNode* folder = FindParentFolder(root, path, &last);
  return folder ? ChildByName(folder, last) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The tree

int CreateMenuTree() {
  ResetMenus();
  ObjectNode* root = NewObjectNode("", 0, true);
  ObjectNode* top = NewObjectNode("M0", 2, true);
  MenuItem* item = top ? NewMenuItem("M0", 2) : nullptr;
  if (!root || !item) {
    FreeObjectNode(root);
    FreeObjectNode(top);
    ReportError(kErrOutOfMemory, 1);
    return -1;
  }
  top->payload = item;
  InsertByPriority(root, top, 0);
  gMenus.root = root;
  return 0;
}

void ResetMenus() {
  DestroyMenus();
  if (gMenus.root) FreeObjectTree(gMenus.root, FreeMenuItem);
  gMenus.root = nullptr;
  gMenus.nextMenuIndex = 0;
}

// ---------------------------------------------------------------------------------------------
// Building and showing menus

int BuildMenu(int table, ObjectNode* folder) {
  if (table < 0 || table >= kMenuTableCount || !folder) return -1;
  const int index = gMenus.nextMenuIndex++;
  if (index >= kMenuBuildLimit) return -1;
  PlatMenu* menu = gMenus.tables[table][index];
  if (!menu) return -1;
  for (ObjectNode* child = folder->firstChild; child; child = child->next) {
    const MenuItem* item = ItemOf(child);
    if (!item || item->visible == 0) continue;
    if (AppendChild(table, menu, child, item) != 0) return -1;
  }
  return 0;
}

void DestroyMenuTable(int table) {
  if (table < 0 || table >= kMenuTableCount) return;
  for (PlatMenu*& menu : gMenus.tables[table]) {
    if (!menu) continue;
    PlatDestroyMenu(menu);  // a window showing it loses its bar
    menu = nullptr;
  }
  if (table == kMenuTableWindow) gMenus.windowMenuOwner = -1;
}

void DestroyMenus() {
  for (int table = 0; table < kMenuTableCount; ++table) DestroyMenuTable(table);
}

int SetWindowMenu(const char* path, int window) {
  if (window < 0 || window >= kDisplayWindowCount) return -1;
  DisplayWindow* record = gEngine.windows[window];
  if (!path || !*path) {
    // Table 0 holds one window's bar: another window's stays.
    if (gMenus.windowMenuOwner == window || gMenus.windowMenuOwner < 0) {
      DestroyMenuTable(kMenuTableWindow);
      gMenus.nextMenuIndex = 0;
    }
    if (record && record->hwnd) PlatSetWindowMenu(record->hwnd, nullptr);
    return 0;
  }
  char fullPath[kObjectPathMax];
  WindowMenuPath(path, fullPath, sizeof fullPath);
  const char* last = nullptr;
  ObjectNode* parent = gMenus.root ? FindParentFolder(gMenus.root, fullPath, &last) : nullptr;
  if (gMenus.root && !parent) return -1;  // 100230 reported with the missing folder
  ObjectNode* folder = parent ? ChildByName(parent, last) : nullptr;
  if (!folder) {
    ReportScriptError(kErrNoSuchPath, 1, CommandName(kSlotWindowSet), path);
    return -1;
  }
  DestroyMenuTable(kMenuTableWindow);
  gMenus.nextMenuIndex = 0;
  PlatMenu* bar = PlatCreateMenu();
  gMenus.tables[kMenuTableWindow][0] = bar;
  // A build that stops (too many submenus) attaches nothing; the command still succeeds.
  if (bar && BuildMenu(kMenuTableWindow, folder) == 0) {
    gMenus.windowMenuOwner = window;
    AttachWindowMenu(window, bar);
  }
  return 0;
}

PlatMenu* WindowMenuOf(int window) {
  return window >= 0 && gMenus.windowMenuOwner == window ? gMenus.tables[kMenuTableWindow][0]
                                                         : nullptr;
}

void BuildHolderMenu(int table, ObjectNode* folder) {
  DestroyMenuTable(table);
  PlatMenu* bar = PlatCreateMenu();
  PlatMenu* menu = PlatCreateMenu();
  gMenus.tables[table][0] = bar;
  gMenus.tables[table][1] = menu;
  gMenus.nextMenuIndex = 1;
  if (!bar || !menu || PlatAppendMenuItem(bar, 0, kHolderId, "MENUSET", menu) != 0) return;
  BuildMenu(table, folder);
}

void ShowPopupMenu() {
  // Cleared first: a tray click arriving while the menu is open asks again.
  const int table = gEngine.popupMenuRequest;
  gEngine.popupMenuRequest = 0;
  if (table != kMenuTablePopup && table != kMenuTableTray) return;
  DisplayWindow* main = gEngine.windows[0];
  PlatMenu* bar = gMenus.tables[table][0];
  PlatMenuItem holder{};
  if (!main || !main->hwnd || !bar || !PlatGetMenuItem(bar, 0, &holder) || !holder.submenu)
    return;  // nothing to show, so nothing was chosen
  // The request holds the cursor less the picture's offset; the menu opens at the cursor.
  int offsetX = 0, offsetY = 0;
  GetPictureOffset(&offsetX, &offsetY);
  const uint32_t chosen = PlatTrackPopupMenu(main->hwnd, holder.submenu,
                                             gEngine.popupX + offsetX, gEngine.popupY + offsetY);
  PlatPostMessage(main->hwnd, WM_COMMAND, chosen, 0);
}

// ---------------------------------------------------------------------------------------------
// The commands

int MenuItemSet() {
  if (FetchArgs(kSlotSet) < 0) return -1;
  char path[kObjectPathMax];
  const int kind = MenuPath(0, path);
  if (kind < 0) return -1;
  const char* last = nullptr;
  if (!gMenus.root || !FindParentFolder(gMenus.root, path, &last)) return -1;  // 100230 reported
  ObjectNode* node = FindObjectQuiet(gMenus.root, path, kind);
  MenuItem* item = ItemOf(node);
  const int priorityPos = ArgPos(2);
  int64_t priority = 0;
  if (priorityPos) {
    priority = ApplyPriority(node ? node->priority : 1, gArgs.opByte[priorityPos],
                             gArgs.intValue[priorityPos]);
    if (node) MoveToPriority(node, priority);
  }
  if (!node) {
    if (!ArgGiven(1)) {
      ReportScriptError(kErrMenuItemNeedsLabel, 1, CommandName(kSlotSet), path);
      return -1;
    }
    // Judged by the argument, not its value: a priority of -1 is as good as any other.
    if (!priorityPos) {
      ReportScriptError(kErrNoPriority, 1, CommandName(kSlotSet));
      return -1;
    }
    node = CreateObjectNode(gMenus.root, path, kind == 1, priority);
    if (!node) return -1;
    item = NewMenuItem(ArgText(1), ArgTextLength(1));
    if (!item) {
      UnlinkObjectNode(node);
      FreeObjectNode(node);
      ReportScriptError(kErrOutOfMemory, 1);
      return -1;
    }
    node->payload = item;
  } else if (!item) {
    return 0;  // the nameless root holds no item
  } else if (ArgGiven(1)) {
    SetLabel(item, ArgText(1), ArgTextLength(1));
  }
  if (ArgGiven(3)) item->visible = uint8_t(ArgInt(3, 0));
  if (ArgGiven(4)) item->enabled = int16_t(uint16_t(ArgInt(4, 0)));
  if (ArgGiven(5)) item->checkMark = uint8_t(ArgInt(5, 0));
  if (ArgGiven(6)) item->commandId = ArgInt(6, 0);
  return 0;
}

int MenuPopup() {
  if (FetchArgs(kSlotPopup) < 0) return -1;
  char path[kObjectPathMax];
  if (MenuPath(0, path) < 0) return -1;
  ObjectNode* folder = FindNodeByName(gMenus.root, path);
  if (!folder || ArgInt(1, 0) != 1) return 0;
  BuildHolderMenu(kMenuTablePopup, folder);
  int x = 0, y = 0, offsetX = 0, offsetY = 0;
  PlatGetCursorPos(&x, &y);
  GetPictureOffset(&offsetX, &offsetY);
  gEngine.popupMenuRequest = kMenuTablePopup;
  gEngine.popupX = x - offsetX;
  gEngine.popupY = y - offsetY;
  return 0;
}

int MenuItemDelete() {
  if (FetchArgs(kSlotDelete) < 0) return -1;
  char path[kObjectPathMax];
  const int kind = MenuPath(0, path);
  if (kind < 0) return -1;
  ObjectNode* node = FindNamedItem(path, kind);
  if (node) FreeObjectTree(node, FreeMenuItem);  // a folder goes with everything below it
  return 0;
}

int MenuItemGet() {
  if (FetchArgs(kSlotGet) < 0) return -1;
  const int result = ArgPos(0);
  char path[kObjectPathMax];
  const int kind = MenuPath(1, path);
  if (kind < 0) return -1;
  const ObjectNode* node = FindNamedItem(path, kind);
  if (!node) return StoreCleared(result) == 0 ? 0 : -1;
  const MenuItem* item = ItemOf(node);
  // The first question given is answered, in this order.
  struct Question {
    int id;
    int64_t answer;
  };
  const Question questions[] = {
      {3, 1}, {5, item->visible}, {6, item->enabled}, {4, node->priority},
      {7, item->checkMark}, {8, item->commandId},
  };
  for (const Question& question : questions)
    if (ArgGiven(question.id)) return StoreNumber(result, question.answer) == 0 ? 0 : -1;
  if (!ArgGiven(2) || !result) return 0;
  const Variable* var = VarRecord(gArgs.varNumber[result]);
  if (!var || var->type != kVarString) return 0;  // the label goes to string variables only
  return StoreText(result, item->label, strlen(item->label)) == 0 ? 0 : -1;
}
