// scoped_state.h: guards for the process-wide state a test changes (the current folder and
// environment variables). Each puts back what it found when it goes out of scope, also when an
// ASSERT ends the test early, so later cases of the same test program start from the same
// state whatever order they run in.
#pragma once

#include <string>

// Remembers the current folder when made and returns to it when destroyed.
class ScopedCurrentFolder {
 public:
  ScopedCurrentFolder();
  // Remembers the current folder, then enters `folder` (see entered()).
  explicit ScopedCurrentFolder(const std::string& folder);
  ~ScopedCurrentFolder();
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  // Enters `folder`; false when it cannot be entered (the current folder is unchanged).
  bool Enter(const std::string& folder);
  // Whether the last Enter (or the constructor's) succeeded.
  bool entered() const { return entered_; }
  const std::string& original() const { return original_; }

 private:
  std::string original_;  // empty when the current folder could not be read
  bool entered_ = false;
};

// Sets or removes one environment variable and restores its earlier value, or its absence, when
// destroyed. Changes to TZ are applied to the C library's time zone (tzset) both ways.
class ScopedEnv {
 public:
  // `value` null: the variable is removed.
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the variable again (null removes it); the destructor still restores the value found
  // before the guard was made.
  void Set(const char* value);

 private:
  std::string name_, previous_;
  bool hadPrevious_ = false;
};
