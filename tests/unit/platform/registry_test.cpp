// The registry stand-in: where its file is found, how keys, value names and values are read
// from it, and the values it refuses (too long for the caller's buffer, missing file or key).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace {

// Each test writes its own registry text into a temporary configuration folder and reads it back
// through the platform call, so the user's real settings play no part. WriteRegistry puts the file
// where PlatRegistryPath looks for it, and Read turns the call's length and buffer into one string
// that a table row can compare. The folder member must stay declared before the environment
// member, whose initialiser uses its path.
class Registry : public ::testing::Test {
 protected:
  TempDir config;
  ScopedEnv configHome{"XDG_CONFIG_HOME", config.path.c_str()};

  void WriteRegistry(const std::string& text) {
    std::filesystem::create_directories(config / "qalmir");
    WriteFile(config / "qalmir/registry.ini", text);
  }
  // The value as a string, or "<missing>".
  static std::string Read(int root, const char* subKey, const char* value, size_t size = 1024) {
    // Filled with a non-zero byte, so the terminator check below passes only if the call itself
    // wrote the zero.
    std::string buffer(size, '\x7F');
    int length = PlatRegistryRead(root, subKey, value, buffer.data(), size);
    if (length < 0) return "<missing>";
    EXPECT_EQ(buffer[size_t(length)], '\0');
    return buffer.substr(0, size_t(length));
  }
};

TEST_F(Registry, TheFileLivesInTheUsersConfigurationFolder) {
  EXPECT_EQ(PlatRegistryPath(), config.path + "/qalmir/registry.ini");
  // HOME is fixed here because the fallback path is built from it once XDG_CONFIG_HOME can't be
  // used.
  ScopedEnv home("HOME", "/home/player");
  configHome.Set("relative/ignored");  // the base directory rules take absolute paths only
  EXPECT_EQ(PlatRegistryPath(), "/home/player/.config/qalmir/registry.ini");
  configHome.Set(nullptr);
  EXPECT_EQ(PlatRegistryPath(), "/home/player/.config/qalmir/registry.ini");
}

TEST_F(Registry, KeysValueNamesAndValuesAsTheFileWritesThem) {
  // A bare @ names the key's default value, while a quoted "@" is an ordinary name. The
  // HKEY_LOCAL_MACHINE header ends in two backslashes in the file, yet must match a lookup without
  // them.
  WriteRegistry(
      "\xEF\xBB\xBF; comment\n"
      "[HKEY_CURRENT_USER\\Software\\Game]\r\n"
      "  Path = C:\\Game  \r\n"
      "@=default\n"
      "\"@\" = a value named at\n"
      "\"a=b\" = quoted name\n"
      "Quoted = \"  kept  \"\n"
      "not a value line\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\n"
      "Path = other\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Game\\\\]\n"
      "Path = machine\n"
      "[HKEY_CURRENT_USER\\\xE8\xA1\xA8\xE7\xA4\xBA]\n"  // 表示 in UTF-8
      "\xE5\x90\x8D = \xE5\x90\x8D\xE5\x89\x8D\n"       // 名 = 名前
      "[HKEY_CURRENT_USER]\n"
      "Root = at the root\n");
  // Null and empty value names both reach the default value. "Software" is only the parent of
  // written keys, so it holds no Path. The Shift-JIS row matters because the second byte of its
  // key, 0x5C, is also the backslash: splitting the key by single bytes would break it.
  struct Case {
    int root;
    const char* subKey;
    const char* value;
    std::string expected;
  } cases[] = {
      {PLAT_HKEY_CURRENT_USER, "Software\\Game", "Path", "C:\\Game"},
      {PLAT_HKEY_CURRENT_USER, "software\\GAME\\", "PATH", "C:\\Game"},
      {PLAT_HKEY_CURRENT_USER, "Software\\Game", nullptr, "default"},
      {PLAT_HKEY_CURRENT_USER, "Software\\Game", "", "default"},
      {PLAT_HKEY_CURRENT_USER, "Software\\Game", "@", "a value named at"},
      {PLAT_HKEY_CURRENT_USER, "Software\\Game", "a=b", "quoted name"},
      {PLAT_HKEY_CURRENT_USER, "Software\\Game", "Quoted", "  kept  "},
      {PLAT_HKEY_CURRENT_USER, "Software\\Game", "not a value line", "<missing>"},
      {PLAT_HKEY_CURRENT_USER, "Software\\Other", "Path", "other"},
      {PLAT_HKEY_LOCAL_MACHINE, "Software\\Game", "Path", "machine"},
      {PLAT_HKEY_USERS, "Software\\Game", "Path", "<missing>"},
      {PLAT_HKEY_CURRENT_USER, "Software", "Path", "<missing>"},
      {PLAT_HKEY_CURRENT_USER, "\x95\x5C\x8E\xA6", "\x96\xBC", "\x96\xBC\x91\x4F"},  // Shift-JIS
      {PLAT_HKEY_CURRENT_USER, "", "Root", "at the root"},
      {PLAT_HKEY_CURRENT_USER, nullptr, "Root", "at the root"},
      {7, "Software\\Game", "Path", "<missing>"},  // no such root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.root << " " << (c.subKey ? c.subKey : "(null)") << " "
                                    << (c.value ? c.value : "(null)"));
    EXPECT_EQ(Read(c.root, c.subKey, c.value), c.expected);
  }
}

TEST_F(Registry, AValueMustFitTheBufferWithItsTerminator) {
  // 1023 characters plus the terminator fill the 1024-byte buffer exactly; 1024 characters would
  // need 1025. A value that doesn't fit is reported missing, not cut short.
  WriteRegistry("[HKEY_CURRENT_USER\\Game]\nFits = " + std::string(1023, 'x') +
                "\nTooLong = " + std::string(1024, 'y') + "\n");
  EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Game", "Fits"), std::string(1023, 'x'));
  EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Game", "TooLong"), "<missing>");
  EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Game", "Fits", 100), "<missing>");
}

TEST_F(Registry, WithoutAFileNothingExists) {
  EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Game", "Fits"), "<missing>");
}

}  // namespace
