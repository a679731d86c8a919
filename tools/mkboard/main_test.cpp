// The mkboard command: what it leaves in DIR when a board is refused or
// written, and its answers to descriptions and options it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using korlex::test::ReadFileBytes;
using korlex::test::RunProgram;
using korlex::test::RunResult;
using korlex::test::TempDir;
using korlex::test::WriteFileBytes;

// A description of `count` entries in two areas: 511 and more make a tree
// of more than 8 levels at one item a page.
std::string Description(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::to_string(1 + i % 2) + "\tF" + std::to_string(i) +
            ".ZIP\t100\t2020-01-02\t3\t\tfile " + std::to_string(i) + "\n";
  }
  return text;
}

struct Folder {
  TempDir temp;
  std::string board = temp.File("board");
  std::string entries = temp.File("entries.tsv");
  std::string areas = temp.File("areas.txt");
  Folder() {
    EXPECT_TRUE(WriteFileBytes(entries, Description(600)));
    EXPECT_TRUE(WriteFileBytes(areas, "Utilities\nGames\n"));
  }
  RunResult Make(std::vector<std::string> options = {}) const {
    std::vector<std::string> args = {board, entries, areas, "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    return RunProgram(MKBOARD_BINARY, args);
  }
  // Every file of the board folder with its bytes.
  std::vector<std::pair<std::string, std::string>> Files() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& item : fs::directory_iterator(board)) {
      files.emplace_back(item.path().filename().string(),
                         ReadFileBytes(item.path().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

// A board that is refused, or whose writing fails, leaves the board that
// was there as it was: its files take their names only once all are whole.
TEST(MkboardCommand, ARefusedBoardLeavesTheFolderAsItWas) {
  Folder folder;
  ASSERT_EQ(folder.Make().exit_code, 0);
  const auto before = folder.Files();
  ASSERT_EQ(before.size(), 3u);

  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--max-items", "1"},
       "mkboard: index 1: tree of 10 levels (at most 8)\n"},
      {{"--free-pages", "300000"},
       "mkboard: index 1: the index file would pass 2 GiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const RunResult run = folder.Make(c.options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stderr_bytes, c.message);
    EXPECT_EQ(folder.Files(), before);
  }
}

// A journal beside the board belongs to the board replaced: the new board
// goes without it, so that it is not replayed into the new files, also
// when the base name holds a folder.
TEST(MkboardCommand, AnOldJournalGoesWithTheOldBoard) {
  Folder folder;
  ASSERT_EQ(folder.Make().exit_code, 0);
  ASSERT_TRUE(WriteFileBytes(folder.board + "/ALLFILES.DIA", "pending"));
  ASSERT_TRUE(WriteFileBytes(folder.board + "/allfiles.Dia", "pending"));
  ASSERT_EQ(folder.Make({"--indexes", "0"}).exit_code, 0);
  const auto files = folder.Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "ALLFILES.DAT");
  EXPECT_EQ(files[1].first, "FILEAREA.DAT");

  fs::create_directory(folder.board + "/sub");
  ASSERT_TRUE(WriteFileBytes(folder.board + "/sub/MY.DIA", "pending"));
  ASSERT_EQ(folder.Make({"--base", "sub/MY"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(folder.board + "/sub/MY.DAT"));
  EXPECT_FALSE(fs::exists(folder.board + "/sub/MY.DIA"));
}

// The new files keep the permission bits of those they replace, and a
// failure tells the name the file was to have.
TEST(MkboardCommand, TheNewFilesTakeTheOldFilesPlaces) {
  Folder folder;
  ASSERT_EQ(folder.Make().exit_code, 0);
  const std::string data = folder.board + "/ALLFILES.DAT";
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(folder.Make({"--record-length", "200"}).exit_code, 0);
  EXPECT_EQ(fs::status(data).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::file_size(data), 601u * 200);

  const auto before = folder.Files();
  fs::create_directory(folder.board + "/ALLFILES.mkboard-new.DAT");
  ASSERT_TRUE(WriteFileBytes(folder.board + "/ALLFILES.mkboard-new.DAT/x", ""));
  const RunResult run = folder.Make();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.stderr_bytes.find(data + ":"), std::string::npos)
      << run.stderr_bytes;
  EXPECT_EQ(run.stderr_bytes.find("mkboard-new"), std::string::npos)
      << run.stderr_bytes;
  fs::remove_all(folder.board + "/ALLFILES.mkboard-new.DAT");
  EXPECT_EQ(folder.Files(), before);
}

TEST(MkboardCommand, WhatItCannotUseEndsWithItsMessage) {
  Folder folder;
  const std::string folder_as_file = folder.temp.path();
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{folder.board, folder_as_file, folder.areas},
       "mkboard: " + folder_as_file + ": cannot read " + folder_as_file +
           ": a folder"},
      {{folder.board, folder.entries, folder_as_file},
       "mkboard: cannot read " + folder_as_file + ": a folder"},
      {{folder.board, folder.entries, folder.areas, "--bogus"},
       "mkboard: unknown option --bogus"},
      {{folder.board, folder.entries, folder.areas, "--base", ""},
       "mkboard: bad value for --base: "},
      {{folder.board, folder.entries, folder.areas, "--area-file", ""},
       "mkboard: bad value for --area-file: "},
      {{"--generate", "13421772", folder.board},
       "mkboard: --generate 13421772: too many records for a data file of "
       "record length 160"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunProgram(MKBOARD_BINARY, c.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stderr_bytes.substr(0, run.stderr_bytes.find('\n')),
              c.first_line);
    EXPECT_FALSE(fs::exists(folder.board + "/ALLFILES.DAT"));
  }
}

}  // namespace
