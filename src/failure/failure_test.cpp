/*
 * Checks the failure messages by their text, and the lock check by setting the engine's global
 * error state and capturing standard output.
 */
#include "failure/failure.h"

#include <string>

#include "gtest/gtest.h"
#include "isam/isam.h"

namespace korlex {
namespace {

TEST(IoErrorMessagesTest, TableCodesGiveOneMessage) {
  struct Case {
    uint16_t code;
    const char* want;
  } cases[] = {
      {2, "ERROR:2 - Cannot find database file or invalid filename ..."},
      {3, "ERROR:3 - Invalid path specified or Drive not ready ..."},
      {4, "ERROR:4 - To many files open - Check Files setting in config.sys"},
      {5,
       "ERROR:5 - File access denied - Directory is full or file is read "
       "only ..."},
      {100, "ERROR:100 - Disk read error ..."},
      {101, "ERROR:101 - Disk write error or Disk full ..."},
      {150, "ERROR:150 - Drive write protected ..."},
      {152, "ERROR:152 - Drive not ready ..."},
      {176, "ERROR:176 - Disk Drive Full ..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IoErrorMessages(c.code), std::vector<std::string>{c.want});
  }
}

TEST(IoErrorMessagesTest, OtherCodesGiveThreeMessages) {
  // 0 and 65535 are the ends of the 16-bit range; 1, 6 and 103 lie just outside the table's runs
  // of codes.
  for (uint16_t code : {0, 1, 6, 103, 65535}) {
    std::vector<std::string> m = IoErrorMessages(code);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], "G'Day mate, who knows what caused the error!   ERROR: " +
                        std::to_string(code));
    EXPECT_EQ(m[1],
              "This program has been stressed out. If this problem persists");
    EXPECT_NE(m[2].find("system operator"), std::string::npos);
  }
}

TEST(CheckFileLockTest, OnlyLockConflictsAbort) {
  struct Case {
    int16_t error;
    bool conflict;
  } cases[] = {{0, false},    {10110, true},  {10330, true},
               {9903, false}, {10001, false}, {10010, false}};
  // The order matters: 9903 follows two conflicts, so its false answer also shows that
  // LockConflict() is overwritten by each check and does not stay set.
  for (const Case& c : cases) {
    isam::IsamError = c.error;
    isam::IsamOk = c.error == 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckFileLock(), c.conflict) << c.error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(LockConflict(), c.conflict);
    // ShowMessage flushes before it returns, so its text is already in the capture: an empty line,
    // the message, an empty line.
    EXPECT_EQ(out,
              c.conflict ? "\nA file lock prevents access - Aborted\n\n" : "");
  }
  // The engine's error state is global and the last case leaves 10010 in it; without this reset,
  // later tests in the process would start with a failed engine call.
  isam::IsamError = 0;
  isam::IsamOk = true;
}

}  // namespace
}  // namespace korlex
