// writers.cpp: byte layouts of the compiled files. Header bytes the engine skips carry a short
// tag naming the file, so that a stray file is easy to recognise in a hex dump.
#include "writers.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "error_texts.h"
#include "source.h"
#include "sysvars.h"
#include "core/byte_order.h"
#include "vm/command_catalog.h"

namespace {

// Turns a compiled game into the byte images of its qsbin files, in memory only. Each writer
// appends fields to its own Bytes buffer from front to back, so the order of the calls is the file
// format and moving one changes the layout. WriteGame runs the writers in turn and pairs each
// result with its path. The script key reaches only WriteProgram, which XORs the program sections
// with it. U8 and U16 keep just the low bits of their argument, so counts and lengths must fit the
// field they go into.
class Bytes {
 public:
  std::vector<uint8_t> data;
  void U8(uint32_t v) { data.push_back(uint8_t(v)); }
  void U16(uint32_t v) { AppendLe16(&data, uint16_t(v)); }
  void U32(uint32_t v) { AppendLe32(&data, v); }
  void U64(uint64_t v) { AppendLe64(&data, v); }
  void F64(double d) { AppendLe64(&data, std::bit_cast<uint64_t>(d)); }
  void Raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
  void Str(const std::string& s) { Raw(s.data(), s.size()); }
  void CStr(const std::string& s) {
    Str(s);
    U8(0);
  }
  void Tag(const char* tag, size_t size) {  // header bytes the engine does not read
    size_t n = strlen(tag);
    // Exactly `size` bytes come out: "QSC" in 8 gives three letters and five zeros, and a longer
    // tag would be cut.
    for (size_t k = 0; k < size; ++k) U8(k < n ? uint8_t(tag[k]) : 0);
  }
};

uint32_t Crc(const std::string& s) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

}  // namespace

void ScriptKeyFromText(const std::string& keyText, uint8_t key[4]) {
  uint32_t crc = Crc(keyText);
  // A CRC of 0x12345678 gives the key bytes 12 34 56 78, whatever the host's byte order.
  StoreBe32(key, crc);
}

std::vector<uint8_t> WriteCommandTable() {
  Bytes b;
  b.Tag("QSC", 8);
  b.U32(kCommandSlots);
  b.U32(0);
  // No slot number is stored: a command's position in the file is its slot, so every slot must be
  // written, in order.
  for (int slot = 0; slot < kCommandSlots; ++slot) {
    b.CStr(kCatalogCommands[slot].name);
    int count = 0;
    const CatalogArg* args = CatalogArgs(slot, &count);
    b.U8(uint32_t(count));
    for (int k = 0; k < count; ++k) {
      b.CStr(args[k].name);
      b.U8(args[k].kind);
      b.U8(args[k].rule);
    }
  }
  // No count precedes these texts, so adding or removing one shifts the key-code table behind
  // them.
  for (const char* text : kErrnoTexts) b.CStr(text);
  for (int k = 0; k < 256; ++k) b.U8(KeyCodeTableEntry(k));
  return b.data;
}

std::vector<uint8_t> WriteProjectHeader(const CompiledGame& game) {
  Bytes b;
  b.Tag("QST", 4);
  b.U32(452);
  b.U32(uint32_t(game.varCount));
  b.U32(uint32_t(game.config.projectValue));
  return b.data;
}

std::vector<uint8_t> WriteScriptList(const CompiledGame& game) {
  Bytes b;
  b.Tag("QSTLIST", 8);
  b.U32(uint32_t(game.programs.size()));
  for (const Program& p : game.programs) {
    b.U32(uint32_t(p.number));
    b.U32(uint32_t(p.nameSjis.size()));
    b.Str(p.nameSjis);
    b.Tag("", 16);
  }
  return b.data;
}

std::vector<uint8_t> WriteProgram(const Program& program, const uint8_t key[4]) {
  Bytes instrs, records, exprs, lines;
  // One pass fills four parallel streams. An instruction stores only how many records it has, so
  // its first record is found by adding up the counts of the instructions before it.
  for (const Instruction& in : program.code) {
    instrs.U8(in.slot);
    instrs.U8(uint32_t(in.records.size()));
    instrs.U16(0);
    for (const Record& r : in.records) {
      records.U8(r.id);
      records.U8(r.byte1);
      records.U8(r.type);
      records.U8(r.op);
      // A raw record carries its own two numbers and adds no expression bytes. Otherwise the
      // offset must be taken before the append: expressions of 5 and 9 bytes get offsets 0 and 5.
      if (r.raw) {
        records.U32(r.length);
        records.U32(r.offset);
      } else {
        records.U32(uint32_t(r.expr.size()));
        records.U32(uint32_t(exprs.data.size()));
        exprs.Raw(r.expr.data(), r.expr.size());
      }
    }
    lines.U32(uint32_t(in.line));
  }
  Bytes b;
  b.Tag("QPRG", 8);
  b.U32(uint32_t(program.code.size()));
  b.U32(uint32_t(instrs.data.size()));
  b.U32(uint32_t(records.data.size()));
  b.U32(uint32_t(exprs.data.size()));
  b.U32(uint32_t(lines.data.size()));
  b.U32(0);
  for (Bytes* section : {&instrs, &records, &exprs, &lines}) {
    // The key restarts at key[0] for each section. After 5 expression bytes the line section still
    // begins with key[0], where a running index would give key[1]. The 32-byte header stays
    // unencrypted.
    for (size_t i = 0; i < section->data.size(); ++i) section->data[i] ^= key[i % 4];
    b.Raw(section->data.data(), section->data.size());
  }
  return b.data;
}

