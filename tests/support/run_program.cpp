// run_program.cpp: see run_program.h.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

// Starts programs with their output on pipes, gathers that output and reports how they ended; on
// top of this it runs the engine or the test program itself under xvfb-run. StartProgram hands out
// the process id and the pipes' read ends, WaitForOutput may then be called repeatedly, and
// FinishProgram comes last because it closes the pipes and reaps the process. Both read through
// ReadReadyOutput, which empties the two pipes together so that neither fills up and stalls the
// program.
extern char** environ;

// A failed start leaves pid at -1, which WaitForOutput and FinishProgram check first. argv must
// not be empty, and posix_spawn does not search PATH.
RunningProgram StartProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env) {
  RunningProgram program;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return program;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  for (const std::string& extra : env) environment.push_back(extra);
  // These lists only point into argv and environment, so environment must be complete by now: a
  // later push_back could move its strings. Each list ends with a null, as the spawn call
  // requires.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The test's own write ends must be closed: while one stays open, read never reports end of file
  // and FinishProgram cannot see the output end.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return program;
  }
  program.pid = pid;
  program.outFd = outPipe[0];
  program.errFd = errPipe[0];
  return program;
}

namespace {

// Reads what the program's open pipes have ready, waiting up to waitMs for something; a pipe
// whose writers have all closed it is closed here and marked -1. False when polling fails.
bool ReadReadyOutput(RunningProgram* program, int waitMs) {
  // Pointers into *program, so closing a pipe below also shows in the callers' loops.
  int* fds[2] = {&program->outFd, &program->errFd};
  std::string* sinks[2] = {&program->out, &program->err};
  pollfd polled[2] = {{*fds[0], POLLIN, 0}, {*fds[1], POLLIN, 0}};  // poll skips fds below 0
  if (poll(polled, 2, waitMs) < 0) return errno == EINTR;
  for (int i = 0; i < 2; ++i) {
    if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    ssize_t got = read(polled[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, size_t(got));
    } else if (got == 0 || errno != EINTR) {
      close(polled[i].fd);
      *fds[i] = -1;
    }
  }
  return true;
}

}  // namespace

