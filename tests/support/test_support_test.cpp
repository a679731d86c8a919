/*
 * Tests the support helpers on real files and real child processes. Files go into a temporary
 * directory, and small system programs such as cat, env and sh run as children. The process tests
 * pick children with a known ending: a normal exit, a signal, a program that cannot start, or a
 * time limit that runs out.
 */
#include "tests/support/test_support.h"

#include <signal.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"

namespace korlex::test {
namespace {

TEST(TempDirTest, ExistsUntilDestroyed) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(FileExists(path));
    // The explicit length 5 keeps the zero byte inside the string; built from the literal alone it
    // would end after the x.
    ASSERT_TRUE(WriteFileBytes(dir.File("a.bin"), std::string("x\0y\r\n", 5)));
    EXPECT_EQ(ReadFileBytes(dir.File("a.bin")), std::string("x\0y\r\n", 5));
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(RunProgramTest, CapturesBothStreamsAndExitCode) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("in.txt"), "hello\n"));
  RunResult r = RunProgram("/bin/cat", {"in.txt", "missing.txt"}, dir.path());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.stdout_bytes, "hello\n");
  EXPECT_NE(r.stderr_bytes.find("missing.txt"), std::string::npos);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_FALSE(r.timed_out);
}

TEST(RunProgramTest, FeedsStandardInputAndPassesEnvironment) {
  // This is more than a pipe usually holds, so over pipes the run ends only if output is read
  // while input is still being fed.
  std::string big(300000, 'k');
  RunResult r = RunProgram("/bin/cat", {}, "", {}, big);
  EXPECT_EQ(r.stdout_bytes, big);
  EXPECT_EQ(r.exit_code, 0);

  ProgramRun run;
  run.executable = "/usr/bin/env";
  run.environment = {{"KORLEX_PROBE", "one two"}};
  r = RunProgram(run);
  // The leading newline matches only when another line comes first, so the variable must join a
  // non-empty environment.
  EXPECT_NE(r.stdout_bytes.find("\nKORLEX_PROBE=one two\n"), std::string::npos);
  // Without stdin text, standard input is empty.
  r = RunProgram("/bin/cat", {});
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(RunProgramTest, ReportsSignalsAndStartFailures) {
  RunResult r = RunProgram("/bin/sh", {"-c", "kill -TERM $$"});
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_EQ(r.exit_code, -1);

  r = RunProgram("/nonexistent/program", {});
  EXPECT_NE(r.error, "");
  EXPECT_EQ(r.exit_code, 127);
}

// A child's end as one number: its exit code, 128 + a signal that ended
// it, -1 for one that did not end in time.
TEST(ExitCodeOfChildTest, TellsHowTheChildEnded) {
  EXPECT_EQ(ExitCodeOfChild([] { return 0; }, 30), 0);
  EXPECT_EQ(ExitCodeOfChild([] { return kChildSkipped; }, 30), kChildSkipped);
  EXPECT_EQ(ExitCodeOfChild(
                [] {
                  ::signal(SIGTERM, SIG_DFL);
                  ::raise(SIGTERM);
                  return 0;
                },
                30),
            128 + SIGTERM);
  EXPECT_EQ(ExitCodeOfChild(
                [] {
                  ::pause();
                  return 0;
                },
                0),
            -1);
}

}  // namespace
}  // namespace korlex::test
