// The heap sweep: every availability test that the engine's start
// (IsamInit) and the open of a database ask, failed in turn, alone and from
// it on. The start must end with 10000 when fewer than eight page buffers
// came; the open with 10100 (database record, registry entry) or 10030
// (descriptors); and nothing may stay charged, open or created. In process
// on a heap of the test's own, then through the built program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/heap.h"
#include "isam/isam.h"
#include "tests/support/test_support.h"
#include "tools/mkboard/board.h"

namespace korlex::reliability {
namespace {

using test::FileExists;
using test::OpenDescriptors;
using test::ReadFileBytes;

constexpr int64_t kPageBufferCost = 2440 + 32;  // a buffer and its node
constexpr int32_t kReserve = 10000;

std::vector<mkboard::Entry> Entries() {
  std::vector<mkboard::Entry> entries;
  for (int i = 0; i < 5; ++i) {
    mkboard::Entry entry;
    entry.area = static_cast<uint16_t>(1 + i % 2);
    entry.name = "FILE" + std::to_string(i) + ".ZIP";
    entry.size = 100 + i;
    entry.upload_day = static_cast<uint16_t>(44000 + i);
    entry.description = "File " + std::to_string(i);
    entries.push_back(entry);
  }
  return entries;
}

class HeapSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkboard::WriteBoard(dir_.path(), Entries(), mkboard::BoardPlan()),
              "");
    ASSERT_EQ(mkboard::WriteAreaFile(dir_.File("FILEAREA.DAT"), {"A", "B"}),
              "");
    data_ = ReadFileBytes(dir_.File("ALLFILES.DAT"));
    index_ = ReadFileBytes(dir_.File("ALLFILES.IX"));
    name_ = dir_.File("ALLFILES");
  }
  void TearDown() override { dos::SetHeap(nullptr); }

  test::TempDir dir_;
  std::string data_;
  std::string index_;
  isam::DatabaseName name_;
};

TEST_F(HeapSweepTest, EveryFailedTestOfTheStartEndsWith10000OrAFullPool) {
  // A heap for twenty buffers beyond the reserve.
  const int64_t budget = kReserve + 20 * kPageBufferCost + 100;
  int tests = 0;
  {
    dos::Heap heap(budget);
    dos::SetHeap(&heap);
    ASSERT_EQ(isam::IsamInit(0, kReserve, 0), 20);
    tests = heap.availability_tests();
    isam::IsamExit();
    ASSERT_TRUE(isam::IsamOk);
    ASSERT_EQ(heap.charged(), 0);
  }
  ASSERT_GT(tests, 16);
  for (bool from_then_on : {false, true}) {
    for (int n = 1; n <= tests; ++n) {
      SCOPED_TRACE("availability test " + std::to_string(n) +
                   (from_then_on ? " and on" : ""));
      dos::Heap heap(budget);
      dos::SetHeap(&heap);
      heap.FailAvailabilityTest(n, from_then_on);
      const int32_t buffers = isam::IsamInit(0, kReserve, 0);
      if (buffers >= 8) {
        EXPECT_TRUE(isam::IsamOk);
        EXPECT_EQ(heap.charged(), buffers * kPageBufferCost);
        isam::IsamExit();
        EXPECT_TRUE(isam::IsamOk);
      } else {
        EXPECT_EQ(buffers, 0);
        EXPECT_EQ(isam::IsamError, 10000);
        // The engine stayed stopped.
        isam::IsamExit();
        EXPECT_EQ(isam::IsamError, 10455);
      }
      EXPECT_EQ(heap.charged(), 0);
      EXPECT_EQ(heap.blocks(), 0);
      dos::SetHeap(nullptr);
    }
  }
}

