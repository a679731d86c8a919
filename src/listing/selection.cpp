#include "listing/selection.h"

#include <cstdint>
#include <string_view>

#include "text/text_ops.h"

namespace korlex::listing {

bool detail::PasswordSelected(std::string_view password,
                              const ListingOptions& options) {
  if (options.password &&
      UpperCaseText(password).view() != options.filter_password.view()) {
    return false;
  }
  return !(options.protected_only && password.empty());
}

bool EntrySelected(const FileEntry& entry, const ListingOptions& options) {
  if (options.age && !detail::AgeSelected(entry.upload_date, options)) {
    return false;
  }
  if (options.downloads &&
      !detail::DownloadsSelected(entry.downloads, options)) {
    return false;
  }
  if (options.password || options.protected_only) {
    return detail::PasswordSelected(entry.file_password.view(), options);
  }
  return true;
}

}  // namespace korlex::listing
