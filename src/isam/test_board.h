#ifndef KORLEX_ISAM_TEST_BOARD_H_
#define KORLEX_ISAM_TEST_BOARD_H_

// The engine tests' fixture: a fresh directory, a heap of the test's own,
// and boards written there by the board builder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/heap.h"
#include "dos/testing/fault_env.h"
#include "isam/isam.h"
#include "tests/support/test_support.h"
#include "tools/mkboard/board.h"

namespace isam::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the heap with one of `budget` bytes (before IsamInit).
  void UseHeap(int64_t budget);
  dos::Heap& heap() { return *heap_; }
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Base() const { return Path("ALLFILES"); }

  // IsamInit(0, reserve, 0), expected to succeed.
  void Init(int32_t reserve = 10000);
  // Writes a board; fails the test when the builder refuses.
  mkboard::BoardResult Write(const std::vector<mkboard::Entry>& entries,
                             const mkboard::BoardPlan& plan,
                             bool keep_order = true);
  // IsamOpenDatabase(db, Base(), false, false, true, false).
  IsamDatabase* Open(const std::string& name = "");
  void Close(IsamDatabase*& db);

  // Entries named F0001.ZIP, ... in areas 1..7.
  static std::vector<mkboard::Entry> Entries(int n, uint32_t seed = 1);
  // A plan with one index whose key is the entry's name.
  static mkboard::BoardPlan OneIndex(int key_length, bool duplicates,
                                     int max_items);

  // A FaultEnv over the real one, installed on first use.
  dos::testing::FaultEnv& Faults();
  // Descriptors open in this process.
  static int OpenDescriptors() { return korlex::test::OpenDescriptors(); }
  // Bytes of a file ("" when missing).
  static std::string FileBytes(const std::string& path);
  static bool Exists(const std::string& path);
  // Writes a whole file.
  static void PutFile(const std::string& path, const std::string& bytes);

  // Walks index k by reset and next; every entry as (key, record).
  std::vector<mkboard::KeyedRecord> WalkAll(IsamDatabase* db, int k);

 private:
  std::unique_ptr<dos::Heap> heap_;
  std::unique_ptr<dos::testing::FaultEnv> faults_;
  std::unique_ptr<korlex::test::TempDir> temp_dir_;
  std::string dir_;
};

}  // namespace isam::testing

#endif  // KORLEX_ISAM_TEST_BOARD_H_
