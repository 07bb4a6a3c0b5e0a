// program.cpp: reading the compiled script files. Every size, offset and count read from a file
// is checked against the image before it is used; a damaged file is refused with 104010 (its
// name) and never executed. Programs are read the first time a thread enters them, unscrambled
// in place, given their dispatch tables, and their constant label names are resolved once.
#include "vm/program.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "storage/loader.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/variables.h"

// Turns compiled script files into tables of handlers, argument records and labels, held in
// gScripts. StartScripts drives the fixed part in order; the script list must be in place before
// the labels, whose entries are checked against its program count, and the labels before the
// program holding SYSTEM_START is entered. LoadProgram answers later requests from gScripts when
// it can and otherwise passes a file image to LoadProgramImage. The list, header and label parsers
// copy what they keep, so their callers free the file bytes; a program image stays in memory
// instead, because its tables point into it.
ScriptsState gScripts;

namespace {

const char kHeaderFile[] = "qsbin\\qst.qbn";
const char kListFile[] = "qsbin\\qst_list.qbn";
const char kLabelFile[] = "qsbin\\qsl.qbn";
const char kValuesFile[] = "qsbin\\qsv.qbn";

constexpr int kMaxPrograms = 65536;    // program numbers are 16-bit
constexpr int32_t kMaxVarCount = 65535;  // variable numbers are 16-bit
// StartScripts copies a label's block and loop depth straight into the thread, so SetLabelsImage
// holds both to this limit while reading the table.
constexpr int kMaxLabelDepth = 63;

// Slots whose handlers read records by position rather than through FetchArgs, and which of
// their records hold an instruction index in the length field instead of an expression.
constexpr uint8_t kSlotBlockElseIf = 11, kSlotJumpLabel = 28, kSlotCallLabel = 29,
                  kSlotBlockIf = 30, kSlotDeclareReal = 20, kSlotDeclareInt = 36,
                  kSlotAssign = 39, kSlotLoopStart = 41, kSlotTextWait = 64,
                  kSlotDeclareString = 75;

// Returns -1 so that a parser can report and fail in one statement; DamagedList wraps it because
// the script list functions signal failure with 1.
int Damaged(const char* name) {
  ReportError(kErrFileUnreadable, 1, name);
  return -1;
}

void FreeProgram(ScriptProgram* program);

// Works on a half-built list too: programCount stays 0 until the three arrays exist, so after a
// failed allocation the loop does nothing and whatever was allocated is still released.
void FreePrograms() {
  for (int32_t n = 0; n < gScripts.programCount; ++n) {
    if (gScripts.programs) FreeProgram(gScripts.programs[n]);
    if (gScripts.scriptNames) free(gScripts.scriptNames[n]);
  }
  free(gScripts.programs);
  free(gScripts.scriptNames);
  free(gScripts.loadFailed);
  gScripts.programs = nullptr;
  gScripts.scriptNames = nullptr;
  gScripts.loadFailed = nullptr;
  gScripts.programCount = 0;
}

// labelCount grows with each finished entry in SetLabelsImage, so a table abandoned halfway is
// released exactly as far as it was filled. With labels null, FindLabel answers -1 until a new
// table is read.
void FreeLabels() {
  if (gScripts.labels)
    for (int32_t k = 0; k < gScripts.labelCount; ++k) free(gScripts.labels[k].name);
  free(gScripts.labels);
  gScripts.labels = nullptr;
  gScripts.labelCount = 0;
}

int DamagedList() {
  Damaged(kListFile);
  return 1;
}

// Positions count from 1. The first record of these commands is therefore still checked as an
// expression, and the second and later ones as instruction indexes.
bool IsTargetRecord(uint8_t slot, int position) {
  switch (slot) {
    case kSlotBlockIf: return position >= 2;
    case kSlotBlockElseIf: case kSlotLoopStart: return position >= 2;
    default: return false;
  }
}

// The fewest records a command's handler reads by position.
bool EnoughRecords(uint8_t slot, int count) {
  // Runs before dispatch tables are built, so a handler reading records by position finds them.
  // Slot 11 may have no records at all, but a single one is refused: it would be an expression
  // with no target after it.
  switch (slot) {
    case kSlotBlockIf: return count >= 3;
    case kSlotBlockElseIf: return count == 0 || count >= 2;
    case kSlotLoopStart: case kSlotAssign: case kSlotDeclareInt: case kSlotDeclareReal:
    case kSlotDeclareString:
      return count >= 2;
    case kSlotJumpLabel: return count >= 1;
    default: return true;
  }
}

// Accepts null and partly built programs. It also frees the image, so code that still owns the
// image must leave that field null before calling. exprData, lineNumbers and the argRecords
// entries point into the image and are not freed separately.
void FreeProgram(ScriptProgram* program) {
  if (!program) return;
  free(program->dispatch[0]);
  free(program->dispatch[1]);
  free(program->argCounts);
  free(program->argRecords);
  free(program->slots);
  free(program->image);
  free(program);
}

// Number 7 gives qsbin\qst00007.qbn. The callers' 32-byte buffers hold any int, even one
// LoadProgramImage is about to refuse for being out of range.
void ProgramFileName(int n, char* out, size_t size) { snprintf(out, size, "qsbin\\qst%05d.qbn", n); }

// Resolves constant label names once: JumpLabel keeps the label index in its first record's
// length field, CallLabel in bytes 2-3 of its label records.
void ResolveLabels(ScriptProgram* program) {
  char name[1024];
  // Evaluation runs in constant mode for the whole pass and must leave it at the end, since the
  // setting outlives this function.
  SetConstantMode(true);
  for (uint32_t i = 0; i < program->instrCount; ++i) {
    uint8_t slot = program->slots[i];
    if (slot != kSlotJumpLabel && slot != kSlotCallLabel) continue;
    // The records lie in the program's own writable image, so the const can be dropped and the
    // result written back in place.
    uint8_t* record = const_cast<uint8_t*>(program->argRecords[i]);
    for (int r = 0; r < program->argCounts[i]; ++r, record += kArgRecordBytes) {
      if (slot == kSlotJumpLabel && r > 0) break;
      if (slot == kSlotCallLabel) {
        // For CallLabel, a label name sits in records with id 0; the others are passed over
        // unchanged.
        if (record[0] != 0) continue;
        // Whatever the file held here is cleared first, so a record whose name is not resolved
        // below carries no stale index.
        record[2] = record[3] = 0;
      }
      // The flag is cleared for each record because a set flag would otherwise carry over and make
      // the next, constant name look unresolvable.
      gEval.constantFold = 0;
      size_t length = EvalString(program->exprData + RecordOffset(record), RecordLength(record), 3,
                                 name, sizeof name);
      if (gEval.constantFold) continue;
      int label = FindLabel(name, length);
      if (label < 0) continue;
      if (slot == kSlotJumpLabel) {
        // Label 5 is stored as 0x10000005, replacing the expression length. LoadProgramImage
        // refuses expression sections of kLabelResolved bytes or more, so a real length can never
        // be mistaken for a resolved label.
        uint32_t value = uint32_t(label) + kLabelResolved;
        StoreLe32(record + 4, value);
      } else if (label <= 0xFFFF) {
        // The field is 16 bits wide, so a label index above 65535 is not stored and the record
        // keeps its cleared bytes.
        StoreLe16(record + 2, uint16_t(label));
      }
    }
  }
  SetConstantMode(false);
}

}  // namespace

