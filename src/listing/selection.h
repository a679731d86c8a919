#ifndef KORLEX_LISTING_SELECTION_H_
#define KORLEX_LISTING_SELECTION_H_

#include <cstdint>
#include <string_view>

#include "listing/file_entry.h"
#include "listing/listing_options.h"

namespace korlex::listing {

// True unless one of the active filters rejects `entry`:
//  - age, limit >= 0: uploaded before today - limit;
//  - age, limit < 0: uploaded after today + limit;
//  - password: the upper-cased password differs from the filter password;
//  - protected only: no password;
//  - downloads, limit >= 0: fewer downloads than the limit;
//  - downloads, limit < 0: at least -limit downloads.
// A bare selection (a /P with no password) rejects nothing.
bool EntrySelected(const FileEntry& entry, const ListingOptions& options);

// True when a filter is on; without one every entry is selected.
inline bool AnyFilter(const ListingOptions& options) {
  return options.age || options.password || options.protected_only ||
         options.downloads;
}

namespace detail {

// The password filter and the protected-only filter.
bool PasswordSelected(std::string_view password, const ListingOptions& options);

// The filters on the three fields they look at. Every entry of a filtered
// walk meets them, so they are inline.
inline bool FieldsSelected(uint16_t upload_date, std::string_view password,
                           uint16_t downloads, const ListingOptions& options) {
  if (options.age) {
    const int32_t upload_day =
        static_cast<int32_t>(upload_date) + kUploadDayBase;
    const int32_t today = options.today;
    const int32_t limit = options.age_limit;
    if (limit >= 0) {
      if (upload_day < today - limit) return false;
    } else {
      if (today - upload_day < -limit) return false;
    }
  }
  if (options.downloads) {
    const int32_t count = downloads;
    const int32_t limit = options.download_limit;
    if (limit >= 0) {
      if (count < limit) return false;
    } else {
      if (count >= -limit) return false;
    }
  }
  if (options.password || options.protected_only) {
    return PasswordSelected(password, options);
  }
  return true;
}

}  // namespace detail

// EntrySelected for the entry a record of at least kFileEntryBytes bytes
// holds, read straight from its bytes.
inline bool RecordSelected(const uint8_t* record,
                           const ListingOptions& options) {
  return detail::FieldsSelected(RecordUploadDate(record),
                                RecordPassword(record), RecordDownloads(record),
                                options);
}

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_SELECTION_H_
