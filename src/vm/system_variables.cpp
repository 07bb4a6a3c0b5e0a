// system_variables.cpp: the values of the variables below 1000, read from engine state by the
// type the initial-value file records for them, and the few that scripts may set. Sources that
// other subsystems own (input states, the text box) come through the host (vm_host.h).
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/text_bytes.h"
#include "vm/command_table.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/variables.h"
#include "vm/vm_host.h"

// Answers reads and writes of numbered system variables by switching on the number, with the
// element index e choosing a field, device, parameter or character code. Values come from gEngine,
// gInterp, gCommands and the host, while gSysVars keeps the text buffers and folder names.
// SysReadInt, SysReadReal and SysReadString each know the numbers of their own type and give 0 or
// an empty text for others. Both write functions rely on SysWritable to tell a read-only variable
// from one of the wrong type. ResetSystemVars supplies the starting folder names, so it must run
// before scripts do.
SystemVarState gSysVars;

namespace {

// Text that a read returns when the variable has no element to copy into.
StringSlot gScratch;

// The current menu folder (96) keeps at most this many bytes.
constexpr size_t kMenuFolderBytes = 255;

int64_t TimeField(const PlatLocalTime& t, int64_t field) {
  switch (field) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.day;
    case 3: return t.dayOfWeek;
    case 4: return t.hour;
    case 5: return t.minute;
    case 6: return t.second;
    case 7: return t.milliseconds;
    default: return 0;
  }
}

// A window number outside the table and a window that does not exist both read as position 0.
int CursorOf(int window, bool y) {
  DisplayWindow* w = window >= 0 && window < kDisplayWindowCount ? gEngine.windows[window] : nullptr;
  if (!w) return 0;
  return y ? w->cursorY : w->cursorX;
}

// Device input codes: input i of device d, and button b of device d.
int DeviceInputCode(int64_t device, int input) { return int(256 + 36 * device + input); }
// Each device takes 36 codes, four inputs and then 32 buttons. Element 37 is button 5 of device 1:
// 260 + 36 + 5 = 301. The highest valid element, 511, gives 831.
int DeviceButtonCode(int64_t element) { return int(260 + 36 * (element / 32) + element % 32); }
bool ValidDevice(int64_t e) { return e >= 0 && e < 16; }
// 16 devices of 32 buttons each make 512 elements.
bool ValidButton(int64_t e) { return e >= 0 && e < 512; }

// Parameters are numbered from 1. Return values are read one level deeper than parameters: at call
// depth 2 the parameters come from params[2] and the returns from returns[3]. The result is null
// when there is no running thread, no call storage or no such level, and the readers turn that
// into 0 or an empty text.
const CallSlot* CallParam(int64_t e, bool returns) {
  ScriptThread* thread = gInterp.current;
  if (!thread || !thread->callSlots || e < 1 || e > kCallParams) return nullptr;
  int depth = thread->callDepth + (returns ? 1 : 0);
  if (depth >= kStackDepth) return nullptr;
  return returns ? &thread->callSlots->returns[depth][e - 1]
                 : &thread->callSlots->params[depth][e - 1];
}

std::string NativeToSjis(const std::string& native) {
  std::string out;
  PlatUtf8ToSjis(native.data(), native.size(), &out);
  return out;
}

// A folder as scripts see it: Shift-JIS with backslashes, optionally lower-cased (ASCII only,
// Shift-JIS pairs stepped over).
std::string FolderText(const std::string& native, bool lower) {
  std::string text = NativeToSjis(native);
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = uint8_t(text[i]);
    // The second byte of a pair can have the value of a capital letter, so without this step
    // lower-casing would turn the character into a different one. Conversion to Shift-JIS has to
    // come first for the test to make sense.
    if (IsSjisLeadByte(c)) {
      ++i;
      continue;
    }
    if (c == '/') text[i] = '\\';
    if (lower && c >= 'A' && c <= 'Z') text[i] = char(c - 'A' + 'a');
  }
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

}  // namespace

