// mkboard: writes a board package's file database (ALLFILES.DAT with its
// index file ALLFILES.IX) and its file-area file FILEAREA.DAT from a plain
// description of the entries. It is written from the file formats alone and
// shares no code with the engine, so that tests can check the engine against
// it.
//
// Two levels:
//  - WriteBoard: a whole, valid board from a list of entries (bulk-loaded
//    classic B-trees, entries in inner pages too), with knobs for tests
//    (record length, key lengths, duplicates, tree shape, free records and
//    pages, empty indexes, header fields).
//  - Raw writers (WriteRawDataFile, WriteRawIndexFile, PatchFile) for files
//    that break the rules on purpose: pages that loop, share subtrees, carry
//    bad counts or key lengths.
//
// Every integer is written little-endian, byte by byte. Functions that can
// fail return an error text; an empty text means success.
#ifndef KORLEX_TOOLS_MKBOARD_BOARD_H_
#define KORLEX_TOOLS_MKBOARD_BOARD_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mkboard {

// ---------------------------------------------------------------------------
// Entries and their record encoding.

// One file of the board. Text fields are CP437 bytes as they stand.
struct Entry {
  uint16_t area = 1;        // file area number (1..255 on a sound board)
  std::string name;         // file name, at most 12 characters
  int32_t size = 0;         // file size in bytes
  uint16_t upload_day = 0;  // days since 1 January 1900 (0 = that day)
  uint16_t downloads = 0;   // download count
  std::string password;     // at most 14 characters; empty = none
  std::string description;  // at most 64 characters
};

// Field capacities of a record.
inline constexpr int kNameCapacity = 12;
inline constexpr int kPasswordCapacity = 14;
inline constexpr int kDescriptionCapacity = 64;
// Smallest record length that holds every field of an entry.
inline constexpr int32_t kMinRecordLength = 145;
inline constexpr int32_t kDataFileHeaderSize = 21;
// The engine reads no byte at or past 2 GiB, so no file is made longer.
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 31;
// Whether a data file of `slots` records (and its header slot) of
// `record_length` bytes stays below 2 GiB.
inline constexpr bool DataFileHolds(int64_t slots, int32_t record_length) {
  return slots < kMaxFileBytes / record_length;
}
inline constexpr int kAreaRecordSize = 303;

// Days since 1 January 1900 of a Gregorian date, or nullopt when the date is
// not a real date or falls outside 1900-01-01 .. 2079-06-06 (the range of
// the 16-bit upload day).
std::optional<uint16_t> UploadDayFromDate(int year, int month, int day);
// The inverse, for messages and tests: "YYYY-MM-DD".
std::string DateFromUploadDay(uint16_t day);

// The record_length bytes of an entry's record (record_length >= 145):
// offset 4 size, 8 name (length byte + 12), 21 password (length byte + 14),
// 36 upload day, 74 description (length byte + 64), 139 downloads,
// 143 area; every other byte 0. Fields longer than their capacity are cut
// (WriteBoard refuses them instead).
std::string EncodeEntry(const Entry& entry, int32_t record_length);

// ---------------------------------------------------------------------------
// Board description.

// One index of a board written by WriteBoard.
struct IndexPlan {
  int key_length = 30;          // K, 1..30; keys longer than K are cut to K
  bool duplicates = true;       // false: of entries with equal keys only the
                                // first (lowest record number) is indexed
  int max_items = 62;           // items per page when bulk-loading, 1..62
  bool empty = false;           // true: root 0, no entry indexed
  int free_pages = 0;           // pages allocated beyond the tree, chained free
  uint8_t duplicates_byte = 0;  // byte 20 when duplicates; 0 means 1
  uint8_t reserved = 0;         // byte 21 of the header
  int32_t carried = 0;          // bytes 22..25 of the header
  // The key of an entry (before it is cut to K). Required unless empty.
  std::function<std::string(const Entry&)> key;
};

