#ifndef KORLEX_ISAM_INDEX_PAGE_H_
#define KORLEX_ISAM_INDEX_PAGE_H_

// Index pages: the stored form (IndexPage, its IndexItems K + 9 bytes apart)
// and the in-memory image (items 39 bytes apart, whatever K), the key order,
// and the rule that derives K from a header's page size.

#include <bit>
#include <cstdint>
#include <cstring>

#include "isam/bytes.h"
#include "isam/isam.h"

namespace isam {

inline constexpr int kPageHeadBytes = 6;
inline constexpr int kImageItemBytes = 39;
inline constexpr int kImageBytes = 6 + 62 * 39;  // 2424

// Offsets within an item (both forms).
inline constexpr int kItemRecord = 0;
inline constexpr int kItemChild = 4;
inline constexpr int kItemKeyLength = 8;
inline constexpr int kItemKey = 9;

// The bytes of a page of `count` items in the stored form: 6 + c x (K + 9).
inline constexpr int64_t StoredPageBytes(int count, int key_length) {
  return kPageHeadBytes + int64_t{count} * (key_length + 9);
}

// S = 6 + 62 x (K + 9).
inline constexpr int64_t PageSizeFor(int key_length) {
  return StoredPageBytes(62, key_length);
}

// Derives K from a header's page size S: 10121 when S - 6 is not a multiple
// of 62, else 10120 when K would lie outside 1..30; 0 when S is sound, with
// `key_length` set. Computed in 64 bits, so every S of a file is judged.
int16_t KeyLengthFromPageSize(int32_t page_size, uint8_t& key_length);

// Turns S bytes just read into the image (items moved highest first). Item
// counts above 62 are not moved beyond the page area: callers refuse them.
void UnpackPage(uint8_t* area, int key_length);
// The inverse, items moved lowest first; before a page is written.
void PackPage(uint8_t* area, int key_length);

// -1, 0 or +1: unsigned bytes, the shorter key first on a common prefix,
// and with duplicates allowed the smaller record number first (compared,
// never subtracted).
int CompareKeys(const uint8_t* a, int a_length, const uint8_t* b, int b_length,
                RecordNumber record_a, RecordNumber record_b, bool duplicates);

// CompareKeys for keys of at most 30 bytes (one of them, at least) whose
// first 32 bytes may be read whatever their lengths, as a key's room in a
// page image can: eight bytes at a time.
inline int CompareKeyRooms(const uint8_t* a, int a_length, const uint8_t* b,
                           int b_length, RecordNumber record_a,
                           RecordNumber record_b, bool duplicates) {
  if constexpr (std::endian::native != std::endian::little) {
    return CompareKeys(a, a_length, b, b_length, record_a, record_b,
                       duplicates);
  }
  const int common = a_length < b_length ? a_length : b_length;
  // Eight bytes at a time as big-endian numbers; of the last word only the
  // bytes within both keys.
  for (int at = 0; at < common; at += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
    const int left = common - at;
    if (left < 8) {
      x >>= (8 - left) * 8;
      y >>= (8 - left) * 8;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a_length != b_length) return a_length < b_length ? -1 : 1;
  if (!duplicates || record_a == record_b) return 0;
  return record_a < record_b ? -1 : 1;
}

// Accessors of an image.
inline int ImageCount(const uint8_t* image) { return GetU16(image); }
inline const uint8_t* ImageItem(const uint8_t* image, int j) {
  return image + kPageHeadBytes + (j - 1) * kImageItemBytes;
}
inline RecordNumber ItemRecord(const uint8_t* item) {
  return GetI32(item + kItemRecord);
}
inline int32_t ItemChild(const uint8_t* item) {
  return GetI32(item + kItemChild);
}
inline int ItemKeyLength(const uint8_t* item) { return item[kItemKeyLength]; }
inline const uint8_t* ItemKey(const uint8_t* item) { return item + kItemKey; }
// Child i of an image: 0 the leftmost child, i >= 1 the child of item i.
inline int32_t ImageChild(const uint8_t* image, int i) {
  return i == 0 ? GetI32(image + 2) : ItemChild(ImageItem(image, i));
}

}  // namespace isam

#endif  // KORLEX_ISAM_INDEX_PAGE_H_
