// End-to-end: the heading file copied to the top of the listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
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
  // A read of the terminal after the hang-up would find its end, not an
  // error: the hang-up comes once the run waits in that read.
  test::InCall waits = test::InCall::kNo;
  for (int i = 0; i < 3000 && waits == test::InCall::kNo; ++i) {
    if (const auto holder = test::ChildHolding(name)) {
      waits = test::InSystemCall(holder->first, SYS_read, holder->second);
    }
    if (waits == test::InCall::kNo) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::close(master);
  korlex.join();
  if (waits == test::InCall::kNotShown) {
    GTEST_SKIP() << "/proc does not show another process's calls here";
  }
  ASSERT_EQ(waits, test::InCall::kYes)
      << "the run never waited for the heading";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Message("ERROR:100 - Disk read error ..."));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.listing_exists);
  EXPECT_EQ(run.listing, "");
}

}  // namespace
}  // namespace korlex::listing_test
