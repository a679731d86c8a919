/*
 * Writes boards into temporary directories with WriteBoard and the raw writers, reads the files
 * back as plain bytes and compares them with layouts spelled out by hand. WalkIndex follows the
 * page links of a written index and returns its keys in order; Expected builds the same list with
 * an ordinary sort, so the tree writer is checked against code that knows nothing of trees.
 * SomeEntries supplies small boards with repeated names. The remaining tests pin header fields,
 * free chains, key texts, refused plans and deliberately odd raw files.
 */
#include "tools/mkboard/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/support/test_support.h"

namespace mkboard {
namespace {

namespace fs = std::filesystem;
using korlex::test::TempDir;

// Uses EXPECT because gtest's ASSERT macros can only return from void functions. After a failed
// read the test goes on with whatever text holds, which is why many tests assert the size before
// they look at bytes.
std::string Slurp(const std::string& path) {
  std::string text;
  EXPECT_EQ(ReadWholeFile(path, &text), "");
  return text;
}

// Reads four bytes, low byte first: 2c 03 00 00 gives 812. The bytes go through unsigned char
// because plain char may be signed, and the top byte is widened before the shift so that values
// from 0x80 up do not overflow an int. There is no bounds check; at + 4 must lie within b.
uint32_t U32(const std::string& b, int64_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return p[0] | (p[1] << 8) | (p[2] << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const std::string& b, int64_t at) {
  return static_cast<int32_t>(U32(b, at));
}
uint16_t U16(const std::string& b, int64_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// An in-order walk of one index of a written index file, checking the page
// rules on the way. Written from the file layout only.
struct Walk {
  // Keys as stored in the pages, each with its record number, in the order the walk meets them.
  std::vector<KeyedRecord> order;
  // Deepest level reached, counting the root as 1; stays 0 for an index without a root.
  int depth = 0;
  int pages_seen = 0;
  // First broken rule found. Once it is set, further WalkPage calls return at once, so order is
  // complete only when this is empty.
  std::string problem;
};

// Visits one page and, by recursion, the pages below it: first the leftmost child, then each item
// followed by the child to its right. That sequence yields sorted keys only if the tree is built
// correctly. h is the offset of the index within a row, k its key length, and seen is shared by
// the whole walk.
void WalkPage(const std::string& file, int64_t row, int64_t h, int k,
              int32_t page, int32_t allocated, int max_items, int level,
              std::set<int32_t>* seen, Walk* walk) {
  if (!walk->problem.empty()) return;
  // Page numbers start at 1, since row 0 holds the headers. The seen set also ends the recursion
  // when a child link points back to a page already visited.
  if (page < 1 || page > allocated || !seen->insert(page).second) {
    walk->problem = "bad or repeated page " + std::to_string(page);
    return;
  }
  ++walk->pages_seen;
  walk->depth = std::max(walk->depth, level);
  // Each row holds one page of every index side by side, so page p of an index lies p whole rows
  // down, at the index's own offset within the row.
  const int64_t at = page * row + h;
  // The whole page must be present, even the part behind its last item, because pages have a fixed
  // size whatever max_items is. Passing this check keeps the reads below inside the file.
  if (at + PageSize(k) > static_cast<int64_t>(file.size())) {
    walk->problem = "page beyond the end of the file";
    return;
  }
  const int c = U16(file, at);
  // A page in the tree must hold at least one item; an empty index has no root page instead of an
  // empty one.
  if (c < 1 || c > max_items) {
    walk->problem = "page " + std::to_string(page) + " holds " +
                    std::to_string(c) + " items";
    return;
  }
  auto child = [&](int32_t p) {
    if (p != 0) {
      WalkPage(file, row, h, k, p, allocated, max_items, level + 1, seen, walk);
    }
  };
  child(I32(file, at + 2));
  for (int j = 0; j < c; ++j) {
    // Six bytes come before the items: a two-byte count and the four-byte leftmost child. Each
    // item takes k + 9 bytes: record number (4), right child (4), key length (1) and k bytes for
    // the key. With k = 12, item 2 starts at 6 + 2 * 21 = 48.
    const int64_t it = at + 6 + j * (k + 9);
    const int len =
        static_cast<unsigned char>(file[static_cast<size_t>(it + 8)]);
    if (len > k) {
      walk->problem = "key length above K";
      return;
    }
    walk->order.push_back(
        {file.substr(static_cast<size_t>(it + 9), static_cast<size_t>(len)),
         I32(file, it)});
    child(I32(file, it + 4));
  }
}

// ks lists the key lengths of all indexes in file order, because together they decide the row
// size; k picks one of them, counting from 1. The header supplies the allocated page count at
// offset 8 and the root at offset 16. A root of 0 gives an empty walk with depth 0.
Walk WalkIndex(const std::string& file, const std::vector<int>& ks, int k,
               int max_items) {
  const int64_t row = RowSize(ks);
  const int64_t h = IndexHeaderOffset(ks, k);
  Walk walk;
  std::set<int32_t> seen;
  const int32_t root = I32(file, h + 16);
  if (root != 0) {
    WalkPage(file, row, h, ks[static_cast<size_t>(k - 1)], root,
             I32(file, h + 8), max_items, 1, &seen, &walk);
  }
  return walk;
}

Entry MakeEntry(uint16_t area, const std::string& name, uint16_t day) {
  Entry e;
  e.area = area;
  e.name = name;
  e.size = 1000 + day;
  e.upload_day = day;
  e.description = "Description of " + name;
  return e;
}

// n entries with a few repeated names, in no particular order.
std::vector<Entry> SomeEntries(int n) {
  std::vector<Entry> entries;
  for (int i = 0; i < n; ++i) {
    // For the sizes used here n + 13 is below the prime 7919, so the x values are all different
    // while the names repeat. With n = 5, x runs 0, 17, 16, 15, 14 and the names are F0, F2, F1,
    // F0, F2.
    const int x = (i * 7919) % (n + 13);
    entries.push_back(MakeEntry(static_cast<uint16_t>(1 + x % 5),
                                "F" + std::to_string(x % (n / 2 + 1)) + ".ZIP",
                                static_cast<uint16_t>(30000 + x)));
  }
  return entries;
}

// The expected order, computed with a plain sort of the keys.
std::vector<KeyedRecord> Expected(const std::vector<Entry>& entries,
                                  const std::vector<int32_t>& records,
                                  const IndexPlan& ix) {
  std::vector<KeyedRecord> keys;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The key is cut to the key length before sorting, as in the file, so two longer keys may
    // become equal and are then ordered by record number.
    keys.push_back(
        {ix.key(entries[i]).substr(0, static_cast<size_t>(ix.key_length)),
         records[i]});
  }
  // Record numbers break ties even for a unique index. std::unique keeps the first of each equal
  // run, so after this sort the lowest record number survives.
  std::sort(keys.begin(), keys.end(),
            [](const KeyedRecord& a, const KeyedRecord& b) {
              return CompareKeys(a.key, b.key, a.record, b.record, true) < 0;
            });
  if (!ix.duplicates) {
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const KeyedRecord& a, const KeyedRecord& b) {
                             return a.key == b.key;
                           }),
               keys.end());
  }
  return keys;
}

