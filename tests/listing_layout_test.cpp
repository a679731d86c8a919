// End-to-end: the look of the listing, its two formats and orders, the
// grouping by area and the echo on the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "tests/listing_fixture.h"

namespace korlex::listing_test {
namespace {

using mkboard::Entry;

// A small board with something for every rule of the layout: descriptions
// of every length, a name with trailing blanks, big and negative sizes,
// 1000 downloads, an area without a name record and an area name longer
// than 30 characters.
std::unique_ptr<Board> SampleBoard() {
  auto made = std::make_unique<Board>();
  Board& board = *made;
  board.areas = {"Utilities", "Games",
                 "Communications and terminal programs for DOS"};
  board.entries = {
      {2, "DOOM19S.ZIP", 2404730, DaysAgo(30), 1234, "",
       "Doom shareware 1.9, the whole first episode"},  // 43 characters
      {1, "PKZ204G.EXE", 202574, DaysAgo(1000), 57, "",
       "PKZIP 2.04g, the archiver everybody uses, with PKUNZIP and docs"},
      {1, "A.TXT", 1, DaysAgo(0), 0, "", "A"},
      {3, "TELIX.ZIP", 12345678, DaysAgo(4000), 5, "Modem",
       "Telix 3.51 terminal program with scripts, Zmodem and a dialer"},
      {2, "NOBLANKS.ZIP", -5, DaysAgo(2), 3, "",
       "0123456789012345678901234567890123456789012345678901234567890123"},
      {5, "ORPHAN.ZIP", 77, DaysAgo(9), 9, "", "In an area with no name"},
      {1, "B.TXT   ", 22, DaysAgo(5), 1, "", ""},
  };
  board.Write();
  return made;
}

// One entry, every byte written out by hand.
TEST(ListingLayout, OneEntryByteForByte) {
  Board board;
  board.areas = {"Utilities"};
  board.entries = {{1, "A.ZIP", 123, DaysAgo(0), 4, "", "Tiny"}};
  board.Write();
  const Outcome run = RunKorlex(board, {});
  const std::string top = "\xC9" + std::string(77, '\xCD') + "\xBB\r\n";
  const std::string bottom = "\xC8" + std::string(77, '\xCD') + "\xBC\r\n";
  const std::string expected =
      "\r\n" + top +
      "\xBA  KORLEX 2.0  -  File listing generator for bulletin-board file "
      "databases    \xBA\r\n"
      "\xBA" +
      std::string(77, '\xC4') +
      "\xBA\r\n"
      "\xBA  Lists the downloadable files of each file area in a plain-text "
      "file        \xBA\r\n"
      "\xBA  Files are grouped by file area; sizes are given in bytes"
      "                   \xBA\r\n"
      "\xCC" +
      std::string(77, '\xCD') +
      "\xB9\r\n"
      "\xBA Date of listing: 15-3 -2024" +
      std::string(49, ' ') + "\xBA\r\n" + bottom + "\r\n" + "\r\n" + top +
      "\xBA \xB0\xB0\xB1\xB1\xB2\xB2 AREA NO : 1        Area Name: Utilities"
      "                       \xB2\xB2\xB1\xB1\xB0\xB0 \xBA\r\n" +
      bottom + "\r\n" +
      "A.ZIP        123     15-03-24 [4  ] Tiny\r\n"
      "\r\n"
      "Area 1  contains 1     files   123        Bytes.\r\n"
      "\r\n"
      "\r\n"
      "Total Selected Files: 1        Bytes: 123\r\n"
      "\r\n";
  ExpectQuietListing(run, expected);
}

TEST(ListingLayout, FormatsAndOrders) {
  const auto made = SampleBoard();
  const Board& board = *made;
  struct Case {
    std::vector<std::string> args;
    Layout layout;
    int key;
  };
  const Case cases[] = {
      {{}, {}, 2},
      {{"/L1", "/F1", "/O1"}, {}, 2},
      {{"/L2"}, {.lines2 = true}, 2},
      {{"/F2"}, {.month_first = true}, 2},
      {{"/O2"}, {}, 3},
      {{"/l2", "/f2", "/o2"}, {.lines2 = true, .month_first = true}, 3},
      // The form 2 wins wherever it stands.
      {{"/F2", "/F1", "/L2", "/L1"}, {.lines2 = true, .month_first = true}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome run = RunKorlex(board, c.args);
    ExpectQuietListing(run, WalkListing(board, c.layout, c.key));
  }
}

TEST(ListingLayout, VerboseShowsTheSameLinesOnTheScreen) {
  const auto made = SampleBoard();
  const Board& board = *made;
  const Outcome run = RunKorlex(board, {"/V", "/L2"});
  const std::vector<std::string> lines =
      ListingLines(GroupsOf(board.Walk(2)), board.areas, {.lines2 = true});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.listing, FileBytes(lines));
  EXPECT_EQ(run.err, ScreenBytes(lines));
}

// On a terminal the screen is cleared only by a run that shows the
// listing on it; every run restores the normal text attribute.
TEST(ListingLayout, OnATerminalOnlyAVerboseRunClearsTheScreen) {
  const auto made = SampleBoard();
  const Board& board = *made;
  const std::vector<std::string> lines =
      ListingLines(GroupsOf(board.Walk(2)), board.areas, {});
  const struct {
    std::vector<std::string> args;
    std::string screen;
  } cases[] = {
      {{}, "\x1b[0m\x1b[0m"},
      {{"/V"}, "\x1b[H\x1b[2J" + ScreenBytes(lines) + "\x1b[0m\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const Outcome run = RunKorlexWithScreen(
        board, c.args, test::ProgramRun::ErrorStream::kTerminal);
    if (run.start_error == "no pseudo terminal") GTEST_SKIP() << "no terminal";
    ASSERT_EQ(run.start_error, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, c.screen);
    EXPECT_EQ(run.listing, FileBytes(lines));
  }
}

// Standard output and standard error on one stream: the screen's lines and
// the messages come in the order the run writes them.
TEST(ListingLayout, TheScreenAndTheMessagesKeepTheirOrderOnOneStream) {
  Board board;
  board.Write();
  const Outcome run = RunKorlexWithScreen(
      board, {"/V"}, test::ProgramRun::ErrorStream::kStandardOutput);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "ERROR: No records available in ALLFILES.DAT\n" +
                         Message("Program aborted - Isam Error : 0"));
  EXPECT_EQ(run.err, "");
}

// The listing is created readable and writable by all that the umask
// allows, like any file a program makes: a board whose group shares its
// files keeps the group's right to replace it. A listing that shows
// passwords (/S) or names one (/P) is not for other users to read: new, it
// is created for its owner alone; old, it loses the group's and others'
// read bits.
TEST(ListingLayout, TheListingTakesTheModeTheUmaskLeaves) {
  Board board;
  board.entries = {{1, "ONE.ZIP", 10, DaysAgo(3), 1, "SECRET", "the first"}};
  board.Write();
  const struct {
    std::vector<std::string> args;
    mode_t mask;
    int old_mode;  // -1: no listing before the run
    mode_t mode;
  } cases[] = {
      {{}, 002, -1, 0664},
      {{}, 022, -1, 0644},
      {{}, 077, -1, 0600},
      {{}, 022, 0664, 0664},
      {{"/P::"}, 022, -1, 0644},
      {{"/S"}, 002, -1, 0600},
      {{"/S"}, 077, -1, 0600},
      {{"/S"}, 022, 0664, 0620},
      {{"/P::SECRET"}, 022, -1, 0600},
      {{"/P::SECRET"}, 022, 0644, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " umask " +
                 std::to_string(c.mask) + " old " + std::to_string(c.old_mode));
    const std::string listing = board.File("FILES.BBS");
    ASSERT_TRUE(unlink(listing.c_str()) == 0 || errno == ENOENT);
    if (c.old_mode >= 0) {
      ASSERT_TRUE(test::WriteFileBytes(listing, "old"));
      ASSERT_EQ(chmod(listing.c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    const mode_t saved = umask(c.mask);
    const Outcome run = RunKorlex(board, c.args);
    umask(saved);
    EXPECT_EQ(run.exit_code, 0);
    struct stat st = {};
    ASSERT_EQ(stat(listing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
}

// A listing with passwords written to a device (here a terminal, through a
// link) leaves the device's mode as it was.
TEST(ListingLayout, APrivateListingLeavesADevicesModeAlone) {
  Board board;
  board.entries = {{1, "ONE.ZIP", 10, DaysAgo(3), 1, "SECRET", "the first"}};
  board.Write();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  char name[128];
  ASSERT_TRUE(grantpt(master) == 0 && unlockpt(master) == 0 &&
              ptsname_r(master, name, sizeof name) == 0);
  // Open to its group, as terminals often are.
  ASSERT_EQ(chmod(name, 0620), 0);
  struct stat before = {};
  ASSERT_EQ(stat(name, &before), 0);
  ASSERT_EQ(symlink(name, board.File("OUT.BBS").c_str()), 0);
  // (The outcome's copy of the listing is of a file that is not there:
  // a read of the terminal would wait.)
  const Outcome run =
      RunKorlex(board, {"ALLFILES", "OUT.BBS", "/S"}, {}, "NOT-READ.BBS");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  struct stat after = {};
  ASSERT_EQ(stat(name, &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  close(master);
}

TEST(ListingLayout, AnAreaSplitInTheWalkGetsAHeaderForEachRun) {
  Board board;
  // Index 2 by file name alone: the areas interleave.
  board.plan.indexes[1].key = [](const Entry& e) { return e.name; };
  board.entries = {
      {1, "A.ZIP", 10, DaysAgo(1), 0, "", "first of area 1"},
      {1, "B.ZIP", 20, DaysAgo(1), 0, "", "second of area 1"},
      {2, "C.ZIP", 30, DaysAgo(1), 0, "", "the one of area 2"},
      {1, "D.ZIP", 40, DaysAgo(1), 0, "", "third of area 1"},
  };
  board.Write();
  const std::vector<Group> groups = GroupsOf(board.Walk(2));
  ASSERT_EQ(groups.size(), 3u);
  const Outcome run = RunKorlex(board, {});
  ExpectQuietListing(run, FileBytes(ListingLines(groups, board.areas, {})));
}

}  // namespace
}  // namespace korlex::listing_test
