/*
 * Gives each engine test its own directory and heap, and takes them down again with a check for
 * leaked heap blocks. Init, Write and Open are called in that order by a typical test, while the
 * remaining helpers generate entries, plant faults and handle files. Heap and environment are
 * installed process-wide through raw pointers to objects the fixture owns, so they are uninstalled
 * before they are destroyed.
 */
#include "isam/test_board.h"

#include "dos/env.h"
#include "isam/engine_state.h"

namespace isam::testing {

void EngineTest::SetUp() {
  temp_dir_ = std::make_unique<korlex::test::TempDir>();
  dir_ = temp_dir_->path();
  UseHeap(dos::Heap::kProgramBudget);
  ResetErrorState();
}

void EngineTest::TearDown() {
  // The engine is stopped while its heap and environment are still installed.
  if (Engine().started) {
    IsamExit();
    EXPECT_TRUE(IsamOk) << IsamError;
  }
  // Asked again because only a stopped engine is expected to have returned every block.
  if (!Engine().started) {
    EXPECT_EQ(heap_->charged(), 0) << "the engine left heap blocks behind";
  }
  dos::SetEnv(nullptr);
  faults_.reset();
  dos::SetHeap(nullptr);
  temp_dir_.reset();
}

void EngineTest::UseHeap(int64_t budget) {
  // The assignment destroys the previous heap, so no block from it may still be in use.
  heap_ = std::make_unique<dos::Heap>(budget);
  dos::SetHeap(heap_.get());
}

void EngineTest::Init(int32_t reserve) {
  IsamInit(0, reserve, 0);
  ASSERT_TRUE(IsamOk) << IsamError;
}

mkboard::BoardResult EngineTest::Write(
    const std::vector<mkboard::Entry>& entries, const mkboard::BoardPlan& plan,
    bool keep_order) {
  mkboard::BoardResult result;
  const std::string error =
      mkboard::WriteBoard(dir_, entries, plan, &result, keep_order);
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(error, "");
  return result;
}

// The result is not checked here, so tests of failing opens can use it too; callers look at
// IsamOk.
IsamDatabase* EngineTest::Open(const std::string& name) {
  IsamDatabase* db = nullptr;
  IsamOpenDatabase(db, DatabaseName(name.empty() ? Base() : name), false, false,
                   true, false);
  return db;
}

void EngineTest::Close(IsamDatabase*& db) {
  IsamCloseDatabase(db);
  EXPECT_TRUE(IsamOk) << IsamError;
  EXPECT_EQ(db, nullptr);
}

std::vector<mkboard::Entry> EngineTest::Entries(int n, uint32_t seed) {
  std::vector<mkboard::Entry> entries;
  // A linear congruential generator: the same seed yields the same entries in every run.
  uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    mkboard::Entry e;
    e.area = static_cast<uint16_t>(1 + (state >> 16) % 7);
    char name[16];
    // Numbers run from 00000 to 49999 and may repeat, so a set can contain duplicate names.
    std::snprintf(name, sizeof name, "F%05u.ZIP", (state >> 8) % 50000);
    e.name = name;
    e.size = static_cast<int32_t>(state % 100000);
    // Days 30000 to 38999, which fit in 16 bits.
    e.upload_day = static_cast<uint16_t>(30000 + (state >> 4) % 9000);
    e.downloads = static_cast<uint16_t>(state % 300);
    e.description = "File " + std::to_string(i);
    entries.push_back(e);
  }
  return entries;
}

mkboard::BoardPlan EngineTest::OneIndex(int key_length, bool duplicates,
                                        int max_items) {
  mkboard::BoardPlan plan;
  mkboard::IndexPlan index;
  index.key_length = key_length;
  index.duplicates = duplicates;
  index.max_items = max_items;
  index.key = [](const mkboard::Entry& e) { return e.name; };
  plan.indexes = {index};
  return plan;
}

// Later calls return the same object, so a test can plan further failures between engine calls.
dos::testing::FaultEnv& EngineTest::Faults() {
  if (!faults_) {
    faults_ = std::make_unique<dos::testing::FaultEnv>(dos::DefaultEnv());
    dos::SetEnv(faults_.get());
  }
  return *faults_;
}

std::string EngineTest::FileBytes(const std::string& path) {
  return korlex::test::ReadFileBytes(path);
}

void EngineTest::PutFile(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(korlex::test::WriteFileBytes(path, bytes)) << path;
}

bool EngineTest::Exists(const std::string& path) {
  return korlex::test::FileExists(path);
}

std::vector<mkboard::KeyedRecord> EngineTest::WalkAll(IsamDatabase* db, int k) {
  std::vector<mkboard::KeyedRecord> out;
  IsamResetKey(db, k);
  EXPECT_TRUE(IsamOk) << IsamError;
  RecordNumber record = 0;
  IsamKey key;
  for (;;) {
    IsamNextKey(db, k, record, key);
    if (!IsamOk) break;
    out.push_back({key.str(), record});
  }
  // Any failure ends the loop, but only this code counts as the end of the index; another error on
  // the way fails the test.
  EXPECT_EQ(IsamError, 10250);
  return out;
}

}  // namespace isam::testing
