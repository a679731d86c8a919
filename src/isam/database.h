#ifndef KORLEX_ISAM_DATABASE_H_
#define KORLEX_ISAM_DATABASE_H_

// The records of an open database: IsamDatabase, and one KeyDescriptor per
// file (entry 0 the data file, entry k index k) with each index's position.

#include <cstdint>

#include "isam/file_access.h"
#include "isam/isam.h"

namespace isam {

inline constexpr int kMaxIndexes = 10;
inline constexpr int kMaxDepth = 8;
inline constexpr int kMaxItems = 62;
inline constexpr int kMaxKeyLength = 30;
// The length byte, 30 bytes of key room and 9 to spare.
inline constexpr int kLastKeyBytes = 40;

// One level of a key position: a page and an item index 0..62 on it.
struct PathEntry {
  int32_t page = 0;
  int8_t item = 0;
};

// The current position of one index (key navigation).
struct KeyPosition {
  PathEntry path[kMaxDepth + 1];  // path[1] is the root level
  int8_t depth = 0;               // path entries in use, 0..8
  bool valid = false;
  // The entry a walk returned last (or the pair it resumed from), which the
  // next entry must sort strictly after. Cleared where a walk starts anew.
  // The key is kept as an item stores it, its length byte and then its room,
  // with room to spare, so that keys compare a word at a time.
  bool has_last = false;
  alignas(8) uint8_t last_key[kLastKeyBytes] = {};
  RecordNumber last_record = 0;
};

struct KeyDescriptor {
  int32_t carried_value = 0;  // header offset 22, written back unchanged
  int32_t first_free = 0;     // data file: first free record
  int32_t free_count = 0;
  int32_t allocated = 0;  // pages (records) handed out so far
  int32_t size = 0;       // page size S; data file: record length L
  int32_t root_page = 0;
  uint8_t duplicates = 0;  // header offset 20 as read: 0 = unique keys
  uint8_t reserved = 0;    // header offset 21 as read, written back
  bool header_changed = false;
  bool header_written = false;
  bool resume = true;
  uint8_t key_length = 0;     // K, the longest key, from the page size S
  int64_t header_offset = 0;  // H_k: its place in a row (its header at row 0)
  KeyPosition position;

  bool DuplicatesAllowed() const { return duplicates != 0; }
};

struct IsamDatabase {
  uint32_t signature = 0;  // kOpenSignature while open
  IsamFile data_file;
  IsamFile index_file;
  IsamFile journal_file;    // the JournalFile
  uint8_t index_count = 0;  // n, 0..10
  int64_t row_size = 0;     // R: the page sizes of all indexes together
  KeyDescriptor** descriptors = nullptr;  // n + 1 entries
  bool journal_mode = false;

  KeyDescriptor& Key(int k) { return *descriptors[k]; }
  // Where page (or free slot) p of the index with descriptor `key` lies in
  // the index file: the pages of all indexes share rows of R bytes.
  int64_t PageOffset(const KeyDescriptor& key, int32_t p) const {
    return int64_t{p} * row_size + key.header_offset;
  }
};

// Heap charges of the engine's records (rounded to 8 by the heap).
inline constexpr int64_t kDatabaseRecordBytes = 192;
inline constexpr int64_t kDescriptorEntryBytes = 8;  // per array entry
inline constexpr int64_t kKeyDescriptorBytes = 192;
inline constexpr int64_t kRegistryEntryBytes = 16;
static_assert(sizeof(IsamDatabase) <= kDatabaseRecordBytes);
static_assert(sizeof(KeyDescriptor) <= kKeyDescriptorBytes);
static_assert(sizeof(KeyDescriptor*) <= kDescriptorEntryBytes);

}  // namespace isam

#endif  // KORLEX_ISAM_DATABASE_H_
