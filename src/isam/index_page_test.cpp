/*
 * Checks the pure parts of the index page code and the file name helpers of the access layer; no
 * file is opened. Key order and page sizes are checked from tables of cases. The page conversion
 * tests build a stored page in memory with StoredPage, spread it with UnpackPage, read it through
 * the image accessors and pack it again, so the two forms must agree item by item.
 */
#include "isam/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "isam/engine_state.h"
#include "isam/file_access.h"
#include "isam/page_cache.h"

namespace isam {
namespace {

// Lengths come from the strings' sizes, so an empty key or one with bytes above 0x7f reaches
// CompareKeys unchanged.
int Compare(const std::string& a, const std::string& b, int32_t ra, int32_t rb,
            bool dup) {
  return CompareKeys(reinterpret_cast<const uint8_t*>(a.data()),
                     static_cast<int>(a.size()),
                     reinterpret_cast<const uint8_t*>(b.data()),
                     static_cast<int>(b.size()), ra, rb, dup);
}

TEST(CompareKeysTest, OrdersByBytesThenLengthThenRecord) {
  struct Case {
    std::string a, b;
    int32_t ra, rb;
    bool dup;
    int want;
  } cases[] = {
      {"ABC", "ABC ", 1, 1, false, -1},
      {"ABC", "ABD", 1, 1, false, -1},
      {"abc", "ABC", 1, 1, false, 1},
      {"", "A", 1, 1, false, -1},
      {"", "", 1, 1, false, 0},
      {"ABC", "ABC", 7, 12, true, -1},
      {"ABC", "ABC", 12, 7, true, 1},
      {"ABC", "ABC", 7, 12, false, 0},
      {"\x80", "\x7f", 1, 1, false, 1},  // bytes compare unsigned
      {"ABC", "ABC", 7, 7, true, 0},
      // Compared, not subtracted: the difference would overflow.
      {"K", "K", INT32_MIN, INT32_MAX, true, -1},
      {"K", "K", INT32_MAX, -5, true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b, c.ra, c.rb, c.dup), c.want)
        << "'" << c.a << "' vs '" << c.b << "'";
    // Swapping both keys and records must flip the sign, so each row checks the order from both
    // sides; a wanted 0 stays 0.
    EXPECT_EQ(Compare(c.b, c.a, c.rb, c.ra, c.dup), -c.want);
  }
}

// The multiple-of-62 rule is tested before the range: 2425 - 6 = 2419 is no multiple and gives
// 10121, while 564 - 6 = 9 x 62 passes it but means K = 0, hence 10120. For 1308, 1302 / 62 = 21
// and 21 - 9 = 12.
TEST(PageSizeTest, OnlySoundSizesGiveAKeyLength) {
  struct Case {
    int32_t size;
    int16_t code;
    int key_length;
  } cases[] = {
      {2424, 0, 30},
      {626, 0, 1},
      {1308, 0, 12},
      {2425, 10121, 0},
      {625, 10121, 0},
      {564, 10120, 0},
      {2486, 10120, 0},
      {0, 10121, 0},
      {6, 10120, 0},
      {-56, 10120, 0},
      {-57, 10121, 0},
      {INT32_MAX, 10121, 0},
      {INT32_MIN, 10121, 0},
      // 6 + 62 x m for huge m: the multiple rule holds, K is far too big.
      {6 + 62 * 30000000, 10120, 0},
  };
  for (const Case& c : cases) {
    uint8_t k = 0;
    EXPECT_EQ(KeyLengthFromPageSize(c.size, k), c.code) << c.size;
    if (c.code == 0) {
      EXPECT_EQ(k, c.key_length) << c.size;
    }
  }
  // Round trip over the whole valid range, from K = 1 (626 bytes) to K = 30 (2424 bytes).
  for (int k = 1; k <= 30; ++k) {
    uint8_t got = 0;
    EXPECT_EQ(KeyLengthFromPageSize(static_cast<int32_t>(PageSizeFor(k)), got),
              0);
    EXPECT_EQ(got, k);
  }
}

// A stored page of `count` items with key length K: item j has record j,
// child 100 + j and the key "Kj" cut to K.
std::vector<uint8_t> StoredPage(int count, int key_length) {
  // The filler differs from the blanks that pad keys, and it takes part in the whole-area
  // comparison when nothing should move.
  std::vector<uint8_t> area(kPageAreaBytes, 0xEE);
  PutU16(area.data(), static_cast<uint16_t>(count));
  PutI32(area.data() + 2, 99);
  const int stored = key_length + 9;
  for (int j = 1; j <= count; ++j) {
    uint8_t* item = area.data() + 6 + (j - 1) * stored;
    PutI32(item, j);
    PutI32(item + 4, 100 + j);
    std::string key = "K" + std::to_string(j);
    // With K = 1 each key becomes just "K", so only the record and child numbers tell the items
    // apart.
    key.resize(std::min<size_t>(key.size(), key_length));
    item[8] = static_cast<uint8_t>(key.size());
    std::fill(item + 9, item + 9 + stored - 9, static_cast<uint8_t>(' '));
    std::memcpy(item + 9, key.data(), key.size());
  }
  return area;
}

TEST(PageConversionTest, UnpackPlacesItemsAtTheImageStride) {
  // K = 1 and 12 store items 10 and 21 bytes apart, which use the 8-byte and 16-byte chunk moves;
  // at K = 30 the stored stride is already 39.
  for (int key_length : {1, 12, 30}) {
    for (int count : {0, 1, 2, 17, 62}) {
      std::vector<uint8_t> area = StoredPage(count, key_length);
      const std::vector<uint8_t> stored = area;
      UnpackPage(area.data(), key_length);
      EXPECT_EQ(ImageCount(area.data()), count);
      EXPECT_EQ(ImageChild(area.data(), 0), 99);
      for (int j = 1; j <= count; ++j) {
        const uint8_t* item = ImageItem(area.data(), j);
        EXPECT_EQ(ItemRecord(item), j) << key_length << " " << j;
        EXPECT_EQ(ItemChild(item), 100 + j);
        std::string key = "K" + std::to_string(j);
        key.resize(std::min<size_t>(key.size(), key_length));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ItemKey(item)),
                              ItemKeyLength(item)),
                  key);
      }
      if (key_length == 30 || count < 2) {
        EXPECT_EQ(area, stored) << "nothing moves";
      }
      PackPage(area.data(), key_length);
      // Only the packed bytes are compared, because unpacking also writes beyond them: 17 items
      // with K = 1 fill 176 bytes stored but reach byte 640 as an image.
      const size_t used = 6 + static_cast<size_t>(count) * (key_length + 9);
      EXPECT_TRUE(std::equal(area.begin(), area.begin() + used, stored.begin()))
          << key_length << " " << count;
    }
  }
}

