// End-to-end: the faults of the original design that this program mends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/listing_fixture.h"

namespace korlex::listing_test {
namespace {

using mkboard::Entry;

// A full disk at the very end (the listing is written when it is flushed)
// must not pass for a complete listing.
TEST(ListingMends, AFullDiskAtTheEndFailsWithCode101) {
  Board board;
  board.entries = {{1, "ONE.ZIP", 10, DaysAgo(3), 1, "", "the first"}};
  board.Write();
  // The faults, and how much of the whole listing the file keeps.
  const struct {
    const char* faults;
    size_t kept;
  } cases[] = {{"write:1:ENOSPC@FILES.BBS", 0},
               {"write:1:short=100@FILES.BBS", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    const Outcome run = RunFaulty(board, {}, c.faults);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out,
              Message("ERROR:101 - Disk write error or Disk full ..."));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.listing, WalkListing(board).substr(0, c.kept));
  }
}

// Runs `board`, whose walk of index 2 meets `group_count` groups, without a
// switch and with /D7 (every group counted ahead and read again): each
// group is listed once, as the walk meets it.
void ExpectEveryGroupListedOnce(const Board& board, size_t group_count) {
  const std::vector<Group> groups = GroupsOf(board.Walk(2));
  ASSERT_EQ(groups.size(), group_count);
  const Outcome plain = RunKorlex(board, {});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.listing, FileBytes(ListingLines(groups, board.areas, {})));
  const Outcome selected = RunKorlex(board, {"/D7"});
  EXPECT_EQ(selected.exit_code, 0);
  EXPECT_EQ(
      selected.listing,
      FileBytes(ListingLines(
          Selected(groups, [](const Entry& e) { return e.downloads >= 7; }),
          board.areas, {}, {"Files downloaded >= 7 times"})));
}

// Groups of different areas that share one key in an index with
// duplicates: each group is found again by its own record, so the walk
// ends and lists every group once.
TEST(ListingMends, GroupsWithTheSameKeyDoNotRefindEachOther) {
  Board board;
  board.plan.indexes[1].key = [](const Entry&) { return std::string("K"); };
  board.entries = {
      {1, "A1.ZIP", 1, DaysAgo(1), 0, "", "area 1, first run"},
      {2, "B1.ZIP", 2, DaysAgo(1), 7, "", "area 2, first run"},
      {1, "A2.ZIP", 4, DaysAgo(1), 0, "", "area 1, second run"},
      {1, "A3.ZIP", 8, DaysAgo(1), 7, "", "area 1, second run"},
      {2, "B2.ZIP", 16, DaysAgo(1), 0, "", "area 2, second run"},
  };
  board.Write();
  ExpectEveryGroupListedOnce(board, 4);
}

// Many groups under one key: a group with more than 64 earlier entries of
// its key before it is found again by a descent to its own entry, and is
// listed as the walk meets it.
TEST(ListingMends, ManyGroupsUnderOneKeyAreEachListedOnce) {
  Board board;
  board.plan.indexes[1].key = [](const Entry&) { return std::string("K"); };
  for (int i = 0; i < 300; ++i) {
    board.entries.push_back({static_cast<uint16_t>(1 + i % 3),
                             "F" + std::to_string(1000 + i) + ".ZIP", i + 1,
                             DaysAgo(i % 20), static_cast<uint16_t>(i % 9), "",
                             "entry " + std::to_string(i)});
  }
  board.Write();
  ExpectEveryGroupListedOnce(board, 300);
}

// Writes `board` with an entry for each element of `areas` (record r in
// area areas[r - 1]), then an index file whose walk's index (2) has keys of one
// character and `pages` as its tree, the root on page 1; the other indexes
// are empty.
void WriteBoardWithOrderTree(Board& board, const std::vector<int>& areas,
                             std::vector<mkboard::RawPage> pages) {
  for (uint16_t r = 1; r <= areas.size(); ++r) {
    board.entries.push_back({static_cast<uint16_t>(areas[r - 1]),
                             "R0" + std::to_string(r) + ".ZIP", r * 100,
                             DaysAgo(1), r, "", "entry"});
  }
  board.Write();
  std::vector<mkboard::RawIndex> indexes(board.plan.indexes.size());
  for (size_t i = 0; i < indexes.size(); ++i) {
    indexes[i].key_length = board.plan.indexes[i].key_length;
  }
  mkboard::RawIndex& order = indexes[1];
  order.key_length = 1;
  order.root = 1;
  order.pages = std::move(pages);
  ASSERT_EQ(mkboard::WriteRawIndexFile(board.File("ALLFILES.IX"), indexes), "");
}

