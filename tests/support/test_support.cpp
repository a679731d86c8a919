/*
 * Runs programs under test in child processes, collecting their output and how they ended, and
 * provides the temporary directories, file access and process inspection that tests need around
 * that. A run builds the argument and environment arrays, creates the pipes, forks, and then has
 * one poll loop feed input and drain output until both output streams close or the time runs out.
 * Only then is the child reaped and the pipe that reports a failed start read. The remaining
 * helpers stand mostly alone: several read state from Linux's /proc, and others wait with a
 * deadline by checking repeatedly with short sleeps.
 */
#include "tests/support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

extern char** environ;

namespace korlex::test {

namespace {

// A TMPDIR holding a ';' is passed over: the engine's database names use
// it to part the data file's name from the index's, so no test database
// could live below it.
std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] != '\0' && std::strchr(tmp, ';') == nullptr) {
    return tmp;
  }
  return "/tmp";
}

// Resetting the descriptor to -1 makes a second call harmless, so cleanup paths can list every
// descriptor whether or not it was opened. The poll loop also relies on -1 meaning closed.
void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// A pseudo terminal in raw mode (no line editing, no CR added to a line
// feed): its controlling side in `*master`, the other in `*slave`, both
// closed on exec. False when the system has none.
bool OpenTerminal(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0) return false;
  if (grantpt(*master) == 0 && unlockpt(*master) == 0) {
    char name[128];
    // When no name is obtained, `*slave` keeps the caller's value, so callers must pass it in as
    // -1 for the test below to work.
    if (ptsname_r(*master, name, sizeof name) == 0) {
      *slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    termios mode;
    if (*slave >= 0 && tcgetattr(*slave, &mode) == 0) {
      // The mode is set before any child writes, so a "\n" arrives as one byte and not as "\r\n".
      cfmakeraw(&mode);
      if (tcsetattr(*slave, TCSANOW, &mode) == 0) return true;
    }
  }
  CloseIfOpen(slave);
  CloseIfOpen(master);
  return false;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = TempRoot() + "/korlex-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = buffer.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the file only at this close, so the stream state is tested after it;
  // a full disk can show up here first.
  out.close();
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling symbolic link counts as existing.
  // RemoveTree needs that to notice a link left behind.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

int OpenDescriptors() {
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

bool RemoveTree(const std::string& path) {
  std::error_code ec;
  // Directories a test made unreadable or unwritable are opened up first;
  // each is opened up before the walk descends into it.
  chmod(path.c_str(), 0700);
  // The iterator does not yield `path` itself, hence the separate chmod above. For a plain file
  // the constructor sets `ec`, the walk is skipped and remove_all deletes the file.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied,
           ec);
       !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    // Links are left out because changing permissions through one would alter its target, possibly
    // outside the tree. An error set in here does not end the walk, since increment overwrites
    // `ec` before the loop tests it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(),
                                   std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path, ec);
  return !FileExists(path);
}

