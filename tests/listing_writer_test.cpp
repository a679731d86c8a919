// The listing's writer thread changes nothing a user sees: whatever file
// call fails, and wherever the walk is when it does, the run ends with the
// same listing, standard output, standard error and exit code as a run
// that writes every line on the walk's own thread.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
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
  std::istringstream lines(test::ReadFileBytes(log));
  std::string name;
  int64_t count = 0;
  while (lines >> name >> count) {
    if (name == kind) return count;
  }
  return 0;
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

}  // namespace
}  // namespace korlex::listing_test
