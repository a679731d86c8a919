#include "dos/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it
#endif

namespace dos {

MappedView detail::prefetch_slots[detail::kPrefetchSlots];
detail::QuickRead detail::quick_reads[detail::kPrefetchSlots];
detail::CopyGuard detail::copy_guard;

namespace {

using detail::copy_guard;
using detail::kPrefetchSlots;
using detail::prefetch_slots;
using detail::quick_reads;

struct sigaction previous_action;
bool handler_installed = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const unsigned char* address =
      static_cast<const unsigned char*>(info->si_addr);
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
    prefetch_slots[fd] = {base_, length_};
    quick_reads[fd] = {position != nullptr ? this : nullptr, position};
  }
  if (length >= kFillBytes) StartFilling();
  return true;
}

void MappedFile::StartFilling() {
  stop_filling_.store(false);
  // Without a thread the pages are mapped as the reads come to them.
  filler_.Start(&MappedFile::Fill, this);
}

void MappedFile::Fill(void* context) {
  MappedFile& file = *static_cast<MappedFile*>(context);
  // A piece at a time, so that Unmap waits for one piece at most, and so
  // does any change of the program's mappings meanwhile (the allocations
  // of the listing's buffers and threads among them): a filling piece
  // keeps the mappings as they are while it runs. A piece the system
  // cannot fill (a file cut shorter, a kernel without the advice) ends the
  // filling; it raises no SIGBUS.
  constexpr int64_t kPiece = int64_t{256} << 10;
  unsigned char* base = const_cast<unsigned char*>(file.base_);
  for (int64_t at = 0; at < file.length_ && !file.stop_filling_.load();
       at += kPiece) {
    const size_t n = static_cast<size_t>(std::min(kPiece, file.length_ - at));
    if (::madvise(base + at, n, MADV_POPULATE_READ) != 0) break;
  }
}

void MappedFile::StopFilling() {
  if (!filler_.started()) return;
  stop_filling_.store(true);
  filler_.Join();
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
  StopFilling();
  if (base_ == nullptr) return;
  if (fd_ >= 0 && fd_ < kPrefetchSlots) {
    if (prefetch_slots[fd_].base == base_) prefetch_slots[fd_] = MappedView();
    if (quick_reads[fd_].map == this) quick_reads[fd_] = detail::QuickRead();
  }
  fd_ = -1;
  EmptyPageTables();
  ::munmap(const_cast<unsigned char*>(base_), static_cast<size_t>(length_));
  base_ = nullptr;
  length_ = 0;
  last_page_ = 0;
}

bool MappedFile::CopyFaulted() {
  copy_guard.faulted = 0;
  // The file is shorter than the mapping: the pages of zeros put in are
  // dropped with it.
  Unmap();
  return false;
}

}  // namespace dos