// One entry with a different value in each field and one free record, so a field that is
// misplaced, swapped or written in the wrong byte order shows up. The expected bytes are typed out
// instead of being built with the writer's own helpers.
TEST(Encoding, RecordHeaderAndPageByteForByte) {
  TempDir dir;
  Entry e;
  e.area = 0x0102;
  e.name = "PKZ204G.EXE";
  e.size = 0x11223344;
  e.upload_day = 0xABCD;
  e.downloads = 0x0506;
  e.password = "SYSOP";
  e.description = "Archiver";
  BoardPlan plan;
  plan.record_length = 150;
  plan.free_records = {1};
  IndexPlan ix;
  ix.key_length = 4;
  ix.reserved = 0x5A;
  ix.carried = 0x01020304;
  ix.key = [](const Entry& x) { return x.name; };  // cut to "PKZ2"
  plan.indexes = {ix};
  BoardResult result;
  ASSERT_EQ(WriteBoard(dir.path(), {e}, plan, &result), "");
  const std::string dat = Slurp(dir.File("ALLFILES.DAT"));
  ASSERT_EQ(dat.size(), 3u * 150);
  // Header: first free 1, one free, two slots, L = 150, one index, flag 0.
  EXPECT_EQ(
      dat.substr(0, 21),
      std::string("\x01\0\0\0\x01\0\0\0\x02\0\0\0\x96\0\0\0\x01\0\0\0\0", 21));
  EXPECT_EQ(dat.substr(21, 129), std::string(129, '\0'));
  // Record 1 is free and ends the chain.
  EXPECT_EQ(dat.substr(150, 150), std::string(150, '\0'));
  ASSERT_EQ(result.entry_record, std::vector<int32_t>{2});
  // Expected entry record, zero wherever nothing is placed: size at 4, name at 8, password at 21,
  // upload day at 36, description at 74, downloads at 139 and area at 143. Texts start with a
  // length byte, so the 11 characters of the name follow 0x0b.
  std::string want(150, '\0');
  want.replace(4, 4, "\x44\x33\x22\x11");
  want.replace(8, 12, "\x0bPKZ204G.EXE");
  want.replace(21, 6, "\x05SYSOP");
  want.replace(36, 2, "\xcd\xab");
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the A of Archiver would become part of the escape.
  want.replace(74, 9,
               "\x08"
               "Archiver");
  want.replace(139, 2, "\x06\x05");
  want.replace(143, 2, "\x02\x01");
  EXPECT_EQ(dat.substr(300, 150), want);
  EXPECT_EQ(EncodeEntry(e, 150), want);

  // Index file: S = 6 + 62 * 13 = 812; row 0 header, row 1 the one page.
  const std::string ix_file = Slurp(dir.File("ALLFILES.IX"));
  ASSERT_EQ(ix_file.size(), 2u * 812);
  // In order: first free page 0, free count 0, one page allocated, page size 812 (0x032c), root 1,
  // the duplicates byte, the reserved byte and the carried value. The explicit length is needed
  // because the text contains zero bytes.
  EXPECT_EQ(ix_file.substr(0, 26),
            std::string("\0\0\0\0\0\0\0\0\x01\0\0\0\x2c\x03\0\0\x01\0\0\0"
                        "\x01\x5a\x04\x03\x02\x01",
                        26));
  EXPECT_EQ(ix_file.substr(26, 812 - 26), std::string(812 - 26, '\0'));
  std::string page(812, '\0');
  // Count 1, leftmost child 0, then the single item: record 2, right child 0, length 4 and the
  // key. That makes 2 + 4 + 4 + 4 + 1 + 4 = 19 bytes.
  page.replace(0, 19,
               std::string("\x01\0\0\0\0\0\x02\0\0\0\0\0\0\0\x04PKZ2", 19));
  EXPECT_EQ(ix_file.substr(812), page);
  EXPECT_EQ(result.indexes[0].order, (std::vector<KeyedRecord>{{"PKZ2", 2}}));
}

