// system.cpp: the user's folders from the XDG base directories and the operating-system facts
// the engine asks for.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix.h"

// Works out the user's home, data and documents folders from environment variables, with the
// password database and fixed paths behind them. PlatGetUserFolders looks the home folder up once
// and uses it for both defaults, so they rest on the same home. Both results leave with a trailing
// slash.
std::string PosixHomeFolder() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
}

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs ("$HOME/Documents" style values), else ~/Documents.
std::string DocumentsFolder(const std::string& home) {
  const char* configHome = getenv("XDG_CONFIG_HOME");
  std::string config = configHome && *configHome ? configHome : home + "/.config";
  FILE* file = fopen((config + "/user-dirs.dirs").c_str(), "r");
  std::string result = home + "/Documents";
  if (!file) return result;
  char line[1024];
  while (fgets(line, sizeof line, file)) {
    const char* key = "XDG_DOCUMENTS_DIR=\"";
    if (strncmp(line, key, strlen(key)) != 0) continue;
    std::string value = line + strlen(key);
    // Cuts off the closing quote and the newline: `$HOME/Docs"` becomes $HOME/Docs, which the next
    // step turns into /home/u/Docs when home is /home/u.
    value = value.substr(0, value.find('"'));
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // An empty or relative value is passed over, which leaves the Documents default in place.
    if (!value.empty() && value[0] == '/') result = value;
    break;
  }
  fclose(file);
  return result;
}

}  // namespace

void PlatGetUserFolders(std::string* appDataDir, std::string* documentsDir) {
  std::string home = PosixHomeFolder();
  const char* dataHome = getenv("XDG_DATA_HOME");
  *appDataDir = WithSlash(dataHome && *dataHome && dataHome[0] == '/' ? dataHome
                                                                       : home + "/.local/share");
  *documentsDir = WithSlash(DocumentsFolder(home));
}
