// The listing's writer thread changes nothing a user sees: whatever file
// call fails, and wherever the walk is when it does, the run ends with the
// same listing, standard output, standard error and exit code as a run
// that writes every line on the walk's own thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/listing_fixture.h"
#include "tests/support/test_support.h"

namespace korlex::listing_test {
namespace {

// Calls of one kind that an undisturbed run makes.
int64_t CallsOf(const Board& board, const std::vector<std::string>& args,
                const std::string& kind) {
  const std::string log = board.File("calls.log");
  RunFaulty(board, args, "", {{"KORLEX_FAULT_LOG", log}});
  return test::CallCount(test::ReadFileBytes(log), kind);
}

void ExpectSameOutcome(const Board& board, const std::vector<std::string>& args,
                       const std::string& fault) {
  const Outcome threaded = RunFaulty(board, args, fault);
  const Outcome inline_run =
      RunFaulty(board, args, fault, {{"KORLEX_WRITER_INLINE", "1"}});
  SCOPED_TRACE(fault);
  EXPECT_EQ(threaded.exit_code, inline_run.exit_code);
  EXPECT_EQ(threaded.out, inline_run.out);
  EXPECT_EQ(threaded.err, inline_run.err);
  EXPECT_EQ(threaded.listing_exists, inline_run.listing_exists);
  EXPECT_TRUE(threaded.listing == inline_run.listing)
      << "listings differ: " << threaded.listing.size() << " and "
      << inline_run.listing.size() << " bytes";
}

class ListingWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Enough entries for a listing of several write buffers and for
    // several batches of the writer.
    board_.entries = mkboard::GenerateEntries(20000, 7, &board_.areas);
    board_.Write();
  }
  Board board_;
};

TEST_F(ListingWriterTest, EveryFailingWriteEndsAsOnTheWalksThread) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/V"}, std::vector<std::string>{"/A3650"}}) {
    const int64_t writes = CallsOf(board_, args, "write");
    ASSERT_GT(writes, 2);
    for (int64_t n = 1; n <= writes; ++n) {
      const std::string at = "write:" + std::to_string(n);
      ExpectSameOutcome(board_, args, at + ":EIO");
      ExpectSameOutcome(board_, args, at + ":short=0");
      ExpectSameOutcome(board_, args, at + ":ENOMEDIUM");
    }
  }
}

TEST_F(ListingWriterTest, FailingReadsAlongTheWalkEndAsOnTheWalksThread) {
  const std::vector<std::string> args = {"/V", "/L2"};
  const int64_t reads = CallsOf(board_, args, "read");
  ASSERT_GT(reads, 20000);
  // Early, in the middle and at the end of the walk, once and from then
  // on, and a drive that is not ready (a message of its own).
  for (int64_t n : {int64_t{40}, reads / 3, reads / 2 + 1, reads - 1, reads}) {
    const std::string at = "read:" + std::to_string(n);
    ExpectSameOutcome(board_, args, at + ":EIO");
    ExpectSameOutcome(board_, args, at + "+:EIO");
    ExpectSameOutcome(board_, args, at + ":ENOMEDIUM");
  }
}

// The walk reads the records of an area's entries straight into the
// writer's slots when they fit there, and into its own buffer when they do
// not (record lengths past 256): the listing is the same either way, and
// the same as when every line is written on the walk's thread, also when
// a filter leaves entries out in the middle of an area.
TEST(ListingWriterRecordTest, EveryRecordLengthGivesTheSameListing) {
  const std::vector<std::vector<std::string>> switch_sets = {
      {}, {"/D5", "/L2"}, {"/A3650", "/O2"}};
  std::vector<std::string> expected;
  for (int32_t length : {160, 145, 256, 257, 400}) {
    SCOPED_TRACE("record length " + std::to_string(length));
    Board board;
    board.entries = mkboard::GenerateEntries(3000, 11, &board.areas);
    board.plan.record_length = length;
    board.Write();
    for (size_t i = 0; i < switch_sets.size(); ++i) {
      const Outcome run = RunFaulty(board, switch_sets[i], "");
      ASSERT_EQ(run.exit_code, 0) << run.out;
      if (length == 160) {
        if (switch_sets[i].empty()) {
          EXPECT_TRUE(run.listing == WalkListing(board)) << "not the model's";
        }
        expected.push_back(run.listing);
      } else {
        EXPECT_TRUE(run.listing == expected[i]) << "switch set " << i;
      }
      ExpectSameOutcome(board, switch_sets[i], "");
    }
  }
}

