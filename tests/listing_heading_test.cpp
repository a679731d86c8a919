// End-to-end: the heading file copied to the top of the listing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/listing_fixture.h"

namespace korlex::listing_test {
namespace {

std::unique_ptr<Board> HeadingBoard() {
  auto made = std::make_unique<Board>();
  made->entries = {
      {1, "ONE.ZIP", 10, DaysAgo(3), 1, "", "the first"},
      {2, "TWO.ZIP", 20, DaysAgo(4), 2, "", "the second"},
  };
  made->Write();
  return made;
}

// LF and CR LF line ends, a line of 100 characters, an empty line and an
// unterminated last line.
const char kHeading[] =
    "Welcome to The Board\n"
    "Call us at 555-0199\r\n"
    "0123456789012345678901234567890123456789012345678901234567890123456789"
    "012345678901234567890123456789\n"
    "\n"
    "last line, unterminated";

const std::vector<std::string> kHeadingLines = {
    "Welcome to The Board",
    "Call us at 555-0199",
    "0123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789",
    "",
    "last line, unterminated",
};

TEST(ListingHeading, IsCopiedLineByLineEachCutTo80) {
  const auto made = HeadingBoard();
  const Board& board = *made;
  ASSERT_TRUE(test::WriteFileBytes(board.File("HEAD.TXT"), kHeading));
  const std::vector<std::string> lines =
      ListingLines(GroupsOf(board.Walk(2)), board.areas, {}, {}, kHeadingLines);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/HHEAD.TXT"},
        std::vector<std::string>{"/hhead.txt"}}) {
    const Outcome run = RunKorlex(board, args);
    ExpectQuietListing(run, FileBytes(lines));
  }
  const Outcome verbose = RunKorlex(board, {"/HHEAD.TXT", "/V"});
  EXPECT_EQ(verbose.listing, FileBytes(lines));
  EXPECT_EQ(verbose.err, ScreenBytes(lines));
}

TEST(ListingHeading, AnEmptyHSwitchCopiesNothing) {
  const auto made = HeadingBoard();
  const Board& board = *made;
  const Outcome run = RunKorlex(board, {"/H"});
  ExpectQuietListing(run, WalkListing(board));
}

TEST(ListingHeading, AMissingFileEndsTheRunBeforeAnyLine) {
  const auto made = HeadingBoard();
  const Board& board = *made;
  struct Case {
    std::string heading;
    std::string message;
  };
  const Case cases[] = {
      {"/HNOPE.TXT",
       "ERROR:2 - Cannot find database file or invalid filename ..."},
      {"/HNODIR/HEAD.TXT",
       "ERROR:3 - Invalid path specified or Drive not ready ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    const Outcome run = RunKorlex(board, {c.heading, "/V"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, Message(c.message));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.listing_exists);
    EXPECT_EQ(run.listing, "");
  }
}

// Whether a process holds `path` open on a descriptor and waits in a read
// of it (what /proc shows of its threads' system calls).
bool SomeoneWaitsInAReadOf(const std::string& path) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  bool waits = false;
  while (const dirent* process = ::readdir(processes)) {
    const std::string pid = process->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // The first two fields: the call's number and its first argument.
    std::ifstream call("/proc/" + pid + "/syscall");
    long number = -1;
    std::string fd_hex;
    if (!(call >> number >> fd_hex) || number != SYS_read) continue;
    const std::string fd = std::to_string(std::stol(fd_hex, nullptr, 16));
    char target[256] = {};
    const std::string link = "/proc/" + pid + "/fd/" + fd;
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
        path == target) {
      waits = true;
      break;
    }
  }
  ::closedir(processes);
  return waits;
}

// A heading read from a terminal that hangs up while the run waits for it:
// the read fails, and the run ends with the read error before any line.
TEST(ListingHeading, ATerminalThatHangsUpEndsTheRunWithAReadError) {
  const auto made = HeadingBoard();
  const Board& board = *made;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  char name[128];
  ASSERT_TRUE(::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
              ::ptsname_r(master, name, sizeof name) == 0);
  Outcome run;
  std::thread korlex(
      [&] { run = RunKorlex(board, {std::string("/H") + name}); });
  bool waited = false;
  for (int i = 0; i < 3000 && !waited; ++i) {
    waited = SomeoneWaitsInAReadOf(name);
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(master);
  korlex.join();
  ASSERT_TRUE(waited) << "the run never waited for the heading";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Message("ERROR:100 - Disk read error ..."));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.listing_exists);
  EXPECT_EQ(run.listing, "");
}

}  // namespace
}  // namespace korlex::listing_test
