/*
 * Runs the program on a generated board and, separately, computes the bytes it should have
 * written. Board::Write must come first: it puts the data files in the directory where DoRun
 * starts the program, and it fills the result that Walk reads. The expected side goes from Walk
 * through GroupsOf and ListingLines to FileBytes or ScreenBytes, and the expectation helpers
 * compare it with the Outcome. Lines are built in CP437, one byte per column, so the padding
 * widths count columns; Utf8 converts them only for the screen.
 */
#include "tests/listing_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace korlex::listing_test {
namespace {

// Gives exactly `width` bytes: long text is cut as well as short text filled, so a download count
// of 1000 in a field of 3 shows as 100. PadMin never cuts.
std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string PadMin(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Cut(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

std::string Repeat(char c, int n) { return std::string(n, c); }

const std::string kV = "\xBA";

// With its two bars a framed line is 79 columns wide, like the borders.
std::string Framed(const std::string& text) { return kV + Pad(text, 77) + kV; }

// "YYYY-MM-DD" of the upload day as dd-mm-yy or mm-dd-yy.
std::string DateText(uint16_t day, bool month_first) {
  // The slices rely on fixed positions: 2024-03-15 gives 24, 03 and 15.
  const std::string iso = mkboard::DateFromUploadDay(day);
  const std::string yy = iso.substr(2, 2);
  const std::string mm = iso.substr(5, 2);
  const std::string dd = iso.substr(8, 2);
  return month_first ? mm + "-" + dd + "-" + yy : dd + "-" + mm + "-" + yy;
}

// The common path of all the runners. `env` is taken by value, so adding the fixed date leaves the
// caller's list alone.
Outcome DoRun(const std::string& program, const Board& board,
              const std::vector<std::string>& args,
              std::vector<std::pair<std::string, std::string>> env,
              const std::string& listing_name, uint64_t address_space_limit = 0,
              test::ProgramRun::ErrorStream stderr_to =
                  test::ProgramRun::ErrorStream::kOwnPipe) {
  env.emplace_back("SOURCE_DATE_EPOCH", kSourceDateEpoch);
  test::ProgramRun run;
  run.executable = program;
  run.args = args;
  run.working_directory = board.dir();
  run.environment = env;
  run.timeout_seconds = 60;  // a safety net only
  run.address_space_limit = address_space_limit;
  run.stderr_to = stderr_to;
  test::RunResult result = test::RunProgram(run);
  EXPECT_FALSE(result.timed_out);
  // Under an address-space limit the system may refuse or kill the start,
  // and a system may have no terminal to give; the caller tells that from
  // the program's own ends.
  if (address_space_limit == 0 &&
      stderr_to != test::ProgramRun::ErrorStream::kTerminal) {
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.term_signal, 0);
  }
  Outcome out;
  out.start_error = result.error;
  out.term_signal = result.term_signal;
  out.exit_code = result.exit_code;
  out.out = result.stdout_bytes;
  out.err = result.stderr_bytes;
  const std::string path = board.File(listing_name);
  // Tells a listing that was never created from one that is empty.
  out.listing_exists = test::FileExists(path);
  out.listing = test::ReadFileBytes(path);
  return out;
}

}  // namespace

uint16_t DaysAgo(int days) {
  // The result has to fit 16 bits, so `days` may run from -20171 to 45364; outside that the cast
  // wraps.
  return static_cast<uint16_t>(kTodayUpload - days);
}

Board::Board() { areas = {"Utilities", "Games", "Communications"}; }

void Board::Write() {
  // ASSERT_ needs a function that returns void, and a failure here leaves only Write. `result_`
  // ties record numbers to positions in `entries`, so the entries must not change between Write
  // and Walk.
  ASSERT_EQ(mkboard::WriteBoard(dir(), entries, plan, &result_), "");
  ASSERT_EQ(mkboard::WriteAreaFile(File("FILEAREA.DAT"), areas), "");
}

// Turns the entry-to-record table round, then follows the chosen index and looks up each record's
// entry. `key` counts from 1 and is not checked; a record that belongs to no entry makes at()
// throw.
std::vector<mkboard::Entry> Board::Walk(int key) const {
  std::vector<mkboard::Entry> walk;
  std::map<int32_t, size_t> entry_of;
  for (size_t i = 0; i < result_.entry_record.size(); ++i) {
    entry_of[result_.entry_record[i]] = i;
  }
  for (const mkboard::KeyedRecord& keyed : result_.indexes[key - 1].order) {
    walk.push_back(entries[entry_of.at(keyed.record)]);
  }
  return walk;
}

Outcome RunKorlex(const Board& board, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::string& listing_name) {
  return DoRun(KORLEX_BINARY, board, args, env, listing_name);
}

// A limit of 0 would count as no limit in DoRun and bring back its checks on how the process
// ended.
Outcome RunKorlexWithin(const Board& board,
                        const std::vector<std::string>& args,
                        uint64_t address_space_limit) {
  return DoRun(KORLEX_BINARY, board, args, {}, "FILES.BBS",
               address_space_limit);
}

Outcome RunKorlexWithScreen(const Board& board,
                            const std::vector<std::string>& args,
                            test::ProgramRun::ErrorStream screen) {
  return DoRun(KORLEX_BINARY, board, args, {}, "FILES.BBS", 0, screen);
}

Outcome RunFaulty(const Board& board, const std::vector<std::string>& args,
                  const std::string& faults,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::string& listing_name) {
  // Works on a copy because `env` is const; the faults reach the program through its environment.
  std::vector<std::pair<std::string, std::string>> all = env;
  all.emplace_back("KORLEX_FAULTS", faults);
  return DoRun(KORLEX_FAULTY_BINARY, board, args, all, listing_name);
}

void ExpectQuietListing(const Outcome& run, const std::string& listing) {
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.listing, listing);
}

