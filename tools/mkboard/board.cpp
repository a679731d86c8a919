// WriteBoard: the data file, and the index file bulk-loaded one index at a
// time from the sorted (key, record) pairs.
#include "tools/mkboard/board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/mkboard/bytes.h"
#include "tools/mkboard/file_io.h"

namespace mkboard {
namespace {

constexpr int kMaxItems = 62;
constexpr int kMaxKey = 30;
constexpr int kMaxIndexes = 10;
constexpr int kMaxLevels = 8;

// A key with its record number, fixed size so that a million of them sort
// without an allocation each. Bytes past len are zero; prefix holds the
// first 8 bytes big-endian, so that most comparisons end there.
struct SortKey {
  // Equal prefixes do not prove equal keys: "A" and "A" followed by a zero byte share one, so
  // CompareBytes still has to look at the bytes and the length.
  uint64_t prefix;
  int32_t record;
  unsigned char len;
  unsigned char bytes[kMaxKey];
};

// Orders by unsigned bytes, a shorter key before a longer one that starts with it. The prefix
// gives the same order because padding zeros never sort above real bytes. Record numbers are left
// out, so that WriteBoard can use the same function to find equal keys.
int CompareBytes(const SortKey& a, const SortKey& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  const int m = a.len < b.len ? a.len : b.len;
  const int c = std::memcmp(a.bytes, b.bytes, static_cast<size_t>(m));
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.len != b.len) return a.len < b.len ? -1 : 1;
  return 0;
}

// Capacity of a tree of the given height with at most m items per page,
// saturated far above any board size.
int64_t Capacity(int height, int m) {
  // A full tree holds (m + 1)^height - 1 items: with m = 62, height 1 gives 62 and height 2 gives
  // 63 * 63 - 1 = 3968. Height 0 gives 0.
  int64_t cap = 1;
  for (int i = 0; i < height; ++i) {
    cap *= (m + 1);
    // Tested after each step, so the product never grows beyond 2^40 * 63 and cannot overflow 64
    // bits.
    if (cap > (int64_t{1} << 40)) return int64_t{1} << 40;
  }
  return cap - 1;
}

// Writes the pages of one index's tree.
class TreeWriter {
 public:
  // Keeps the file pointer and a reference to the keys, so both must outlive the writer. The keys
  // must already be sorted and cut to k bytes.
  TreeWriter(OutputFile* file, const std::vector<SortKey>& keys, int k,
             int max_items, int64_t row_size, int64_t header_offset)
      : file_(file),
        keys_(keys),
        k_(k),
        m_(max_items),
        row_size_(row_size),
        header_offset_(header_offset),
        page_(static_cast<size_t>(PageSize(k)), 0) {}

