#include "listing/file_entry.h"

#include <algorithm>

namespace korlex::listing {
namespace {

// Each text field's whole room lies within the record's first
// kFileEntryBytes, so it is copied whole (AssignCounted) and its length cut
// to the field's capacity.
static_assert(kFileNameOffset + 13 <= kFileEntryBytes &&
              kFilePasswordOffset + 15 <= kFileEntryBytes &&
              kDescriptionOffset + 65 <= kFileEntryBytes);

}  // namespace

FileEntry DecodeFileEntry(const uint8_t* record) {
  FileEntry entry;
  entry.file_size = RecordFileSize(record);
  entry.file_name.AssignCounted(record + kFileNameOffset);
  entry.file_password.AssignCounted(record + kFilePasswordOffset);
  entry.upload_date = RecordUploadDate(record);
  entry.description.AssignCounted(record + kDescriptionOffset);
  entry.downloads = RecordDownloads(record);
  entry.area_number = RecordAreaNumber(record);
  return entry;
}

RecordBuffer::RecordBuffer(int32_t record_length)
    : bytes_(std::max<size_t>(
          kFileEntryBytes,
          record_length > 0 ? static_cast<size_t>(record_length) : 0)) {}

}  // namespace korlex::listing
