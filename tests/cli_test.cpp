// End-to-end tests of the command line: the built korlex binary is run in an
// empty temporary directory and its exact output and exit code are checked.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_support.h"

namespace korlex::test {
namespace {

const char* const kUsage =
    "KORLEX [f1 [[f2] [f3]]] [/A] [/Fn] [/An] [/Dn] [/Pw] [/Fn] [/V] [/Hf] "
    "[/On]\n"
    "\n"
    "   f1       - [d:\\path\\[f1]]                           (ALLFILES.DAT) \n"
    "   f2       - [d:\\path\\[f2]]                           (FILES.BBS) \n"
    "   f3       - [d:\\path\\[f3]]                           (FILEAREA.DAT) \n"
    "   /An      - Age of files: n = 0 to +-999 days        (Default = /A0\n"
    "   /Fn      - Date format : n = 1 dd-mm-yy, n = 2 mm-dd-yy (Default = "
    "/D1)\n"
    "   /Dn      - Times Downloaded n = 0 to +-999          (Default = /D1:0\n"
    "   /Pw      - Password    : w = password               (Default = None\n"
    "   /S       - Files with passwords\n"
    "   /Ln      - Format      : n = 1 to 2                 (Default = /L1)\n"
    "   /V       - Verbose                                  (Default = /V)\n"
    "   /Hf      - Heading     : [d:\\path\\[f]]              (Default = None\n"
    "   /On      - Order       : n = 1 to 2                 (Default = /O1)\n"
    "\n";

const char* const kBanner =
    "KORLEX version 2.0\n"
    "File listing generator for bulletin-board file databases\n"
    "Lists the downloadable files of each file area in a plain-text file\n";

class CliTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) {
    RunResult r = RunProgram(KORLEX_BINARY, args, dir_.path(),
                             {{"SOURCE_DATE_EPOCH", "690249599"}});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.term_signal, 0);
    return r;
  }
  // Nothing is opened before the command line has been read.
  void ExpectNothingWritten() {
    EXPECT_FALSE(FileExists(dir_.File("FILES.BBS")));
    EXPECT_FALSE(FileExists(dir_.File("ALLFILES.DIA")));
  }

  TempDir dir_;
};

TEST_F(CliTest, QuestionMarkShowsBannerAndUsageOnTheScreen) {
  RunResult r = Run({"/?"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stdout_bytes, "");
  // Standard error is no terminal here, so the screen is not cleared.
  EXPECT_EQ(r.stderr_bytes, std::string(kBanner) + "\n\n" + kUsage);
  ExpectNothingWritten();
}

// On a terminal the help text is shown on a cleared screen, and the
// normal text attribute is restored at the end.
TEST_F(CliTest, QuestionMarkClearsATerminal) {
  ProgramRun run;
  run.executable = KORLEX_BINARY;
  run.args = {"/?"};
  run.working_directory = dir_.path();
  run.stderr_to = ProgramRun::ErrorStream::kTerminal;
  const RunResult r = RunProgram(run);
  if (r.error == "no pseudo terminal") GTEST_SKIP() << "no terminal";
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, "\x1b[H\x1b[2J" + std::string(kBanner) + "\n\n" +
                                kUsage + "\x1b[0m");
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_bytes, std::string(kBanner) + "\n\n" + kUsage);
  EXPECT_EQ(r.stderr_bytes, "");

  r = Run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_bytes, "KORLEX 2.0\n");
  EXPECT_EQ(r.stderr_bytes, "");
  ExpectNothingWritten();
}

TEST_F(CliTest, BadCommandLinesEndWithTheUsageText) {
  const std::string path_after_switch = dir_.File("ALLFILES");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"a", "b", "c", "d"}, "To many files"},
      {{"/V", "bare"}, "Invalid parameter : bare"},
      {{"/V", path_after_switch}, "Invalid parameter : " + path_after_switch},
      {{"/Q"}, "Invalid parameter : /Q"},
      {{"/L3"}, "Invalid parameter : /L3"},
      {{"/F"}, "Invalid parameter : /F"},
      {{"/A7x"}, "Invalid parameter : /A7x"},
      {{"/V", "/?"}, "Invalid parameter : /?"},
      {{"/?x"}, "Invalid parameter : /?x"},
      {{"db", "/?"}, "Invalid parameter : /?"},
      {{"/V", "/L1", "/O3", "/X"}, "Invalid parameter : /O3"},
      {{"/V", "--help"}, "Invalid parameter : --help"},
      // Shown as typed: UTF-8 passes unchanged, control bytes become glyphs.
      {{"/Q\xC3\xA4"}, "Invalid parameter : /Q\xC3\xA4"},
      {{"/Q\x1b[2J"}, "Invalid parameter : /Q\xE2\x86\x90[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, c.message + "\n\n" + kUsage);
  }
  ExpectNothingWritten();
}

TEST_F(CliTest, HelpSwitchesCountOnlyInFirstPlace) {
  // Anywhere but first, "--version" is a file argument like any other.
  RunResult r = Run({"a", "b", "c", "--version"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, std::string("To many files\n\n") + kUsage);
  ExpectNothingWritten();
}

}  // namespace
}  // namespace korlex::test
