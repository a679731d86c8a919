/*
 * Checks key steps and finds against the entry order that the board builder reports for the files
 * it has just written. A case writes a plan and its entries, opens the database, walks or searches
 * an index and closes it again. Each call leaves its outcome in IsamOk and IsamError, which the
 * next call replaces, so they are looked at in between. Finds and steps share one position per
 * index, and several cases prove where a find left it by the step that follows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "isam/engine_state.h"
#include "isam/isam.h"
#include "isam/test_board.h"

namespace isam {
namespace {

using mkboard::KeyedRecord;
using testing::EngineTest;

class NavigationTest : public EngineTest {};

TEST_F(NavigationTest, WalksOfDepthOneToSixMatchTheBuilder) {
  // With two items a page the builder makes depths 1..6 from these sizes.
  const int sizes[] = {2, 8, 26, 80, 242, 243};
  // Two items a page mean three children, so d full levels hold 3^d - 1 entries: 2, 8, 26, 80,
  // 242. One entry more, 243, forces the sixth level.
  for (int depth = 1; depth <= 6; ++depth) {
    for (int key_length : {1, 12, 30}) {
      Init();
      mkboard::BoardPlan plan = OneIndex(key_length, true, 2);
      mkboard::BoardResult result = Write(Entries(sizes[depth - 1]), plan);
      // Without this check a builder that packed its pages differently would leave the deeper
      // descents untested while the walks still matched.
      ASSERT_EQ(result.indexes[0].depth, depth);
      IsamDatabase* db = Open();
      ASSERT_TRUE(IsamOk) << IsamError;
      EXPECT_EQ(WalkAll(db, 1), result.indexes[0].order)
          << "depth " << depth << " K " << key_length;
      Close(db);
      IsamExit();
    }
  }
}

TEST_F(NavigationTest, OnePageOfThreeEntriesWrapsAfterTheEnd) {
  Init();
  mkboard::BoardResult result = Write(Entries(3), OneIndex(12, true, 62));
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk);
  const auto& order = result.indexes[0].order;
  // Puts the position before the first entry, so the first step descends from the root and does
  // not resume from the caller's key.
  IsamResetKey(db, 1);
  RecordNumber record = 0;
  IsamKey key;
  for (int i = 0; i < 3; ++i) {
    IsamNextKey(db, 1, record, key);
    ASSERT_TRUE(IsamOk);
    EXPECT_EQ(key.str(), order[i].key);
    EXPECT_EQ(record, order[i].record);
  }
  // The page has no fourth item and no level above it, so the step fails before anything is
  // written to the caller's variables. It also sets the depth to 0 and forgets the last key.
  IsamNextKey(db, 1, record, key);
  EXPECT_EQ(IsamError, 10250);
  EXPECT_EQ(key.str(), order[2].key) << "the caller's key is kept";
  // Depth 0 sends this step down from the root again. The first entry sorts before the last one
  // handed out, and passes the order check only because the last key was forgotten.
  IsamNextKey(db, 1, record, key);
  ASSERT_TRUE(IsamOk);
  EXPECT_EQ(key.str(), order[0].key);
  Close(db);
}

std::vector<mkboard::Entry> Named(
    const std::vector<std::pair<std::string, int>>& names) {
  // Entry i gets record number i + 1; `names` gives (name, record) pairs in
  // record order, the record numbers so that a case reads on its own.
  std::vector<mkboard::Entry> entries;
  for (const auto& [name, record] : names) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a vector.
    EXPECT_EQ(record, static_cast<int>(entries.size()) + 1)
        << name << ": the pairs are not in record order";
    mkboard::Entry e;
    e.name = name;
    entries.push_back(e);
  }
  return entries;
}

TEST_F(NavigationTest, FindKeyWithDuplicates) {
  Init();
  // Records 1..9: A at 5 and 9, B at 2, the rest Z.
  std::vector<std::pair<std::string, int>> names;
  for (int r = 1; r <= 9; ++r) {
    names.push_back({r == 5 || r == 9 ? "A" : r == 2 ? "B" : "Z", r});
  }
  Write(Named(names), OneIndex(12, true, 2));
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk);
  RecordNumber record = -1;
  // The index order is A 5, A 9, B 2, then the Z entries. The search for (A, 0) matches no entry
  // and rests before A 5; the extra step inside the find then lands on it.
  IsamFindKey(db, 1, record, korlex::CountedString<255>("A"));
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_EQ(record, 5);
  IsamKey key;
  IsamNextKey(db, 1, record, key);
  ASSERT_TRUE(IsamOk);
  EXPECT_EQ(key.str(), "A");
  EXPECT_EQ(record, 9);
  IsamNextKey(db, 1, record, key);
  EXPECT_EQ(key.str(), "B");
  EXPECT_EQ(record, 2);
  // (AB, 0) falls between A 9 and B 2. The extra step reaches B 2 and stores its record number
  // before the keys are compared and found to differ.
  IsamFindKey(db, 1, record, korlex::CountedString<255>("AB"));
  EXPECT_EQ(IsamError, 10200);
  EXPECT_EQ(record, 2) << "the record number of the entry after the key";
  // Here the extra step runs off the end with 10250, which the find turns into 10200 because it
  // lies in the range 10200 to 10299.
  IsamFindKey(db, 1, record, korlex::CountedString<255>("ZZ"));
  EXPECT_EQ(IsamError, 10200);
  Close(db);
}

TEST_F(NavigationTest, FindKeyWithoutDuplicates) {
  Init();
  std::vector<std::pair<std::string, int>> names = {
      {"M", 1}, {"C", 2}, {"X", 3}, {"C", 4}, {"A", 5}, {"Q", 6}};
  Write(Named(names), OneIndex(12, false, 2));
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk);
  RecordNumber record = -1;
  // The index holds A 5, C 2, M 1, Q 6, X 3, as record 4 repeats the key C. The key alone is
  // compared, so the descent itself finds C and takes over its record number.
  IsamFindKey(db, 1, record, korlex::CountedString<255>("C"));
  ASSERT_TRUE(IsamOk);
  EXPECT_EQ(record, 2);
  IsamKey key;
  IsamNextKey(db, 1, record, key);
  EXPECT_EQ(key.str(), "M");
  EXPECT_EQ(record, 1);
  // Without duplicates a failed find takes no extra step: the record keeps the 0 it was set to,
  // and the position rests on A.
  IsamFindKey(db, 1, record, korlex::CountedString<255>("B"));
  EXPECT_EQ(IsamError, 10200);
  EXPECT_EQ(record, 0);
  IsamNextKey(db, 1, record, key);  // rests before "C"
  EXPECT_EQ(key.str(), "C");
  Close(db);
}

// IsamFindEntry puts the position on the pair itself, wherever it stands
// among the entries of its key, and fails with 10200 for a pair the index
// does not hold.
TEST_F(NavigationTest, FindEntryPutsThePositionOnThePair) {
  Init();
  // Records 1..9: A at 5 and 9, B at 2, the rest Z (an index without
  // duplicates keeps the first of each key: A 5, B 2, Z 1).
  std::vector<std::pair<std::string, int>> names;
  for (int r = 1; r <= 9; ++r) {
    names.push_back({r == 5 || r == 9 ? "A" : r == 2 ? "B" : "Z", r});
  }
  struct Pair {
    std::string key;
    RecordNumber record;
  };
  struct Case {
    Pair find;
    Pair next;  // the entry IsamNextKey gives then; record 0: not found
  };
  // Z 7 stands in the middle of its key's entries, A 6 lies between two entries of its key, and A
  // 2 pairs a key with a record that is stored under B.
  const std::vector<Case> with_duplicates = {
      {{"A", 9}, {"B", 2}}, {{"Z", 7}, {"Z", 8}}, {{"A", 5}, {"A", 9}},
      {{"A", 6}, {}},       {{"A", 2}, {}},       {{"AB", 5}, {}},
      {{"ZZ", 3}, {}}};
  // For A 9 and Z 7 the key is found, but its entry names record 5 or 1, and that difference makes
  // the find fail.
  const std::vector<Case> without_duplicates = {
      {{"A", 5}, {"B", 2}}, {{"A", 9}, {}}, {{"Z", 7}, {}}, {{"AB", 5}, {}}};
  for (bool duplicates : {true, false}) {
    Write(Named(names), OneIndex(12, duplicates, 2));
    IsamDatabase* db = Open();
    ASSERT_TRUE(IsamOk);
    for (const Case& c : duplicates ? with_duplicates : without_duplicates) {
      SCOPED_TRACE(c.find.key + " " + std::to_string(c.find.record) +
                   (duplicates ? ", duplicates" : ", no duplicates"));
      IsamFindEntry(db, 1, c.find.record,
                    korlex::CountedString<255>(c.find.key));
      // Record numbers start at 1, so 0 is free to mark a pair that must not be found. The
      // database stays open for the next case.
      if (c.next.record == 0) {
        EXPECT_EQ(IsamError, 10200);
        continue;
      }
      ASSERT_TRUE(IsamOk) << IsamError;
      RecordNumber record = 0;
      IsamKey key;
      IsamNextKey(db, 1, record, key);
      ASSERT_TRUE(IsamOk) << IsamError;
      EXPECT_EQ(key.str(), c.next.key);
      EXPECT_EQ(record, c.next.record);
    }
    Close(db);
  }
}

TEST_F(NavigationTest, FindKeyUsesTheFirstThirtyCharacters) {
  Init();
  const std::string thirty(30, 'Q');
  mkboard::BoardPlan plan = OneIndex(30, true, 62);
  plan.indexes[0].key = [](const mkboard::Entry& e) { return e.description; };
  std::vector<mkboard::Entry> entries(2);
  entries[0].description = "short";
  entries[1].description = thirty;
  Write(entries, plan);
  IsamDatabase* db = Open();
  RecordNumber record = 0;
  // The search text has 34 characters; the cut to 30 makes it equal to the key of record 2.
  IsamFindKey(db, 1, record, korlex::CountedString<255>(thirty + "TAIL"));
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_EQ(record, 2);
  Close(db);
}

TEST_F(NavigationTest, EmptyIndex) {
  Init();
  mkboard::BoardPlan plan = OneIndex(12, true, 62);
  plan.indexes[0].empty = true;
  Write(Entries(5), plan);
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk);
  IsamResetKey(db, 1);
  EXPECT_TRUE(IsamOk);
  RecordNumber record = 7;
  IsamKey key;
  // The reset left a valid position, so this reports the end of the index, not a lost position.
  IsamNextKey(db, 1, record, key);
  EXPECT_EQ(IsamError, 10250);
  // The find sets the record to 0 before it searches, which replaces the 7, and its extra step
  // ends with 10250, reported as 10200.
  IsamFindKey(db, 1, record, korlex::CountedString<255>("X"));
  EXPECT_EQ(IsamError, 10200);
  EXPECT_EQ(record, 0);
  Close(db);
}

TEST_F(NavigationTest, NextKeyRightAfterTheOpenResumesFromTheCallersKey) {
  Init();
  std::vector<std::pair<std::string, int>> names = {{"", 1}, {"B", 2}, {"", 3}};
  for (bool duplicates : {true, false}) {
    Write(Named(names), OneIndex(12, duplicates, 62));
    IsamDatabase* db = Open();
    RecordNumber record = 0;
    IsamKey key;
    // No reset came before, so the step first locates the caller's key with record 0. With
    // duplicates that pair precedes the entry of record 1, which the step then returns. Without
    // them the key alone matches that entry, and the step moves on to B.
    IsamNextKey(db, 1, record, key);
    ASSERT_TRUE(IsamOk) << IsamError;
    if (duplicates) {
      EXPECT_EQ(key.str(), "");  // the first entry
      EXPECT_EQ(record, 1);
    } else {
      EXPECT_EQ(key.str(), "B");  // the first entry after the empty key
    }
    Close(db);
  }
}

TEST_F(NavigationTest, ResumeOffNeedsAFreshPosition) {
  Init();
  Write(Entries(5), OneIndex(12, true, 62));
  IsamDatabase* db = Open();
  IsamSetKeyResume(db, 1, false);
  ASSERT_TRUE(IsamOk);
  RecordNumber record = 0;
  IsamKey key;
  IsamNextKey(db, 1, record, key);
  EXPECT_EQ(IsamError, 10255);
  // The refused step leaves the position as lost as it was, so repeating it cannot help; only the
  // reset below makes it valid.
  IsamNextKey(db, 1, record, key);
  EXPECT_EQ(IsamError, 10255);
  IsamResetKey(db, 1);
  IsamNextKey(db, 1, record, key);
  EXPECT_TRUE(IsamOk);
  // The file has one index, so key numbers 0 and 2 lie just outside the range on either side.
  IsamSetKeyResume(db, 0, true);
  EXPECT_EQ(IsamError, 10164);
  IsamSetKeyResume(db, 2, true);
  EXPECT_EQ(IsamError, 10164);
  IsamNextKey(db, 2, record, key);
  EXPECT_EQ(IsamError, 10164);
  Close(db);
}

TEST_F(NavigationTest, RandomTreesWalkedByNextAndByFind) {
  // The fixed seed gives the same trees on every run, so the round number in a failure message is
  // enough to find the tree again.
  std::mt19937 random(20261223);
  Init();
  for (int round = 0; round < 200; ++round) {
    int n = static_cast<int>(random() % 400);
    const int key_length = 1 + static_cast<int>(random() % 30);
    const bool duplicates = random() % 2 == 0;
    const int max_items =
        round % 10 == 9 ? 62 : 1 + static_cast<int>(random() % 8);
    // One item a page makes a binary tree: 8 levels hold 2^8 - 1 = 255 entries, and the descent
    // refuses a ninth.
    if (max_items == 1) n = std::min(n, 255);  // at most 8 levels
    mkboard::BoardPlan plan = OneIndex(key_length, duplicates, max_items);
    plan.indexes[0].free_pages = static_cast<int>(random() % 3);
    // Few distinct names make many duplicates.
    const int names = 1 + static_cast<int>(random() % 60);
    std::vector<mkboard::Entry> entries(n);
    for (auto& e : entries) {
      e.name = "N" + std::to_string(random() % names);
    }
    mkboard::BoardResult result = Write(entries, plan);
    ASSERT_EQ(result.indexes.size(), 1u);
    const auto& order = result.indexes[0].order;
    IsamDatabase* db = Open();
    ASSERT_TRUE(IsamOk) << IsamError;
    ASSERT_EQ(WalkAll(db, 1), order) << "round " << round;
    // Find each key, then next to the end: the tail of the order from the
    // first entry with that key.
    for (size_t i = 0; i < order.size(); i += 1 + random() % 7) {
      // A find lands on the first entry of its key, so a start in the middle of a run of equal
      // keys would not match order[i].
      if (i > 0 && order[i - 1].key == order[i].key) continue;
      RecordNumber record = 0;
      IsamFindKey(db, 1, record, korlex::CountedString<255>(order[i].key));
      ASSERT_TRUE(IsamOk) << IsamError << " round " << round;
      ASSERT_EQ(record, order[i].record);
      IsamKey key;
      // The find must leave the position on the entry itself: one place off and the first
      // comparison with order[i + 1] fails.
      for (size_t j = i + 1; j < order.size(); ++j) {
        IsamNextKey(db, 1, record, key);
        ASSERT_TRUE(IsamOk) << IsamError;
        ASSERT_EQ((KeyedRecord{key.str(), record}), order[j]);
      }
      IsamNextKey(db, 1, record, key);
      ASSERT_EQ(IsamError, 10250);
    }
    Close(db);
  }
}

TEST_F(NavigationTest, HundredThousandEntriesInTheBuildersOrder) {
  Init();
  std::vector<std::string> areas;
  std::vector<mkboard::Entry> entries =
      mkboard::GenerateEntries(100000, 7, &areas);
  mkboard::BoardPlan plan;
  mkboard::BoardResult result = Write(entries, plan);
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  // Key numbers start at 1 and the builder's list at 0, hence the k - 1.
  for (int k = 1; k <= 6; ++k) {
    std::vector<KeyedRecord> walk = WalkAll(db, k);
    // Compared first, so that a walk cut short shows both counts and not merely that the orders
    // differ.
    ASSERT_EQ(walk.size(), result.indexes[k - 1].order.size());
    EXPECT_TRUE(walk == result.indexes[k - 1].order) << "key " << k;
  }
  Close(db);
}

}  // namespace
}  // namespace isam
