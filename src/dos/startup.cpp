#include "dos/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dos/clock.h"
#include "dos/exit_chain.h"
#include "dos/interrupt.h"
#include "dos/out_of_memory.h"

namespace dos {
namespace {

void OnTerminatingSignal(int signal_number) { NoteInterrupt(signal_number); }

// A run that ends without Halt (main returning) still honours a signal that
// came too late for any platform call to see it.
void PollAtExit() {
  if (const int signal_number = PendingInterrupt();
      signal_number != 0 && !HaltInProgress()) {
    EndBySignal(signal_number);
  }
}

}  // namespace

namespace detail {

bool FillClosedStandardDescriptor(int fd, const char* null_device) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
  const int null_fd = ::open(null_device, O_RDWR);
  if (null_fd >= 0) {
    if (null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
    return true;
  }
  // No null device (a bare chroot or container): one end of a pipe whose
  // other end is closed at once. Standard input then reads an end, and a
  // write on standard output or error fails (SIGPIPE is ignored), which the
  // screen and the messages ignore.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const int wanted = fd == 0 ? ends[0] : ends[1];
  if (wanted != fd) {
    // The pipe may have taken fd itself for its other end: dup2 replaces it.
    if (::dup2(wanted, fd) != fd) return false;
  } else {
    ::fcntl(fd, F_SETFD, 0);
  }
  for (int end : ends) {
    if (end != fd) ::close(end);
  }
  return true;
}

}  // namespace detail

void StartPlatform() {
  // In order, so that each reopened descriptor gets its own number. A
  // descriptor left closed would be taken by the first file opened, and the
  // screen or the messages would then be written into the database's
  // journal: the run does not start.
  for (int fd = 0; fd <= 2; ++fd) {
    if (!detail::FillClosedStandardDescriptor(fd, "/dev/null")) {
      static constexpr char kMessage[] =
          "korlex: a closed standard stream cannot be opened\n";
      (void)!::write(2, kMessage, sizeof kMessage - 1);
      ::_exit(1);
    }
  }

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // A write past the file-size limit (`ulimit -f`) then fails with EFBIG,
  // a write error of the program's own, instead of killing the run.
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  // No SA_RESTART: a call blocked on a slow device returns EINTR, and the
  // retry loops of this layer poll for the signal.
  struct sigaction terminate = {};
  terminate.sa_handler = OnTerminatingSignal;
  sigemptyset(&terminate.sa_mask);
  for (int signal_number : kTerminatingSignals) {
    // A signal the caller set to be ignored stays ignored (`nohup`, or a
    // job a script started in the background), as with every Unix tool.
    struct sigaction before = {};
    ::sigaction(signal_number, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &terminate, nullptr);
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(PollAtExit);
  }
  EndRunWhenMemoryFails();
  ReadTodayOnce();
}

}  // namespace dos
