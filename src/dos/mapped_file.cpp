#include "dos/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace dos {
namespace {

// The copy in progress, for the SIGBUS handler: the range of the mapping it
// reads, and whether a page of it was missing. The program has one thread;
// the handler only runs while a copy is under way.
struct CopyGuard {
  const unsigned char* volatile low = nullptr;
  const unsigned char* volatile high = nullptr;
  const unsigned char* volatile probe = nullptr;  // a byte of the last page
  volatile sig_atomic_t faulted = 0;
};
CopyGuard guard;

// The mappings by descriptor, for PrefetchMapped; descriptors from
// kPrefetchSlots on are not tracked (the engine's files come first).
constexpr int kPrefetchSlots = 64;
struct PrefetchSlot {
  const unsigned char* base = nullptr;
  int64_t length = 0;
};
PrefetchSlot prefetch_slots[kPrefetchSlots];

struct sigaction previous_action;
bool handler_installed = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const unsigned char* address =
      static_cast<const unsigned char*>(info->si_addr);
  if (guard.low != nullptr && ((address >= guard.low && address < guard.high) ||
                               address == guard.probe)) {
    // A page past the file's end: put a page of zeros in its place so the
    // copy can run to its end, and tell Copy the bytes are not the file's.
    const uintptr_t page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) &
                                         ~(page_size - 1));
    if (::mmap(page, page_size, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      guard.faulted = 1;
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

bool MappedFile::Map(int fd, int64_t length) {
  Unmap();
  if (length <= 0 || !InstallHandler()) return false;
  void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ,
                      MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return false;
  base_ = static_cast<const unsigned char*>(base);
  length_ = length;
  const int64_t page_size = ::sysconf(_SC_PAGESIZE);
  last_page_ = (length - 1) / page_size * page_size;
  fd_ = fd;
  if (fd >= 0 && fd < kPrefetchSlots) prefetch_slots[fd] = {base_, length_};
  return true;
}

void MappedFile::Unmap() {
  if (base_ == nullptr) return;
  if (fd_ >= 0 && fd_ < kPrefetchSlots && prefetch_slots[fd_].base == base_) {
    prefetch_slots[fd_] = PrefetchSlot();
  }
  fd_ = -1;
  ::munmap(const_cast<unsigned char*>(base_), static_cast<size_t>(length_));
  base_ = nullptr;
  length_ = 0;
  last_page_ = 0;
}

bool MappedFile::Copy(int64_t position, void* out, size_t n) {
  const unsigned char* from = base_ + position;
  guard.faulted = 0;
  guard.high = from + n;
  guard.probe = base_ + last_page_;
  guard.low = from;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, from, n);
  // The file still reaches into the last page when this touch raises no
  // SIGBUS: every byte before that page was the file's.
  (void)*static_cast<const volatile unsigned char*>(guard.probe);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.low = nullptr;
  if (guard.faulted == 0) return true;
  guard.faulted = 0;
  // The file is shorter than the mapping: the pages of zeros put in are
  // dropped with it.
  Unmap();
  return false;
}

void PrefetchMapped(int fd, int64_t position, uint32_t n) {
  if (fd < 0 || fd >= kPrefetchSlots) return;
  const PrefetchSlot& slot = prefetch_slots[fd];
  if (slot.base == nullptr || position < 0 || n == 0 ||
      position > slot.length - static_cast<int64_t>(n)) {
    return;
  }
  constexpr int64_t kLine = 64;
  const unsigned char* p = slot.base + position;
  const unsigned char* end = p + n;
  for (; p < end; p += kLine) __builtin_prefetch(p);
  __builtin_prefetch(end - 1);
}

}  // namespace dos
