// End-to-end: every way the run can fail, with its message on standard
// output, what the screen shows, the exit code and what is left of the
// listing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/listing_fixture.h"

namespace korlex::listing_test {
namespace {

using mkboard::Entry;

std::vector<Entry> SomeEntries() {
  return {
      {1, "ONE.ZIP", 10, DaysAgo(3), 1, "", "the first"},
      {2, "TWO.ZIP", 20, DaysAgo(4), 2, "", "the second"},
      {2, "THREE.ZIP", 30, DaysAgo(5), 3, "", "the third"},
  };
}

// What is left of the listing: nothing, an empty file, the header alone, a
// beginning of the complete listing (cut where the run failed), all of it.
enum class Listing { kNone, kEmpty, kHeaderOnly, kPartial, kComplete };

struct Case {
  std::string name;
  // Changes the board description before it is written...
  std::function<void(Board&)> describe;
  // ...and the files after.
  std::function<void(Board&)> damage;
  std::vector<std::string> args;
  std::string faults;  // run korlex_faulty with these when not empty
  std::vector<std::pair<std::string, std::string>> env;
  std::string out;
  std::string err;
  int exit_code;
  Listing listing;
};

void Remove(const Board& board, const std::string& name) {
  ASSERT_EQ(unlink(board.File(name).c_str()), 0) << name;
}

// Puts a named pipe where the file was.
void ReplaceByPipe(const Board& board, const std::string& name) {
  Remove(board, name);
  ASSERT_EQ(mkfifo(board.File(name).c_str(), 0600), 0) << name;
}

TEST(ListingFailures, EveryMessageOfTheFailureTable) {
  const auto none = [](Board&) {};
  const std::string kGDay[] = {
      "G'Day mate, who knows what caused the error!   ERROR: 31",
      "This program has been stressed out. If this problem persists",
      "please report it to the system operator of your board.",
  };
  const Case cases[] = {
      {"data file missing",
       none,
       [](Board& b) { Remove(b, "ALLFILES.DAT"); },
       {},
       "",
       {},
       Message("Program Aborted - Data file does not exist !!!"),
       "",
       1,
       Listing::kNone},
      {"index file missing",
       none,
       [](Board& b) { Remove(b, "ALLFILES.IX"); },
       {},
       "",
       {},
       Message("Program Aborted - Index file defective !!!."),
       "",
       1,
       Listing::kNone},
      // A pipe cannot be a database file (its reads would wait for ever).
      {"data file a pipe",
       none,
       [](Board& b) { ReplaceByPipe(b, "ALLFILES.DAT"); },
       {},
       "",
       {},
       Message("Program aborted :IsamError = 10140 "),
       "",
       1,
       Listing::kNone},
      {"index file a pipe",
       none,
       [](Board& b) { ReplaceByPipe(b, "ALLFILES.IX"); },
       {},
       "",
       {},
       Message("Program Aborted - Index file defective !!!."),
       "",
       1,
       Listing::kNone},
      {"index marked defective",
       [](Board& b) { b.plan.defective = 1; },
       none,
       {},
       "",
       {},
       Message("Program Aborted - Index file defective !!!."),
       "",
       1,
       Listing::kNone},
      {"more than ten keys",
       [](Board& b) { b.plan.header_index_count = 11; },
       none,
       {},
       "",
       {},
       Message("Program aborted :IsamError = 10060 "),
       "",
       1,
       Listing::kNone},
      {"engine cannot start",
       none,
       none,
       {},
       "-",
       {{"KORLEX_HEAP_FAIL", "1+"}},
       Message("Program aborted - Error No :10000"),
       "",
       1,
       Listing::kNone},
      {"listing in a missing directory",
       none,
       none,
       {"ALLFILES", "NODIR/FILES.BBS"},
       "",
       {},
       Message("ERROR:3 - Invalid path specified or Drive not ready ..."),
       "",
       1,
       Listing::kNone},
      {"area file missing",
       none,
       [](Board& b) { Remove(b, "FILEAREA.DAT"); },
       {},
       "",
       {},
       Message("ERROR:2 - Cannot find database file or invalid filename ..."),
       "",
       1,
       Listing::kEmpty},
      // A symbolic link to itself cannot be opened (ELOOP): a code outside
      // the table.
      {"code outside the table",
       none,
       [](Board& b) {
         Remove(b, "FILEAREA.DAT");
         ASSERT_EQ(symlink("FILEAREA.DAT", b.File("FILEAREA.DAT").c_str()), 0);
       },
       {},
       "",
       {},
       Messages({kGDay[0], kGDay[1], kGDay[2]}),
       "",
       1,
       Listing::kEmpty},
      {"area file of 304 bytes",
       [](Board& b) { b.areas = {"Utilities"}; },
       [](Board& b) {
         ASSERT_EQ(mkboard::PatchFile(b.File("FILEAREA.DAT"), 303, "x"), "");
       },
       {},
       "",
       {},
       Message("ERROR:100 - Disk read error ..."),
       "",
       1,
       Listing::kEmpty},
      {"no records",
       [](Board& b) { b.entries.clear(); },
       none,
       {"/V"},
       "",
       {},
       Message("Program aborted - Isam Error : 0"),
       "ERROR: No records available in ALLFILES.DAT\n",
       1,
       Listing::kEmpty},
      {"empty index",
       [](Board& b) { b.plan.indexes[1].empty = true; },
       none,
       {},
       "",
       {},
       Message("Program aborted - Isam Error : 10250"),
       "",
       1,
       Listing::kHeaderOnly},
      // Index 2 does not exist: the pass fails before the header.
      {"a single key",
       [](Board& b) { b.plan.indexes.resize(1); },
       none,
       {},
       "",
       {},
       Message("Program aborted - Isam Error : 10164"),
       "",
       1,
       Listing::kEmpty},
      {"three keys",
       [](Board& b) { b.plan.indexes.resize(3); },
       none,
       {"/O2"},
       "",
       {},
       "",
       "",
       0,
       Listing::kComplete},
      // The data file's first reads belong to the open; from the fourth on
      // the pass reads records.
      {"drive not ready during the pass",
       none,
       none,
       {},
       "read:4+:ENOMEDIUM@ALLFILES.DAT",
       {},
       Messages({"A file lock prevents access - Aborted",
                 "Program aborted - Isam Error : 10110"}),
       "",
       1,
       Listing::kPartial},
      {"closing the database fails",
       none,
       none,
       {},
       "close:1:EIO@ALLFILES.DAT",
       {},
       Message("WARNING: Data may be corrupt - Error :10160"),
       "",
       0,
       Listing::kComplete},
      {"listing on a read-only disk",
       none,
       none,
       {},
       "write:1:EROFS@FILES.BBS",
       {},
       Message("ERROR:150 - Drive write protected ..."),
       "",
       1,
       Listing::kEmpty},
      // The area file is only read: a failed close of it loses nothing.
      {"closing the area file fails",
       none,
       none,
       {},
       "close:1:EIO@FILEAREA.DAT",
       {},
       "",
       "",
       0,
       Listing::kComplete},
      {"closing the listing fails",
       none,
       none,
       {},
       "close:1:EIO@FILES.BBS",
       {},
       Message("ERROR:101 - Disk write error or Disk full ..."),
       "",
       1,
       Listing::kComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.entries = SomeEntries();
    c.describe(board);
    board.Write();
    c.damage(board);
    const Outcome run =
        c.faults.empty()
            ? RunKorlex(board, c.args, c.env)
            : RunFaulty(board, c.args, c.faults == "-" ? "" : c.faults, c.env);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, c.exit_code);
    switch (c.listing) {
      case Listing::kNone:
        EXPECT_FALSE(run.listing_exists);
        break;
      case Listing::kEmpty:
        EXPECT_TRUE(run.listing_exists);
        EXPECT_EQ(run.listing, "");
        break;
      case Listing::kHeaderOnly:
        EXPECT_EQ(run.listing, FileBytes(HeaderLines()));
        break;
      case Listing::kPartial:
      case Listing::kComplete: {
        const int key = c.args == std::vector<std::string>{"/O2"} ? 3 : 2;
        const std::string complete = WalkListing(board, {}, key);
        if (c.listing == Listing::kComplete) {
          EXPECT_EQ(run.listing, complete);
        } else {
          EXPECT_LT(run.listing.size(), complete.size());
          EXPECT_EQ(run.listing, complete.substr(0, run.listing.size()));
        }
        break;
      }
    }
  }
}

// With the screen echo, a read that fails shows nothing past it on the
// screen: neither the area file's length, read when it holds no name, nor
// the heading's end, found by its second read, lets the run go on to the
// listing's header.
TEST(ListingFailures, AFailedReadShowsNothingPastItOnTheScreen) {
  const struct {
    const char* name;
    std::function<void(Board&)> damage;
    std::vector<std::string> args;
    std::string faults;
    std::string err;
    std::string listing;
  } cases[] = {
      {"the length of an empty area file",
       [](Board& b) {
         ASSERT_TRUE(test::WriteFileBytes(b.File("FILEAREA.DAT"), ""));
       },
       {"/V"},
       "read:1:EIO@FILEAREA.DAT",
       "",
       ""},
      {"the end of the heading",
       [](Board& b) {
         ASSERT_TRUE(test::WriteFileBytes(b.File("HEAD.TXT"),
                                          "Our files\r\nUpdated daily\r\n"));
       },
       {"/V", "/HHEAD.TXT"},
       "read:2:EIO@HEAD.TXT",
       "Our files\nUpdated daily\n",
       "Our files\r\nUpdated daily\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.entries = SomeEntries();
    board.Write();
    c.damage(board);
    const Outcome run = RunFaulty(board, c.args, c.faults);
    EXPECT_EQ(run.out, Message("ERROR:100 - Disk read error ..."));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.listing, c.listing);
  }
}

// At the index's end the walk steps round to the first key and reads that
// entry's record once more, so the engine is left in good order: a failure
// of that last read ends the run with its message, after every entry was
// written and shown, before the last area's summary.
TEST(ListingFailures, TheReadAfterTheIndexsEndIsChecked) {
  Board board;
  board.entries = SomeEntries();
  board.Write();
  const Outcome clean =
      RunFaulty(board, {}, "", {{"KORLEX_FAULT_LOG", board.File("calls.log")}});
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  const int64_t reads =
      test::CallCount(test::ReadFileBytes(board.File("calls.log")), "read");
  const Outcome run =
      RunFaulty(board, {"/V"}, "read:" + std::to_string(reads) + ":EIO");
  EXPECT_EQ(run.out, Message("Program aborted - Isam Error : 10140"));
  EXPECT_EQ(run.exit_code, 1);
  const size_t summary = ExpectListingEndsBefore(run.listing, clean.listing,
                                                 "\r\nArea 2  contains");
  ASSERT_NE(summary, std::string::npos);
  std::string screen;
  for (size_t at = 0; at < summary;) {
    const size_t end = clean.listing.find("\r\n", at);
    screen += Utf8(clean.listing.substr(at, end - at)) + "\n";
    at = end + 2;
  }
  EXPECT_TRUE(
      screen.ends_with("TWO.ZIP      20      11-03-24 [2  ] the "
                       "second\n"));
  EXPECT_EQ(run.err, screen);
}

// The heading's bytes for `size` bytes of listing: lines of at most 80
// characters, each ended by CR LF (size >= 2).
std::string HeadingOfSize(size_t size) {
  std::string heading;
  while (size > 0) {
    const size_t piece = size <= 82 ? size : (size - 82 >= 2 ? 82 : 80);
    heading += std::string(piece - 2, 'x') + "\r\n";
    size -= piece;
  }
  return heading;
}

// The bytes of the first write to the listing: what a run whose second
// write fails leaves in it.
std::string FirstWrite(const Board& board,
                       const std::vector<std::string>& args) {
  return RunFaulty(board, args, "write:2:EIO@FILES.BBS").listing;
}

// A summary is written to the listing before it goes to the screen: when
// the listing's write fails inside it, the screen ends with the entries
// before it. A heading of the right length puts the end of the first write
// inside a summary line.
TEST(ListingFailures, ASummaryWhoseWriteFailsIsNotShown) {
  Board board;
  board.entries = mkboard::GenerateEntries(6000, 3, &board.areas);
  board.Write();
  const std::vector<std::string> plain = {"/V"};
  const size_t first_write = FirstWrite(board, plain).size();
  const std::string listing = RunKorlex(board, plain).listing;
  ASSERT_GT(listing.size(), first_write + 65536);
  // The last summary line that begins before the first write ends, with
  // room for a heading line before the end.
  const size_t summary = listing.rfind("\r\nArea ", first_write - 9);
  ASSERT_NE(summary, std::string::npos);
  const size_t line = summary + 2;
  const size_t line_end = listing.find("\r\n", line);
  const std::string text = listing.substr(line, line_end - line);
  ASSERT_NE(text.find(" contains "), std::string::npos) << text;

  // Moved on by the heading, the line holds the first write's end.
  const size_t shift = first_write - line - 5;
  ASSERT_GE(shift, 2u);
  ASSERT_TRUE(
      test::WriteFileBytes(board.File("HEAD.TXT"), HeadingOfSize(shift)));
  const std::vector<std::string> args = {"/V", "/HHEAD.TXT"};
  const std::string written = FirstWrite(board, args);
  ASSERT_EQ(written.size(), first_write);
  ASSERT_EQ(written.substr(written.size() - 5), text.substr(0, 5));

  const Outcome clean = RunKorlex(board, args);
  ASSERT_EQ(clean.exit_code, 0);
  const size_t shown = clean.err.find("\n\n" + text + "\n");
  ASSERT_NE(shown, std::string::npos);
  const Outcome run = RunFaulty(board, args, "write:1:EIO@FILES.BBS");
  EXPECT_EQ(run.out, Message("ERROR:101 - Disk write error or Disk full ..."));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err == clean.err.substr(0, shown + 1))
      << "the screen shows " << run.err.size() << " bytes, not " << shown + 1;
}

// The totals line goes to the screen before the listing gets it: when the
// listing's write fails inside the totals, the screen still ends with the
// totals line. A heading of the right length puts the end of the first
// write there.
TEST(ListingFailures, TheTotalsAreShownBeforeTheirWrite) {
  Board board;
  board.entries = mkboard::GenerateEntries(2000, 5, &board.areas);
  board.Write();
  const std::vector<std::string> args = {"/V", "/HHEAD.TXT"};
  ASSERT_TRUE(
      test::WriteFileBytes(board.File("HEAD.TXT"), HeadingOfSize(300000)));
  const size_t first_write = FirstWrite(board, args).size();
  ASSERT_TRUE(test::WriteFileBytes(board.File("HEAD.TXT"), HeadingOfSize(2)));
  const std::string listing = RunKorlex(board, args).listing;
  ASSERT_LT(listing.size() + 1000, first_write);
  // The listing ends with an empty line, the totals line and an empty line;
  // the first write is to end 5 bytes into the totals line.
  const size_t totals = listing.rfind("\r\nTotal Selected Files: ");
  ASSERT_NE(totals, std::string::npos);
  const std::string totals_line =
      listing.substr(totals + 2, listing.find("\r\n", totals + 2) - totals - 2);
  const size_t shift = first_write - (totals + 2 + 5);
  ASSERT_TRUE(
      test::WriteFileBytes(board.File("HEAD.TXT"), HeadingOfSize(2 + shift)));
  const std::string written = FirstWrite(board, args);
  ASSERT_EQ(written.size(), first_write);
  ASSERT_TRUE(written.ends_with("\r\nTotal"))
      << written.substr(written.size() - 20);

  const Outcome clean = RunKorlex(board, args);
  ASSERT_EQ(clean.exit_code, 0);
  ASSERT_TRUE(clean.err.ends_with("\n" + totals_line + "\n"));
  const Outcome run = RunFaulty(board, args, "write:1:EIO@FILES.BBS");
  EXPECT_EQ(run.out, Message("ERROR:101 - Disk write error or Disk full ..."));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err == clean.err) << "the screen shows " << run.err.size()
                                    << " bytes, not " << clean.err.size();
}

