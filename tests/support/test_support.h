#ifndef KORLEX_TESTS_SUPPORT_TEST_SUPPORT_H_
#define KORLEX_TESTS_SUPPORT_TEST_SUPPORT_H_

// Helpers shared by the tests: temporary directories, whole-file reads and
// writes, and running a built program with captured output.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korlex::test {

// The "today" of the runs the tests make of the program: 15 March 2024,
// 12:00 UTC, as SOURCE_DATE_EPOCH.
inline constexpr const char* kSourceDateEpoch = "1710504000";

// A fresh directory under $TMPDIR (or /tmp when TMPDIR is unset, empty or
// holds a ';'), removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// The whole content of `path`; empty when it cannot be read (use FileExists
// to tell a missing file from an empty one).
std::string ReadFileBytes(const std::string& path);
// Creates or replaces `path` with exactly `bytes`. False on failure.
bool WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
// Removes a file or a whole directory tree; true when nothing is left.
bool RemoveTree(const std::string& path);
// The number of descriptors this process holds open.
int OpenDescriptors();

struct RunResult {
  int exit_code = -1;   // the exit status; -1 when the process was killed
  int term_signal = 0;  // the signal that ended the process, 0 when none
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;  // killed (SIGKILL) after the timeout
  std::string error;       // set when the program could not be started
};

struct ProgramRun {
  std::string executable;
  std::vector<std::string> args;  // without argv[0]
  // The working directory of the child; empty: the caller's.
  std::string working_directory;
  // Added to (or replacing in) the caller's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Names removed from the child's environment.
  std::vector<std::string> unset_environment;
  // Bytes fed to standard input; without it standard input is /dev/null.
  std::optional<std::string> stdin_text;
  // A safety net only: a run still going after this is killed.
  int timeout_seconds = 120;
  // The child's address-space limit (RLIMIT_AS) in bytes; 0: the caller's.
  uint64_t address_space_limit = 0;
  // Where the child's standard error goes: a pipe of its own
  // (RunResult::stderr_bytes), the pipe of standard output (both streams in
  // the order written, in RunResult::stdout_bytes), or a pseudo terminal
  // without line editing (in RunResult::stderr_bytes; RunResult::error when
  // the system has none).
  enum class ErrorStream { kOwnPipe, kStandardOutput, kTerminal };
  ErrorStream stderr_to = ErrorStream::kOwnPipe;
};

// Starts the program with fork and execve (no shell), its standard output
// and standard error captured through pipes, and waits for its end. Signal
// dispositions and the signal mask are reset to the defaults in the child.
RunResult RunProgram(const ProgramRun& run);
RunResult RunProgram(
    const std::string& executable, const std::vector<std::string>& args,
    const std::string& working_directory = std::string(),
    const std::vector<std::pair<std::string, std::string>>& environment = {},
    const std::optional<std::string>& stdin_text = std::nullopt,
    int timeout_seconds = 120);

// Waits up to `seconds` for the child `pid` to end and stores its status.
// A child still running then is killed (SIGKILL) and reaped: false.
bool WaitForExit(pid_t pid, int seconds, int* status);
// Runs `body` in a forked child of this process, which ends with the
// body's result as its exit code, and waits up to `seconds` for it: that
// exit code, 128 + the signal for a child that a signal ended, or -1 for
// one still running then (it is killed). A body that cannot do its part
// here returns kChildSkipped.
inline constexpr int kChildSkipped = 77;
int ExitCodeOfChild(const std::function<int()>& body, int seconds);
// Gives this process mounts of its own, which it changes for itself alone
// (a mount namespace with every mount private): false where it may not.
bool TakeOwnMounts();
// Waits up to `seconds` until the pipe whose reading end is `fd` holds its
// whole capacity (a writer filled it and is blocked on it): false when it
// does not.
bool WaitUntilPipeIsFull(int fd, int seconds);
// The count of the calls of `kind` ("read", "write", ...) in the call log
// that korlex_faulty writes at its end (KORLEX_FAULT_LOG: a "kind count"
// line per kind); 0 when the log has none.
int64_t CallCount(const std::string& log, std::string_view kind);
// Whether process `pid` is in system call `number` (SYS_read, SYS_write,
// ...) on descriptor `fd` now, as /proc shows its main thread's call:
// kNotShown where /proc does not show another process's calls (a stricter
// ptrace scope, a container without the right to trace).
enum class InCall { kYes, kNo, kNotShown };
InCall InSystemCall(pid_t pid, long number, int fd);
// A child of this process that holds `path` open, and the descriptor it
// holds it on; nothing when no child does.
std::optional<std::pair<pid_t, int>> ChildHolding(const std::string& path);
// Whether the test runs under valgrind, which preloads its own library into
// every program it runs: for the few tests it cannot run, or runs too slowly
// to add anything.
bool UnderValgrind();

}  // namespace korlex::test

#endif  // KORLEX_TESTS_SUPPORT_TEST_SUPPORT_H_
