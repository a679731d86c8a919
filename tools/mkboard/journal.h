// Journals for tests: the journal file (<base>.DIA) that the engine applies
// to the index and data files when it opens a database. A JournalBuilder
// makes any journal, sound or broken, in a few lines:
//
//   mkboard::JournalBuilder j;
//   j.Page(2, 5, 0, {mkboard::Item(7, 0, "001README")}, 15).Header(h).End();
//   j.WriteTo(dir + "/ALLFILES.DIA");
//
// Layout: one byte that carries nothing, then records, each beginning with
// a UInt16 type: 1 to 62 a page record (the type is the item count), 1000 a
// header record, 2000 the end record; anything after the end record is
// ignored by the reader. All integers little-endian.
#ifndef KORLEX_TOOLS_MKBOARD_JOURNAL_H_
#define KORLEX_TOOLS_MKBOARD_JOURNAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkboard/board.h"

namespace mkboard {

inline constexpr uint16_t kJournalHeaderType = 1000;
inline constexpr uint16_t kJournalEndType = 2000;
inline constexpr int32_t kNoFreedSlot = -2;
inline constexpr int kJournalHeaderRecordSize = 34;

// A header record. For an index (file >= 1) the fields are the 26-byte
// index header image; for the data file (file 0) first_free, free_count,
// allocated and size are the data header's fields and the low byte of
// `root` is the number of indexes.
struct JournalHeader {
  uint16_t file = 0;
  int32_t first_free = 0;  // the new first free slot (A when G != -2)
  int32_t free_count = 0;
  int32_t allocated = 0;
  int32_t size = 0;        // record length (file 0) or page size
  int32_t root = 0;        // root page; file 0: number of indexes
  uint8_t duplicates = 0;  // record offset 24
  uint8_t unused = 0;      // record offset 25
  int32_t carried = 0;     // record offset 26
  // G: -2 when no slot was freed; otherwise the first free value before
  // slot `first_free` was freed (written into that slot by the replay).
  int32_t freed_link = kNoFreedSlot;
};

class JournalBuilder {
 public:
  // The journal's first byte carries nothing; its value is `first_byte`.
  explicit JournalBuilder(uint8_t first_byte = 0);

  // A page record for page `page` of index `key_number` with the given
  // leftmost child and items, stored for key length `key_length` (keys cut
  // to K and padded with zero bytes, as RawItem). `type` overrides the item
  // count written as the record type; `unused` is the 2 bytes after the key
  // number.
  JournalBuilder& Page(uint16_t key_number, int32_t page, int32_t leftmost,
                       const std::vector<RawItem>& items, int key_length);
  JournalBuilder& PageWithType(uint16_t type, uint16_t key_number, int32_t page,
                               int32_t leftmost,
                               const std::vector<RawItem>& items,
                               int key_length, uint16_t unused = 0);
  JournalBuilder& Header(const JournalHeader& header);
  JournalBuilder& End();
  // A bare record type (a malformed record, or the start of one).
  JournalBuilder& Type(uint16_t type);
  JournalBuilder& Raw(const std::string& bytes);

  const std::string& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // Where each record begins (offsets into bytes()).
  const std::vector<size_t>& record_starts() const { return starts_; }
  // The first `length` bytes (all of them when length is larger).
  std::string Cut(size_t length) const;

  // Writes the journal, or its first `length` bytes, to `path` (created or
  // emptied). Returns an error text, empty on success.
  std::string WriteTo(const std::string& path) const;
  std::string WriteTo(const std::string& path, size_t length) const;

 private:
  std::string bytes_;
  std::vector<size_t> starts_;
};

// The stored form of an index page as the replay writes it: item count,
// leftmost child, items 1 to c in K + 9 bytes each; 6 + c * (K + 9) bytes.
std::string StoredPageBytes(int32_t leftmost, const std::vector<RawItem>& items,
                            int key_length);
// One item in its stored form (K + 9 bytes).
std::string StoredItemBytes(const RawItem& item, int key_length);

// The first 26 bytes of an index header as stored from a header record
// (byte 21, which carries nothing, given as `reserved`), and the 21-byte
// data file header (index count as an Int32, then the defective byte 0).
std::string IndexHeaderBytes(const JournalHeader& header, uint8_t reserved);
std::string DataHeaderBytes(const JournalHeader& header);

// The shared form: Z bytes, the first byte then an end record then zeros,
// Z = ((n + 1) / 8 + 1) * (stations + 1) + 3 for n indexes.
int SharedFormLength(int index_count, int stations = 0);
std::string SharedFormJournal(int index_count, int stations = 0);

// An idle journal: one byte.
inline std::string IdleJournal() { return std::string(1, '\0'); }

// Writes `bytes` to `path` (created or emptied); error text or empty.
std::string WriteJournalFile(const std::string& path, const std::string& bytes);

}  // namespace mkboard

#endif  // KORLEX_TOOLS_MKBOARD_JOURNAL_H_