TEST(Encoding, AreaFileRecords) {
  TempDir dir;
  const std::string path = dir.File("FILEAREA.DAT");
  ASSERT_EQ(WriteAreaFile(path, {"Archivers", "", std::string(300, 'x')}), "");
  const std::string b = Slurp(path);
  // Each area record has 303 bytes: a length byte, up to 255 characters and 47 zero bytes. The
  // 300-character name is cut to 255, the most a length byte can express, and the empty name still
  // takes a full record.
  ASSERT_EQ(b.size(), 3u * 303);
  EXPECT_EQ(b.substr(0, 10),
            "\x09"
            "Archivers");
  EXPECT_EQ(b.substr(10, 293), std::string(293, '\0'));
  EXPECT_EQ(b.substr(303, 303), std::string(303, '\0'));
  EXPECT_EQ(b.substr(606, 256), "\xff" + std::string(255, 'x'));
}

TEST(Layout, OffsetsOfRowsAndPages) {
  const std::vector<int> ks = {30, 12};
  // A page takes 6 + 62 * (K + 9) bytes, here 6 + 62 * 39. The second index has pages of 6 + 62 *
  // 21 = 1308 bytes, so a row is 2424 + 1308 = 3732.
  EXPECT_EQ(PageSize(30), 2424);
  EXPECT_EQ(PageSize(1), 626);
  EXPECT_EQ(RowSize(ks), 3732);
  EXPECT_EQ(IndexHeaderOffset(ks, 1), 0);
  EXPECT_EQ(IndexHeaderOffset(ks, 2), 2424);
  // Five full rows and then the page of index 1 in that row: 5 * 3732 + 2424.
  EXPECT_EQ(PageOffset(ks, 2, 5), 21084);
  EXPECT_EQ(PageOffset(ks, 1, 1), 3732);
  EXPECT_EQ(RecordOffset(3, 160), 480);
}

