/*
 * Fills a table of area names from sequential records, where a record's place in the file is its
 * area number. Numbers outside the table are dropped on writing and answered with the empty slot 0
 * on reading.
 */
#include "listing/area_names.h"

#include <algorithm>
#include <string_view>

#include "failure/failure.h"

namespace korlex::listing {

const AreaName& AreaNameTable::Name(uint32_t area) const {
  if (area == 0 || area > static_cast<uint32_t>(kHighestArea)) {
    return names_[0];
  }
  return names_[area];
}

void AreaNameTable::SetFromRecord(int64_t index, const uint8_t* record) {
  if (index < 1 || index > kHighestArea) return;
  // A length byte of 40 is cut to 30.
  size_t length = std::min<size_t>(record[0], kAreaNameCapacity);
  names_[index] =
      std::string_view(reinterpret_cast<const char*>(record + 1), length);
}

void LoadAreaNames(dos::RecordFile& area_file, AreaNameTable* table) {
  uint8_t record[kFileAreaRecordBytes];
  int64_t index = 0;
  while (!area_file.Eof()) {
    area_file.Read(record);
    ++index;
    // Checked before the record is used, so a short read does not reach the table.
    CheckIoResult();
    table->SetFromRecord(index, record);
  }
  // Eof itself can fail (the length could not be read).
  CheckIoResult();
}

}  // namespace korlex::listing
