#ifndef KORLEX_LISTING_FILE_ENTRY_H_
#define KORLEX_LISTING_FILE_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "isam/bytes.h"
#include "text/counted_string.h"

namespace korlex::listing {

// One record of ALLFILES.DAT, as far as the listing reads it.
// The room of a password.
inline constexpr uint8_t kFilePasswordChars = 14;

struct FileEntry {
  int32_t file_size = 0;
  CountedString<12> file_name;
  CountedString<kFilePasswordChars> file_password;  // empty: none
  uint16_t upload_date = 0;  // days since 1 January 1900 (day 0)
  CountedString<64> description;
  uint16_t downloads = 0;
  uint16_t area_number = 0;
};

// Where the fields lie in a record (little-endian numbers; each text is a
// length byte followed by its characters).
inline constexpr size_t kFileSizeOffset = 4;
inline constexpr size_t kFileNameOffset = 8;
inline constexpr size_t kFilePasswordOffset = 21;
inline constexpr size_t kUploadDateOffset = 36;
inline constexpr size_t kDescriptionOffset = 74;
inline constexpr size_t kDownloadsOffset = 139;
inline constexpr size_t kAreaNumberOffset = 143;
// Every field read lies in the first kFileEntryBytes bytes of a record.
inline constexpr size_t kFileEntryBytes = 145;

// The Julian day number of 1 January 1900, day 0 of UploadDate.
inline constexpr int32_t kUploadDayBase = 2415021;

// Fields read straight from a record of at least kFileEntryBytes bytes.
inline uint16_t RecordAreaNumber(const uint8_t* record) {
  return isam::GetU16(record + kAreaNumberOffset);
}
inline int32_t RecordFileSize(const uint8_t* record) {
  return isam::GetI32(record + kFileSizeOffset);
}
inline uint16_t RecordUploadDate(const uint8_t* record) {
  return isam::GetU16(record + kUploadDateOffset);
}
inline uint16_t RecordDownloads(const uint8_t* record) {
  return isam::GetU16(record + kDownloadsOffset);
}
// The password's characters (its length byte cut to the field's room).
inline std::string_view RecordPassword(const uint8_t* record) {
  const uint8_t length = record[kFilePasswordOffset];
  return std::string_view(
      reinterpret_cast<const char*>(record + kFilePasswordOffset + 1),
      length > kFilePasswordChars ? kFilePasswordChars : length);
}

// Decodes the fields of a record. `record` holds at least kFileEntryBytes
// bytes; a length byte larger than its field's capacity is cut to it, so no
// text reaches into the next field's bytes.
FileEntry DecodeFileEntry(const uint8_t* record);

// The one record buffer of the pass: max(kFileEntryBytes, the data file's
// record length) bytes, allocated once when the database is open.
class RecordBuffer {
 public:
  explicit RecordBuffer(int32_t record_length);
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_FILE_ENTRY_H_