TEST(CompareKeys, OrderOfBytesLengthsAndRecords) {
  // A key that is a prefix of another sorts first, even when the longer one only adds a space;
  // keys are not compared as if padded.
  EXPECT_LT(CompareKeys("ABC", "ABC ", 1, 1, false), 0);
  EXPECT_LT(CompareKeys("ABC", "ABD", 1, 1, false), 0);
  EXPECT_GT(CompareKeys("abc", "ABC", 1, 1, false), 0);
  EXPECT_LT(CompareKeys("", "A", 1, 1, false), 0);
  EXPECT_GT(CompareKeys("\x80", "z", 1, 1, false), 0);  // unsigned bytes
  // Record numbers count only when the last argument is true. Without it, equal keys compare as 0
  // whatever their records.
  EXPECT_LT(CompareKeys("ABC", "ABC", 7, 12, true), 0);
  EXPECT_EQ(CompareKeys("ABC", "ABC", 7, 12, false), 0);
}

// Every max_items with sizes around the page and tree boundaries: the pages
// obey the rules and an in-order walk gives the sorted list.
TEST(TreeShape, EveryPageSizeWalksInOrder) {
  TempDir dir;
  for (int m = 1; m <= 62; ++m) {
    for (int n : {0, 1, 2, 3, m - 1, m, m + 1, 2 * m + 1, 3 * m + 5,
                  (m + 1) * (m + 1) - 1, (m + 1) * (m + 1), 300}) {
      if (n < 0) continue;
      const std::vector<Entry> entries = SomeEntries(n);
      BoardPlan plan;
      plan.indexes = StandardIndexes();
      plan.indexes.resize(2);
      plan.indexes[0].max_items = m;
      plan.indexes[1].max_items = m;
      // Five characters hold the three area digits and only two of the name, so many keys become
      // equal and the order of duplicates is tested across page boundaries.
      plan.indexes[1].key_length = 5;
      // One item a page needs depth 9 for 300 entries, which WriteBoard refuses by default.
      plan.allow_deep_trees = true;
      BoardResult result;
      ASSERT_EQ(WriteBoard(dir.path(), entries, plan, &result), "");
      const std::string file = Slurp(dir.File("ALLFILES.IX"));
      for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("m=" + std::to_string(m) + " n=" + std::to_string(n) +
                     " k=" + std::to_string(k));
        const IndexPlan& ix = plan.indexes[static_cast<size_t>(k - 1)];
        const IndexResult& r = result.indexes[static_cast<size_t>(k - 1)];
        const Walk walk = WalkIndex(file, {12, 5}, k, m);
        ASSERT_EQ(walk.problem, "");
        const auto expected = Expected(entries, result.entry_record, ix);
        EXPECT_EQ(walk.order, expected);
        EXPECT_EQ(r.order, expected);
        EXPECT_EQ(walk.pages_seen, r.pages_used);
        EXPECT_EQ(walk.depth, r.depth);
        // The depth is the least a tree of m items per page allows.
        int least = 0;
        // A tree with one more level holds cap * (m + 1) + m items. For m = 2 and n = 9, cap runs
        // 0, 2, 8, 26 and the loop counts 3 levels; n = 0 gives depth 0.
        for (int64_t cap = 0; cap < n; cap = cap * (m + 1) + m) ++least;
        EXPECT_EQ(r.depth, least);
      }
    }
  }
}

