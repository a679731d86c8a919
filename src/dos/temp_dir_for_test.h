#ifndef KORLEX_DOS_TEMP_DIR_FOR_TEST_H_
#define KORLEX_DOS_TEMP_DIR_FOR_TEST_H_

// A fresh directory for one test, removed with everything in it afterwards.
// Only the platform layer's own tests include this.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace dos {

class TempDirTest : public ::testing::Test {
 protected:
  const std::string& dir() const { return temp_.path(); }
  // The path of `name` inside the directory.
  std::string Path(const std::string& name) const { return temp_.File(name); }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    korlex::test::WriteFileBytes(Path(name), bytes);
  }
  std::string ReadFile(const std::string& name) const {
    return korlex::test::ReadFileBytes(Path(name));
  }
  bool FileExists(const std::string& name) const {
    return korlex::test::FileExists(Path(name));
  }

 private:
  korlex::test::TempDir temp_;
};

}  // namespace dos

#endif  // KORLEX_DOS_TEMP_DIR_FOR_TEST_H_
