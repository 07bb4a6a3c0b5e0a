// qbn_reader.cpp: the test reader of the compiled files (see qbn_reader.h).
#include "qbn_reader.h"

#include <cstdio>
#include <cstring>

namespace qbn {

namespace {

// A cursor over a file that fails (and stays failed) on any read past the end.
struct Cursor {
  // Held by reference, so the string must outlive the cursor.
  const std::string& s;
  size_t pos = 0;
  bool bad = false;
  std::string* why;

  // Tests for n more bytes without moving. Only the first failure writes the reason; later calls
  // return false at once, so the message keeps pointing at the place where the file went wrong.
  bool Need(size_t n, const char* what) {
    if (bad) return false;
    if (pos + n > s.size()) {
      bad = true;
      *why = std::string("file ends inside ") + what + " at offset " + std::to_string(pos);
      return false;
    }
    return true;
  }
  // Reads n bytes, lowest first: 34 12 gives 0x1234. After a failure it returns 0 and stays put,
  // so callers can read several fields in a row and look at the outcome once.
  uint64_t Uint(size_t n, const char* what) {
    if (!Need(n, what)) return 0;
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k) v |= uint64_t(uint8_t(s[pos + k])) << (8 * k);
    pos += n;
    return v;
  }
  uint8_t U8(const char* w) { return uint8_t(Uint(1, w)); }
  uint16_t U16(const char* w) { return uint16_t(Uint(2, w)); }
  uint32_t U32(const char* w) { return uint32_t(Uint(4, w)); }
  int32_t I32(const char* w) { return int32_t(Uint(4, w)); }
  std::string Bytes(size_t n, const char* w) {
    if (!Need(n, w)) return "";
    std::string r = s.substr(pos, n);
    pos += n;
    return r;
  }
  // Reads up to a NUL and steps over it, so the next read starts behind the terminator, which is
  // not part of the result.
  std::string CStr(const char* w) {
    if (bad) return "";
    size_t end = s.find('\0', pos);
    if (end == std::string::npos) {
      bad = true;
      *why = std::string("unterminated ") + w;
      return "";
    }
    std::string r = s.substr(pos, end - pos);
    pos = end + 1;
    return r;
  }
  void Skip(size_t n, const char* w) {
    if (Need(n, w)) pos += n;
  }
  // Succeeds only if no read failed and every byte was consumed, so a reader whose idea of the
  // layout is too short fails as well.
  bool End() {
    if (bad) return false;
    if (pos != s.size()) {
      *why = std::to_string(s.size() - pos) + " bytes left over at the end";
      return false;
    }
    return true;
  }
};

}  // namespace

// The common reflected CRC-32, one bit at a time: it starts from all ones and inverts the result.
// The text "123456789" must give 0xCBF43926.
uint32_t Crc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// Takes the highest byte first, unlike the little-endian numbers in the files: a CRC of 0xCBF43926
// gives the key CB F4 39 26.
void KeyFromText(const std::string& text, uint8_t key[4]) {
  uint32_t c = Crc32(text);
  key[0] = uint8_t(c >> 24);
  key[1] = uint8_t(c >> 16);
  key[2] = uint8_t(c >> 8);
  key[3] = uint8_t(c);
}

// As in the other readers, out is filled while reading, so after a false result it may hold
// partial entries and should not be used.
bool ReadCommandTable(const std::string& file, CommandTable* out, std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(8, "header");
  out->count = c.I32("count");
  c.Skip(4, "header");
  // Testing bad on each round ends the loop soon after the data runs out, however large a damaged
  // count is. A negative count reads no commands.
  for (int32_t k = 0; k < out->count && !c.bad; ++k) {
    CommandDef d;
    d.name = c.CStr("command name");
    uint8_t n = c.U8("argument count");
    for (int a = 0; a < n && !c.bad; ++a) {
      ArgDef arg;
      arg.name = c.CStr("argument name");
      arg.kind = c.U8("kind");
      arg.rule = c.U8("rule");
      d.args.push_back(arg);
    }
    out->commands.push_back(d);
  }
  for (int k = 0; k < 37 && !c.bad; ++k) out->errnoTexts.push_back(c.CStr("error-number text"));
  std::string keys = c.Bytes(256, "key-code table");
  out->keyCodes.assign(keys.begin(), keys.end());
  return c.End();
}

bool ReadProjectHeader(const std::string& file, ProjectHeader* out, std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(4, "header");
  out->version = c.I32("version");
  out->varCount = c.I32("varCount");
  out->value = c.I32("value");
  return c.End();
}

