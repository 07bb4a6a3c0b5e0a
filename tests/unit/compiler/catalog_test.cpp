// The command catalogue and the command-table file written from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "compile_support.h"
#include "vm/command_catalog.h"

namespace {

// Takes each character as unsigned char because tolower is undefined for negative values other
// than EOF, which a plain char can hold for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(tolower(c)); });
  return s;
}

// Walks the slots by index and checks that a row's stored slot and an argument's stored id equal
// their positions. The other tests rely on this when they index kCatalogCommands[slot] and
// args[id] directly instead of searching.
TEST(Catalog, EverySlotHasOneRowAndArgumentIdsRunFromZero) {
  std::set<std::string> commandNames;
  for (int slot = 0; slot < kCommandSlots; ++slot) {
    const CatalogCommand& c = kCatalogCommands[slot];
    EXPECT_EQ(c.slot, slot);
    // Unused slots share the empty name, so they must stay out of the uniqueness set, where the
    // second one would count as a duplicate.
    if (c.name[0]) {
      // Names are compared in lower case because the lookup ignores case: two names differing only
      // in case would be ambiguous. insert().second is false for a repeat.
      EXPECT_TRUE(commandNames.insert(Lower(c.name)).second) << c.name;
      EXPECT_EQ(CatalogFindCommand(Lower(c.name).c_str()), slot) << "found in any case";
    }
    int count = 0;
    const CatalogArg* args = CatalogArgs(slot, &count);
    EXPECT_LE(count, 255);
    // Starts afresh for each slot, so argument names need be unique only within one command;
    // "path" or "str10" may recur in others.
    std::set<std::string> argNames;
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(args[k].slot, slot);
      EXPECT_EQ(args[k].id, k) << c.name;
      EXPECT_LE(args[k].kind, ArgDeferred) << c.name << " " << args[k].name;
      EXPECT_LT(args[k].rule, kRuleCount) << c.name << " " << args[k].name;
      EXPECT_TRUE(argNames.insert(Lower(args[k].name)).second) << c.name << " " << args[k].name;
      EXPECT_EQ(CatalogFindArg(slot, args[k].name), k);
      // The implication runs one way: an ArgWhole argument must also be ArgRef, while ArgRef alone
      // is allowed.
      if (args[k].flags & ArgWhole) {
        EXPECT_TRUE(args[k].flags & ArgRef);
      }
    }
  }
  // Slots without a command have neither a name nor arguments.
  for (int slot : {24, 25, 26, 27, 45, 68, 95, 96, 97, 98, 99}) {
    // Starts at -1 so that the check for 0 also proves that CatalogArgs writes the count for an
    // empty slot.
    int count = -1;
    CatalogArgs(slot, &count);
    EXPECT_STREQ(kCatalogCommands[slot].name, "") << slot;
    EXPECT_EQ(count, 0) << slot;
  }
  EXPECT_EQ(CatalogFindCommand("NoSuchCommand"), -1);
  // The unused slots are named "", so a lookup that merely compared names would return one of them
  // here instead of -1.
  EXPECT_EQ(CatalogFindCommand(""), -1);
}

// Pins chosen rows to literal numbers, so inserting or reordering arguments shows up here even
// when the ids still run from zero.
TEST(Catalog, IdsKindsAndRulesMatchWhatTheHandlersRead) {
  const struct {
    int slot, id;
    const char* name;
    int kind, rule;
  } rows[] = {
      {1, 0, "path", ArgString, 0},          {1, 2, "opacity", ArgInteger, 11},
      {1, 29, "image", ArgString, 0},        {1, 36, "blend", ArgInteger, 10},
      {2, 4, "param", ArgDeferred, 0},       {2, 46, "textSlot", ArgInteger, 5},
      {4, 19, "result", ArgInteger, 0},      {21, 0, "slot", ArgInteger, 5},
      {21, 4, "topColour", ArgInteger, 24},  {21, 5, "bottomColour", ArgInteger, 23},
      {23, 0, "fps", ArgInteger, 2},         {29, 0, "label", ArgString, 0},
      {29, 10, "int10", ArgInteger, 0},      {29, 11, "real1", ArgDeferred, 0},
      {29, 30, "str10", ArgString, 0},       {30, 0, "condition", ArgInteger, 0},
      {41, 1, "endTarget", ArgDeferred, 0},  {46, 1, "a", ArgDeferred, 0},
      {46, 21, "crc32", ArgInteger, 0},      {56, 6, "volume", ArgInteger, 11},
      {62, 0, "int1", ArgInteger, 0},        {62, 19, "real10", ArgDeferred, 0},
      {62, 29, "str10", ArgString, 0},       {69, 1, "block", ArgInteger, 15},
      {72, 11, "pan", ArgInteger, 13},       {72, 12, "speed", ArgInteger, 13},
      {77, 14, "real1", ArgInteger, 0},      {77, 34, "label", ArgString, 0},
      {77, 37, "now", ArgInteger, 0},        {84, 15, "delete", ArgInteger, 1},
      {85, 18, "from", ArgInteger, 1},       {86, 0, "value", ArgDeferred, 0},
      {87, 0, "frames", ArgInteger, 1},      {88, 0, "window", ArgInteger, 5},
      {88, 25, "sizingFrame", ArgInteger, 0}, {91, 0, "text", ArgString, 0},
      {94, 4, "value24", ArgInteger, 0},     {13, 99, "check98", ArgInteger, 0},
  };
  for (const auto& r : rows) {
    int count = 0;
    const CatalogArg* args = CatalogArgs(r.slot, &count);
    // Must stop the test before args[r.id] reads past the slot's arguments; the row {13, 99}, for
    // instance, needs a count of at least 100.
    ASSERT_LT(r.id, count) << r.slot;
    EXPECT_STREQ(args[r.id].name, r.name) << r.slot << "/" << r.id;
    EXPECT_EQ(args[r.id].kind, r.kind) << r.name;
    EXPECT_EQ(args[r.id].rule, r.rule) << r.name;
  }
}

