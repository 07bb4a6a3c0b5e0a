// Program files: the scrambled sections, and whole projects: one that uses every statement, one
// that uses every command of the catalogue with every argument, and the demo game.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "compile_support.h"
#include "support/run_program.h"
#include "vm/command_catalog.h"

namespace fs = std::filesystem;

namespace {

const char kScript[] =
    "int a = 1\n"
    "LayerSet path=\"bg\" image=\"bg.png\" priority=1 x+=a\n"
    "> Hello\n";

TEST(Programs, SectionsAreScrambledWithTheScriptKey) {
  Compiled c = CompileScript(kScript);
  ASSERT_TRUE(c.ok) << c.errors;
  const std::string& file = c.File("qsbin/qst00000.qbn");
  // The header takes 32 bytes, so this has to hold before the reads at fixed offsets below.
  ASSERT_GE(file.size(), 32u);
  // Reads a little-endian 32-bit header field. The uint8_t casts matter where char is signed: a
  // byte 0x80 would otherwise sign-extend and set all the higher bits.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
           uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
  };
  // The header itself is not XORed: the instruction count is at offset 8 and the four section
  // sizes follow at 12, 16, 20 and 24.
  uint32_t count = u32(8);
  ASSERT_EQ(count, 4u) << "LayerSet, TextAppend, TextWait, Return";
  ASSERT_EQ(u32(12), 4 * count);
  // Section 1 starts with LayerSet (slot 1) and its four records, each byte XORed with the key
  // byte of its position within the section (restarting at every section).
  uint8_t key[4];
  qbn::KeyFromText("QALMIR", key);
  EXPECT_EQ(uint8_t(file[32]), 1 ^ key[0]);
  EXPECT_EQ(uint8_t(file[33]), 4 ^ key[1]);
  EXPECT_EQ(uint8_t(file[34]), 0 ^ key[2]);
  EXPECT_EQ(uint8_t(file[35]), 0 ^ key[3]);
  // Section 1 is 16 bytes here, so section 2 starts at 48. Its records are 12 bytes each, with the
  // type in the third byte.
  size_t section2 = 32 + u32(12);
  EXPECT_EQ(uint8_t(file[section2]), 0 ^ key[0]) << "first record: argument id 0";
  EXPECT_EQ(uint8_t(file[section2 + 2]), 3 ^ key[2]) << "its typeByte";
  // Sections 1 and 2 have sizes that are multiples of 4, so a key that ran on without restarting
  // would look the same up to the end of section 2. Only a check behind section 3, whose size is
  // free, can show the difference.
  size_t section4 = 32 + u32(12) + u32(16) + u32(20);
  EXPECT_EQ(uint8_t(file[section4]), 2 ^ key[0]) << "line of the first instruction";

  // Another key text gives other bytes for the same program, read back with that key.
  Compiled other = CompileFiles({{"main.qs", kScript}}, "ABCDEF");
  ASSERT_TRUE(other.ok) << other.errors;
  EXPECT_NE(other.File("qsbin/qst00000.qbn"), file);
  EXPECT_EQ(Listing(other.Program(0), true), Listing(c.Program(0), true));
  uint8_t otherKey[4];
  qbn::KeyFromText("ABCDEF", otherKey);
  EXPECT_EQ(uint8_t(other.File("qsbin/qst00000.qbn")[32]), 1 ^ otherKey[0]);
  // The key is the CRC-32 of the key text, most significant byte first.
  EXPECT_EQ(qbn::Crc32("123456789"), 0xCBF43926u);
}

// A value that fits an argument: strings, a variable for references, numbers in range.
std::string ValueFor(int slot, const CatalogArg& a) {
  // An empty result tells the caller to leave the argument out; the three declaration commands get
  // their arguments written by hand there.
  if (slot == SlotDeclareInt || slot == SlotDeclareReal || slot == SlotDeclareString) return "";
  if (a.flags & ArgRef) return (a.flags & ArgWhole) ? "arr[]" : "n";
  // A label argument must name a label that exists, so it gets the one the generated script
  // declares. Other arguments of these slots fall through to the rules below.
  if (slot == SlotJumpLabel || slot == SlotCallLabel || (slot == SlotThreadStart && a.id == 34))
    if (a.kind == ArgString && std::string(a.name) == "label") return "\"here\"";
  if (a.kind == ArgString) return "\"text\"";
  if (a.flags & ArgEvalReal) return "1.5";
  int64_t lo = 0, hi = 0;
  // Takes the value nearest to 1 within the bounds: 0 to 255 gives 1, 5 to 10 gives 5, and -3 to 0
  // gives 0.
  if (RuleBounds(a.rule, &lo, &hi)) return std::to_string(std::max<int64_t>(lo, std::min<int64_t>(1, hi)));
  return "0";
}

