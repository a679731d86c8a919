/*
 * Compares the builder's output with byte images written out by hand, so a field that moves,
 * changes width or swaps byte order fails at once. Where an image would be too long, only the size
 * is checked. Each test makes its own builder, and the last one also goes through real files in a
 * temporary folder.
 */
#include "tools/mkboard/journal.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace mkboard {
namespace {

// Taking ints lets a list hold values such as 0xE8, which would be a narrowing error as a signed
// char; zero bytes are kept too.
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// One key is longer than the key length and one shorter, so both cutting and padding show in the
// bytes.
TEST(JournalBuilderTest, PageRecordInStoredForm) {
  JournalBuilder j(0x77);
  j.Page(2, 5, 9, {Item(7, 3, "ABCDE"), Item(8, 0, "X")}, 3);
  // T = 2, k = 2, 2 unused bytes, two items of K + 9 = 12 bytes, p, leftmost.
  EXPECT_EQ(j.bytes(),
            B({0x77, 2, 0, 2, 0, 0,   0,  // head
               7,    0, 0, 0, 3, 0,   0, 0, 3, 'A', 'B', 'C', 8, 0, 0, 0,
               0,    0, 0, 0, 1, 'X', 0, 0, 5, 0,   0,   0,   9, 0, 0, 0}));
  // The 14 are 6 bytes of head and 8 for the page number and leftmost child after the items.
  EXPECT_EQ(j.size(), 1u + 14 + 2 * 12);
  EXPECT_EQ(j.record_starts(), std::vector<size_t>{1});
  EXPECT_EQ(StoredPageBytes(9, {Item(7, 3, "ABCDE"), Item(8, 0, "X")}, 3),
            B({2,   0,   9,   0, 0, 0, 7, 0, 0, 0, 3, 0, 0,   0, 3,
               'A', 'B', 'C', 8, 0, 0, 0, 0, 0, 0, 0, 1, 'X', 0, 0}));
}

// Uses the largest item count a page record type can carry, with the longest key length: 6 + 62 *
// 39 = 2424 stored bytes.
TEST(JournalBuilderTest, FullPageOfLongKeys) {
  std::vector<RawItem> items;
  for (int i = 0; i < 62; ++i) items.push_back(Item(i + 1, 0, "KEY"));
  JournalBuilder j;
  j.Page(1, 1, 0, items, 30);
  EXPECT_EQ(j.size(), 1u + 14 + 62 * 39);
  EXPECT_EQ(StoredPageBytes(0, items, 30).size(), 2424u);
}

TEST(JournalBuilderTest, HeaderAndEndRecords) {
  JournalHeader h;
  h.file = 3;
  h.first_free = 17;
  h.free_count = 2;
  h.allocated = 40;
  h.size = 1308;
  h.root = 6;
  h.duplicates = 1;
  h.unused = 0xEE;
  h.carried = -1;
  h.freed_link = 12;
  JournalBuilder j;
  j.Header(h).End().Raw("zz");
  // 1308 is 0x051C, so its low byte 0x1C comes first.
  EXPECT_EQ(j.bytes(), B({0,    0xE8, 0x03, 3,  0, 17,   0,    0,    0,    2,
                          0,    0,    0,    40, 0, 0,    0,    0x1C, 0x05, 0,
                          0,    6,    0,    0,  0, 1,    0xEE, 0xFF, 0xFF, 0xFF,
                          0xFF, 12,   0,    0,  0, 0xD0, 0x07, 'z',  'z'}));
  // The end record starts at 1 + 34 = 35; the raw "zz" adds no start.
  EXPECT_EQ(j.record_starts(), (std::vector<size_t>{1, 35}));
  // The reserved 0 replaces the 0xEE of the record, and `freed_link` is left out.
  EXPECT_EQ(IndexHeaderBytes(h, 0),
            B({17,   0, 0, 0, 2, 0, 0, 0, 40, 0,    0,    0,    0x1C,
               0x05, 0, 0, 6, 0, 0, 0, 1, 0,  0xFF, 0xFF, 0xFF, 0xFF}));
  JournalHeader d;
  d.first_free = 4;
  d.size = 160;
  d.root = 0x1206;  // only the low byte is the number of indexes
  EXPECT_EQ(DataHeaderBytes(d), B({4, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 160, 0, 0, 0, 6, 0, 0, 0, 0}));
  EXPECT_EQ(JournalBuilder().Header({}).size(), 35u);
}

// 6 and 7 indexes lie on either side of the step where (n + 1) / 8 grows.
TEST(JournalBuilderTest, SharedForm) {
  EXPECT_EQ(SharedFormLength(0), 4);
  EXPECT_EQ(SharedFormLength(6), 4);
  EXPECT_EQ(SharedFormLength(7), 5);
  EXPECT_EQ(SharedFormLength(10), 5);
  EXPECT_EQ(SharedFormJournal(6), B({0, 0xD0, 0x07, 0}));
  EXPECT_EQ(SharedFormJournal(8), B({0, 0xD0, 0x07, 0, 0}));
  EXPECT_EQ(IdleJournal().size(), 1u);
}

TEST(JournalBuilderTest, CutAndWrite) {
  JournalBuilder j;
  // 63 is one above the largest page type, so this record is malformed.
  j.Type(63).End();
  // This cut falls inside the type field, leaving half of it.
  EXPECT_EQ(j.Cut(2), B({0, 63}));
  EXPECT_EQ(j.Cut(100), j.bytes());
  const korlex::test::TempDir dir;
  const std::string path = dir.File("ALLFILES.DIA");
  ASSERT_EQ(j.WriteTo(path, 3), "");
  EXPECT_EQ(korlex::test::ReadFileBytes(path), B({0, 63, 0}));
  // Writing no bytes over the 3-byte file shows that the old content goes.
  ASSERT_EQ(WriteJournalFile(path, ""), "");
  EXPECT_EQ(korlex::test::ReadFileBytes(path), "");
}

}  // namespace
}  // namespace mkboard
