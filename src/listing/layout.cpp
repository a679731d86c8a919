#include "listing/layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "dates/dates.h"
#include "dos/console.h"
#include "failure/failure.h"
#include "text/program.h"
#include "text/text_ops.h"

namespace korlex::listing {
namespace {

// CP437 frame characters.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleVertical = '\xBA';
constexpr char kSingleHorizontal = '\xC4';
constexpr char kDoubleTeeRight = '\xCC';
constexpr char kDoubleTeeLeft = '\xB9';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr std::string_view kShadesUp = "\xB0\xB0\xB1\xB1\xB2\xB2";
constexpr std::string_view kShadesDown = "\xB2\xB2\xB1\xB1\xB0\xB0";

// A frame line: a frame character, 77 of the fill, a frame character.
struct FrameText {
  char chars[kFrameWidth];
  std::string_view view() const { return {chars, sizeof chars}; }
};
constexpr FrameText MakeFrame(char left, char fill, char right) {
  FrameText frame{};
  frame.chars[0] = left;
  for (int i = 1; i <= kFrameInside; ++i) frame.chars[i] = fill;
  frame.chars[kFrameWidth - 1] = right;
  return frame;
}
constexpr FrameText kTopBorder =
    MakeFrame(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
constexpr FrameText kSeparator =
    MakeFrame(kDoubleTeeRight, kDoubleHorizontal, kDoubleTeeLeft);
constexpr FrameText kBottomBorder =
    MakeFrame(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);
constexpr FrameText kThinRule =
    MakeFrame(kDoubleVertical, kSingleHorizontal, kDoubleVertical);

// "║", the text padded (or cut) to the 77 inside characters, "║".
std::string FramedText(std::string_view text) {
  std::string line(1, kDoubleVertical);
  line.append(PadTo(text, kFrameInside).view());
  line.push_back(kDoubleVertical);
  return line;
}

// A line built in place, of at most kRoom characters; what does not fit is
// noted, not cut.
class LineBuilder {
 public:
  static constexpr size_t kRoom = 160;
  void append(std::string_view text) {
    if (text.size() > kRoom - length_) {
      overflow_ = true;
      return;
    }
    std::memcpy(chars_ + length_, text.data(), text.size());
    length_ += text.size();
  }
  bool fits() const { return !overflow_; }
  std::string_view view() const { return {chars_, length_}; }

 private:
  char chars_[kRoom];
  size_t length_ = 0;
  bool overflow_ = false;
};

// Appends the decimal text of `value`, padded with blanks to at least
// `width` characters, never cut.
template <class Line>
void AppendNumber(Line& line, int64_t value, size_t width) {
  char room[24];
  const std::string_view text = DecimalText(value, room);
  line.append(text);
  constexpr std::string_view kBlanks = "                        ";
  if (text.size() < width) line.append(kBlanks.substr(0, width - text.size()));
}

// The summary line before it is cut to 80 characters.
template <class Line>
void AppendSummary(Line& line, uint32_t area, int64_t files, int64_t bytes) {
  line.append("Area ");
  AppendNumber(line, area, 2);
  line.append(" contains ");
  AppendNumber(line, files, 5);
  line.append(" files   ");
  AppendNumber(line, bytes, 11);
  line.append("Bytes.");
}

// The title line of an area header.
template <class Line>
void AppendAreaTitle(Line& line, std::string_view number,
                     std::string_view name) {
  line.append("\xBA ");
  line.append(kShadesUp);
  line.append(" AREA NO : ");
  line.append(number);
  line.append("      Area Name: ");
  line.append(name);
  line.append("  ");
  line.append(kShadesDown);
  line.append(" \xBA");
}

}  // namespace

std::string TopBorder() { return std::string(kTopBorder.view()); }
std::string Separator() { return std::string(kSeparator.view()); }
std::string BottomBorder() { return std::string(kBottomBorder.view()); }
std::string ThinRule() { return std::string(kThinRule.view()); }

std::vector<std::string> ProgramBlockLines() {
  std::string title = "  ";
  title.append(kProgramNameAndVersion);
  title.append("  -  ");
  title.append(kProgramPurpose);
  std::string description = "  ";
  description.append(kProgramDescription);
  return {
      FramedText(title),
      ThinRule(),
      FramedText(description),
      FramedText("  Files are grouped by file area; sizes are given in bytes"),
  };
}

std::vector<std::string> ListingHeaderLines(const ListingOptions& options) {
  std::vector<std::string> lines;
  lines.emplace_back();
  lines.push_back(TopBorder());
  for (std::string& line : ProgramBlockLines()) lines.push_back(line);
  lines.push_back(Separator());

  std::string date_line = "\xBA Date of listing: ";
  date_line.append(PadTo(options.today_as_text.view(), 59).view());
  date_line.push_back(kDoubleVertical);
  lines.push_back(date_line);

  // Only the first five slots can carry a description.
  for (int slot = 0; slot < 5; ++slot) {
    const CountedString<64>& text = options.filter_descriptions[slot];
    if (text.empty()) continue;
    std::string line = "\xBA    - ";
    line.append(PadTo(text.view(), 60).view());
    line.append("           \xBA");
    lines.push_back(line);
  }
  lines.push_back(BottomBorder());
  lines.emplace_back();
  return lines;
}

std::vector<std::string> AreaHeaderLines(std::string_view number,
                                         std::string_view name) {
  std::string title;
  AppendAreaTitle(title, number, name);
  return {std::string(), TopBorder(), title, BottomBorder(), std::string()};
}

namespace {

// The two digits of n % 100 for every n below 300: a year counted from 1900
// (up to 2079) finds its two last digits at once.
struct DigitPairTable {
  char pairs[300][2];
};
constexpr DigitPairTable MakeDigitPairs() {
  DigitPairTable table{};
  for (int n = 0; n < 300; ++n) {
    table.pairs[n][0] = static_cast<char>('0' + n % 100 / 10);
    table.pairs[n][1] = static_cast<char>('0' + n % 10);
  }
  return table;
}
constexpr DigitPairTable kDigitPairs = MakeDigitPairs();

// The text of every value below 1000, left-aligned and padded with blanks to
// four characters (the fourth always a blank).
struct SmallNumberTable {
  char texts[1000][4];
};
constexpr SmallNumberTable MakeSmallNumbers() {
  SmallNumberTable table{};
  for (int n = 0; n < 1000; ++n) {
    char* t = table.texts[n];
    t[0] = t[1] = t[2] = t[3] = ' ';
    int at = 0;
    if (n >= 100) t[at++] = static_cast<char>('0' + n / 100);
    if (n >= 10) t[at++] = static_cast<char>('0' + n / 10 % 10);
    t[at] = static_cast<char>('0' + n % 10);
  }
  return table;
}
constexpr SmallNumberTable kSmallNumbers = MakeSmallNumbers();

// Stores a word of eight characters, the first in its lowest byte.
inline void Store8(char* p, uint64_t bytes) {
  if constexpr (std::endian::native == std::endian::big) {
    bytes = __builtin_bswap64(bytes);
  }
  std::memcpy(p, &bytes, 8);
}
// The two digits of n % 100 as a word, the first in its lowest byte.
inline uint16_t Pair(uint32_t n) {
  uint16_t pair;
  std::memcpy(&pair, kDigitPairs.pairs[n], 2);
  if constexpr (std::endian::native == std::endian::big) {
    pair = static_cast<uint16_t>(pair >> 8 | pair << 8);
  }
  return pair;
}

// The first six characters of a date, "dd-mm-" or "mm-dd-", for each day of
// a year that starts on 1 March (day 0) and ends on 29 February (day 365),
// in the lowest six bytes of a word, the first character lowest.
struct DayMonthTable {
  uint64_t texts[2][366];  // [month first][day of the year]
};
constexpr DayMonthTable MakeDayMonthTexts() {
  constexpr int kDaysInMonth[12] = {31, 30, 31, 30, 31, 31,
                                    30, 31, 30, 31, 31, 29};
  DayMonthTable table{};
  int day_of_year = 0;
  for (int i = 0; i < 12; ++i) {
    const int month = (i + 2) % 12 + 1;  // March first
    for (int day = 1; day <= kDaysInMonth[i]; ++day, ++day_of_year) {
      for (int month_first = 0; month_first < 2; ++month_first) {
        const int a = month_first ? month : day;
        const int b = month_first ? day : month;
        const char text[6] = {static_cast<char>('0' + a / 10),
                              static_cast<char>('0' + a % 10),
                              '-',
                              static_cast<char>('0' + b / 10),
                              static_cast<char>('0' + b % 10),
                              '-'};
        uint64_t word = 0;
        for (int k = 0; k < 6; ++k) {
          word |= uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
        }
        table.texts[month_first][day_of_year] = word;
      }
    }
  }
  return table;
}
constexpr DayMonthTable kDayMonthTexts = MakeDayMonthTexts();

// The eight characters of an upload day's date as one word, the first
// character in the lowest byte.
[[gnu::always_inline]] inline uint64_t UploadDateWord(uint16_t upload_date,
                                                      DateFormat format) {
  // Days counted from 1 March 1896 in a calendar where every fourth year
  // from 1896 on has a 29 February. That is the real calendar from 1901 to
  // 2099, and before that too once 1900, which has none, is given one: the
  // days from 1 March 1900 on move up by one. Upload day 0 is 1 January
  // 1900, 1,401 days after the start; upload day 59 is 1 March 1900.
  const uint32_t n = uint32_t{upload_date} + 1401 + (upload_date >= 59 ? 1 : 0);
  // The year from 1 March (0 for 1896) and the day within it (0 to 365).
  const uint32_t n4 = 4 * n + 3;
  const uint32_t year = n4 / 1461;
  const uint32_t day_of_year = (n4 - 1461 * year) / 4;
  // The calendar year is 1896 + year, one more in January and February:
  // its last two digits are those of 96 + year (+ 1), below 300.
  const uint32_t year_digits = year + 96 + (day_of_year >= 306 ? 1 : 0);
  const bool month_first = format == DateFormat::kMonthDayYear;
  return kDayMonthTexts.texts[month_first ? 1 : 0][day_of_year] |
         uint64_t{Pair(year_digits)} << 48;
}

}  // namespace

void UploadDateText(uint16_t upload_date, DateFormat format, char* out) {
  Store8(out, UploadDateWord(upload_date, format));
}

namespace {

// Puts a counted text at p, padded with blanks to its capacity: all its
// room is copied at once and blanks stored over the part past its length
// (and up to Capacity bytes beyond, left for the text that follows).
template <int Capacity>
[[gnu::always_inline]] inline char* PutWhole(
    char* p, const CountedString<Capacity>& text) {
  static_assert(Capacity <= 16);
  std::memcpy(p, text.data(), Capacity);
  std::memcpy(p + text.length(), "                ", Capacity);
  return p + Capacity;
}

// The three digits of every value below 1000 (with leading zeros) as their
// values, one in each of the three lowest bytes of a word, the first lowest.
struct ThreeDigitTable {
  uint32_t digits[1000];
};
constexpr ThreeDigitTable MakeThreeDigits() {
  ThreeDigitTable table{};
  for (uint32_t n = 0; n < 1000; ++n) {
    table.digits[n] = n / 100 | (n / 10 % 10) << 8 | (n % 10) << 16;
  }
  return table;
}
constexpr ThreeDigitTable kThreeDigits = MakeThreeDigits();

// The decimal text of `value` (NumberText) padded with blanks to eight
// characters or cut to them, as one word (the first character in the lowest
// byte), for 0 <= value < 100,000,000.
[[gnu::always_inline]] inline uint64_t EightDigitWord(uint32_t value) {
  // The eight digits side by side, one in each byte: two from the millions
  // (below 100, the last two of its three), three from the thousands and
  // three from the rest.
  const uint32_t thousands = value / 1000;
  const uint32_t millions = thousands / 1000;
  const uint64_t digits =
      kThreeDigits.digits[millions] >> 8 |
      uint64_t{kThreeDigits.digits[thousands - millions * 1000]} << 16 |
      uint64_t{kThreeDigits.digits[value - thousands * 1000]} << 40;
  // The leading zeros are the zero bytes at the low end; the last digit
  // always stays.
  const int zeros = __builtin_ctzll(digits | uint64_t{1} << 56) >> 3;
  const uint64_t text = (digits + 0x3030303030303030u) >> (8 * zeros);
  const uint64_t blanks = 0x2020202020202020u & ~(~uint64_t{0} >> (8 * zeros));
  return text | blanks;
}

// The decimal text of `value` (NumberText), cut to or padded to `width`
// (at most 8). Eight bytes are stored at p; those past `width` are left for
// the text that follows to overwrite.
[[gnu::always_inline]] inline char* PutNumber(char* p, int64_t value,
                                              size_t width) {
  if (value >= 0 && value < 100000000) [[likely]] {
    Store8(p, EightDigitWord(static_cast<uint32_t>(value)));
    return p + width;
  }
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  // The digits end at kEnd and are followed by blanks, so the first eight
  // bytes from the text's start are the text padded with blanks.
  constexpr size_t kEnd = 24;
  char digits[kEnd + 8];
  std::memset(digits + kEnd, ' ', 8);
  size_t at = kEnd;
  while (magnitude >= 100) {
    const size_t pair = static_cast<size_t>(magnitude % 100);
    magnitude /= 100;
    at -= 2;
    std::memcpy(digits + at, kDigitPairs.pairs[pair], 2);
  }
  if (magnitude >= 10) {
    at -= 2;
    std::memcpy(digits + at, kDigitPairs.pairs[magnitude], 2);
  } else {
    digits[--at] = static_cast<char>('0' + magnitude);
  }
  if (value < 0) digits[--at] = '-';
  std::memcpy(p, digits + at, 8);
  return p + width;
}

// The download count's column: its first three digits, padded with blanks.
// Four bytes are stored at p.
[[gnu::always_inline]] inline char* PutDownloads(char* p, uint16_t downloads) {
  uint32_t first_three = downloads;
  if (first_three >= 10000) {
    first_three /= 100;
  } else if (first_three >= 1000) {
    first_three /= 10;
  }
  std::memcpy(p, kSmallNumbers.texts[first_three], 4);
  return p + 3;
}

}  // namespace

EntryLengths FormatEntryAt(const FileEntry& entry,
                           const ListingOptions& options, char* line,
                           char* second) {
  // The front part: name (12), size (7), date, downloads (3), each column
  // padded and cut to its width. A name's trailing blanks, trimmed, come
  // back as padding.
  static_assert(CountedString<12>::kCapacity == 12);
  static_assert(kEntryFrontWidth + 8 + 64 <= kEntryLineRoom);
  constexpr size_t kMaxLine = kEntryLineChars;
  char* p = PutWhole(line, entry.file_name);
  *p++ = ' ';
  p = PutNumber(p, entry.file_size, 7);
  *p++ = ' ';
  Store8(p, UploadDateWord(entry.upload_date, options.date_format));
  p += 8;
  *p++ = ' ';
  *p++ = '[';
  p = PutDownloads(p, entry.downloads);
  *p++ = ']';
  *p++ = ' ';
  const size_t front = static_cast<size_t>(p - line);
  static_assert(kEntryFrontWidth == 36);

  const size_t length = static_cast<size_t>(entry.description.length());
  if (options.protected_only) {
    const std::string_view password = entry.file_password.view();
    std::memcpy(p, password.data(), password.size());
    return {std::min(front + password.size(), kMaxLine), 0};
  }
  constexpr size_t kColumn = kDescriptionColumn;
  if (options.lines2 && length > kColumn) {
    // Break at the last blank within the description column; without one
    // the whole description moves to the second line.
    const char* const text = entry.description.data();
    size_t w = kColumn;
    while (w > 0 && text[w - 1] != ' ') --w;
    std::memcpy(p, text, kColumn);  // the line ends after w of them
    // The rest goes on behind kEntryFrontWidth blanks. The description's
    // whole room is copied at once where its rest falls in place, when that
    // starts inside the line, and the blanks stored over what lies before.
    constexpr size_t kRoom = CountedString<64>::kCapacity;
    static_assert(kEntryFrontWidth + kRoom <= kEntryLineRoom);
    if (w <= kEntryFrontWidth) {
      std::memcpy(second + kEntryFrontWidth - w, text, kRoom);
    } else {
      std::memcpy(second + kEntryFrontWidth, text + w, length - w);
    }
    std::memset(second, ' ', kEntryFrontWidth);
    return {std::min(front + w, kMaxLine),
            std::min(kEntryFrontWidth + length - w, kMaxLine)};
  }
  // The whole column is copied; the line ends where the text does.
  std::memcpy(p, entry.description.data(), kColumn);
  return {std::min(front + std::min(length, kColumn), kMaxLine), 0};
}

std::string SummaryLine(uint32_t area, int64_t files, int64_t bytes) {
  LineBuilder line;
  AppendSummary(line, area, files, bytes);
  static_assert(LineBuilder::kRoom >= 5 + 20 + 10 + 20 + 9 + 20 + 6);
  return std::string(line.view().substr(0, 80));
}

std::string TotalsLine(int64_t files, int64_t bytes) {
  std::string line = "Total Selected Files: ";
  char room[24];
  line.append(DecimalText(files, room));
  line.append("        Bytes: ");
  line.append(DecimalText(bytes, room));
  if (line.size() > 80) line.resize(80);
  return line;
}

void WriteLines(dos::TextFile& listing, const ListingOptions& options,
                const std::vector<std::string>& lines) {
  for (const std::string& line : lines) listing.WriteLine(line);
  if (options.verbose) {
    for (const std::string& line : lines) dos::ScreenWriteLine(line);
  }
}

void WriteListingHeader(dos::TextFile& listing, const ListingOptions& options) {
  WriteLines(listing, options, ListingHeaderLines(options));
  CheckIoResult();
}

void WriteAreaHeader(dos::TextFile& listing, const ListingOptions& options,
                     std::string_view number, std::string_view name) {
  LineBuilder title;
  AppendAreaTitle(title, number, name);
  if (!title.fits()) {
    WriteLines(listing, options, AreaHeaderLines(number, name));
    CheckIoResult();
    return;
  }
  const std::string_view lines[] = {"", kTopBorder.view(), title.view(),
                                    kBottomBorder.view(), ""};
  for (std::string_view line : lines) listing.WriteLine(line);
  if (options.verbose) {
    for (std::string_view line : lines) dos::ScreenWriteLine(line);
  }
  CheckIoResult();
}

void WriteSummary(dos::TextFile& listing, const ListingOptions& options,
                  uint32_t area, int64_t files, int64_t bytes) {
  LineBuilder summary;
  AppendSummary(summary, area, files, bytes);
  const std::string_view lines[] = {"", summary.view().substr(0, 80), ""};
  for (std::string_view line : lines) listing.WriteLine(line);
  CheckIoResult();
  if (options.verbose) {
    for (std::string_view line : lines) dos::ScreenWriteLine(line);
  }
}

void WriteTotals(dos::TextFile& listing, const ListingOptions& options,
                 int64_t total_files, int64_t total_bytes) {
  std::string totals = TotalsLine(total_files, total_bytes);
  if (options.verbose) dos::ScreenWriteLine(totals);
  listing.WriteLine("");
  listing.WriteLine(totals);
  listing.WriteLine("");
  CheckIoResult();
}

}  // namespace korlex::listing