size_t ExpectListingEndsBefore(const std::string& listing,
                               const std::string& whole,
                               const std::string& marker) {
  const size_t at = whole.find(marker);
  // Without this test, substr(0, npos) would quietly compare against the whole listing.
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << marker << "\" in the whole listing";
  } else {
    EXPECT_EQ(listing, whole.substr(0, at));
  }
  return at;
}

std::string Message(const std::string& text) { return "\n" + text + "\n\n"; }

std::string Messages(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += Message(text);
  return out;
}

std::vector<std::string> HeaderLines(
    const std::vector<std::string>& descriptions) {
  std::vector<std::string> lines = {
      "",
      "\xC9" + Repeat('\xCD', 77) + "\xBB",
      Framed("  KORLEX 2.0  -  File listing generator for bulletin-board "
             "file databases"),
      kV + Repeat('\xC4', 77) + kV,
      Framed("  Lists the downloadable files of each file area in a "
             "plain-text file"),
      Framed("  Files are grouped by file area; sizes are given in bytes"),
      "\xCC" + Repeat('\xCD', 77) + "\xB9",
      kV + " Date of listing: " + Pad(kTodayText, 59) + kV,
  };
  for (const std::string& text : descriptions) {
    // The inner width stays 77: 6 for the lead, 60 for the text, which is cut beyond that, and 11
    // blanks.
    lines.push_back(kV + "    - " + Pad(text, 60) + Repeat(' ', 11) + kV);
  }
  lines.push_back("\xC8" + Repeat('\xCD', 77) + "\xBC");
  lines.push_back("");
  return lines;
}

std::vector<std::string> AreaHeaderLines(uint16_t area,
                                         const std::string& name) {
  // A hex escape takes in every hex digit that follows, so the space before AREA is needed to end
  // the last \xB2.
  return {
      "",
      "\xC9" + Repeat('\xCD', 77) + "\xBB",
      kV + " \xB0\xB0\xB1\xB1\xB2\xB2 AREA NO : " +
          Pad(std::to_string(area), 3) +
          "      Area Name: " + Pad(TrimRight(Cut(name, 30)), 30) +
          "  \xB2\xB2\xB1\xB1\xB0\xB0 " + kV,
      "\xC8" + Repeat('\xCD', 77) + "\xBC",
      "",
  };
}

std::vector<std::string> EntryLines(const mkboard::Entry& entry,
                                    const Layout& layout) {
  // The front is always 36 columns: 12+1+7+1+8+2+3+2. The 43 characters of description after it
  // fill the line to 79, and a continuation line is indented by the same 36.
  const std::string front = Pad(TrimRight(entry.name), 12) + " " +
                            Pad(std::to_string(entry.size), 7) + " " +
                            DateText(entry.upload_day, layout.month_first) +
                            " [" + Pad(std::to_string(entry.downloads), 3) +
                            "] ";
  const std::string& d = entry.description;
  // Tested first, so /L2 has no effect together with /S, and the password is not cut.
  if (layout.protected_only) return {front + entry.password};
  if (layout.lines2 && d.size() > 43) {
    // `w` is the length up to and including the last space in the first 43 characters. If that
    // space is the 40th character of 50, 40 stay on the first line and 10 move down. With no space
    // `w` remains 0 and the text starts on the second line, where the cut at 80 leaves room for 44
    // characters.
    size_t w = 0;
    for (size_t i = 43; i >= 1; --i) {
      if (d[i - 1] == ' ') {
        w = i;
        break;
      }
    }
    return {front + d.substr(0, w), Cut(Repeat(' ', 36) + d.substr(w), 80)};
  }
  return {front + d.substr(0, 43)};
}

