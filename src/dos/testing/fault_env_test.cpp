/*
 * Tests that injected faults reach callers with the right DOS codes, counts and side effects. Most
 * tests call the fixture's wrapper directly. Others install a wrapper as the current Env, so that
 * TextFile, RecordFile and QuickSeekAndRead pass through it without knowing. The parsers are
 * tested on plain strings, and the setup from environment variables runs in death-test child
 * processes. The current Env, the pending I/O result and the drive-not-ready flag outlive a single
 * test, so the fixture resets them before or after each one.
 */
#include "dos/testing/fault_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "dos/critical_error.h"
#include "dos/heap.h"
#include "dos/io_result.h"
#include "dos/quick_read.h"
#include "dos/temp_dir_for_test.h"
#include "dos/text_file.h"

namespace dos::testing {
namespace {

class FaultEnvTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Called for its side effect: reading the I/O result clears it, so a code left by an earlier
    // test cannot show up in this one.
    IoResult();
    ClearDriveNotReady();
    // Ten different digits, so the bytes a read returns show the offset they came from: 4 bytes at
    // offset 3 are "3456".
    WriteFile("ALLFILES.DAT", "0123456789");
    WriteFile("FILES.BBS", "");
  }
  void TearDown() override {
    // The current Env may still point at env_, which is destroyed with the fixture after this, so
    // the pointer is dropped first.
    SetEnv(nullptr);
    IoResult();
    ClearDriveNotReady();
    TempDirTest::TearDown();
  }
  // Opens through env_, so the open counts there and env_ learns the handle's path. It uses EXPECT
  // because a fatal ASSERT cannot be used in a function that returns a value.
  Handle OpenOk(const std::string& name) {
    Handle h = kNoHandle;
    EXPECT_EQ(env_.Open(Path(name), Access::kReadWrite, false, &h), kOk);
    return h;
  }
  uint16_t ReadOne(Handle h, uint32_t* got) {
    char buf[4];
    return env_.Read(h, buf, 4, got);
  }

  // GoogleTest builds a new fixture for each test, so counts start at 0 and no armed fault carries
  // over.
  FaultEnv env_{DefaultEnv()};
};

TEST_F(FaultEnvTest, NthCallFailsOnceCountedFromArming) {
  Handle h = OpenOk("ALLFILES.DAT");
  uint32_t got;
  ASSERT_EQ(ReadOne(h, &got), kOk);  // before arming: not counted
  env_.FailCall(FileOp::kRead, 2, EIO);
  EXPECT_EQ(ReadOne(h, &got), kOk);
  EXPECT_EQ(ReadOne(h, &got), kGeneralFailure);
  EXPECT_EQ(got, 0u);
  // The failed read never reached the file, so the position is still 8. This read finds two bytes
  // left and still succeeds.
  EXPECT_EQ(ReadOne(h, &got), kOk);
  // All four reads count here, including the one before arming and the one that failed, while
  // `nth` above counted from arming.
  EXPECT_EQ(env_.calls(FileOp::kRead), 4);
  EXPECT_EQ(env_.hits(), 1);
  EXPECT_EQ(env_.Close(h), kOk);
}

TEST_F(FaultEnvTest, FromThenOnKeepsFailing) {
  Handle h = OpenOk("ALLFILES.DAT");
  env_.FailCall(FileOp::kSeek, 2, EBADF, /*from_then_on=*/true);
  EXPECT_EQ(env_.Seek(h, 0), kOk);
  EXPECT_EQ(env_.Seek(h, 0), kInvalidHandle);
  EXPECT_EQ(env_.Seek(h, 0), kInvalidHandle);
  // A from-then-on fault does not wear out, so it has to be cleared before a seek can succeed
  // again.
  env_.ClearFaults();
  EXPECT_EQ(env_.Seek(h, 0), kOk);
  EXPECT_EQ(env_.Close(h), kOk);
}

