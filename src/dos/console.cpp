#include "dos/console.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "dos/exit_chain.h"
#include "dos/interrupt.h"
#include "dos/worker_thread.h"

namespace dos {
namespace {

// Unicode code points of the characters CP437 draws for bytes 0 to 255 as
// the screen shows them (0 as a blank, the control bytes as their glyphs).
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The UTF-8 form of each byte's character: up to three bytes and their
// count, made once from the table above.
struct Utf8Form {
  char bytes[3];
  uint8_t length;
};
struct Utf8Table {
  Utf8Form forms[256];
};
constexpr Utf8Table MakeUtf8Table() {
  Utf8Table table{};
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = kCp437[b];
    Utf8Form& f = table.forms[b];
    if (cp < 0x80) {
      f.bytes[0] = static_cast<char>(cp);
      f.length = 1;
    } else if (cp < 0x800) {
      f.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      f.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      f.length = 2;
    } else {
      f.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      f.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      f.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      f.length = 3;
    }
  }
  return table;
}
constexpr Utf8Table kUtf8 = MakeUtf8Table();

constexpr bool PrintableAsciiIsItself() {
  for (int b = 32; b < 127; ++b) {
    const Utf8Form& f = kUtf8.forms[b];
    if (f.length != 1 || f.bytes[0] != static_cast<char>(b)) return false;
  }
  return true;
}
static_assert(PrintableAsciiIsItself());

// Puts the UTF-8 form of the `n` CP437 bytes at `in` at `p` and gives its
// end. The room at p holds 3 * n + kConvertSlack bytes: stores may reach past
// the end of the form, never past that room; nothing past in + n is read.
constexpr size_t kConvertSlack = 16;
[[gnu::always_inline]] inline char* ConvertCp437(const char* in, size_t n,
                                                 char* p) {
  const char* const end = in + n;
  // Each form is stored as four bytes (the last one spare) and the end moved
  // on by its length.
  auto put_form = [&p](char byte) {
    const Utf8Form& f = kUtf8.forms[static_cast<unsigned char>(byte)];
    std::memcpy(p, &f, 4);
    p += f.length;
  };
#if defined(__SSE2__)
  // Printable ASCII (32 to 126) is its own form. Sixteen bytes are copied at
  // once and the end moved on past those of them that are printable ASCII
  // from the first; the byte that ends that run gets its form.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i thirty_two = _mm_set1_epi8(32);
  auto printable = [&](__m128i v) {
    // Plus one, as signed bytes, 32 to 126 are those above 32: 127 wraps
    // round to -128, the upper half and 255 become -127 to 0.
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(v, one), thirty_two)));
  };
  if (n >= 16) {
    const char* const last = end - 16;  // the last start of sixteen bytes
    // Most lines are printable ASCII from end to end: they are copied
    // sixteen bytes at a time (the last sixteen overlapping those before)
    // and checked as they go; any other line is done again below. A byte
    // is printable ASCII when, less 32 (wrapping round), it is below 95:
    // the largest of those values of the line tells.
    {
      __m128i largest = _mm_setzero_si128();
      const char* from = in;
      char* to = p;
      for (; from < last; from += 16, to += 16) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
        largest = _mm_max_epu8(largest, _mm_sub_epi8(v, thirty_two));
      }
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), v);
      largest = _mm_max_epu8(largest, _mm_sub_epi8(v, thirty_two));
      const __m128i over = _mm_subs_epu8(largest, _mm_set1_epi8(94));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) ==
          0xFFFF) {
        return p + n;
      }
    }
    while (in <= last) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      const unsigned mask = printable(v);
      if (mask == 0xFFFF) {
        in += 16;
        p += 16;
        continue;
      }
      const unsigned run = static_cast<unsigned>(__builtin_ctz(~mask));
      in += run;
      p += run;
      put_form(*in++);
    }
    const size_t rest = static_cast<size_t>(end - in);
    if (rest > 0) {
      // When the last sixteen bytes are all printable ASCII, the form of
      // those before the rest already ends at p, byte for byte the same:
      // they are stored again with the rest.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
      if (printable(v) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + rest - 16), v);
        return p + rest;
      }
    }
  }