// A rule without an upper limit reports INT64_MAX, so the bounds need 64 bits. Rules 23 and 24
// differ only in their lower bound, -1 against 0.
TEST(Catalog, RuleBoundsFollowTheRuleCodes) {
  const struct {
    int rule;
    int64_t lo, hi;
  } rows[] = {{1, 0, INT64_MAX}, {2, 1, INT64_MAX}, {3, 0, 1},     {6, 1, 3},
              {8, 1, 8},         {10, 0, 18},       {11, 0, 256},  {13, 0, 512},
              {16, 128, 1024},   {21, 16, 8192},    {22, 128, 8192}, {23, -1, 16777215},
              {24, 0, 16777215}, {27, 0, 3}};
  for (const auto& r : rows) {
    int64_t lo = 0, hi = 0;
    ASSERT_TRUE(RuleBounds(r.rule, &lo, &hi)) << r.rule;
    EXPECT_EQ(lo, r.lo) << r.rule;
    EXPECT_EQ(hi, r.hi) << r.rule;
  }
  // Left unset because a false return gives no range to read; only the return value is checked
  // below.
  int64_t lo, hi;
  EXPECT_FALSE(RuleBounds(25, &lo, &hi)) << "depends on the game width";
  EXPECT_FALSE(RuleBounds(26, &lo, &hi)) << "depends on the game height";
  EXPECT_FALSE(RuleBounds(28, &lo, &hi));
}

// Compiles a script, reads back the table file produced with it and compares that with the
// catalogue in memory, slot by slot.
TEST(Catalog, TheCommandTableFileHoldsTheCatalogueErrorTextsAndKeyCodes) {
  // One command is enough, since the file must carry all 100 slots and not just those the script
  // uses.
  Compiled c = CompileScript("Quit\n");
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::CommandTable table;
  std::string why;
  ASSERT_TRUE(qbn::ReadCommandTable(c.File("qsbin/qsc.qbn"), &table, &why)) << why;
  ASSERT_EQ(table.count, 100);
  for (int slot = 0; slot < 100; ++slot) {
    const qbn::CommandDef& d = table.commands[size_t(slot)];
    // Empty slots are stored too, which keeps an entry's position equal to its slot: entry 24 has
    // an empty name and no arguments.
    EXPECT_EQ(d.name, kCatalogCommands[slot].name);
    int count = 0;
    const CatalogArg* args = CatalogArgs(slot, &count);
    ASSERT_EQ(int(d.args.size()), count) << d.name;
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(d.args[size_t(k)].name, args[k].name);
      EXPECT_EQ(d.args[size_t(k)].kind, args[k].kind);
      EXPECT_EQ(d.args[size_t(k)].rule, args[k].rule);
    }
  }
  // The index is the error number, so 37 texts cover 0 to 36. Literal texts pin the numbering,
  // which differs between platforms for codes such as 36.
  ASSERT_EQ(table.errnoTexts.size(), 37u);
  EXPECT_EQ(table.errnoTexts[2], "No such file or directory");
  EXPECT_EQ(table.errnoTexts[13], "Permission denied");
  EXPECT_EQ(table.errnoTexts[28], "No space left on device");
  EXPECT_EQ(table.errnoTexts[36], "File name too long");
  ASSERT_EQ(table.keyCodes.size(), 256u);
  // The key table is an identity map: entry 65 holds 65.
  for (int k = 0; k < 256; ++k) EXPECT_EQ(table.keyCodes[size_t(k)], k);
}

}  // namespace
