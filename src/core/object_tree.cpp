// object_tree.cpp: the named tree shared by the layer, thread, sound and menu trees: name keys,
// path normalisation, lookup, creation and ordered insertion. Errors go through the located
// report path (errors.h), since every path comes from a script command.
#include "core/object_tree.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"

namespace {

struct ObjectTreeState {
  // Grows by one for each insert and each unlink, so moving a linked node to another priority adds
  // two.
  uint64_t generation = 0;
};
ObjectTreeState gTrees;

bool HasSpecial(const char* name) {
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p; ++p) {
    if (IsSjisLeadByte(*p)) {
      // A lead byte right before the terminator has no partner; stepping two bytes here would
      // carry the scan past the end of the string.
      if (!p[1]) break;
      ++p;
      continue;
    }
    if (*p == '.' || *p == ':' || *p == '/') return true;
  }
  return false;
}

// Finds the child of `folder` whose key, length and bytes match.
ObjectNode* FindChild(ObjectNode* folder, const char* name, size_t length, uint32_t key) {
  // The key is compared first because it rejects most siblings without touching their names. It
  // also carries the folder bit, so a folder and a plain node of the same name stay distinct.
  // Different names can share a checksum, hence the length and byte comparison.
  for (ObjectNode* child = folder->firstChild; child; child = child->next)
    if (child->nameKey == key && size_t(child->nameLength) == length &&
        memcmp(child->name, name, length) == 0)
      return child;
  return nullptr;
}

// Walks the folders of `path` before its last component. On success returns the folder and
// sets *last to the last component; a missing folder gives null (reported when `report`).
ObjectNode* WalkFolders(ObjectNode* root, const char* path, const char** last, bool report) {
  // For "a/b/c" the loop looks up "a", then "b" as folders and leaves *last at "c". A path without
  // a slash returns the root itself. Searching for a raw '/' works on Shift-JIS text because a
  // trail byte is 0x40 or higher.
  ObjectNode* folder = root;
  const char* start = path;
  for (;;) {
    const char* slash = strchr(start, '/');
    if (!slash) break;
    size_t length = size_t(slash - start);
    ObjectNode* next = folder ? FindChild(folder, start, length,
                                          ObjectNameKey(start, length, true))
                              : nullptr;
    if (!next) {
      if (report) {
        char component[kObjectPathMax];
        // A component longer than the buffer is cut for the report only; the lookup above used its
        // full length.
        size_t n = length < sizeof component - 1 ? length : sizeof component - 1;
        memcpy(component, start, n);
        component[n] = '\0';
        ReportScriptError(kErrNoSuchFolder, 1, component);
      }
      return nullptr;
    }
    folder = next;
    start = slash + 1;
  }
  *last = start;
  return folder;
}

ObjectNode* Find(ObjectNode* root, const char* path, int kind, bool report) {
  if (!root || !path) return nullptr;
  const char* last = nullptr;
  ObjectNode* folder = WalkFolders(root, path, &last, report);
  if (!folder) return nullptr;
  size_t length = strlen(last);
  // A missing last component gives null without a report even when `report` is set; only missing
  // folders are reported.
  return FindChild(folder, last, length, ObjectNameKey(last, length, kind == 1));
}

}  // namespace

uint32_t ObjectNameKey(const char* name, size_t length, bool isFolder) {
  // zlib returns 1 for a null buffer; an empty name keeps the starting value 0.
  uint32_t sum = length ? uint32_t(adler32(0L, reinterpret_cast<const Bytef*>(name), uInt(length)))
                        : 0u;
  // The checksum can reach bit 31, so that bit is cleared before it is used as the folder mark.
  // For "a" (97) both halves of the sum are 97, giving 0x00610061, or 0x80610061 for a folder.
  return (sum & 0x7FFFFFFFu) | (isFolder ? kObjectFolderBit : 0u);
}

