#include "dos/mapped_file.h"

#include <linux/futex.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "dos/quiet_thread.h"

namespace dos {

detail::MappingSlot detail::mapping_slots[detail::kPrefetchSlots];
detail::CopyGuard detail::copy_guard;
const std::atomic<bool> MappedFile::kNeverShort{false};

namespace {

using detail::copy_guard;
using detail::kPrefetchSlots;
using detail::mapping_slots;

struct sigaction previous_action;
bool handler_installed = false;

// The filling on this thread, for the SIGBUS handler: the mapping it
// touches, and where a touch past the file's end jumps to.
struct Filling {
  const unsigned char* low = nullptr;
  const unsigned char* high = nullptr;
  sigjmp_buf* end = nullptr;
};
constinit thread_local Filling filling;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const unsigned char* address =
      static_cast<const unsigned char*>(info->si_addr);
  if (filling.end != nullptr && address >= filling.low &&
      address < filling.high) {
    // The file was cut shorter under a filling: it ends there, the page
    // left as it was for the reads to find.
    siglongjmp(*filling.end, 1);
  }
  if (copy_guard.low != nullptr &&
      ((address >= copy_guard.low && address < copy_guard.high) ||
       address == copy_guard.probe)) {
    // A page past the file's end: put a page of zeros in its place so the
    // copy can run to its end, and tell Copy the bytes are not the file's.
    const uintptr_t page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) &
                                         ~(page_size - 1));
    if (::mmap(page, page_size, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      copy_guard.faulted = 1;
      return;
    }
  }
  // Not ours: hand the signal to whoever had it before. A handler of theirs
  // is called; the default action is restored and the fault, repeated on
  // return, takes it.
  if (previous_action.sa_flags & SA_SIGINFO) {
    if (previous_action.sa_sigaction != nullptr) {
      previous_action.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous_action.sa_handler != SIG_DFL &&
             previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
}

bool InstallHandler() {
  if (handler_installed) return true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &previous_action) != 0) return false;
  handler_installed = true;
  return true;
}

}  // namespace

bool MappedFile::Map(int fd, int64_t length, int64_t* position) {
  Unmap();
  faulted_length_ = 0;
  if (length <= 0 || !InstallHandler()) return false;
  void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ,
                      MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return false;
  base_ = static_cast<const unsigned char*>(base);
  length_ = length;
  const int64_t page_size = ::sysconf(_SC_PAGESIZE);
  last_page_ = (length - 1) / page_size * page_size;
  fd_ = fd;
  if (fd >= 0 && fd < kPrefetchSlots) {
    mapping_slots[fd] = {{base_, length_}, this, position};
  }
  if (length >= kFillBytes) StartFilling();
  return true;
}

namespace detail {

// A filling, in storage that outlives the MappedFile that started it: a
// filling held up in a page fault is left the mapping, which it unmaps
// once the fault has been answered. `state` tells who has the job.
struct FillJob {
  enum State { kFree, kFilling, kDone, kLeft };
  QuietThread thread;
  const unsigned char* base = nullptr;
  int64_t length = 0;
  std::atomic<int> stop{0};  // 1 once the mapping is being given up
  std::atomic<int> state{kFree};
  std::atomic<bool> short_of_memory{false};
};
static_assert(sizeof(std::atomic<int>) == sizeof(int) &&
              std::atomic<int>::is_always_lock_free);  // a futex word

}  // namespace detail

namespace {

using detail::FillJob;

// A few fillings at once: the database's files, and fillings still held up.
// A mapping that finds none free is not filled.
constexpr int kFillJobs = 8;
struct FillJobs {
  FillJob job[kFillJobs];
};

// Made at the first use and never destroyed: a filling still held up when
// the program ends must not be waited for.
FillJob* FreeFillJob() {
  alignas(FillJobs) static unsigned char storage[sizeof(FillJobs)];
  static FillJobs* jobs = new (storage) FillJobs;
  for (FillJob& job : jobs->job) {
    int free = FillJob::kFree;
    if (job.state.compare_exchange_strong(free, FillJob::kFilling)) {
      return &job;
    }
  }
  return nullptr;
}

// Waits until the filling is to stop or `milliseconds` have passed; true
// when it is to stop. LetStop wakes the wait at once.
bool WaitForStop(std::atomic<int>& stop, int milliseconds) {
  if (stop.load() != 0) return true;
  struct timespec wait;
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // Ends at a wake, at the end of the wait, or early for no reason (then
  // the watch just looks sooner).
  (void)::syscall(SYS_futex, reinterpret_cast<int*>(&stop), FUTEX_WAIT_PRIVATE,
                  0, &wait, nullptr, 0);
  return stop.load() != 0;
}

// Tells the filling to stop, waking its wait.
void LetStop(std::atomic<int>& stop) {
  stop.store(1);
  (void)::syscall(SYS_futex, reinterpret_cast<int*>(&stop), FUTEX_WAKE_PRIVATE,
                  1, nullptr, nullptr, 0);
}

}  // namespace

int64_t PagesInMemory(const unsigned char* base, int64_t length) {
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const int64_t pages = (length + page - 1) / page;
  unsigned char in[4096];
  int64_t count = 0;
  for (int64_t first = 0; first < pages;
       first += static_cast<int64_t>(sizeof in)) {
    const int64_t n = std::min<int64_t>(sizeof in, pages - first);
    if (::mincore(const_cast<unsigned char*>(base) + first * page,
                  static_cast<size_t>(n * page), in) != 0) {
      return -1;
    }
    for (int64_t i = 0; i < n; ++i) count += in[i] & 1;
  }
  return count;
}

