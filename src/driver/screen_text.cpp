#include "driver/screen_text.h"

#include <unistd.h>

#include <cerrno>

#include "dos/console.h"

namespace korlex {

std::string TypedTextForScreen(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(typed[i]);
    if (b < 0x20 || b == 0x7F) {
      out += dos::Cp437ToUtf8(std::string_view(&typed[i], 1));
    } else if (b == 0xC2 && i + 1 < typed.size() &&
               static_cast<unsigned char>(typed[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(typed[i + 1]) <= 0x9F) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

void ScreenWriteTyped(std::string_view typed) {
  // The console layer shows every byte as CP437; typed text is already in
  // the terminal's encoding, so it goes out here, after what the layer holds.
  dos::MessageFlush();
  dos::ScreenFlush();
  std::string line = TypedTextForScreen(typed);
  line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed screen write is ignored
    done += static_cast<size_t>(n);
  }
}

}  // namespace korlex
