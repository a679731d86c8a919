/*
 * Builds the bytes of journals, and of the index pages and headers that replaying them should
 * store, then writes journals to disk. Each record method of JournalBuilder notes where its record
 * starts, appends little-endian fields to one growing string and returns the builder, so chained
 * calls give the order of the records. The values passed in are not checked against each other, so
 * a broken journal is as easy to make as a sound one.
 */
#include "tools/mkboard/journal.h"

#include "tools/mkboard/file_io.h"

namespace mkboard {

JournalBuilder::JournalBuilder(uint8_t first_byte)
    : bytes_(1, static_cast<char>(first_byte)) {}

std::string StoredItemBytes(const RawItem& item, int key_length) {
  std::string out = Le32(item.record) + Le32(item.child);
  const size_t n = item.key.size() < static_cast<size_t>(key_length)
                       ? item.key.size()
                       : static_cast<size_t>(key_length);
  // A given length byte is stored as it is, even when it disagrees with the key. Otherwise the
  // length after cutting counts: "ABCDE" at key length 3 stores 3, "X" stores 1.
  out += static_cast<char>(item.length_byte ? *item.length_byte
                                            : static_cast<uint8_t>(n));
  std::string key = item.key.substr(0, n);
  // The padding keeps every item at K + 9 bytes, whatever its key.
  key.resize(static_cast<size_t>(key_length), '\0');
  return out + key;
}

std::string StoredPageBytes(int32_t leftmost, const std::vector<RawItem>& items,
                            int key_length) {
  // The leftmost child stands before the items here, but after them in a journal page record.
  std::string out = Le16(static_cast<uint16_t>(items.size())) + Le32(leftmost);
  for (const RawItem& item : items) out += StoredItemBytes(item, key_length);
  return out;
}

JournalBuilder& JournalBuilder::Page(uint16_t key_number, int32_t page,
                                     int32_t leftmost,
                                     const std::vector<RawItem>& items,
                                     int key_length) {
  return PageWithType(static_cast<uint16_t>(items.size()), key_number, page,
                      leftmost, items, key_length);
}

// Appends 14 + c * (K + 9) bytes for c items. `type` may differ from the item count, which gives a
// record whose type misstates its length.
JournalBuilder& JournalBuilder::PageWithType(uint16_t type, uint16_t key_number,
                                             int32_t page, int32_t leftmost,
                                             const std::vector<RawItem>& items,
                                             int key_length, uint16_t unused) {
  // Taken before the append, so it is the offset of the type field; the first record starts at 1,
  // after the lead byte.
  starts_.push_back(bytes_.size());
  bytes_ += Le16(type) + Le16(key_number) + Le16(unused);
  for (const RawItem& item : items) bytes_ += StoredItemBytes(item, key_length);
  bytes_ += Le32(page) + Le32(leftmost);
  return *this;
}

// Five Int32 fields after the two UInt16 put `duplicates` at offset 24; the record ends at 34
// bytes.
JournalBuilder& JournalBuilder::Header(const JournalHeader& h) {
  starts_.push_back(bytes_.size());
  bytes_ += Le16(kJournalHeaderType) + Le16(h.file) + Le32(h.first_free) +
            Le32(h.free_count) + Le32(h.allocated) + Le32(h.size) +
            Le32(h.root);
  bytes_ += static_cast<char>(h.duplicates);
  bytes_ += static_cast<char>(h.unused);
  bytes_ += Le32(h.carried) + Le32(h.freed_link);
  return *this;
}

JournalBuilder& JournalBuilder::End() { return Type(kJournalEndType); }

JournalBuilder& JournalBuilder::Type(uint16_t type) {
  starts_.push_back(bytes_.size());
  bytes_ += Le16(type);
  return *this;
}

JournalBuilder& JournalBuilder::Raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

std::string JournalBuilder::Cut(size_t length) const {
  return bytes_.substr(0, length);
}

std::string JournalBuilder::WriteTo(const std::string& path) const {
  return WriteJournalFile(path, bytes_);
}

std::string JournalBuilder::WriteTo(const std::string& path,
                                    size_t length) const {
  return WriteJournalFile(path, Cut(length));
}

std::string IndexHeaderBytes(const JournalHeader& h, uint8_t reserved) {
  std::string out = Le32(h.first_free) + Le32(h.free_count) +
                    Le32(h.allocated) + Le32(h.size) + Le32(h.root);
  out += static_cast<char>(h.duplicates);
  out += static_cast<char>(reserved);
  return out + Le32(h.carried);
}

// Masking the root keeps the high bytes of the index count zero: 0x1206 is stored as 6.
std::string DataHeaderBytes(const JournalHeader& h) {
  return Le32(h.first_free) + Le32(h.free_count) + Le32(h.allocated) +
         Le32(h.size) + Le32(static_cast<int32_t>(h.root & 0xFF)) +
         std::string(1, '\0');
}

// The division drops the remainder: with no stations, 6 indexes give 7 / 8 = 0 and 4 bytes, 7
// indexes give 8 / 8 = 1 and 5 bytes.
int SharedFormLength(int index_count, int stations) {
  return ((index_count + 1) / 8 + 1) * (stations + 1) + 3;
}

std::string SharedFormJournal(int index_count, int stations) {
  std::string out = std::string(1, '\0') + Le16(kJournalEndType);
  out.resize(static_cast<size_t>(SharedFormLength(index_count, stations)),
             '\0');
  return out;
}

std::string WriteJournalFile(const std::string& path,
                             const std::string& bytes) {
  OutputFile file;
  std::string error = file.Open(path);
  if (error.empty() && !bytes.empty()) {
    error = file.WriteAt(0, bytes.data(), bytes.size());
  }
  // Closed even after a failed open or write; the earlier error is the one returned, and a close
  // error counts only when there was none.
  std::string close_error = file.Close();
  return error.empty() ? close_error : error;
}

}  // namespace mkboard