TEST(PageConversionTest, CountAbove62StaysInsideThePageArea) {
  std::vector<uint8_t> area = StoredPage(62, 1);
  // Both conversions clamp the count to 62; unclamped, item 65535 would lie over 600,000 bytes
  // into the buffer.
  PutU16(area.data(), 65535);
  UnpackPage(area.data(), 1);  // must not run past the area (ASan)
  PackPage(area.data(), 1);
}

// A dot followed by a path separator belongs to a directory, so "BBS.V2" survives; a trailing dot
// counts as an empty extension and is not doubled.
TEST(FileNameTest, BuildFileName) {
  EXPECT_EQ(BuildFileName("C:\\BBS.V2\\ALLFILES", "DAT"),
            "C:\\BBS.V2\\ALLFILES.DAT");
  EXPECT_EQ(BuildFileName("/srv/bbs.v2/ALLFILES", "DAT"),
            "/srv/bbs.v2/ALLFILES.DAT");
  EXPECT_EQ(BuildFileName("ALLFILES.OLD", "IX"), "ALLFILES.IX");
  EXPECT_EQ(BuildFileName("ALLFILES.", "DIA"), "ALLFILES.DIA");
  const std::string long_path(200, 'A');
  EXPECT_EQ(BuildFileName(long_path, "DAT"), long_path + ".DAT");
}

TEST(FileNameTest, SplitDatabaseName) {
  std::string first, rest;
  SplitDatabaseName("   ALLFILES  ", first, rest);
  EXPECT_EQ(first, "ALLFILES");
  EXPECT_EQ(rest, "ALLFILES");
  SplitDatabaseName("DATA\\ALLFILES;IDX\\ALLFILES", first, rest);
  EXPECT_EQ(first, "DATA\\ALLFILES");
  EXPECT_EQ(rest, "IDX\\ALLFILES");
  SplitDatabaseName("my board/ALL FILES", first, rest);
  EXPECT_EQ(first, "my board/ALL FILES");  // inner blanks are kept
}

}  // namespace
}  // namespace isam