// The slots are freed before the structure is overwritten, since their storage could not be
// reached afterwards. The thread folder and both text buffers start empty; the other three folders
// get a default name.
void ResetSystemVars() {
  for (StringSlot* slot : {&gSysVars.textBuffer[0], &gSysVars.textBuffer[1], &gSysVars.layerFolder,
                         &gSysVars.soundFolder, &gSysVars.threadFolder, &gSysVars.menuFolder})
    StringSlotFree(slot);
  gSysVars = SystemVarState{};
  StringSlotSet(&gSysVars.layerFolder, "W0", 2);
  StringSlotSet(&gSysVars.soundFolder, "S0", 2);
  StringSlotSet(&gSysVars.menuFolder, "M0", 2);
  StringSlotFree(&gScratch);
}

int64_t SysReadInt(int number, int64_t e) {
  switch (number) {
    case 0: {
      if (e >= 0 && e < 8) {
        // The clock is read anew for each element, so a script that reads several fields may get
        // them from different moments.
        PlatLocalTime now;
        PlatGetLocalTime(&now);
        return TimeField(now, e);
      }
      // Elements 8 to 15 repeat the same eight fields for the start time: element 12 becomes field
      // 4, the hour the engine started.
      if (e >= 8 && e < 16) return TimeField(gEngine.startTime, e - 8);
      return 0;
    }
    case 1:
      if (e == 0) return PlatTimeMs();
      if (e >= 1 && e <= kTimerCount) return ScriptTimerValue(int(e));
      return 0;
    case 2: return gEngine.osVersionCode;
    case 3: return gEngine.directXMajorVersion;
    case 4: return gEngine.soundEnabled;
    case 5: case 6: case 7: case 8: return 0;
    case 9: return gEngine.gameFolderReadOnly ? 1 : 0;
    case 11: return gEngine.debugMode;
    case 13: return gEngine.argCount;
    case 15: case 82: case 83: case 84: case 85: case 97: case 110: case 111:
      return gVmHost.readWindowInput(number);
    case 48: {
      ScriptThread* thread = gInterp.current;
      // Gives the counter of the innermost loop, the top of the thread's loop stack, or 0 outside
      // a loop.
      return thread && thread->loopDepth > 0 ? thread->loops[thread->loopDepth - 1].counter : 0;
    }
    case 49: return 999;
    case 50: case 54: {
      const CallSlot* slot = CallParam(e, number == 54);
      return slot ? slot->intValue : 0;
    }
    case 58: {
      ScriptThread* thread = gInterp.current;
      return thread && e >= 1 && e <= kCallParams ? thread->startInt[e - 1] : 0;
    }
    case 76: return kProjectVersion;
    case 79: return gEngine.screenBitsPerPixel;
    case 80: return gEngine.screenWidth;
    case 81: return gEngine.screenHeight;
    case 86: return gEngine.userOption;
    case 89: return gScripts.projectValue;
    case 91: return gInterp.root ? gInterp.root->childCount : 0;
    case 98: case 99: return CursorOf(0, false);
    // Variables 98 and 99 both read window 0, and the next three follow with windows 1 to 3, so
    // 101 reads window 2. The vertical positions from 103 on repeat the pattern.
    case 100: case 101: case 102: return CursorOf(number - 99, false);
    case 103: case 104: return CursorOf(0, true);
    case 105: case 106: case 107: return CursorOf(number - 104, true);
    case 109: return e >= 1 && e < 1024 ? gVmHost.readInputState(int(e)) : 0;
    default: break;
  }
  // The same key table serves three ranges: 115 reads the state of keyCodes[3], 249 its press
  // count and 383 the code itself.
  if (number >= 112 && number <= 240) return gVmHost.readInputState(gCommands.keyCodes[number - 112]);
  // The number picks one of a device's four inputs and the element picks the device; 245 instead
  // packs device and button into the element.
  if (number >= 241 && number <= 244)
    return ValidDevice(e) ? gVmHost.readInputState(DeviceInputCode(e, number - 241)) : 0;
  if (number == 245) return ValidButton(e) ? gVmHost.readInputState(DeviceButtonCode(e)) : 0;
  if (number >= 246 && number <= 373) return gVmHost.readPressCount(gCommands.keyCodes[number - 246]);
  if (number >= 375 && number <= 378)
    return ValidDevice(e) ? gVmHost.readPressCount(DeviceInputCode(e, number - 375)) : 0;
  if (number == 379) return ValidButton(e) ? gVmHost.readPressCount(DeviceButtonCode(e)) : 0;
  if (number >= 380 && number <= 507) return gCommands.keyCodes[number - 380];
  if (number >= 508 && number <= 511) return DeviceInputCode(e, number - 508);
  if (number == 512) return DeviceButtonCode(e);
  return 0;
}

