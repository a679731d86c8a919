/*
 * Checks which page requests reach the disk. Each test asks GetPage for pages through a helper
 * that returns how many file reads the request caused, so 0 means a hit and 1 a miss. The fixture
 * starts the engine with the smallest pool, eight buffers, and opens one board before each test,
 * so a handful of pages is enough to force reuse of a buffer. On that base the tests pin down the
 * order of reuse, what a failed read or a drop leaves behind, and the form in which pages and
 * headers are written back.
 */
#include "isam/page_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "isam/engine_state.h"
#include "isam/test_board.h"

namespace isam {
namespace {

using dos::FileOp;
using testing::EngineTest;

// Eight buffers over a board whose indexes 1 and 2 have many pages.
class PageCacheTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Faults();
    // A reserve of 0x40000000 or more caps the pool at 8 buffers and is then reduced by that
    // amount, so 10000 bytes is the reserve that counts.
    IsamInit(0, 0x40000000 + 10000, 0);
    ASSERT_EQ(PoolCount(), 8);
    mkboard::BoardPlan plan = OneIndex(12, true, 2);
    // The second index copies the first, so the same page numbers exist under both key numbers.
    plan.indexes.push_back(plan.indexes[0]);
    Write(Entries(80), plan);
    db_ = Open();
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and db_ may then still be null.
    if (db_ != nullptr) Close(db_);
    EngineTest::TearDown();
  }
  // Index file reads caused by fetching page p of index k.
  int64_t ReadsFor(int k, int32_t p, IsamDatabase* db = nullptr) {
    // Only the difference counts, so reads made by opening the board or by earlier requests do not
    // matter.
    const int64_t before = Faults().calls(FileOp::kRead);
    EXPECT_NE(GetPage(db ? db : db_, k, p), nullptr) << k << ":" << p;
    return Faults().calls(FileOp::kRead) - before;
  }
  int32_t LruPage() { return LeastRecentlyUsedBuffer()->node->page_number; }

  IsamDatabase* db_ = nullptr;
};

TEST_F(PageCacheTest, SamePageTwiceReadsOnce) {
  EXPECT_EQ(ReadsFor(1, 3), 1);
  EXPECT_EQ(ReadsFor(1, 3), 0);
}

TEST_F(PageCacheTest, CycleOfNPlusOnePagesMissesEveryTime) {
  int64_t reads = 0;
  for (int round = 0; round < 3; ++round) {
    for (int32_t p = 1; p <= 9; ++p) reads += ReadsFor(1, p);
  }
  EXPECT_EQ(reads, 27);
  // The pool now holds pages 2 to 9. Page 1 evicts 2, page 2 evicts 3, and so on up to page 8, so
  // the first round misses eight times and the other two not at all.
  reads = 0;
  for (int round = 0; round < 3; ++round) {
    for (int32_t p = 1; p <= 8; ++p) reads += ReadsFor(1, p);
  }
  EXPECT_EQ(reads, 8) << "eight pages fit";
}

TEST_F(PageCacheTest, PageNumbersOfTwoIndexesAreDifferentPages) {
  EXPECT_EQ(ReadsFor(1, 1), 1);
  EXPECT_EQ(ReadsFor(2, 1), 1);
  EXPECT_EQ(ReadsFor(1, 1), 0);
  EXPECT_EQ(ReadsFor(2, 1), 0);
}

TEST_F(PageCacheTest, LeastRecentlyUsedIsReusedAndTouchMovesIt) {
  for (int32_t p = 1; p <= 8; ++p) ReadsFor(1, p);
  EXPECT_EQ(LruPage(), 1);
  EXPECT_EQ(ReadsFor(1, 1), 0);  // a hit on the head: the head moves on
  EXPECT_EQ(LruPage(), 2);
  EXPECT_EQ(ReadsFor(1, 5), 0);
  EXPECT_EQ(LruPage(), 2);
  EXPECT_EQ(ReadsFor(1, 9), 1);  // evicts page 2
  EXPECT_EQ(LruPage(), 3);
  // Page 2 comes back into the buffer of page 3. Pages 1 and 5 were moved up by their hits and are
  // still held.
  EXPECT_EQ(ReadsFor(1, 2), 1);
  EXPECT_EQ(ReadsFor(1, 1), 0);
  EXPECT_EQ(ReadsFor(1, 5), 0);
}

TEST_F(PageCacheTest, FreedBuffersAreReusedFirst) {
  std::filesystem::create_directory(Path("B"));
  ASSERT_EQ(mkboard::WriteBoard(Path("B"), Entries(80), OneIndex(12, true, 2)),
            "");
  IsamDatabase* other = Open(Path("B/ALLFILES"));
  ASSERT_NE(other, nullptr);
  for (int32_t p = 1; p <= 4; ++p) ReadsFor(1, p, other);
  for (int32_t p = 1; p <= 4; ++p) ReadsFor(1, p);
  ASSERT_TRUE(FlushPages(other, /*discard=*/true));
  // The four freed buffers take these pages, so pages 1 to 4 keep theirs and all eight are hits
  // afterwards.
  for (int32_t p = 5; p <= 8; ++p) EXPECT_EQ(ReadsFor(1, p), 1);
  for (int32_t p = 1; p <= 8; ++p) EXPECT_EQ(ReadsFor(1, p), 0) << p;
  Close(other);
}

