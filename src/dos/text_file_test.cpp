#include "dos/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "dos/critical_error.h"
#include "dos/io_result.h"
#include "dos/temp_dir_for_test.h"

namespace dos {
namespace {

class TextFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    IoResult();
    ClearDriveNotReady();
  }
  void TearDown() override {
    IoResult();
    TempDirTest::TearDown();
  }

  std::vector<std::string> ReadAll(const std::string& bytes, size_t max = 255) {
    WriteFile("in.txt", bytes);
    TextFile file;
    file.Reset(Path("in.txt"));
    std::vector<std::string> lines;
    while (!file.Eof()) lines.push_back(file.ReadLine(max));
    file.Close();
    EXPECT_EQ(IoResult(), 0);
    return lines;
  }
};

TEST_F(TextFileTest, WritesLinesWithCrLf) {
  TextFile file;
  file.Rewrite(Path("OUT.BBS"));
  file.WriteLine("first");
  file.Write("par");
  file.Write("tial");
  file.WriteLine("");
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(ReadFile("OUT.BBS"), "first\r\npartial\r\n");
}

TEST_F(TextFileTest, ALineMadeInPlaceIsWrittenAsWriteLineWritesIt) {
  TextFile file;
  EXPECT_EQ(file.LineRoom(10), nullptr);  // not open
  file.Rewrite(Path("OUT.BBS"));
  file.WriteLine("first");
  char* room = file.LineRoom(10);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "in placeXX", 10);  // bytes past the line's end too
  file.EndLine(8);
  // A buffer too full for the room asked: the line goes through WriteLine.
  EXPECT_EQ(file.LineRoom(TextFile::kWriteBufferSize), nullptr);
  file.WriteLine("last");
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("OUT.BBS"), "first\r\nin place\r\nlast\r\n");
  // Not for a file open for reading, nor while a code is pending.
  file.Reset(Path("OUT.BBS"));
  EXPECT_EQ(file.LineRoom(10), nullptr);
  file.Close();
  file.Rewrite(Path("OUT.BBS"));
  SetIoResult(101);
  EXPECT_EQ(file.LineRoom(10), nullptr);
  IoResult();
  file.Close();
}

TEST_F(TextFileTest, RewriteTruncatesAnExistingFileFoundIgnoringCase) {
  WriteFile("files.bbs", "old old old");
  TextFile file;
  file.Rewrite(Path("FILES.BBS"));
  file.WriteLine("new");
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("files.bbs"), "new\r\n");
  EXPECT_FALSE(FileExists("FILES.BBS"));
}

TEST_F(TextFileTest, LargeOutputSurvivesBufferBoundaries) {
  TextFile file;
  file.Rewrite(Path("big"));
  std::string expected;
  const std::string line(997, 'x');
  for (int i = 0; i < 600; ++i) {
    file.WriteLine(line);
    expected += line + "\r\n";
  }
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("big"), expected);
}

TEST_F(TextFileTest, LineEndsAndTextEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nlast", {"a", "last"}},
      {"\n\r\n\nx", {"", "", "", "x"}},
      {"one\r\ntwo\x1Ahidden\r\n", {"one", "two"}},
      {"\x1A"
       "after",
       {}},
      {"lone\rcr\n", {"lone\rcr"}},
      {"a\r", {"a\r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << "bytes: " << c.bytes;
  }
}

TEST_F(TextFileTest, LongLineKeepsFirstCharsAndSkipsTheRest) {
  const std::string longline(100000, 'L');
  EXPECT_EQ(ReadAll("abcdefgh\r\nxy\r\n", 3),
            (std::vector<std::string>{"abc", "xy"}));
  const auto lines = ReadAll(longline + "\r\nend", 255);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'L'));
  EXPECT_EQ(lines[1], "end");
}

// Line ends and the text's end where the read buffer ends: a CR LF split
// over two reads, a lone CR or a Ctrl-Z as the last byte of a read, a
// line longer than a read kept only in part.
TEST_F(TextFileTest, LinesAcrossTheReadBuffersEdge) {
  const size_t edge = TextFile::kReadBufferSize;
  const std::string fill(edge - 1, 'f');
  struct Case {
    std::string bytes;
    size_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {fill + "\r\nnext", edge, {fill, "next"}},
      {fill + "\rx\n", edge + 1, {fill + "\rx"}},
      {fill + "\r", edge, {fill + "\r"}},
      {fill + "\x1A" + "hidden", edge, {fill}},
      {fill + "a\x1A", edge + 1, {fill + "a"}},
      {fill + fill + "\nend", 5, {"fffff", "end"}},
      {"ab\rcd" + fill + "\n", 4, {"ab\rc"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, c.max), c.lines)
        << "bytes: " << c.bytes.size() << ", max " << c.max;
  }
}