bool ReadScriptList(const std::string& file, std::vector<ScriptEntry>* out, std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(8, "header");
  int32_t count = c.I32("programCount");
  for (int32_t k = 0; k < count && !c.bad; ++k) {
    ScriptEntry e;
    e.number = c.I32("program number");
    uint32_t length = c.U32("name length");
    e.name = c.Bytes(length, "name");
    c.Skip(16, "entry tail");
    out->push_back(e);
  }
  return c.End();
}

// Undoes the XOR on all four sections, then joins them: section 1 has 4 bytes per instruction,
// section 2 has 12-byte argument records, section 3 the expression bytes and section 4 a 4-byte
// line number per instruction.
bool ReadProgram(const std::string& file, const uint8_t key[4], ProgramFile* out,
                 std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(8, "header");
  uint32_t count = c.U32("instrCount");
  uint32_t size[4];
  for (uint32_t& s : size) s = c.U32("section size");
  c.Skip(4, "header");
  std::string section[4];
  for (int k = 0; k < 4; ++k) {
    section[k] = c.Bytes(size[k], "section");
    // The index starts again at 0 for each section, and so does the key.
    for (size_t i = 0; i < section[k].size(); ++i) section[k][i] = char(section[k][i] ^ key[i % 4]);
  }
  if (!c.End()) return false;
  // Has to come before the loop, which indexes section 1 directly at 4 * i.
  if (size[0] != 4 * count || size[3] != 4 * count) {
    *why = "sections 1 and 4 do not hold 4 bytes per instruction";
    return false;
  }
  out->expressions = section[2];
  // Runs through section 2 across all instructions: records carry no owner, so an instruction's
  // records are simply the next argc ones.
  size_t rec = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Instr in;
    in.slot = uint8_t(section[0][4 * i]);
    uint8_t argc = uint8_t(section[0][4 * i + 1]);
    Cursor lines{section[3], 4 * i, false, why};
    in.line = lines.I32("line");
    for (int a = 0; a < argc; ++a) {
      Cursor r{section[1], rec, false, why};
      ArgRecord ar;
      ar.id = r.U8("record");
      ar.byte1 = r.U8("record");
      ar.type = r.U8("record");
      ar.op = r.U8("record");
      ar.length = r.U32("record");
      ar.offset = r.U32("record");
      if (r.bad) return false;
      rec += 12;
      // Added in 64 bits, since offset 0xFFFFFFFF plus length 2 would wrap to 1 in 32 bits. A
      // range outside section 3 is not an error here; it leaves expr empty.
      if (uint64_t(ar.offset) + ar.length <= section[2].size())
        ar.expr = section[2].substr(ar.offset, ar.length);
      in.records.push_back(ar);
    }
    out->code.push_back(in);
  }
  // Too few records already failed inside the loop, so this catches records that no instruction
  // claims.
  if (rec != section[1].size()) {
    *why = "section 2 does not match the argument counts";
    return false;
  }
  return true;
}

bool ReadLabels(const std::string& file, LabelFile* out, std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(8, "header");
  int32_t count = c.I32("labelCount");
  // This table has a fixed 256 entries whatever the label count, and it comes before the labels.
  for (int b = 0; b < 256; ++b) out->firstIndex.push_back(c.I32("firstIndex"));
  for (int32_t k = 0; k < count && !c.bad; ++k) {
    LabelEntry e;
    uint8_t length = c.U8("name length");
    e.name = c.Bytes(length, "name");
    e.crc = c.U32("crc");
    e.index = c.I32("index");
    e.program = c.U16("program");
    e.blockDepth = c.U8("block depth");
    e.loopDepth = c.U8("loop depth");
    out->labels.push_back(e);
  }
  return c.End();
}

bool ReadInitialValues(const std::string& file, std::vector<InitialValue>* out, std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(8, "header");
  uint16_t count = c.U16("count");
  for (int k = 0; k < count && !c.bad; ++k) {
    InitialValue v;
    v.scope = c.U8("scope");
    v.program = c.U16("program");
    v.number = c.U16("variable");
    v.type = c.U8("type");
    uint8_t dims = c.U8("dimCount");
    for (int d = 0; d < dims; ++d) v.dims.push_back(c.I32("dim"));
    // The type decides what follows: 8 bytes for an integer, 8 bytes for a real, or a 16-bit
    // length and bytecode for a string. Any other type has no value bytes, and the next entry
    // starts right away.
    if (v.type == 1) {
      v.intValue = int64_t(c.Uint(8, "integer value"));
    } else if (v.type == 2) {
      uint64_t bits = c.Uint(8, "real value");
      // Copies the bit pattern; a plain assignment would convert the integer to a number instead.
      memcpy(&v.realValue, &bits, 8);
    } else if (v.type == 3) {
      uint16_t n = c.U16("string length");
      v.stringExpr = c.Bytes(n, "string bytecode");
    }
    out->push_back(v);
  }
  return c.End();
}

