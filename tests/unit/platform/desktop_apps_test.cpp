// The program the desktop opens a file with, looked up in a made-up set of XDG folders: MIME
// types by name, the order of the association lists, desktop entries and their Exec programs,
// and files that are broken in every way a reader can meet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace fs = std::filesystem;
using namespace std::string_view_literals;

namespace {

class DesktopApps : public ::testing::Test {
 protected:
  TempDir root;
  std::string userData = root / "home/.local/share", systemData = root / "usr/share";
  std::string userConfig = root / "home/.config", systemConfig = root / "etc/xdg";
  std::string bin = root / "bin";
  ScopedEnv home{"HOME", (root / "home").c_str()};
  ScopedEnv dataHome{"XDG_DATA_HOME", userData.c_str()};
  ScopedEnv dataDirs{"XDG_DATA_DIRS", (root / "usr/local/share:" + systemData).c_str()};
  ScopedEnv configHome{"XDG_CONFIG_HOME", userConfig.c_str()};
  ScopedEnv configDirs{"XDG_CONFIG_DIRS", systemConfig.c_str()};
  ScopedEnv path{"PATH", ("relative/bin:" + bin).c_str()};
  ScopedEnv desktop{"XDG_CURRENT_DESKTOP", nullptr};

  void SetUp() override {
    Write(systemData + "/mime/globs2",
          "# generated\n"
          "50:image/png:*.png\n"
          "50:text/csv:*.csv\n"
          "50:text/plain:*.txt\n"
          "50:application/gzip:*.gz\n"
          "50:application/x-compressed-tar:*.tar.gz\n"
          "50:text/x-c++src:*.C:cs\n"
          "50:text/x-csrc:*.c\n"
          "40:application/x-low:*.w\n"
          "40:application/x-low:*.long.w\n"
          "60:application/x-high:*.w\n"
          "50:application/x-makefile:makefile\n"
          "50:application/x-sheet-macro:*.sub\n");
    Write(systemData + "/mime/aliases", "text/x-csv text/csv\n");
    Write(systemData + "/mime/subclasses", "text/csv text/plain\napplication/x-low text/plain\n"
                                         "application/x-sheet-macro text/x-csv\n");
  }

  static void Write(const std::string& file, const std::string& text) {
    fs::create_directories(fs::path(file).parent_path());
    WriteFile(file, text);
  }
  // An executable file `name` in the PATH folder (or at an absolute path); its path.
  std::string Program(const std::string& name) {
    std::string file = name[0] == '/' ? name : bin + "/" + name;
    Write(file, "#!/bin/sh\n");
    chmod(file.c_str(), 0755);
    return file;
  }
  // A desktop entry (its path relative to an applications folder) running `exec`.
  static void Entry(const std::string& data, const std::string& relative, const std::string& exec,
                    const std::string& more = "") {
    Write(data + "/applications/" + relative,
          "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n" + more);
  }
  static std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    return quoted.append(text).append("\"");
  }
  // The program for a file of this name (the file itself need not exist).
  std::string For(const std::string& name) { return PlatAssociatedProgram((root / name).c_str()); }
};

TEST_F(DesktopApps, APictureOpensWithTheDefaultViewer) {
  std::string viewer = Program("viewer");
  Entry(systemData, "viewer.desktop", "viewer %U");
  Write(userConfig + "/mimeapps.list", "[Default Applications]\nimage/png=viewer.desktop;\n");
  EXPECT_EQ(For("photo.png"), viewer);
  EXPECT_EQ(For("PHOTO.PNG"), viewer);  // patterns without the cs flag ignore case
}

