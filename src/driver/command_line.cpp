#include "driver/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dates/dates.h"
#include "dos/console.h"
#include "dos/exit_chain.h"
#include "dos/names.h"
#include "driver/screen_text.h"
#include "text/program.h"
#include "text/text_ops.h"

namespace korlex {

namespace {

// A switch is read from its first 20 characters only.
constexpr size_t kSwitchLength = 20;
// The value of /A and /D has at most four characters.
constexpr size_t kValueLength = 4;
// The password starts after "/P" and two more characters.
constexpr size_t kPasswordStart = 4;

constexpr std::string_view kInvalidParameter = "Invalid parameter : ";
constexpr std::string_view kTooManyFiles = "To many files";

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digit check of /A and /D: an optional sign, then digits only. An
// empty value passes.
bool PassesDigitCheck(std::string_view v) {
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) v.remove_prefix(1);
  for (char c : v) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// A value that passed the digit check, read as a signed decimal number; a
// sign alone or nothing reads as 0. At most four characters, so it fits.
int16_t ReadValue(std::string_view v) {
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  int value = 0;
  for (char c : v) value = value * 10 + (c - '0');
  return static_cast<int16_t>(negative ? -value : value);
}

// The third character of a switch as the form of /F, /L or /O: 1, 2, or 0
// when it is neither.
int SwitchForm(std::string_view s) {
  if (s.size() < 3) return 0;
  if (s[2] == '1') return 1;
  if (s[2] == '2') return 2;
  return 0;
}

// The password part of a /P switch: converted from the terminal's UTF-8 to
// CP437 when it can be, else its bytes as typed; then upper-cased.
CountedString<14> PasswordOf(std::string_view s) {
  std::string_view typed =
      s.size() > kPasswordStart ? s.substr(kPasswordStart) : std::string_view();
  std::string cp437;
  if (!dos::Utf8ToCp437(typed, &cp437)) cp437 = std::string(typed);
  return CountedString<14>(UpperCaseText(cp437).view());
}

}  // namespace

const std::vector<std::string_view>& UsageLines() {
  static const std::vector<std::string_view> lines = {
      "KORLEX [f1 [[f2] [f3]]] [/A] [/Fn] [/An] [/Dn] [/Pw] [/Fn] [/V] [/Hf] "
      "[/On]",
      "   f1       - [d:\\path\\[f1]]                           "
      "(ALLFILES.DAT) ",
      "   f2       - [d:\\path\\[f2]]                           (FILES.BBS) ",
      "   f3       - [d:\\path\\[f3]]                           "
      "(FILEAREA.DAT) ",
      "   /An      - Age of files: n = 0 to +-999 days        (Default = /A0",
      "   /Fn      - Date format : n = 1 dd-mm-yy, n = 2 mm-dd-yy (Default = "
      "/D1)",
      "   /Dn      - Times Downloaded n = 0 to +-999          (Default = /D1:0",
      "   /Pw      - Password    : w = password               (Default = None",
      "   /S       - Files with passwords",
      "   /Ln      - Format      : n = 1 to 2                 (Default = /L1)",
      "   /V       - Verbose                                  (Default = /V)",
      "   /Hf      - Heading     : [d:\\path\\[f]]              (Default = "
      "None",
      "   /On      - Order       : n = 1 to 2                 (Default = /O1)",
  };
  return lines;
}

const std::vector<std::string_view>& BannerLines() {
  static const std::string first =
      std::string(kProgramName) + " version " + std::string(kProgramVersion);
  static const std::vector<std::string_view> lines = {first, kProgramPurpose,
                                                      kProgramDescription};
  return lines;
}

std::string ApplyPathRule(std::string_view argument,
                          std::string_view default_name) {
  // A ":" ends the directory part only as a drive prefix (a letter and ":"
  // at the start, as in "C:"); anywhere else it is part of a Linux name.
  size_t last_separator = argument.find_last_of("\\/");
  const bool drive =
      argument.size() >= 2 && argument[1] == ':' &&
      (dos::IsAsciiLower(argument[0]) || dos::IsAsciiUpper(argument[0]));
  if (drive && last_separator == std::string_view::npos) last_separator = 1;
  if (last_separator == std::string_view::npos) return std::string(argument);
  const char last = argument.back();
  if (last == '\\' || last == '/') {
    return std::string(argument) + std::string(default_name);
  }
  const size_t dot = argument.find_last_of('.');
  if (dot != std::string_view::npos && dot > last_separator) {
    return std::string(argument);
  }
  // The separator added is the one the user wrote last, so a Linux path
  // stays a Linux path; both kinds separate directories.
  const char separator = argument[last_separator] == '/' ? '/' : '\\';
  return std::string(argument) + separator + std::string(default_name);
}

bool IsSwitch(std::string_view argument) {
  if (argument.empty() || argument.front() != '/') return false;
  const size_t second = argument.find('/', 1);
  const std::string head(argument.substr(0, second));
  return !IsDirectory(head);
}

namespace {

// Applies one switch (cut to its 20 characters) to `o`; false when it is
// not a valid switch. An /A is noted in `age_given`: its description waits
// for the end of the command line.
bool ApplySwitch(const std::string& arg, Options& o, bool& age_given) {
  const std::string_view s = std::string_view(arg).substr(0, kSwitchLength);
  const char letter = s.size() >= 2 ? dos::AsciiUpper(s[1]) : '\0';
  switch (letter) {
    case 'V':
      o.option_flags |= OptVerbose;
      return true;
    case 'F':
    case 'L':
    case 'O': {
      static constexpr OptionFlags kForms[3][2] = {{OptDayFirst, OptMonthFirst},
                                                   {OptLines1, OptLines2},
                                                   {OptOrder1, OptOrder2}};
      const int which = letter == 'F' ? 0 : letter == 'L' ? 1 : 2;
      const int form = SwitchForm(s);
      if (form == 0) return false;
      o.option_flags |= kForms[which][form - 1];
      return true;
    }
    case 'H': {
      // A path value: taken whole, not from the cut switch. An empty /H
      // does nothing, so it never leaves a heading without a name.
      const std::string_view name = std::string_view(arg).substr(2);
      if (!name.empty()) {
        o.heading_path = std::string(name);
        o.option_flags |= OptHeading;
      }
      return true;
    }
    case 'P': {
      o.option_flags |= OptSelect;
      // An empty password leaves an earlier one in force, so the filter
      // and the header's description always name the same password.
      CountedString<14> password = PasswordOf(s);
      if (!password.empty()) {
        o.filter_password = password;
        o.option_flags |= OptPassword;
        FilterDescription& slot = o.filter_descriptions[kPasswordSlot];
        slot = "Files protected by a password ";
        slot.Append(password.view());
      }
      return true;
    }
    case 'S':
      o.option_flags |= OptSelect | OptProtected;
      o.filter_descriptions[kProtectedSlot] =
          "All files protected by a password ";
      if (o.Has(OptPassword)) {
        o.option_flags &= static_cast<OptionFlags>(~OptPassword);
        o.filter_descriptions[kPasswordSlot].Clear();
      }
      return true;
    case 'A':
    case 'D': {
      const CountedString<kValueLength> v(TrimRight(s.substr(2)).view());
      if (!PassesDigitCheck(v.view())) return false;
      o.option_flags |= OptSelect;
      const int16_t value = ReadValue(v.view());
      if (letter == 'A') {
        o.option_flags |= OptAge;
        o.age_limit = value;
        age_given = true;
      } else {
        o.option_flags |= OptDownloads;
        o.download_limit = value;
        FilterDescription& slot = o.filter_descriptions[kDownloadsSlot];
        slot = "Files downloaded >= ";
        slot.Append(v.view());
        slot.Append(" times");
      }
      return true;
    }
    default:
      return false;
  }
}

// The age description, written once every switch is read, so that its
// date is in the format the whole command line chose (a /F2 after the /A
// counts too), as in the entry lines.
void DescribeAge(DayNumber today, Options& o) {
  FilterDescription& slot = o.filter_descriptions[kAgeSlot];
  if (o.age_limit >= 0) {
    slot = "Files uploaded since : ";
    slot.Append(
        DateTextFromDayNumber(today - o.age_limit, o.date_format()).view());
  } else {
    slot = "Files uploaded before : ";
    slot.Append(
        DateTextFromDayNumber(today + o.age_limit + 1, o.date_format()).view());
  }
}

}  // namespace

std::optional<std::string> ParseArguments(const std::vector<std::string>& args,
                                          DayNumber today, Options* options) {
  Options o;  // the defaults
  size_t files = 0;
  while (files < args.size() && !IsSwitch(args[files])) ++files;
  if (files > 3) return std::string(kTooManyFiles);
  for (size_t i = files; i < args.size(); ++i) {
    if (!IsSwitch(args[i])) return std::string(kInvalidParameter) + args[i];
  }

  // Blanks around the database name are dropped; blanks inside it stay.
  if (files >= 1) {
    o.database_path = ApplyPathRule(TrimBlanks(args[0]), kDefaultDatabase);
  }
  if (files >= 2) o.listing_path = ApplyPathRule(args[1], kDefaultListing);
  if (files >= 3) o.area_file_path = ApplyPathRule(args[2], kDefaultAreaFile);

  // Every switch is applied; the first invalid one is the one reported.
  std::optional<std::string> first_invalid;
  bool age_given = false;
  for (size_t i = files; i < args.size(); ++i) {
    if (!ApplySwitch(args[i], o, age_given) && !first_invalid) {
      first_invalid = std::string(kInvalidParameter) + args[i];
    }
  }
  if (first_invalid) return first_invalid;
  if (age_given) DescribeAge(today, o);
  *options = o;
  return std::nullopt;
}

void WriteUsageText(void (*write_line)(std::string_view)) {
  const std::vector<std::string_view>& lines = UsageLines();
  write_line("");
  write_line(lines[0]);
  write_line("");
  for (size_t i = 1; i < lines.size(); ++i) write_line(lines[i]);
  write_line("");
}

void ShowUsage(std::string_view message) {
  if (!message.empty()) ScreenWriteTyped(message);
  WriteUsageText(&dos::ScreenWriteLine);
  dos::ScreenNormalAttribute();
  dos::Halt(1);
}

void ShowHelp(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "/?") return;
  dos::ScreenClear();
  for (std::string_view line : BannerLines()) dos::ScreenWriteLine(line);
  dos::ScreenWriteLine("");
  ShowUsage("");
}

void ParseCommandLine(const std::vector<std::string>& args) {
  std::optional<std::string> error =
      ParseArguments(args, TodayDayNumber(), &RunOptions());
  if (error) ShowUsage(*error);
}

}  // namespace korlex