TEST(TreeShape, SmallBoardsReachDepthsOneToSix) {
  TempDir dir;
  // With two items a page a tree of depth d holds up to 3^d - 1 entries.
  const int sizes[] = {2, 8, 26, 80, 242, 243};
  const int depths[] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 6; ++i) {
    BoardPlan plan;
    for (IndexPlan& ix : plan.indexes) ix.max_items = 2;
    BoardResult result;
    const auto entries = SomeEntries(sizes[i]);
    ASSERT_EQ(WriteBoard(dir.path(), entries, plan, &result), "");
    for (const IndexResult& r : result.indexes) {
      EXPECT_EQ(r.depth, depths[i]) << "n=" << sizes[i];
    }
    // The list holds the key lengths of the six default indexes. They must match the plan, or the
    // walk would compute wrong row and header offsets.
    EXPECT_EQ(WalkIndex(Slurp(dir.File("ALLFILES.IX")),
                        {12, 15, 20, 17, 30, 17}, 3, 2)
                  .order,
              Expected(entries, result.entry_record, plan.indexes[2]));
  }
}

TEST(TreeShape, DeepTreesAreRefusedUnlessAllowed) {
  TempDir dir;
  BoardPlan plan;
  plan.indexes.resize(1);
  plan.indexes[0].max_items = 1;
  // With one item a page, depth 8 holds at most 2^8 - 1 = 255 entries, so 256 is the smallest
  // count that needs a ninth level.
  const auto entries = SomeEntries(256);  // depth 9 with one item a page
  EXPECT_NE(WriteBoard(dir.path(), entries, plan), "");
  plan.allow_deep_trees = true;
  BoardResult result;
  ASSERT_EQ(WriteBoard(dir.path(), entries, plan, &result), "");
  EXPECT_EQ(result.indexes[0].depth, 9);
}

TEST(Board, StandardKeysKeepAreasTogether) {
  TempDir dir;
  std::vector<std::string> areas;
  const auto entries = GenerateEntries(3000, 7, &areas);
  BoardResult result;
  ASSERT_EQ(WriteBoard(dir.path(), entries, BoardPlan(), &result), "");
  // Maps a record number back to its area. Records count from 1, hence the extra element; slot 0
  // stays unused.
  std::vector<uint16_t> area_of(result.slots + 1, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    area_of[static_cast<size_t>(result.entry_record[i])] = entries[i].area;
  }
  for (int k : {2, 3}) {
    std::set<uint16_t> finished;
    uint16_t current = 0;
    for (const KeyedRecord& kr :
         result.indexes[static_cast<size_t>(k - 1)].order) {
      const uint16_t a = area_of[static_cast<size_t>(kr.record)];
      // On each change of area the one just left goes into finished and must not come back. For
      // areas 1, 2, 1 the last step finds 1 already finished and fails. The starting value 0 is no
      // real area, since entries count areas from 1.
      if (a != current) {
        EXPECT_TRUE(finished.insert(current).second || current == 0);
        EXPECT_EQ(finished.count(a), 0u) << "area " << a << " split, key " << k;
        current = a;
      }
    }
  }
  const std::string file = Slurp(dir.File("ALLFILES.IX"));
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(WalkIndex(file, {12, 15, 20, 17, 30, 17}, k, 62).order,
              result.indexes[static_cast<size_t>(k - 1)].order);
  }
}

TEST(Board, StandardKeyTexts) {
  Entry e = MakeEntry(7, "PKZ204G.EXE", 34000);
  e.downloads = 812;
  e.description = std::string(40, 'd');
  // Numbers are padded with zeros to a fixed width, three digits for areas and five for days and
  // downloads, so that comparing bytes also orders them as numbers.
  EXPECT_EQ(StandardKey(1, e), "PKZ204G.EXE");
  EXPECT_EQ(StandardKey(2, e), "007PKZ204G.EXE");
  EXPECT_EQ(StandardKey(3, e), "00734000PKZ204G.EXE");
  EXPECT_EQ(StandardKey(4, e), "34000PKZ204G.EXE");
  EXPECT_EQ(StandardKey(5, e), std::string(30, 'd'));
  EXPECT_EQ(StandardKey(6, e), "00812PKZ204G.EXE");
  e.area = 1000;  // wider numbers are never cut
  e.upload_day = 7;
  // Area 1000 takes four digits and the day is padded to 00007, so the text starts with 1000 and
  // 00007 run together.
  EXPECT_EQ(StandardKey(3, e), "100000007PKZ204G.EXE");
}

