// The failure services' messages and exit codes, through a small program
// that calls them (cli_failure_probe.cpp).

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_support.h"

namespace korlex::test {
namespace {

RunResult Probe(const std::vector<std::string>& args) {
  RunResult r = RunProgram(FAILURE_PROBE_BINARY, args);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.stderr_bytes, "");
  return r;
}

// Each failure ends the program with exit code 1 and its framed messages.
TEST(FailureServicesTest, FailuresEndWithTheirMessages) {
  TempDir dir;
  const std::string kCode3 =
      "\nERROR:3 - Invalid path specified or Drive not ready ...\n\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string messages;
  } cases[] = {
      {"a code of the table: one message",
       {"io", "101"},
       "\nERROR:101 - Disk write error or Disk full ...\n\n"},
      {"any other code: three messages",
       {"io", "103"},
       "\nG'Day mate, who knows what caused the error!   ERROR: 103\n\n"
       "\nThis program has been stressed out. If this problem persists\n\n"
       "\nplease report it to the system operator of your board.\n\n"},
      {"a failure while ending keeps the first message",
       {"io-twice", "3", "5"},
       kCode3},
      {"a listing in a missing directory is code 3",
       {"listing", dir.File("no-such-dir/FILES.BBS")},
       kCode3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Probe(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stdout_bytes, c.messages);
  }
}

TEST(FailureServicesTest, CloseReportsTheListingsLastWrite) {
  TempDir dir;
  RunResult r = Probe({"close", dir.File("FILES.BBS")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_bytes, "closed 0\n");
  EXPECT_EQ(ReadFileBytes(dir.File("FILES.BBS")), "one line\r\n");
  // A full disk shows only when the buffered line is written at the close.
  r = Probe({"close", "/dev/full"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_bytes, "closed 101\n");
}

}  // namespace
}  // namespace korlex::test
