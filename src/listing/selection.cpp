#include "listing/selection.h"

#include <cstdint>
#include <string_view>

#include "text/text_ops.h"

namespace korlex::listing {

namespace {

// The filters on the three fields they look at.
bool FieldsSelected(uint16_t upload_date, std::string_view password,
                    uint16_t downloads, const ListingOptions& options) {
  const int32_t today = options.today;
  if (options.age) {
    const int32_t upload_day =
        static_cast<int32_t>(upload_date) + kUploadDayBase;
    const int32_t limit = options.age_limit;
    if (limit >= 0) {
      if (upload_day < today - limit) return false;
    } else {
      if (today - upload_day < -limit) return false;
    }
  }
  if (options.password) {
    if (UpperCaseText(password).view() != options.filter_password.view()) {
      return false;
    }
  }
  if (options.protected_only && password.empty()) return false;
  if (options.downloads) {
    const int32_t count = downloads;
    const int32_t limit = options.download_limit;
    if (limit >= 0) {
      if (count < limit) return false;
    } else {
      if (count >= -limit) return false;
    }
  }
  return true;
}

}  // namespace

bool EntrySelected(const FileEntry& entry, const ListingOptions& options) {
  return FieldsSelected(entry.upload_date, entry.file_password.view(),
                        entry.downloads, options);
}

bool RecordSelected(const uint8_t* record, const ListingOptions& options) {
  return FieldsSelected(RecordUploadDate(record), RecordPassword(record),
                        RecordDownloads(record), options);
}

}  // namespace korlex::listing