double SysReadReal(int number, int64_t e) {
  switch (number) {
    case 10: return 3.141592653589793;
    case 51: case 55: {
      const CallSlot* slot = CallParam(e, number == 55);
      return slot ? slot->realValue : 0.0;
    }
    case 59: {
      ScriptThread* thread = gInterp.current;
      return thread && e >= 1 && e <= kCallParams ? thread->startReal[e - 1] : 0.0;
    }
    default: return 0.0;
  }
}

const char* SysReadString(int number, int64_t e, uint32_t* length, bool* failed) {
  *failed = false;
  // A text built here is kept in this string, while one held elsewhere is pointed to by source. A
  // source still null after the switch means the local string is the answer, even if empty.
  std::string text;
  const char* source = nullptr;
  size_t sourceLength = 0;
  ScriptThread* thread = gInterp.current;
  switch (number) {
    case 12:
      if (e >= 1 && e <= 8 && e <= gEngine.argCount) text = gEngine.args[e - 1];
      break;
    case 14:
      // A missing dropped file is the one case that sets failed; other reads without a value
      // return an empty text and leave it false.
      source = gVmHost.droppedFile(e, &sourceLength);
      if (!source) {  // no such file in the last drop
        *failed = true;
        *length = 0;
        return "";
      }
      break;
    case 52: case 56: {
      const CallSlot* slot = CallParam(e, number == 56);
      if (slot) {
        source = StringSlotText(&slot->text);
        sourceLength = slot->text.length;
      }
      break;
    }
    case 60:
      if (thread && e >= 1 && e <= kCallParams) {
        source = StringSlotText(&thread->startText[e - 1]);
        sourceLength = thread->startText[e - 1].length;
      }
      break;
    case 71: text = FolderText(gEngine.exeDir, true); break;
    case 72: text = FolderText(gEngine.dataDir, false); break;
    case 73: text = "save\\"; break;
    case 74: text = FolderText(gEngine.appDataDir, false); break;
    case 75: text = FolderText(gEngine.documentsDir, false); break;
    case 87:
      // A host without a text box reader makes 87 fall through to the first text buffer, the same
      // place SysWriteString uses when there is no writer.
      if (gVmHost.readTextBox) {
        uint32_t held = 0;
        source = gVmHost.readTextBox(&held);
        sourceLength = held;
        break;
      }
      [[fallthrough]];
    case 88:
      source = StringSlotText(&gSysVars.textBuffer[number - 87]);
      sourceLength = gSysVars.textBuffer[number - 87].length;
      break;
    case 90:
      if (gInterp.currentNode) {
        source = gInterp.currentNode->name;
        sourceLength = size_t(gInterp.currentNode->nameLength);
      }
      break;
    case 92:
      // Builds a character from its code. Codes below 256 give one byte, except 0, which gives an
      // empty text; larger ones give two bytes, high byte first, so 0x82A0 becomes 82 A0.
      if (e >= 0 && e < 256) {
        text.assign(1, char(e));
        if (e == 0) text.clear();
      } else if (e >= 256 && e < 65536) {
        text = {char(e >> 8), char(e & 0xFF)};
      }
      break;
    case 93: source = StringSlotText(&gSysVars.layerFolder); sourceLength = gSysVars.layerFolder.length; break;
    case 94: source = StringSlotText(&gSysVars.soundFolder); sourceLength = gSysVars.soundFolder.length; break;
    case 95: source = StringSlotText(&gSysVars.threadFolder); sourceLength = gSysVars.threadFolder.length; break;
    case 96: source = StringSlotText(&gSysVars.menuFolder); sourceLength = gSysVars.menuFolder.length; break;
    default: break;
  }
  if (!source) {
    source = text.c_str();
    sourceLength = text.size();
  }
  // Longer texts are cut so that the closing NUL still fits in kStringBytes.
  if (sourceLength >= kStringBytes) sourceLength = kStringBytes - 1;
  // The text lands in element e of the variable's own storage and is returned from there.
  Variable* var = VarRecord(number);
  StringSlot* slot = &gScratch;
  // An element outside the variable's storage falls back to the shared scratch slot, so a returned
  // pointer there lasts only until the next read that uses it.
  if (var && var->type == kVarString && e >= 0 && e < var->elementCount) slot = &var->strValues[e];
  if (StringSlotSet(slot, source, sourceLength) != 0) {
    *length = 0;
    return "";
  }
  *length = slot->length;
  return StringSlotText(slot);
}