// The six keys of our board package. Numbers are fixed-width decimal digits
// so that they sort by value; every key allows duplicates.
//   1  file name                               K = 12
//   2  area (3 digits) + file name             K = 15
//   3  area (3) + upload day (5) + file name   K = 20
//   4  upload day (5 digits) + file name       K = 17
//   5  description, first 30 characters        K = 30
//   6  downloads (5 digits) + file name        K = 17
// Keys 2 and 3 keep all entries of one area adjacent.
std::vector<IndexPlan> StandardIndexes();
// The key texts themselves (uncut), for tests.
std::string StandardKey(int key_number, const Entry& entry);

struct BoardPlan {
  std::string base_name = "ALLFILES";  // writes <base>.DAT and <base>.IX
  int32_t record_length = 160;         // L, >= 145
  std::vector<IndexPlan> indexes = StandardIndexes();  // 0..10 indexes
  // Record numbers left free. Records are numbered 1..N+F; the entries take
  // the numbers not listed, in entry order. The chain runs in the order
  // listed (first = head), each free record holding the next one's number
  // in its first 4 bytes, the last one 0. Numbers must lie in 1..N+F.
  std::vector<int32_t> free_records;
  uint8_t defective = 0;  // byte 20 of the data header
  // Data header fields as written, when set (otherwise the true values).
  std::optional<int32_t> header_first_free;
  std::optional<int32_t> header_free_count;
  std::optional<int32_t> header_slots;
  std::optional<int32_t> header_index_count;  // default indexes.size()
  // Trees deeper than 8 levels are refused unless this is set.
  bool allow_deep_trees = false;
  // false: no .IX file at all (one already there is deleted, as it is
  // when there are no indexes).
  bool write_index_file = true;
};

// One (key, record) pair of an index, key already cut to K.
struct KeyedRecord {
  std::string key;
  int32_t record = 0;
  bool operator==(const KeyedRecord&) const = default;
};

struct IndexResult {
  int key_length = 0;
  int32_t page_size = 0;        // S = 6 + 62 * (K + 9)
  int64_t header_offset = 0;    // H_k
  int32_t root = 0;             // 0 when empty
  int32_t pages_used = 0;       // pages of the tree (1..pages_used)
  int32_t pages_allocated = 0;  // pages_used + free pages
  int32_t first_free_page = 0;
  int depth = 0;                   // levels of the tree, 0 when empty
  std::vector<KeyedRecord> order;  // the order a full walk must return
};

struct BoardResult {
  int32_t record_length = 0;
  int32_t slots = 0;                  // record slots, free ones included
  std::vector<int32_t> entry_record;  // record number of entry i
  int64_t row_size = 0;               // R
  std::vector<IndexResult> indexes;   // index k at [k - 1]
};

// Writes <dir>/<base>.DAT and <dir>/<base>.IX (the directory must exist).
// Entries are checked first: a field over its capacity is refused with the
// entry's number. When result is not null it receives the layout and every
// index's order (keep_order false skips the orders, for big boards).
std::string WriteBoard(const std::string& dir,
                       const std::vector<Entry>& entries, const BoardPlan& plan,
                       BoardResult* result = nullptr, bool keep_order = true);

// FILEAREA.DAT: record i (from 1) holds names[i - 1] as a counted string at
// offset 0 (cut to 255 characters); the rest of each 303-byte record is 0.
std::string WriteAreaFile(const std::string& path,
                          const std::vector<std::string>& names);

// ---------------------------------------------------------------------------
// Layout helpers.

int32_t PageSize(int key_length);  // 6 + 62 * (K + 9)
int64_t RowSize(const std::vector<int>& key_lengths);
// H_k for index k (from 1).
int64_t IndexHeaderOffset(const std::vector<int>& key_lengths, int k);
// p * R + H_k.
int64_t PageOffset(const std::vector<int>& key_lengths, int k, int32_t page);
inline int64_t RecordOffset(int32_t record, int32_t record_length) {
  return static_cast<int64_t>(record) * record_length;
}
// Compares like the engine: unsigned bytes, shorter first, then record
// number when duplicates are allowed. Returns -1, 0 or +1.
int CompareKeys(const std::string& a, const std::string& b, int32_t record_a,
                int32_t record_b, bool duplicates);

