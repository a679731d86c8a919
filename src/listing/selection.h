#ifndef KORLEX_LISTING_SELECTION_H_
#define KORLEX_LISTING_SELECTION_H_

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
// The same for the entry a record of at least kFileEntryBytes bytes holds,
// read straight from its bytes.
bool RecordSelected(const uint8_t* record, const ListingOptions& options);

// True when a filter is on; without one every entry is selected.
inline bool AnyFilter(const ListingOptions& options) {
  return options.age || options.password || options.protected_only ||
         options.downloads;
}

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_SELECTION_H_
