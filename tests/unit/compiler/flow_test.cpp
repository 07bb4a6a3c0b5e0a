// Control flow: the block and loop commands with their targets, checked twice: as the exact
// instruction layout, and by running the decoded program on a small model of the flow-control
// commands (block, loop and label stacks as the engine keeps them) to see the path it takes.
#include <gtest/gtest.h>

#include <map>

#include "compile_support.h"

namespace {

// ---- a model of the flow-control commands -----------------------------------------------------

struct Machine {
  // A reference, so the decoded program must outlive the machine.
  const qbn::ProgramFile& program;
  std::map<std::string, int> labels;  // name -> instruction index
  // Keyed by variable number. Reading a number that was not set creates it with 0.
  std::map<int, int64_t> vars;
  // startPc is the index of the BlockIf itself, so that a restart evaluates the condition again.
  // endPc is the index of the BlockEnd, and savedLoopDepth is how many loops were open on entry.
  struct Block { int startPc, endPc, savedLoopDepth; };
  // bodyPc is the instruction after LoopStart and endPc that of the LoopEnd. The counter starts at
  // 1, and a limit of -1 means the loop has no end of its own.
  struct Loop { int bodyPc, endPc, savedBlockDepth; int64_t counter, limit; };
  std::vector<Block> blocks;
  std::vector<Loop> loops;
  std::string trace;  // the values shown by TextValue, space-separated
  // Set by Eval when it meets an unknown operator; Run stops before its next instruction once this
  // is filled.
  std::string error;

  // Evaluates a postfix expression. Each item is an operator byte, a two-byte length with the low
  // byte first, and that many bytes of operand. "i < 5" pushes the variable, pushes 5, then
  // replaces both with 0 or 1. An empty expression gives 0.
  int64_t Eval(const std::string& e) {
    std::vector<int64_t> st;
    size_t i = 0;
    while (i + 3 <= e.size()) {
      char op = e[i];
      // The casts to uint8_t keep bytes from 0x80 up from turning negative and spoiling the
      // length. Bytes 2C 01 give 44 + 256 = 300.
      size_t n = uint8_t(e[i + 1]) | size_t(uint8_t(e[i + 2])) << 8;
      std::string p = e.substr(i + 3, n);
      // Reads an unsigned little-endian number from the operand; the callers narrow it to a signed
      // type where the sign matters.
      auto le = [&](size_t bytes) {
        uint64_t v = 0;
        for (size_t k = 0; k < bytes; ++k) v |= uint64_t(uint8_t(p[k])) << (8 * k);
        return v;
      };
      int64_t b = st.empty() ? 0 : st.back();
      // Replaces the two top values with r. The argument is computed before the call, while both
      // operands are still there: for 7 - 2 the stack is 7, 2, st[st.size() - 2] is 7, b is 2, and
      // 5 remains.
      auto pop2 = [&](int64_t r) {
        st.pop_back();
        st.back() = r;
      };
      switch (op) {
        // The narrow signed type restores the sign: byte FF becomes -1, the count of a loop
        // without a number.
        case 'B': st.push_back(int8_t(le(1))); break;
        case 'W': st.push_back(int16_t(le(2))); break;
        case 'I': st.push_back(int32_t(le(4))); break;
        case 'H': {
          // The variable number sits in the second and third operand bytes; the shift drops the
          // first. E8 03 there gives 1000.
          int var = int(le(3) >> 8);
          // Variable 48 is what @loop_count reads. It comes from the innermost loop's own counter,
          // not from vars, and is 0 outside a loop.
          st.push_back(var == 48 ? (loops.empty() ? 0 : loops.back().counter) : vars[var]);
          break;
        }
        case '+': pop2(st[st.size() - 2] + b); break;
        case '-': pop2(st[st.size() - 2] - b); break;
        case '*': pop2(st[st.size() - 2] * b); break;
        case '=': pop2(st[st.size() - 2] == b); break;
        case '!': pop2(st[st.size() - 2] != b); break;
        case '<': pop2(st[st.size() - 2] < b); break;
        case '>': pop2(st[st.size() - 2] > b); break;
        case '&': pop2(st[st.size() - 2] && b); break;
        // The 0 lets the current command finish; the error text then ends the run and becomes its
        // result.
        default: error = std::string("model cannot evaluate ") + op; return 0;
      }
      i += 3 + n;
    }
    return st.empty() ? 0 : st[0];
  }

