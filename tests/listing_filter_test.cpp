// End-to-end: every filter and its boundaries, the description lines they
// put in the header, and the areas they leave out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/listing_fixture.h"

namespace korlex::listing_test {
namespace {

using mkboard::Entry;

// The inverse of DaysAgo. The difference is signed, so an entry dated tomorrow has age -1 and
// passes the "at most n days" predicates below.
int Age(const Entry& e) { return kTodayUpload - e.upload_day; }

// Ages (days before today, negative: after today), downloads and passwords
// around every boundary. Area 2 holds only entries that most filters drop;
// area 3, the last in the walk, holds entries that most filters keep.
std::unique_ptr<Board> FilterBoard() {
  auto made = std::make_unique<Board>();
  Board& board = *made;
  // Each size is used once, so the byte sums depend on which entries were kept, not only on how
  // many. The count 65535 checks that the largest 16-bit value still passes /D5.
  board.entries = {
      {1, "TODAY.ZIP", 100, DaysAgo(0), 0, "", "uploaded today"},
      {1, "FUTURE.ZIP", 200, DaysAgo(-1), 4, "", "dated tomorrow"},
      {1, "YESTERDY.ZIP", 300, DaysAgo(1), 5, "secret", "yesterday"},
      {1, "SIX.ZIP", 400, DaysAgo(6), 1, "", "six days ago"},
      {1, "SEVEN.ZIP", 500, DaysAgo(7), 6, "SeCrEt", "seven days ago"},
      {1, "EIGHT.ZIP", 600, DaysAgo(8), 1000, "other", "eight days ago"},
      {2, "OLD1.ZIP", 700, DaysAgo(3000), 0, "", "old and never fetched"},
      {2, "OLD2.ZIP", 800, DaysAgo(3001), 1, "", "old, fetched once"},
      {3, "LAST1.ZIP", 900, DaysAgo(0), 65535, "SECRET", "last area, first"},
      {3, "LAST2.ZIP", 1000, DaysAgo(7), 5, "x", "last area, second"},
      {3, "LAST3.ZIP", 1100, DaysAgo(-30), 0, "", "last area, third"},
  };
  board.Write();
  return made;
}

// One run: its switches, the header lines they must produce and a predicate for the entries that
// must remain. Each lambda has its own type, hence the std::function.
struct Case {
  std::vector<std::string> args;
  std::vector<std::string> descriptions;  // slots 1 to 5 in order
  std::function<bool(const Entry&)> keep;
  Layout layout = {};
};

TEST(ListingFilters, EveryFilterAndItsBoundaries) {
  const auto made = FilterBoard();
  const Board& board = *made;
  const auto all = [](const Entry&) { return true; };
  // The /A dates are worked out from today, 15-03-24. /A7 names 08-03-24, a day that is itself
  // selected; /A-7 names 09-03-24, the first day left out, so "before" still takes in age 7. A
  // negative /D turns the comparison round: /D-5 keeps counts under 5 and /D-1 keeps 0 alone,
  // while the header still prints >= with the signed number.
  const Case cases[] = {
      {{"/A0"},
       {"Files uploaded since : 15-03-24"},
       [](const Entry& e) { return Age(e) <= 0; }},
      {{"/A"},
       {"Files uploaded since : 15-03-24"},
       [](const Entry& e) { return Age(e) <= 0; }},
      {{"/A7"},
       {"Files uploaded since : 08-03-24"},
       [](const Entry& e) { return Age(e) <= 7; }},
      {{"/A7", "/F2"},
       {"Files uploaded since : 03-08-24"},
       [](const Entry& e) { return Age(e) <= 7; },
       {.month_first = true}},
      {{"/A-7"},
       {"Files uploaded before : 09-03-24"},
       [](const Entry& e) { return Age(e) >= 7; }},
      {{"/D0"}, {"Files downloaded >= 0 times"}, all},
      {{"/D5"},
       {"Files downloaded >= 5 times"},
       [](const Entry& e) { return e.downloads >= 5; }},
      {{"/D-1"},
       {"Files downloaded >= -1 times"},
       [](const Entry& e) { return e.downloads == 0; }},
      {{"/D-5"},
       {"Files downloaded >= -5 times"},
       [](const Entry& e) { return e.downloads < 5; }},
      {{"/S"},
       {"All files protected by a password "},
       [](const Entry& e) { return !e.password.empty(); },
       {.protected_only = true}},
      {{"/S", "/L2"},
       {"All files protected by a password "},
       [](const Entry& e) { return !e.password.empty(); },
       {.lines2 = true, .protected_only = true}},
      {{"/P::secret"},
       {"Files protected by a password SECRET"},
       [](const Entry& e) {
         // The data spells one password in three ways, so the filter has to ignore case; the
         // header shows it in capitals.
         return e.password == "secret" || e.password == "SeCrEt" ||
                e.password == "SECRET";
       }},
      // /S after /P drops the password filter and its line.
      {{"/P::secret", "/S"},
       {"All files protected by a password "},
       [](const Entry& e) { return !e.password.empty(); },
       {.protected_only = true}},
      {{"/S", "/P::OTHER"},
       {"All files protected by a password ",
        "Files protected by a password OTHER"},
       [](const Entry& e) { return e.password == "other"; },
       {.protected_only = true}},
      // A /P without a password selects everything and says nothing.
      {{"/Pxx"}, {}, all},
      {{"/A7", "/D5"},
       {"Files uploaded since : 08-03-24", "Files downloaded >= 5 times"},
       [](const Entry& e) { return Age(e) <= 7 && e.downloads >= 5; }},
  };
  for (const Case& c : cases) {
    // All rows share the assertions below, so the trace is what names the failing switches.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome run = RunKorlex(board, c.args);
    // Selecting from the groups of the walk keeps the walk's order. /A7 with /D5 leaves two
    // entries in area 1, none in area 2, and LAST1.ZIP and LAST2.ZIP in area 3.
    ExpectQuietListing(
        run, FileBytes(ListingLines(Selected(GroupsOf(board.Walk(2)), c.keep),
                                    board.areas, c.layout, c.descriptions)));
  }
}

TEST(ListingFilters, AnAreaWithNothingSelectedIsLeftOutWholly) {
  const auto made = FilterBoard();
  const Board& board = *made;
  const Outcome run = RunKorlex(board, {"/A30"});
  const std::vector<Group> groups = Selected(
      GroupsOf(board.Walk(2)), [](const Entry& e) { return Age(e) <= 30; });
  // Checks the model first: with three groups the comparison would say nothing about an omitted
  // area. The groups left have 6 files of 2100 bytes and 3 of 3000, so the totals must read 9 and
  // 5100.
  ASSERT_EQ(groups.size(), 2u);  // area 2 is left out
  ExpectQuietListing(
      run, FileBytes(ListingLines(groups, board.areas, {},
                                  {"Files uploaded since : 14-02-24"})));
}

TEST(ListingFilters, NothingSelectedAnywhereLeavesHeaderAndTotals) {
  const auto made = FilterBoard();
  const Board& board = *made;
  // No entry has this password, so the model gets no groups and its totals line reads 0 files and
  // 0 bytes.
  const Outcome run = RunKorlex(board, {"/P::NOSUCH"});
  ExpectQuietListing(
      run, FileBytes(ListingLines({}, board.areas, {},
                                  {"Files protected by a password NOSUCH"})));
}

}  // namespace
}  // namespace korlex::listing_test
