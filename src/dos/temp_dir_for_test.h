#ifndef KORLEX_DOS_TEMP_DIR_FOR_TEST_H_
#define KORLEX_DOS_TEMP_DIR_FOR_TEST_H_

// A fresh directory for one test, removed with everything in it afterwards.
// Only the platform layer's own tests include this.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace dos {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korlex-dos-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The path of `name` inside the directory.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << bytes;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool FileExists(const std::string& name) const {
    return std::filesystem::exists(Path(name));
  }

  std::string dir_;
};

}  // namespace dos

#endif  // KORLEX_DOS_TEMP_DIR_FOR_TEST_H_