TEST_F(PageCacheTest, FailedReadLeavesNoStalePage) {
  for (int32_t p = 1; p <= 8; ++p) ReadsFor(1, p);
  Faults().FailCall(FileOp::kRead, 1, EIO);
  // The pool is full, so this request takes the buffer of page 1, the least recently used, before
  // its read fails.
  EXPECT_EQ(GetPage(db_, 1, 9), nullptr);
  EXPECT_EQ(IsamError, 10140);
  ResetErrorState();
  EXPECT_EQ(ReadsFor(1, 1), 1) << "the victim's page is gone";
  EXPECT_EQ(ReadsFor(1, 9), 1) << "the failed page was not kept";
  // A short read of a page.
  Faults().ShortenCall(FileOp::kRead, 1, 100);
  EXPECT_EQ(GetPage(db_, 1, 10), nullptr);
  EXPECT_EQ(IsamError, 10070);
}

TEST_F(PageCacheTest, PageNumbersOutsideTheIndexAreRefused) {
  const int64_t reads = Faults().calls(FileOp::kRead);
  for (int32_t p : {0, -1, db_->Key(1).allocated + 1, INT32_MAX}) {
    // Cleared in each round, so that 10010 must come from this page number and not from the one
    // before.
    ResetErrorState();
    EXPECT_EQ(GetPage(db_, 1, p), nullptr);
    EXPECT_EQ(IsamError, 10010) << p;
  }
  EXPECT_EQ(Faults().calls(FileOp::kRead), reads);
}

TEST_F(PageCacheTest, DropPagesForgetsEveryPageOfTheDatabase) {
  for (int32_t p = 1; p <= 4; ++p) ReadsFor(1, p);
  DropPages(db_);
  for (int32_t p = 1; p <= 4; ++p) EXPECT_EQ(ReadsFor(1, p), 1);
  DropKeyPages(db_, 2);
  EXPECT_EQ(ReadsFor(1, 4), 0);
}

// A long run of requests over two indexes, with pages of one index dropped
// now and then, against a model of the ring: eight slots in order of use, a
// hit moves its slot to the front, a miss reuses the last slot (also when a
// dropped slot is free), a drop forgets pages but keeps the order.
TEST_F(PageCacheTest, RequestsHitAndMissAsTheRingOrders) {
  // Key number 0 marks a free slot; requests use 1 or 2, so it never matches one.
  struct Slot {
    int k = 0;
    int32_t p = 0;
  };
  std::vector<Slot> ring(8);  // most recently used first
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 3000; ++step) {
    if (next(50) == 0) {
      DropKeyPages(db_, 2);
      for (Slot& slot : ring) {
        // The slot is emptied where it stands, since a drop, unlike a discarding flush, does not
        // move free buffers to the reused end.
        if (slot.k == 2) slot = Slot();
      }
      continue;
    }
    const int k = 1 + static_cast<int>(next(2));
    // Two indexes of 12 pages make 24 candidates for eight buffers, so both hits and misses are
    // frequent.
    const int32_t p = 1 + static_cast<int32_t>(next(12));
    size_t at = 0;
    while (at < ring.size() && !(ring[at].k == k && ring[at].p == p)) ++at;
    const bool hit = at < ring.size();
    if (!hit) at = ring.size() - 1;
    ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(at));
    ring.insert(ring.begin(), Slot{k, p});
    ASSERT_EQ(ReadsFor(k, p), hit ? 0 : 1) << "step " << step;
  }
}

TEST_F(PageCacheTest,
       WriteBackPageWritesTheStoredFormAndWriteHeaderKeepsByte21) {
  const std::string before = FileBytes(Path("ALLFILES.IX"));
  const uint8_t* image = GetPage(db_, 1, 2);
  ASSERT_NE(image, nullptr);
  PageBuffer* buffer = nullptr;
  // The ring has no null end; the loop stops because the image just fetched lies in one of its
  // buffers.
  for (PageBuffer* b = LeastRecentlyUsedBuffer();;) {
    if (b->area == image) {
      buffer = b;
      break;
    }
    b = b->node->next;
  }
  ASSERT_TRUE(WriteBackPage(buffer, /*keep_stored_form=*/false));
  db_->Key(1).reserved = 0x5A;  // as if read so
  ASSERT_TRUE(WriteHeader(db_, 1, 0));
  ASSERT_TRUE(WriteHeader(db_, 0, 0));
  std::string after = FileBytes(Path("ALLFILES.IX"));
  EXPECT_EQ(static_cast<uint8_t>(after[21]), 0x5A);
  // Byte 21 is the one intended difference, so it is put back before the whole files are compared.
  after[21] = before[21];
  EXPECT_EQ(after, before) << "page and headers written back unchanged";
  EXPECT_EQ(ReadsFor(1, 2), 0) << "the image was restored in place";
}

}  // namespace
}  // namespace isam
