#include "isam/file_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dos/critical_error.h"
#include "dos/io_result.h"
#include "isam/engine_state.h"
#include "isam/test_board.h"

namespace isam {
namespace {

using dos::FileOp;
using testing::EngineTest;

class FileAccessTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Faults();
    SetFileName(file_, Path("DATA.BIN"));
  }
  void TearDown() override {
    if (file_.handle != dos::kNoHandle) FileClose(file_);
    Engine().commit_allowed = true;
    EngineTest::TearDown();
  }
  IsamFile file_;
};

TEST_F(FileAccessTest, TransfersInPiecesOf65520) {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(FileCreate(file_));
  const int64_t writes = Faults().calls(FileOp::kWrite);
  ASSERT_TRUE(
      WriteAt(file_, 0, static_cast<int64_t>(bytes.size()), bytes.data()));
  EXPECT_EQ(Faults().calls(FileOp::kWrite) - writes, 4);  // 3 x 65520 + 3440
  std::string back(bytes.size(), 'x');
  const int64_t reads = Faults().calls(FileOp::kRead);
  ASSERT_TRUE(ReadAt(file_, 0, static_cast<int64_t>(back.size()), back.data()));
  EXPECT_EQ(Faults().calls(FileOp::kRead) - reads, 4);
  EXPECT_EQ(back, bytes);
  // Past the end: what exists is kept, the rest is zero.
  back.assign(100000, 'x');
  EXPECT_FALSE(ReadAt(file_, 150000, 100000, back.data()));
  EXPECT_EQ(IsamError, 10070);
  EXPECT_EQ(back.substr(0, 50000), bytes.substr(150000));
  EXPECT_EQ(back.substr(50000), std::string(50000, '\0'));
  // A failing second piece: the first piece stays, the rest is zero.
  ResetErrorState();
  Faults().FailCall(FileOp::kRead, 2, EIO);
  back.assign(131040, 'x');
  EXPECT_FALSE(ReadAt(file_, 0, 131040, back.data()));
  EXPECT_EQ(IsamError, 10140);
  EXPECT_EQ(back.substr(0, 65520), bytes.substr(0, 65520));
  EXPECT_EQ(back.substr(65520), std::string(65520, '\0'));
  // Zero bytes at offset 1 cut the file to one byte.
  ResetErrorState();
  ASSERT_TRUE(WriteAt(file_, 1, 0, nullptr));
  EXPECT_EQ(FileBytes(Path("DATA.BIN")), bytes.substr(0, 1));
  // Positions beyond 2^31 - 1 are never wrapped.
  EXPECT_FALSE(ReadAt(file_, int64_t{1} << 31, 4, back.data()));
  EXPECT_EQ(IsamError, 10070);
  EXPECT_FALSE(WriteAt(file_, int64_t{1} << 32, 4, bytes.data()));
  EXPECT_EQ(IsamError, 10075);
}

TEST_F(FileAccessTest, CloseTwiceAndOpenErrors) {
  ASSERT_TRUE(FileCreate(file_));
  ASSERT_TRUE(FileClose(file_));
  EXPECT_FALSE(FileClose(file_));
  EXPECT_EQ(IsamError, 9904);
  ResetErrorState();
  IsamFile missing;
  SetFileName(missing, Path("NOPE/X.DAT"));
  EXPECT_FALSE(FileOpen(missing, false, false));
  EXPECT_EQ(IsamError, 9903);
  ResetErrorState();
  EXPECT_FALSE(FileDelete(missing));
  EXPECT_EQ(IsamError, 9903);
  ResetErrorState();
  Faults().FailCall(FileOp::kDelete, 1, EACCES);
  EXPECT_FALSE(FileDelete(file_));
  EXPECT_EQ(IsamError, 10140);
  ResetErrorState();
  // A second open of a locked file is refused.
  ASSERT_TRUE(FileOpen(file_, false, false));
  IsamFile again;
  SetFileName(again, Path("data.bin"));
  EXPECT_FALSE(FileOpen(again, false, false));
  EXPECT_EQ(IsamError, 10140);
}

