#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "dos/critical_error.h"
#include "dos/env.h"
#include "dos/quick_read.h"
#include "dos/temp_dir_for_test.h"

namespace dos {
namespace {

class EnvTest : public TempDirTest {
 protected:
  Env* env_ = DefaultEnv();

  Handle OpenOk(const std::string& name, Access access = Access::kReadWrite,
                bool lock = false) {
    Handle h = kNoHandle;
    EXPECT_EQ(env_->Open(Path(name), access, lock, &h), kOk);
    return h;
  }
  Handle CreateOk(const std::string& name, const std::string& model = "") {
    Handle h = kNoHandle;
    EXPECT_EQ(env_->Create(Path(name), &h, model.empty() ? "" : Path(model)),
              kOk);
    return h;
  }
  mode_t Mode(const std::string& name) {
    struct stat st;
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }
};

TEST_F(EnvTest, OpenErrors) {
  Handle h = 123;
  EXPECT_EQ(env_->Open(Path("missing"), Access::kReadOnly, false, &h),
            kFileNotFound);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(env_->Open(Path("nodir/missing"), Access::kReadOnly, false, &h),
            kPathNotFound);
  std::filesystem::create_directory(Path("sub"));
  EXPECT_EQ(env_->Open(Path("sub"), Access::kReadOnly, false, &h),
            kAccessDenied);
  EXPECT_EQ(env_->Open(Path("sub"), static_cast<Access>(1), false, &h),
            kInvalidAccess);
  EXPECT_EQ(env_->Create(Path("nodir/new"), &h), kPathNotFound);
  EXPECT_EQ(env_->Create(Path("sub"), &h), kAccessDenied);
}

TEST_F(EnvTest, CreateTruncatesAndUsesUmask) {
  WriteFile("data", "old contents");
  const mode_t old_mask = ::umask(027);
  Handle h = CreateOk("DATA");  // the existing file, found ignoring case
  Handle n = CreateOk("fresh");
  ::umask(old_mask);
  EXPECT_EQ(ReadFile("data"), "");
  EXPECT_FALSE(FileExists("DATA"));
  EXPECT_EQ(Mode("fresh"), 0640u);
  EXPECT_EQ(env_->Close(h), kOk);
  EXPECT_EQ(env_->Close(n), kOk);
}

TEST_F(EnvTest, CompanionTakesModelNameCaseAndPermissionBits) {
  struct Case {
    const char* model;
    const char* expected;
  } cases[] = {{"allfiles.dat", "allfiles.dia"},
               {"AllFiles.Dat", "AllFiles.DIA"},
               {"ALLFILES.DAT", "ALLFILES.DIA"}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(Path("d"));
    std::filesystem::create_directory(Path("d"));
    WriteFile(std::string("d/") + c.model, "x");
    ::chmod(Path(std::string("d/") + c.model).c_str(), 06604);
    Handle h = CreateOk("d/ALLFILES.DIA", std::string("d/ALLFILES.DAT"));
    EXPECT_EQ(env_->Close(h), kOk);
    EXPECT_TRUE(FileExists(std::string("d/") + c.expected)) << c.model;
    EXPECT_EQ(Mode(std::string("d/") + c.expected), 0604u) << c.model;
  }
}

// A file for secrets is nobody else's to read from its creation on: new, it
// is made 0600 less the umask (no moment with a wider mode); old, it loses
// the group's and others' read bits and keeps the rest.
TEST_F(EnvTest, APrivateFileIsReadByItsOwnerOnly) {
  const struct {
    int old_mode;  // -1: no file before
    mode_t mask;
    mode_t mode;
  } cases[] = {{-1, 022, 0600},   {-1, 077, 0600},   {-1, 0277, 0400},
               {0644, 022, 0600}, {0664, 022, 0620}, {06666, 022, 06622},
               {0600, 022, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.old_mode) + " umask " +
                 std::to_string(c.mask));
    std::filesystem::remove(Path("secret"));
    if (c.old_mode >= 0) {
      WriteFile("secret", "old");
      ASSERT_EQ(::chmod(Path("secret").c_str(), c.old_mode), 0);
    }
    const mode_t saved = ::umask(c.mask);
    Handle h = kNoHandle;
    ASSERT_EQ(env_->Create(Path("secret"), &h, "", /*private_file=*/true), kOk);
    ::umask(saved);
    EXPECT_EQ(Mode("secret"), c.mode);
    EXPECT_EQ(env_->Close(h), kOk);
    EXPECT_EQ(ReadFile("secret"), "");
  }
}

TEST_F(EnvTest, ExistingCompanionInAnyCaseIsTruncatedInPlace) {
  WriteFile("allfiles.dat", "x");
  WriteFile("Allfiles.dia", "journal");
  Handle h = CreateOk("ALLFILES.DIA", "ALLFILES.DAT");
  EXPECT_EQ(env_->Close(h), kOk);
  EXPECT_EQ(ReadFile("Allfiles.dia"), "");
  EXPECT_FALSE(FileExists("allfiles.dia"));
}

// A file emptied at its creation is handed to the disk as it is written;
// what it holds is what was written, like any other file's, also after a
// rewrite behind that point and a cut.
TEST_F(EnvTest, FilesWrittenFarHoldJustTheBytesWritten) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    if (existed) WriteFile("far", std::string(12 << 20, 'o'));
    Handle h = CreateOk("far");
    std::string expected;
    for (int piece = 0; piece < 30; ++piece) {  // past 8 MiB
      const std::string bytes(300001, static_cast<char>('a' + piece % 26));
      uint32_t put = 0;
      ASSERT_EQ(env_->Write(h, bytes.data(), bytes.size(), &put), kOk);
      ASSERT_EQ(put, bytes.size());
      expected += bytes;
    }
    const int64_t at = 1 << 20;
    ASSERT_EQ(env_->Seek(h, at), kOk);
    uint32_t put = 0;
    ASSERT_EQ(env_->Write(h, "REWRITTEN", 9, &put), kOk);
    expected.replace(at, 9, "REWRITTEN");
    const int64_t cut = static_cast<int64_t>(expected.size()) - 5000;
    ASSERT_EQ(env_->Seek(h, cut), kOk);
    ASSERT_EQ(env_->Write(h, "", 0, &put), kOk);
    expected.resize(static_cast<size_t>(cut));
    EXPECT_EQ(env_->Close(h), kOk);
    EXPECT_TRUE(ReadFile("far") == expected);
    std::filesystem::remove(Path("far"));
  }
}

