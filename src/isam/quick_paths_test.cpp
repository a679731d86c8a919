// The engine's quick paths against the ordinary ones: the word-wise key
// comparison, the page unpacking with fixed-size moves, the remembered
// entry check and the leaf step that bypasses the page request.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "isam/engine_state.h"
#include "isam/index_page.h"
#include "isam/isam.h"
#include "isam/test_board.h"

namespace isam {
namespace {

using mkboard::KeyedRecord;
using testing::EngineTest;

// A key in a room of 40 bytes: the key's bytes, then bytes that are not
// the key's and must not count.
struct Room {
  uint8_t bytes[40];
};

TEST(CompareKeyRoomsTest, AgreesWithCompareKeys) {
  std::mt19937 random(7);
  // Few letters, so that keys share long prefixes and whole words.
  std::uniform_int_distribution<int> letter(0, 2);
  std::uniform_int_distribution<int> length(0, 30);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> record(-3, 3);
  for (int trial = 0; trial < 200000; ++trial) {
    Room a;
    Room b;
    for (int i = 0; i < 40; ++i) {
      a.bytes[i] = static_cast<uint8_t>(byte(random));
      b.bytes[i] = static_cast<uint8_t>(byte(random));
    }
    const int a_length = length(random);
    const int b_length = length(random);
    // Letters near both ends of the byte range, so that the comparison is
    // seen to be unsigned.
    const uint8_t letters[3] = {0x41, 0x7F, 0xE1};
    for (int i = 0; i < a_length; ++i) a.bytes[i] = letters[letter(random)];
    for (int i = 0; i < b_length; ++i) {
      b.bytes[i] = (i < a_length && random() % 4 != 0)
                       ? a.bytes[i]
                       : letters[letter(random)];
    }
    const int record_a = record(random);
    const int record_b = record(random);
    const bool duplicates = (trial & 1) != 0;
    ASSERT_EQ(CompareKeyRooms(a.bytes, a_length, b.bytes, b_length, record_a,
                              record_b, duplicates),
              CompareKeys(a.bytes, a_length, b.bytes, b_length, record_a,
                          record_b, duplicates))
        << "trial " << trial << " lengths " << a_length << " " << b_length;
  }
}

// UnpackPage as it was written first: one memmove per item, highest first.
void UnpackByMemmove(uint8_t* area, int key_length) {
  const int count = std::min<int>(GetU16(area), 62);
  if (key_length >= 30 || count < 2) return;
  const int stored = key_length + 9;
  for (int j = count; j >= 2; --j) {
    std::memmove(area + kPageHeadBytes + (j - 1) * kImageItemBytes,
                 area + kPageHeadBytes + (j - 1) * stored, stored);
  }
}

TEST(UnpackPageTest, MovesEveryByteAsOneMemmovePerItemWould) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int key_length = 0; key_length <= 31; ++key_length) {
    for (int count : {0, 1, 2, 3, 17, 61, 62, 63, 300}) {
      uint8_t area[2432];
      for (uint8_t& b : area) b = static_cast<uint8_t>(byte(random));
      PutU16(area, static_cast<uint16_t>(count));
      uint8_t expected[2432];
      std::memcpy(expected, area, sizeof area);
      UnpackByMemmove(expected, key_length);
      UnpackPage(area, key_length);
      ASSERT_EQ(std::memcmp(area, expected, sizeof area), 0)
          << "K " << key_length << " count " << count;
    }
  }
}

class QuickPathTest : public EngineTest {};