TEST_F(DesktopApps, TheBestPatternPicksTheType) {
  const char* handlers[][2] = {
      {"application/x-compressed-tar", "tar"}, {"application/gzip", "gzip"},
      {"text/x-c++src", "cxx"},                {"text/x-csrc", "cc"},
      {"application/x-high", "high"},          {"application/x-makefile", "make"},
  };
  std::string list = "[Default Applications]\n";
  for (const auto& [type, program] : handlers) {
    Program(program);
    Entry(systemData, std::string(program) + ".desktop", program);
    list += std::string(type) + "=" + program + ".desktop\n";
  }
  Write(userConfig + "/mimeapps.list", list);
  struct Case {
    const char* name;
    const char* program;  // null when no pattern fits
  } cases[] = {
      {"a.tar.gz", "tar"},  // the longer of two patterns of equal weight
      {"a.gz", "gzip"},
      {"A.TAR.GZ", "tar"},
      {"main.C", "cxx"},  // a case-sensitive pattern
      {"main.c", "cc"},
      {"x.long.w", "high"},  // a higher weight beats a longer pattern
      {"Makefile", "make"},  // a whole name
      {"notes.unknown", nullptr},
      {"noextension", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(For(c.name), c.program ? bin + "/" + c.program : "") << c.name;
}

TEST_F(DesktopApps, AMoreImportantDatabaseCanDropTheOthersPatterns) {
  Program("viewer");
  Program("other");
  Entry(systemData, "viewer.desktop", "viewer");
  Entry(systemData, "other.desktop", "other");
  Write(userConfig + "/mimeapps.list",
        "[Default Applications]\nimage/png=viewer.desktop\napplication/x-other=other.desktop\n");
  Write(userData + "/mime/globs2", "50:image/png:__NOGLOBS__\n40:application/x-other:*.png\n");
  EXPECT_EQ(For("photo.png"), bin + "/other");
}

TEST_F(DesktopApps, AMissingOrUnusableDefaultFallsBackToTheNext) {
  std::string viewer = Program("viewer"), second = Program("second");
  Entry(systemData, "viewer.desktop", "viewer");
  Entry(systemData, "second.desktop", "second");
  Entry(systemData, "hidden.desktop", "viewer");
  Entry(userData, "hidden.desktop", "viewer", "Hidden=true\n");  // the user deleted it
  Entry(systemData, "tryexec.desktop", "viewer", "TryExec=not-installed\n");
  Entry(systemData, "noprogram.desktop", "/nowhere/viewer");
  Write(systemData + "/applications/link.desktop", "[Desktop Entry]\nType=Link\nExec=viewer\n");
  Write(userConfig + "/mimeapps.list",
        "[Default Applications]\n"
        "image/png=missing.desktop;hidden.desktop;tryexec.desktop;noprogram.desktop;"
        "link.desktop\n");
  Write(systemConfig + "/mimeapps.list", "[Default Applications]\nimage/png=second.desktop\n");
  EXPECT_EQ(For("photo.png"), second);
  // With no default at all, the added associations, then the installed entries' cache.
  fs::remove(systemConfig + "/mimeapps.list");
  EXPECT_EQ(For("photo.png"), "");
  Write(userData + "/applications/mimeapps.list",
        "[Added Associations]\nimage/png=missing.desktop;viewer.desktop;\n");
  EXPECT_EQ(For("photo.png"), viewer);
  fs::remove(userData + "/applications/mimeapps.list");
  Write(systemData + "/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=second.desktop;\n");
  EXPECT_EQ(For("photo.png"), second);
}

TEST_F(DesktopApps, RemovedAssociationsAreSkippedInLessImportantLists) {
  std::string viewer = Program("viewer");
  Program("painter");
  Entry(systemData, "viewer.desktop", "viewer");
  Entry(systemData, "painter.desktop", "painter");
  Write(userConfig + "/mimeapps.list", "[Removed Associations]\nimage/png=painter.desktop;\n");
  Write(systemData + "/applications/mimeapps.list",
        "[Default Applications]\nimage/png=painter.desktop\n"
        "[Added Associations]\nimage/png=painter.desktop\n");
  Write(systemData + "/applications/mimeinfo.cache",
        "[MIME Cache]\nimage/png=painter.desktop;viewer.desktop;\n");
  EXPECT_EQ(For("photo.png"), viewer);
}

TEST_F(DesktopApps, TheCurrentDesktopsOwnListComesFirst) {
  Program("viewer");
  Program("gnomeviewer");
  Entry(systemData, "viewer.desktop", "viewer");
  Entry(systemData, "gnomeviewer.desktop", "gnomeviewer");
  Write(userConfig + "/mimeapps.list", "[Default Applications]\nimage/png=viewer.desktop\n");
  Write(userConfig + "/gnome-mimeapps.list",
        "[Default Applications]\nimage/png=gnomeviewer.desktop\n");
  EXPECT_EQ(For("photo.png"), bin + "/viewer");
  desktop.Set("X-Test:GNOME");
  EXPECT_EQ(For("photo.png"), bin + "/gnomeviewer");
  // Such a list names defaults only.
  Write(userConfig + "/mimeapps.list", "[Added Associations]\nimage/png=viewer.desktop\n");
  Write(userConfig + "/gnome-mimeapps.list",
        "[Added Associations]\nimage/png=gnomeviewer.desktop\n");
  EXPECT_EQ(For("photo.png"), bin + "/viewer");
}

TEST_F(DesktopApps, AliasesAndParentTypesLeadToAProgram) {
  std::string editor = Program("editor"), sheet = Program("sheet");
  Entry(systemData, "editor.desktop", "editor");
  Entry(systemData, "sheet.desktop", "sheet");
  Write(systemData + "/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=editor.desktop;\n");
  EXPECT_EQ(For("table.csv"), editor);   // text/csv is a kind of text/plain
  EXPECT_EQ(For("macro.sub"), editor);   // ... and the macro type a kind of text/csv
  EXPECT_EQ(For("sample.w"), "");        // the weightier type without a parent wins
  Write(userConfig + "/mimeapps.list", "[Default Applications]\nTEXT/X-CSV=sheet.desktop\n");
  EXPECT_EQ(For("table.csv"), sheet);    // the list names the type by an alias
  EXPECT_EQ(For("macro.sub"), sheet);    // the nearer parent comes first
  // Parents that lead in a circle end the search all the same.
  Write(systemData + "/mime/subclasses", "text/csv text/x-loop\ntext/x-loop text/csv\n");
  fs::remove(userConfig + "/mimeapps.list");
  EXPECT_EQ(For("table.csv"), editor);
}

TEST_F(DesktopApps, EntriesInSubfoldersAndExecForms) {
  std::string spaced = Program(root / "opt/My App/bin/viewer");
  std::string quoted = Program(root / "opt/say \"hi\"/run");
  std::string percent = Program("100%");
  std::string viewer = Program("viewer");
  Program(root / "relative/bin/onlyhere");
  Program(root / "relative/viewer");
  ScopedCurrentFolder here(root.path);
  ASSERT_TRUE(here.entered());
  struct Case {
    std::string exec;
    std::string program;
  } cases[] = {
      {Quoted(spaced) + " %f", spaced},
      {"  viewer --new %U", viewer},
      {"viewer\\s%f", viewer},                          // \s is a space
      {"100%% %f", percent},                            // %% is a literal percent sign
      {Quoted(root / "opt/say \\\\\"hi\\\\\"/run"), quoted},  // \" inside the quotes
      {Quoted(spaced) + "%f", ""},                      // the quoted word does not end
      {Quoted(spaced).substr(0, spaced.size() + 1) + " %f", ""},  // the quote never closes
      {"%f", ""},
      {"", ""},
      {"relative/viewer", ""},  // a program path must be absolute
      {"not-installed", ""},
      {"onlyhere", ""},  // PATH's relative folders are not searched
  };
  Write(userConfig + "/mimeapps.list",
        "[Default Applications]\nimage/png=vendor-tools-view.desktop\n");
  for (const Case& c : cases) {
    Entry(userData, "vendor/tools-view.desktop", c.exec);
    EXPECT_EQ(For("photo.png"), c.program) << c.exec;
  }
}

TEST_F(DesktopApps, AProgramFileIsItsOwnProgram) {
  std::string tool = Program("tool.png");
  EXPECT_EQ(PlatAssociatedProgram(tool.c_str()), tool);
  ScopedCurrentFolder here(bin);
  ASSERT_TRUE(here.entered());
  EXPECT_EQ(PlatAssociatedProgram("tool.png"), tool);  // made absolute
  chmod(tool.c_str(), 0644);  // a picture again, and none is associated
  EXPECT_EQ(PlatAssociatedProgram("tool.png"), "");
}

TEST_F(DesktopApps, AFolderOpensWithTheFileManager) {
  std::string files = Program("files");
  Entry(systemData, "files.desktop", "files");
  Write(systemData + "/applications/mimeinfo.cache",
        "[MIME Cache]\ninode/directory=files.desktop;\n");
  fs::create_directories(root / "saves.png");
  EXPECT_EQ(For("saves.png"), files);
  EXPECT_EQ(For("saves.png/"), files);
  EXPECT_EQ(PlatAssociatedProgram(""), "");
  EXPECT_EQ(PlatAssociatedProgram(nullptr), "");
}

TEST_F(DesktopApps, MalformedFilesGiveNothing) {
  Program("viewer");
  std::string longLine(200000, 'x');
  struct Case {
    const char* what;
    std::string file, text;
  } cases[] = {
      {"binary globs", systemData + "/mime/globs2", std::string("\0\xff:\n:::\n"sv)},
      {"bad weights", systemData + "/mime/globs2",
       "abc:image/png:*.png\n-1:image/png:*.png\n101:image/png:*.png\n9999:image/png:*.png\n"},
      {"missing fields", systemData + "/mime/globs2",
       "50\n50:image/png\n50::*.png\n50:png:*.png\n"},
      {"over-long line", systemData + "/mime/globs2", "50:image/png:*.png:" + longLine + "\n"},
      {"NOGLOBS alone", systemData + "/mime/globs2", "50:__NOGLOBS__\n:__NOGLOBS__\n"},
      {"unclosed group", userConfig + "/mimeapps.list",
       "[Default Applications\nimage/png=v.desktop\n"},
      {"key before any group", userConfig + "/mimeapps.list", "image/png=v.desktop\n"},
      {"ids leaving the folder", userConfig + "/mimeapps.list",
       "[Default Applications]\nimage/png=../v.desktop;..-v.desktop;x-..-..-v.desktop;"
       "/v.desktop;.v.desktop;v;" + longLine.substr(0, 300) + ".desktop;\n"},
      {"entry without group", systemData + "/applications/v.desktop",
       "Type=Application\nExec=viewer\n"},
      {"entry without Exec", systemData + "/applications/v.desktop",
       "[Desktop Entry]\nType=Application\n"},
      {"entry in another group", systemData + "/applications/v.desktop",
       "[Desktop Action x]\nType=Application\nExec=viewer\n"},
      {"program name with a NUL", systemData + "/applications/v.desktop",
       "[Desktop Entry]\nType=Application\nExec=" + bin + "/viewer" + std::string("\0x\n"sv)},
  };
  for (const Case& c : cases) {
    SetUp();  // the good database, list and entry, then one file broken
    Write(userConfig + "/mimeapps.list", "[Default Applications]\nimage/png=v.desktop\n");
    Entry(systemData, "v.desktop", "viewer");
    ASSERT_EQ(For("photo.png"), bin + "/viewer");
    Write(c.file, c.text);
    // An entry just outside the applications folder, where "../" or "x-..-..-" would lead.
    fs::create_directories(systemData + "/applications/x");
    Write(systemData + "/v.desktop", "[Desktop Entry]\nType=Application\nExec=viewer\n");
    EXPECT_EQ(For("photo.png"), "") << c.what;
  }
}

TEST_F(DesktopApps, AnUnknownNameGivesNothing) {
  Program("viewer");
  Entry(systemData, "viewer.desktop", "viewer");
  Write(systemData + "/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=viewer.desktop;\n");
  EXPECT_EQ(For("photo.png"), bin + "/viewer");
  EXPECT_EQ(For("photo.qpf"), "");
  EXPECT_EQ(For("photo.png.bak"), "");
}

}  // namespace
