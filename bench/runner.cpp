// bench_runner: runs one command and reports what it cost.
//
//   bench_runner [--cwd DIR] [--stdout FILE] [--stderr FILE] -- PROG ARGS...
//
// Prints one line on standard output:
//   status=N wall_ns=N user_us=N sys_us=N maxrss_kb=N hwm_kb=N rss_anon_kb=N
// wall_ns runs from just before the fork to the child's end. maxrss_kb is
// getrusage's peak resident set of the child; hwm_kb is VmHWM and
// rss_anon_kb the highest RssAnon seen in /proc/<pid>/status, sampled every
// half millisecond and once more when the child is stopped at its exit (the
// runner traces the child only for that one stop, so the run itself is not
// slowed down).
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Raises *hwm_kb and *anon_kb to the values of "VmHWM:" and "RssAnon:" (kB)
// in /proc/<pid>/status where these are higher; a file that cannot be read
// changes nothing.
void Sample(pid_t pid, long long* hwm_kb, long long* anon_kb) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return;
  buf[n] = '\0';
  if (const char* p = std::strstr(buf, "VmHWM:")) {
    *hwm_kb = std::max(*hwm_kb, std::strtoll(p + 6, nullptr, 10));
  }
  if (const char* p = std::strstr(buf, "RssAnon:")) {
    *anon_kb = std::max(*anon_kb, std::strtoll(p + 8, nullptr, 10));
  }
}

void Redirect(const char* file, int target, int flags) {
  if (file == nullptr) return;
  const int fd = ::open(file, flags | O_CLOEXEC, 0666);
  if (fd < 0 || ::dup2(fd, target) < 0) {
    std::perror(file);
    _exit(126);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* cwd = nullptr;
  const char* out = nullptr;
  const char* err = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) break;
    if (arg == "--cwd") {
      cwd = argv[++i];
    } else if (arg == "--stdout") {
      out = argv[++i];
    } else if (arg == "--stderr") {
      err = argv[++i];
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr,
                 "usage: bench_runner [--cwd DIR] [--stdout FILE] "
                 "[--stderr FILE] -- PROG ARGS...\n");
    return 2;
  }
  std::vector<char*> child_argv(argv + i, argv + argc);
  child_argv.push_back(nullptr);

  const long long start = NowNs();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    if (cwd != nullptr && ::chdir(cwd) != 0) {
      std::perror(cwd);
      _exit(126);
    }
    Redirect(out, 1, O_WRONLY | O_CREAT | O_TRUNC);
    Redirect(err, 2, O_WRONLY | O_CREAT | O_TRUNC);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execvp(child_argv[0], child_argv.data());
    std::perror(child_argv[0]);
    _exit(127);
  }

  long long hwm_kb = 0, anon_kb = 0;
  int status = 0;
  // The first stop is the child's own SIGSTOP: ask for a stop at its exit.
  if (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  }
  rusage usage{};
  long long end = 0;
  for (;;) {
    const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        end = NowNs();
        break;
      }
      if (WIFSTOPPED(status)) {
        int deliver = 0;
        if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
          Sample(pid, &hwm_kb, &anon_kb);
        } else if (WSTOPSIG(status) != SIGTRAP) {
          deliver = WSTOPSIG(status);  // pass real signals on
        }
        ::ptrace(PTRACE_CONT, pid, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(deliver)));
        continue;
      }
    } else if (r < 0 && errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
    Sample(pid, &hwm_kb, &anon_kb);
    const timespec pause{0, 500000};
    ::nanosleep(&pause, nullptr);
  }
  const int code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf(
      "status=%d wall_ns=%lld user_us=%lld sys_us=%lld maxrss_kb=%ld "
      "hwm_kb=%lld rss_anon_kb=%lld\n",
      code, end - start,
      static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 +
          usage.ru_utime.tv_usec,
      static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 +
          usage.ru_stime.tv_usec,
      usage.ru_maxrss, hwm_kb, anon_kb);
  return 0;
}