// ---- project header, script list, labels ------------------------------------------------------

int SetProjectHeaderImage(const uint8_t* data, size_t size) {
  // The header is four 32-bit words; the version, variable count and project value are the second
  // to fourth.
  if (size < 16) return Damaged(kHeaderFile);
  if (int32_t(LoadLe32(data + 4)) != kProjectVersion) {
    ReportError(kErrScriptVersion, 1);
    return -1;
  }
  int32_t varCount = int32_t(LoadLe32(data + 8));
  if (varCount < 0 || varCount > kMaxVarCount) return Damaged(kHeaderFile);
  // The table is created before the count is recorded, so a failure here leaves gScripts with its
  // former values.
  if (CreateVarTable(varCount) != 0) return -1;
  gScripts.varCount = varCount;
  gScripts.projectValue = int32_t(LoadLe32(data + 12));
  return 0;
}

int LoadProjectHeader() {
  FileRef ref;
  if (LoadGameFile(&ref, kHeaderFile, true, true) != 0) return -1;
  int result = SetProjectHeaderImage(ref.data, size_t(ref.size));
  free(ref.data);
  return result;
}

int SetScriptListImage(const uint8_t* data, size_t size) {
  FreePrograms();  // a new list replaces the old one with every program loaded through it
  if (size < 12) return DamagedList();
  int32_t count = int32_t(LoadLe32(data + 8));
  if (count < 0 || count > kMaxPrograms) return DamagedList();
  // The extra element keeps the request above zero bytes, so an empty list cannot return null and
  // pass for a lack of memory. The zeroed arrays mean no name, not loaded and not refused.
  gScripts.scriptNames = static_cast<char**>(calloc(size_t(count) + 1, sizeof(char*)));
  gScripts.programs = static_cast<ScriptProgram**>(calloc(size_t(count) + 1, sizeof(ScriptProgram*)));
  gScripts.loadFailed = static_cast<uint8_t*>(calloc(size_t(count) + 1, 1));
  if (!gScripts.scriptNames || !gScripts.programs || !gScripts.loadFailed) {
    ReportError(kErrOutOfMemory, 1);
    return 1;
  }
  gScripts.programCount = count;
  size_t at = 12;
  for (int32_t k = 0; k < count; ++k) {
    // Entries are measured before the position moves past them, so it never exceeds size and this
    // subtraction cannot wrap.
    if (size - at < 8) return DamagedList();
    int32_t number = int32_t(LoadLe32(data + at));
    uint32_t length = LoadLe32(data + at + 4);
    // The length is compared first, so the second subtraction cannot wrap even for a length of
    // 0xFFFFFFFF. An entry is 8 bytes, the name and 16 bytes that are skipped: a 10-byte name
    // takes 34.
    if (length > size - at - 8 || size - at - 8 - length < 16) return DamagedList();
    if (number < 0 || number >= count) {
      ReportError(kErrScriptListDamaged, 1);
      return 1;
    }
    char* name = static_cast<char*>(malloc(size_t(length) + 1));
    if (!name) {
      ReportError(kErrOutOfMemory, 1);
      return 1;
    }
    memcpy(name, data + at + 8, length);
    name[length] = '\0';
    // If a number appears twice, the later name replaces the earlier one; on first use this frees
    // null.
    free(gScripts.scriptNames[number]);
    gScripts.scriptNames[number] = name;
    at += 8 + size_t(length) + 16;
  }
  return 0;
}

