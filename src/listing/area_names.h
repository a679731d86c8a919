#ifndef KORLEX_LISTING_AREA_NAMES_H_
#define KORLEX_LISTING_AREA_NAMES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/text_file.h"
#include "text/counted_string.h"

namespace korlex::listing {

// One record of FILEAREA.DAT: record i (from 1) describes file area i and
// begins with the area's name as a counted text.
inline constexpr size_t kFileAreaRecordBytes = 303;
inline constexpr int kAreaNameCapacity = 30;
inline constexpr int kHighestArea = 255;

using AreaName = CountedString<kAreaNameCapacity>;

// The names of file areas 1 to 255, all empty until set.
class AreaNameTable {
 public:
  // The name of `area`; empty for an area no record reached, and for area 0
  // and areas above 255, which the table has no room for.
  const AreaName& Name(uint32_t area) const;
  // Sets the name of area `index` from a FILEAREA.DAT record (at least one
  // length byte and the characters it counts, up to 30 of them kept).
  // Indexes outside 1 to 255 are ignored.
  void SetFromRecord(int64_t index, const uint8_t* record);

 private:
  std::array<AreaName, kHighestArea + 1> names_;  // [0] stays empty
};

// Reads the area file from its start to its end into `table`. After each
// record the input/output result is read; a non-zero code (100 for a last
// record shorter than 303 bytes) ends the run through IoErrorAbort. Records
// beyond the 255th are read and ignored.
void LoadAreaNames(dos::RecordFile& area_file, AreaNameTable* table);

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_AREA_NAMES_H_
