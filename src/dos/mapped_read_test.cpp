// Reads of regular files are served from a mapping; these tests hold them to
// what a seek and a read give, also when the file is cut shorter while it is
// mapped (which raises SIGBUS on the pages past the new end).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dos/env.h"
#include "dos/mapped_file.h"
#include "dos/quick_read.h"
#include "dos/startup.h"
#include "dos/temp_dir_for_test.h"

namespace dos {
namespace {

constexpr int kPage = 4096;

class MappedReadTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Five pages, every byte telling its position.
    for (int i = 0; i < 5 * kPage; ++i) {
      contents_.push_back(static_cast<char>('A' + (i / 7) % 26));
    }
    WriteFile("DATA", contents_);
    ASSERT_EQ(env_->Open(Path("DATA"), Access::kReadOnly, false, &h_), kOk);
  }
  void TearDown() override {
    if (h_ != kNoHandle) env_->Close(h_);
    TempDirTest::TearDown();
  }

  struct Got {
    uint16_t code;
    uint32_t count;
    std::string bytes;  // all n bytes of the buffer
  };
  Got ReadAt(Handle h, int64_t position, uint32_t n) {
    Got got{0, 0, std::string(n, '\x55')};
    EXPECT_EQ(env_->Seek(h, position), kOk);
    got.code = env_->Read(h, got.bytes.data(), n, &got.count);
    return got;
  }
  // What a seek and a read give of a file that held `contents` and now
  // holds its first `size` bytes.
  static std::string ExpectedOf(const std::string& contents, int64_t position,
                                uint32_t n, int64_t size) {
    std::string bytes(n, '\0');
    for (int64_t i = position; i < position + n && i < size; ++i) {
      bytes[static_cast<size_t>(i - position)] =
          contents[static_cast<size_t>(i)];
    }
    return bytes;
  }
  // The same for the file of the fixture.
  std::string Expected(int64_t position, uint32_t n, int64_t size) const {
    return ExpectedOf(contents_, position, n, size);
  }
  // `size` letters, each repeated `run` times in turn.
  static std::string Letters(int64_t size, int run) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>('a' + (i / run) % 26);
    }
    return bytes;
  }

  // Cuts the file through `writer` in the middle of a page, whose rest a
  // mapping would show as zeros: h_ reads short across the new end.
  void ExpectACutThroughIsSeen(Handle writer) {
    const int64_t size = kPage + 1000;
    uint32_t put = 1;
    ASSERT_EQ(env_->Seek(writer, size), kOk);
    ASSERT_EQ(env_->Write(writer, "", 0, &put), kOk);
    const Got got = ReadAt(h_, kPage + 900, 160);
    EXPECT_EQ(got.count, 100u);
    EXPECT_EQ(got.bytes, Expected(kPage + 900, 160, size));
  }

  Env* env_ = DefaultEnv();
  Handle h_ = kNoHandle;
  std::string contents_;
};

TEST_F(MappedReadTest, ReadsGiveTheBytesCountsAndZeroFillOfARead) {
  struct Case {
    int64_t position;
    uint32_t n;
    uint32_t count;
  } cases[] = {
      {0, 160, 160},                // the first read maps the file
      {kPage - 80, 160, 160},       // across a page boundary
      {5 * kPage - 100, 160, 100},  // past the end: short, zero-filled
      {5 * kPage, 160, 0},          // at the end
      {9 * kPage, 160, 0},          // far beyond it
      {0, 5 * kPage, 5 * kPage},    // the whole file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const Got got = ReadAt(h_, c.position, c.n);
    EXPECT_EQ(got.code, kOk);
    EXPECT_EQ(got.count, c.count);
    EXPECT_EQ(got.bytes, Expected(c.position, c.n, 5 * kPage));
  }
}

