// End-to-end: a pending journal beside the board is applied when korlex
// opens the database, before the listing is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/listing_fixture.h"
#include "tools/mkboard/journal.h"

namespace korlex::listing_test {
namespace {

using mkboard::Entry;

// Four entries in two areas; index 2 (area + name, K = 15) is one leaf,
// page 1. Records are numbered 1 to 4 in entry order.
void FillBoard(Board& board) {
  board.areas = {"Utilities", "Games"};
  board.entries = {
      {1, "PKZ204G.EXE", 202574, DaysAgo(100), 57, "", "PKZIP 2.04g"},
      {2, "DOOM19S.ZIP", 2404730, DaysAgo(30), 12, "", "Doom shareware"},
      {1, "ARJ241.EXE", 250000, DaysAgo(400), 3, "", "ARJ archiver"},
      {2, "WOLF3D.ZIP", 700000, DaysAgo(900), 99, "", "Wolfenstein 3D"},
  };
  board.Write();
}

// The journal's page for index 2: the leaf without the entry at
// `dropped` (an index into board.entries).
std::string LeafWithout(const Board& board, size_t dropped) {
  std::vector<mkboard::RawItem> items;
  for (const Entry& e : board.Walk(2)) {
    size_t i = 0;
    while (board.entries[i].name != e.name) ++i;
    if (i == dropped) continue;
    items.push_back(mkboard::Item(static_cast<int32_t>(i + 1), 0,
                                  mkboard::StandardKey(2, e)));
  }
  mkboard::JournalBuilder journal;
  journal.Page(2, 1, 0, items, 15).End();
  return journal.bytes();
}

TEST(JournalEndToEnd, PendingJournalChangesTheListingOfTheSameRun) {
  Board board;
  FillBoard(board);
  const std::vector<Entry> before = board.Walk(2);
  ASSERT_TRUE(test::WriteFileBytes(board.File("ALLFILES.DIA"),
                                   LeafWithout(board, 1)));  // DOOM19S.ZIP
  const Outcome run = RunKorlex(board, {});
  std::vector<Entry> walk;
  for (const Entry& e : before) {
    if (e.name != "DOOM19S.ZIP") walk.push_back(e);
  }
  ASSERT_EQ(walk.size(), 3u);
  ExpectQuietListing(run,
                     FileBytes(ListingLines(GroupsOf(walk), board.areas, {})));
  EXPECT_EQ(test::ReadFileBytes(board.File("ALLFILES.DIA")).size(), 1u);

  // The change is in the index file now: the next run lists the same.
  const Outcome again = RunKorlex(board, {});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.listing, run.listing);
}

TEST(JournalEndToEnd, MalformedJournalEndsTheRunAndStays) {
  Board board;
  FillBoard(board);
  mkboard::JournalBuilder journal;
  journal.Type(63).End();
  ASSERT_TRUE(
      test::WriteFileBytes(board.File("ALLFILES.DIA"), journal.bytes()));
  const Outcome run = RunKorlex(board, {});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Message("Program aborted :IsamError = 10180 "));
  EXPECT_FALSE(run.listing_exists);
  EXPECT_EQ(test::ReadFileBytes(board.File("ALLFILES.DIA")), journal.bytes());
}

// A journal kept elsewhere through a link: a failed open leaves the link
// as it was, and deletes only the journal that it created at its end.
TEST(JournalEndToEnd, AFailedOpenKeepsTheJournalsLink) {
  Board board;
  FillBoard(board);
  const std::string link = board.File("ALLFILES.DIA");
  ::unlink(link.c_str());
  ASSERT_EQ(::mkdir(board.File("JOURNALS").c_str(), 0700), 0);
  const std::string target = board.File("JOURNALS/ALLFILES.DIA");
  ASSERT_EQ(
      ::rename(board.File("ALLFILES.IX").c_str(), board.File("IX.BAK").c_str()),
      0);
  struct stat st;
  // A link to a folder that is not there (its disk is missing): the journal
  // cannot be created.
  ASSERT_EQ(::symlink("NODISK/ALLFILES.DIA", link.c_str()), 0);
  Outcome run = RunKorlex(board, {});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Message("Program aborted :IsamError = 10140 "));
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(run.listing_exists);
  EXPECT_EQ(::lstat(link.c_str(), &st), 0);
  // A link to a journal still to be made: the open makes it there, then
  // fails (no index file) and deletes it again.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink("JOURNALS/ALLFILES.DIA", link.c_str()), 0);
  run = RunKorlex(board, {});
  EXPECT_EQ(run.out, Message("Program Aborted - Index file defective !!!."));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_NE(::stat(target.c_str(), &st), 0);
}