// These fields are minimum widths, so a large number lengthens the line instead of losing digits.
std::string SummaryLine(uint16_t area, int64_t files, int64_t bytes) {
  return "Area " + PadMin(std::to_string(area), 2) + " contains " +
         PadMin(std::to_string(files), 5) + " files   " +
         PadMin(std::to_string(bytes), 11) + "Bytes.";
}

std::string TotalsLine(int64_t files, int64_t bytes) {
  return "Total Selected Files: " + std::to_string(files) +
         "        Bytes: " + std::to_string(bytes);
}

std::vector<Group> GroupsOf(const std::vector<mkboard::Entry>& walk) {
  std::vector<Group> groups;
  for (const mkboard::Entry& entry : walk) {
    // Only neighbours are joined: areas 1, 1, 2, 1 give three groups. The empty test must come
    // first, as back() needs an element.
    if (groups.empty() || groups.back().area != entry.area) {
      groups.push_back(Group{entry.area, {}});
    }
    groups.back().entries.push_back(entry);
  }
  return groups;
}

std::vector<std::string> ListingLines(
    const std::vector<Group>& groups, const std::vector<std::string>& areas,
    const Layout& layout, const std::vector<std::string>& descriptions,
    const std::vector<std::string>& heading) {
  std::vector<std::string> lines = heading;
  for (const std::string& line : HeaderLines(descriptions)) {
    lines.push_back(line);
  }
  int64_t total_files = 0;
  int64_t total_bytes = 0;
  for (const Group& group : groups) {
    // Area 0, an area above 255 or one beyond the list gets a blank name; with three names, area 4
    // does. The lower bound also keeps the index from becoming -1.
    const std::string name =
        group.area >= 1 && group.area <= 255 && group.area <= areas.size()
            ? areas[group.area - 1]
            : std::string();
    for (const std::string& line : AreaHeaderLines(group.area, name)) {
      lines.push_back(line);
    }
    int64_t bytes = 0;
    for (const mkboard::Entry& entry : group.entries) {
      for (const std::string& line : EntryLines(entry, layout)) {
        lines.push_back(line);
      }
      bytes += entry.size;
    }
    const int64_t files = static_cast<int64_t>(group.entries.size());
    lines.push_back("");
    lines.push_back(SummaryLine(group.area, files, bytes));
    lines.push_back("");
    total_files += files;
    total_bytes += bytes;
  }
  // ScreenBytes finds the totals by position, so these must stay the last three lines.
  lines.push_back("");
  lines.push_back(TotalsLine(total_files, total_bytes));
  lines.push_back("");
  return lines;
}

std::string FileBytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string WalkListing(const Board& board, const Layout& layout, int key) {
  return FileBytes(
      ListingLines(GroupsOf(board.Walk(key)), board.areas, layout));
}

std::string ScreenBytes(const std::vector<std::string>& lines) {
  std::string out;
  const size_t n = lines.size();
  // Expects the lines to end as ListingLines ends them: of 20 lines, 17 and 19 are skipped and 18,
  // the totals, is kept. The n >= 3 test keeps the unsigned n - 3 from wrapping.
  for (size_t i = 0; i < n; ++i) {
    // The totals line stands alone on the screen.
    if (n >= 3 && (i == n - 3 || i == n - 1)) continue;
    out += Utf8(lines[i]) + "\n";
  }
  return out;
}

std::string Utf8(const std::string& cp437) {
  static const std::map<unsigned char, std::string> kGlyphs = {
      {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB2, "\u2593"}, {0xB9, "\u2563"},
      {0xBA, "\u2551"}, {0xBB, "\u2557"}, {0xBC, "\u255D"}, {0xC4, "\u2500"},
      {0xC8, "\u255A"}, {0xC9, "\u2554"}, {0xCC, "\u2560"}, {0xCD, "\u2550"},
      {0x81, "\u00FC"}, {0x84, "\u00E4"}, {0x94, "\u00F6"}, {0x8E, "\u00C4"},
      {0x99, "\u00D6"}, {0x9A, "\u00DC"},
  };
  std::string out;
  for (char c : cp437) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and miss the table.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
      continue;
    }
    auto it = kGlyphs.find(b);
    if (it == kGlyphs.end()) {
      // An unexpected byte fails the test and is left out, so the rest of the text is still
      // converted.
      ADD_FAILURE() << "no glyph in the test's table for byte " << int(b);
      continue;
    }
    out += it->second;
  }
  return out;
}

}  // namespace korlex::listing_test
