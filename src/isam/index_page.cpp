#include "isam/index_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "isam/engine_state.h"

namespace isam {

int16_t KeyLengthFromPageSize(int32_t page_size, uint8_t& key_length) {
  const int64_t y = (int64_t{page_size} * 10000 - 60000) / 62 - 90000;
  if ((y / 10000) * 10000 != y) return kErrPageSize;
  if (y > 300000 || y < 10000) return kErrKeyLength;
  key_length = static_cast<uint8_t>(y / 10000);
  return 0;
}

namespace {

// UnpackPage's moves for items of kStored bytes (10..38), the size known
// to the compiler: each item is loaded whole, in chunks of 8 or 16 bytes
// (the last one ending at the item's end), before it is stored, and the
// items are moved highest first, as memmove would move them.
template <size_t kBytes>
struct Chunk {
  uint8_t bytes[kBytes];
};

// Moves the n bytes at `from` to `to` (kBytes <= n <= 2 x kBytes) as two
// chunks of kBytes, the last one ending at the n-th byte, both loaded
// before either is stored.
template <size_t kBytes>
inline void MoveHeadAndTail(uint8_t* to, const uint8_t* from, size_t n) {
  Chunk<kBytes> head;
  Chunk<kBytes> tail;
  std::memcpy(&head, from, kBytes);
  std::memcpy(&tail, from + n - kBytes, kBytes);
  std::memcpy(to, &head, kBytes);
  std::memcpy(to + n - kBytes, &tail, kBytes);
}

template <int kStored>
void UnpackItems(uint8_t* area, int count) {
  static_assert(kStored >= 10 && kStored <= 38);
  for (int j = count; j >= 2; --j) {
    const uint8_t* from = area + kPageHeadBytes + (j - 1) * kStored;
    uint8_t* to = area + kPageHeadBytes + (j - 1) * kImageItemBytes;
    if constexpr (kStored <= 16) {
      MoveHeadAndTail<8>(to, from, kStored);
    } else if constexpr (kStored <= 32) {
      MoveHeadAndTail<16>(to, from, kStored);
    } else {
      // The first 16 bytes are loaded before the rest is stored: the
      // image's item can overlap the stored one it comes from.
      Chunk<16> first;
      std::memcpy(&first, from, 16);
      MoveHeadAndTail<16>(to + 16, from + 16, kStored - 16);
      std::memcpy(to, &first, 16);
    }
  }
}

using UnpackItemsFunction = void (*)(uint8_t*, int);

// One mover for each key length 1..29 (index K - 1).
template <size_t... kKeyIndex>
constexpr std::array<UnpackItemsFunction, sizeof...(kKeyIndex)> UnpackTable(
    std::index_sequence<kKeyIndex...>) {
  return {&UnpackItems<static_cast<int>(kKeyIndex) + 10>...};
}
constexpr auto kUnpackItems = UnpackTable(std::make_index_sequence<29>());

}  // namespace

void UnpackPage(uint8_t* area, int key_length) {
  const int count = std::min<int>(GetU16(area), 62);
  if (key_length >= 30 || count < 2) return;
  if (key_length >= 1) {
    kUnpackItems[static_cast<size_t>(key_length - 1)](area, count);
    return;
  }
  const int stored = key_length + 9;
  for (int j = count; j >= 2; --j) {
    std::memmove(area + kPageHeadBytes + (j - 1) * kImageItemBytes,
                 area + kPageHeadBytes + (j - 1) * stored, stored);
  }
}

void PackPage(uint8_t* area, int key_length) {
  const int count = std::min<int>(GetU16(area), 62);
  if (key_length >= 30 || count < 2) return;
  const int stored = key_length + 9;
  for (int j = 2; j <= count; ++j) {
    std::memmove(area + kPageHeadBytes + (j - 1) * stored,
                 area + kPageHeadBytes + (j - 1) * kImageItemBytes, stored);
  }
}

int CompareKeys(const uint8_t* a, int a_length, const uint8_t* b, int b_length,
                RecordNumber record_a, RecordNumber record_b, bool duplicates) {
  const int common = std::min(a_length, b_length);
  // Bytes compare as unsigned values, as memcmp compares them.
  if (common > 0) {
    const int c = std::memcmp(a, b, static_cast<size_t>(common));
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a_length != b_length) return a_length < b_length ? -1 : 1;
  if (!duplicates || record_a == record_b) return 0;
  return record_a < record_b ? -1 : 1;
}

}  // namespace isam
