// Index files that break the rules: the walk ends with 10010, never loops,
// never reads or writes outside its buffers.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "isam/engine_state.h"
#include "isam/isam.h"
#include "isam/page_cache.h"
#include "isam/test_board.h"

namespace isam {
namespace {

using dos::FileOp;
using mkboard::RawIndex;
using mkboard::RawItem;
using mkboard::RawPage;
using testing::EngineTest;

using mkboard::Item;
using mkboard::Page;

// Fixture for hand-made trees: OpenWith writes a data file and one raw index page by page and
// opens them; WalkToFailure then steps through key 1. Page takes the leftmost child and the items;
// an item is a record number, the child to its right and a key.
class CorruptTreeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Init();
  }
  // A database whose one index (K = 12) has these pages, root page 1.
  IsamDatabase* OpenWith(std::vector<RawPage> pages, bool duplicates = true,
                         std::optional<int32_t> allocated = std::nullopt) {
    mkboard::RawDataHeader header;
    header.record_length = 160;
    header.slots = 10;
    header.index_count = 1;
    EXPECT_EQ(mkboard::WriteRawDataFile(Path("ALLFILES.DAT"), header, {}), "");
    RawIndex index;
    index.key_length = 12;
    index.duplicates = duplicates ? 1 : 0;
    index.root = 1;
    index.pages = std::move(pages);
    index.pages_allocated = allocated;
    // The items were put in one by one without a key check, so `pages` may break any rule; only
    // the write itself must work.
    EXPECT_EQ(mkboard::WriteRawIndexFile(Path("ALLFILES.IX"), {index}), "");
    IsamDatabase* db = Open();
    EXPECT_TRUE(IsamOk) << IsamError;
    return db;
  }
  // Steps until a failure; returns its code and the entries seen.
  int16_t WalkToFailure(IsamDatabase* db, std::vector<std::string>* keys,
                        int limit = 1000) {
    // The walk starts anew, so `keys` gets the entries from the smallest key up. A walk still
    // running after `limit` steps returns 0, which matches no expected code, so an endless walk
    // fails the test instead of hanging it.
    IsamResetKey(db, 1);
    RecordNumber record = 0;
    IsamKey key;
    for (int i = 0; i < limit; ++i) {
      IsamNextKey(db, 1, record, key);
      if (!IsamOk) return IsamError;
      keys->push_back(key.str());
    }
    return 0;
  }
};

TEST_F(CorruptTreeTest, SoundRawTreeWalks) {
  // Root page 1 holds M between pages 2 and 3, so the order is page 2 (A), M, then page 3 (Q, R).
  // 10250 is the regular end of a walk.
  IsamDatabase* db =
      OpenWith({Page(2, {Item(1, 3, "M")}), Page(0, {Item(2, 0, "A")}),
                Page(0, {Item(3, 0, "Q"), Item(4, 0, "R")})});
  std::vector<std::string> keys;
  EXPECT_EQ(WalkToFailure(db, &keys), 10250);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "M", "Q", "R"}));
  Close(db);
}