RunResult RunProgram(const ProgramRun& run) {
  RunResult result;

  // Everything the child needs is built before the fork: after it, the
  // child only calls functions that are safe there.
  std::vector<std::string> argv_strings;
  argv_strings.push_back(run.executable);
  for (const std::string& arg : run.args) argv_strings.push_back(arg);
  std::vector<char*> argv;
  // These pointers refer into argv_strings, which must not grow or change from here until execve.
  // env_strings and envp follow the same rule.
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The map keeps one entry per name. Removals come before additions, so a name in both lists ends
  // up set, and of two additions with the same name the later wins.
  std::map<std::string, std::string> env_map;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    // The split is at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env_map[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& name : run.unset_environment) env_map.erase(name);
  for (const auto& [name, value] : run.environment) env_map[name] = value;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env_map) {
    env_strings.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  int exec_pipe[2] = {-1, -1};  // carries errno when execve fails
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(exec_pipe, O_CLOEXEC) != 0 ||
      (run.stdin_text && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1],
                    &exec_pipe[0], &exec_pipe[1], &in_pipe[0], &in_pipe[1]}) {
      CloseIfOpen(fd);
    }
    return result;
  }
  int null_fd = -1;
  if (!run.stdin_text) null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // For a terminal, the pipe's ends give way to the two sides of one.
  if (run.stderr_to == ProgramRun::ErrorStream::kTerminal) {
    CloseIfOpen(&err_pipe[0]);
    CloseIfOpen(&err_pipe[1]);
    if (!OpenTerminal(&err_pipe[0], &err_pipe[1])) {
      result.error = "no pseudo terminal";
      for (int* fd : {&out_pipe[0], &out_pipe[1], &exec_pipe[0], &exec_pipe[1],
                      &in_pipe[0], &in_pipe[1], &null_fd}) {
        CloseIfOpen(fd);
      }
      return result;
    }
  }
  // With standard error sent to standard output, both descriptors share one pipe, which keeps the
  // order of writes. The unused err_pipe then reports end of file at the first read.
  const int child_err =
      run.stderr_to == ProgramRun::ErrorStream::kStandardOutput ? out_pipe[1]
                                                                : err_pipe[1];

  pid_t pid = fork();
  if (pid == 0) {
    // execve keeps the signal mask and ignored signals, so without this reset the program would
    // inherit whatever the test had blocked or ignored. SIGKILL and SIGSTOP refuse the change,
    // which does no harm.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    // Set after the fork, so the limit binds the child and not the test process.
    if (run.address_space_limit != 0) {
      const struct rlimit limit = {run.address_space_limit,
                                   run.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
        int err = errno;
        (void)!write(exec_pipe[1], &err, sizeof err);
        _exit(127);
      }
    }
    int child_in = run.stdin_text ? in_pipe[0] : null_fd;
    // The copies dup2 makes lack the close-on-exec flag, so they survive execve while the original
    // pipe ends close.
    if (dup2(child_in, 0) < 0 || dup2(out_pipe[1], 1) < 0 ||
        dup2(child_err, 2) < 0 ||
        (!run.working_directory.empty() &&
         chdir(run.working_directory.c_str()) != 0)) {
      int err = errno;
      (void)!write(exec_pipe[1], &err, sizeof err);
      _exit(127);
    }
    // There is no PATH search, and a relative executable path is resolved after the chdir, against
    // the new working directory. execve returns only on failure.
    execve(argv[0], argv.data(), envp.data());
    int err = errno;
    (void)!write(exec_pipe[1], &err, sizeof err);
    _exit(127);
  }

  // The child's ends must be closed here: while this process held a writing end, its reads would
  // never see end of file.
  CloseIfOpen(&out_pipe[1]);
  CloseIfOpen(&err_pipe[1]);
  CloseIfOpen(&exec_pipe[1]);
  CloseIfOpen(&in_pipe[0]);
  CloseIfOpen(&null_fd);
  if (pid < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    for (int* fd : {&out_pipe[0], &err_pipe[0], &exec_pipe[0], &in_pipe[1]}) {
      CloseIfOpen(fd);
    }
    return result;
  }

  // Standard input is fed inside the same loop that drains the output, so
  // a child that writes much before it reads never blocks either side.
  std::string_view to_feed =
      run.stdin_text ? std::string_view(*run.stdin_text) : std::string_view();
  if (in_pipe[1] >= 0) {
    // poll reports room for some bytes, not for all of them. A blocking write of a long remainder
    // would stall here while the child waits for its output to be drained.
    fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
    if (to_feed.empty()) CloseIfOpen(&in_pipe[1]);
  }
  // Writing to a child that has closed its input would otherwise kill the test with SIGPIPE;
  // ignored, it becomes an EPIPE error. The previous action is restored after the loop.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(run.timeout_seconds);
  // From here on these copies own the descriptors; the pipe arrays still hold the old numbers and
  // must not be used to close them again.
  int fds[3] = {out_pipe[0], err_pipe[0], in_pipe[1]};
  std::string* sinks[2] = {&result.stdout_bytes, &result.stderr_bytes};
  // Input is not part of the condition: once both outputs are closed the loop ends, even with
  // bytes left to feed. poll ignores negative descriptors.
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[3];
    for (int i = 0; i < 3; ++i) {
      polls[i].fd = fds[i];
      polls[i].events = i < 2 ? POLLIN : POLLOUT;
      polls[i].revents = 0;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - Clock::now())
                    .count();
    // The cast drops fractions, so 0.4 ms left counts as 0 and ends the run. When poll times out
    // it leaves revents at 0, and the next round arrives here.
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    int ready = poll(polls, 3, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN, because a hang-up without data must also be
      // read to find the end of the stream.
      if (fds[i] < 0 || polls[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // Reached at end of file and on errors. A terminal whose other side has closed gives EIO
        // instead of end of file, so that error is a normal end here.
        CloseIfOpen(&fds[i]);
      }
    }
    if (fds[2] >= 0 && polls[2].revents != 0) {
      ssize_t n = write(fds[2], to_feed.data(), to_feed.size());
      if (n > 0) {
        to_feed.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        to_feed = std::string_view();  // the child closed its input
      }
      // Closing the pipe is what gives the child end of file on its input.
      if (to_feed.empty()) CloseIfOpen(&fds[2]);
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
  CloseIfOpen(&fds[2]);
  CloseIfOpen(&fds[0]);
  CloseIfOpen(&fds[1]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  ssize_t got;
  while ((got = read(exec_pipe[0], &exec_errno, sizeof exec_errno)) < 0 &&
         errno == EINTR) {
  }
  CloseIfOpen(&exec_pipe[0]);
  // A successful execve closes the writing end, so the read returns 0 bytes. A whole int means
  // setup or execve failed; exit_code is then 127 as well, and `error` tells this from a program
  // that itself exits with 127.
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    result.error =
        "cannot start " + run.executable + ": " + std::strerror(exec_errno);
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

RunResult RunProgram(
    const std::string& executable, const std::vector<std::string>& args,
    const std::string& working_directory,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::optional<std::string>& stdin_text, int timeout_seconds) {
  // Fields without a parameter here, such as stderr_to and address_space_limit, keep their
  // defaults.
  ProgramRun run;
  run.executable = executable;
  run.args = args;
  run.working_directory = working_directory;
  run.environment = environment;
  run.stdin_text = stdin_text;
  run.timeout_seconds = timeout_seconds;
  return RunProgram(run);
}

bool WaitForExit(pid_t pid, int seconds, int* status) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG a result of 0 means the child is still running. An error such as ECHILD ends
    // the wait with false and nothing killed.
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    usleep(10 * 1000);
  }
  // With `seconds` at 0 the loop body is skipped and the child is killed at once. The blocking
  // wait then reaps it, so no zombie stays.
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

int ExitCodeOfChild(const std::function<int()>& body, int seconds) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  // _exit skips exit handlers and stdio flushing, so output buffered before the fork is not
  // written twice. Just the low 8 bits of the result survive: 300 arrives as 44.
  if (pid == 0) _exit(body());
  int status = 0;
  if (!WaitForExit(pid, seconds, &status)) return -1;
  // A child ended by SIGABRT (6) gives 134.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool TakeOwnMounts() {
  // A new namespace starts with copies of the mounts that may still share events with their
  // originals; making them private, recursively from the root, stops changes from spreading back.
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool WaitUntilPipeIsFull(int fd, int seconds) {
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int held = 0;
  // FIONREAD reports the unread bytes without consuming any, so the blocked writer stays blocked.
  // With a capacity of 65536, a count of 65535 keeps waiting.
  while (ioctl(fd, FIONREAD, &held) == 0 && held < capacity) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(1000);
  }
  return held >= capacity;
}

int64_t CallCount(const std::string& log, std::string_view kind) {
  std::istringstream lines(log);
  std::string name;
  int64_t count = 0;
  // For "read 12" and "write 3" on two lines, the kind "write" gives 3. The first match wins, and
  // a pair that does not parse ends the search.
  while (lines >> name >> count) {
    if (name == kind) return count;
  }
  return 0;
}

InCall InSystemCall(pid_t pid, long number, int fd) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOENT means the process is gone, so it is in no call; other failures say nothing about what
  // it is doing.
  if (file < 0) return errno == ENOENT ? InCall::kNo : InCall::kNotShown;
  char text[256] = {};
  const ssize_t got = ::read(file, text, sizeof text - 1);
  // Saved because close may change errno.
  const int error = errno;
  ::close(file);
  if (got < 0)
    return error == EACCES || error == EPERM ? InCall::kNotShown : InCall::kNo;
  // The call's number and its first argument, or "running".
  char want[64];
  // The trailing space ends the match at a whole number: without it, descriptor 1 ("0x1") would
  // also match descriptor 16 ("0x10").
  std::snprintf(want, sizeof want, "%ld 0x%x ", number, fd);
  return std::strncmp(text, want, std::strlen(want)) == 0 ? InCall::kYes
                                                          : InCall::kNo;
}