TEST_F(MappedReadTest, AFileCutShorterUnderTheMappingReadsAsItNowIs) {
  ASSERT_EQ(ReadAt(h_, 3 * kPage, 160).count, 160u);  // mapped, pages in
  // Another program cuts the file to two pages: the pages past the end are
  // gone from under the mapping, and touching them raises SIGBUS.
  ASSERT_EQ(::truncate(Path("DATA").c_str(), 2 * kPage), 0);
  struct Case {
    int64_t position;
    uint32_t count;
  } cases[] = {
      {3 * kPage, 0},        // wholly past the new end
      {2 * kPage - 60, 60},  // across it: short, the rest zero
      {4 * kPage + 100, 0},  // again, after the mapping was given up
      {100, 160},            // before it: the bytes as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const Got got = ReadAt(h_, c.position, 160);
    EXPECT_EQ(got.code, kOk);
    EXPECT_EQ(got.count, c.count);
    EXPECT_EQ(got.bytes, Expected(c.position, 160, 2 * kPage));
  }
  // Grown again: the new bytes are read, and the file is mapped anew (a
  // cut is no reason to read it the slow way from then on).
  WriteFile("DATA", contents_);
  const Got got = ReadAt(h_, 4 * kPage, 160);
  EXPECT_EQ(got.count, 160u);
  EXPECT_EQ(got.bytes, Expected(4 * kPage, 160, 5 * kPage));
  EXPECT_NE(PrefetchView(h_).base, nullptr);
}

TEST_F(MappedReadTest, AReadOfNothingAfterTheMappingWasGivenUpReadsNothing) {
  ASSERT_EQ(ReadAt(h_, 3 * kPage, 160).count, 160u);  // mapped, pages in
  ASSERT_EQ(::truncate(Path("DATA").c_str(), 2 * kPage), 0);
  ASSERT_EQ(ReadAt(h_, 3 * kPage, 160).count, 0u);  // the mapping given up
  for (int64_t position : {int64_t{0}, int64_t{100}, int64_t{2 * kPage}}) {
    SCOPED_TRACE(position);
    const Got got = ReadAt(h_, position, 0);
    EXPECT_EQ(got.code, kOk);
    EXPECT_EQ(got.count, 0u);
  }
  const Got got = ReadAt(h_, 100, 160);
  EXPECT_EQ(got.count, 160u);
  EXPECT_EQ(got.bytes, Expected(100, 160, 2 * kPage));
}

TEST_F(MappedReadTest, ACutInsideAPageThatStaysMappedReadsShort) {
  // Another program cuts the file inside a page that still exists: the
  // page's rest would read as zeros from the mapping, where a read comes
  // short.
  struct Case {
    int64_t mapped;    // the file's size when it is mapped
    int64_t cut;       // the size it is cut to
    int64_t position;  // read 160 bytes here, across the new end
  } cases[] = {
      {5 * kPage, 4 * kPage + 1000, 4 * kPage + 900},         // last page
      {4 * kPage + 2000, 4 * kPage + 1000, 4 * kPage + 900},  // partial one
      {5 * kPage, kPage + 1000, kPage + 900},   // pages after it are gone
      {5 * kPage, kPage + 1000, kPage + 1200},  // wholly past the new end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    WriteFile("DATA", contents_.substr(0, static_cast<size_t>(c.mapped)));
    if (h_ != kNoHandle) env_->Close(h_);
    ASSERT_EQ(env_->Open(Path("DATA"), Access::kReadOnly, false, &h_), kOk);
    ASSERT_EQ(ReadAt(h_, c.position, 160).count, 160u);  // mapped, pages in
    ASSERT_EQ(::truncate(Path("DATA").c_str(), c.cut), 0);
    const Got got = ReadAt(h_, c.position, 160);
    EXPECT_EQ(got.code, kOk);
    EXPECT_EQ(got.count,
              static_cast<uint32_t>(std::max<int64_t>(0, c.cut - c.position)));
    EXPECT_EQ(got.bytes, Expected(c.position, 160, c.cut));
    // A read before the new end still gives the file's bytes.
    EXPECT_EQ(ReadAt(h_, 100, 160).bytes, Expected(100, 160, c.cut));
  }
}

TEST_F(MappedReadTest, ACutThroughTheLayerIsSeenByEveryHandleAtOnce) {
  Handle writer = kNoHandle;
  ASSERT_EQ(env_->Open(Path("DATA"), Access::kReadWrite, false, &writer), kOk);
  ASSERT_EQ(ReadAt(h_, kPage, 160).count, 160u);
  ExpectACutThroughIsSeen(writer);
  // Bytes written through another handle are read back at once.
  uint32_t put = 1;
  ASSERT_EQ(env_->Seek(writer, 10), kOk);
  ASSERT_EQ(env_->Write(writer, "xyz", 3, &put), kOk);
  EXPECT_EQ(ReadAt(h_, 10, 3).bytes, "xyz");
  env_->Close(writer);
}