// A journal that another program deletes between its creation and its open
// is created again, and the run lists the board; one that vanishes every
// time ends the run instead of keeping it going for ever, and the journal
// the run created last is deleted again.
TEST(JournalEndToEnd, AJournalThatVanishesAfterItsCreationIsCreatedAgain) {
  Board board;
  FillBoard(board);
  const std::string journal = board.File("ALLFILES.DIA");
  ::unlink(journal.c_str());
  Outcome run = RunFaulty(board, {}, "open:2:ENOENT@ALLFILES.DIA");
  ExpectQuietListing(run, WalkListing(board));
  EXPECT_EQ(test::ReadFileBytes(journal), std::string(1, '\0'));

  ASSERT_EQ(::unlink(journal.c_str()), 0);
  ASSERT_EQ(::unlink(board.File("FILES.BBS").c_str()), 0);
  run = RunFaulty(board, {}, "open:2+:ENOENT@ALLFILES.DIA");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Message("Program Aborted - Data file does not exist !!!"));
  EXPECT_FALSE(run.listing_exists);
  struct stat st;
  EXPECT_NE(::stat(journal.c_str(), &st), 0);
}

// A run that made the journal and is then refused the journal, the data
// file or the index because another run holds it leaves the journal to that
// run: it stays, also when the other run has ended before this one unwinds,
// and when that run had already let the journal go while it still held the
// data and index files. Here the refusals are injected, and no other run
// holds anything at the end. A refused index file reads as a defective one.
TEST(JournalEndToEnd, AJournalHeldByAnotherRunIsNotDeletedByTheOneRefused) {
  const struct {
    const char* fault;
    const char* message;
  } cases[] = {
      {"open:2:EWOULDBLOCK@ALLFILES.DIA",
       "Program aborted :IsamError = 10140 "},
      {"open:1:EWOULDBLOCK@ALLFILES.DAT",
       "Program aborted :IsamError = 10140 "},
      {"open:1:EWOULDBLOCK@ALLFILES.IX",
       "Program Aborted - Index file defective !!!."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Board board;
    FillBoard(board);
    const std::string journal = board.File("ALLFILES.DIA");
    ::unlink(journal.c_str());
    const Outcome run = RunFaulty(board, {}, c.fault);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, Message(c.message));
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.listing_exists);
    EXPECT_EQ(test::ReadFileBytes(journal), std::string(1, '\0'));
  }
}

// Two runs started together on a board without a journal both create it;
// the one whose open is then refused (the other holds the journal or the
// database's files) must not delete it. Each run lists the board whole or
// is refused; the journal stays, one byte. The runs race, so the pairs are
// many.
TEST(JournalEndToEnd, TwoRunsStartedTogetherKeepTheJournal) {
  Board board;
  FillBoard(board);
  const std::string complete = RunKorlex(board, {}).listing;
  const std::string journal = board.File("ALLFILES.DIA");
  for (int pair = 0; pair < 40; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    ASSERT_EQ(::unlink(journal.c_str()), 0);
    Outcome first, second;
    std::thread other([&] {
      first = RunKorlex(board, {"ALLFILES", "A.BBS"}, {}, "A.BBS");
    });
    second = RunKorlex(board, {"ALLFILES", "B.BBS"}, {}, "B.BBS");
    other.join();
    for (const Outcome* run : {&first, &second}) {
      if (run->exit_code == 0) {
        EXPECT_EQ(run->listing, complete);
      } else {
        EXPECT_EQ(run->exit_code, 1);
        EXPECT_EQ(run->out, Message("Program aborted :IsamError = 10140 "));
      }
    }
    EXPECT_EQ(test::ReadFileBytes(journal).size(), 1u);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace korlex::listing_test