std::optional<std::pair<pid_t, int>> ChildHolding(const std::string& path) {
  const std::string parent = std::to_string(::getpid());
  std::optional<std::pair<pid_t, int>> found;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return found;
  while (!found) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    const std::string pid = process->d_name;
    // Process directories have all-digit names; the other entries of /proc are skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // The parent is the fourth field of stat, after the name in brackets.
    const std::string stat = ReadFileBytes("/proc/" + pid + "/stat");
    // The name may itself hold spaces and brackets, so the last ')' is sought: "42 (a) b) S 7"
    // leaves " S 7", state S and parent 7. A process that ended meanwhile reads as empty and is
    // skipped.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state, ppid;
    if (!(fields >> state >> ppid) || ppid != parent) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* descriptors = ::opendir(fds.c_str());
    if (descriptors == nullptr) continue;
    while (const dirent* fd = ::readdir(descriptors)) {
      char target[4096];
      const std::string link = fds + "/" + fd->d_name;
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
      // readlink adds no terminating null, so the length bounds the text. The match is exact, so
      // `path` must be spelled as the kernel shows it: absolute, with links resolved. The entries
      // "." and ".." are not links and fail here.
      if (length > 0 &&
          std::string(target, static_cast<size_t>(length)) == path) {
        found = std::make_pair(static_cast<pid_t>(std::stol(pid)),
                               std::atoi(fd->d_name));
        break;
      }
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  return found;
}

bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

}  // namespace korlex::test