// ---------------------------------------------------------------------------
// Raw writers for crafted files.

struct RawDataHeader {
  int32_t first_free = 0;
  int32_t free_count = 0;
  int32_t slots = 0;
  int32_t record_length = 160;
  int32_t index_count = 0;
  uint8_t defective = 0;
};
// Writes the 21-byte header in slot 0 (the rest of slot 0 zero, when the
// record length is at least 21) and records[i] as record i + 1, padded with
// zeros or cut to the record length. A record length below 21 writes just
// the header followed by the records at their r x L offsets.
std::string WriteRawDataFile(const std::string& path,
                             const RawDataHeader& header,
                             const std::vector<std::string>& records);

struct RawItem {
  int32_t record = 0;
  int32_t child = 0;
  std::string key;                     // written cut to K
  std::optional<uint8_t> length_byte;  // default: the key's length (cut)
};
struct RawPage {
  int32_t leftmost = 0;
  std::vector<RawItem> items;     // at most 62
  std::optional<uint16_t> count;  // item count as written
  // A free page: only its first 4 bytes are written, this link.
  std::optional<int32_t> free_next;
};
// An item: record number, child page, key.
inline RawItem Item(int32_t record, int32_t child, const std::string& key) {
  RawItem item;
  item.record = record;
  item.child = child;
  item.key = key;
  return item;
}
// A page: its leftmost child and its items.
inline RawPage Page(int32_t leftmost, std::vector<RawItem> items) {
  RawPage page;
  page.leftmost = leftmost;
  page.items = std::move(items);
  return page;
}
struct RawIndex {
  int key_length = 30;               // K, decides the page layout
  std::optional<int32_t> page_size;  // as written; default 6+62(K+9)
  uint8_t duplicates = 1;            // byte 20
  uint8_t reserved = 0;              // byte 21
  int32_t root = 0;
  int32_t first_free = 0;
  int32_t free_count = 0;
  std::optional<int32_t> pages_allocated;  // default pages.size()
  int32_t carried = 0;
  std::vector<RawPage> pages;  // page p at pages[p - 1]
};
// Writes an index file: row 0 the headers, row p page p of every index,
// rows filled out to R bytes (a page an index lacks reads as zeros).
std::string WriteRawIndexFile(const std::string& path,
                              const std::vector<RawIndex>& indexes);

// Overwrites bytes at offset (extending the file when the offset lies at or
// beyond its end). Also: TruncateFile to cut a file short.
std::string PatchFile(const std::string& path, int64_t offset,
                      const std::string& bytes);
std::string TruncateFile(const std::string& path, int64_t length);
// Little-endian byte strings for PatchFile.
std::string Le16(uint16_t value);
std::string Le32(int32_t value);

// ---------------------------------------------------------------------------
// Text descriptions and the generator.

// Parses ENTRIES.tsv: one entry a line, seven tab-separated fields
//   area  name  size  YYYY-MM-DD  downloads  password  description
// (the last two may be empty; a line may stop after the downloads). Lines
// starting with '#' and empty lines are skipped; a CR before LF is dropped.
// Errors name the line: "line 7: bad upload date \"1999-13-01\"".
std::string ParseEntries(const std::string& text, std::vector<Entry>* out);
// AREAS.txt: line i is the name of area i (a CR before LF dropped). Every
// line counts, empty ones too.
std::vector<std::string> ParseAreaNames(const std::string& text);
std::string ReadWholeFile(const std::string& path, std::string* out);

// A deterministic, realistic board of n entries: about 200 areas of uneven
// sizes (areas gets their names), DOS 8.3 names, sizes, upload dates from
// 1985 to 2026, descriptions of 0..64 characters, some passwords and
// download counts. Entries come grouped loosely by upload time, not by area.
std::vector<Entry> GenerateEntries(int64_t n, uint64_t seed,
                                   std::vector<std::string>* areas);

}  // namespace mkboard

#endif  // KORLEX_TOOLS_MKBOARD_BOARD_H_