TEST_F(FaultEnvTest, ShortReadZeroFillsAndShortWriteStoresLess) {
  Handle h = OpenOk("ALLFILES.DAT");
  env_.ShortenCall(FileOp::kRead, 1, 3);
  char buf[6];
  // Filled with a visible byte, so the zeros after the third byte must have been written by Read.
  std::memset(buf, 'Z', sizeof buf);
  uint32_t count = 0;
  ASSERT_EQ(env_.Read(h, buf, 6, &count), kOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(buf, 6), std::string("012\0\0\0", 6));
  env_.ShortenCall(FileOp::kWrite, 1, 2);
  // Puts the write at offset 0, wherever the short read left the position. Two of the four bytes
  // then replace "01" and the rest of the file stays.
  ASSERT_EQ(env_.Seek(h, 0), kOk);
  ASSERT_EQ(env_.Write(h, "abcd", 4, &count), kOk);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ReadFile("ALLFILES.DAT"), "ab23456789");
  EXPECT_EQ(env_.Close(h), kOk);
}

TEST_F(FaultEnvTest, FullDiskWriteStoresNothingWithoutError) {
  Handle h = OpenOk("ALLFILES.DAT");
  env_.FailCall(FileOp::kWrite, 1, ENOSPC);
  // Starts at a wrong value, so the 0 checked below must have been stored by Write.
  uint32_t put = 9;
  EXPECT_EQ(env_.Write(h, "abcd", 4, &put), kOk);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(ReadFile("ALLFILES.DAT"), "0123456789");
  EXPECT_EQ(env_.Close(h), kOk);
}

TEST_F(FaultEnvTest, PathFilterCountsOnlyThatFile) {
  Handle data = OpenOk("ALLFILES.DAT");
  Handle listing = OpenOk("FILES.BBS");
  // The filter differs from the real path in case and in the kind of slash. The writes to the data
  // file do not count, so the second hit candidate is the fourth write below.
  env_.FailCall(FileOp::kWrite, 2, EIO, false, "\\files.bbs");
  uint32_t put;
  EXPECT_EQ(env_.Write(data, "x", 1, &put), kOk);
  EXPECT_EQ(env_.Write(listing, "x", 1, &put), kOk);
  EXPECT_EQ(env_.Write(data, "x", 1, &put), kOk);
  EXPECT_EQ(env_.Write(listing, "x", 1, &put), kGeneralFailure);
  Handle dup = kNoHandle;
  env_.FailCall(FileOp::kCommit, 1, EIO, false, "FILES.BBS");
  ASSERT_EQ(env_.Duplicate(listing, &dup), kOk);
  // This path does not match, so the commit does not use up the fault meant for the duplicate.
  EXPECT_EQ(env_.Commit(data), kOk);
  EXPECT_EQ(env_.Commit(dup), kGeneralFailure);  // keeps its original's path
  EXPECT_EQ(env_.Close(dup), kOk);
  EXPECT_EQ(env_.Close(data), kOk);
  EXPECT_EQ(env_.Close(listing), kOk);
}

// ENOENT gives two codes: file not found when the directory of the path exists, path not found
// when it does not, as with "gone" here. The handle starts at 5 to show that a failed open clears
// it.
TEST_F(FaultEnvTest, OpenFaultsMapLikeTheRealEnv) {
  Handle h = 5;
  env_.FailCall(FileOp::kOpen, 1, ENOENT);
  EXPECT_EQ(env_.Open(Path("ALLFILES.DAT"), Access::kReadOnly, false, &h),
            kFileNotFound);
  EXPECT_EQ(h, kNoHandle);
  // The earlier fault is past its one call and cannot hit again. The new one counts from its own
  // arming, so the next open is its first.
  env_.FailCall(FileOp::kOpen, 1, ENOENT);
  EXPECT_EQ(env_.Open(Path("gone/X"), Access::kReadOnly, false, &h),
            kPathNotFound);
  env_.FailCall(FileOp::kCreate, 1, EMFILE);
  EXPECT_EQ(env_.Create(Path("NEW"), &h, ""), kTooManyOpenFiles);
  EXPECT_FALSE(FileExists("NEW"));
  env_.FailCall(FileOp::kOpen, 1, EWOULDBLOCK);
  EXPECT_EQ(env_.Open(Path("ALLFILES.DAT"), Access::kReadOnly, true, &h),
            kSharingViolation);
  env_.FailCall(FileOp::kOpen, 1, ENOMEDIUM);
  // Checked before the call, to show that none of the errors so far raised the flag and that
  // ENOMEDIUM does.
  EXPECT_FALSE(DriveNotReady());
  EXPECT_EQ(env_.Open(Path("ALLFILES.DAT"), Access::kReadOnly, false, &h),
            kGeneralFailure);
  EXPECT_TRUE(DriveNotReady());
}