// Starts korlex in `dir` with `args`, its standard output on /dev/null and
// its standard error on `screen`; `inline_writer` runs korlex_faulty (with
// no faults) writing every line on the walk's thread.
pid_t StartKorlex(const std::string& dir, std::vector<std::string> args,
                  int screen, bool inline_writer) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::dup2(screen, 2);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  // The run holds no end of the test's pipes but its standard error.
  ::close_range(3, ~0U, 0);
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  ::setenv("SOURCE_DATE_EPOCH", kSourceDateEpoch, 1);
  if (inline_writer) ::setenv("KORLEX_WRITER_INLINE", "1", 1);
  const char* program = inline_writer ? KORLEX_FAULTY_BINARY : KORLEX_BINARY;
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program, argv.data());
  ::_exit(127);
}

// Waits for the run's end and expects it to have been ended by SIGTERM.
void ExpectEndedBySigterm(pid_t pid) {
  int status = 0;
  ASSERT_TRUE(test::WaitForExit(pid, 60, &status))
      << "the run did not end within 60 s of SIGTERM";
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A signal ends the run even while the writer is stuck: the screen is a
// pipe that nobody reads, so the writer blocks on it, the walk fills every
// batch and waits. The end itself flushes the screen into the same pipe; a
// second signal makes it give those bytes up, as it does without a writer
// thread.
TEST_F(ListingWriterTest, ASignalEndsTheRunWhileTheWriterIsBlocked) {
  int screen[2];
  ASSERT_EQ(::pipe(screen), 0);
  const pid_t pid = StartKorlex(board_.dir(), {"/V"}, screen[1], false);
  ASSERT_GE(pid, 0);
  ::close(screen[1]);
  // The writer is blocked once the pipe is full; the walk then soon waits
  // on it. The second signal comes once the end's flush has had the time to
  // block on the same pipe.
  EXPECT_TRUE(test::WaitUntilPipeIsFull(screen[0], 30))
      << "the run never filled the screen's pipe";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(pid, SIGTERM);
  // A memory checker that runs the program writes its own report into the
  // same pipe once the program has died (a thread's memory counts as
  // possibly lost when a process dies by a signal): it needs a reader.
  std::thread drain;
  if (test::UnderValgrind()) {
    drain = std::thread([fd = screen[0]] {
      char chunk[65536];
      while (::read(fd, chunk, sizeof chunk) > 0) {
      }
    });
  }
  ExpectEndedBySigterm(pid);
  if (drain.joinable()) drain.join();
  ::close(screen[0]);
}

// A listing into a named pipe whose reader has stopped reading: the write
// of the listing's buffer stores what the pipe takes and blocks. One signal
// ends the run, although the write it cuts short returns the count it had
// stored rather than EINTR; on the writer's thread and on the walk's alike.
TEST_F(ListingWriterTest, ASignalEndsTheRunWhileTheListingPipeIsFull) {
  for (bool inline_writer : {false, true}) {
    SCOPED_TRACE(inline_writer ? "inline writer" : "writer thread");
    const std::string fifo = board_.File("out.bbs");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader's end, open before the run so that its open does not
    // wait; nothing is read from it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    const pid_t pid =
        StartKorlex(board_.dir(), {"ALLFILES", "out.bbs"}, null, inline_writer);
    ASSERT_GE(pid, 0);
    ::close(null);
    EXPECT_TRUE(test::WaitUntilPipeIsFull(reader, 30))
        << "the run never filled the pipe";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ExpectEndedBySigterm(pid);
    ::close(reader);
  }
}

// A screen the caller left in non-blocking mode (a pipe or terminal shared
// with a parent that set it so) is full for a while, not failed: the echo
// reaches it whole, from the writer's thread and from the walk's.
TEST_F(ListingWriterTest, AScreenLeftNonBlockingGetsTheWholeEcho) {
  const Outcome blocking = RunKorlex(board_, {"/V"});
  ASSERT_EQ(blocking.exit_code, 0);
  ASSERT_GT(blocking.err.size(), size_t{1} << 17);  // more than a pipe holds
  for (bool inline_writer : {false, true}) {
    SCOPED_TRACE(inline_writer ? "inline writer" : "writer thread");
    int screen[2];
    ASSERT_EQ(::pipe2(screen, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(screen[1], F_SETFL, O_NONBLOCK), 0);
    const pid_t pid =
        StartKorlex(board_.dir(), {"/V"}, screen[1], inline_writer);
    ASSERT_GE(pid, 0);
    ::close(screen[1]);
    // Read only once the run has met a full pipe.
    EXPECT_TRUE(test::WaitUntilPipeIsFull(screen[0], 30));
    std::string echo;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(screen[0], chunk, sizeof chunk)) > 0) {
      echo.append(chunk, static_cast<size_t>(n));
    }
    ::close(screen[0]);
    int status = 0;
    ASSERT_TRUE(test::WaitForExit(pid, 60, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status;
    EXPECT_TRUE(echo == blocking.err)
        << echo.size() << " of " << blocking.err.size() << " bytes";
    EXPECT_EQ(test::ReadFileBytes(board_.File("FILES.BBS")), blocking.listing);
  }
}

}  // namespace
}  // namespace korlex::listing_test