TEST_F(MappedReadTest, ACutThroughAnotherNameOfTheFileGivesItsMappingUp) {
  ASSERT_EQ(::link(Path("DATA").c_str(), Path("ALIAS").c_str()), 0);
  Handle alias = kNoHandle;
  ASSERT_EQ(env_->Open(Path("ALIAS"), Access::kReadWrite, false, &alias), kOk);
  ASSERT_EQ(ReadAt(h_, kPage, 160).count, 160u);  // DATA is mapped
  // The same file, cut through its other name.
  ExpectACutThroughIsSeen(alias);
  env_->Close(alias);
}

// A page the file holds but the system cannot give raises SIGBUS as a page
// past a cut does: here a hole in a file on a full tmpfs, which a read of
// the file gives as zeros but a mapping cannot make. The file is read the
// ordinary way from then on, not mapped again at every read to fault anew
// (as slow as the disk at every read, for a disk's bad page), even once
// the page could be had.
TEST_F(MappedReadTest, APageThatCannotBeHadIsReadTheOrdinaryWayFromThenOn) {
  const std::string tiny = Path("tiny");
  ASSERT_EQ(::mkdir(tiny.c_str(), 0700), 0);
  const int code = korlex::test::ExitCodeOfChild(
      [&] {
        // A tmpfs of its own, seen by this process alone.
        if (!korlex::test::TakeOwnMounts() ||
            ::mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=256k") != 0) {
          return korlex::test::kChildSkipped;
        }
        // Sixteen pages, the last a hole; then the file system filled up.
        const std::string data = Letters(15 * kPage, 7);
        const std::string path = tiny + "/DATA";
        const std::string fill = tiny + "/FILL";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != 15 * kPage ||
            ::ftruncate(fd, 16 * kPage) != 0 || ::close(fd) != 0) {
          return 3;
        }
        const int filler = ::open(fill.c_str(), O_WRONLY | O_CREAT, 0600);
        while (filler >= 0 && ::write(filler, data.data(), kPage) == kPage) {
        }
        ::close(filler);
        Handle h = kNoHandle;
        if (env_->Open(path, Access::kReadOnly, false, &h) != kOk) return 4;
        const struct {
          int64_t position;
          bool room;  // the page can be had by then
        } reads[] = {{100, false},
                     {15 * kPage, false},
                     {kPage, true},
                     {15 * kPage + 8, true}};
        for (const auto& read : reads) {
          if (read.room && ::unlink(fill.c_str()) != 0 && errno != ENOENT) {
            return 5;
          }
          const Got got = ReadAt(h, read.position, 160);
          if (got.code != kOk || got.count != 160 ||
              got.bytes != ExpectedOf(data, read.position, 160, 15 * kPage)) {
            std::fprintf(stderr, "the read at %lld\n",
                         static_cast<long long>(read.position));
            return 6;
          }
          if (PrefetchView(h).base != nullptr) return 7;  // mapped again
        }
        return ::testing::Test::HasFailure() ? 8 : 0;
      },
      60);
  if (code == korlex::test::kChildSkipped) {
    GTEST_SKIP() << "no mount namespace of its own here";
  }
  EXPECT_EQ(code, 0);
}

// A large file has its mapping's pages filled in the background; reads,
// cuts and the end of the mapping meanwhile behave as without it.
TEST_F(MappedReadTest, ALargeFileReadsAsItIsWhileItsPagesAreFilled) {
  const int64_t size = MappedFile::kFillBytes + 3 * kPage;
  const std::string large = Letters(size, 5);
  const auto expected = [&](int64_t position, uint32_t n, int64_t now) {
    return ExpectedOf(large, position, n, now);
  };
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WriteFile("LARGE", large);
    Handle h = kNoHandle;
    ASSERT_EQ(env_->Open(Path("LARGE"), Access::kReadOnly, false, &h), kOk);
    for (int64_t position : {size - 160, int64_t{0}, size / 2 + 11}) {
      EXPECT_EQ(ReadAt(h, position, 160).bytes, expected(position, 160, size));
    }
    // Cut while the filling may still run: reads past the new end come
    // short, those before it give the bytes.
    const int64_t cut = size / 4 + 100;
    ASSERT_EQ(::truncate(Path("LARGE").c_str(), cut), 0);
    EXPECT_EQ(ReadAt(h, size / 2, 160).count, 0u);
    EXPECT_EQ(ReadAt(h, cut - 60, 160).bytes, expected(cut - 60, 160, cut));
    EXPECT_EQ(ReadAt(h, 500, 160).bytes, expected(500, 160, cut));
    EXPECT_EQ(env_->Close(h), kOk);  // ends the mapping and its filling
  }
}

