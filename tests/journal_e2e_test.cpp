// End-to-end: a pending journal beside the board is applied when korlex
// opens the database, before the listing is written.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace korlex::listing_test