int LoadScriptList() {
  FileRef ref;
  if (LoadGameFile(&ref, kListFile, true, true) != 0) return 1;
  int result = SetScriptListImage(ref.data, size_t(ref.size));
  free(ref.data);
  return result;
}

int SetLabelsImage(const uint8_t* data, size_t size) {
  FreeLabels();
  // 1036 is the 12-byte header plus 256 starting indexes of 4 bytes each.
  if (size < 1036) return Damaged(kLabelFile);
  int32_t count = int32_t(LoadLe32(data + 8));
  // An entry takes at least 13 bytes: a length byte, an empty name and 12 fixed bytes. Bounding
  // the count by the file size, so that 1062 bytes allow two labels at most, also bounds the
  // allocation below.
  if (count < 0 || size_t(count) > (size - 1036) / 13) return Damaged(kLabelFile);
  for (int b = 0; b < 256; ++b) {
    int32_t first = int32_t(LoadLe32(data + 12 + 4 * b));
    // A start equal to count is valid; FindLabel's scan then ends at once.
    if (first < 0 || first > count) return Damaged(kLabelFile);
    gScripts.firstIndex[b] = first;
  }
  // Hashes whose top byte is 0 are searched from the start of the table, whatever the file says.
  gScripts.firstIndex[0] = 0;
  gScripts.labels = static_cast<LabelDef*>(calloc(size_t(count) + 1, sizeof(LabelDef)));
  if (!gScripts.labels) {
    ReportError(kErrOutOfMemory, 1);
    return -1;
  }
  size_t at = 1036;
  for (int32_t k = 0; k < count; ++k) {
    if (size - at < 1) return Damaged(kLabelFile);
    uint8_t length = data[at];
    if (size - at - 1 < size_t(length) + 12) return Damaged(kLabelFile);
    const uint8_t* entry = data + at + 1;
    LabelDef& label = gScripts.labels[k];
    label.name = static_cast<char*>(malloc(size_t(length) + 1));
    if (!label.name) {
      ReportError(kErrOutOfMemory, 1);
      return -1;
    }
    memcpy(label.name, entry, length);
    label.name[length] = '\0';
    label.crc = LoadLe32(entry + length);
    label.instruction = int32_t(LoadLe32(entry + length + 4));
    label.program = LoadLe16(entry + length + 8);
    label.blockDepth = entry[length + 10];
    label.loopDepth = entry[length + 11];
    // Must come before the range check below: the name is already allocated, and FreeLabels finds
    // it through this count.
    gScripts.labelCount = k + 1;
    if (label.instruction < 0 || int32_t(label.program) >= gScripts.programCount ||
        label.blockDepth > kMaxLabelDepth || label.loopDepth > kMaxLabelDepth)
      return Damaged(kLabelFile);
    at += 1 + size_t(length) + 12;
  }
  return 0;
}

