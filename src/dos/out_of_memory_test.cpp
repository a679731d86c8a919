#include "dos/out_of_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>

#include "dos/heap.h"

namespace dos {
namespace {

// Memory checkers bring allocators of their own, which report or abort on
// a failed allocation before the program's handler is asked.
#ifdef KORLEX_PLAIN_HEAP
constexpr bool kOwnAllocator = false;
#else
constexpr bool kOwnAllocator = true;
#endif

// More than any machine gives a process.
constexpr size_t kNoSuchMemory = SIZE_MAX / 4;

void* TakeNoSuchMemory() { return ::operator new(kNoSuchMemory); }

// The process's address space may grow by `spare` bytes from now on.
void LimitAddressSpace(int64_t spare) {
  std::ifstream status("/proc/self/status");
  std::string word;
  int64_t kib = -1;
  while (status >> word) {
    if (word == "VmSize:") status >> kib;
  }
  if (kib < 0) _exit(4);
  const rlim_t limit = static_cast<rlim_t>(kib * 1024 + spare);
  const struct rlimit low = {limit, limit};
  if (::setrlimit(RLIMIT_AS, &low) != 0) _exit(4);
}

TEST(OutOfMemoryDeathTest, AFailedNewEndsTheRunWithItsLineAndCodeOne) {
  if (!kOwnAllocator) GTEST_SKIP() << "a memory checker's allocator";
  EXPECT_EXIT(
      {
        EndRunWhenMemoryFails();
        (void)TakeNoSuchMemory();
        _exit(3);
      },
      ::testing::ExitedWithCode(1), "^korlex: out of memory\n$");
}

TEST(OutOfMemoryDeathTest, MemoryTheCallerCanDoWithoutFailsAsUsual) {
  if (!kOwnAllocator) GTEST_SKIP() << "a memory checker's allocator";
  EXPECT_EXIT(
      {
        EndRunWhenMemoryFails();
        {
          MemoryMayFail can_do_without;
          if (new (std::nothrow) char[kNoSuchMemory] != nullptr) _exit(3);
          try {
            (void)TakeNoSuchMemory();
            _exit(3);
          } catch (const std::bad_alloc&) {
            std::fputs("thrown;", stderr);
          }
        }
        // Its end restores the rule.
        (void)TakeNoSuchMemory();
        _exit(3);
      },
      ::testing::ExitedWithCode(1), "^thrown;korlex: out of memory\n$");
}

TEST(OutOfMemoryDeathTest, AHeapBlockTheSystemCannotGiveEndsTheRun) {
  if (!kOwnAllocator) GTEST_SKIP() << "a memory checker's allocator";
  EXPECT_EXIT(
      {
        Heap heap(int64_t{1} << 30);
        LimitAddressSpace(int64_t{1} << 20);
        if (!heap.Available(int64_t{512} << 20)) _exit(3);
        (void)heap.Allocate(int64_t{512} << 20);
        _exit(3);
      },
      ::testing::ExitedWithCode(1), "^korlex: out of memory\n$");
}

}  // namespace
}  // namespace dos