// The listing is never written over a file the run reads, whatever the
// letter case of its name.
TEST(ListingFailures, TheListingNeverReplacesAnInputFile) {
  struct InputCase {
    std::vector<std::string> args;
    std::string input;
  };
  const InputCase cases[] = {
      {{"ALLFILES", "ALLFILES.DAT"}, "ALLFILES.DAT"},
      {{"ALLFILES", "allfiles.ix"}, "ALLFILES.IX"},
      {{"ALLFILES", "ALLFILES.DIA"}, "ALLFILES.DIA"},
      {{"ALLFILES", "FILEAREA.DAT"}, "FILEAREA.DAT"},
      {{"ALLFILES", "./Filearea.dat", "FILEAREA.DAT"}, "FILEAREA.DAT"},
      {{"ALLFILES", "HEAD.TXT", "/HHEAD.TXT"}, "HEAD.TXT"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Board board;
    board.entries = SomeEntries();
    board.Write();
    ASSERT_TRUE(test::WriteFileBytes(board.File("HEAD.TXT"), "heading\r\n"));
    ASSERT_TRUE(
        test::WriteFileBytes(board.File("ALLFILES.DIA"), std::string(1, '\0')));
    const std::string before = test::ReadFileBytes(board.File(c.input));
    const Outcome run = RunKorlex(board, c.args);
    EXPECT_EQ(run.out,
              Message("ERROR:5 - File access denied - Directory is full or "
                      "file is read only ..."));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(test::ReadFileBytes(board.File(c.input)), before);
    EXPECT_FALSE(before.empty());
  }
}

// Nor is the listing read as an area or heading file that did not exist
// before the run: created, the listing is that file, and the run ends as
// above instead of listing without area names or heading.
TEST(ListingFailures, TheListingIsNotReadAsAnInputItCreated) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ALLFILES", "NEW.BBS", "NEW.BBS"},
        std::vector<std::string>{"ALLFILES", "NEW.BBS", "new.bbs"},
        std::vector<std::string>{"ALLFILES", "NEW.BBS", "/HNEW.BBS"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Board board;
    board.entries = SomeEntries();
    board.Write();
    const Outcome run = RunKorlex(board, args, {}, "NEW.BBS");
    EXPECT_EQ(run.out,
              Message("ERROR:5 - File access denied - Directory is full or "
                      "file is read only ..."));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.listing, "");
  }
}

