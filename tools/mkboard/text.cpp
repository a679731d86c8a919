// Dates, and the text descriptions of a board: ENTRIES.tsv and AREAS.txt.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/mkboard/board.h"

namespace mkboard {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last in its year.
  y -= m <= 2 ? 1 : 0;
  // Integer division rounds toward zero, so negative years are shifted by 399 first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5 =
  // 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and the day within the
  // era is 135080; together they make 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Parses a whole decimal number in [lo, hi]; no sign, no blanks.
bool ParseNumber(const std::string& text, int64_t lo, int64_t hi,
                 int64_t* out) {
  // Twelve digits cannot overflow 64 bits, so the range test can wait until the end. Leading zeros
  // count toward the twelve.
  if (text.empty() || text.size() > 12) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseDate(const std::string& text, uint16_t* day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int64_t y, m, d;
  // Fixed widths make 1990-1-1 invalid. Days up to 31 pass here, and UploadDayFromDate then
  // rejects those a shorter month lacks.
  if (!ParseNumber(text.substr(0, 4), 0, 9999, &y) ||
      !ParseNumber(text.substr(5, 2), 1, 12, &m) ||
      !ParseNumber(text.substr(8, 2), 1, 31, &d)) {
    return false;
  }
  std::optional<uint16_t> v = UploadDayFromDate(
      static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  if (!v) return false;
  *day = *v;
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::optional<uint16_t> UploadDayFromDate(int year, int month, int day) {
  // The month is tested first because DaysInMonth may only be called with a valid one.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  // Day 0 is 1900-01-01, so 1901-01-01 is 365. Whatever does not fit in 16 bits is refused, not
  // wrapped.
  const int64_t n = DaysFromCivil(year, month, day) - DaysFromCivil(1900, 1, 1);
  if (n < 0 || n > 65535) return std::nullopt;
  return static_cast<uint16_t>(n);
}

std::string DateFromUploadDay(uint16_t day) {
  // Walk from 1900 by years then months; at most 180 years.
  int64_t left = day;
  // Whole years are taken off while they fit: day 365 uses up 1900 and leaves 0, which is
  // 1901-01-01. The year is stepped only after its own length has been tested.
  int y = 1900;
  while (left >= (IsLeap(y) ? 366 : 365)) left -= IsLeap(y++) ? 366 : 365;
  int m = 1;
  while (left >= DaysInMonth(y, m)) left -= DaysInMonth(y, m++);
  char buffer[40];
  // What is left counts from 0 within the month, hence the 1 added.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m,
                static_cast<int>(left) + 1);
  return buffer;
}

// Stops at the first bad line and returns its message. Entries are appended, so those from earlier
// lines stay in the output even on failure.
std::string ParseEntries(const std::string& text, std::vector<Entry>* out) {
  size_t start = 0;
  int line_number = 0;
  std::vector<std::string> fields;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so the number in a message matches the
    // line in the file.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(line_number) + ": ";
    fields.clear();
    size_t from = 0;
    while (true) {
      const size_t tab = line.find('\t', from);
      // On the last field tab is npos, and the huge count makes substr take the rest of the line.
      // A trailing tab therefore yields one more, empty field.
      fields.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() < 5 || fields.size() > 7) {
      return where + std::to_string(fields.size()) +
             " fields, expected 5 to 7 (area, name, size, date, downloads, "
             "password, description)";
    }
    Entry e;
    int64_t v;
    if (!ParseNumber(fields[0], 0, 65535, &v)) {
      return where + "bad area number " + Quoted(fields[0]);
    }
    e.area = static_cast<uint16_t>(v);
    if (fields[1].empty()) return where + "empty file name";
    if (fields[1].size() > kNameCapacity) {
      return where + "file name " + Quoted(fields[1]) +
             " longer than 12 characters";
    }
    e.name = fields[1];
    // The bounds given to ParseNumber match the target type, so the cast that follows loses
    // nothing.
    if (!ParseNumber(fields[2], 0, 2147483647, &v)) {
      return where + "bad file size " + Quoted(fields[2]);
    }
    e.size = static_cast<int32_t>(v);
    if (!ParseDate(fields[3], &e.upload_day)) {
      return where + "bad upload date " + Quoted(fields[3]) +
             " (YYYY-MM-DD, 1900-01-01 to 2079-06-06)";
    }
    if (!ParseNumber(fields[4], 0, 65535, &v)) {
      return where + "bad download count " + Quoted(fields[4]);
    }
    e.downloads = static_cast<uint16_t>(v);
    if (fields.size() > 5) {
      if (fields[5].size() > kPasswordCapacity) {
        return where + "password longer than 14 characters";
      }
      e.password = fields[5];
    }
    if (fields.size() > 6) {
      if (fields[6].size() > kDescriptionCapacity) {
        return where + "description longer than 64 characters";
      }
      e.description = fields[6];
    }
    out->push_back(std::move(e));
  }
  return "";
}

// Blank lines are kept as empty names, so that a name's position still follows its line number. A
// final newline adds no extra name.
std::vector<std::string> ParseAreaNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(std::move(line));
    start = end + 1;
  }
  return names;
}

std::string ReadWholeFile(const std::string& path, std::string* out) {
  std::error_code ec;
  // Opening a folder as a stream can succeed on some systems and fail only on reading, so it is
  // caught first. The error code overload keeps a failed lookup from throwing.
  if (std::filesystem::is_directory(path, ec)) {
    return "cannot read " + path + ": a folder";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Copying an empty file sets the fail bit on the output buffer, not on the input, so an empty
  // file still reads as success with empty text.
  if (in.bad()) return "cannot read " + path;
  *out = buffer.str();
  return "";
}

}  // namespace mkboard