// Folders 94 and 95 can be read but not set. The range from 112 to 379 covers key and device
// states and press counts; the key codes from 380 on are fixed.
bool SysWritable(int number) {
  switch (number) {
    case 15: case 82: case 83: case 84: case 85: case 87: case 88: case 93: case 96: case 97:
    case 109: case 110: case 111:
      return true;
    default:
      return number >= 112 && number <= 379;
  }
}

int SysWriteInt(int number, int64_t e, int64_t value) {
  // Tested before the type, so a read-only string variable is reported as read-only rather than as
  // the wrong kind.
  if (!SysWritable(number)) {
    ReportScriptError(kErrSystemVariableReadOnly, 1);
    return -1;
  }
  switch (number) {
    case 15: case 82: case 83: case 84: case 85: case 97: case 110: case 111:
      gVmHost.writeWindowInput(number, value);
      return 0;
    case 109:
      if (e >= 1 && e < 1024) gVmHost.writeInputState(int(e), value);
      return 0;
    case 87: case 88: case 93: case 96:
      ReportScriptError(kErrWrongKind, 1);  // string variables take texts
      return -1;
    default: break;
  }
  // The ranges must match those in SysReadInt, or a script would read back a different input from
  // the one it set. An invalid device or button is ignored and still counts as success.
  if (number >= 112 && number <= 240) {
    gVmHost.writeInputState(gCommands.keyCodes[number - 112], value);
  } else if (number >= 241 && number <= 244) {
    if (ValidDevice(e)) gVmHost.writeInputState(DeviceInputCode(e, number - 241), value);
  } else if (number == 245) {
    if (ValidButton(e)) gVmHost.writeInputState(DeviceButtonCode(e), value);
  } else if (number >= 246 && number <= 373) {
    gVmHost.writePressCount(gCommands.keyCodes[number - 246], value);
  } else if (number >= 375 && number <= 378) {
    if (ValidDevice(e)) gVmHost.writePressCount(DeviceInputCode(e, number - 375), value);
  } else if (number == 379) {
    if (ValidButton(e)) gVmHost.writePressCount(DeviceButtonCode(e), value);
  }
  // 374 is writable and keeps nothing.
  return 0;
}

int SysWriteString(int number, int64_t, const char* text, size_t length) {
  StringSlot* slot = nullptr;
  // The host's text box takes precedence over the buffer, as it does when reading; the buffer is
  // not updated in that case.
  if (number == 87 && gVmHost.writeTextBox) return gVmHost.writeTextBox(text, length);
  switch (number) {
    case 87: slot = &gSysVars.textBuffer[0]; break;
    case 88: slot = &gSysVars.textBuffer[1]; break;
    case 93: slot = &gSysVars.layerFolder; break;
    case 96:
      slot = &gSysVars.menuFolder;
      length = FitSjisText(text, length, kMenuFolderBytes);
      break;
    default:
      // A writable number that reaches this point holds a number, so the text is the wrong kind;
      // the remaining numbers cannot be set at all.
      if (SysWritable(number)) {
        ReportScriptError(kErrWrongKind, 1);  // a numeric system variable
      } else {
        ReportScriptError(kErrSystemVariableReadOnly, 1);
      }
      return -1;
  }
  if (StringSlotSet(slot, text, length) != 0) {
    ReportScriptError(kErrOutOfMemory, 1);
    return -1;
  }
  return 0;
}