TEST_F(CorruptTreeTest, PagesThatBreakTheRules) {
  struct Case {
    const char* what;
    std::vector<RawPage> pages;
    std::optional<int32_t> allocated;
    size_t entries_before;  // returned before the failure
  };
  RawPage zero = Page(0, {});
  RawPage too_many = Page(0, {Item(1, 0, "A")});
  // Only the stored count is changed: 63 is one above kMaxItems, and the page still has one item.
  too_many.count = 63;
  RawPage long_key = Page(0, {Item(1, 0, "A")});
  // One above K = 12, though the key itself is just "A".
  long_key.items[0].length_byte = 13;
  // A chain of leftmost children, pages 1 to 9, is one level deeper than kMaxDepth. The first
  // entry lies at the bottom, so the walk fails before it returns any.
  std::vector<RawPage> deep;
  for (int p = 1; p <= 9; ++p) {
    deep.push_back(
        Page(p < 9 ? p + 1 : 0, {Item(p, 0, std::string(1, 'A' + p))}));
  }
  // Every level's two children are one and the same subtree: 2^8 paths.
  std::vector<RawPage> doubled;
  // Eight levels are still allowed, so the walk reaches page 8 and returns (K, 8). The next entry
  // up is (K, 7) on page 7, which does not sort after it, so the walk ends after one entry.
  for (int p = 1; p <= 8; ++p) {
    const int32_t child = p < 8 ? p + 1 : 0;
    doubled.push_back(Page(child, {Item(p, child, "K")}));
  }
  // The last number follows from the walk order. In "shared subtree" the walk returns A from page
  // 2, then M, then meets A again below M's right child: two entries, then 10010.
  Case cases[] = {
      {"item count 0", {zero}, std::nullopt, 0},
      {"item count 63", {too_many}, std::nullopt, 0},
      {"key length above K", {long_key}, std::nullopt, 0},
      {"child beyond the pages allocated",
       {Page(5, {Item(1, 0, "A")})},
       std::nullopt,
       0},
      {"negative child", {Page(0, {Item(1, -3, "A")})}, std::nullopt, 1},
      {"root beyond the pages allocated", {Page(0, {Item(1, 0, "A")})}, 0, 0},
      {"leftmost child is the page itself",
       {Page(1, {Item(1, 0, "A")})},
       std::nullopt,
       0},
      {"item child points back to the root",
       {Page(0, {Item(1, 2, "M")}), Page(1, {Item(2, 0, "N")})},
       std::nullopt,
       1},
      {"shared subtree",
       {Page(2, {Item(1, 2, "M")}), Page(0, {Item(2, 0, "A")})},
       std::nullopt,
       2},
      {"items out of order",
       {Page(0, {Item(1, 0, "B"), Item(2, 0, "A")})},
       std::nullopt,
       1},
      {"equal keys without a record order",
       {Page(0, {Item(5, 0, "B"), Item(5, 0, "B")})},
       std::nullopt,
       1},
      {"nine levels", deep, std::nullopt, 0},
      {"doubled subtrees", doubled, std::nullopt, 1},
  };
  for (Case& c : cases) {
    IsamDatabase* db = OpenWith(c.pages, true, c.allocated);
    ASSERT_NE(db, nullptr) << c.what;
    std::vector<std::string> keys;
    EXPECT_EQ(WalkToFailure(db, &keys), 10010) << c.what;
    EXPECT_EQ(keys.size(), c.entries_before) << c.what;
    // The same tree refuses a search too, or answers it sanely.
    RecordNumber record = 0;
    // "ZZZ" sorts after every key in the cases and is in none, so success would be wrong. 10200 is
    // accepted because a search need not come across the damaged place.
    IsamFindKey(db, 1, record, korlex::CountedString<255>("ZZZ"));
    EXPECT_TRUE(IsamError == 10010 || IsamError == 10200) << c.what;
    Close(db);
  }
}

// The records 1 and 2 put the two B entries in a valid order, so only the index's unique-key
// setting makes the second one an error.
TEST_F(CorruptTreeTest, DuplicateKeysWithoutDuplicatesAllowed) {
  IsamDatabase* db = OpenWith({Page(0, {Item(1, 0, "B"), Item(2, 0, "B")})},
                              /*duplicates=*/false);
  std::vector<std::string> keys;
  EXPECT_EQ(WalkToFailure(db, &keys), 10010);
  EXPECT_EQ(keys.size(), 1u);
  Close(db);
}