int LoadLabels() {
  FileRef ref;
  // A game without its label file cannot start; say which file is missing.
  if (LoadGameFile(&ref, kLabelFile, true, true) != 0) return -1;
  int result = SetLabelsImage(ref.data, size_t(ref.size));
  free(ref.data);
  return result;
}

// The top byte of the CRC picks the starting entry, so 0x3A000001 starts at firstIndex[0x3A]. The
// scan then runs to the end of the table, which finds a label only if the file places it at or
// after that start. strcmp settles names with equal CRCs, and the first match wins.
int FindLabel(const char* name, size_t length) {
  if (!gScripts.labels) return -1;
  uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(name), uInt(length)));
  for (int32_t i = gScripts.firstIndex[crc >> 24]; i < gScripts.labelCount; ++i) {
    const LabelDef& label = gScripts.labels[i];
    if (label.crc == crc && strcmp(label.name, name) == 0) return i;
  }
  return -1;
}

// ---- programs ----------------------------------------------------------------------------------

int LoadProgramImage(int n, uint8_t* image, size_t size) {
  char fileName[32];
  ProgramFileName(n, fileName, sizeof fileName);
  // The common way out while the image still belongs to this function. It frees the image, marks
  // the program so that LoadProgram does not try it again, and reports once. The range test is
  // needed because a bad n also ends here.
  auto refuse = [&](int code) {
    free(image);
    if (n >= 0 && n < gScripts.programCount) gScripts.loadFailed[n] = 1;
    if (code == kErrOutOfMemory) {
      ReportError(kErrOutOfMemory, 1);
    } else {
      Damaged(fileName);
    }
    return -1;
  };
  if (n < 0 || n >= gScripts.programCount) return refuse(kErrFileUnreadable);
  if (!image || size < 32) return refuse(kErrFileUnreadable);
  uint32_t instrCount = LoadLe32(image + 8);
  // Held in 64 bits so that adding four 32-bit sizes cannot wrap and slip under the file size.
  uint64_t s1 = LoadLe32(image + 12), s2 = LoadLe32(image + 16);
  uint64_t s3 = LoadLe32(image + 20), s4 = LoadLe32(image + 24);
  // Sections one and four hold 4 bytes per instruction, so ten instructions need 40 bytes in each.
  // Bytes after the last section are tolerated.
  if (s1 != uint64_t(instrCount) * 4 || s4 != uint64_t(instrCount) * 4 || s3 >= kLabelResolved ||
      32 + s1 + s2 + s3 + s4 > size)
    return refuse(kErrFileUnreadable);
  uint8_t* sections[4] = {image + 32, image + 32 + s1, image + 32 + s1 + s2,
                          image + 32 + s1 + s2 + s3};
  uint64_t sizes[4] = {s1, s2, s3, s4};
  // The four-byte key starts afresh in each section, which matters for the line numbers because
  // the expression data before them may have any length. The bytes change in place, so an image
  // can go through here just once.
  for (int s = 0; s < 4; ++s)
    for (uint64_t i = 0; i < sizes[s]; ++i) sections[s][i] ^= gEngine.scriptKey[i % 4];

  const uint8_t* table = sections[0];
  uint64_t recordBytes = 0;
  for (uint32_t i = 0; i < instrCount; ++i) {
    uint8_t slot = table[4 * i];
    uint8_t count = table[4 * i + 1];
    if (slot >= kSlotCount || (gCommands.loaded && slot >= gCommands.count) ||
        !EnoughRecords(slot, count))
      return refuse(kErrFileUnreadable);
    recordBytes += uint64_t(count) * kArgRecordBytes;
  }
  // Record counts of 2, 0 and 3 need exactly 60 bytes. This equality lets the second pass walk the
  // records without testing for the section's end.
  if (recordBytes != s2) return refuse(kErrFileUnreadable);

  auto* program = static_cast<ScriptProgram*>(calloc(1, sizeof(ScriptProgram)));
  if (!program) return refuse(kErrOutOfMemory);
  // One entry more than needed, so an empty program never asks malloc for zero bytes and takes a
  // null answer for failure.
  size_t entries = size_t(instrCount) + 1;
  program->instrCount = instrCount;
  program->dispatch[0] = static_cast<HandlerFn*>(malloc(entries * sizeof(HandlerFn)));
  program->dispatch[1] = static_cast<HandlerFn*>(malloc(entries * sizeof(HandlerFn)));
  program->argCounts = static_cast<uint8_t*>(malloc(entries));
  program->slots = static_cast<uint8_t*>(malloc(entries));
  program->argRecords = static_cast<const uint8_t**>(malloc(entries * sizeof(uint8_t*)));
  program->exprData = sections[2];
  program->exprSize = uint32_t(s3);
  program->lineNumbers = sections[3];
  // The program does not hold the image yet, so FreeProgram leaves it alone and refuse frees it
  // once.
  if (!program->dispatch[0] || !program->dispatch[1] || !program->argCounts || !program->slots ||
      !program->argRecords) {
    FreeProgram(program);
    return refuse(kErrOutOfMemory);
  }

  const uint8_t* record = sections[1];
  for (uint32_t i = 0; i < instrCount; ++i) {
    uint8_t slot = table[4 * i];
    uint8_t count = table[4 * i + 1];
    program->slots[i] = slot;
    program->argCounts[i] = count;
    program->argRecords[i] = record;
    program->dispatch[0][i] = PauseHook;
    // A slot without a handler gets UndefinedCommand, so each entry in the table can be called
    // without a null test.
    program->dispatch[1][i] = gCommands.slotHandler[slot] ? gCommands.slotHandler[slot]
                                                          : UndefinedCommand;
    for (int p = 1; p <= count; ++p, record += kArgRecordBytes) {
      uint8_t id = record[0];
      uint32_t length = RecordLength(record), offset = RecordOffset(record);
      bool known = id < kMaxArgIds && (!gCommands.loaded || id < gCommands.argCount[slot]);
      bool ok = known;
      if (ok && slot == kSlotTextWait) {
        // Its record carries a page number and a line, not an expression.
      } else if (ok && IsTargetRecord(slot, p)) {
        // A target may equal the instruction count, one past the last instruction: a program of
        // ten accepts 0 to 10.
        ok = length <= instrCount;
      } else if (ok) {
        // The offset is tested first so that s3 - offset cannot wrap.
        ok = offset <= s3 && length <= s3 - offset &&
             ExpressionWellFormed(sections[2] + offset, length);
      }
      if (!ok) {
        program->image = nullptr;
        FreeProgram(program);
        return refuse(kErrFileUnreadable);
      }
    }
  }
  // From here the program owns the image, and FreeProgram releases both together.
  program->image = image;
  gScripts.programs[n] = program;
  // Has to follow the checks above, because it overwrites length fields that they read as
  // expression lengths.
  ResolveLabels(program);
  if (VarInit(n) != 0) return -1;
  return 1;
}