  // Runs from instruction 0 until the Return at the end; returns the trace.
  std::string Run(int maxSteps = 10000) {
    int pc = 0;
    // The step limit turns a wrong jump that would run forever into the result "did not end".
    for (int step = 0; step < maxSteps && error.empty(); ++step) {
      if (pc < 0 || pc >= int(program.code.size())) return "pc out of range";
      const qbn::Instr& in = program.code[size_t(pc)];
      // pc moves on before the command runs, so a command that does not jump falls through to the
      // next one, and one that jumps just overwrites pc. here keeps the command's own index.
      int here = pc++;
      // The count of blocks or loops for the break and next commands; a missing record means 1.
      auto count = [&]() { return in.records.empty() ? 1 : Eval(in.records[0].expr); };
      switch (in.slot) {
        // Record 0 is the condition, record 1 the index of the next branch (0 if there is none)
        // and record 2 the index of the BlockEnd. The block is pushed even when the condition is
        // false, because both jump targets lie inside it and the BlockEnd pops it.
        case 30: {  // BlockIf
          blocks.push_back({here, int(in.records[2].length), int(loops.size())});
          // The 64th open block is an error, which leaves 63 as the deepest nesting; the compiler
          // refuses the same depth, as RefusedStructure checks.
          if (blocks.size() >= 64) return "block depth 64";
          if (!Eval(in.records[0].expr))
            pc = int(in.records[1].length ? in.records[1].length : in.records[2].length);
          break;
        }
        // Reached by a jump from an earlier condition that failed, with the block already open, so
        // nothing is pushed. Without records it is a plain else and falls into its body.
        case 11:  // BlockElseIf
          if (blocks.empty()) return "BlockElseIf without a block";
          if (!in.records.empty() && !Eval(in.records[0].expr))
            pc = in.records[1].length ? int(in.records[1].length) : blocks.back().endPc;
          break;
        // Closes a branch that was taken: control arrives here from the branch body and skips the
        // branches that follow.
        case 31:  // BlockElse
          if (blocks.empty()) return "BlockElse without a block";
          pc = blocks.back().endPc;
          break;
        case 34:  // BlockEnd
          if (blocks.empty()) return "BlockEnd without a block";
          blocks.pop_back();
          break;
        // Leaves n blocks by jumping to the end of the outermost one. That block stays on the
        // stack, because the BlockEnd at the target pops it. With two blocks open and n = 2, one
        // remains. The check on n keeps the unsigned subtraction from wrapping.
        case 32: {  // BlockBreak
          int64_t n = count();
          if (n > int64_t(blocks.size())) return "BlockBreak too far";
          blocks.resize(blocks.size() - size_t(n) + 1);
          pc = blocks.back().endPc;
          // Drops loops that were started inside the block, as when a break leaves a while from a
          // loop within it.
          loops.resize(size_t(blocks.back().savedLoopDepth));
          break;
        }
        // Unlike BlockBreak, this removes the target block too, since the BlockIf at startPc
        // pushes it again; keeping it would add a level per pass. The fields of blocks[b] are read
        // before resize(b) destroys it.
        case 33: {  // BlockRestart
          int64_t n = count();
          if (n > int64_t(blocks.size())) return "BlockRestart too far";
          size_t b = blocks.size() - size_t(n);
          pc = blocks[b].startPc;
          loops.resize(size_t(blocks[b].savedLoopDepth));
          blocks.resize(b);
          break;
        }
        case 41: {  // LoopStart
          int64_t n = Eval(in.records[0].expr);
          loops.push_back({here + 1, int(in.records[1].length), int(blocks.size()), 1, n});
          // A count of 0 still pushes the loop and goes to its LoopEnd, which pops it because the
          // counter 0 has reached the limit 0. The body is skipped.
          if (n == 0) {
            loops.back().counter = loops.back().limit = 0;
            pc = loops.back().endPc;
          }
          break;
        }
        // The comparison comes before the increment, so loop 3 runs its body with counters 1, 2
        // and 3 and is popped at 3. Returning to the body also drops blocks that were left open in
        // it.
        case 44: {  // LoopEnd
          if (loops.empty()) return "LoopEnd without a loop";
          Loop& l = loops.back();
          if (l.limit != -1 && l.counter >= l.limit) {
            loops.pop_back();
          } else {
            ++l.counter;
            pc = l.bodyPc;
            blocks.resize(size_t(l.savedBlockDepth));
          }
          break;
        }
        case 42:    // LoopBreak
        // Both commands go to the LoopEnd of the n-th loop out, which stays on the stack so that
        // LoopEnd can decide. LoopNext leaves the counter alone and the loop carries on if passes
        // remain.
        case 43: {  // LoopNext
          int64_t n = count();
          if (n > int64_t(loops.size())) return "LoopBreak too far";
          loops.resize(loops.size() - size_t(n) + 1);
          pc = loops.back().endPc;
          blocks.resize(size_t(loops.back().savedBlockDepth));
          // Zeroing both makes LoopEnd pop the loop. Clearing the limit matters for an endless
          // loop, whose -1 would send it back to the body.
          if (in.slot == 42) loops.back().counter = loops.back().limit = 0;
          break;
        }
        case 39: {  // Assign (operators = += -=)
          // Takes the variable number straight from the target's bytes instead of evaluating it:
          // three header bytes, one operand byte, then the number at 4 and 5, as in Eval's case
          // 'H'. Only plain variables are modelled; an index is not looked at.
          int var = int(uint8_t(in.records[0].expr[4]) | uint8_t(in.records[0].expr[5]) << 8);
          int64_t v = Eval(in.records[1].expr);
          int op = in.records[0].op;
          vars[var] = op == 0 ? v : op == 1 ? vars[var] + v : vars[var] - v;
          break;
        }
        case 86:  // TextValue: the model's output
          if (!trace.empty()) trace += ' ';
          trace += std::to_string(Eval(in.records[0].expr));
          break;
        case 28: {  // JumpLabel with a literal name
          std::string e = in.records[0].expr;
          // Cuts the name out of the string item: three header bytes and one byte in front of it,
          // one byte behind it. For "again" the item has 10 bytes, and substr(4, 5) gives the
          // name. The block and loop stacks are not changed by the jump.
          std::string name = e.substr(4, e.size() - 5);
          if (!labels.count(name)) return "no label " + name;
          pc = labels[name];
          break;
        }
        case 62:  // Return: the end of the script
          return trace;
        default: return "model has no command " + std::to_string(in.slot);
      }
    }
    return error.empty() ? "did not end" : error;
  }
};

// Compiles the text, loads the labels and initial values the compiler wrote, and runs program 0. A
// failure on the way comes back as the result string, so a test that compares traces prints the
// reason.
std::string RunScript(const std::string& text) {
  Compiled c = CompileScript(text);
  if (!c.ok) return "does not compile:\n" + c.errors;
  // A local copy, because the machine refers to it until Run returns.
  qbn::ProgramFile p = c.Program(0);
  Machine m{p, {}, {}, {}, {}, {}, {}};
  qbn::LabelFile labels;
  std::string why;
  if (!qbn::ReadLabels(c.File("qsbin/qsl.qbn"), &labels, &why)) return why;
  for (const qbn::LabelEntry& l : labels.labels) m.labels[l.name] = l.index;
  std::vector<qbn::InitialValue> values;
  if (!qbn::ReadInitialValues(c.File("qsbin/qsv.qbn"), &values, &why)) return why;
  // Takes over single ints, system variables included. Arrays, reals and strings are not loaded.
  for (const qbn::InitialValue& v : values)
    if (v.type == 1 && v.dims.empty()) m.vars[v.number] = v.intValue;
  return m.Run();
}

// ---- layouts ----------------------------------------------------------------------------------

TEST(Flow, IfElseifElseJumpsBetweenItsBranchesAndEnd) {
  // "1->3" means that record 1 jumps to instruction 3, counted from 0. A false first condition
  // goes to the BlockElseIf at 3, a false second one to the else at 6, and the BlockEnd is at 8.
  // The closing Return is not part of the listing.
  EXPECT_EQ(ListScript("int a\n"
                       "if a == 1\n"
                       "  a = 2\n"
                       "elseif a == 2\n"
                       "  a = 3\n"
                       "else\n"
                       "  a = 4\n"
                       "end\n"),
            "BlockIf 0=H$1000 B:1 = 1->3 2->8\n"
            "Assign 0=H$1000 1=B:2\n"
            "BlockElse\n"
            "BlockElseIf 0=H$1000 B:2 = 1->6\n"
            "Assign 0=H$1000 1=B:3\n"
            "BlockElse\n"
            "BlockElseIf\n"
            "Assign 0=H$1000 1=B:4\n"
            "BlockEnd\n");
  // Without an else, record 1 is 0, and a false condition uses record 2 to reach the BlockEnd.
  EXPECT_EQ(ListScript("int a\nif a\n  a = 1\nend\n"),
            "BlockIf 0=H$1000 1->0 2->2\nAssign 0=H$1000 1=B:1\nBlockEnd\n");
}

TEST(Flow, WhileIsABlockThatRestartsAndBreakAndNextCountTheBlocksLeft) {
  // The if around next and break is a block as well, so the plain "next" and "break" become a
  // count of 2: the if and the while. The restart at the end of the body is outside the ifs and
  // needs no count. The listing does not show the operator of an Assign, so "i += 1" looks like "i
  // = 1".
  EXPECT_EQ(ListScript("int i\n"
                       "while i < 5\n"
                       "  i += 1\n"
                       "  if i == 2\n"
                       "    next\n"
                       "  end\n"
                       "  if i == 4\n"
                       "    break\n"
                       "  end\n"
                       "end\n"),
            "BlockIf 0=H$1000 B:5 < 1->0 2->9\n"
            "Assign 0=H$1000 1=B:1\n"
            "BlockIf 0=H$1000 B:2 = 1->0 2->4\n"
            "BlockRestart 0=B:2\n"
            "BlockEnd\n"
            "BlockIf 0=H$1000 B:4 = 1->0 2->7\n"
            "BlockBreak 0=B:2\n"
            "BlockEnd\n"
            "BlockRestart\n"
            "BlockEnd\n");
}

TEST(Flow, CountedLoopsEndAtTheirLoopEnd) {
  // A loop without a number gets the count -1. "break 2" names the outer loop by its count, and
  // both "continue" and "next" become LoopNext.
  EXPECT_EQ(ListScript("loop 3\n"
                       "  loop\n"
                       "    break 2\n"
                       "  end\n"
                       "  continue\n"
                       "end\n"
                       "loop 0\n"
                       "  next\n"
                       "end\n"),
            "LoopStart 0=B:3 1->5\n"
            "LoopStart 0=B:-1 1->3\n"
            "LoopBreak 0=B:2\n"
            "LoopEnd\n"
            "LoopNext\n"
            "LoopEnd\n"
            "LoopStart 0=B:0 1->8\n"
            "LoopNext\n"
            "LoopEnd\n");
}

// ---- behaviour on the model -------------------------------------------------------------------

TEST(Flow, ProgramsTakeThePathTheSourceDescribes) {
  // The cases that mix while and loop matter most, as one lives on the block stack and the other
  // on the loop stack. In "break out of a while from a loop inside it", i = 1 and 2 leave just the
  // inner loop and are shown; at i = 3 "break 2" ends the while as well, so 50 follows directly.
  const struct {
    const char* name;
    const char* source;
    const char* trace;
  } cases[] = {
      {"if chain", "int a = 2\n"
                   "if a == 1\n TextValue value=10\n"
                   "elseif a == 2\n TextValue value=20\n"
                   "elseif a == 2\n TextValue value=30\n"
                   "else\n TextValue value=40\nend\n"
                   "TextValue value=99\n",
       "20 99"},
      {"else taken", "int a = 5\nif a == 1\n TextValue value=1\nelse\n TextValue value=2\nend\n",
       "2"},
      {"while with next and break", "int i\n"
                                    "while i < 10\n"
                                    "  i += 1\n"
                                    "  if i == 2\n    next\n  end\n"
                                    "  if i == 5\n    break\n  end\n"
                                    "  TextValue value=i\n"
                                    "end\nTextValue value=100\n",
       "1 3 4 100"},
      {"while false", "while 0\n TextValue value=1\nend\nTextValue value=2\n", "2"},
      {"counted loop", "loop 3\n TextValue value=@loop_count\nend\n", "1 2 3"},
      {"loop 0 skips", "loop 0\n TextValue value=1\nend\nTextValue value=2\n", "2"},
      {"next in an if inside a loop", "loop 4\n"
                                      " if @loop_count == 2\n  next\n end\n"
                                      " TextValue value=@loop_count\nend\n",
       "1 3 4"},
      {"break 2 leaves both loops", "loop 3\n"
                                    " loop 3\n"
                                    "  if @loop_count == 2\n   break 2\n  end\n"
                                    "  TextValue value=@loop_count\n"
                                    " end\n"
                                    "end\nTextValue value=9\n",
       "1 9"},
      {"next 2 continues the outer loop", "loop 2\n"
                                          " TextValue value=@loop_count * 10\n"
                                          " loop 3\n  next 2\n  TextValue value=0\n end\n"
                                          "end\n",
       "10 20"},
      {"break out of a while from a loop inside it", "int i\n"
                                                      "while 1\n"
                                                      " i += 1\n"
                                                      " loop 5\n"
                                                      "  if i == 3\n   break 2\n  end\n"
                                                      "  break\n"
                                                      " end\n"
                                                      " TextValue value=i\n"
                                                      "end\nTextValue value=50\n",
       "1 2 50"},
      {"break out of a loop from a while inside it", "loop 2\n"
                                                      " while 1\n  break 2\n end\n"
                                                      " TextValue value=1\n"
                                                      "end\nTextValue value=7\n",
       "7"},
      {"goto", "int a\n*again\na += 1\nif a < 3\n goto again\nend\nTextValue value=a\n", "3"},
  };
  // c.name identifies the case, since the two traces alone would not.
  for (const auto& c : cases) EXPECT_EQ(RunScript(c.source), c.trace) << c.name;
}

// ---- labels -----------------------------------------------------------------------------------

TEST(Flow, LabelsRecordTheirInstructionAndNestingDepths) {
  // A label takes up no instruction and records the index of the next one. Here BlockIf is 0,
  // LoopStart 1, LoopEnd 2 and BlockEnd 3, so in_loop has index 2 with one block and one loop
  // open, and after has index 4, the closing Return.
  Compiled c = CompileFiles({{"main.qs", "*top\n"
                                         "if 1\n"
                                         "  *in_if\n"
                                         "  loop 2\n"
                                         "    *in_loop\n"
                                         "  end\n"
                                         "end\n"
                                         "*after\n"},
                             {"other.qs", "TextValue value=1\n*elsewhere\n"}});
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::LabelFile file;
  std::string why;
  ASSERT_TRUE(qbn::ReadLabels(c.File("qsbin/qsl.qbn"), &file, &why)) << why;
  std::map<std::string, qbn::LabelEntry> byName;
  for (const auto& l : file.labels) byName[l.name] = l;
  const struct {
    const char* name;
    int index, program, block, loop;
  } want[] = {{"top", 0, 0, 0, 0},       {"in_if", 1, 0, 1, 0}, {"in_loop", 2, 0, 1, 1},
              {"after", 4, 0, 0, 0},     {"elsewhere", 1, 1, 0, 0},
              {"SYSTEM_START", 0, 0, 0, 0}};  // implicit: the first line of main.qs
  // The exact count also catches a label nobody asked for; the loop below checks just the expected
  // names.
  ASSERT_EQ(file.labels.size(), std::size(want));
  for (const auto& w : want) {
    ASSERT_TRUE(byName.count(w.name)) << w.name;
    const qbn::LabelEntry& l = byName[w.name];
    EXPECT_EQ(l.index, w.index) << w.name;
    EXPECT_EQ(l.program, w.program) << w.name;
    EXPECT_EQ(l.blockDepth, w.block) << w.name;
    EXPECT_EQ(l.loopDepth, w.loop) << w.name;
    EXPECT_EQ(l.crc, qbn::Crc32(w.name)) << w.name;
  }
}

TEST(Flow, LabelBucketsLetEveryLabelBeFoundFromItsCrcTopByte) {
  std::string text;
  // The Wait after each label is one instruction, which gives label_k the index k. The lookup at
  // the end relies on this.
  for (int k = 0; k < 300; ++k) text += "*label_" + std::to_string(k) + "\nWait\n";
  Compiled c = CompileScript(text);
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::LabelFile file;
  std::string why;
  ASSERT_TRUE(qbn::ReadLabels(c.File("qsbin/qsl.qbn"), &file, &why)) << why;
  // 300 written labels and the implicit SYSTEM_START.
  ASSERT_EQ(file.labels.size(), 301u);
  ASSERT_EQ(file.firstIndex.size(), 256u);
  for (size_t i = 1; i < file.labels.size(); ++i)
    EXPECT_LE(file.labels[i - 1].crc >> 24, file.labels[i].crc >> 24) << "sorted by top byte";
  for (int b = 0; b < 256; ++b) {
    // Every label of bucket b lies at or after firstIndex[b], and none before it belongs there.
    int first = file.firstIndex[size_t(b)];
    ASSERT_GE(first, 0);
    ASSERT_LE(first, int(file.labels.size()));
    // Labels before the bucket's start must have a smaller top byte, or a search from first would
    // miss them.
    for (int i = 0; i < first; ++i) EXPECT_LT(int(file.labels[size_t(i)].crc >> 24), b);
    // first may equal the table size when no label has a top byte of b or more; there is no entry
    // to look at then.
    if (first < int(file.labels.size())) {
      EXPECT_GE(int(file.labels[size_t(first)].crc >> 24), b);
    }
  }
  // The engine's lookup: from the bucket's first index to the end of the table.
  for (int k = 0; k < 300; k += 37) {
    std::string name = "label_" + std::to_string(k);
    uint32_t crc = qbn::Crc32(name);
    int found = -1;
    // The top byte of a 32-bit number is at most 255, so it fits the 256 buckets. The name is
    // compared too, because different names can share a CRC.
    for (size_t i = size_t(file.firstIndex[crc >> 24]); i < file.labels.size() && found < 0; ++i)
      if (file.labels[i].crc == crc && file.labels[i].name == name) found = int(i);
    ASSERT_GE(found, 0) << name;
    EXPECT_EQ(file.labels[size_t(found)].index, k);
  }
}

// ---- calls, threads and text ------------------------------------------------------------------

TEST(Flow, CallsReturnsAndThreadsPlaceEachValueByPositionAndKind) {
  Compiled c = CompileScript("int n\nreal r\nstr s\n"
                             "call sub(1, 2.5, \"x\", n)\n"
                             "return 7, r, \"done\"\n"
                             "return\n"
                             "thread start \"bg\" at sub(3, 1.5)\n"
                             "thread end \"bg\"\n"
                             "thread end\n"
                             "goto (s + \"x\")\n"
                             "call (s)\n"
                             "*sub\n");
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::ProgramFile p = c.Program(0);
  // The number of a record is a base plus the value's position, plus 10 for a real or 20 for a
  // string. For the call the base is 1, after the label in record 0: 1 is an int, 2.5 at the
  // second place gets 2 + 10 = 12, "x" gets 3 + 20 = 23, and n gets 4. Return starts at 0 and
  // ThreadStart at 4.
  EXPECT_EQ(Listing(p), "CallLabel 0=M\"sub\" 1=B:1 12=F:2.5 23=M\"x\" 4=H$1000\n"
                        "Return 0=B:7 11=H$1001 22=M\"done\"\n"
                        "Return\n"
                        "ThreadStart 0=M\"bg\" 4=B:3 15=F:1.5 34=M\"sub\"\n"
                        "ThreadEnd 0=M\"bg\"\n"
                        "ThreadEnd\n"
                        "JumpLabel 0=H$1002 M\"x\" +\n"
                        "CallLabel 0=H$1002\n");
  // Label names and string values are evaluated as strings with integer arithmetic; real
  // values as reals.
  const qbn::Instr& call = p.code[0];
  EXPECT_EQ(call.records[0].type, 3);
  EXPECT_EQ(call.records[2].type, 2);
  EXPECT_EQ(call.records[3].type, 3);
  EXPECT_EQ(p.code[3].records[2].type, 2);  // a real start parameter, given as an integer
}

TEST(Flow, TextLinesAppendTextAndValuesAndEndThePageWithAWait) {
  // Covers a value inside text, escaped braces, a blank line that ends a page, and a TextWait
  // command that directly follows text.
  Compiled c = CompileScript("str name = \"Ann\"\n"
                             "> Hello, {name}!\n"
                             "> Bye \\{really\\}.\n"
                             "\n"
                             "> \xE6\x97\xA5\xE6\x9C\xAC\n"
                             "TextWait\n");
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::ProgramFile p = c.Program(0);
  // The two adjoining text lines share a page, with a TextTarget between them. The arrow in a
  // TextWait is no jump here: 3, 5 and 6 are source lines. The Japanese text changes from UTF-8 to
  // Shift-JIS.
  EXPECT_EQ(Listing(p), "TextAppend 0=M\"Hello, \"\n"
                        "TextValue 0=H$1000\n"
                        "TextAppend 0=M\"!\"\n"
                        "TextTarget 11=B:1\n"
                        "TextAppend 0=M\"Bye {really}.\"\n"
                        "TextWait 0->3\n"
                        "TextAppend 0=M\"\x93\xFA\x96\x7B\"\n"
                        "TextWait 0->5\n"
                        "TextWait 0->6\n");
  // TextWait keeps the page number of the script in bytes 1-3 of its record.
  EXPECT_EQ(p.code[5].records[0].byte1, 1);
  // The page number rises by one with each wait, whether the wait closes a text page or is written
  // out as a command.
  EXPECT_EQ(p.code[7].records[0].byte1, 2);
  EXPECT_EQ(p.code[8].records[0].byte1, 3);
  EXPECT_EQ(p.code[5].line, 3);
}

TEST(Flow, ScriptsEndWithAReturnAndEveryInstructionKnowsItsLine) {
  Compiled c = CompileScript("int a\n\na = 1\n# note\nTextValue value=a\n");
  ASSERT_TRUE(c.ok) << c.errors;
  qbn::ProgramFile p = c.Program(0);
  // Two statements and the closing Return. The declaration, the blank line and the note produce no
  // instruction, yet they count for the line numbers below.
  ASSERT_EQ(p.code.size(), 3u);
  EXPECT_EQ(p.code[0].line, 3);
  EXPECT_EQ(p.code[1].line, 5);
  EXPECT_EQ(p.code[2].slot, 62);  // Return
  EXPECT_TRUE(p.code[2].records.empty());
}

TEST(Flow, RefusedStructure) {
  // Positions are line:column, both from 1, and point at the offending part. The call with eleven
  // values is reported at column 29, where the eleventh starts. An eleventh int would get record
  // 11, the number of a real in first place, so ten is where the kinds stay apart.
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"elseif 1\n", "1:1: 'elseif' without 'if'"},
      {"if 1\nelse\nelse\nend\n", "3:1: 'else' after 'else'"},
      {"loop 2\nelse\nend\n", "2:1: 'else' without 'if' (the innermost open block is 'loop')"},
      {"end\n", "1:1: 'end' without 'if', 'while' or 'loop'"},
      {"if 1\nwhile 1\n", "1:1: 'if' is not closed with 'end'"},
      {"break\n", "1:1: 'break' outside a loop"},
      {"loop\n next 2\nend\n", "2:2: 'next' outside 2 nested loops"},
      {"break 0\n", "1:7: 'break' takes the number of loops"},
      {"if \"a\"\nend\n", "1:4: a condition must be a number"},
      {"loop \"a\"\nend\n", "1:6: the loop count must be a number"},
      {"goto nowhere\n", "1:6: no label named 'nowhere'"},
      {"*a\n*a\n", "2:2: label 'a' is already defined at game/main.qs:1"},
      {"call x(1,2,3,4,5,6,7,8,9,10,11)\n*x\n", "1:29: call parameters take at most 10 values"},
      {"thread start \"t\" at x(\"s\")\n*x\n", "1:23: thread start parameters cannot be strings"},
      {"thread start 5 at x\n*x\n", "1:14: a thread name must be a string"},
      {"thread start \"t\" x\n", "1:18: expected 'at'"},
      {"if 1\nint x\nend\n", "2:1: declarations cannot be inside if, while or loop"},
      {"> {\n", "1:3: '{' in text is not closed with '}'"},
      {"> a } b\n", "1:5: '}' without '{' in text"},
      {"> a \\n\n", "1:5: unknown escape in text"},
      {"> {zz}\n", "1:4: unknown variable 'zz'"},
  };
  for (const auto& c : cases) {
    Compiled r = CompileScript(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    // The file name is put in front so that the line and column must follow it directly.
    EXPECT_NE(r.errors.find(std::string("game/main.qs:") + c.error), std::string::npos)
        << c.source << "\n" << r.errors;
  }
  std::string deep;
  for (int k = 0; k < 64; ++k) deep += "if 1\n";
  for (int k = 0; k < 64; ++k) deep += "end\n";
  Compiled r = CompileScript(deep);
  EXPECT_NE(r.errors.find("game/main.qs:64:1: more than 63 if and while blocks are nested"),
            std::string::npos)
      << r.errors;
}

}  // namespace
