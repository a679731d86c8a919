/*
 * Copies typed text byte by byte, replacing control codes on the way, and passes the result to the
 * console's line writer.
 */
#include "driver/screen_text.h"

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
      // Skipping the second byte too matters: for C2 9B, a 9B left behind would reach the terminal
      // as a bare byte.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

void ScreenWriteTyped(std::string_view typed) {
  dos::ScreenWriteTerminalLine(TypedTextForScreen(typed));
}

}  // namespace korlex
