#include "listing/file_entry.h"

#include <algorithm>
#include <string_view>

namespace korlex::listing {
namespace {

uint16_t Little16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each text field's whole room lies within the record's first
// kFileEntryBytes, so it is copied whole (AssignCounted) and its length cut
// to the field's capacity.
static_assert(kFileNameOffset + 13 <= kFileEntryBytes &&
              kFilePasswordOffset + 15 <= kFileEntryBytes &&
              kDescriptionOffset + 65 <= kFileEntryBytes);

}  // namespace

void DecodeFileEntry(const uint8_t* record, FileEntry* entry) {
  entry->file_size = RecordFileSize(record);
  entry->file_name.AssignCounted(record + kFileNameOffset);
  entry->file_password.AssignCounted(record + kFilePasswordOffset);
  entry->upload_date = Little16(record + kUploadDateOffset);
  entry->description.AssignCounted(record + kDescriptionOffset);
  entry->downloads = Little16(record + kDownloadsOffset);
  entry->area_number = RecordAreaNumber(record);
}

FileEntry DecodeFileEntry(const uint8_t* record) {
  FileEntry entry;
  DecodeFileEntry(record, &entry);
  return entry;
}

RecordBuffer::RecordBuffer(int32_t record_length)
    : bytes_(std::max<size_t>(
          kFileEntryBytes,
          record_length > 0 ? static_cast<size_t>(record_length) : 0)) {}

void RecordBuffer::Clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

}  // namespace korlex::listing
