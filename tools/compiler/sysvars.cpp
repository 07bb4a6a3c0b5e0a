// sysvars.cpp: names, types and sizes of the system variables. The key variables (112.., 246..,
// 380..) follow the key-code table, which maps entry k to input code k, so @key_a is the state
// of virtual-key code 65 and @keycount_space the press count of code 32.
#include "sysvars.h"

#include <map>

namespace {

// Readable names of the input codes 0..128 (virtual-key codes; 0..7 are the mouse slots).
std::string KeyName(int code) {
  // Codes whose names follow no pattern; the letters, digits, number pad and function keys are
  // computed below.
  static const std::map<int, const char*> kNames = {
      {0, "any"},        {1, "mouse_left"},   {2, "mouse_right"}, {4, "mouse_middle"},
      {5, "wheel_up"},   {6, "wheel_down"},   {7, "mouse_move"},  {8, "backspace"},
      {9, "tab"},        {13, "enter"},       {16, "shift"},      {17, "ctrl"},
      {18, "alt"},       {19, "pause"},       {20, "capslock"},   {27, "escape"},
      {32, "space"},     {33, "pageup"},      {34, "pagedown"},   {35, "end"},
      {36, "home"},      {37, "left"},        {38, "up"},         {39, "right"},
      {40, "down"},      {44, "printscreen"}, {45, "insert"},     {46, "delete"},
      {106, "multiply"}, {107, "add"},        {109, "subtract"},  {110, "decimal"},
      {111, "divide"},
  };
  auto it = kNames.find(code);
  if (it != kNames.end()) return it->second;
  // Digit and letter key codes equal their ASCII characters, so 65 is 'A' and becomes "a".
  if (code >= '0' && code <= '9') return std::string(1, char(code));
  if (code >= 'A' && code <= 'Z') return std::string(1, char(code - 'A' + 'a'));
  // Codes 96..105 become num0..num9, and 112..123 become f1..f12.
  if (code >= 96 && code <= 105) return std::string("num") + std::to_string(code - 96);
  if (code >= 112 && code <= 123) return std::string("f") + std::to_string(code - 111);
  // An empty name makes Build add the row without a name.
  return "";
}

// Builds the rows in ascending order of their number: the fixed ones first, then three blocks of
// the same shape, each holding one row per key followed by the device rows. The start of each
// block is written out as a number, so a change in the length of one means renumbering what
// follows.
std::vector<SysVarDef> Build() {
  const VType I = VType::Int, R = VType::Real, S = VType::Str;
  // The numbers have gaps, so a row's position in the vector is not its number: loop_count is
  // number 48 but sits at position 16. Look at the row's own number instead of indexing by it.
  std::vector<SysVarDef> v = {
      {0, "time", I, 16, false},          {1, "clock", I, 5, false},
      {2, "os", I, 0, false},             {3, "directx", I, 0, false},
      {4, "sound_enabled", I, 0, false},  {5, "memory_total", I, 0, false},
      {6, "memory_load", I, 0, false},    {7, "memory_free", I, 0, false},
      {8, "", I, 0, false},               {9, "folder_readonly", I, 0, false},
      {10, "pi", R, 0, false},            {11, "debug_mode", I, 0, false},
      {12, "cmdline", S, 9, false},       {13, "cmdline_count", I, 0, false},
      {14, "drop_file", S, 65536, false}, {15, "drop_count", I, 0, true},
      {48, "loop_count", I, 0, false},    {49, "", I, 0, false},
      {50, "arg_int", I, 11, false},      {51, "arg_real", R, 11, false},
      {52, "arg_str", S, 11, false},      {54, "result_int", I, 11, false},
      {55, "result_real", R, 11, false},  {56, "result_str", S, 11, false},
      {58, "start_int", I, 11, false},    {59, "start_real", R, 11, false},
      {60, "start_str", S, 11, false},    {71, "exe_dir", S, 0, false},
      {72, "data_dir", S, 0, false},      {73, "save_dir", S, 0, false},
      {74, "appdata_dir", S, 0, false},   {75, "documents_dir", S, 0, false},
      {76, "engine_version", I, 0, false}, {78, "", I, 0, false},
      {79, "screen_depth", I, 0, false},  {80, "screen_width", I, 0, false},
      {81, "screen_height", I, 0, false}, {82, "maximize_request", I, 0, true},
      {83, "minimize_request", I, 0, true}, {84, "close_request", I, 0, true},
      {85, "title_doubleclick", I, 0, true}, {86, "user_option", I, 0, false},
      {87, "text_buffer", S, 0, true},    {88, "text_buffer2", S, 0, true},
      {89, "project_value", I, 0, false}, {90, "thread_name", S, 0, false},
      {91, "thread_count", I, 0, false},  {92, "char", S, 65536, false},
      {93, "layer_folder", S, 0, true},   {94, "sound_folder", S, 0, false},
      {95, "thread_folder", S, 0, false}, {96, "menu_folder", S, 0, true},
      {97, "menu_command", I, 0, true},   {98, "mouse_x", I, 0, false},
      {99, "", I, 0, false},              {100, "mouse_x1", I, 0, false},
      {101, "mouse_x2", I, 0, false},     {102, "mouse_x3", I, 0, false},
      {103, "mouse_y", I, 0, false},      {104, "", I, 0, false},
      {105, "mouse_y1", I, 0, false},     {106, "mouse_y2", I, 0, false},
      {107, "mouse_y3", I, 0, false},     {108, "", I, 0, false},
      {109, "input", I, 1024, true},      {110, "last_key", I, 0, true},
      {111, "last_click", I, 0, true},
  };
  // Codes 0..128 fill 112..240, with key_a at 112 + 65 = 177. A code without a name, such as 3,
  // still gets its row, which keeps the numbering complete.
  for (int k = 0; k <= 128; ++k) {
    // The name is taken from the table entry, not from k, so it follows the mapping if that
    // changes.
    std::string name = KeyName(KeyCodeTableEntry(k));
    v.push_back({112 + k, name.empty() ? "" : "key_" + name, I, 0, true});
  }
  // The four device rows take 241..244, and the button row after them takes 245.
  for (int d = 0; d < 4; ++d)
    v.push_back({241 + d, "device_input" + std::to_string(d), I, 16, true});
  v.push_back({245, "device_button", I, 512, true});
  // Codes 0..127 fill 246..373, so keycount_space is 246 + 32 = 278. The separate prefix keeps
  // these names distinct from the key_ rows for the same codes.
  for (int k = 0; k <= 127; ++k) {
    std::string name = KeyName(KeyCodeTableEntry(k));
    v.push_back({246 + k, name.empty() ? "" : "keycount_" + name, I, 0, true});
  }
  // Number 374 is where code 128 would fall (246 + 128); it is added by hand, without a name.
  v.push_back({374, "", I, 0, true});
  for (int d = 0; d < 4; ++d)
    v.push_back({375 + d, "device_count" + std::to_string(d), I, 16, true});
  v.push_back({379, "device_button_count", I, 512, true});
  // Codes 0..127 fill 380..507, and the device rows after them end the table at 512. Unlike in the
  // two blocks before, the last field is false here.
  for (int k = 0; k <= 127; ++k) {
    std::string name = KeyName(KeyCodeTableEntry(k));
    v.push_back({380 + k, name.empty() ? "" : "keycode_" + name, I, 0, false});
  }
  for (int d = 0; d < 4; ++d)
    v.push_back({508 + d, "device_code" + std::to_string(d), I, 16, false});
  v.push_back({512, "device_button_code", I, 512, false});
  return v;
}

}  // namespace

// Maps each entry to itself. Build passes 0..128, which fits the byte; the names in all three key
// blocks depend on this one function.
uint8_t KeyCodeTableEntry(int k) { return uint8_t(k); }

// Built on the first call and kept until the program ends. Nothing may modify or reallocate it,
// because FindSystemVariable hands out pointers to its rows.
const std::vector<SysVarDef>& SystemVariables() {
  static const std::vector<SysVarDef> table = Build();
  return table;
}

// Looks the name up in an index built on the first call. Names are matched exactly, in lower case
// as the table has them and without the leading '@'; an unknown name gives nullptr.
const SysVarDef* FindSystemVariable(const std::string& name) {
  static const std::map<std::string, const SysVarDef*> index = [] {
    std::map<std::string, const SysVarDef*> m;
    // Rows without a name are left out, so looking up "" finds nothing. If two rows shared a name,
    // the later one would replace the earlier in the index.
    for (const SysVarDef& d : SystemVariables())
      if (!d.name.empty()) m[d.name] = &d;
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}
