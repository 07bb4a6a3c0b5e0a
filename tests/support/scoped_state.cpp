// scoped_state.cpp: see scoped_state.h.
#include "scoped_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Reads and changes the current folder and environment variables for the two guards, which save
// the old state in their constructors and write it back in their destructors. Guards nested in
// scopes unwind correctly because the last one made is destroyed first.
std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    // ERANGE means only that the path did not fit, so the buffer grows from 4096 to 8192 and so
    // on.
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

void SetVariable(const std::string& name, const char* value) {
  if (value)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
  if (name == "TZ") tzset();
}

}  // namespace

ScopedCurrentFolder::ScopedCurrentFolder() : original_(CurrentFolder()) {}

ScopedCurrentFolder::ScopedCurrentFolder(const std::string& folder) : ScopedCurrentFolder() {
  Enter(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
  if (!original_.empty() && chdir(original_.c_str()) != 0) {
    // The folder the test started in is gone; nothing better to return to.
  }
}

bool ScopedCurrentFolder::Enter(const std::string& folder) {
  entered_ = chdir(folder.c_str()) == 0;
  return entered_;
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  if (const char* found = getenv(name.c_str())) {
    hadPrevious_ = true;
    // Copied before the change below, which may invalidate the pointer from getenv.
    previous_ = found;
  }
  SetVariable(name_, value);
}

ScopedEnv::~ScopedEnv() { SetVariable(name_, hadPrevious_ ? previous_.c_str() : nullptr); }

void ScopedEnv::Set(const char* value) { SetVariable(name_, value); }