TEST_F(FileAccessTest, FlushCommitsOrFallsBack) {
  ASSERT_TRUE(FileCreate(file_));
  ASSERT_TRUE(FileWrite(file_, "abc", 3));
  EXPECT_TRUE(IsamFlush(file_));
  EXPECT_TRUE(IsamOk);
  EXPECT_EQ(Faults().calls(FileOp::kCommit), 1);
  // A failed commit is reported.
  Faults().FailCall(FileOp::kCommit, 1, EIO);
  EXPECT_TRUE(IsamFlush(file_));
  EXPECT_EQ(IsamError, 10140);
  ResetErrorState();
  // Without commit: a duplicate is closed.
  Engine().commit_allowed = false;
  EXPECT_TRUE(IsamFlush(file_));
  EXPECT_TRUE(IsamOk);
  EXPECT_EQ(Faults().calls(FileOp::kDuplicate), 1);
  // A failed close of the duplicate is reported as a close's failure.
  Faults().FailCall(FileOp::kClose, 1, EIO);
  EXPECT_TRUE(IsamFlush(file_));
  EXPECT_EQ(IsamError, 10140);
  ResetErrorState();
  // No duplicate: the file is closed and opened again.
  Faults().FailCall(FileOp::kDuplicate, 1, EMFILE);
  EXPECT_FALSE(IsamFlush(file_));
  EXPECT_TRUE(IsamOk);
  EXPECT_NE(file_.handle, dos::kNoHandle);
  EXPECT_EQ(FileBytes(Path("DATA.BIN")), "abc");
}

TEST_F(FileAccessTest, DriveNotReadyWinsOverTheCallsOwnResult) {
  ASSERT_TRUE(FileCreate(file_));
  Faults().FailCall(FileOp::kWrite, 1, ENOMEDIUM);
  EXPECT_FALSE(FileWrite(file_, "abc", 3));
  EXPECT_EQ(IsamError, 10110);
  EXPECT_FALSE(dos::DriveNotReady()) << "the flag was cleared";
  ResetErrorState();
  dos::CriticalErrorHandler();
  IsamFile other;
  SetFileName(other, Path("OTHER.BIN"));
  const int descriptors = OpenDescriptors();
  EXPECT_FALSE(FileCreate(other));
  EXPECT_EQ(IsamError, 10110);
  EXPECT_EQ(other.handle, dos::kNoHandle);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the new file was closed";
}

// A result the program's own file operations left pending is read by the
// check after a read's seek, one piece or several: a drive not ready ends
// the read there with 10110 and its buffer zero, any other result is only
// cleared and the read goes on.
TEST_F(FileAccessTest, APendingResultIsReadAfterTheSeekOfARead) {
  std::string bytes(131040, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 3);
  ASSERT_TRUE(FileCreate(file_));
  ASSERT_TRUE(
      WriteAt(file_, 0, static_cast<int64_t>(bytes.size()), bytes.data()));
  const struct {
    uint16_t pending;
    int64_t length;
  } cases[] = {{dos::kIoDriveNotReady, 160},
               {dos::kIoDriveNotReady, 131040},
               {100, 160},
               {100, 131040}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pending) + " before a read of " +
                 std::to_string(c.length));
    ResetErrorState();
    const int64_t seeks = Faults().calls(FileOp::kSeek);
    const int64_t reads = Faults().calls(FileOp::kRead);
    std::string back(static_cast<size_t>(c.length), 'x');
    dos::SetIoResult(c.pending);
    const bool read = ReadAt(file_, 0, c.length, back.data());
    EXPECT_EQ(dos::IoResult(), 0) << "the pending result was read";
    EXPECT_EQ(Faults().calls(FileOp::kSeek) - seeks, 1);
    if (c.pending == dos::kIoDriveNotReady) {
      EXPECT_FALSE(read);
      EXPECT_EQ(IsamError, 10110);
      EXPECT_EQ(Faults().calls(FileOp::kRead), reads);
      EXPECT_EQ(back, std::string(back.size(), '\0'));
    } else {
      EXPECT_TRUE(read);
      EXPECT_EQ(back, bytes.substr(0, back.size()));
    }
  }
}

}  // namespace
}  // namespace isam
