/*
 * Checks counting, measuring and reading records against raw data files of 64-byte records whose
 * bytes all equal the record number, so a wrong position shows in the contents. Each test starts
 * the engine, writes the file and only then opens it. Failures are provoked by record numbers past
 * the end, by cutting the file and by planned system errors, and the error code and the buffer are
 * both examined.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "isam/isam.h"
#include "isam/test_board.h"

namespace isam {
namespace {

using testing::EngineTest;

class RecordsTest : public EngineTest {
 protected:
  // A data file of `slots` records of length 64 without indexes; record r
  // holds the byte r in each of its bytes.
  void WriteRecords(int32_t slots, int32_t free_count) {
    mkboard::RawDataHeader header;
    header.record_length = 64;
    header.slots = slots;
    header.free_count = free_count;
    std::vector<std::string> records;
    // Slot 0 belongs to the header, so records[0] is record 1.
    for (int r = 1; r <= slots; ++r) {
      records.push_back(std::string(64, static_cast<char>(r)));
    }
    // ASSERT leaves only this helper on failure; the calling test runs on.
    ASSERT_EQ(mkboard::WriteRawDataFile(Path("ALLFILES.DAT"), header, records),
              "");
  }
};

TEST_F(RecordsTest, CountIsSlotsLessFreeRecords) {
  Init();
  WriteRecords(120, 5);
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  // 120 slots less 5 free ones.
  EXPECT_EQ(IsamRecordCount(db), 115);
  EXPECT_EQ(IsamRecordLength(db), 64);
  Close(db);
  WriteRecords(0, 0);
  db = Open();
  EXPECT_EQ(IsamRecordCount(db), 0);
  Close(db);
}

TEST_F(RecordsTest, ReadRecordAtRTimesL) {
  Init();
  WriteRecords(10, 0);
  Faults();
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk);
  std::string buffer(100, 'x');
  IsamReadRecord(db, 3, buffer.data(), buffer.size(), false);
  ASSERT_TRUE(IsamOk);
  // The record fills the first 64 bytes and IsamReadRecord zeroes the other 36.
  EXPECT_EQ(buffer, std::string(64, '\3') + std::string(36, '\0'));
  // Slot 0 holds the header.
  IsamReadRecord(db, 0, buffer.data(), 64, false);
  EXPECT_TRUE(IsamOk);
  EXPECT_EQ(buffer.substr(12, 4), mkboard::Le32(64));
  // A smaller buffer takes only its own size.
  std::string small(10, 'x');
  // The read starts at 10 x 64 = 640 and takes min(64, 10) bytes.
  IsamReadRecord(db, 10, small.data(), small.size(), true);
  EXPECT_TRUE(IsamOk);
  EXPECT_EQ(small, std::string(10, '\12'));
  // Beyond the end, wholly or at absurd record numbers: a short read.
  for (RecordNumber r : {11, 1 << 30, INT32_MAX, -1, INT32_MIN}) {
    // Refilled each time, so the zeros expected below must come from this read. Record 11 would
    // start at 704, right behind record 10.
    buffer.assign(100, 'x');
    IsamReadRecord(db, r, buffer.data(), buffer.size(), false);
    EXPECT_EQ(IsamError, 10070) << r;
    EXPECT_EQ(buffer, std::string(100, '\0')) << r;
  }
  // A read failure of the system.
  Faults().FailCall(dos::FileOp::kRead, 1, EIO);
  IsamReadRecord(db, 2, buffer.data(), buffer.size(), false);
  EXPECT_EQ(IsamError, 10140);
  Faults().FailCall(dos::FileOp::kSeek, 1, EBADF);
  IsamReadRecord(db, 2, buffer.data(), buffer.size(), false);
  EXPECT_EQ(IsamError, 9904);
  Faults().FailCall(dos::FileOp::kRead, 1, ENOMEDIUM);
  IsamReadRecord(db, 2, buffer.data(), buffer.size(), false);
  EXPECT_EQ(IsamError, 10110);
  // No new failure is planned, so this read succeeds and the earlier code must not linger.
  IsamReadRecord(db, 2, buffer.data(), buffer.size(), false);
  EXPECT_TRUE(IsamOk) << "the flag was cleared";
  Close(db);
}

TEST_F(RecordsTest, LastRecordOfAFileCutShort) {
  Init();
  for (size_t kept : {20, 63}) {
    SCOPED_TRACE(kept);
    WriteRecords(10, 0);
    // The header and records 1 to 9 take 640 bytes, which leaves `kept` bytes of record 10.
    std::filesystem::resize_file(Path("ALLFILES.DAT"), 10 * 64 + kept);
    IsamDatabase* db = Open();
    std::string buffer(64, 'x');
    IsamReadRecord(db, 10, buffer.data(), buffer.size(), false);
    EXPECT_EQ(IsamError, 10070);
    // Buffer and record are both 64 bytes, so the memset in IsamReadRecord does not run; the zeros
    // come from the read routine beneath it.
    EXPECT_EQ(buffer, std::string(kept, '\12') + std::string(64 - kept, '\0'));
    Close(db);
  }
}

}  // namespace
}  // namespace isam