bool WaitForOutput(RunningProgram* program, const std::string& text, int timeoutSeconds,
                   bool onStdout) {
  if (program->pid < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // References, not copies: ReadReadyOutput changes these fields, and the loop must see new text
  // and a closed pipe.
  const std::string& seen = onStdout ? program->out : program->err;
  const int& fd = onStdout ? program->outFd : program->errFd;
  while (seen.find(text) == std::string::npos) {
    // Checked only after the search, so text that arrived just before the pipe closed is still
    // found.
    if (fd < 0 || std::chrono::steady_clock::now() > deadline) return false;
    if (!ReadReadyOutput(program, 100)) return false;
  }
  return true;
}

// Takes a copy, so the caller's own object keeps a pid and descriptors that are no longer valid
// and must not be used again. A program that never started gives exit code -1.
ProgramResult FinishProgram(RunningProgram program, int timeoutSeconds) {
  ProgramResult result;
  if (program.pid < 0) return result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool killed = false;
  while (program.outFd >= 0 || program.errFd >= 0) {
    // The kill is sent once and reading goes on, to collect what is still in the pipes. With a
    // timeout of 0 the deadline has already come in the first round.
    if (!killed && std::chrono::steady_clock::now() >= deadline) {
      kill(program.pid, SIGKILL);
      killed = true;
    }
    if (!ReadReadyOutput(&program, 100)) break;
  }
  for (int fd : {program.outFd, program.errFd})
    if (fd >= 0) close(fd);
  int status = 0;
  waitpid(program.pid, &status, 0);
  // A program that calls exit(3) gives 3; one ended by a signal, such as the SIGKILL above, gives
  // -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = std::move(program.out);
  result.err = std::move(program.err);
  return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env, int timeoutSeconds) {
  return FinishProgram(StartProgram(argv, env), timeoutSeconds);
}

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/qalmir-test-XXXXXX";
  // mkdtemp fills in the X characters within pattern itself. If it fails, path stays empty and the
  // destructor removes nothing.
  char* made = mkdtemp(pattern.data());
  path = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string BinPath(const std::string& program) { return std::string(QALMIR_BIN_DIR) + "/" + program; }

int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  // The search moves on by one character, so overlaps count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

std::string FindOnPath(const std::string& name) {
  auto runnable = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // A PATH of "/a::/b" is tried as /a, the current folder, then /b; the first runnable file wins.
  for (size_t start = 0;;) {
    size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;  // empty: the current folder
    if (runnable(candidate)) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

bool IsCiRun() {
  const char* ci = getenv("CI");
  return ci && std::string(ci) == "true";
}

namespace {
// Set by RunSelfUnderXvfb for its child; IsXvfbChildRun tests only that it exists, not its value.
const char* const kXvfbChildVariable = "QALMIR_TEST_UNDER_XVFB";
}

bool IsXvfbChildRun() { return getenv(kXvfbChildVariable) != nullptr; }

std::vector<std::string> XvfbCommand(const std::string& xvfbRun, const std::string& screen,
                                     const std::vector<std::string>& command) {
  // Process 12345 starts at 100 + 345 * 10 = 3550 and process 12346 at 3560, so neighbouring ids
  // begin ten numbers apart. The remainder keeps the start at 30090 or below.
  const int firstServer = 100 + int(getpid() % 3000) * 10;
  // -noreset: the server otherwise resets whenever its last client leaves, and refuses the
  // connections that come meanwhile (a test that starts SDL again right after stopping it).
  std::vector<std::string> argv = {xvfbRun, "-a", "-n", std::to_string(firstServer), "-s",
                                   "-noreset -screen 0 " + screen};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// Nothing but the quote itself is special inside single quotes, so each one closes the text, adds
// an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

ProgramResult RunEngineUnderXvfb(const XvfbEngineRun& run) {
  std::string engine = ShellQuote(BinPath("qalmir"));
  for (const std::string& arg : run.engineArgs) engine.append(" ").append(ShellQuote(arg));
  // Must live until RunProgram returns: the script keeps the engine's log in this folder and
  // prints it before exiting, and the destructor then deletes it.
  TempDir logs;
  std::string script = "xdo=";
  script.append(ShellQuote(run.xdotool)).append("; log=").append(ShellQuote(logs / "engine.err"));
  script.append("; ").append(engine);
  // The engine runs in the background so that the steps can act on it. seen looks every 0.05 s,
  // about 600 times, which makes the 30 s. grep takes its text as a pattern, so characters such as
  // . and [ are special.
  script +=
      " 2>\"$log\" & pid=$!;"
      " seen() {"
      "   tries=0;"
      "   until grep -q \"$1\" \"$log\"; do"
      "     tries=$((tries + 1));"
      "     if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then"
      "       echo \"the engine never wrote '$1'\" >&2; return 1;"
      "     fi;"
      "     sleep 0.05;"
      "   done;"
      " };\n";
  script.append(run.script);
  // After the steps: wait for the engine (when asked and the steps went well) or stop it.
  script.append(run.waitForEngine ? "\nwait_engine=1;" : "\nwait_engine=0;");
  // The engine's status replaces that of the steps only in the first branch. The other branch also
  // waits after the kill, so the engine has ended before its log is printed.
  script +=
      " if steps; then status=0; else status=$?; fi;"
      " if [ $status -eq 0 ] && [ $wait_engine = 1 ]; then"
      "   wait $pid; status=$?;"
      " else kill $pid 2>/dev/null; wait $pid; fi;"
      " cat \"$log\" >&2; exit $status";
  std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "QALMIR_PLATFORM=sdl",
                                  "SDL_VIDEODRIVER=x11"};
  env.insert(env.end(), run.env.begin(), run.env.end());
  return RunProgram(XvfbCommand(run.xvfbRun, "1280x1024x24", {"/bin/sh", "-c", script}), env,
                    run.timeoutSeconds);
}

ProgramResult RunSelfUnderXvfb(const std::string& xvfbRun, const std::string& gtestFilter,
                               int timeoutSeconds) {
  char self[4096] = {};
  // readlink writes no terminating zero; the zeroed array and the byte held back provide it.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ProgramResult();
  // SDL is held to its X11 driver: left to choose, it starts its "offscreen" driver when the
  // server cannot be reached (no display modes beyond the desktop's, no shapes). A child run
  // that fails is run again all the same, up to three times in all; the output of every failed
  // attempt is kept, so a real failure shows three times over.
  ProgramResult result, failures;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    result = RunProgram(XvfbCommand(xvfbRun, "1024x768x24", {self, "--gtest_filter=" + gtestFilter}),
                        {std::string(kXvfbChildVariable) + "=1", "LIBGL_ALWAYS_SOFTWARE=1",
                         "QALMIR_PLATFORM=sdl", "SDL_VIDEODRIVER=x11",
                         "ASAN_OPTIONS=detect_leaks=0"},
                        timeoutSeconds);
    if (result.exitCode == 0) break;
    failures.out += "--- attempt " + std::to_string(attempt) + " failed:\n" + result.out;
    failures.err += result.err;
  }
  // After a success on a later attempt, result holds that attempt's output alone and the failures
  // are dropped.
  if (result.exitCode != 0) {
    result.out = failures.out;
    result.err = failures.err;
  }
  return result;
}

std::vector<std::string> MessageBoxTexts(const std::string& err, const std::string& caption) {
  std::vector<std::string> texts;
  std::istringstream in(err);
  // The prefix must begin the line: "msgbox: log | ready" gives "ready". Of a text with line
  // breaks, only the first line is returned.
  const std::string prefix = "msgbox: " + caption + " | ";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) texts.push_back(line.substr(prefix.size()));
  return texts;
}