// A large file whose pages memory does not keep (pushed out here with
// MADV_PAGEOUT, as memory running short pushes them out) is read with the
// system's reads once the filling's watch has seen it: its mapping is given
// up for good, and every read gives the file's bytes. A file that memory
// keeps stays mapped.
TEST_F(MappedReadTest, AFileMemoryDoesNotKeepIsReadTheOrdinaryWay) {
  const int64_t size = MappedFile::kFillBytes + 3 * kPage;
  const std::string large = Letters(size, 5);
  WriteFile("LARGE", large);
  // Only pages written to the disk can be pushed out: those mapped here
  // with MADV_PAGEOUT, the others through a descriptor of the test's own.
  const int fd = ::open(Path("LARGE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fsync(fd), 0);
  Handle h = kNoHandle;
  ASSERT_EQ(env_->Open(Path("LARGE"), Access::kReadOnly, false, &h), kOk);
  const auto read_right = [&](int64_t position) {
    EXPECT_EQ(ReadAt(h, position, 160).bytes,
              ExpectedOf(large, position, 160, size))
        << position;
  };
  const auto watched = [] {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(3 * MappedFile::kWatchMilliseconds));
  };
  read_right(100);
  const MappedView view = PrefetchView(h);
  ASSERT_NE(view.base, nullptr);
  watched();
  read_right(size / 2 + 7);
  EXPECT_EQ(PrefetchView(h).base, view.base) << "given up while kept";

  bool given_up = false;
  for (int round = 0; round < 40 && !given_up; ++round) {
    // No read between the push and the watch's look: a read would fault
    // the pages back in.
    if (::madvise(const_cast<unsigned char*>(view.base),
                  static_cast<size_t>(view.length), MADV_PAGEOUT) != 0 ||
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0 ||
        PagesInMemory(view.base, view.length) * 3 >= view.length / kPage * 2) {
      GTEST_SKIP() << "pages cannot be pushed out of memory here";
    }
    watched();
    read_right(size - 160);
    given_up = PrefetchView(h).base == nullptr;
  }
  EXPECT_TRUE(given_up) << "still mapped";
  watched();
  for (int64_t position : {int64_t{0}, size / 3 + 1, size - 100}) {
    read_right(position);
  }
  EXPECT_EQ(PrefetchView(h).base, nullptr) << "mapped again";
  EXPECT_EQ(env_->Close(h), kOk);
  ::close(fd);
}

// A mapping of several parts has its page tables emptied by a thread a part
// when it is given up; the file's bytes are read as they are before and
// after, at the parts' seams as well.
TEST_F(MappedReadTest, ALargeMappingGivenUpByItsThreadsReadsTheSameAgain) {
  const int64_t size = 2 * MappedFile::kEmptyingPart + 3 * kPage + 17;
  const std::string large = Letters(size, 3);
  WriteFile("LARGE", large);
  const int64_t half = size / 2;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Handle h = kNoHandle;
    ASSERT_EQ(env_->Open(Path("LARGE"), Access::kReadOnly, false, &h), kOk);
    for (int64_t position :
         {int64_t{0}, half - 80, half + kPage - 5, size - 160, size - 100}) {
      const Got got = ReadAt(h, position, 160);
      const size_t n =
          static_cast<size_t>(std::min<int64_t>(160, size - position));
      EXPECT_EQ(got.count, n) << position;
      EXPECT_EQ(got.bytes.substr(0, n),
                large.substr(static_cast<size_t>(position), n))
          << position;
    }
    EXPECT_EQ(env_->Close(h), kOk);  // the mapping is given up
  }
}

