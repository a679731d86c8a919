/*
 * Checks the errno mapping and the critical-error state. A table runs the mapping for one errno
 * and call kind at a time and compares both the returned code and the drive-not-ready flag, while
 * separate tests cover the handler's installed state and the ENOENT results that depend on the
 * directory. The flag outlives the call that raised it, so the tests that check it clear it before
 * and after.
 */
#include "dos/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "dos/critical_error.h"
#include "dos/temp_dir_for_test.h"

namespace dos {
namespace {

struct ErrnoCase {
  int err;
  FileOp op;
  uint16_t code;
  bool drive_not_ready;
};

// Shown in the test's name; without it googletest would print the object's
// bytes, padding included, which were never written.
void PrintTo(const ErrnoCase& c, std::ostream* out) {
  *out << "errno " << c.err << " on " << FileOpName(c.op) << " -> " << c.code
       << (c.drive_not_ready ? " and drive not ready" : "");
}

class ErrnoTableTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoTableTest, MapsToDosCode) {
  const ErrnoCase& c = GetParam();
  // A flag left raised by an earlier test on this thread would fail the rows that expect false.
  ClearDriveNotReady();
  // A path whose directory exists, so ENOENT stays "file not found".
  EXPECT_EQ(DosErrorFromErrno(c.err, c.op, "/tmp/no-such-file"), c.code)
      << "errno " << c.err << " on " << FileOpName(c.op);
  // The rows with false matter too: EIO gives 31 just as ENXIO does, but must leave the flag down.
  EXPECT_EQ(DriveNotReady(), c.drive_not_ready);
  ClearDriveNotReady();
}

// Some errnos appear with several kinds because the kind picks the code: EROFS gives 5 on a
// create, 19 on a write and 31 on a read.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoTableTest,
    ::testing::Values(
        ErrnoCase{ENOENT, FileOp::kOpen, kFileNotFound, false},
        ErrnoCase{ENOTDIR, FileOp::kOpen, kPathNotFound, false},
        ErrnoCase{EMFILE, FileOp::kOpen, kTooManyOpenFiles, false},
        ErrnoCase{ENFILE, FileOp::kCreate, kTooManyOpenFiles, false},
        ErrnoCase{EACCES, FileOp::kOpen, kAccessDenied, false},
        ErrnoCase{EPERM, FileOp::kCreate, kAccessDenied, false},
        ErrnoCase{EISDIR, FileOp::kCreate, kAccessDenied, false},
        ErrnoCase{ETXTBSY, FileOp::kOpen, kAccessDenied, false},
        ErrnoCase{EROFS, FileOp::kCreate, kAccessDenied, false},
        ErrnoCase{EROFS, FileOp::kWrite, kWriteProtected, false},
        ErrnoCase{EROFS, FileOp::kCommit, kWriteProtected, false},
        ErrnoCase{EROFS, FileOp::kRead, kGeneralFailure, false},
        ErrnoCase{EROFS, FileOp::kClose, kGeneralFailure, false},
        ErrnoCase{EACCES, FileOp::kRead, kGeneralFailure, false},
        ErrnoCase{EBADF, FileOp::kRead, kInvalidHandle, false},
        ErrnoCase{EBADF, FileOp::kClose, kInvalidHandle, false},
        ErrnoCase{EINVAL, FileOp::kOpen, kInvalidAccess, false},
        ErrnoCase{EINVAL, FileOp::kWrite, kGeneralFailure, false},
        ErrnoCase{EWOULDBLOCK, FileOp::kOpen, kSharingViolation, false},
        ErrnoCase{ENOMEDIUM, FileOp::kRead, kGeneralFailure, true},
        ErrnoCase{ENXIO, FileOp::kOpen, kGeneralFailure, true},
        ErrnoCase{ENODEV, FileOp::kWrite, kGeneralFailure, true},
        ErrnoCase{EIO, FileOp::kRead, kGeneralFailure, false},
        ErrnoCase{ENAMETOOLONG, FileOp::kOpen, kGeneralFailure, false}));

TEST(CriticalErrorTest, HandlerStepsAndFlagAreObservable) {
  // The installed state is one variable for the whole process, so this holds only if no earlier
  // test left the handler installed.
  EXPECT_FALSE(CriticalErrorHandlerInstalled());
  InstallCriticalErrorHandler();
  EXPECT_TRUE(CriticalErrorHandlerInstalled());
  RestoreCriticalErrorHandler();
  EXPECT_FALSE(CriticalErrorHandlerInstalled());
  ClearDriveNotReady();
  CriticalErrorHandler();
  EXPECT_TRUE(DriveNotReady());
  ClearDriveNotReady();
  EXPECT_FALSE(DriveNotReady());
}

using DosErrorPathTest = TempDirTest;

TEST_F(DosErrorPathTest, EnoentIsPathNotFoundWhenDirectoryIsMissing) {
  EXPECT_EQ(DosErrorFromErrno(ENOENT, FileOp::kOpen, Path("missing/FILE")),
            kPathNotFound);
  EXPECT_EQ(DosErrorFromErrno(ENOENT, FileOp::kOpen, Path("FILE")),
            kFileNotFound);
  // Here the parent exists but is a regular file, which must not count as a directory, so the
  // result is 3 and not 2.
  WriteFile("plain", "x");
  EXPECT_EQ(DosErrorFromErrno(ENOENT, FileOp::kCreate, Path("plain/FILE")),
            kPathNotFound);
}

}  // namespace
}  // namespace dos