int LoadProgram(int n) {
  if (n < 0 || n >= gScripts.programCount || !gScripts.programs) return 0;
  if (gScripts.programs[n]) return 1;
  if (gScripts.loadFailed[n]) return -1;
  char fileName[32];
  ProgramFileName(n, fileName, sizeof fileName);
  FileRef ref;
  // A file that cannot be read is not marked in loadFailed, so a later call tries again, unlike
  // one that was refused.
  if (LoadGameFile(&ref, fileName, false, true) != 0) return 0;
  return LoadProgramImage(n, ref.data, size_t(ref.size));
}

int32_t ProgramLine(const ScriptProgram* program, uint32_t index) {
  if (!program || index >= program->instrCount) return 0;
  // Read byte by byte through LoadLe32, since the section follows expression data of any length
  // and may not be aligned.
  return int32_t(LoadLe32(program->lineNumbers + 4 * size_t(index)));
}

const char* ScriptName(int n) {
  if (n < 0 || n >= gScripts.programCount || !gScripts.scriptNames || !gScripts.scriptNames[n])
    return "";
  return gScripts.scriptNames[n];
}

// ---- start-up ----------------------------------------------------------------------------------

namespace {

// The game's error texts (qsbin\qse.qbn), read first so that every later report uses them.
int LoadErrorTexts() {
  FileRef ref;
  if (LoadGameFile(&ref, "qsbin\\qse.qbn", true, true) != 0) return -1;
  int result = SetErrorTexts(ref.data, size_t(ref.size));
  free(ref.data);
  return result;
}

}  // namespace