ObjectNode* NewObjectNode(const char* name, size_t length, bool isFolder) {
  auto* node = static_cast<ObjectNode*>(calloc(1, sizeof(ObjectNode)));
  if (!node) return nullptr;
  node->name = static_cast<char*>(malloc(length + 1));
  if (!node->name) {
    free(node);
    return nullptr;
  }
  // `name` may point into a longer path, so exactly `length` bytes are copied and the terminator
  // is added separately.
  memcpy(node->name, name, length);
  node->name[length] = '\0';
  node->nameLength = int32_t(length);
  node->nameKey = ObjectNameKey(name, length, isFolder);
  node->isFolder = isFolder ? 1 : 0;
  return node;
}

void FreeObjectNode(ObjectNode* node) {
  if (!node) return;
  free(node->name);
  free(node);
}

void FreeObjectTree(ObjectNode* node, void (*freePayload)(void* payload)) {
  if (!node) return;
  // This unlink also ends the loop below: each recursive call takes its node off the front of the
  // parent's child list. Children, with their payloads, therefore go before the node's own
  // payload.
  UnlinkObjectNode(node);
  while (node->firstChild) FreeObjectTree(node->firstChild, freePayload);
  if (freePayload && node->payload) freePayload(node->payload);
  FreeObjectNode(node);
}

int NormalizeObjectPath(char* out, const char* name, const char* base, bool allowSpaces) {
  out[0] = '\0';
  if (!name) name = "";
  if (!base) base = "";
  size_t nameLength = strlen(name), baseLength = strlen(base);
  // The 2 covers the joining slash and the terminator. The check also bounds `work` and every
  // later write to `out`, since resolving components never lengthens the text.
  if (nameLength + baseLength + 2 > kObjectPathMax) {
    ReportScriptError(kErrNameHasSpace, 1, name);
    return -1;
  }
  if (!HasSpecial(name)) {
    size_t n = 0;
    if (baseLength) {
      memcpy(out, base, baseLength);
      n = baseLength;
      out[n++] = '/';
    }
    memcpy(out + n, name, nameLength + 1);
    // A name without specials holds no slash, so it never names a folder.
    return 0;
  }

  // The work string: an absolute name loses its ':' (and the '/' of ":/"); a relative one is
  // put behind the base.
  char work[kObjectPathMax];
  size_t w = 0;
  // Both ":a" and ":/a" become "a", and the base is ignored.
  if (name[0] == ':') {
    const char* rest = name + 1;
    if (rest[0] == '/') ++rest;
    size_t n = strlen(rest);
    memcpy(work, rest, n);
    w = n;
  } else {
    if (baseLength) {
      memcpy(work, base, baseLength);
      w = baseLength;
      work[w++] = '/';
    }
    // One leading slash is dropped, so "/a" under base "b" gives "b/a", not an absolute path.
    const char* rest = name[0] == '/' ? name + 1 : name;
    size_t n = strlen(rest);
    memcpy(work + w, rest, n);
    w += n;
  }
  work[w] = '\0';

  // Component by component: "../" removes the last output component, "./" is dropped.
  size_t o = 0;
  size_t i = 0;
  // Base "a/b" with name "../c" makes the work string "a/b/../c"; the output grows to "a/b/",
  // shrinks to "a/" and ends as "a/c".
  while (i < w) {
    while (i < w && work[i] == '/') out[o++] = work[i++];
    if (i >= w) break;
    size_t start = i;
    while (i < w && work[i] != '/') {
      uint8_t c = uint8_t(work[i]);
      if (IsSjisLeadByte(c) && i + 1 < w) {
        i += 2;
        continue;
      }
      // The base is part of the work string, so a space in it is refused here too.
      if (c == ' ' && !allowSpaces) {
        ReportScriptError(kErrNameHasSpace, 1, work);
        out[0] = '\0';
        return -1;
      }
      ++i;
    }
    bool withSlash = i < w;  // the component is followed by a slash
    size_t length = i - start;
    if (withSlash) ++i;
    // Only a ".." followed by a slash climbs; a final ".." is copied like an ordinary name.
    if (withSlash && length == 2 && work[start] == '.' && work[start + 1] == '.') {
      // Remove the last component already in the output, with its slash.
      if (o > 0) {
        // With "a/b/" in the output, `end` goes from 4 to 3 over the slash, then to 2, leaving
        // "a/". At the top, where the output is empty, "../" has no effect.
        size_t end = o;
        if (out[end - 1] == '/') --end;
        while (end > 0 && out[end - 1] != '/') --end;
        o = end;
      }
      continue;
    }
    if (withSlash && length == 1 && work[start] == '.') continue;
    memcpy(out + o, work + start, length + (withSlash ? 1 : 0));
    o += length + (withSlash ? 1 : 0);
  }
  out[o] = '\0';
  // "a/b/" returns 1 with "a/b". If everything cancels out, as with "../" and no base, the result
  // is an empty path and 0.
  if (o > 0 && out[o - 1] == '/') {
    out[o - 1] = '\0';
    return 1;
  }
  return 0;
}