// A mapping reaching far past the file's end (as one does after a cut): the
// filling meets SIGBUS at its second touch and ends there, without a crash,
// and a copy then finds the file shorter than the mapping and gives it up.
TEST_F(MappedReadTest, AFillingThatMeetsTheFileEndEndsQuietly) {
  WriteFile("SHORT", std::string(kPage, 'q'));
  const int fd = ::open(Path("SHORT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 3; ++round) {
    MappedFile map;
    ASSERT_TRUE(map.Map(fd, 2 * MappedFile::kFillBytes));
    // Time for the filling to reach the end, which it does at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    map.Unmap();  // waits for the filling
    ASSERT_TRUE(map.Map(fd, 2 * MappedFile::kFillBytes));
    char out[16];
    EXPECT_FALSE(map.Copy(100, out, sizeof out));
    EXPECT_EQ(map.length(), 0);
  }
  ::close(fd);
}

// Whether the byte at `at` is mapped in this process, as its map of
// mappings shows.
bool PageMapped(const void* at) {
  std::ifstream maps("/proc/self/maps");
  const uintptr_t address = reinterpret_cast<uintptr_t>(at);
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &low, &high) == 2 &&
        address >= low && address < high) {
      return true;
    }
  }
  return false;
}

// The body of the test below, in a process of its own: 0 when it held,
// kChildSkipped when no fault can be held up here, another number for the
// check that failed.
int HoldUpAFilling() {
  constexpr int64_t kLength = int64_t{256} << 20;
  constexpr int64_t kHeld = int64_t{1} << 20;  // the last MiB
  {
    // Not held up: waited for, so that the room is free once Unmap returns.
    const int fd = ::memfd_create("free", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, kLength) != 0) return 3;
    MappedFile map;
    if (!map.Map(fd, MappedFile::kFillBytes)) return 4;
    const unsigned char* base = PrefetchView(fd).base;
    map.Unmap();
    if (PageMapped(base)) return 5;
    ::close(fd);
  }
  // The filling comes to the last MiB after some thousand touches, long
  // after the hold is put there, unless this process is kept from running
  // meanwhile: then the filling has passed it and the round is made again.
  for (int round = 0; round < 5; ++round) {
    const int fd = ::memfd_create("held", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, kLength) != 0) return 3;
    const int uffd = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC));
    if (uffd < 0) return korlex::test::kChildSkipped;
    uffdio_api api = {};
    api.api = UFFD_API;
    if (::ioctl(uffd, UFFDIO_API, &api) != 0) {
      return korlex::test::kChildSkipped;
    }
    MappedFile map;
    if (!map.Map(fd, kLength)) return 6;
    unsigned char* base = const_cast<unsigned char*>(PrefetchView(fd).base);
    uffdio_register hold = {};
    hold.range.start = reinterpret_cast<uintptr_t>(base) + kLength - kHeld;
    hold.range.len = kHeld;
    hold.mode = UFFDIO_REGISTER_MODE_MISSING;
    if (::ioctl(uffd, UFFDIO_REGISTER, &hold) != 0) {
      return korlex::test::kChildSkipped;
    }
    const int64_t resident = PagesInMemory(base + kLength - kHeld, kHeld);
    if (resident < 0) return 11;
    pollfd fault = {uffd, POLLIN, 0};
    uffd_msg message = {};
    if (resident == 0 && ::poll(&fault, 1, 10000) == 1 &&
        ::read(uffd, &message, sizeof message) == sizeof message &&
        message.event == UFFD_EVENT_PAGEFAULT) {
      map.Unmap();  // after kStopWaitMilliseconds
      if (map.length() != 0 || PrefetchView(fd).base != nullptr) return 8;
      if (!PageMapped(base)) return 9;  // the filling's to unmap
      ::close(uffd);  // the fault is answered as if no one had asked for it
      for (int i = 0; i < 2000 && PageMapped(base); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return PageMapped(base) ? 10 : 0;
    }
    ::close(uffd);
    map.Unmap();
    ::close(fd);
  }
  return 7;
}