std::vector<uint8_t> WriteLabels(const CompiledGame& game) {
  // Sorted by the top byte of the CRC, so that each label lies at or after the first index of
  // its bucket; labels of one bucket keep their definition order.
  std::vector<const Label*> sorted;
  for (const Label& l : game.labels) sorted.push_back(&l);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Label* a, const Label* b) {
    return (Crc(a->nameSjis) >> 24) < (Crc(b->nameSjis) >> 24);
  });
  Bytes b;
  b.Tag("QSL", 8);
  b.U32(uint32_t(sorted.size()));
  size_t next = 0;
  // `next` never moves back, so one sweep serves all buckets. Top bytes 02, 02, 05 give 0 for
  // buckets 0 to 2, 2 for buckets 3 to 5, and 3, the label count, from bucket 6 on.
  for (uint32_t bucket = 0; bucket < 256; ++bucket) {
    while (next < sorted.size() && (Crc(sorted[next]->nameSjis) >> 24) < bucket) ++next;
    b.U32(uint32_t(next));
  }
  for (const Label* l : sorted) {
    // The length is one byte, so a label name may take at most 255 Shift-JIS bytes.
    b.U8(uint32_t(l->nameSjis.size()));
    b.Str(l->nameSjis);
    b.U32(Crc(l->nameSjis));
    b.U32(uint32_t(l->index));
    b.U16(uint32_t(l->program));
    b.U8(l->blockDepth);
    b.U8(l->loopDepth);
  }
  return b.data;
}

std::vector<uint8_t> WriteInitialValues(const CompiledGame& game) {
  Bytes b;
  b.Tag("QSV", 8);
  b.U16(uint32_t(game.values.size()));
  for (const InitialValue& v : game.values) {
    b.U8(v.scope);
    b.U16(v.program);
    b.U16(v.number);
    b.U8(uint32_t(v.type));
    b.U8(uint32_t(v.dims.size()));
    for (int32_t d : v.dims) b.U32(uint32_t(d));
    // The type byte written above tells a reader the width of what follows: 8 bytes for Int and
    // Real, a 2-byte length and that many expression bytes for Str.
    switch (v.type) {
      case VType::Int: b.U64(uint64_t(v.intValue)); break;
      case VType::Real: b.F64(v.realValue); break;
      case VType::Str:
        b.U16(uint32_t(v.stringExpr.size()));
        b.Raw(v.stringExpr.data(), v.stringExpr.size());
        break;
    }
  }
  return b.data;
}

std::vector<uint8_t> WriteErrorTexts() {
  int count = 0;
  const ErrorTemplate* t = ErrorTemplates(&count);
  Bytes b;
  b.Tag("QSE", 8);
  b.U32(uint32_t(count));
  b.U32(0);
  for (int k = 0; k < count; ++k) {
    std::string sjis;
    size_t bad = 0;
    ToSjis(t[k].text, &sjis, &bad);  // the templates are plain ASCII
    b.U32(uint32_t(t[k].code));
    b.CStr(sjis);
  }
  return b.data;
}

std::vector<uint8_t> WriteGameConfig(const GameConfig& c) {
  Bytes b;
  b.Tag("QSCFG", 16);
  b.U32(uint32_t(c.width));
  b.U32(uint32_t(c.height));
  b.U32(uint32_t(c.showAfterFirstFrame));
  b.Raw(c.imageOrder, 8);
  b.Raw(c.soundOrder, 4);
  b.U32(uint32_t(c.frameThread));
  b.U32(uint32_t(c.debugMode));
  b.U32(uint32_t(c.soundEnabled));
  b.U32(uint32_t(c.resizableFrame));
  b.U32(uint32_t(c.windowFrame));
  b.U32(0);
  // The title is the only part of variable length, so it comes last: its length sits at byte 64
  // and its text at byte 66.
  b.U16(uint32_t(c.titleSjis.size()));
  b.Str(c.titleSjis);
  return b.data;
}

std::vector<OutputFile> WriteGame(const CompiledGame& game, const uint8_t key[4]) {
  std::vector<OutputFile> out;
  out.push_back({"qsbin/qsc.qbn", WriteCommandTable()});
  out.push_back({"qsbin/qst.qbn", WriteProjectHeader(game)});
  out.push_back({"qsbin/qst_list.qbn", WriteScriptList(game)});
  for (const Program& p : game.programs) {
    char name[32];
    // Program 7 becomes qst00007.qbn; numbers above 99999 simply widen the name. Program numbers
    // must be distinct, or two outputs would share a path.
    snprintf(name, sizeof name, "qsbin/qst%05d.qbn", p.number);
    out.push_back({name, WriteProgram(p, key)});
  }
  out.push_back({"qsbin/qsl.qbn", WriteLabels(game)});
  out.push_back({"qsbin/qsv.qbn", WriteInitialValues(game)});
  out.push_back({"qsbin/qse.qbn", WriteErrorTexts()});
  out.push_back({"qsbin/qscfg.qbn", WriteGameConfig(game.config)});
  return out;
}