bool ReadErrorTexts(const std::string& file, std::vector<ErrorEntry>* out, std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(8, "header");
  uint32_t count = c.U32("count");
  c.Skip(4, "header");
  // Exactly 256 entries still pass.
  if (count > 256) {
    *why = "more than 256 entries";
    return false;
  }
  for (uint32_t k = 0; k < count && !c.bad; ++k) {
    ErrorEntry e;
    e.code = c.U32("code");
    e.text = c.CStr("template");
    out->push_back(e);
  }
  return c.End();
}

bool ReadGameConfig(const std::string& file, GameConfig* out, std::string* why) {
  Cursor c{file, 0, false, why};
  c.Skip(16, "header");
  out->width = c.I32("width");
  out->height = c.I32("height");
  out->showAfterFirstFrame = c.I32("showAfterFirstFrame");
  std::string image = c.Bytes(8, "imageExtensionOrder"), sound = c.Bytes(4, "soundExtensionOrder");
  // Copies by the size actually read: if the file ended early the string is empty and the array
  // stays as it was.
  memcpy(out->imageOrder, image.data(), image.size());
  memcpy(out->soundOrder, sound.data(), sound.size());
  out->frameThread = c.I32("frameOnOwnThread");
  out->debugMode = c.I32("debugMode");
  out->soundEnabled = c.I32("soundEnabled");
  out->resizableFrame = c.I32("resizableFrame");
  out->windowFrame = c.I32("windowFrame");
  c.Skip(4, "unused");
  uint16_t length = c.U16("title length");
  out->title = c.Bytes(length, "title");
  return c.End();
}

// Each item is an opcode byte, a 16-bit little-endian payload length and the payload; items are
// joined with spaces. The bytes 'B' 01 00 05 give "B:5". Malformed input shows up as text starting
// with '?'.
std::string Disassemble(const std::string& e) {
  std::string out;
  size_t i = 0;
  while (i < e.size()) {
    if (!out.empty()) out += ' ';
    if (i + 3 > e.size()) return out + "?truncated";
    char op = e[i];
    size_t n = uint8_t(e[i + 1]) | size_t(uint8_t(e[i + 2])) << 8;
    if (i + 3 + n > e.size()) return out + "?payload";
    std::string p = e.substr(i + 3, n);
    auto le = [&](size_t bytes) {
      uint64_t v = 0;
      for (size_t k = 0; k < bytes; ++k) v |= uint64_t(uint8_t(p[k])) << (8 * k);
      return v;
    };
    char buf[64];
    switch (op) {
      // A wrong length for these four integer opcodes is marked and decoding goes on, as the
      // length still tells where the next item starts. The signed casts bring back negative
      // values: byte 0xFF prints as -1.
      case 'B': out += n == 1 ? "B:" + std::to_string(int8_t(le(1))) : "?B"; break;
      case 'W': out += n == 2 ? "W:" + std::to_string(int16_t(le(2))) : "?W"; break;
      case 'I': out += n == 4 ? "I:" + std::to_string(int32_t(le(4))) : "?I"; break;
      case 'L': out += n == 8 ? "L:" + std::to_string(int64_t(le(8))) : "?L"; break;
      case 'F': {
        if (n != 8) return out + "?F";
        uint64_t bits = le(8);
        double d;
        memcpy(&d, &bits, 8);
        snprintf(buf, sizeof buf, "F:%g", d);
        out += buf;
        break;
      }
      case 'M': out += "M" + p; break;
      case 'H':
      case 'V':
      case 'v':
        if (n != 3) return out + "?var";
        // The payload is one character and a 16-bit number. Shifting by 8 drops the character: 'x'
        // 02 01 after a 'V' prints as "Vx258".
        out += std::string(1, op) + p[0] + std::to_string(le(3) >> 8);
        break;
      default:
        if (n != 0) return out + "?payload on " + std::string(1, op);
        if (!strchr("+-*/%=!><ZSAO^&|Rsi,)", op)) return out + "?opcode " + std::string(1, op);
        out += op;
    }
    i += 3 + n;
  }
  return out;
}

}  // namespace qbn