TEST_F(CorruptTreeTest, ResumeAfterAFailedPageRead) {
  // The fixture has already started the engine, and a second IsamInit would be refused, so it is
  // stopped first.
  IsamExit();
  Faults();
  IsamInit(0, 0x40000000 + 10000, 0);  // eight buffers: pages come and go
  ASSERT_TRUE(IsamOk);
  mkboard::BoardResult result = Write(Entries(200), OneIndex(12, true, 3));
  ASSERT_GE(result.indexes[0].depth, 4);
  const auto& order = result.indexes[0].order;
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk);
  IsamResetKey(db, 1);
  RecordNumber record = 0;
  IsamKey key;
  std::vector<mkboard::KeyedRecord> walk;
  int failures = 0;
  // The walk length at which a fault was last armed; SIZE_MAX equals no length. Without it the
  // retry at the same length would arm the fault again and the loop would never get on.
  size_t armed_at = SIZE_MAX;
  while (true) {
    if (walk.size() % 5 == 2 && armed_at != walk.size()) {
      armed_at = walk.size();
      Faults().ClearFaults();
      Faults().FailCall(FileOp::kRead, 1, EIO, false, ".IX");
    }
    // Copies to show that a failed step leaves the caller's record and key alone.
    const RecordNumber record_before = record;
    const IsamKey key_before = key;
    IsamNextKey(db, 1, record, key);
    if (IsamError == 10250) break;
    if (!IsamOk) {
      ASSERT_EQ(IsamError, 10140);
      EXPECT_EQ(record, record_before) << "the caller's values stay";
      EXPECT_TRUE(key == key_before);
      ++failures;
      Faults().ClearFaults();
      // The same step is tried again without a reset: the position must have survived the failure,
      // so that no entry is lost or returned twice.
      continue;
    }
    walk.push_back({key.str(), record});
  }
  // Faults are armed at lengths 2, 7, 12 and so on, but one strikes only if a page has to be read
  // from the file, so fewer failures than armings are fine.
  EXPECT_GT(failures, 10);
  EXPECT_EQ(walk, order);
  // A failed page read reaches the caller of IsamFindKey unchanged.
  IsamDatabase* other = db;
  // With the pages dropped the search must read the index file and so meets the fault.
  DropPages(other);
  Faults().FailCall(FileOp::kRead, 1, EIO, false, ".IX");
  IsamFindKey(db, 1, record, korlex::CountedString<255>(order[7].key));
  EXPECT_EQ(IsamError, 10140);
  EXPECT_EQ(record, 0);
  IsamFindKey(db, 1, record, korlex::CountedString<255>(order[7].key));
  EXPECT_TRUE(IsamOk);
  EXPECT_EQ(record, order[7].record);
  Close(db);
}

TEST_F(CorruptTreeTest, RandomlyDamagedFilesEndInACodeNeverInACrashOrALoop) {
  // The fixed seed repeats the same damage in each run, so a failing round can be reproduced.
  std::mt19937 random(4242);
  mkboard::BoardPlan plan;
  for (auto& index : plan.indexes) index.max_items = 3;
  mkboard::BoardResult result = Write(Entries(150), plan);
  const std::string data = FileBytes(Path("ALLFILES.DAT"));
  const std::string index = FileBytes(Path("ALLFILES.IX"));
  int opened = 0;
  for (int round = 0; round < 200; ++round) {
    std::string ix = index;
    std::string dat = data;
    const int damage = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < damage; ++i) {
      // Mostly page bytes; now and then a header byte.
      const bool header = random() % 8 == 0;
      // Row 0 of the index file holds the headers of all indexes, so an offset below the row size
      // hits a header or the rest of that row.
      const size_t at =
          header ? random() % (result.row_size) : random() % ix.size();
      // 0xFF is favoured because it puts a count or length byte far out of range: 255 against at
      // most 62 items or 30 key bytes.
      ix[at] = static_cast<char>(random() % 4 == 0 ? 0xFF : random());
    }
    if (random() % 10 == 0) dat[random() % 21] = static_cast<char>(random());
    PutFile(Path("ALLFILES.IX"), ix);
    PutFile(Path("ALLFILES.DAT"), dat);
    // A .DIA file left by an earlier round must not influence this open.
    std::filesystem::remove(Path("ALLFILES.DIA"));
    IsamDatabase* db = Open();
    if (db == nullptr) continue;
    ++opened;
    for (int k = 1; k <= 6; ++k) {
      IsamResetKey(db, k);
      if (!IsamOk) break;  // fewer keys after the damage
      RecordNumber record = 0;
      IsamKey key;
      int steps = 0;
      // A walk over 150 entries ends long before this bound; reaching it means the walk loops.
      for (; steps < 100000; ++steps) {
        IsamNextKey(db, k, record, key);
        if (!IsamOk) break;
        std::string buffer(200, 'x');
        // The record number may itself be damaged, so the result is ignored; the call only has to
        // return.
        IsamReadRecord(db, record, buffer.data(), buffer.size(), false);
      }
      ASSERT_LT(steps, 100000) << "round " << round << " key " << k;
      EXPECT_TRUE(IsamError == 10250 || IsamError == 10010 ||
                  IsamError == 10070)
          << IsamError;
      IsamFindKey(db, k, record, korlex::CountedString<255>(key));
    }
    Close(db);
  }
  // A refused open skips the walks, so more than half of the rounds must get past it for the test
  // to mean anything.
  EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace isam
