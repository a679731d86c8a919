#include "dos/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "dos/exit_chain.h"
#include "dos/interrupt.h"
#include "dos/io_result.h"
#include "dos/startup.h"
#include "dos/temp_dir_for_test.h"
#include "dos/worker_thread.h"

namespace dos {
namespace {

TEST(Cp437Test, ControlBytesBecomeGlyphsAndNulABlank) {
  struct Case {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {std::string("\x00", 1), " "},
      {"\x01\x02\x03", "☺☻♥"},
      {"\x07\x08\x09\x0A\x0D", "•◘○◙♪"},
      {"\x1B[2J", "←[2J"},
      {"\x1F\x7F", "▼⌂"},
      {"Caf\x82", "Café"},
      {"\xB0\xC9\xCD\xBB", "░╔═╗"},
      {"\xE1\xF8\xFE\xFF", "ß°■\u00A0"},
      {"plain ASCII ~", "plain ASCII ~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
  }
}

TEST(Cp437Test, EveryTextIsTheFormsOfItsBytes) {
  // Texts of every length up to 100 made of long runs of printable ASCII
  // and, now and then, bytes that are not their own form; each converted
  // text is the forms of its bytes one after the other.
  std::string form[256];
  for (int b = 0; b < 256; ++b) {
    form[b] = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
  }
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = random() % 101;
    const unsigned odd_one_in = 1 + random() % 40;
    std::string text(length, ' ');
    std::string expected;
    for (char& c : text) {
      c = random() % odd_one_in == 0 ? static_cast<char>(random() % 256)
                                     : static_cast<char>(32 + random() % 95);
      expected += form[static_cast<unsigned char>(c)];
    }
    ASSERT_EQ(Cp437ToUtf8(text), expected) << round;
  }
}

TEST(Cp437Test, EveryByteRoundTripsExceptNul) {
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    std::string back;
    ASSERT_TRUE(Utf8ToCp437(Cp437ToUtf8(byte), &back)) << b;
    EXPECT_EQ(back, byte) << b;
  }
}

TEST(Cp437Test, Utf8ToCp437RefusesWhatItCannotConvert) {
  std::string out = "untouched";
  EXPECT_FALSE(Utf8ToCp437("\xC3", &out));  // cut short
  // Cut short inside a longer text (an argument cut to its first bytes):
  // the bytes past the cut are not read.
  EXPECT_FALSE(Utf8ToCp437(std::string_view("a\xC3\xA4", 2), &out));
  EXPECT_FALSE(Utf8ToCp437(std::string_view("\xE2\x94\x80", 2), &out));
  EXPECT_FALSE(Utf8ToCp437("\xC0\xAF", &out));          // overlong
  EXPECT_FALSE(Utf8ToCp437("\xE0\x81\x81", &out));      // overlong, 3 bytes
  EXPECT_FALSE(Utf8ToCp437("\xF0\x80\x81\x81", &out));  // overlong, 4 bytes
  EXPECT_FALSE(Utf8ToCp437("\xED\xA0\x80", &out));      // surrogate
  EXPECT_FALSE(Utf8ToCp437("\xFF", &out));
  EXPECT_FALSE(Utf8ToCp437("€", &out));  // no CP437 form
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(Utf8ToCp437("pässwörd", &out));
  EXPECT_EQ(out, "p\x84ssw\x94rd");
  EXPECT_TRUE(Utf8ToCp437("", &out));
  EXPECT_EQ(out, "");
}

// Points descriptor `fd` at a file for the life of the object.
class Redirect {
 public:
  Redirect(int fd, const std::string& path) : fd_(fd), saved_(::dup(fd)) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, fd_);
    ::close(file);
  }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

using ConsoleTest = TempDirTest;

TEST_F(ConsoleTest, StreamsKeepTheirOrderAndScreenIsUtf8) {
  MessageFlush();
  ScreenFlush();
  {
    // One open file description for both, as on a shared terminal.
    const int file =
        ::open(Path("both").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(file, 1);
    ::dup2(file, 2);
    ::close(file);
    MessageWriteLine("message one");
    ScreenWriteLine("screen \x01");
    ScreenWriteTerminalLine("typed \xC3\xA4");  // as it stands
    MessageWriteLine("message two");
    ScreenClear();  // not a terminal: nothing
    ScreenNormalAttribute();
    MessageFlush();
    ScreenFlush();
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
  }
  EXPECT_EQ(ReadFile("both"), "message one\nscreen ☺\ntyped ä\nmessage two\n");
}

TEST_F(ConsoleTest, EveryCharacterOfALongLineGetsItsOwnForm) {
  // Runs of printable ASCII longer than eight characters, broken by the
  // characters around them that are not their own form: controls, 127 and
  // the upper half.
  ScreenFlush();
  const int file =
      ::open(Path("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int saved_err = ::dup(2);
  ::dup2(file, 2);
  ::close(file);
  ScreenWriteLine(
      "ABCDEFGHIJ\x7f"
      "KLMNOPQRS\x1fTUVWXYZ !\x20~abcdefgh\xb0\xc9"
      "0123456789\x01");
  ScreenFlush();
  ::dup2(saved_err, 2);
  ::close(saved_err);
  EXPECT_EQ(ReadFile("screen"),
            "ABCDEFGHIJ\u2302KLMNOPQRS\u25bcTUVWXYZ !"
            " ~abcdefgh\u2591\u2554"
            "0123456789\u263a\n");
}

TEST_F(ConsoleTest, TerminalGetsClearAndNormalAttribute) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo terminal";
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ScreenFlush();
  const int saved_err = ::dup(2);
  ::dup2(slave, 2);
  ScreenClear();
  ScreenNormalAttribute();
  ::dup2(saved_err, 2);
  ::close(saved_err);
  // The two writes may arrive at the master side as separate reads.
  const std::string expected = "\x1b[H\x1b[2J\x1b[0m";
  std::string got;
  while (got.size() < expected.size()) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) break;
    char buf[64];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(slave);
  ::close(master);
  EXPECT_EQ(got, expected);
}

TEST_F(ConsoleTest, WriteFailuresAreIgnored) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP();
  MessageFlush();
  Redirect out(1, "/dev/full");
  MessageWriteLine("lost");
  MessageFlush();  // must not hang, crash or report
  EXPECT_EQ(IoResult(), 0) << "a failed write of a message left a result";
}