TEST_F(EnvTest, SecondLockedOpenIsASharingViolation) {
  WriteFile("ALLFILES.DAT", "x");
  Handle first = OpenOk("ALLFILES.DAT", Access::kReadWrite, true);
  Handle second = 99;
  EXPECT_EQ(env_->Open(Path("allfiles.dat"), Access::kReadWrite, true, &second),
            kSharingViolation);
  EXPECT_EQ(second, kNoHandle);
  // An open that does not lock is not refused.
  Handle shared = OpenOk("ALLFILES.DAT", Access::kReadOnly, false);
  EXPECT_EQ(env_->Close(shared), kOk);
  EXPECT_EQ(env_->Close(first), kOk);
  Handle again = OpenOk("ALLFILES.DAT", Access::kReadWrite, true);
  EXPECT_EQ(env_->Close(again), kOk);
}

TEST_F(EnvTest, CloseGivesTheDescriptorBack) {
  WriteFile("f", "x");
  Handle h = OpenOk("f");
  EXPECT_NE(::fcntl(h, F_GETFD), -1);
  EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(env_->Close(h), kOk);
  EXPECT_EQ(::fcntl(h, F_GETFD), -1);
  EXPECT_EQ(env_->Close(h), kInvalidHandle);
  EXPECT_EQ(env_->Close(kNoHandle), kInvalidHandle);
}