// Builds one script with a line per usable command, compiles it, then walks the catalogue a second
// time in the same order and matches each command with its instruction.
TEST(Programs, EveryCommandOfTheCatalogueCompilesWithEveryArgument) {
  // These names are the ones ValueFor and the hand-written declaration arguments refer to, so they
  // must be declared before the first command line.
  std::string text = "int n\nint arr[4]\nreal r\nstr s\n*here\n";
  int commands = 0;
  for (int slot = 0; slot < kCommandSlots; ++slot) {
    const CatalogCommand& cmd = kCatalogCommands[slot];
    // The second loop repeats this filter. The two must stay the same, or p.code[i++] falls out of
    // step with the slots.
    if (!cmd.name[0] || (cmd.flags & CmdStatementOnly)) continue;
    std::string line = cmd.name;
    int count = 0;
    const CatalogArg* args = CatalogArgs(slot, &count);
    if (slot == SlotDeclareInt) line += " var=arr[8] value=0";
    if (slot == SlotDeclareReal) line += " var=r value=0.5";
    if (slot == SlotDeclareString) line += " var=s value=\"x\"";
    for (int k = 0; k < count && slot != SlotTextWait; ++k) {
      std::string v = ValueFor(slot, args[k]);
      if ((args[k].flags & ArgReserved) || v.empty()) continue;
      line += ' ';
      line += args[k].name;
      line += '=';
      line += v;
    }
    text += line + "\n";
    ++commands;
  }
  Compiled c = CompileScript(text);
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::ProgramFile p = c.Program(0);
  // Fatal on a mismatch, because the loop below indexes p.code without checking its size.
  ASSERT_EQ(int(p.code.size()), commands + 1) << "one instruction per command, then Return";
  size_t i = 0;
  for (int slot = 0; slot < kCommandSlots; ++slot) {
    const CatalogCommand& cmd = kCatalogCommands[slot];
    if (!cmd.name[0] || (cmd.flags & CmdStatementOnly)) continue;
    const qbn::Instr& in = p.code[i++];
    EXPECT_EQ(in.slot, slot);
    int count = 0;
    const CatalogArg* args = CatalogArgs(slot, &count);
    int usable = 0;
    // Reserved arguments were left out of the script, so they must not have a record either.
    for (int k = 0; k < count; ++k) usable += !(args[k].flags & ArgReserved);
    if (slot == SlotTextWait) usable = 1;  // its one record is written by the compiler
    EXPECT_EQ(int(in.records.size()), usable) << cmd.name;
    for (const qbn::ArgRecord& r : in.records) {
      // The id is used as an index into args further down, so a bad one has to stop the test here.
      ASSERT_LT(r.id, count) << cmd.name;
      if (slot == SlotTextWait) continue;
      EXPECT_FALSE(r.expr.empty()) << cmd.name << " " << args[r.id].name;
      // Disassemble puts a '?' in its text wherever the bytecode is malformed, and none of the
      // values passed in contains one.
      EXPECT_EQ(qbn::Disassemble(r.expr).find('?'), std::string::npos) << cmd.name;
      if (args[r.id].kind == ArgString) {
        EXPECT_GE(r.type, 3) << cmd.name << " " << args[r.id].name;
      }
    }
  }
}

// Maps each file's path relative to dir to its content. Paths use forward slashes on every
// platform, and binary mode keeps the bytes free of newline translation. A missing directory
// throws, which fails the calling test.
std::map<std::string, std::string> ReadTree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[fs::relative(e.path(), dir).generic_string()] = s.str();
  }
  return files;
}

TEST(Programs, TheProjectWithEveryStatementCompiles) {
  Compiled c = CompileFiles(ReadTree(fs::path(QALMIR_FIXTURES_DIR) / "compiler" / "all_statements"));
  ASSERT_TRUE(c.ok) << c.errors;
  std::set<std::string> used;
  std::istringstream lines(Listing(c.Program(0)) + Listing(c.Program(1)));
  // The command is the text before the first space; a line without a space is taken whole, since
  // find then returns npos.
  for (std::string line; std::getline(lines, line);) used.insert(line.substr(0, line.find(' ')));
  for (const char* command : {"Assign", "BlockIf", "BlockElseIf", "BlockElse", "BlockEnd",
                              "BlockBreak", "BlockRestart", "LoopStart", "LoopEnd", "LoopBreak",
                              "LoopNext", "JumpLabel", "CallLabel", "Return", "ThreadStart",
                              "ThreadEnd", "TextAppend", "TextValue", "TextTarget", "TextWait"})
    EXPECT_TRUE(used.count(command)) << command;
}

TEST(Programs, TheDemoGameCompiles) {
  Compiled c = CompileFiles(ReadTree(fs::path(QALMIR_SOURCE_DIR) / "demo"));
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::GameConfig g;
  std::string why;
  ASSERT_TRUE(qbn::ReadGameConfig(c.File("qsbin/qscfg.qbn"), &g, &why)) << why;
  EXPECT_FALSE(g.title.empty());
}

}  // namespace