ObjectNode* FindObject(ObjectNode* root, const char* path, int kind) {
  return Find(root, path, kind, true);
}

ObjectNode* FindObjectQuiet(ObjectNode* root, const char* path, int kind) {
  return Find(root, path, kind, false);
}

ObjectNode* FindParentFolder(ObjectNode* root, const char* path, const char** lastComponent) {
  if (!root || !path) return nullptr;
  return WalkFolders(root, path, lastComponent, true);
}

ObjectNode* CreateObjectNode(ObjectNode* root, const char* path, bool isFolder, int64_t priority) {
  const char* last = nullptr;
  ObjectNode* folder = FindParentFolder(root, path, &last);
  if (!folder) return nullptr;
  // `last` points into the caller's `path`; the node takes its own copy, so the path buffer can be
  // reused afterwards.
  ObjectNode* node = NewObjectNode(last, strlen(last), isFolder);
  if (!node) {
    ReportScriptError(kErrOutOfMemory, 1);
    return nullptr;
  }
  InsertByPriority(folder, node, priority);
  return node;
}

// The node must be unlinked, because its old neighbours are not repaired here. Adding priority 2
// to children 1, 2, 3 places it between 2 and 3.
void InsertByPriority(ObjectNode* parent, ObjectNode* node, int64_t priority) {
  ObjectNode* before = parent->firstChild;
  while (before && before->priority <= priority) before = before->next;
  node->priority = priority;
  node->parent = parent;
  node->next = before;
  if (before) {
    node->prev = before->prev;
    before->prev = node;
  } else {
    node->prev = parent->lastChild;
    parent->lastChild = node;
  }
  if (node->prev) {
    node->prev->next = node;
  } else {
    parent->firstChild = node;
  }
  ++parent->childCount;
  ++gTrees.generation;
}

void UnlinkObjectNode(ObjectNode* node) {
  ObjectNode* parent = node->parent;
  // A root or an already unlinked node is left untouched and does not change the generation.
  if (!parent) return;
  if (node->prev) {
    node->prev->next = node->next;
  } else {
    parent->firstChild = node->next;
  }
  if (node->next) {
    node->next->prev = node->prev;
  } else {
    parent->lastChild = node->prev;
  }
  // The sibling links are cleared, so a walk that unlinks its current node must fetch the next one
  // beforehand.
  node->prev = node->next = nullptr;
  node->parent = nullptr;
  --parent->childCount;
  ++gTrees.generation;
}

void MoveToPriority(ObjectNode* node, int64_t priority) {
  // The parent is kept here because unlinking clears it. Moving to an unchanged priority still
  // puts the node above its equals.
  ObjectNode* parent = node->parent;
  if (!parent) {
    node->priority = priority;
    return;
  }
  UnlinkObjectNode(node);
  InsertByPriority(parent, node, priority);
}

ObjectNode* NthChild(ObjectNode* parent, int n) {
  if (!parent || n < 1) return nullptr;
  ObjectNode* child = parent->firstChild;
  while (child && --n > 0) child = child->next;
  return child;
}

uint64_t ObjectTreeGeneration() { return gTrees.generation; }
