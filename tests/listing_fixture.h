#ifndef KORLEX_TESTS_LISTING_FIXTURE_H_
#define KORLEX_TESTS_LISTING_FIXTURE_H_

// Shared pieces of the listing's end-to-end tests: a board written by
// mkboard into a temporary directory, runs of the built program on it with
// a fixed date, and a model of the listing's lines written from the layout
// rules, so that each test states the listing it expects.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/mkboard/board.h"

namespace korlex::listing_test {

// Every run sees 15 March 2024 (12:00 UTC) as today.
using test::kSourceDateEpoch;
inline constexpr uint16_t kTodayUpload = 45364;  // 15 March 2024, from 1900
inline constexpr const char* kTodayText = "15-3 -2024";

// An upload day `days` before today.
uint16_t DaysAgo(int days);

// A board in a fresh temporary directory.
class Board {
 public:
  Board();
  const std::string& dir() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  std::vector<mkboard::Entry> entries;
  std::vector<std::string> areas;
  mkboard::BoardPlan plan;

  // Writes ALLFILES.DAT, ALLFILES.IX and FILEAREA.DAT; fails the test on
  // an error.
  void Write();
  // The entries in the order a walk of index `key` meets them (after Write).
  std::vector<mkboard::Entry> Walk(int key) const;

 private:
  test::TempDir dir_;
  mkboard::BoardResult result_;
};

struct Outcome {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error (the screen)
  std::string listing;
  bool listing_exists = false;
  // Set only by RunKorlexWithin and RunKorlexWithScreen (every other run
  // expects neither): the start's failure, the signal that ended the
  // process.
  std::string start_error;
  int term_signal = 0;
};

// Runs korlex (or the fault-injecting korlex_faulty) in the board's
// directory with the fixed date; `listing_name` is the file read back.
Outcome RunKorlex(
    const Board& board, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {},
    const std::string& listing_name = "FILES.BBS");
// RunKorlex with the program's address space limited to
// `address_space_limit` bytes (RLIMIT_AS). The system's start of the
// program may fail or be killed there; the outcome says so.
Outcome RunKorlexWithin(const Board& board,
                        const std::vector<std::string>& args,
                        uint64_t address_space_limit);
// RunKorlex with standard error on the pipe of standard output (`out` has
// both streams in the order written) or on a terminal (`start_error` says
// when the system has none).
Outcome RunKorlexWithScreen(const Board& board,
                            const std::vector<std::string>& args,
                            test::ProgramRun::ErrorStream screen);
Outcome RunFaulty(
    const Board& board, const std::vector<std::string>& args,
    const std::string& faults,
    const std::vector<std::pair<std::string, std::string>>& env = {},
    const std::string& listing_name = "FILES.BBS");

// Expects a run that ended with exit code 0, wrote nothing on standard
// output or the screen and left `listing` as the listing file.
void ExpectQuietListing(const Outcome& run, const std::string& listing);
// Expects `listing` to be `whole` up to the first `marker` in it, as a run
// that a failure ended there leaves it; the marker's position, or npos
// (a failure too) when `whole` has none.
size_t ExpectListingEndsBefore(const std::string& listing,
                               const std::string& whole,
                               const std::string& marker);

// What one message looks like on standard output.
std::string Message(const std::string& text);
std::string Messages(const std::vector<std::string>& texts);

// ------------------------------------------------------------ the model

struct Layout {
  bool lines2 = false;
  bool month_first = false;
  bool protected_only = false;  // /S: the password in the description
};

// The listing header with the description lines of the given slots.
std::vector<std::string> HeaderLines(
    const std::vector<std::string>& descriptions = {});
std::vector<std::string> AreaHeaderLines(uint16_t area,
                                         const std::string& name);
// One entry's lines (one or two).
std::vector<std::string> EntryLines(const mkboard::Entry& entry,
                                    const Layout& layout);
std::string SummaryLine(uint16_t area, int64_t files, int64_t bytes);
std::string TotalsLine(int64_t files, int64_t bytes);

// A whole listing: the header, then every group (a run of entries of one
// area, in the order given) with its header, lines and summary, then the
// totals. `heading` lines come first.
struct Group {
  uint16_t area;
  std::vector<mkboard::Entry> entries;
};
// Splits entries, in walk order, into runs of one area.
std::vector<Group> GroupsOf(const std::vector<mkboard::Entry>& walk);
// Keeps the entries that `keep` accepts and drops the groups left empty,
// as a run with a selection switch does.
template <typename Keep>
std::vector<Group> Selected(std::vector<Group> groups, Keep keep) {
  std::vector<Group> out;
  for (Group& group : groups) {
    Group kept{group.area, {}};
    for (const mkboard::Entry& entry : group.entries) {
      if (keep(entry)) kept.entries.push_back(entry);
    }
    if (!kept.entries.empty()) out.push_back(kept);
  }
  return out;
}
std::vector<std::string> ListingLines(
    const std::vector<Group>& groups, const std::vector<std::string>& areas,
    const Layout& layout, const std::vector<std::string>& descriptions = {},
    const std::vector<std::string>& heading = {});

// The bytes of the listing file (CR LF after every line).
std::string FileBytes(const std::vector<std::string>& lines);
// The bytes of the whole listing of the board, walked by index `key`.
std::string WalkListing(const Board& board, const Layout& layout = {},
                        int key = 2);
// What the screen shows of those lines with /V: every line in UTF-8 with LF,
// except that the totals come without the empty lines around them.
std::string ScreenBytes(const std::vector<std::string>& lines);
// CP437 to UTF-8 for the characters the listing uses.
std::string Utf8(const std::string& cp437);

}  // namespace korlex::listing_test

#endif  // KORLEX_TESTS_LISTING_FIXTURE_H_
