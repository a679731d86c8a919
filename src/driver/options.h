#ifndef KORLEX_DRIVER_OPTIONS_H_
#define KORLEX_DRIVER_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dates/dates.h"
#include "text/counted_string.h"

namespace korlex {

// The bits of OptionFlags. 0x0001, 0x0080 and 0x8000 are never set.
using OptionFlags = uint16_t;
inline constexpr OptionFlags OptVerbose = 0x0002;
inline constexpr OptionFlags OptDayFirst = 0x0004;
inline constexpr OptionFlags OptMonthFirst = 0x0008;
inline constexpr OptionFlags OptLines1 = 0x0010;
inline constexpr OptionFlags OptLines2 = 0x0020;
inline constexpr OptionFlags OptAge = 0x0040;
inline constexpr OptionFlags OptSelect = 0x0100;
inline constexpr OptionFlags OptPassword = 0x0200;
inline constexpr OptionFlags OptProtected = 0x0400;
inline constexpr OptionFlags OptDownloads = 0x0800;
inline constexpr OptionFlags OptHeading = 0x1000;
inline constexpr OptionFlags OptOrder1 = 0x2000;
inline constexpr OptionFlags OptOrder2 = 0x4000;

// The slots of FilterDescriptions, 1 to 10 (the header shows 1 to 5), and
// the slot each switch fills (slot 3 stays empty).
inline constexpr int kFilterDescriptionSlots = 10;
inline constexpr int kProtectedSlot = 1;  // /S
inline constexpr int kPasswordSlot = 2;   // /P
inline constexpr int kAgeSlot = 4;        // /A
inline constexpr int kDownloadsSlot = 5;  // /D
using FilterDescription = CountedString<64>;

// The file names used when the command line names none; also what a path
// that names only a directory is completed with.
inline constexpr std::string_view kDefaultDatabase = "ALLFILES";
inline constexpr std::string_view kDefaultListing = "FILES.BBS";
inline constexpr std::string_view kDefaultAreaFile = "FILEAREA.DAT";

// Everything the command line sets. Paths are held whole (never cut); the
// other values keep the capacities of their counted strings.
struct Options {
  std::string database_path = std::string(kDefaultDatabase);
  std::string listing_path = std::string(kDefaultListing);
  std::string area_file_path = std::string(kDefaultAreaFile);
  // Read only when OptHeading is set.
  std::string heading_path;
  OptionFlags option_flags = OptLines1 | OptDayFirst | OptOrder1;
  CountedString<14> filter_password;
  int16_t age_limit = 0;       // read only when OptAge is set
  int16_t download_limit = 0;  // read only when OptDownloads is set
  // Index 0 is unused, so that slot i is filter_descriptions[i].
  FilterDescription filter_descriptions[kFilterDescriptionSlots + 1];

  bool Has(OptionFlags bits) const { return (option_flags & bits) != 0; }
  // Slot 1 to 10.
  const FilterDescription& Description(int slot) const {
    return filter_descriptions[slot];
  }
  // Month first when OptMonthFirst is set, day first otherwise.
  DateFormat date_format() const {
    return Has(OptMonthFirst) ? DateFormat::kMonthDayYear
                              : DateFormat::kDayMonthYear;
  }
};

// The options of this run: filled by ParseCommandLine, read by the driver,
// which hands the listing its part as ListingOptions.
inline Options& RunOptions() {
  static Options options;
  return options;
}

}  // namespace korlex

#endif  // KORLEX_DRIVER_OPTIONS_H_