TEST(Board, UniqueIndexKeepsTheFirstOfEqualKeys) {
  TempDir dir;
  BoardPlan plan;
  plan.indexes.resize(1);
  plan.indexes[0].duplicates = false;
  plan.indexes[0].key = [](const Entry& e) { return e.name; };
  const std::vector<Entry> entries = {MakeEntry(1, "B.ZIP", 1),
                                      MakeEntry(2, "A.ZIP", 2),
                                      MakeEntry(3, "B.ZIP", 3)};
  BoardResult result;
  ASSERT_EQ(WriteBoard(dir.path(), entries, plan, &result), "");
  // Records 1 and 3 share the key B.ZIP. The index keeps record 1 and leaves out record 3,
  // although both entries are given to WriteBoard.
  EXPECT_EQ(result.indexes[0].order,
            (std::vector<KeyedRecord>{{"A.ZIP", 2}, {"B.ZIP", 1}}));
  const std::string file = Slurp(dir.File("ALLFILES.IX"));
  EXPECT_EQ(file[20], '\0');  // duplicates byte
}

TEST(Board, FreeRecordsAndPagesAreChained) {
  TempDir dir;
  BoardPlan plan;
  plan.record_length = 145;
  // Three free records and five entries make eight slots. The entries fill the numbers left over,
  // 1, 3, 5, 6 and 8, in their given order, while the chain follows the order of this list: header
  // to 4, then 2, then 7, then 0 as the end.
  plan.free_records = {4, 2, 7};
  plan.indexes.resize(2);
  plan.indexes[1].free_pages = 3;
  plan.indexes[0].max_items = 2;
  const auto entries = SomeEntries(5);
  BoardResult result;
  ASSERT_EQ(WriteBoard(dir.path(), entries, plan, &result), "");
  EXPECT_EQ(result.entry_record, (std::vector<int32_t>{1, 3, 5, 6, 8}));
  const std::string dat = Slurp(dir.File("ALLFILES.DAT"));
  ASSERT_EQ(dat.size(), 9u * 145);
  EXPECT_EQ(I32(dat, 0), 4);
  EXPECT_EQ(I32(dat, 4), 3);
  EXPECT_EQ(I32(dat, 8), 8);
  EXPECT_EQ(I32(dat, 4 * 145), 2);
  EXPECT_EQ(I32(dat, 2 * 145), 7);
  EXPECT_EQ(I32(dat, 7 * 145), 0);
  // Record 8 ends at 1305, the end of the file. A length of 145 is the shortest that works, as the
  // area field occupies bytes 143 and 144.
  EXPECT_EQ(dat.substr(8 * 145, 145), EncodeEntry(entries[4], 145));

  const std::vector<int> ks = {12, 15};
  const std::string ix = Slurp(dir.File("ALLFILES.IX"));
  const IndexResult& r = result.indexes[1];
  EXPECT_EQ(r.pages_used, 1);
  EXPECT_EQ(r.pages_allocated, 4);
  const int64_t h = IndexHeaderOffset(ks, 2);
  // The tree takes page 1, so the three free pages are 2, 3 and 4. Each holds the number of the
  // next in its first four bytes, and the last holds 0.
  EXPECT_EQ(I32(ix, h), 2);      // first free page
  EXPECT_EQ(I32(ix, h + 4), 3);  // free count
  EXPECT_EQ(I32(ix, h + 8), 4);  // allocated
  EXPECT_EQ(I32(ix, PageOffset(ks, 2, 2)), 3);
  EXPECT_EQ(I32(ix, PageOffset(ks, 2, 3)), 4);
  EXPECT_EQ(I32(ix, PageOffset(ks, 2, 4)), 0);
  // Index 1 (two items a page) has 3 pages; the file holds full rows up to
  // the highest page of any index.
  EXPECT_EQ(result.indexes[0].pages_used, 3);
  // Index 2 reaches page 4 and index 1 only page 3, so the file has the header row and four page
  // rows.
  EXPECT_EQ(ix.size(), static_cast<size_t>(5 * RowSize(ks)));
}

