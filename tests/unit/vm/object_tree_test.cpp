// The named tree shared by the layer, thread, sound and menu trees: path normalisation, keys,
// lookup with its reports, and insertion by priority.
#include <zlib.h>

#include "vm_fixture.h"
#include "core/object_tree.h"

namespace {

// Checks first the text of object paths and then the tree those paths address. NormalizeObjectPath
// joins a name to a base, and CreateObjectNode and FindObject follow the finished path through
// folders below a root. Siblings stand in rising priority from firstChild to lastChild, with later
// arrivals after their equals. The test owns the nodes it makes and frees them at the end.
class ObjectTree : public VmTest {};

// A result of 1 means the name ended in a slash, 0 that it did not, and -1 that it was refused.
struct PathCase {
  const char* name;
  const char* base;
  bool allowSpaces;
  int result;
  const char* path;
};

TEST_F(ObjectTree, NormalizePaths) {
  // A leading colon drops the base, and each "../" removes one level but stops at the root, so
  // "../../x" below W0 is just "x". A final ".." without a slash stays as it is.
  const PathCase cases[] = {
      {"bg", "W0", false, 0, "W0/bg"},
      {"bg", "", false, 0, "bg"},
      {"msg/", "W0", false, 1, "W0/msg"},
      {":W1/bg", "W0", false, 0, "W1/bg"},
      {":/W1/bg", "W0", false, 0, "W1/bg"},
      {"/bg", "W0", false, 0, "W0/bg"},
      {"../W2/x", "W0/a", false, 0, "W0/W2/x"},
      {"../../x", "W0", false, 0, "x"},
      {"./x", "W0", false, 0, "W0/x"},
      {"a/../b", "", false, 0, "b"},
      {"a/..", "", false, 0, "a/.."},
      {".hidden", "W0", false, 0, "W0/.hidden"},
      {"a b", "", false, 0, "a b"},  // no special character: taken as it stands
      {"a b/", "", true, 1, "a b"},
      {"\x83/x/", "W0", false, 1, "W0/\x83/x"},  // a lead byte takes the slash with it
  };
  for (const PathCase& c : cases) {
    char out[kObjectPathMax];
    EXPECT_EQ(NormalizeObjectPath(out, c.name, c.base, c.allowSpaces), c.result) << c.name;
    EXPECT_STREQ(out, c.path) << c.name;
  }
  char out[kObjectPathMax];
  // The slash makes the name go through the full parsing, where a space is refused unless allowed.
  // Plain "a b" in the table never gets that far.
  EXPECT_EQ(NormalizeObjectPath(out, "a b/c", "W0", false), -1);
  EXPECT_EQ(LastError(), 100242);
}

TEST_F(ObjectTree, KeysFoldersLookupAndPriorityOrder) {
  EXPECT_EQ(ObjectNameKey("", 0, false), 0u);
  // The mask keeps 31 bits of the checksum, and the folder bit is added on top, so a folder and a
  // plain node of the same name have different keys.
  uint32_t adler = uint32_t(adler32(0L, reinterpret_cast<const Bytef*>("bg"), 2)) & 0x7FFFFFFF;
  EXPECT_EQ(ObjectNameKey("bg", 2, false), adler);
  EXPECT_EQ(ObjectNameKey("bg", 2, true), adler | kObjectFolderBit);

  ObjectNode* root = NewObjectNode("", 0, true);
  ASSERT_NE(CreateObjectNode(root, "W0", true, 1), nullptr);
  ObjectNode* a = CreateObjectNode(root, "W0/x", false, 5);
  ObjectNode* b = CreateObjectNode(root, "W0/x", true, 5);  // a folder may share the name
  ObjectNode* c = CreateObjectNode(root, "W0/y", false, 2);
  ObjectNode* d = CreateObjectNode(root, "W0/z", false, 5);
  ObjectNode* folder = FindObject(root, "W0", 1);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->childCount, 4);
  EXPECT_EQ(NthChild(folder, 1), c);
  EXPECT_EQ(NthChild(folder, 2), a);
  EXPECT_EQ(NthChild(folder, 3), b) << "equal priority goes above the earlier ones";
  EXPECT_EQ(NthChild(folder, 4), d);
  EXPECT_EQ(NthChild(folder, 5), nullptr);
  EXPECT_EQ(FindObject(root, "W0/x", 0), a);
  EXPECT_EQ(FindObject(root, "W0/x", 1), b);
  EXPECT_EQ(FindObject(root, "W0/X", 0), nullptr) << "case matters";
  EXPECT_EQ(ErrorCount(), 0);

  MoveToPriority(a, 5);
  EXPECT_EQ(folder->lastChild, a) << "re-inserting at the same priority lifts the node";
  UnlinkObjectNode(c);
  EXPECT_EQ(folder->firstChild, b);
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(folder->childCount, 3);

  EXPECT_EQ(FindObject(root, "W9/x", 0), nullptr);
  EXPECT_EQ(LastError(), 100230) << "a missing folder on the way is reported";
  EXPECT_EQ(CreateObjectNode(root, "W0/z/deeper", false, 1), nullptr)
      << "z is a plain node, not a folder";
  // c was unlinked, so freeing the tree from its root no longer reaches it and it has to be freed
  // separately.
  FreeObjectNode(c);
  FreeObjectTree(root, nullptr);
}

}  // namespace
