#ifndef KORLEX_LISTING_LISTING_OPTIONS_H_
#define KORLEX_LISTING_LISTING_OPTIONS_H_

#include <array>
#include <cstdint>

#include "dates/dates.h"
#include "isam/isam.h"
#include "text/counted_string.h"

namespace korlex::listing {

// What the command line asked of the listing, in the form the listing pass
// and the layout read it. The driver fills it once, before the pass.
struct ListingOptions {
  bool verbose = false;         // echo every line on the screen
  bool lines2 = false;          // long descriptions continue on a 2nd line
  bool select = false;          // count each area ahead, skip empty areas
  bool age = false;             // age filter (age_limit)
  bool password = false;        // password filter (filter_password)
  bool protected_only = false;  // only entries with a password; shown
  bool downloads = false;       // download filter (download_limit)
  bool heading = false;         // copy the heading file first

  int16_t age_limit = 0;
  int16_t download_limit = 0;
  CountedString<14> filter_password;  // already upper-cased

  // The description lines of the listing header, slots 1 to 10 (index 0 is
  // slot 1); only slots 1 to 5 are shown.
  std::array<CountedString<64>, 10> filter_descriptions;

  DateFormat date_format = DateFormat::kDayMonthYear;
  DayNumber today = 0;              // the day the run started
  CountedString<10> today_as_text;  // shown in the date line of the header

  isam::KeyNumber order_key = 2;  // 2, or 3 with /O2
};

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_LISTING_OPTIONS_H_
