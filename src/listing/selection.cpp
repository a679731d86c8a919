#include "listing/selection.h"

#include <cstdint>

#include "text/text_ops.h"

namespace korlex::listing {

bool EntrySelected(const FileEntry& entry, const ListingOptions& options) {
  const int32_t today = options.today;
  if (options.age) {
    const int32_t upload_day =
        static_cast<int32_t>(entry.upload_date) + kUploadDayBase;
    const int32_t limit = options.age_limit;
    if (limit >= 0) {
      if (upload_day < today - limit) return false;
    } else {
      if (today - upload_day < -limit) return false;
    }
  }
  if (options.password) {
    if (UpperCaseText(entry.file_password.view()).view() !=
        options.filter_password.view()) {
      return false;
    }
  }
  if (options.protected_only && entry.file_password.empty()) return false;
  if (options.downloads) {
    const int32_t downloads = entry.downloads;
    const int32_t limit = options.download_limit;
    if (limit >= 0) {
      if (downloads < limit) return false;
    } else {
      if (downloads >= -limit) return false;
    }
  }
  return true;
}

}  // namespace korlex::listing
