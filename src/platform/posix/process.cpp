// process.cpp: starting programs, the engine's own path, and named locks between processes
// (lock files under the runtime folder) that stand in for named mutexes. A second start of a game
// asks the holder of its lock to come to the front with SIGUSR1.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"

extern char** environ;

struct PlatInstanceLock {
  int fd;
  std::string name;
};

namespace {

struct ProcessState {
  std::mutex mutex;
  std::vector<std::string> heldNames;  // names of the instance locks this process holds
  bool handlerInstalled = false;
};
ProcessState processState;
std::atomic<bool> activationRequested{false};

void OnActivationSignal(int) { activationRequested = true; }

void InstallActivationHandler() {
  if (processState.handlerInstalled) return;
  struct sigaction action = {};
  action.sa_handler = OnActivationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
  processState.handlerInstalled = true;
}

std::string LockFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? std::string(runtime) + "/qalmir"
                                           : "/tmp/qalmir-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  return folder;
}

// Lock names are arbitrary text (a path with colons); the file is named by a 64-bit FNV-1a hash.
std::string LockPath(const char* name) {
  uint64_t hash = 1469598103934665603ull;
  for (const char* p = name; *p; ++p) hash = (hash ^ uint8_t(*p)) * 1099511628211ull;
  char file[40];
  snprintf(file, sizeof file, "/%016llx.lock", static_cast<unsigned long long>(hash));
  return LockFolder() + file;
}

void SleepRealMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

}  // namespace

int PlatProcessId() { return int(getpid()); }

std::string PlatExecutablePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, size_t(length));
}

int PlatStartProcess(const char* programUtf8, const char* const* argv) {
  pid_t pid;
  // A bare name is looked up along PATH, as a shell would.
  auto spawn = strchr(programUtf8, '/') ? posix_spawn : posix_spawnp;
  int rc = spawn(&pid, programUtf8, nullptr, nullptr, const_cast<char* const*>(argv), environ);
  return rc == 0 ? int(pid) : -1;
}

int PlatWaitProcess(int pid) {
  int status = 0;
  while (waitpid(pid_t(pid), &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PlatPollProcess(int pid, int* exitStatus) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_t(pid), &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  if (got == 0) return 0;
  if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 1;
}

void PlatKillProcess(int pid) {
  if (pid <= 0) return;
  kill(pid_t(pid), SIGKILL);
  PlatWaitProcess(pid);
}

void PlatReapProcessLater(int pid) {
  if (pid <= 0) return;
  // A thread of its own collects the exit status, so a program nobody waits for leaves no
  // zombie behind while the game runs on.
  std::thread([pid] { PlatWaitProcess(pid); }).detach();
}

bool PlatIsProgramFile(const char* nativePath) {
  struct stat info;
  return nativePath && stat(nativePath, &info) == 0 && S_ISREG(info.st_mode) &&
         access(nativePath, X_OK) == 0;
}

int PlatOpenWithDesktop(const char* nativePathOrAddress) {
  if (!nativePathOrAddress || !*nativePathOrAddress) return -1;
  // A relative name that starts with '-' would read as an option of the handler.
  std::string target = nativePathOrAddress;
  if (target[0] == '-') target = "./" + target;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  return PlatStartProcess("xdg-open", argv);
}

PlatInstanceLock* PlatAcquireInstanceLock(const char* name, uint32_t waitMs, bool* existed) {
  *existed = false;
  {
    std::lock_guard<std::mutex> hold(processState.mutex);
    InstallActivationHandler();  // before the lock exists, so an early request is not fatal
  }
  std::string path = LockPath(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  long waited = 0;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(fd);
      return nullptr;
    }
    if (waited >= long(waitMs)) {
      close(fd);
      *existed = true;
      return nullptr;
    }
    SleepRealMs(5);
    waited += 5;
  }
  char pid[32];
  int length = snprintf(pid, sizeof pid, "%d\n", int(getpid()));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, size_t(length), 0) != length) {
    // The lock is held all the same; only the activation request cannot find us.
  }
  std::lock_guard<std::mutex> hold(processState.mutex);
  processState.heldNames.push_back(name);
  return new PlatInstanceLock{fd, name};
}

void PlatReleaseInstanceLock(PlatInstanceLock* lock) {
  if (!lock) return;
  {
    std::lock_guard<std::mutex> hold(processState.mutex);
    auto& names = processState.heldNames;
    for (auto it = names.begin(); it != names.end(); ++it) {
      if (*it == lock->name) {
        names.erase(it);
        break;
      }
    }
  }
  // The file stays: removing a locked file would let a later start lock a new file while a
  // waiter still locks the old one.
  if (ftruncate(lock->fd, 0) != 0) {
  }
  flock(lock->fd, LOCK_UN);
  close(lock->fd);
  delete lock;
}

bool PlatActivateInstance(const char* name) {
  int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  ssize_t length = pread(fd, text, sizeof text - 1, 0);
  // A shared lock that succeeds means nobody holds the file: the pid in it is stale.
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  int pid = length > 0 ? atoi(text) : 0;
  if (!held || pid <= 0 || pid == int(getpid())) return false;
  return kill(pid_t(pid), SIGUSR1) == 0;
}

void PlatServiceActivationRequests() {
  if (!activationRequested.exchange(false)) return;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> hold(processState.mutex);
    names = processState.heldNames;
  }
  for (const std::string& name : names) {
    if (PlatWindow* window = PlatFindWindow(name.c_str())) PlatBringToFront(window);
  }
}
