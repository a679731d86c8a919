#include "listing/layout.h"

#include <algorithm>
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

std::string FrameLine(char left, char fill, char right) {
  std::string line(1, left);
  line.append(kFrameInside, fill);
  line.push_back(right);
  return line;
}

// "║", the text padded (or cut) to the 77 inside characters, "║".
std::string FramedText(std::string_view text) {
  std::string line(1, kDoubleVertical);
  line.append(PadTo(text, kFrameInside).view());
  line.push_back(kDoubleVertical);
  return line;
}

// `text` padded with blanks to at least `width` characters, never cut.
std::string PadAtLeast(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Cut(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

std::string DecimalText(int64_t value) { return NumberText(value).str(); }

}  // namespace

std::string TopBorder() {
  return FrameLine(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
}
std::string Separator() {
  return FrameLine(kDoubleTeeRight, kDoubleHorizontal, kDoubleTeeLeft);
}
std::string BottomBorder() {
  return FrameLine(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);
}
std::string ThinRule() {
  return FrameLine(kDoubleVertical, kSingleHorizontal, kDoubleVertical);
}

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

std::vector<std::string> AreaHeaderLines(const std::string& number,
                                         const std::string& name) {
  std::string title = "\xBA ";
  title.append(kShadesUp);
  title.append(" AREA NO : ");
  title.append(number);
  title.append("      Area Name: ");
  title.append(name);
  title.append("  ");
  title.append(kShadesDown);
  title.append(" \xBA");
  return {std::string(), TopBorder(), title, BottomBorder(), std::string()};
}

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324"
    "25262728293031323334353637383940414243444546474849"
    "50515253545556575859606162636465666768697071727374"
    "75767778798081828384858687888990919293949596979899";

}  // namespace

void UploadDateText(uint16_t upload_date, DateFormat format, char* out) {
  // DateTextFromDayNumber's steps; every upload day (1900 to 2079) keeps
  // them positive and within 32 bits, and gives a year of four digits.
  uint32_t j = uint32_t{upload_date} + (kUploadDayBase - 1721119);
  uint32_t y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  uint32_t d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  uint32_t m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  const bool month_first = format == DateFormat::kMonthDayYear;
  std::memcpy(out, kDigitPairs + 2 * (month_first ? m : d), 2);
  out[2] = '-';
  std::memcpy(out + 3, kDigitPairs + 2 * (month_first ? d : m), 2);
  out[5] = '-';
  std::memcpy(out + 6, kDigitPairs + 2 * (y % 100), 2);
}

namespace {

// Puts a counted text at p, padded with blanks to its capacity: all its
// room is copied at once and the part past its length blanked.
template <int Capacity>
char* PutWhole(char* p, const CountedString<Capacity>& text) {
  std::memcpy(p, text.data(), Capacity);
  for (int i = text.length(); i < Capacity; ++i) p[i] = ' ';
  return p + Capacity;
}

// The decimal text of `value` (NumberText), cut to or padded to `width`
// (at most 8). Eight bytes are stored at p; those past `width` are left for
// the text that follows to overwrite.
[[gnu::always_inline]] inline char* PutNumber(char* p, int64_t value,
                                              size_t width) {
  if (value >= 0 && value < 100000000) {
    // Eight digits at most: blanks first, then the digits from the last.
    uint32_t v = static_cast<uint32_t>(value);
    const size_t length = v < 10         ? 1
                          : v < 100      ? 2
                          : v < 1000     ? 3
                          : v < 10000    ? 4
                          : v < 100000   ? 5
                          : v < 1000000  ? 6
                          : v < 10000000 ? 7
                                         : 8;
    std::memcpy(p, "        ", 8);
    char* q = p + length;
    while (v >= 100) {
      const size_t pair = static_cast<size_t>(v % 100) * 2;
      v /= 100;
      q -= 2;
      std::memcpy(q, kDigitPairs + pair, 2);
    }
    if (v >= 10) {
      std::memcpy(q - 2, kDigitPairs + static_cast<size_t>(v) * 2, 2);
    } else {
      q[-1] = static_cast<char>('0' + v);
    }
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
    const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    at -= 2;
    digits[at] = kDigitPairs[pair];
    digits[at + 1] = kDigitPairs[pair + 1];
  }
  if (magnitude >= 10) {
    const size_t pair = static_cast<size_t>(magnitude) * 2;
    at -= 2;
    digits[at] = kDigitPairs[pair];
    digits[at + 1] = kDigitPairs[pair + 1];
  } else {
    digits[--at] = static_cast<char>('0' + magnitude);
  }
  if (value < 0) digits[--at] = '-';
  std::memcpy(p, digits + at, 8);
  return p + width;
}

char* PutUploadDate(char* p, uint16_t upload_date, DateFormat format) {
  UploadDateText(upload_date, format, p);
  return p + 8;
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
  p = PutUploadDate(p, entry.upload_date, options.date_format);
  *p++ = ' ';
  *p++ = '[';
  p = PutNumber(p, entry.downloads, 3);
  *p++ = ']';
  *p++ = ' ';
  const size_t front = static_cast<size_t>(p - line);

  const std::string_view description = entry.description.view();
  if (options.protected_only) {
    const std::string_view password = entry.file_password.view();
    std::memcpy(p, password.data(), password.size());
    return {std::min(front + password.size(), kMaxLine), 0};
  }
  if (options.lines2 &&
      description.size() > static_cast<size_t>(kDescriptionColumn)) {
    // Break at the last blank within the description column; without one
    // the whole description moves to the second line.
    size_t w = 0;
    for (size_t i = kDescriptionColumn; i >= 1; --i) {
      if (description[i - 1] == ' ') {
        w = i;
        break;
      }
    }
    std::memcpy(p, description.data(), w);
    std::memset(second, ' ', kEntryFrontWidth);
    const std::string_view rest = description.substr(w);
    std::memcpy(second + kEntryFrontWidth, rest.data(), rest.size());
    return {std::min(front + w, kMaxLine),
            std::min(kEntryFrontWidth + rest.size(), kMaxLine)};
  }
  // The whole column is copied; the line ends where the text does.
  std::memcpy(p, entry.description.data(), kDescriptionColumn);
  return {std::min(front + std::min(description.size(),
                                    static_cast<size_t>(kDescriptionColumn)),
                   kMaxLine),
          0};
}

std::string SummaryLine(uint32_t area, int64_t files, int64_t bytes) {
  std::string line = "Area ";
  line.append(PadAtLeast(DecimalText(area), 2));
  line.append(" contains ");
  line.append(PadAtLeast(DecimalText(files), 5));
  line.append(" files   ");
  line.append(PadAtLeast(DecimalText(bytes), 11));
  line.append("Bytes.");
  return Cut(line, 80);
}

std::string TotalsLine(int64_t files, int64_t bytes) {
  std::string line = "Total Selected Files: ";
  line.append(DecimalText(files));
  line.append("        Bytes: ");
  line.append(DecimalText(bytes));
  return Cut(line, 80);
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
                     const std::string& number, const std::string& name) {
  WriteLines(listing, options, AreaHeaderLines(number, name));
  CheckIoResult();
}

void WriteSummary(dos::TextFile& listing, const ListingOptions& options,
                  uint32_t area, int64_t files, int64_t bytes) {
  std::vector<std::string> lines = {
      std::string(), SummaryLine(area, files, bytes), std::string()};
  for (const std::string& line : lines) listing.WriteLine(line);
  CheckIoResult();
  if (options.verbose) {
    for (const std::string& line : lines) dos::ScreenWriteLine(line);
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
