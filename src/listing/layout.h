#ifndef KORLEX_LISTING_LAYOUT_H_
#define KORLEX_LISTING_LAYOUT_H_

// The look of every line of the listing. The builders here are pure: they
// return CP437 lines without their line end. The writers put them in the
// listing file and, with /V, on the screen, then read the input/output
// result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/text_file.h"
#include "listing/file_entry.h"
#include "listing/listing_options.h"

namespace korlex::listing {

// Framed lines are 79 characters wide: a frame character, 77 inside, a
// frame character.
inline constexpr int kFrameWidth = 79;
inline constexpr int kFrameInside = 77;
// Width of the common front part of an entry line, and of the description
// that fits behind it on one line.
inline constexpr int kEntryFrontWidth = 36;
inline constexpr int kDescriptionColumn = 43;

// An entry line has at most 80 characters.
inline constexpr size_t kEntryLineChars = 80;

// The frame lines (CP437).
std::string TopBorder();
std::string Separator();
std::string BottomBorder();
std::string ThinRule();

// The four framed lines naming the program, the second the thin rule.
std::vector<std::string> ProgramBlockLines();

// Every line of the listing header, the empty first and last lines included.
std::vector<std::string> ListingHeaderLines(const ListingOptions& options);

// The five lines of an area header. `number` and `name` are the texts as the
// pass gives them (3 and 30 characters).
std::vector<std::string> AreaHeaderLines(std::string_view number,
                                         std::string_view name);

// The eight characters of an upload day's date (DateTextFromDayNumber of
// the day number kUploadDayBase + upload_date) put at `out`.
void UploadDateText(uint16_t upload_date, DateFormat format, char* out);

// The lines of an entry, made in place: the first at `line1`, the second
// at `line2`, each with room for kEntryLineRoom bytes (bytes past a line's
// end may be written too). The first line holds the name (12), size (7),
// upload date and downloads (3) columns and then the description cut to
// kDescriptionColumn, or with /S the password; with /L2 a longer
// description breaks after its last blank within the column (all of it
// moves on when there is none) and goes on in a second line indented by
// kEntryFrontWidth. Gives the lengths, each at most kEntryLineChars; the
// second is 0 when the entry takes one line.
inline constexpr size_t kEntryLineRoom = 128;
struct EntryLengths {
  size_t line1;
  size_t line2;
};
EntryLengths FormatEntryAt(const FileEntry& entry,
                           const ListingOptions& options, char* line1,
                           char* line2);

// The line that closes an area: its number, file count and byte count, each
// padded to its width (2, 5, 11) but never cut.
std::string SummaryLine(uint32_t area, int64_t files, int64_t bytes);
// The totals line, with the numbers whole.
std::string TotalsLine(int64_t files, int64_t bytes);

// Writers. Each writes its lines to `listing` and, when options.verbose is
// set, to the screen, and reads the input/output result, handing a non-zero
// code to IoErrorAbort (which does not return): after both, unless its own
// comment says another order.
void WriteListingHeader(dos::TextFile& listing, const ListingOptions& options);
void WriteAreaHeader(dos::TextFile& listing, const ListingOptions& options,
                     std::string_view number, std::string_view name);
// An empty line, the summary line and an empty line, on both; the result is
// read before the screen's copy, so a summary whose write fails is not
// shown.
void WriteSummary(dos::TextFile& listing, const ListingOptions& options,
                  uint32_t area, int64_t files, int64_t bytes);
// The screen gets the totals line alone, first; then the listing gets an
// empty line, the totals line and an empty line.
void WriteTotals(dos::TextFile& listing, const ListingOptions& options,
                 int64_t total_files, int64_t total_bytes);

// Writes `lines` to the listing file and, with options.verbose, the screen.
void WriteLines(dos::TextFile& listing, const ListingOptions& options,
                const std::vector<std::string>& lines);

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_LAYOUT_H_