// A terminal that does not drain: descriptors 1 and 2 of a child are one
// pipe of one page that the test reads only when it chooses. The child holds
// one line of two pages, so its flush stores the first page and blocks; a
// signal then cuts the write short with the count it had stored, not with
// EINTR.
class BlockedScreenTest : public ::testing::Test {
 protected:
  static void SayChainRan() { (void)!::write(chain_end, "c", 1); }

  struct Child {
    // The stream that holds the line.
    void (*hold)(std::string_view) = ScreenWriteLine;
    // What the child does then.
    void (*body)() = nullptr;
    // Its exit procedure; the test learns that the chain ran.
    ExitProc at_exit = SayChainRan;
    // Whether Start waits for the child's write to fill the pipe.
    bool fills_pipe = true;
  };

  void TearDown() override {
    if (pid_ > 0) korlex::test::WaitForExit(pid_, 0, nullptr);
    for (int fd : {screen_, chain_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void Start(const Child& child) {
    MessageFlush();
    ScreenFlush();
    int screen[2], chain[2];
    ASSERT_EQ(::pipe(screen), 0);
    ASSERT_EQ(::pipe(chain), 0);
    ASSERT_GT(::fcntl(screen[1], F_SETPIPE_SZ, 4096), 0);
    capacity_ = static_cast<size_t>(::fcntl(screen[1], F_GETPIPE_SZ));
    for (size_t i = 0; i + 1 < 2 * capacity_; ++i)
      line_.push_back(static_cast<char>('a' + i % 23));
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::dup2(screen[1], 1);
      ::dup2(screen[1], 2);
      ::close(screen[1]);
      screen_reader = screen[0];
      ::close(chain[0]);
      chain_end = chain[1];
      for (int signal_number : {SIGINT, SIGTERM})
        ::signal(signal_number, SIG_DFL);
      StartPlatform();
      SetExitProcedure(child.at_exit);
      child.hold(line_);
      child.body();
      ::_exit(5);
    }
    ::close(screen[1]);
    ::close(chain[1]);
    screen_ = screen[0];
    chain_ = chain[0];
    if (!child.fills_pipe) return;
    ASSERT_TRUE(korlex::test::WaitUntilPipeIsFull(screen_, 30))
        << "the child never wrote";
  }

  // Everything the child wrote, up to the pipe's end.
  std::string Drain() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(screen_, buffer, sizeof buffer)) > 0)
      got.append(buffer, n);
    return got;
  }

  // Whether the child wrote exactly `want`, up to the pipe's end.
  ::testing::AssertionResult Wrote(const std::string& want) {
    const std::string got = Drain();
    if (got == want) return ::testing::AssertionSuccess();
    size_t same = 0;
    while (same < got.size() && same < want.size() && got[same] == want[same])
      ++same;
    return ::testing::AssertionFailure()
           << "wrote " << got.size() << " bytes, not " << want.size()
           << "; the first " << same << " as they should be";
  }

  // Whether the child is blocked in a write to descriptor `fd`, waiting up
  // to 30 s for it. A signal sent then cuts that write short; one sent
  // sooner might come between the child's last look at the signals and its
  // write (under valgrind, which holds signals back until the next system
  // call, it always does).
  bool BlockedInWriteTo(int fd) {
    for (int i = 0; i < 30000; ++i) {
      switch (korlex::test::InSystemCall(pid_, SYS_write, fd)) {
        case korlex::test::InCall::kYes:
          return true;
        case korlex::test::InCall::kNotShown:
          // Not shown here (a stricter ptrace scope): give the child time.
          ::usleep(200 * 1000);
          return true;
        case korlex::test::InCall::kNo:
          ::usleep(1000);
      }
    }
    return false;
  }

  // Whether the child's exit chain ran, waiting up to 30 s for it.
  bool ChainRan() {
    pollfd ready = {chain_, POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 30000) == 1 && ::read(chain_, &byte, 1) == 1;
  }

  // Waits for the child's end: true when a signal ended it.
  ::testing::AssertionResult EndedBy(int signal_number) {
    int status = 0;
    const bool ended = korlex::test::WaitForExit(pid_, 30, &status);
    pid_ = -1;
    if (!ended)
      return ::testing::AssertionFailure() << "still blocked after 30 s";
    if (WIFSIGNALED(status) && WTERMSIG(status) == signal_number) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "status " << status;
  }

  static inline int chain_end = -1;
  // The child's own copy of the pipe's reading end; it reads nothing.
  static inline int screen_reader = -1;

  pid_t pid_ = -1;
  int screen_ = -1;
  int chain_ = -1;
  size_t capacity_ = 0;
  std::string line_;
};