int StartScripts() {
  FreeScripts();
  ResetSystemVars();
  InitEvaluator();
  // Later steps report through these texts, and each step stops the start-up as soon as it fails.
  if (LoadErrorTexts() != 0) return -1;
  if (LoadCommandTable() != 0) return -1;
  if (LoadProjectHeader() != 0) return -1;
  if (LoadScriptList() != 0) return -1;
  FileRef values;
  if (LoadGameFile(&values, kValuesFile, true, true) != 0) return -1;
  SetInitialValuesImage(values.data, size_t(values.size));
  if (VarInit(-1) != 0) return -1;
  // Labels come before the first EnterProgram because ResolveLabels looks names up while a program
  // loads; without the table its constant names would stay unresolved.
  if (LoadLabels() != 0) return -1;
  int label = FindLabel("SYSTEM_START", 12);
  if (label < 0) {
    ReportError(kErrNoSuchLabel, 1, "SYSTEM_START");
    return -1;
  }
  // The system node and its thread must already exist; without them the start-up fails with no
  // report.
  ObjectNode* node = gInterp.systemNode;
  if (!node || !node->payload) return -1;
  auto* thread = static_cast<ScriptThread*>(node->payload);
  const LabelDef& def = gScripts.labels[label];
  if (EnterProgram(thread, def.program) != 0) return -1;
  // Set after EnterProgram so that the label's position and nesting depths are what the thread
  // starts with.
  thread->pc = uint32_t(def.instruction);
  thread->blockDepth = def.blockDepth;
  thread->loopDepth = def.loopDepth;
  return 0;
}

int StartGame() { return StartScripts(); }

void FreeScripts() {
  FreePrograms();
  FreeLabels();
  // Comes last because it wipes the pointers the two calls above need; it also clears the header
  // values and starting indexes.
  memset(&gScripts, 0, sizeof gScripts);
}
