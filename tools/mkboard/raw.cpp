// Raw writers: files laid out exactly as a test asks, sound or not.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/mkboard/board.h"
#include "tools/mkboard/bytes.h"
#include "tools/mkboard/file_io.h"

namespace mkboard {

// The explicit length of 2 keeps zero bytes in the result. A conversion from a plain character
// pointer would stop at the first one.
std::string Le16(uint16_t value) {
  unsigned char b[2];
  PutLe16(b, value);
  return std::string(reinterpret_cast<char*>(b), 2);
}

std::string Le32(int32_t value) {
  unsigned char b[4];
  PutLe32(b, value);
  return std::string(reinterpret_cast<char*>(b), 4);
}

// Header values are stored as given and are not compared with the records, so a test can make the
// two disagree. Returns an empty string on success, otherwise the first error, after which later
// steps are skipped.
std::string WriteRawDataFile(const std::string& path,
                             const RawDataHeader& header,
                             const std::vector<std::string>& records) {
  OutputFile file;
  std::string error = file.Open(path);
  if (!error.empty()) return error;
  const int64_t length = header.record_length;
  unsigned char head[kDataFileHeaderSize] = {};
  PutLe32(head, header.first_free);
  PutLe32(head + 4, header.free_count);
  PutLe32(head + 8, header.slots);
  PutLe32(head + 12, header.record_length);
  PutLe32(head + 16, header.index_count);
  head[20] = header.defective;
  error = file.WriteAt(0, head, sizeof head);
  int64_t end = kDataFileHeaderSize;
  // With a zero or negative record length no slot position can be computed, so the records are
  // ignored and the file holds just the header.
  if (length > 0) {
    end = std::max<int64_t>(end, length);
    std::string record;
    for (size_t i = 0; i < records.size() && error.empty(); ++i) {
      record = records[i];
      // Every slot has the same width: a longer record is cut here and a shorter one is filled
      // with zero bytes.
      record.resize(static_cast<size_t>(length), '\0');
      // Slot 0 is left to the header, so with a length of 100 the first record goes to offset 100
      // and the second to 200.
      const int64_t at = static_cast<int64_t>(i + 1) * length;
      error = file.WriteAt(at, record.data(), record.size());
      end = at + length;
    }
  }
  if (error.empty()) error = file.Resize(end);
  if (error.empty()) error = file.Close();
  return error;
}

std::string WriteRawIndexFile(const std::string& path,
                              const std::vector<RawIndex>& indexes) {
  std::vector<int> key_lengths;
  size_t rows = 0;
  // All indexes are checked before the file is opened, so a rejected description leaves the disk
  // untouched.
  for (size_t k = 0; k < indexes.size(); ++k) {
    const RawIndex& ix = indexes[k];
    if (ix.key_length < 1 || ix.key_length > 30) {
      return "index " + std::to_string(k + 1) + ": key length must be 1 to 30";
    }
    for (size_t p = 0; p < ix.pages.size(); ++p) {
      if (ix.pages[p].items.size() > 62) {
        return "index " + std::to_string(k + 1) + ": page " +
               std::to_string(p + 1) + " has more than 62 items";
      }
    }
    key_lengths.push_back(ix.key_length);
    rows = std::max(rows, ix.pages.size());
  }
  // The file is a grid: row 0 holds the header of each index, and row n holds page n of each index
  // at the same offset within the row.
  const int64_t row = RowSize(key_lengths);
  OutputFile file;
  std::string error = file.Open(path);
  if (!error.empty()) return error;
  for (size_t k = 0; k < indexes.size() && error.empty(); ++k) {
    const RawIndex& ix = indexes[k];
    const int kk = ix.key_length;
    const int64_t h = IndexHeaderOffset(key_lengths, static_cast<int>(k) + 1);
    unsigned char header[26] = {};
    PutLe32(header, ix.first_free);
    PutLe32(header + 4, ix.free_count);
    // Page count and page size default to the true values, but a test may override them. The
    // layout below ignores the overrides.
    PutLe32(header + 8,
            ix.pages_allocated.value_or(static_cast<int32_t>(ix.pages.size())));
    PutLe32(header + 12, ix.page_size.value_or(PageSize(kk)));
    PutLe32(header + 16, ix.root);
    header[20] = ix.duplicates;
    header[21] = ix.reserved;
    PutLe32(header + 22, ix.carried);
    error = file.WriteAt(h, header, sizeof header);
    std::vector<unsigned char> page(static_cast<size_t>(PageSize(kk)));
    for (size_t p = 0; p < ix.pages.size() && error.empty(); ++p) {
      const RawPage& raw = ix.pages[p];
      const int64_t at = static_cast<int64_t>(p + 1) * row + h;
      // One buffer serves all pages of an index, so bytes of the previous page must be cleared
      // first.
      std::fill(page.begin(), page.end(), 0);
      // A free page carries just the link to the next free page; its items are not written.
      if (raw.free_next.has_value()) {
        PutLe32(page.data(), *raw.free_next);
      } else {
        PutLe16(page.data(),
                raw.count.value_or(static_cast<uint16_t>(raw.items.size())));
        PutLe32(page.data() + 2, raw.leftmost);
        for (size_t j = 0; j < raw.items.size(); ++j) {
          const RawItem& item = raw.items[j];
          // Items follow a 6-byte page head, each taking 9 bytes plus the key. With 12-byte keys,
          // item 2 starts at 6 + 2 * 21 = 48.
          unsigned char* it = page.data() + 6 + j * static_cast<size_t>(kk + 9);
          PutLe32(it, item.record);
          PutLe32(it + 4, item.child);
          const size_t n = std::min(item.key.size(), static_cast<size_t>(kk));
          it[8] = item.length_byte.value_or(static_cast<uint8_t>(n));
          std::memcpy(it + 9, item.key.data(), n);
        }
      }
      error = file.WriteAt(at, page.data(), page.size());
    }
  }
  if (error.empty()) {
    // The longest index sets the size: indexes of 3 and 1 pages give 4 rows, header row included.
    error = file.Resize((static_cast<int64_t>(rows) + 1) * row);
  }
  if (error.empty()) error = file.Close();
  return error;
}

std::string PatchFile(const std::string& path, int64_t offset,
                      const std::string& bytes) {
  OutputFile file;
  // Without truncation, bytes outside the patched range keep their values.
  std::string error = file.Open(path, /*truncate=*/false);
  if (error.empty()) error = file.WriteAt(offset, bytes.data(), bytes.size());
  if (error.empty()) error = file.Close();
  return error;
}

std::string TruncateFile(const std::string& path, int64_t length) {
  // The system call also lengthens a shorter file with zero bytes, but does not create a missing
  // one.
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
    return "cannot truncate " + path + ": " + std::strerror(errno);
  }
  return "";
}

}  // namespace mkboard
