#include "dos/out_of_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>

#include "dos/env.h"
#include "dos/heap.h"
#include "dos/temp_dir_for_test.h"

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

class OwnAllocatorTest : public TempDirTest {
 protected:
  void SetUp() override {
    if (!kOwnAllocator) GTEST_SKIP() << "a memory checker's allocator";
  }
};
class OutOfMemoryDeathTest : public OwnAllocatorTest {};
class SpareMemoryDeathTest : public OwnAllocatorTest {};

TEST_F(OutOfMemoryDeathTest, AFailedNewEndsTheRunWithItsLineAndCodeOne) {
  EXPECT_EXIT(
      {
        EndRunWhenMemoryFails();
        (void)TakeNoSuchMemory();
        _exit(3);
      },
      ::testing::ExitedWithCode(1), "^korlex: out of memory\n$");
}

TEST_F(OutOfMemoryDeathTest, MemoryTheCallerCanDoWithoutFailsAsUsual) {
  EXPECT_EXIT(
      {
        EndRunWhenMemoryFails();
        {
          MemoryMayFail can_do_without;
          if (::operator new(kNoSuchMemory, std::nothrow) != nullptr) _exit(3);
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

TEST_F(OutOfMemoryDeathTest, AHeapBlockTheSystemCannotGiveEndsTheRun) {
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

// The mappings of open files are memory the file layer can do without: a
// failed allocation takes their room, and the file is then read the
// ordinary way, with the same bytes.
TEST_F(SpareMemoryDeathTest, AFilesMappingMakesRoomBeforeTheRunEnds) {
  constexpr int64_t kFileBytes = int64_t{64} << 20;
  WriteFile("big", std::string(static_cast<size_t>(kFileBytes), 'k'));
  const std::string path = Path("big");
  EXPECT_EXIT(
      {
        EndRunWhenMemoryFails();
        Env* env = DefaultEnv();
        Handle handle = kNoHandle;
        char bytes[4] = {};
        uint32_t got = 0;
        const auto read_last = [&] {
          return env->Seek(handle, kFileBytes - 4) == kOk &&
                 env->Read(handle, bytes, 4, &got) == kOk && got == 4 &&
                 std::string(bytes, 4) == "kkkk";
        };
        if (env->Open(path, Access::kReadOnly, false, &handle) != kOk ||
            !read_last()) {
          _exit(3);
        }
        LimitAddressSpace(int64_t{16} << 20);
        void* volatile room = ::operator new(static_cast<size_t>(48) << 20);
        (void)room;
        std::fputs("room;", stderr);
        if (!read_last()) _exit(4);
        std::fputs("read;", stderr);
        if (ReleaseSpareMemory()) _exit(5);  // given back once, for good
        _exit(7);
      },
      ::testing::ExitedWithCode(7), "^room;read;$");
}

}  // namespace
}  // namespace dos