TEST_F(FaultEnvTest, FailedCloseStillGivesTheDescriptorBack) {
  Handle h = OpenOk("ALLFILES.DAT");
  env_.FailCall(FileOp::kClose, 1, EIO);
  EXPECT_EQ(env_.Close(h), kGeneralFailure);
  // Asks the system directly: -1 means the descriptor is no longer open, although Close reported
  // an error.
  EXPECT_EQ(::fcntl(h, F_GETFD), -1);
  // The fault is spent by now, so this error comes from the real Env, which is given a descriptor
  // already closed.
  EXPECT_EQ(env_.Close(h), kInvalidHandle);
}

TEST_F(FaultEnvTest, ReportsAnOlderVersion) {
  EXPECT_EQ(env_.Version(), 0x070A);
  env_.SetVersion(0x031E);
  EXPECT_EQ(env_.Version(), 0x031E);
}

// The program's own files see the injected faults with their own codes.
TEST_F(FaultEnvTest, TextFileCodesUnderFaults) {
  SetEnv(&env_);
  // `code` is the I/O result after Rewrite, WriteLine and Close together, wherever among them the
  // fault strikes. ENOSPC and the cut to 5 bytes give the file layer no DOS error, just a short
  // count, which it must turn into kIoWriteError itself.
  struct Case {
    FileOp op;
    int error;
    int64_t short_count;
    uint16_t code;
  } cases[] = {
      {FileOp::kWrite, EIO, -1, kIoWriteError},
      {FileOp::kWrite, ENOSPC, -1, kIoWriteError},
      {FileOp::kWrite, 0, 5, kIoWriteError},
      {FileOp::kWrite, EROFS, -1, kIoWriteProtected},
      {FileOp::kWrite, ENOMEDIUM, -1, kIoDriveNotReady},
      {FileOp::kClose, EIO, -1, kIoWriteError},
      {FileOp::kCreate, EACCES, -1, kAccessDenied},
      {FileOp::kCreate, ENXIO, -1, kIoDriveNotReady},
  };
  for (const Case& c : cases) {
    // Each case runs with one armed fault and the flag down. Otherwise the ENOMEDIUM row would
    // leave the flag raised for the rows after it.
    env_.ClearFaults();
    ClearDriveNotReady();
    Fault f;
    f.op = c.op;
    f.error = c.error;
    f.short_count = c.short_count;
    env_.Arm(f);
    TextFile file;
    file.Rewrite(Path("OUT.BBS"));
    file.WriteLine("some listing line");
    file.Close();
    EXPECT_FALSE(file.is_open());
    // Reading the result also clears it, so the next case starts with no pending code.
    EXPECT_EQ(IoResult(), c.code) << FileOpName(c.op) << " " << c.error;
  }
  // The last case left the drive-not-ready flag raised; a later failure
  // of another cause is still reported by its own code.
  env_.ClearFaults();
  // Depends on the last row of the table being one that raises the flag; keep such a row last when
  // adding cases.
  EXPECT_TRUE(DriveNotReady());
  WriteFile("HEAD.TXT", "line\r\n");
  env_.FailCall(FileOp::kRead, 1, EIO);
  TextFile heading;
  heading.Reset(Path("HEAD.TXT"));
  // The file holds a line, but the failed read delivers no bytes, so Eof answers true and the I/O
  // result tells the two situations apart.
  EXPECT_TRUE(heading.Eof());
  EXPECT_EQ(IoResult(), kIoReadError);
  EXPECT_TRUE(DriveNotReady());
  heading.Close();
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(FaultEnvTest, RecordFileReadFault) {
  SetEnv(&env_);
  env_.FailCall(FileOp::kRead, 2, EIO, false, "allfiles");
  // Ten bytes make two records of 5. The second record exists, so its failure comes from the fault
  // and not from the end of the file.
  RecordFile file;
  file.Reset(Path("ALLFILES.DAT"), 5);
  char rec[5];
  EXPECT_TRUE(file.Read(rec));
  EXPECT_FALSE(file.Read(rec));
  EXPECT_EQ(IoResult(), kIoReadError);
  file.Close();
}

// SeekAndRead is the wrapper's own Seek and Read: each is counted and can
// fail, and the read is not made after a failed seek or one that left the
// drive not ready.
TEST_F(FaultEnvTest, SeekAndReadIsTheWrappersSeekThenItsRead) {
  Handle h = OpenOk("ALLFILES.DAT");
  // When the seek fails, the return value stays kOk and the error shows in `seek_rc` alone; `got`
  // becomes 0 and the buffer keeps its Zs. A failed read, in contrast, zero-fills the buffer.
  struct Case {
    const char* name;
    FileOp op;
    int error;
    uint16_t seek_rc, rc;
    uint32_t got;
    const char* bytes;  // the buffer afterwards
    int64_t reads;      // read calls counted
    bool drive_flag;
  };
  const Case cases[] = {
      {"no fault", FileOp::kRead, 0, kOk, kOk, 4, "3456", 1, false},
      {"seek fails", FileOp::kSeek, EBADF, kInvalidHandle, kOk, 0, "ZZZZ", 0,
       false},
      {"drive not ready at the seek", FileOp::kSeek, ENXIO, kGeneralFailure,
       kOk, 0, "ZZZZ", 0, true},
      {"read fails", FileOp::kRead, EIO, kOk, kGeneralFailure, 0, "\0\0\0\0", 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new wrapper for each case starts its counts at 0. It did not open the handle and so knows
    // no path for it, which does not matter to faults with an empty filter.
    FaultEnv env(DefaultEnv());
    if (c.error != 0) env.FailCall(c.op, 1, c.error);
    char buf[4];
    std::memset(buf, 'Z', sizeof buf);
    uint32_t got = 99;
    uint16_t seek_rc = 99;
    EXPECT_EQ(env.SeekAndRead(h, 3, buf, 4, &got, &seek_rc), c.rc);
    EXPECT_EQ(seek_rc, c.seek_rc);
    EXPECT_EQ(got, c.got);
    // The length is given because the expected bytes may be zeros, where a plain C string would
    // end.
    EXPECT_EQ(std::string(buf, 4), std::string(c.bytes, 4));
    EXPECT_EQ(env.calls(FileOp::kSeek), 1);
    EXPECT_EQ(env.calls(FileOp::kRead), c.reads);
    EXPECT_EQ(DriveNotReady(), c.drive_flag);
    ClearDriveNotReady();
  }
  EXPECT_EQ(env_.Close(h), kOk);
}

// With the fault-injecting Env in place, the engine's quick seek-and-read
// is its Seek and Read, each counted and able to fail, also once the file
// is mapped.
TEST_F(FaultEnvTest, QuickSeekAndReadGoesThroughTheCurrentEnv) {
  FaultEnv env(DefaultEnv());
  SetEnv(&env);
  // Opened through env_, not the installed wrapper, so the counts in `env` come from the quick
  // reads alone.
  Handle h = OpenOk("ALLFILES.DAT");
  env.FailCall(FileOp::kRead, 3, EIO);
  const struct {
    uint16_t rc;
    const char* bytes;
  } reads[] = {{kOk, "3456"},
               {kOk, "3456"},
               {kGeneralFailure, "\0\0\0\0"},
               {kOk, "3456"}};
  for (const auto& read : reads) {
    char buf[4];
    uint32_t got = 99;
    uint16_t seek_rc = 99;
    EXPECT_EQ(QuickSeekAndRead(h, 3, buf, 4, &got, &seek_rc), read.rc);
    EXPECT_EQ(seek_rc, kOk);
    EXPECT_EQ(std::string(buf, 4), std::string(read.bytes, 4));
  }
  EXPECT_EQ(env.calls(FileOp::kSeek), 4);
  EXPECT_EQ(env.calls(FileOp::kRead), 4);
  // `env` is local and is gone before TearDown runs, so it must be uninstalled here.
  SetEnv(nullptr);
  EXPECT_EQ(env_.Close(h), kOk);
}

TEST(FaultListTest, Syntax) {
  std::vector<Fault> faults;
  std::string error;
  ASSERT_TRUE(ParseFaultList(
      "read:3:EIO,write:2+:short=10,open:1:ENOMEDIUM@FILES.BBS,close:4:5",
      &faults, &error))
      << error;
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_EQ(faults[0].op, FileOp::kRead);
  EXPECT_EQ(faults[0].nth, 3);
  EXPECT_FALSE(faults[0].from_then_on);
  EXPECT_EQ(faults[0].error, EIO);
  EXPECT_EQ(faults[1].op, FileOp::kWrite);
  EXPECT_TRUE(faults[1].from_then_on);
  EXPECT_EQ(faults[1].short_count, 10);
  EXPECT_EQ(faults[1].error, 0);
  EXPECT_EQ(faults[2].error, ENOMEDIUM);
  EXPECT_EQ(faults[2].path_filter, "FILES.BBS");
  EXPECT_EQ(faults[3].op, FileOp::kClose);
  EXPECT_EQ(faults[3].error, 5);
  // Each entry breaks a rule of the syntax: missing parts, a count below 1 or not a number, an
  // unknown kind or errno name, a short count on a call that moves no bytes or without its number,
  // an empty path part, or an empty item.
  for (const char* bad :
       {"", "read", "read:1", "read:0:EIO", "read:x:EIO", "reed:1:EIO",
        "read:1:EWHAT", "open:1:short=3", "read:1:short=", "read:1:EIO@",
        "read:1:EIO,", ",read:1:EIO"}) {
    EXPECT_FALSE(ParseFaultList(bad, &faults, &error)) << bad;
  }
}

// The decimal minor becomes the low byte: 30 is 0x1E, so "3.30" gives 0x031E. The hexadecimal form
// is taken as it stands, so 0x0314 is version 3.20.
TEST(FaultListTest, DosVersion) {
  uint16_t v = 0;
  EXPECT_TRUE(ParseDosVersion("3.30", &v));
  EXPECT_EQ(v, 0x031E);
  EXPECT_TRUE(ParseDosVersion("7.10", &v));
  EXPECT_EQ(v, 0x070A);
  EXPECT_TRUE(ParseDosVersion("0x0314", &v));
  EXPECT_EQ(v, 0x0314);
  EXPECT_FALSE(ParseDosVersion("3", &v));
  EXPECT_FALSE(ParseDosVersion("3.x", &v));
  EXPECT_FALSE(ParseDosVersion("0x", &v));
}

using FaultEnvironmentDeathTest = TempDirTest;

// The block runs in a child process, so its variables, Env and heap setting do not reach the other
// tests. Exit codes 10 to 13 tell which check failed. They use _Exit, which skips the log, while
// the final std::exit lets it be written.
TEST_F(FaultEnvironmentDeathTest, InstallsFromTheEnvironmentAndLogsCounts) {
  const std::string log = Path("calls.log");
  WriteFile("f", "abc");
  EXPECT_EXIT(
      {
        ::setenv("KORLEX_FAULTS", "read:2:EIO@F", 1);
        ::setenv("KORLEX_HEAP_FAIL", "2", 1);
        ::setenv("KORLEX_DOS_VERSION", "3.20", 1);
        ::setenv("KORLEX_FAULT_LOG", log.c_str(), 1);
        FaultEnv* env = InstallFaultsFromEnvironment();
        if (CurrentEnv() != env || env->Version() != 0x0314) std::_Exit(10);
        Handle h = kNoHandle;
        char buf[2];
        uint32_t got;
        env->Open(Path("f"), Access::kReadOnly, false, &h);
        if (env->Read(h, buf, 1, &got) != kOk) std::_Exit(11);
        if (env->Read(h, buf, 1, &got) != kGeneralFailure) std::_Exit(12);
        env->Close(h);
        Heap& heap = CurrentHeap();
        if (!heap.Available(1) || heap.Available(1) || !heap.Available(1)) {
          std::_Exit(13);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The failed read and the failed heap test are counted too. "create 0" shows that writing the
  // log does not count as a call.
  EXPECT_EQ(ReadFile("calls.log"),
            "create 0\nopen 1\nclose 1\ndelete 0\nseek 0\nlength 0\n"
            "read 2\nwrite 0\nduplicate 0\ncommit 0\nheap 3\n");
}

// The child must end by itself with code 2; returning from the block would fail the test. The last
// argument is matched against what the child wrote to standard error.
TEST(FaultEnvironmentDeathTest2, MalformedValueEndsWithCode2) {
  EXPECT_EXIT(
      {
        ::setenv("KORLEX_FAULTS", "read:1:NOPE", 1);
        InstallFaultsFromEnvironment();
      },
      ::testing::ExitedWithCode(2), "bad KORLEX_FAULTS");
}

}  // namespace
}  // namespace dos::testing