#else
  // Eight characters at a time when they are all printable ASCII (32 to
  // 126), each its own UTF-8 form. In a byte below 128, adding 0x60 sets
  // the high bit exactly when it is 32 or more, adding 1 when it is 127.
  constexpr uint64_t kHigh = 0x8080808080808080u;
  while (end - in >= 8) {
    uint64_t eight;
    std::memcpy(&eight, in, 8);
    if ((eight & kHigh) == 0 &&
        ((eight + 0x6060606060606060u) & kHigh) == kHigh &&
        ((eight + 0x0101010101010101u) & kHigh) == 0) {
      std::memcpy(p, in, 8);
      in += 8;
      p += 8;
      continue;
    }
    put_form(*in++);
  }
#endif
  while (in < end) put_form(*in++);
  return p;
}

// Flushed when it grows past this, and whenever the other stream is written,
// so that messages and screen text keep their order on a shared terminal.
constexpr size_t kFlushThreshold = 64 * 1024;

// The bytes held for one standard stream. The buffer only grows; bytes are
// put straight into its room. The listing's writer thread fills the screen's
// stream at every line of /V (see kCacheLineBytes).
class alignas(kCacheLineBytes) Stream {
 public:
  explicit constexpr Stream(int fd) : fd_(fd) {}

  bool empty() const { return used_ == 0; }
  size_t size() const { return used_; }
  // Room for `n` more bytes, valid until the next call; Commit(end) then
  // takes the bytes up to `end`.
  char* Room(size_t n) {
    if (capacity_ - used_ < n) Grow(n);
    return bytes_.get() + used_;
  }
  void Commit(const char* end) {
    used_ = static_cast<size_t>(end - bytes_.get());
  }
  void Append(std::string_view bytes) {
    char* p = Room(bytes.size());
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Writes what is held; failures are ignored and the bytes dropped.
  void Flush();

 private:
  // Drops the first `done` bytes, which have been written.
  void DropWritten(size_t done) {
    if (done == 0) return;
    std::memmove(bytes_.get(), bytes_.get() + done, used_ - done);
    used_ -= done;
  }

  void Grow(size_t n) {
    const size_t capacity =
        std::max({2 * capacity_, used_ + n, kFlushThreshold + 4096});
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (used_ > 0) std::memcpy(bytes.get(), bytes_.get(), used_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  int fd_;
  std::unique_ptr<char[]> bytes_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

void Stream::Flush() {
  size_t done = 0;
  while (done < used_) {
    if (OnWorkerThread()) {
      // On the listing's writer thread a noted signal means the main thread
      // is ending the run: the bytes wait for the end's own flush, and the
      // writer does not block on a screen that does not drain.
      if (PendingInterrupt() != 0) {
        DropWritten(done);
        return;
      }
    } else if (HaltInProgress() && SignalsNoted() > 1) {
      // The first signal ends the run; a further one while it ends gives up
      // every byte the end still has to write, before any write blocks.
      break;
    }
    const int signals_before = SignalsNoted();
    const ssize_t rc = ::write(fd_, bytes_.get() + done, used_ - done);
    int error = rc < 0 ? errno : 0;
    if (rc > 0) done += static_cast<size_t>(rc);
    // A stream the caller left non-blocking (a shared pipe or terminal) is
    // full for now, not failed: the write waits for room as a blocking one
    // would, and a signal cuts the wait as it cuts such a write.
    if (error == EAGAIN) {
      if (WaitUntilWritable(fd_, signals_before)) continue;
      error = EINTR;
    }
    if (rc == 0 || (rc < 0 && error != EINTR)) break;
    // A write a signal cut short returns EINTR, or the count it had stored
    // when it had stored part of its bytes. On the writer's thread the
    // loop's first step keeps the rest.
    if (SignalsNoted() == signals_before || OnWorkerThread()) continue;
    // A signal while the run is already ending (a terminal or pipe that
    // does not drain): give the bytes up rather than block again.
    if (HaltInProgress()) break;
    // Ending the run flushes this stream once more: only what is not
    // written yet stays for it.
    DropWritten(done);
    done = 0;
    PollInterrupt();
  }
  used_ = 0;
}

Stream message_stream{1};
Stream screen_stream{2};

void Append(Stream& stream, Stream& other, std::string_view bytes) {
  PollInterrupt();
  if (!other.empty()) other.Flush();
  stream.Append(bytes);
  if (stream.size() >= kFlushThreshold) stream.Flush();
}

bool ScreenIsTerminal() { return ::isatty(2) == 1; }

}  // namespace

void MessageWriteLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  Append(message_stream, screen_stream, line);
}

void MessageFlush() { message_stream.Flush(); }

void ScreenWriteLine(std::string_view cp437) {
  // Converted straight into the stream's buffer.
  PollInterrupt();
  // The poll ends the run on the main thread; on the listing's writer a
  // pending signal means the main thread is ending it, and the line is not
  // written either (nor the buffer grown that the flush no longer empties).
  if (OnWorkerThread() && PendingInterrupt() != 0) return;
  if (!message_stream.empty()) message_stream.Flush();
  char* p = screen_stream.Room(cp437.size() * 3 + kConvertSlack + 1);
  p = ConvertCp437(cp437.data(), cp437.size(), p);
  *p++ = '\n';
  screen_stream.Commit(p);
  if (screen_stream.size() >= kFlushThreshold) screen_stream.Flush();
}

void ScreenWriteTerminalLine(std::string_view bytes) {
  std::string line(bytes);
  line.push_back('\n');
  Append(screen_stream, message_stream, line);
}

void ScreenFlush() { screen_stream.Flush(); }

void ScreenWriteLineAtOnce(std::string_view bytes) {
  message_stream.Flush();
  screen_stream.Flush();
  if (HaltInProgress() && SignalsNoted() > 1) return;  // as Flush gives up
  char line[256];
  const size_t n = std::min(bytes.size(), sizeof line - 1);
  std::memcpy(line, bytes.data(), n);
  line[n] = '\n';
  size_t done = 0;
  while (done <= n) {
    const int signals_before = SignalsNoted();
    const ssize_t rc = ::write(2, line + done, n + 1 - done);
    const int error = rc < 0 ? errno : 0;
    if (rc > 0) {
      done += static_cast<size_t>(rc);
    } else if (error == EAGAIN) {
      if (!WaitUntilWritable(2, signals_before)) return;  // as below
    } else if (rc == 0 || error != EINTR || SignalsNoted() != signals_before) {
      return;  // the end that follows acts on the signal
    }
  }
}

void ScreenClear() {
  if (!ScreenIsTerminal()) return;
  Append(screen_stream, message_stream, "\x1b[H\x1b[2J");
  ScreenFlush();
}

void ScreenNormalAttribute() {
  if (ScreenIsTerminal()) {
    Append(screen_stream, message_stream, "\x1b[0m");
  }
  ScreenFlush();
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out(cp437.size() * 3 + kConvertSlack, '\0');
  char* const start = out.data();
  out.resize(static_cast<size_t>(
      ConvertCp437(cp437.data(), cp437.size(), start) - start));
  return out;
}

bool Utf8ToCp437(std::string_view utf8, std::string* out) {
  std::string result;
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    size_t extra;
    if (lead < 0x80) {
      cp = lead;
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      cp = lead & 0x1F;
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      cp = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      cp = lead & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= utf8.size()) return false;  // cut short
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += extra + 1;
    if (cp < 0x80) {
      result.push_back(static_cast<char>(cp));
      continue;
    }
    int found = -1;
    for (int b = 1; b < 256; ++b) {
      if (b >= 0x20 && b < 0x7F) continue;
      if (kCp437[b] == cp) {
        found = b;
        break;
      }
    }
    if (found < 0) return false;
    result.push_back(static_cast<char>(found));
  }
  *out = std::move(result);
  return true;
}

}  // namespace dos