TEST(Board, EmptyIndexAndHeaderOverrides) {
  TempDir dir;
  BoardPlan plan;
  plan.indexes[3].empty = true;
  plan.defective = 1;
  // The header overrides need not agree with the board: it has ten entries and no free records,
  // yet the header must show 120 slots and five free records.
  plan.header_slots = 120;
  plan.header_free_count = 5;
  plan.header_index_count = 0x0106;
  BoardResult result;
  ASSERT_EQ(WriteBoard(dir.path(), SomeEntries(10), plan, &result), "");
  const std::string dat = Slurp(dir.File("ALLFILES.DAT"));
  EXPECT_EQ(I32(dat, 4), 5);
  EXPECT_EQ(I32(dat, 8), 120);
  EXPECT_EQ(I32(dat, 16), 0x0106);
  EXPECT_EQ(dat[20], '\x01');
  EXPECT_EQ(result.indexes[3].root, 0);
  EXPECT_EQ(result.indexes[3].pages_allocated, 0);
  EXPECT_TRUE(result.indexes[3].order.empty());
  const std::string ix = Slurp(dir.File("ALLFILES.IX"));
  EXPECT_EQ(I32(ix, result.indexes[3].header_offset + 16), 0);
  // An empty index keeps its header, page size included; only its root and page counts are 0.
  EXPECT_EQ(I32(ix, result.indexes[3].header_offset + 12), PageSize(17));
}

TEST(Board, NoIndexesLeaveNoIndexFile) {
  TempDir dir;
  // Leaves an index file behind, so that the second WriteBoard has an old one to remove.
  ASSERT_EQ(WriteBoard(dir.path(), SomeEntries(3), BoardPlan()), "");
  ASSERT_TRUE(fs::exists(dir.File("ALLFILES.IX")));
  BoardPlan plan;
  plan.indexes.clear();
  ASSERT_EQ(WriteBoard(dir.path(), SomeEntries(3), plan), "");
  EXPECT_FALSE(fs::exists(dir.File("ALLFILES.IX")));
  EXPECT_EQ(I32(Slurp(dir.File("ALLFILES.DAT")), 16), 0);
}

TEST(Board, RefusesWhatItCannotWrite) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(BoardPlan*, std::vector<Entry>*)> change;
  };
  // Each case changes one thing in a fresh plan or entry list, so an error can only come from that
  // change. Several values lie just past a limit: record length 144, key length 31, 63 items, a
  // 13-character name, a 15-character password and a 65-character description. Free record 5 is
  // out of range because three entries and one free record give four slots.
  const Case cases[] = {
      {"record length", [](BoardPlan* s, auto*) { s->record_length = 144; }},
      {"key length 0",
       [](BoardPlan* s, auto*) { s->indexes[0].key_length = 0; }},
      {"key length 31",
       [](BoardPlan* s, auto*) { s->indexes[0].key_length = 31; }},
      {"items 0", [](BoardPlan* s, auto*) { s->indexes[1].max_items = 0; }},
      {"items 63", [](BoardPlan* s, auto*) { s->indexes[1].max_items = 63; }},
      {"11 indexes",
       [](BoardPlan* s, auto*) { s->indexes.resize(11, s->indexes[0]); }},
      {"free 0", [](BoardPlan* s, auto*) { s->free_records = {0}; }},
      {"free too far", [](BoardPlan* s, auto*) { s->free_records = {5}; }},
      {"free twice",
       [](BoardPlan* s, auto*) {
         // Number 2 is itself within range here, so the repetition is what must be refused.
         s->free_records = {2, 2};
       }},
      {"long name",
       [](BoardPlan*, auto* e) { (*e)[1].name = "ABCDEFGH.ZIPX"; }},
      {"long password",
       [](BoardPlan*, auto* e) { (*e)[1].password = std::string(15, 'P'); }},
      {"long description",
       [](BoardPlan*, auto* e) { (*e)[0].description = std::string(65, 'd'); }},
  };
  for (const Case& c : cases) {
    BoardPlan plan;
    std::vector<Entry> entries = SomeEntries(3);
    c.change(&plan, &entries);
    EXPECT_NE(WriteBoard(dir.path(), entries, plan), "") << c.what;
  }
}