  // Builds the subtree of keys [first, first + n) at the given level and
  // returns its page number (0 for an empty subtree).
  int32_t Build(size_t first, size_t n, int level) {
    // After a failed write the rest of the recursion falls through here without writing. The
    // returned number then means nothing, so the caller has to look at error().
    if (n == 0 || !error_.empty()) return 0;
    // The number is taken before the children are built, so the root of a non-empty tree is page 1
    // and the pages run from 1 to pages() without gaps.
    const int32_t page = ++pages_;
    if (level > depth_) depth_ = level;
    // Layout of this page: child sizes and item positions.
    int c;
    // Stays empty for a leaf, which leaves all child links at 0.
    std::vector<size_t> child_size;
    if (n <= static_cast<size_t>(m_)) {
      c = static_cast<int>(n);
    } else {
      // Finds the lowest height that holds n keys. It is at least 2 here, because n is more than
      // one page takes.
      int h = 1;
      while (Capacity(h, m_) < static_cast<int64_t>(n)) ++h;
      const int64_t sub = Capacity(h - 1, m_);
      // The fewest items c for which c + 1 subtrees of at most sub keys can hold the rest, that is
      // (n + 1) / (sub + 1) rounded up, less 1. For n = 100 and m = 62, sub is 62 and c = 163 / 63
      // - 1 = 1.
      c = static_cast<int>((static_cast<int64_t>(n) + 1 + sub) / (sub + 1) - 1);
      const size_t rest = n - static_cast<size_t>(c);
      // Shares the remaining keys evenly, the first `extra` children taking one more: 99 keys over
      // 2 children become 50 and 49. With m = 1 and n = 2 the sizes are 1 and 0, and the empty
      // child gets link 0.
      const size_t base = rest / static_cast<size_t>(c + 1);
      const size_t extra = rest % static_cast<size_t>(c + 1);
      child_size.resize(static_cast<size_t>(c + 1));
      for (size_t i = 0; i <= static_cast<size_t>(c); ++i) {
        child_size[i] = base + (i < extra ? 1 : 0);
      }
    }
    std::vector<int32_t> child(static_cast<size_t>(c + 1), 0);
    std::vector<size_t> item(static_cast<size_t>(c));
    // Moves through the sorted keys in walk order: child 0, item 0, child 1, item 1 and so on.
    // This is what makes an in-order walk of the tree return the keys sorted.
    size_t at = first;
    for (int j = 0; j <= c; ++j) {
      if (!child_size.empty()) {
        child[static_cast<size_t>(j)] =
            Build(at, child_size[static_cast<size_t>(j)], level + 1);
        at += child_size[static_cast<size_t>(j)];
      }
      if (j < c) item[static_cast<size_t>(j)] = at++;
    }
    if (!error_.empty()) return 0;
    // The page is filled only now because all levels of the recursion share this one buffer;
    // anything put there before the children were built would be overwritten.
    std::fill(page_.begin(), page_.end(), 0);
    unsigned char* p = page_.data();
    PutLe16(p, static_cast<uint16_t>(c));
    PutLe32(p + 2, child[0]);
    for (int j = 0; j < c; ++j) {
      // After the count and the leftmost child (6 bytes), each item takes k + 9 bytes: record 4,
      // right child 4, length 1, key k. Unused key bytes stay 0 from the fill.
      unsigned char* it = p + 6 + j * (k_ + 9);
      const SortKey& key = keys_[item[static_cast<size_t>(j)]];
      PutLe32(it, key.record);
      PutLe32(it + 4, child[static_cast<size_t>(j + 1)]);
      it[8] = key.len;
      std::memcpy(it + 9, key.bytes, key.len);
    }
    // Row 0 holds the index headers, so page numbers start at 1 and page 0 can stand for no child.
    error_ = file_->WriteAt(page * row_size_ + header_offset_, page_.data(),
                            page_.size());
    return page;
  }

  int32_t pages() const { return pages_; }
  int depth() const { return depth_; }
  const std::string& error() const { return error_; }