// A run the system gives too little memory (an address-space limit) ends
// with "korlex: out of memory" on the screen and exit code 1, wherever the
// memory ran out: never an abort. Limits from below where the program can
// start up to where it runs whole, and from there on every run is whole:
// the writer's thread and the mappings of the database's files (large
// enough here to be filled by a thread of their own) are done without, or
// given up, where there is no room for them. Where the
// limit falls at the start depends on the build and on the size of the
// environment: the kernel may refuse or kill the start (only below every
// limit the program itself ran at), and the system's loader may fail with
// exit code 127, which the program never uses (only below the first limit
// the program ran whole at).
TEST(ListingFailures, TooLittleMemoryEndsTheRunWithItsMessage) {
#ifdef KORLEX_PLAIN_HEAP
  GTEST_SKIP() << "a memory checker's allocator and address space";
#endif
  Board board;
  board.entries = mkboard::GenerateEntries(27000, 7, &board.areas);
  board.Write();
  constexpr uint64_t kStep = 256 << 10;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/V", "/A3650"}}) {
    SCOPED_TRACE(args.empty() ? "no switch" : "/V /A3650");
    const Outcome whole = RunKorlex(board, args);
    ASSERT_EQ(whole.exit_code, 0);
    int program_ends = 0;
    int out_of_memory = 0;
    bool complete_seen = false;  // from then on every run is whole
    for (uint64_t limit = 1 << 20; limit <= (uint64_t{40} << 20);
         limit += kStep) {
      SCOPED_TRACE(std::to_string(limit >> 10) + " KiB");
      ::unlink(board.File("FILES.BBS").c_str());  // left by the run before
      const Outcome run = RunKorlexWithin(board, args, limit);
      if (!run.start_error.empty() || run.term_signal != 0) {
        // The kernel's start of the program.
        EXPECT_EQ(program_ends, 0);
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_FALSE(run.listing_exists);
        continue;
      }
      if (run.exit_code == 127) {
        EXPECT_FALSE(complete_seen);
        EXPECT_EQ(run.out, "");
        continue;  // the system's loader, before the program runs
      }
      ++program_ends;
      if (run.exit_code == 1 && !complete_seen) {
        EXPECT_EQ(run.err, "korlex: out of memory\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.listing, whole.listing.substr(0, run.listing.size()));
        ++out_of_memory;
      } else {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, whole.out);
        EXPECT_EQ(run.err, whole.err);
        EXPECT_EQ(run.listing, whole.listing);
        complete_seen = true;
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(out_of_memory, 0);
    EXPECT_TRUE(complete_seen);
  }
}

}  // namespace
}  // namespace korlex::listing_test
