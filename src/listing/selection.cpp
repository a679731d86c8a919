/*
 * Decides whether a decoded entry passes the filters, through the same FieldsSelected that
 * RecordSelected uses on raw records, so both agree.
 */
#include "listing/selection.h"

#include <cstdint>
#include <string_view>

#include "text/text_ops.h"

namespace korlex::listing {

bool detail::PasswordSelected(std::string_view password,
                              const ListingOptions& options) {
  // Only the entry's password is upper-cased here, so a filter password with lower-case letters
  // would match nothing.
  if (options.password &&
      UpperCaseText(password).view() != options.filter_password.view()) {
    return false;
  }
  return !(options.protected_only && password.empty());
}

bool EntrySelected(const FileEntry& entry, const ListingOptions& options) {
  return detail::FieldsSelected(entry.upload_date, entry.file_password.view(),
                                entry.downloads, options);
}

}  // namespace korlex::listing