// A first signal during an ordinary flush ends the run although the write
// it cut short had stored part of its bytes; the end writes the rest, and
// no byte twice.
TEST_F(BlockedScreenTest, ASignalEndsTheRunAfterAPartWrite) {
  ASSERT_NO_FATAL_FAILURE(Start({.body = [] { ScreenFlush(); }}));
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  ASSERT_TRUE(ChainRan());
  EXPECT_TRUE(Wrote(line_ + "\n"));
  EXPECT_TRUE(EndedBy(SIGTERM));
}

// The run already ends by a signal and its flush blocks: a second signal
// gives the rest up, also when the write had stored part of its bytes.
TEST_F(BlockedScreenTest, ASecondSignalGivesTheEndsFlushUpAfterAPartWrite) {
  ASSERT_NO_FATAL_FAILURE(Start({.body = [] {
    ::raise(SIGTERM);
    PollInterrupt();
  }}));
  ASSERT_TRUE(ChainRan());
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  EXPECT_TRUE(EndedBy(SIGTERM));
  EXPECT_TRUE(Wrote(line_.substr(0, capacity_)));
}

// After a second signal no flush of the end writes again: the messages'
// flush that the first signal cut short goes on in the end and is given up
// at the second, and the screen line the end then holds is not written.
TEST_F(BlockedScreenTest, AfterASecondSignalNoFlushOfTheEndBlocks) {
  ASSERT_NO_FATAL_FAILURE(Start({.hold = MessageWriteLine,
                                 .body = [] { MessageFlush(); },
                                 .at_exit =
                                     [] {
                                       SayChainRan();
                                       ScreenWriteLine("end");
                                     }}));
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  ASSERT_TRUE(ChainRan());
  ASSERT_TRUE(BlockedInWriteTo(1));
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  EXPECT_TRUE(EndedBy(SIGTERM));
  EXPECT_TRUE(Wrote(line_.substr(0, capacity_)));
}

// The end stops the listing's writer thread while its screen write is
// blocked, breaking the write off with the signal the run ends by: that is
// no second signal. The writer keeps the bytes it did not write, and the
// end writes them once the device drains.
TEST_F(BlockedScreenTest, StoppingABlockedWriterKeepsItsBytesForTheEnd) {
  ASSERT_NO_FATAL_FAILURE(Start({.body = [] {
    static std::thread writer;
    SetWorkerStop([] {
      BreakOffWorker(writer.native_handle());
      writer.join();
    });
    writer = std::thread([] {
      MarkWorkerThread();
      ScreenFlush();
    });
    korlex::test::WaitUntilPipeIsFull(screen_reader, 30);
    ::raise(SIGTERM);
    PollInterrupt();
  }}));
  ASSERT_TRUE(ChainRan());
  EXPECT_TRUE(Wrote(line_ + "\n"));
  EXPECT_TRUE(EndedBy(SIGTERM));
}

// Two signals before the end begins (the second a moment after the first):
// the end writes nothing of what is held.
TEST_F(BlockedScreenTest, TwoSignalsBeforeTheEndLeaveItNothingToWrite) {
  ASSERT_NO_FATAL_FAILURE(Start({.body =
                                     [] {
                                       ::raise(SIGTERM);
                                       ::raise(SIGINT);
                                       PollInterrupt();
                                     },
                                 .fills_pipe = false}));
  EXPECT_TRUE(EndedBy(SIGTERM));
  EXPECT_TRUE(ChainRan());
  EXPECT_TRUE(Wrote(""));
}

// Once a signal is noted, the listing's writer writes no more screen lines
// (on the main thread the poll of the same write ends the run): they would
// only pile up in a buffer that its flush no longer empties.
TEST(ScreenDeathTest, AWriterWritesNoLineOnceASignalIsNoted) {
  EXPECT_EXIT(
      {
        for (int signal_number : {SIGINT, SIGTERM})
          ::signal(signal_number, SIG_DFL);
        StartPlatform();
        ScreenWriteLine("before");
        ::raise(SIGTERM);
        std::thread writer([] {
          MarkWorkerThread();
          ScreenWriteLine("after");
        });
        writer.join();
        PollInterrupt();
        ::_exit(5);
      },
      ::testing::KilledBySignal(SIGTERM), "^before\n$");
}

}  // namespace
}  // namespace dos