TEST_F(QuickPathTest, AHandleKeptAfterItsCloseIsRefusedAfterAQuickPass) {
  Init();
  Write(Entries(50), OneIndex(12, true, 4));
  IsamDatabase* first = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  IsamDatabase* kept = first;
  // Steps that pass the entry check the quick way.
  RecordNumber record = 0;
  IsamKey key;
  IsamResetKey(first, 1);
  for (int i = 0; i < 5; ++i) {
    IsamNextKey(first, 1, record, key);
    ASSERT_TRUE(IsamOk) << IsamError;
  }
  Close(first);
  IsamNextKey(kept, 1, record, key);
  EXPECT_EQ(IsamError, kErrBadHandle);
  IsamReadRecord(kept, 1, nullptr, 0, false);
  EXPECT_EQ(IsamError, kErrBadHandle);
  EXPECT_EQ(IsamRecordCount(kept), 0);
  EXPECT_EQ(IsamError, kErrBadHandle);
  // A database opened afterwards (perhaps at the same address) is checked
  // in full once and then works.
  IsamDatabase* second = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  IsamResetKey(second, 1);
  IsamNextKey(second, 1, record, key);
  EXPECT_TRUE(IsamOk) << IsamError;
  IsamNextKey(second, 2, record, key);
  EXPECT_EQ(IsamError, kErrKeyNumber);
  IsamNextKey(second, 0, record, key);
  EXPECT_EQ(IsamError, kErrKeyNumber);
  IsamNextKey(second, 1, record, key);
  EXPECT_TRUE(IsamOk) << IsamError;
  Close(second);
  IsamExit();
  IsamNextKey(second, 1, record, key);
  EXPECT_EQ(IsamError, kErrNotStarted);
}

TEST_F(QuickPathTest, TwoDatabasesInTurnBothPassTheirChecks) {
  Init();
  Write(Entries(40), OneIndex(12, true, 3));
  mkboard::BoardPlan other = OneIndex(12, true, 5);
  other.base_name = "OTHER";
  Write(Entries(40), other);
  IsamDatabase* a = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  IsamDatabase* b = Open(Path("OTHER"));
  ASSERT_TRUE(IsamOk) << IsamError;
  std::vector<KeyedRecord> walk_a;
  std::vector<KeyedRecord> walk_b;
  IsamResetKey(a, 1);
  IsamResetKey(b, 1);
  RecordNumber record = 0;
  IsamKey key;
  for (;;) {
    IsamNextKey(a, 1, record, key);
    if (!IsamOk) break;
    walk_a.push_back({key.str(), record});
    IsamNextKey(b, 1, record, key);
    ASSERT_TRUE(IsamOk) << IsamError;
    walk_b.push_back({key.str(), record});
  }
  EXPECT_EQ(IsamError, kErrEndOfIndex);
  EXPECT_EQ(walk_a.size(), 40u);
  EXPECT_EQ(walk_a, walk_b);
  Close(a);
  Close(b);
}

TEST_F(QuickPathTest, WalksOfTwoIndexesInTurnMatchWalksOfEachAlone) {
  // The steps of one walk find their leaf page pushed out of the most
  // recently used place by the other walk, and with the fewest buffers out
  // of the pool: every step then takes the ordinary way.
  for (int32_t reserve : {10000, 0x40000000}) {
    Init(reserve);
    mkboard::BoardPlan plan;
    plan.indexes = mkboard::StandardIndexes();
    for (mkboard::IndexPlan& index : plan.indexes) index.max_items = 5;
    mkboard::BoardResult result = Write(Entries(300), plan);
    IsamDatabase* db = Open();
    ASSERT_TRUE(IsamOk) << IsamError;
    std::vector<KeyedRecord> walk[2];
    IsamResetKey(db, 1);
    IsamResetKey(db, 5);
    RecordNumber record = 0;
    IsamKey key;
    bool ended[2] = {false, false};
    for (int step = 0; !ended[0] || !ended[1]; ++step) {
      int which = (step % 3 == 0) ? 1 : 0;
      if (ended[which]) which = 1 - which;
      const int k = which == 0 ? 1 : 5;
      IsamNextKey(db, k, record, key);
      if (!IsamOk) {
        EXPECT_EQ(IsamError, kErrEndOfIndex);
        ended[which] = true;
        continue;
      }
      walk[which].push_back({key.str(), record});
      if (step % 7 == 0) {
        // A record read between the steps changes nothing of a walk.
        uint8_t buffer[160];
        IsamReadRecord(db, record, buffer, sizeof buffer, false);
        ASSERT_TRUE(IsamOk) << IsamError;
      }
    }
    EXPECT_EQ(walk[0], result.indexes[0].order);
    EXPECT_EQ(walk[1], result.indexes[4].order);
    Close(db);
    IsamExit();
  }
}

}  // namespace
}  // namespace isam