// A filling held up in a page fault (here by a userfaultfd, as by a file
// system that has stopped answering) does not hold up the end of the run:
// Unmap waits for it no longer than kStopWaitMilliseconds and leaves it the
// mapping, which it unmaps itself once the fault is answered.
TEST(MappedFileTest, AFillingHeldUpInAPageFaultDoesNotHoldUpTheUnmapping) {
  const int code = korlex::test::ExitCodeOfChild(HoldUpAFilling, 60);
  ASSERT_NE(code, -1) << "the unmapping waited for the filling";
  if (code == korlex::test::kChildSkipped) {
    GTEST_SKIP() << "no userfaultfd here";
  }
  EXPECT_EQ(code, 0);
}

// A read served from the mapping still ends the run at a signal noted
// before it, as a read through the Env does.
using MappedReadDeathTest = MappedReadTest;
TEST_F(MappedReadDeathTest, APendingSignalEndsTheRunAtTheNextRead) {
  EXPECT_EXIT(
      {
        ::signal(SIGTERM, SIG_DFL);
        StartPlatform();
        char buffer[160];
        uint32_t got = 0;
        uint16_t seek_rc = 0;
        // The first read maps the file; the second is the mapping's.
        QuickSeekAndRead(h_, 0, buffer, sizeof buffer, &got, &seek_rc);
        ::raise(SIGTERM);
        QuickSeekAndRead(h_, kPage, buffer, sizeof buffer, &got, &seek_rc);
        ::_exit(5);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// A SIGBUS that is not the mappings' (a page past the end of a file mapped
// by someone else) goes to the handler that was there before, or, when
// there was none or the signal was ignored, ends the process as SIGBUS
// does: it is neither swallowed nor repeated for ever.
void TheirPlainHandler(int) { ::_exit(7); }
void TheirInfoHandler(int, siginfo_t*, void*) { ::_exit(8); }

TEST_F(MappedReadDeathTest, ABusErrorOutsideTheMappingsIsNotTakenForOurs) {
  // Each case in a process of its own, where the handler is not yet set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    void (*plain)(int);  // SIG_DFL, SIG_IGN or a handler; unless `info`
    void (*info)(int, siginfo_t*, void*);
    std::function<bool(int)> ends;
  } cases[] = {
      {"no handler before", SIG_DFL, nullptr,
       ::testing::KilledBySignal(SIGBUS)},
      {"the signal ignored before", SIG_IGN, nullptr,
       ::testing::KilledBySignal(SIGBUS)},
      {"a plain handler before", TheirPlainHandler, nullptr,
       ::testing::ExitedWithCode(7)},
      {"a handler with the signal's details before", nullptr, TheirInfoHandler,
       ::testing::ExitedWithCode(8)},
  };
  WriteFile("THEIRS", std::string(kPage, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto body = [&] {
      ::alarm(10);  // a fault repeated for ever ends the test, not CI
      struct sigaction theirs = {};
      sigemptyset(&theirs.sa_mask);
      if (c.info != nullptr) {
        theirs.sa_sigaction = c.info;
        theirs.sa_flags = SA_SIGINFO;
      } else {
        theirs.sa_handler = c.plain;
      }
      ::sigaction(SIGBUS, &theirs, nullptr);
      // Our mapping, and our handler in place of theirs.
      char buffer[160];
      uint32_t got = 0;
      uint16_t seek_rc = 0;
      QuickSeekAndRead(h_, 0, buffer, sizeof buffer, &got, &seek_rc);
      struct sigaction now = {};
      ::sigaction(SIGBUS, nullptr, &now);
      if (!(now.sa_flags & SA_SIGINFO) || now.sa_sigaction == c.info) {
        ::_exit(5);
      }
      // Their mapping, cut under them. The folder goes first: this process
      // ends without the fixture's cleaning.
      const int fd = ::open(Path("THEIRS").c_str(), O_RDWR);
      const auto* page = static_cast<const volatile char*>(
          ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd, 0));
      korlex::test::RemoveTree(dir());
      if (::ftruncate(fd, 0) != 0) ::_exit(3);
      (void)page[10];
      ::_exit(4);
    };
    EXPECT_EXIT(body(), c.ends, "");
  }
}

TEST(MappedFileTest, PrefetchIsHarmlessForAnyDescriptorAndRange) {
  PrefetchMapped(-1, 0, 160);
  PrefetchMapped(0, -5, 160);
  PrefetchMapped(1000, 0, 160);
  PrefetchMapped(3, int64_t{1} << 40, 160);
}

}  // namespace
}  // namespace dos