void MappedFile::StartFilling() {
  // Without a thread the pages are mapped as the reads come to them.
  FillJob* job = FreeFillJob();
  if (job == nullptr) return;
  job->base = base_;
  job->length = length_;
  job->stop.store(0);
  job->short_of_memory.store(false);
  if (!job->thread.Start(&MappedFile::Fill, job)) {
    job->state.store(FillJob::kFree);
    return;
  }
  filling_ = job;
  short_of_memory_ = &job->short_of_memory;
}

namespace {

// The watch that follows a filling: every kWatchMilliseconds, until the
// mapping is given up, a look at how many of its pages are still in memory
// (which reads nothing). Fewer than two of every three, and the mapping is
// short of memory: its pages are being pushed out faster than the reads
// come to them, and each page fault would read a whole readahead window
// again. A file cut shorter leaves pages out too, and is then read the
// ordinary way as well: that costs it nothing but speed.
void Watch(FillJob& job) {
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const int64_t pages = (job.length + page - 1) / page;
  while (!WaitForStop(job.stop, MappedFile::kWatchMilliseconds)) {
    const int64_t in = PagesInMemory(job.base, job.length);
    if (in < 0) return;
    if (in * 3 < pages * 2) {
      job.short_of_memory.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace

void MappedFile::Fill(void* context) {
  FillJob& job = *static_cast<FillJob*>(context);
  // A byte of every kFillStride is read: the system maps the pages around
  // each page it is asked for (the fault-around), so that one touch fills a
  // stride. A touch is a page fault, which leaves the process's mappings
  // free for the other threads to change, as a population call would not.
  // A page past the file's end (a file cut shorter meanwhile) raises
  // SIGBUS, which the handler turns into the end of the filling.
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  sigjmp_buf end;
  volatile bool filled = false;
  filling.low = job.base;
  filling.high = job.base + job.length;
  if (sigsetjmp(end, 1) == 0) {
    filling.end = &end;
    int64_t at = 0;
    for (; at < job.length && job.stop.load(std::memory_order_relaxed) == 0;
         at += kFillStride) {
      (void)*static_cast<const volatile unsigned char*>(job.base + at);
    }
    filled = at >= job.length;
  }
  filling.end = nullptr;
  if (filled) Watch(job);
  if (job.state.exchange(FillJob::kDone) == FillJob::kLeft) {
    // The mapping was given up while this filling was held up: it is this
    // thread's to unmap, and the job is free again.
    ::munmap(const_cast<unsigned char*>(job.base),
             static_cast<size_t>(job.length));
    job.state.store(FillJob::kFree);
  }
}

bool MappedFile::StopFilling() {
  if (filling_ == nullptr) return false;
  FillJob& job = *filling_;
  filling_ = nullptr;
  short_of_memory_ = &kNeverShort;
  LetStop(job.stop);
  if (!job.thread.JoinWithin(kStopWaitMilliseconds) &&
      job.state.exchange(FillJob::kLeft) != FillJob::kDone) {
    // Held up in a page fault: the filling unmaps the mapping.
    job.thread.Detach();
    return true;
  }
  job.thread.Join();  // at once: the filling is done
  job.state.store(FillJob::kFree);
  return false;
}

namespace {

struct Part {
  unsigned char* base = nullptr;
  size_t length = 0;
};

void EmptyPart(void* context) {
  const Part& part = *static_cast<const Part*>(context);
  (void)::madvise(part.base, part.length, MADV_DONTNEED);
}

}  // namespace

void MappedFile::EmptyPageTables() {
  const int64_t parts =
      std::min<int64_t>(kMostEmptyingThreads, length_ / kEmptyingPart);
  if (parts < 2) return;  // munmap alone does it
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const int64_t step = (length_ / parts + page - 1) / page * page;
  Part part[kMostEmptyingThreads];
  QuietThread thread[kMostEmptyingThreads];
  for (int64_t i = 0; i < parts; ++i) {
    const int64_t at = std::min(i * step, length_);
    part[i].base = const_cast<unsigned char*>(base_) + at;
    part[i].length = static_cast<size_t>(std::min(step, length_ - at));
  }
  for (int64_t i = 1; i < parts; ++i) {
    // A part whose thread cannot be had is emptied here.
    if (!thread[i].Start(&EmptyPart, &part[i])) EmptyPart(&part[i]);
  }
  EmptyPart(&part[0]);
  for (int64_t i = 1; i < parts; ++i) thread[i].Join();
}

void MappedFile::Unmap() {
  const bool left_to_filling = StopFilling();
  if (base_ == nullptr) return;
  if (fd_ >= 0 && fd_ < kPrefetchSlots && mapping_slots[fd_].map == this) {
    mapping_slots[fd_] = detail::MappingSlot();
  }
  fd_ = -1;
  if (!left_to_filling) {
    EmptyPageTables();
    ::munmap(const_cast<unsigned char*>(base_), static_cast<size_t>(length_));
  }
  base_ = nullptr;
  length_ = 0;
  last_page_ = 0;
}

bool MappedFile::CopyFaulted() {
  copy_guard.faulted = 0;
  // A page of the mapping is missing: the pages of zeros put in are dropped
  // with it.
  const int64_t length = length_;
  Unmap();
  faulted_length_ = length;
  return false;
}

}  // namespace dos