// A broken tree whose groups share a key: the leftmost leaf holds an entry
// that belongs right of the root, and the same entry again in its right
// place. The refind steps over the earlier entries with the key in the
// walk's own order, so the walk's order check still meets the break and
// the run ends with 10010, with and without a count ahead; a descent to
// the group's entry would land on its second copy, pass the break by and
// leave entries out with exit code 0.
TEST(ListingMends, ABrokenTreeUnderASharedKeyStillEndsWithItsError) {
  using mkboard::Item;
  using mkboard::Page;
  Board board;
  // Every key is "0".
  ASSERT_NO_FATAL_FAILURE(WriteBoardWithOrderTree(
      board, {1, 3, 2, 2, 2, 2},
      {Page(2, {Item(3, 3, "0")}), Page(0, {Item(1, 0, "0"), Item(5, 0, "0")}),
       Page(0, {Item(4, 0, "0"), Item(5, 0, "0"), Item(6, 0, "0")})}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/S"}}) {
    SCOPED_TRACE(args.empty() ? "no switch" : args[0]);
    const Outcome run = RunKorlex(board, args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, Message("Program aborted - Isam Error : 10010"));
    EXPECT_EQ(run.err, "");
    // The walk meets R01 (area 1) and R05 (area 2), then the break (R03
    // out of order) before area 2's summary. With /S no entry is selected:
    // the header alone is written before the count ahead meets the break.
    if (args.empty()) {
      const std::string walked = FileBytes(ListingLines(
          {{1, {board.entries[0]}}, {2, {board.entries[4]}}}, board.areas, {}));
      ExpectListingEndsBefore(run.listing, walked, "\r\nArea 2  contains");
    } else {
      EXPECT_EQ(run.listing,
                FileBytes(HeaderLines({"All files protected by a password "})));
    }
  }
}

// A broken tree whose root sends the search for a group's key past the
// group's start: the walk meets (K, 2) in the left leaf, where the root's
// key "A" says no K can be, and the search for K finds the K right of the
// root instead. Stepping on from there under K never meets record 2, so
// the run ends with 10200 once area 1 is written: when the index ends
// after that K, and when a later key follows it, even when record 2 comes
// again under that key or after it (taking that copy for the group would
// list area 2 from the wrong place and end with 0).
TEST(ListingMends, AGroupWhoseKeyLeadsElsewhereEndsWith10200) {
  using mkboard::Item;
  using mkboard::Page;
  const struct {
    const char* what;
    std::vector<mkboard::RawItem> right_leaf;
  } cases[] = {
      {"the index ends after the other K", {Item(5, 0, "K")}},
      {"record 2 follows the other K under a later key",
       {Item(5, 0, "K"), Item(2, 0, "Z")}},
      {"record 2 comes after a later key",
       {Item(5, 0, "K"), Item(4, 0, "M"), Item(2, 0, "Z")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    ASSERT_NO_FATAL_FAILURE(WriteBoardWithOrderTree(
        board, {1, 2, 1, 3, 2},
        {Page(2, {Item(3, 3, "A")}),
         Page(0, {Item(1, 0, "A"), Item(2, 0, "K")}), Page(0, c.right_leaf)}));
    const Outcome run = RunKorlex(board, {});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, Message("Program aborted - Isam Error : 10200"));
    EXPECT_EQ(run.err, "");
    // Area 1 with its summary, and nothing after it: no totals.
    const std::string walked =
        FileBytes(ListingLines({{1, {board.entries[0]}}}, board.areas, {}));
    ExpectListingEndsBefore(run.listing, walked, "\r\nTotal Selected Files");
  }
}

// Sums beyond 2^31 and numbers wider than their columns are shown whole.
TEST(ListingMends, SumsAre64BitsAndSummaryNumbersAreNotCut) {
  Board board;
  const int32_t big = 2147483647;
  board.entries = {
      {1, "BIG1.ISO", big, DaysAgo(1), 0, "", "big"},
      {1, "BIG2.ISO", big, DaysAgo(1), 0, "", "big"},
      {1, "BIG3.ISO", big, DaysAgo(1), 0, "", "big"},
      {123, "FAR.ZIP", big, DaysAgo(1), 0, "", "area 123"},
  };
  board.Write();
  const Outcome run = RunKorlex(board, {});
  ExpectQuietListing(run, WalkListing(board));
  EXPECT_NE(run.listing.find("\r\nArea 1  contains 3     files   6442450941 "
                             "Bytes.\r\n"),
            std::string::npos);
  EXPECT_NE(run.listing.find("\r\nArea 123 contains 1     files   2147483647 "
                             "Bytes.\r\n"),
            std::string::npos);
  EXPECT_NE(run.listing.find("\r\nTotal Selected Files: 4        Bytes: "
                             "8589934588\r\n"),
            std::string::npos);
}

// Area 0 and areas above 255 have no name (the area file's records beyond
// the 255th are read and ignored); area 255 has its own.
TEST(ListingMends, AreasOutsideTheNameTableHaveNoName) {
  Board board;
  board.areas.clear();
  for (int i = 1; i <= 300; ++i)
    board.areas.push_back("Area " + std::to_string(i));
  board.entries = {
      {0, "ZERO.ZIP", 1, DaysAgo(1), 0, "", "area 0"},
      {255, "TOP.ZIP", 2, DaysAgo(1), 0, "", "area 255"},
      {256, "OVER.ZIP", 3, DaysAgo(1), 0, "", "area 256"},
      {1000, "WIDE.ZIP", 4, DaysAgo(1), 0, "", "area 1000"},
  };
  board.Write();
  const Outcome run = RunKorlex(board, {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.listing, WalkListing(board));
  const std::string blank_name = "Area Name: " + std::string(30, ' ');
  EXPECT_NE(run.listing.find("AREA NO : 0        " + blank_name),
            std::string::npos);
  EXPECT_NE(run.listing.find("AREA NO : 255      Area Name: Area 255"),
            std::string::npos);
  EXPECT_NE(run.listing.find("AREA NO : 256      " + blank_name),
            std::string::npos);
  // The area header keeps three characters; the summary shows all four.
  EXPECT_NE(run.listing.find("AREA NO : 100      " + blank_name),
            std::string::npos);
  EXPECT_NE(run.listing.find("Area 1000 contains 1     files"),
            std::string::npos);
}

// A ":" that is not a drive prefix is part of the name: "list:2024" is the
// listing itself, not a folder "list:" holding FILES.BBS.
TEST(ListingMends, AColonInsideANameIsPartOfIt) {
  Board board;
  board.entries = {{1, "ONE.ZIP", 10, DaysAgo(1), 0, "", "one"}};
  board.Write();
  const Outcome run =
      RunKorlex(board, {"ALLFILES", "list:2024"}, {}, "list:2024");
  ExpectQuietListing(run, WalkListing(board));
}

// A file-size limit (`ulimit -f`) is a failed write of the listing, not the
// end of the run by SIGXFSZ.
TEST(ListingMends, AFileSizeLimitIsAWriteError) {
  Board board;
  board.entries = mkboard::GenerateEntries(400, 3, &board.areas);
  board.Write();
  const std::string complete = WalkListing(board);
  constexpr rlim_t kLimit = 16384;
  ASSERT_GT(complete.size(), kLimit);
  struct rlimit saved = {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  const Outcome run = RunKorlex(board, {});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Message("ERROR:101 - Disk write error or Disk full ..."));
  EXPECT_EQ(run.listing, complete.substr(0, kLimit));
}

// Reads `path` (a named pipe) until its writer closes it, or `limit` bytes.
std::string ReadPipe(const std::string& path, size_t limit) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);  // waits for the writer
  if (fd < 0) return bytes;
  char chunk[4096];
  while (bytes.size() < limit) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// A listing into a named pipe reaches the pipe's reader whole; a reader
// that goes away early makes the run fail instead of wait for ever.
TEST(ListingMends, AListingIntoAPipeReachesItsReader) {
  Board board;
  board.entries = mkboard::GenerateEntries(4000, 5, &board.areas);
  board.Write();
  const std::string pipe = board.File("PIPE.BBS");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string complete = WalkListing(board);
  ASSERT_GT(complete.size(), size_t{1} << 17);  // more than a pipe holds

  std::string read;
  std::thread whole([&] { read = ReadPipe(pipe, complete.size() + 1); });
  Outcome run = RunKorlex(board, {"ALLFILES", "PIPE.BBS"}, {}, "NONE.BBS");
  whole.join();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read, complete);

  std::thread early([&] { read = ReadPipe(pipe, 10); });
  run = RunKorlex(board, {"ALLFILES", "PIPE.BBS"}, {}, "NONE.BBS");
  early.join();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Message("ERROR:101 - Disk write error or Disk full ..."));
}