TEST(Raw, IndexPagesAsGiven) {
  TempDir dir;
  const std::string path = dir.File("X.IX");
  RawIndex a;
  a.key_length = 3;
  a.root = 1;
  a.carried = -1;
  a.reserved = 9;
  RawPage p1;
  p1.leftmost = 2;
  // Fields are record, right child, key and an optional length byte. ABCD is cut to the key length
  // 3, while B gets the length byte 200 although one character is stored. The count of 70 likewise
  // replaces the true count of 2.
  p1.items = {{5, 1, "ABCD", std::nullopt}, {6, 0, "B", uint8_t{200}}};
  p1.count = 70;
  RawPage p2;
  p2.free_next = 0x12345678;
  a.pages = {p1, p2};
  RawIndex b;
  b.key_length = 30;
  // One more than the real page size of 2424. Only the header shows it; rows and offsets still
  // follow the key lengths.
  b.page_size = 2425;
  b.duplicates = 0xFF;
  ASSERT_EQ(WriteRawIndexFile(path, {a, b}), "");
  const std::vector<int> ks = {3, 30};
  const std::string f = Slurp(path);
  ASSERT_EQ(f.size(), static_cast<size_t>(3 * RowSize(ks)));
  EXPECT_EQ(I32(f, 8), 2);  // pages allocated = pages given
  EXPECT_EQ(I32(f, 12), PageSize(3));
  EXPECT_EQ(f.substr(20, 6), std::string("\x01\x09\xff\xff\xff\xff"));
  const int64_t at = PageOffset(ks, 1, 1);
  EXPECT_EQ(f.substr(static_cast<size_t>(at), 6 + 24),
            std::string("\x46\0\x02\0\0\0"
                        "\x05\0\0\0\x01\0\0\0\x03"
                        "ABC"
                        "\x06\0\0\0\0\0\0\0\xc8"
                        "B\0\0",
                        30));
  // The page's free link takes up its first four bytes, where a page in use has its count and the
  // start of its leftmost child.
  EXPECT_EQ(I32(f, PageOffset(ks, 1, 2)), 0x12345678);
  EXPECT_EQ(I32(f, PageOffset(ks, 1, 2) + 4), 0);
  const int64_t hb = IndexHeaderOffset(ks, 2);
  EXPECT_EQ(I32(f, hb + 12), 2425);
  EXPECT_EQ(f[static_cast<size_t>(hb + 20)], '\xff');
}

TEST(Raw, DataFileAndPatches) {
  TempDir dir;
  const std::string path = dir.File("X.DAT");
  RawDataHeader h;
  h.slots = 2;
  h.record_length = 30;
  h.index_count = 11;
  ASSERT_EQ(WriteRawDataFile(path, h, {"abc", std::string(40, 'z')}), "");
  std::string f = Slurp(path);
  ASSERT_EQ(f.size(), 90u);
  EXPECT_EQ(I32(f, 8), 2);
  EXPECT_EQ(I32(f, 12), 30);
  EXPECT_EQ(I32(f, 16), 11);
  // Records are brought to the record length of 30: shorter ones are filled with zeros, longer
  // ones cut.
  EXPECT_EQ(f.substr(30, 30), "abc" + std::string(27, '\0'));
  EXPECT_EQ(f.substr(60), std::string(30, 'z'));
  // Starts at an odd offset to show that a patch needs no alignment. -2 is written as fe ff ff ff
  // and 0x0102 as 02 01.
  ASSERT_EQ(PatchFile(path, 1, Le32(-2) + Le16(0x0102)), "");
  ASSERT_EQ(PatchFile(path, 90, "!"), "");  // extends the file
  f = Slurp(path);
  EXPECT_EQ(f.substr(1, 6), "\xfe\xff\xff\xff\x02\x01");
  EXPECT_EQ(f.size(), 91u);
  ASSERT_EQ(TruncateFile(path, 50), "");
  EXPECT_EQ(Slurp(path).size(), 50u);
  // Patching a file that does not exist must report an error.
  EXPECT_NE(PatchFile(dir.File("missing"), 0, "x"), "");
}

}  // namespace
}  // namespace mkboard