 private:
  OutputFile* file_;
  const std::vector<SortKey>& keys_;
  int k_;
  int m_;
  int64_t row_size_;
  int64_t header_offset_;
  std::vector<unsigned char> page_;
  int32_t pages_ = 0;
  int depth_ = 0;
  std::string error_;
};

// Writes the fields only, so r must point to at least kMinRecordLength bytes already set to zero.
// The last field, the area, ends at 143 + 2 = 145. Bytes 0 to 3 are not touched; a free record
// keeps its chain link there.
void EncodeEntryInto(const Entry& e, unsigned char* r) {
  PutLe32(r + 4, e.size);
  PutCounted(r + 8, e.name, kNameCapacity);
  PutCounted(r + 21, e.password, kPasswordCapacity);
  PutLe16(r + 36, e.upload_day);
  PutCounted(r + 74, e.description, kDescriptionCapacity);
  PutLe16(r + 139, e.downloads);
  PutLe16(r + 143, e.area);
}

// Returns the first field that is too long, or an empty text. i counts from 0, the message from 1.
std::string CheckEntry(const Entry& e, size_t i) {
  const char* what = nullptr;
  if (e.name.size() > kNameCapacity) {
    what = "file name longer than 12 characters";
  } else if (e.password.size() > kPasswordCapacity) {
    what = "password longer than 14 characters";
  } else if (e.description.size() > kDescriptionCapacity) {
    what = "description longer than 64 characters";
  }
  if (what == nullptr) return "";
  return "entry " + std::to_string(i + 1) + " (" + e.name + "): " + what;
}

// value in decimal, padded with zeros to at least `width` digits.
std::string Digits(unsigned value, int width) {
  char buffer[12];
  int n = 0;
  // The loop runs at least once so that 0 gives a digit. Digits come out lowest first and are
  // turned round below: Digits(7, 3) is "007", while Digits(1234, 3) stays "1234".
  do {
    buffer[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  std::string text(n < width ? static_cast<size_t>(width - n) : 0, '0');
  while (n > 0) text.push_back(buffer[--n]);
  return text;
}

}  // namespace

std::string EncodeEntry(const Entry& entry, int32_t record_length) {
  // Encodes into a buffer of at least 145 bytes and cuts afterwards, so a shorter record length
  // cannot make the encoder write past the end. A negative length gives an empty string.
  std::string record(
      static_cast<size_t>(std::max(record_length, kMinRecordLength)), '\0');
  EncodeEntryInto(entry, reinterpret_cast<unsigned char*>(record.data()));
  record.resize(static_cast<size_t>(record_length < 0 ? 0 : record_length));
  return record;
}

// Room for 62 items is reserved whatever max_items says; that only limits how many are filled. K =
// 12 gives 6 + 62 * 21 = 1308 bytes.
int32_t PageSize(int key_length) { return 6 + 62 * (key_length + 9); }

// One row holds one page of each index. The standard six lengths add up to 10266 bytes.
int64_t RowSize(const std::vector<int>& key_lengths) {
  int64_t r = 0;
  for (int k : key_lengths) r += PageSize(k);
  return r;
}

// Sums the pages of the indexes before k. With the standard lengths, index 3 starts at 1308 + 1494
// = 2802.
int64_t IndexHeaderOffset(const std::vector<int>& key_lengths, int k) {
  int64_t h = 0;
  for (int i = 0; i + 1 < k && i < static_cast<int>(key_lengths.size()); ++i) {
    h += PageSize(key_lengths[static_cast<size_t>(i)]);
  }
  return h;
}

int64_t PageOffset(const std::vector<int>& key_lengths, int k, int32_t page) {
  return page * RowSize(key_lengths) + IndexHeaderOffset(key_lengths, k);
}

// Without duplicates, equal keys compare as 0 whatever their records are. "AB" against "ABC" gives
// -1.
int CompareKeys(const std::string& a, const std::string& b, int32_t record_a,
                int32_t record_b, bool duplicates) {
  const size_t m = std::min(a.size(), b.size());
  const int c = std::memcmp(a.data(), b.data(), m);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!duplicates || record_a == record_b) return 0;
  return record_a < record_b ? -1 : 1;
}

// Texts are not cut here; WriteBoard cuts them to the key length. An unknown key number gives an
// empty text.
std::string StandardKey(int key_number, const Entry& e) {
  switch (key_number) {
    case 1:
      return e.name;
    case 2:
      return Digits(e.area, 3) + e.name;
    case 3:
      return Digits(e.area, 3) + Digits(e.upload_day, 5) + e.name;
    case 4:
      return Digits(e.upload_day, 5) + e.name;
    case 5:
      return e.description.substr(0, 30);
    case 6:
      return Digits(e.downloads, 5) + e.name;
    default:
      return "";
  }
}

std::vector<IndexPlan> StandardIndexes() {
  static const int kLengths[6] = {12, 15, 20, 17, 30, 17};
  std::vector<IndexPlan> indexes(6);
  for (int k = 1; k <= 6; ++k) {
    IndexPlan& plan = indexes[static_cast<size_t>(k - 1)];
    plan.key_length = kLengths[k - 1];
    plan.duplicates = true;
    // k is captured by value because the function is called long after the loop variable is gone.
    plan.key = [k](const Entry& e) { return StandardKey(k, e); };
  }
  return indexes;
}

// Works in three stages: checks, data file, index file. An error before the data file is closed
// leaves *result untouched; one in the index stage leaves it with the indexes finished so far.
std::string WriteBoard(const std::string& dir,
                       const std::vector<Entry>& entries, const BoardPlan& plan,
                       BoardResult* result, bool keep_order) {
  // Check everything that can be checked before a byte is written; the
  // depth of a tree and the length of the index file are known only once
  // the tree's pages are written.
  if (plan.record_length < kMinRecordLength) {
    return "record length " + std::to_string(plan.record_length) +
           " is below 145";
  }
  if (plan.indexes.size() > kMaxIndexes) return "more than 10 indexes";
  std::vector<int> key_lengths;
  for (size_t k = 0; k < plan.indexes.size(); ++k) {
    const IndexPlan& ix = plan.indexes[k];
    const std::string which = "index " + std::to_string(k + 1) + ": ";
    if (ix.key_length < 1 || ix.key_length > kMaxKey) {
      return which + "key length must be 1 to 30";
    }
    if (ix.max_items < 1 || ix.max_items > kMaxItems) {
      return which + "items per page must be 1 to 62";
    }
    if (ix.free_pages < 0) return which + "negative number of free pages";
    if (!ix.empty && !ix.key) return which + "no key function";
    key_lengths.push_back(ix.key_length);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string error = CheckEntry(entries[i], i);
    if (!error.empty()) return error;
  }
  const int64_t slots64 = static_cast<int64_t>(entries.size()) +
                          static_cast<int64_t>(plan.free_records.size());
  // Also makes the cast to 32 bits below lossless. At length 160 the limit is 2^31 / 160 =
  // 13421772, so 13421771 slots pass, with the header slot on top.
  if (!DataFileHolds(slots64, plan.record_length)) {
    return "too many records for a data file";
  }
  const int32_t slots = static_cast<int32_t>(slots64);
  std::vector<char> is_free(static_cast<size_t>(slots) + 1, 0);
  for (int32_t r : plan.free_records) {
    if (r < 1 || r > slots) {
      return "free record " + std::to_string(r) + " outside 1.." +
             std::to_string(slots);
    }
    // A repeated number would count twice in slots but free only one, leaving more used slots than
    // entries, and the loop below would read past the last entry.
    if (is_free[static_cast<size_t>(r)]) {
      return "free record " + std::to_string(r) + " listed twice";
    }
    is_free[static_cast<size_t>(r)] = 1;
  }
  std::vector<int32_t> entry_record;
  entry_record.reserve(entries.size());
  // Entries take the used numbers in rising order: 3 entries with record 2 free get records 1, 3
  // and 4.
  for (int32_t r = 1; r <= slots; ++r) {
    if (!is_free[static_cast<size_t>(r)]) entry_record.push_back(r);
  }

  // The data file, slot by slot.
  const std::string base = dir + "/" + plan.base_name;
  {
    OutputFile data;
    std::string error = data.Open(base + ".DAT");
    if (!error.empty()) return error;
    const size_t length = static_cast<size_t>(plan.record_length);
    std::vector<unsigned char> record(length, 0);
    const int32_t head =
        plan.free_records.empty() ? 0 : plan.free_records.front();
    // The overrides change only these header fields; the slots and the free chain below are still
    // written from the real plan.
    PutLe32(record.data(), plan.header_first_free.value_or(head));
    PutLe32(record.data() + 4,
            plan.header_free_count.value_or(
                static_cast<int32_t>(plan.free_records.size())));
    PutLe32(record.data() + 8, plan.header_slots.value_or(slots));
    PutLe32(record.data() + 12, plan.record_length);
    PutLe32(record.data() + 16, plan.header_index_count.value_or(
                                    static_cast<int32_t>(plan.indexes.size())));
    record[20] = plan.defective;
    error = data.Append(record.data(), length);
    std::vector<int32_t> next_free(static_cast<size_t>(slots) + 1, 0);
    // Links each listed record to the next one: for the list 5, 2 the head is 5, record 5 points
    // to 2 and record 2 keeps 0.
    for (size_t i = 0; i + 1 < plan.free_records.size(); ++i) {
      next_free[static_cast<size_t>(plan.free_records[i])] =
          plan.free_records[i + 1];
    }
    size_t e = 0;
    for (int32_t r = 1; r <= slots && error.empty(); ++r) {
      // The buffer is reused for each slot, so without this a short name or a free record would
      // carry bytes of the slot before it.
      std::fill(record.begin(), record.end(), 0);
      if (is_free[static_cast<size_t>(r)]) {
        PutLe32(record.data(), next_free[static_cast<size_t>(r)]);
      } else {
        EncodeEntryInto(entries[e++], record.data());
      }
      error = data.Append(record.data(), length);
    }
    if (error.empty()) error = data.Close();
    if (!error.empty()) return error;
  }

  if (result != nullptr) {
    *result = BoardResult();
    result->record_length = plan.record_length;
    result->slots = slots;
    result->entry_record = entry_record;
    result->row_size = RowSize(key_lengths);
  }
  if (plan.indexes.empty() || !plan.write_index_file) {
    // No index file: one left from an earlier board must not stay behind.
    std::remove((base + ".IX").c_str());
    return "";
  }

  // The index file, one index at a time.
  const int64_t row = RowSize(key_lengths);
  OutputFile ix_file;
  std::string error = ix_file.Open(base + ".IX");
  if (!error.empty()) return error;
  int32_t rows = 0;
  std::vector<SortKey> keys;
  for (size_t k = 0; k < plan.indexes.size(); ++k) {
    const IndexPlan& ix = plan.indexes[k];
    const int kk = ix.key_length;
    const int64_t header_offset =
        IndexHeaderOffset(key_lengths, static_cast<int>(k) + 1);
    keys.clear();
    // With no keys, Build returns 0 and uses no page, so the root is 0 and any free pages start at
    // page 1.
    if (!ix.empty) {
      keys.resize(entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        const std::string text = ix.key(entries[i]);
        SortKey& key = keys[i];
        std::memset(&key, 0, sizeof key);
        // Cutting can make different texts equal, and they then count as duplicates below.
        key.len = static_cast<unsigned char>(
            std::min<size_t>(text.size(), static_cast<size_t>(kk)));
        std::memcpy(key.bytes, text.data(), key.len);
        key.prefix = 0;
        // Reads 8 bytes even for a shorter key and so relies on the zeros past len: "AB" gives
        // 0x4142000000000000.
        for (int b = 0; b < 8; ++b) key.prefix = key.prefix << 8 | key.bytes[b];
        key.record = entry_record[i];
      }
      std::sort(keys.begin(), keys.end(),
                [](const SortKey& a, const SortKey& b) {
                  const int c = CompareBytes(a, b);
                  if (c != 0) return c < 0;
                  // Equal keys go by record number, which fixes the order of duplicates and puts
                  // the lowest record first, the one std::unique keeps.
                  return a.record < b.record;
                });
      if (!ix.duplicates) {
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const SortKey& a, const SortKey& b) {
                                 return CompareBytes(a, b) == 0;
                               }),
                   keys.end());
      }
    }
    TreeWriter tree(&ix_file, keys, kk, ix.max_items, row, header_offset);
    const int32_t root = tree.Build(0, keys.size(), 1);
    if (!tree.error().empty()) return tree.error();
    if (tree.depth() > kMaxLevels && !plan.allow_deep_trees) {
      return "index " + std::to_string(k + 1) + ": tree of " +
             std::to_string(tree.depth()) + " levels (at most 8)";
    }
    const int32_t used = tree.pages();
    const int32_t allocated = used + ix.free_pages;
    // The engine reads no byte at or past 2 GiB.
    if ((int64_t{allocated} + 1) * row > kMaxFileBytes) {
      return "index " + std::to_string(k + 1) +
             ": the index file would pass 2 GiB";
    }
    // Free pages follow the tree and are chained upwards: with 3 pages used and 2 free, page 4
    // links to 5 and page 5 holds 0.
    for (int32_t p = used + 1; p <= allocated; ++p) {
      unsigned char link[4];
      PutLe32(link, p < allocated ? p + 1 : 0);
      error = ix_file.WriteAt(p * row + header_offset, link, 4);
      if (!error.empty()) return error;
    }
    const int32_t first_free = ix.free_pages > 0 ? used + 1 : 0;
    unsigned char header[26] = {};
    PutLe32(header, first_free);
    PutLe32(header + 4, ix.free_pages);
    PutLe32(header + 8, allocated);
    PutLe32(header + 12, PageSize(kk));
    PutLe32(header + 16, root);
    // A duplicates_byte of 0 is written as 1, since 0 is what an index without duplicates gets.
    header[20] =
        ix.duplicates ? (ix.duplicates_byte != 0 ? ix.duplicates_byte : 1) : 0;
    header[21] = ix.reserved;
    PutLe32(header + 22, ix.carried);
    error = ix_file.WriteAt(header_offset, header, sizeof header);
    if (!error.empty()) return error;
    // The index with the most pages decides how many rows the file has.
    rows = std::max(rows, allocated);

    if (result != nullptr) {
      IndexResult r;
      r.key_length = kk;
      r.page_size = PageSize(kk);
      r.header_offset = header_offset;
      r.root = root;
      r.pages_used = used;
      r.pages_allocated = allocated;
      r.first_free_page = first_free;
      r.depth = tree.depth();
      // keys is sorted and already rid of unwanted duplicates, so it is exactly the order the tree
      // was built in.
      if (keep_order) {
        r.order.reserve(keys.size());
        for (const SortKey& key : keys) {
          r.order.push_back(
              {std::string(reinterpret_cast<const char*>(key.bytes), key.len),
               key.record});
        }
      }
      result->indexes.push_back(std::move(r));
    }
  }
  // Fills out the last row, which can end early when an index has fewer pages or its last page is
  // a free one with just a link written.
  error = ix_file.Resize((static_cast<int64_t>(rows) + 1) * row);
  if (error.empty()) error = ix_file.Close();
  return error;
}

std::string WriteAreaFile(const std::string& path,
                          const std::vector<std::string>& names) {
  OutputFile file;
  std::string error = file.Open(path);
  if (!error.empty()) return error;
  unsigned char record[kAreaRecordSize];
  for (const std::string& name : names) {
    // Clears what a longer name before this one left behind. A cut name takes at most 1 + 255
    // bytes of the 303.
    std::memset(record, 0, sizeof record);
    PutCounted(record, name, 255);
    error = file.Append(record, sizeof record);
    if (!error.empty()) return error;
  }
  return file.Close();
}

}  // namespace mkboard