// An area file read from a pipe gives its names as a file does.
TEST(ListingMends, AnAreaFileFromAPipeGivesItsNames) {
  Board board;
  board.entries = {{1, "ONE.ZIP", 10, DaysAgo(1), 0, "", "one"},
                   {2, "TWO.ZIP", 20, DaysAgo(1), 0, "", "two"}};
  board.Write();
  const std::string areas = test::ReadFileBytes(board.File("FILEAREA.DAT"));
  const std::string pipe = board.File("AREAS.DAT");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);  // waits for the run
    if (fd < 0) return;
    (void)!::write(fd, areas.data(), areas.size());
    ::close(fd);
  });
  const Outcome run = RunKorlex(board, {"ALLFILES", "FILES.BBS", "AREAS.DAT"});
  // Should the run not have opened the pipe, this lets the writer go.
  const int unblock = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (unblock >= 0) ::close(unblock);
  ExpectQuietListing(run, WalkListing(board));
}

// A run whose standard output and error are closed, on a system without
// /dev/null (a bare container or chroot; here a mount namespace with an
// empty /dev): the streams are held by a pipe's ends, so neither the echo
// nor a message is written into the journal, which takes the first free
// descriptor.
TEST(ListingMends, ClosedStreamsWithoutDevNullStayOutOfTheJournal) {
  // valgrind, which then starts the program, cannot start itself with its
  // standard error closed.
  if (test::UnderValgrind()) GTEST_SKIP() << "under valgrind";
  Board board;
  board.entries = mkboard::GenerateEntries(300, 5, &board.areas);
  board.Write();
  // Opened first: a board under /dev (a TMPDIR in /dev/shm) is hidden by
  // the empty /dev.
  const int board_dir = ::open(board.dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(board_dir, 0);
  const int code = test::ExitCodeOfChild(
      [&] {
        if (!test::TakeOwnMounts() ||
            ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
          return test::kChildSkipped;
        }
        if (::fchdir(board_dir) != 0) return 126;
        ::setenv("SOURCE_DATE_EPOCH", kSourceDateEpoch, 1);
        ::close_range(1, ~0U, 0);
        ::execl(KORLEX_BINARY, KORLEX_BINARY, "/V", nullptr);
        return 127;
      },
      60);
  ::close(board_dir);
  ASSERT_TRUE(code >= 0 && code < 128) << "the run ended with " << code;
  if (code == test::kChildSkipped) {
    GTEST_SKIP() << "no mount namespace of its own here";
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::ReadFileBytes(board.File("ALLFILES.DIA")),
            std::string(1, '\0'));
  EXPECT_EQ(test::ReadFileBytes(board.File("FILES.BBS")), WalkListing(board));
  // The next run finds the journal as the run before left it.
  ExpectQuietListing(RunKorlex(board, {}), WalkListing(board));
}

}  // namespace
}  // namespace korlex::listing_test