TEST_F(EnvTest, ReadsAtKeptPositionAndZeroFillsShortRead) {
  WriteFile("f", "abcdef");
  Handle h = OpenOk("f", Access::kReadOnly);
  char buf[8];
  uint32_t got = 0;
  ASSERT_EQ(env_->Seek(h, 4), kOk);
  std::memset(buf, 'Z', sizeof buf);
  ASSERT_EQ(env_->Read(h, buf, 8, &got), kOk);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buf, 8), std::string("ef\0\0\0\0\0\0", 8));
  // The position moved by what came: the next read is at the end.
  ASSERT_EQ(env_->Read(h, buf, 1, &got), kOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(env_->Seek(h, 1), kOk);
  ASSERT_EQ(env_->Read(h, buf, 2, &got), kOk);
  EXPECT_EQ(std::string(buf, 2), "bc");
  ASSERT_EQ(env_->Read(h, buf, 2, &got), kOk);
  EXPECT_EQ(std::string(buf, 2), "de");
  int64_t length = 0;
  ASSERT_EQ(env_->Length(h, &length), kOk);
  EXPECT_EQ(length, 6);
  ASSERT_EQ(env_->Read(h, buf, 2, &got), kOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(env_->Close(h), kOk);
}

// The seek-and-read of the engine's records gives what a Seek and a Read
// give, from the mapping, at the file's end, past it and outside the
// position range, and leaves the position (shared with a duplicate) where
// they leave it.
TEST_F(EnvTest, QuickSeekAndReadGivesWhatASeekAndAReadGive) {
  std::string bytes(3 * 4096 + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile("f", bytes);
  const Handle fused = OpenOk("f", Access::kReadOnly);
  Handle twin = kNoHandle;
  ASSERT_EQ(env_->Duplicate(fused, &twin), kOk);
  const Handle plain = OpenOk("f", Access::kReadOnly);
  const int64_t size = static_cast<int64_t>(bytes.size());
  const int64_t positions[] = {
      0,    100,      4096 * 2 - 3, size - 50,        size - 4,
      size, size + 9, -1,           int64_t{1} << 31, 4096};
  for (const int64_t position : positions) {
    SCOPED_TRACE(position);
    char a[160], b[160];
    std::memset(a, 'Z', sizeof a);
    std::memset(b, 'Z', sizeof b);
    uint32_t got_a = 99, got_b = 99;
    uint16_t seek_rc = 99;
    const uint16_t rc_a =
        QuickSeekAndRead(fused, position, a, sizeof a, &got_a, &seek_rc);
    EXPECT_EQ(seek_rc, env_->Seek(plain, position));
    EXPECT_EQ(rc_a, env_->Read(plain, b, sizeof b, &got_b));
    EXPECT_EQ(got_a, got_b);
    EXPECT_EQ(std::string(a, sizeof a), std::string(b, sizeof b));
    // The next read goes on from the same place, on either handle.
    EXPECT_EQ(env_->Read(twin, a, 8, &got_a), env_->Read(plain, b, 8, &got_b));
    EXPECT_EQ(std::string(a, got_a), std::string(b, got_b));
  }
  char buf[4];
  uint32_t got = 99;
  uint16_t seek_rc = 99;
  EXPECT_EQ(QuickSeekAndRead(12345, 0, buf, 4, &got, &seek_rc), kOk);
  EXPECT_EQ(seek_rc, kInvalidHandle);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(env_->Close(twin), kOk);
  EXPECT_EQ(env_->Close(fused), kOk);
  EXPECT_EQ(env_->Close(plain), kOk);
}

TEST_F(EnvTest, PositionsOutsideThe31BitRangeTransferNothing) {
  WriteFile("f", "abcdef");
  Handle h = OpenOk("f");
  char buf[4] = {'Z', 'Z', 'Z', 'Z'};
  uint32_t count = 7;
  for (int64_t position :
       {int64_t{-1}, int64_t{1} << 31, (int64_t{1} << 32) + 1, INT64_MIN}) {
    ASSERT_EQ(env_->Seek(h, position), kOk);
    EXPECT_EQ(env_->Read(h, buf, 4, &count), kOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    EXPECT_EQ(env_->Write(h, "xy", 2, &count), kOk);
    EXPECT_EQ(count, 0u);
  }
  // 2^32 + 1 must not wrap to position 1.
  EXPECT_EQ(ReadFile("f"), "abcdef");
  // A transfer that starts below the limit stops at it.
  ASSERT_EQ(env_->Seek(h, (int64_t{1} << 31) - 1), kOk);
  EXPECT_EQ(env_->Write(h, "xy", 2, &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(env_->Close(h), kOk);
}

TEST_F(EnvTest, WriteOfZeroBytesCutsTheFile) {
  WriteFile("f", "abcdef");
  Handle h = OpenOk("f");
  uint32_t put = 9;
  ASSERT_EQ(env_->Seek(h, 1), kOk);
  ASSERT_EQ(env_->Write(h, "", 0, &put), kOk);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(ReadFile("f"), "a");
  ASSERT_EQ(env_->Seek(h, 3), kOk);
  ASSERT_EQ(env_->Write(h, "Q", 1, &put), kOk);
  EXPECT_EQ(put, 1u);
  EXPECT_EQ(ReadFile("f"), std::string("a\0\0Q", 4));
  // A length outside 0 to 2^31 - 1 is a failed write that changes nothing.
  for (const int64_t position : {int64_t{1} << 31, int64_t{-1}}) {
    SCOPED_TRACE(position);
    ASSERT_EQ(env_->Seek(h, position), kOk);
    EXPECT_EQ(env_->Write(h, "", 0, &put), kGeneralFailure);
    EXPECT_EQ(ReadFile("f"), std::string("a\0\0Q", 4));
  }
  EXPECT_EQ(env_->Close(h), kOk);
}

TEST_F(EnvTest, WriteOnReadOnlyHandleFails) {
  WriteFile("f", "abc");
  Handle h = OpenOk("f", Access::kReadOnly);
  uint32_t put = 0;
  EXPECT_EQ(env_->Write(h, "x", 1, &put), kInvalidHandle);
  EXPECT_EQ(env_->Close(h), kOk);
}

TEST_F(EnvTest, DuplicateSharesPositionAndCommits) {
  WriteFile("f", "abcdef");
  Handle h = OpenOk("f");
  Handle d = kNoHandle;
  ASSERT_EQ(env_->Duplicate(h, &d), kOk);
  EXPECT_NE(d, h);
  ASSERT_EQ(env_->Seek(d, 2), kOk);
  char c;
  uint32_t got;
  ASSERT_EQ(env_->Read(h, &c, 1, &got), kOk);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(env_->Close(d), kOk);
  EXPECT_EQ(env_->Commit(h), kOk);
  EXPECT_EQ(env_->Commit(d), kInvalidHandle);
  EXPECT_EQ(env_->Close(h), kOk);
  EXPECT_EQ(env_->Version(), 0x070A);
}

TEST_F(EnvTest, DeleteFindsTheFileIgnoringCase) {
  WriteFile("journal.dia", "x");
  EXPECT_EQ(env_->Delete(Path("JOURNAL.DIA")), kOk);
  EXPECT_FALSE(FileExists("journal.dia"));
  EXPECT_EQ(env_->Delete(Path("JOURNAL.DIA")), kFileNotFound);
  EXPECT_EQ(env_->Delete(Path("nodir/x")), kPathNotFound);
}

// A file that a locked open holds (another run's, as far as the lock can
// tell) is in use and stays; once it is closed it can be deleted.
TEST_F(EnvTest, DeleteLeavesAFileInUse) {
  WriteFile("ALLFILES.DIA", "x");
  Handle held = OpenOk("ALLFILES.DIA", Access::kReadWrite, true);
  EXPECT_EQ(env_->Delete(Path("ALLFILES.DIA")), kSharingViolation);
  EXPECT_TRUE(FileExists("ALLFILES.DIA"));
  EXPECT_EQ(env_->Close(held), kOk);
  EXPECT_EQ(env_->Delete(Path("ALLFILES.DIA")), kOk);
  EXPECT_FALSE(FileExists("ALLFILES.DIA"));
}

TEST_F(EnvTest, FullDiskIsAShortCountNotAnError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Handle h = kNoHandle;
  ASSERT_EQ(env_->Open("/dev/full", Access::kReadWrite, false, &h), kOk);
  uint32_t put = 5;
  EXPECT_EQ(env_->Write(h, "abc", 3, &put), kOk);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(env_->Close(h), kOk);
}

TEST_F(EnvTest, PipesAreReadAndWrittenInOrder) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // A reader first, so that the create (write-only) does not wait for one.
  const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Handle out = CreateOk("fifo");
  Handle in = OpenOk("fifo", Access::kReadOnly);
  uint32_t count = 0;
  ASSERT_EQ(env_->Write(out, "abc", 3, &count), kOk);
  EXPECT_EQ(count, 3u);
  char buf[3];
  ASSERT_EQ(env_->Read(in, buf, 3, &count), kOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(env_->Close(in), kOk);
  EXPECT_EQ(env_->Close(out), kOk);
  ::close(reader);
}

// A created pipe is this program's to write only: once its reader has gone,
// a write fails rather than filling a pipe nobody reads.
TEST_F(EnvTest, AWriteToAPipeWithoutAReaderFails) {
  struct sigaction ignore = {};
  struct sigaction saved = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &saved);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Handle out = CreateOk("fifo");
  uint32_t count = 0;
  ASSERT_EQ(env_->Write(out, "abc", 3, &count), kOk);
  char buf[3];
  EXPECT_EQ(::read(reader, buf, 3), 3);
  ::close(reader);
  EXPECT_EQ(env_->Write(out, "abc", 3, &count), kGeneralFailure);
  EXPECT_EQ(env_->Close(out), kOk);
  ::sigaction(SIGPIPE, &saved, nullptr);
}

// A pipe opened read/write would read back only what the program itself
// wrote and wait for ever at its end: refused as a directory is. Read only
// (a heading from a pipe) it opens.
TEST_F(EnvTest, PipesAreNotOpenedForReadingAndWriting) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
  for (const char* name : {"fifo", "dir"}) {
    Handle h = 7;
    EXPECT_EQ(env_->Open(Path(name), Access::kReadWrite, false, &h),
              kAccessDenied);
    EXPECT_EQ(h, kNoHandle);
  }
  const int writer = ::open(Path("fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  Handle h = OpenOk("fifo", Access::kReadOnly);
  EXPECT_EQ(env_->Close(h), kOk);
  ::close(writer);
}

// DOS has no links: deleting a link's name deletes the file it reaches, and
// a link that reaches none is a file not found; the link stays.
TEST_F(EnvTest, DeleteThroughALinkDeletesItsTarget) {
  Handle h = CreateOk("target");
  EXPECT_EQ(env_->Close(h), kOk);
  ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
  EXPECT_EQ(env_->Delete(Path("link")), kOk);
  struct stat st;
  EXPECT_NE(::lstat(Path("target").c_str(), &st), 0);
  EXPECT_EQ(::lstat(Path("link").c_str(), &st), 0);
  EXPECT_EQ(env_->Delete(Path("link")), kFileNotFound);
  EXPECT_EQ(::lstat(Path("link").c_str(), &st), 0);
}

TEST_F(EnvTest, CurrentEnvDefaultsAndCanBeReplaced) {
  EXPECT_EQ(CurrentEnv(), DefaultEnv());
  EnvWrapper wrapper(DefaultEnv());
  SetEnv(&wrapper);
  EXPECT_EQ(CurrentEnv(), &wrapper);
  SetEnv(nullptr);
  EXPECT_EQ(CurrentEnv(), DefaultEnv());
}

}  // namespace
}  // namespace dos