// The layer reads no position past 2 GiB less a byte: a text still going
// on there (a device that never ends, a longer file) is a failed read, not
// an end that would look like the whole text.
TEST_F(TextFileTest, ATextThatGoesOnPast2GiBIsAFailedRead) {
  if (korlex::test::UnderValgrind())
    GTEST_SKIP() << "2 GiB read under valgrind";
  TextFile file;
  file.Reset("/dev/zero");
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(file.ReadLine(80), std::string(80, '\0'));
  EXPECT_EQ(IoResult(), kIoReadError);
  file.Close();
}

TEST_F(TextFileTest, OpenFailuresGiveDosCodes) {
  TextFile file;
  file.Reset(Path("missing"));
  EXPECT_EQ(IoResult(), kFileNotFound);
  file.Reset(Path("nodir/missing"));
  EXPECT_EQ(IoResult(), kPathNotFound);
  std::filesystem::create_directory(Path("dir"));
  file.Reset(Path("dir"));
  EXPECT_EQ(IoResult(), kAccessDenied);
  file.Rewrite(Path("dir"));
  EXPECT_EQ(IoResult(), kAccessDenied);
  EXPECT_FALSE(file.is_open());
}

TEST_F(TextFileTest, PendingCodeMakesEveryOperationDoNothing) {
  TextFile file;
  file.Rewrite(Path("out"));
  file.WriteLine("kept");
  file.Flush();
  // A failed open records its code; later operations do nothing...
  TextFile other;
  other.Reset(Path("missing"));
  file.WriteLine("dropped");
  file.Flush();
  other.Reset(Path("out"));  // would succeed, but a code is pending
  EXPECT_FALSE(other.is_open());
  // ...and the first code is the one that is read.
  SetIoResult(kIoWriteError);
  EXPECT_EQ(IoResult(), kFileNotFound);
  EXPECT_EQ(IoResult(), 0);
  file.WriteLine("after");
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("out"), "kept\r\nafter\r\n");
}

TEST_F(TextFileTest, CloseWhilePendingStillGivesTheDescriptorBack) {
  TextFile file;
  file.Rewrite(Path("out"));
  SetIoResult(kIoWriteError);
  file.Close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(IoResult(), kIoWriteError);
}

TEST_F(TextFileTest, OperationsOnAClosedFileGive103) {
  TextFile file;
  file.WriteLine("x");
  EXPECT_EQ(IoResult(), kIoFileNotOpen);
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(IoResult(), kIoFileNotOpen);
  file.Close();
  EXPECT_EQ(IoResult(), kIoFileNotOpen);
}

TEST_F(TextFileTest, FullDiskIsAWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  TextFile file;
  file.Rewrite("/dev/full");
  ASSERT_EQ(IoResult(), 0);
  file.WriteLine("x");
  file.Close();
  EXPECT_EQ(IoResult(), kIoWriteError);
  EXPECT_FALSE(file.is_open());
}

class RecordFileTest : public TextFileTest {};

TEST_F(RecordFileTest, ReadsFixedRecordsAndFailsOnAShortLastOne) {
  WriteFile("AREA.DAT", "abcdefg");
  RecordFile file;
  file.Reset(Path("area.dat"), 3);
  ASSERT_EQ(IoResult(), 0);
  char rec[3];
  std::vector<std::string> got;
  while (!file.Eof()) {
    if (!file.Read(rec)) break;
    got.emplace_back(rec, 3);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(std::string(rec, 3), std::string("g\0\0", 3));
  EXPECT_EQ(IoResult(), kIoReadError);
  file.Close();
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(RecordFileTest, ExactFileAndMissingFile) {
  WriteFile("a", "abcdef");
  RecordFile file;
  file.Reset(Path("a"), 3);
  int n = 0;
  char rec[3];
  while (!file.Eof() && file.Read(rec)) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(IoResult(), 0);
  file.Close();
  file.Reset(Path("missing"), 3);
  EXPECT_EQ(IoResult(), kFileNotFound);
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(IoResult(), kIoFileNotOpen);
}

// A pipe gives no length: its records are read in order until it ends, and
// a short last one fails as in a file.
TEST_F(RecordFileTest, PipesAreReadUntilTheyEnd) {
  for (const std::string& bytes :
       {std::string("abcdef"), std::string("abcdefg")}) {
    SCOPED_TRACE(bytes);
    const std::string fifo = Path("fifo" + std::to_string(bytes.size()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    RecordFile file;
    file.Reset(fifo, 3);
    ::close(writer);  // the bytes stay for the reader; then the pipe ends
    ASSERT_EQ(IoResult(), 0);
    char rec[3];
    std::vector<std::string> got;
    while (!file.Eof() && file.Read(rec)) got.emplace_back(rec, 3);
    EXPECT_EQ(got, (std::vector<std::string>{"abc", "def"}));
    EXPECT_EQ(IoResult(), bytes.size() == 6 ? 0 : kIoReadError);
    file.Close();
    IoResult();
  }
  WriteFile("empty", "");
  RecordFile file;
  file.Reset(Path("empty"), 3);
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(IoResult(), 0);
}

}  // namespace
}  // namespace dos
