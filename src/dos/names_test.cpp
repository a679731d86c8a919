#include "dos/names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dos/temp_dir_for_test.h"

namespace dos {
namespace {

using NamesTest = TempDirTest;

TEST_F(NamesTest, BackslashesBecomeSlashes) {
  std::filesystem::create_directory(Path("bbs"));
  EXPECT_EQ(ResolvePath(dir() + "\\bbs\\new.dat"), Path("bbs/new.dat"));
}

TEST_F(NamesTest, ExactNameWins) {
  WriteFile("FILES.BBS", "a");
  WriteFile("files.bbs", "b");
  EXPECT_EQ(ResolvePath(Path("files.bbs")), Path("files.bbs"));
  EXPECT_EQ(ResolvePath(Path("FILES.BBS")), Path("FILES.BBS"));
}

TEST_F(NamesTest, CaseInsensitiveMatchTakesFirstInByteOrder) {
  WriteFile("files.bbs", "b");
  WriteFile("Files.Bbs", "c");
  // "Files.Bbs" < "files.bbs" in byte order.
  EXPECT_EQ(ResolvePath(Path("FILES.BBS")), Path("Files.Bbs"));
}

// Only a whole name matches ignoring case: a name that is the beginning or
// the end of the wanted one is another file.
TEST_F(NamesTest, APartOfTheNameIsNoMatch) {
  WriteFile("files", "keep");
  WriteFile("xfiles.bbs", "keep");
  WriteFile("files.bbs.old", "keep");
  EXPECT_EQ(ResolvePath(Path("FILES.BBS")), Path("FILES.BBS"));
}

// A name that is there under its exact spelling is used even when it is a
// symbolic link to nothing (a new file is created through it).
TEST_F(NamesTest, ADanglingLinkOfTheExactNameWins) {
  WriteFile("FILES.BBS", "old");
  std::filesystem::create_symlink("new.bbs", Path("files.bbs"));
  EXPECT_EQ(ResolvePath(Path("files.bbs")), Path("files.bbs"));
}

TEST_F(NamesTest, EveryComponentIsLookedUp) {
  std::filesystem::create_directories(Path("Board/Data"));
  WriteFile("Board/Data/allfiles.dat", "");
  EXPECT_EQ(ResolvePath(dir() + "\\BOARD\\DATA\\ALLFILES.DAT"),
            Path("Board/Data/allfiles.dat"));
}

TEST_F(NamesTest, MissingComponentIsKeptAsTyped) {
  std::filesystem::create_directory(Path("out"));
  EXPECT_EQ(ResolvePath(Path("OUT/New.Lst")), Path("out/New.Lst"));
  EXPECT_EQ(ResolvePath(Path("NOPE/Sub/X")), Path("NOPE/Sub/X"));
}

TEST_F(NamesTest, DrivePrefixAndBlanksAreKept) {
  EXPECT_EQ(ResolvePath("C:\\BBS\\ALL FILES"), "C:/BBS/ALL FILES");
}

TEST_F(NamesTest, LongPathsAreNeverCut) {
  const std::string name(200, 'N');
  EXPECT_EQ(ResolvePath(Path(name)), Path(name));
}

TEST_F(NamesTest, IdentifyFileSeesTheSameFileUnderAnotherCase) {
  WriteFile("allfiles.dat", "x");
  WriteFile("other", "y");
  const auto a = IdentifyFile(Path("ALLFILES.DAT"));
  const auto b = IdentifyFile(Path("allfiles.dat"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *IdentifyFile(Path("other")));
  EXPECT_FALSE(IdentifyFile(Path("missing")).has_value());
}

TEST_F(NamesTest, DirectoryOfPathExists) {
  EXPECT_TRUE(DirectoryOfPathExists(Path("missing")));
  EXPECT_FALSE(DirectoryOfPathExists(Path("missing/x")));
  EXPECT_TRUE(DirectoryOfPathExists("relative-name"));
  EXPECT_TRUE(DirectoryOfPathExists("/x"));
}

}  // namespace
}  // namespace dos