TEST_F(HeapSweepTest, EveryFailedTestOfTheOpenGivesBackAllItTook) {
  dos::Heap heap(kReserve + 12 * kPageBufferCost);
  dos::SetHeap(&heap);
  ASSERT_GT(isam::IsamInit(0, kReserve, 0), 0);
  const int64_t pool = heap.charged();
  const int descriptors = OpenDescriptors();

  // An undisturbed open counts the tests (and creates the journal, which
  // is then removed so that every open below has to create it again).
  const int before = heap.availability_tests();
  isam::IsamDatabase* db = nullptr;
  isam::IsamOpenDatabase(db, name_, false, false, true, false);
  ASSERT_TRUE(isam::IsamOk) << isam::IsamError;
  const int tests = heap.availability_tests() - before;
  isam::IsamCloseDatabase(db);
  ASSERT_TRUE(isam::IsamOk);
  ASSERT_EQ(heap.charged(), pool);
  ASSERT_TRUE(test::RemoveTree(dir_.File("ALLFILES.DIA")));
  // The record, the descriptor array, seven descriptors, the registry.
  ASSERT_EQ(tests, 10);

  for (bool from_then_on : {false, true}) {
    for (int n = 1; n <= tests; ++n) {
      SCOPED_TRACE("availability test " + std::to_string(n) + " of the open" +
                   (from_then_on ? " and on" : ""));
      heap.FailAvailabilityTest(n, from_then_on);
      isam::IsamOpenDatabase(db, name_, false, false, true, false);
      heap.FailAvailabilityTest(0);
      EXPECT_FALSE(isam::IsamOk);
      EXPECT_EQ(isam::IsamError, n == 1 || n == tests ? 10100 : 10030);
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(heap.charged(), pool);
      EXPECT_EQ(OpenDescriptors(), descriptors);
      EXPECT_FALSE(FileExists(dir_.File("ALLFILES.DIA")));
      EXPECT_EQ(ReadFileBytes(dir_.File("ALLFILES.DAT")), data_);
      EXPECT_EQ(ReadFileBytes(dir_.File("ALLFILES.IX")), index_);
    }
  }
  // The engine is still sound: an undisturbed open works.
  isam::IsamOpenDatabase(db, name_, false, false, true, false);
  ASSERT_TRUE(isam::IsamOk) << isam::IsamError;
  EXPECT_EQ(isam::IsamRecordCount(db), 5);
  isam::IsamCloseDatabase(db);
  isam::IsamExit();
  EXPECT_TRUE(isam::IsamOk);
  EXPECT_EQ(heap.charged(), 0);
  EXPECT_EQ(heap.blocks(), 0);
}

// The program with its own 4 MiB heap: each failed test of the start near
// the eight-buffer limit, and each of the open, ends with its message, exit
// code 1 and nothing created.
TEST_F(HeapSweepTest, TheProgramReportsEveryFailedTestOfStartAndOpen) {
  int start_tests = 0;
  {
    dos::Heap heap(dos::Heap::kProgramBudget);
    dos::SetHeap(&heap);
    ASSERT_GT(isam::IsamInit(0, kReserve, 0), 8);
    start_tests = heap.availability_tests();
    isam::IsamExit();
    dos::SetHeap(nullptr);
  }
  struct Case {
    std::string fail;
    std::string message;
  };
  std::vector<Case> cases;
  for (const char* from : {"", "+"}) {
    for (int n = 1; n <= 16; ++n) {
      cases.push_back(
          {std::to_string(n) + from, "Program aborted - Error No :10000"});
    }
    for (int n = 1; n <= 10; ++n) {
      cases.push_back({std::to_string(start_tests + n) + from,
                       n == 1 || n == 10
                           ? "Program aborted :IsamError = 10100 "
                           : "Program aborted :IsamError = 10030 "});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("KORLEX_HEAP_FAIL=" + c.fail);
    test::TempDir run_dir;
    for (const char* name : {"ALLFILES.DAT", "ALLFILES.IX", "FILEAREA.DAT"}) {
      ASSERT_TRUE(test::WriteFileBytes(run_dir.File(name),
                                       ReadFileBytes(dir_.File(name))));
    }
    test::RunResult run =
        test::RunProgram(KORLEX_FAULTY_BINARY, {}, run_dir.path(),
                         {{"KORLEX_HEAP_FAIL", c.fail},
                          {"SOURCE_DATE_EPOCH", test::kSourceDateEpoch}});
    EXPECT_EQ(run.term_signal, 0);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stdout_bytes, "\n" + c.message + "\n\n");
    EXPECT_EQ(run.stderr_bytes, "");
    EXPECT_FALSE(FileExists(run_dir.File("FILES.BBS")));
    EXPECT_FALSE(FileExists(run_dir.File("ALLFILES.DIA")));
    EXPECT_EQ(ReadFileBytes(run_dir.File("ALLFILES.DAT")), data_);
    EXPECT_EQ(ReadFileBytes(run_dir.File("ALLFILES.IX")), index_);
  }
}

}  // namespace
}  // namespace korlex::reliability
