/*
 * Tests the engine's life cycle: starting it with different heap sizes and modes, the entry checks
 * before public operations, and the exit step that closes what is still open. IsamError, the
 * engine state and the exit chain are global, so the tests stop the engine or put values back
 * where later steps depend on it. The heap's charged bytes show whether a failed start or a stop
 * has left anything allocated.
 */
#include <gtest/gtest.h>

#include "dos/critical_error.h"
#include "dos/exit_chain.h"
#include "isam/engine_state.h"
#include "isam/isam.h"
#include "isam/page_cache.h"
#include "isam/registry.h"
#include "isam/test_board.h"

namespace isam {
namespace {

using testing::EngineTest;

class EngineStateTest : public EngineTest {};

TEST_F(EngineStateTest, InitBuildsThePoolFromTheHeapLessTheReserve) {
  // A buffer costs 2472 bytes. 500000 less the reserve of 10000 gives 198 buffers; 29776 leaves
  // 19776, exactly eight.
  for (int64_t budget : {int64_t{500000}, int64_t{29776}, int64_t{4194304}}) {
    UseHeap(budget);
    const int32_t made = IsamInit(0, 10000, 0);
    ASSERT_TRUE(IsamOk) << budget;
    EXPECT_EQ(made, (budget - 10000) / 2472);
    EXPECT_EQ(heap().charged(), made * 2472);
    IsamExit();
    ASSERT_TRUE(IsamOk);
    EXPECT_EQ(heap().charged(), 0);
  }
}

TEST_F(EngineStateTest, TooFewBuffersLeavesTheEngineStopped) {
  // One byte less than eight buffers need, so only seven would fit and the start fails.
  UseHeap(29775);
  EXPECT_EQ(IsamInit(0, 10000, 0), 0);
  EXPECT_EQ(IsamError, 10000);
  EXPECT_EQ(heap().charged(), 0);
  IsamCloseAll();
  EXPECT_EQ(IsamError, 10455);
  IsamExit();
  EXPECT_EQ(IsamError, 10455);
  // A failing availability test of a node stops the pool early.
  UseHeap(1000000);
  heap().FailAvailabilityTest(4);  // the node test of the second buffer
  EXPECT_EQ(IsamInit(0, 10000, 0), 0);
  EXPECT_EQ(IsamError, 10000);
  EXPECT_EQ(heap().charged(), 0);
}

TEST_F(EngineStateTest, LimitedPoolHoldsEightBuffers) {
  // The added 0x40000000 limits the pool to eight buffers however large the heap is; the rest of
  // the value is still the reserve.
  EXPECT_EQ(IsamInit(0, 0x40000000 + 10000, 0), 8);
  EXPECT_TRUE(IsamOk);
  IsamExit();
  UseHeap(10000 + 7 * 2472);
  EXPECT_EQ(IsamInit(0, 0x40000000 + 10000, 0), 0);
  EXPECT_EQ(IsamError, 10000);
}

TEST_F(EngineStateTest, InitTwiceAndUnsupportedModes) {
  const int32_t first = IsamInit(0, 10000, 0);
  ASSERT_TRUE(IsamOk);
  EXPECT_EQ(IsamInit(0, 10000, 0), 0);
  EXPECT_EQ(IsamError, 10450);
  EXPECT_EQ(PoolCount(), first);
  IsamExit();
  // Each refusal comes before the pool is built and leaves the engine stopped, so the next call
  // gets as far as the same check.
  for (uint8_t type : {2, 3, 8, 1, 255}) {
    EXPECT_EQ(IsamInit(type, 10000, 0), 0);
    EXPECT_EQ(IsamError, 10310);
  }
  EXPECT_EQ(IsamInit(0, 10000, 4), 0);
  EXPECT_EQ(IsamError, 10066);
  EXPECT_EQ(heap().charged(), 0);
}

// Files are committed from DOS 3.30 on; older versions make do with a
// duplicate handle that is closed.
TEST_F(EngineStateTest, CommitIsAllowedFromDos330On) {
  // The high byte is the major version and the low byte the minor: 0x031E is 3 and 30, giving 330,
  // while 0x031D gives 329 and falls just short.
  const struct {
    uint16_t version;
    bool commit;
  } cases[] = {{0x0314, false}, {0x031D, false}, {0x031E, true},
               {0x0400, true},  {0x0200, false}, {0x070A, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Faults().SetVersion(c.version);
    IsamInit(0, 10000, 0);
    ASSERT_TRUE(IsamOk);
    EXPECT_EQ(Engine().commit_allowed, c.commit);
    IsamExit();
  }
}

TEST_F(EngineStateTest, EntryChecks) {
  IsamNetworkType();
  EXPECT_EQ(IsamError, 10455);
  Init();
  EXPECT_EQ(IsamNetworkType(), 0);
  EXPECT_TRUE(IsamOk);
  IsamUnlockAll();
  EXPECT_TRUE(IsamOk);
  IsamCloseAll();
  EXPECT_TRUE(IsamOk);
  IsamDatabase* db = nullptr;
  EXPECT_EQ(IsamRecordCount(db), 0);
  EXPECT_EQ(IsamError, 10445);
  IsamCloseDatabase(db);
  EXPECT_EQ(IsamError, 10445);
  IsamRecordCount(NoDatabase);
  EXPECT_EQ(IsamError, 10445) << "the marker carries no signature";
  Write(Entries(3), mkboard::BoardPlan());
  IsamOpenDatabase(db, DatabaseName(Base()), true, false, true, false);
  EXPECT_EQ(IsamError, 10066) << "read-only opens are refused";
  EXPECT_EQ(db, nullptr);
  IsamOpenDatabase(db, DatabaseName(Base()), false, true, true, false);
  EXPECT_EQ(IsamError, 10066);
  db = Open();
  ASSERT_TRUE(IsamOk);
  // The board has six indexes, so 7 is the first number past the end and 0 the last one before the
  // start.
  for (int key : {0, 7, -1, 1 << 20}) {
    IsamResetKey(db, key);
    EXPECT_EQ(IsamError, 10164) << key;
  }
  IsamResetKey(db, 6);
  EXPECT_TRUE(IsamOk);
  IsamExit();
  EXPECT_TRUE(IsamOk);
  EXPECT_EQ(FirstRegistered(), nullptr);
  // The handle is stale by now, but the check for a started engine comes first, so the freed
  // record is not read.
  IsamRecordCount(db);
  EXPECT_EQ(IsamError, 10455);
}

TEST_F(EngineStateTest, ErrorCategories) {
  struct Case {
    int16_t code;
    int16_t category;
  } cases[] = {{0, 0},     {10250, 1}, {9903, 1},  {10200, 1}, {10110, 2},
               {10164, 4}, {10005, 3}, {10010, 4}, {10065, 4}, {9900, 1}};
  for (const Case& c : cases) {
    IsamError = c.code;
    EXPECT_EQ(IsamErrorCategory(), c.category) << c.code;
  }
  // IsamError is global and was set by hand, so it is put back.
  IsamError = 0;
}

void PreviousExit() {}

TEST_F(EngineStateTest, StartUpAndTheExitStep) {
  dos::SetExitProcedure(&PreviousExit);
  IsamStartUp();
  EXPECT_TRUE(dos::CriticalErrorHandlerInstalled());
  dos::ExitProc step = dos::ExitProcedure();
  ASSERT_NE(step, &PreviousExit);
  Init();
  Write(Entries(3), mkboard::BoardPlan());
  ASSERT_NE(Open(), nullptr);
  // Called directly, as the exit chain would do, with a database still open: the step has to close
  // it before it gives the pool back.
  step();
  EXPECT_FALSE(Engine().started);
  EXPECT_EQ(FirstRegistered(), nullptr);
  EXPECT_EQ(heap().charged(), 0);
  EXPECT_FALSE(dos::CriticalErrorHandlerInstalled());
  EXPECT_EQ(dos::ExitProcedure(), &PreviousExit) << "the chain goes on";
  dos::SetExitProcedure(nullptr);
}

}  // namespace
}  // namespace isam
