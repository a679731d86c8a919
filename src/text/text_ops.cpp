/*
 * Builds short byte strings by padding, trimming, upper-casing and number formatting. No function
 * keeps state, so calls may come in any order. Results are limited to 255 characters, except the
 * views from TrimBlanks and DecimalText, which point into the caller's own storage.
 */
#include "text/text_ops.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace korlex {

CountedString<255> PadTo(std::string_view text, int width) {
  // The clamp keeps n within the 255 blanks below, and cutting the text to n first keeps the later
  // subtraction from wrapping: "7" at width 3 gets 3 - 1 = 2 blanks.
  const size_t n = static_cast<size_t>(std::clamp(width, 0, 255));
  CountedString<255> padded(text.substr(0, std::min(n, text.size())));
  char blanks[255];
  std::memset(blanks, ' ', sizeof blanks);
  padded.Append(std::string_view(blanks, n - padded.view().size()));
  return padded;
}

CountedString<255> TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return CountedString<255>(text.substr(0, end));
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view DecimalText(int64_t value, char (&room)[24]) {
  // Digits are taken from the magnitude as an unsigned number, so the most
  // negative value needs no special case.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  // Digits come out lowest first, so the array fills from its end: -5 puts '5' in room[23] and '-'
  // in room[22].
  size_t at = sizeof room;
  // Testing after the first digit makes 0 give "0", not an empty text.
  do {
    room[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) room[--at] = '-';
  return {room + at, sizeof room - at};
}

CountedString<255> NumberText(int64_t value) {
  char room[24];
  return CountedString<255>(DecimalText(value, room));
}

CountedString<255> UpperCaseText(std::string_view text) {
  std::string upper(text.substr(0, std::min<size_t>(text.size(), 255)));
  for (char& c : upper) {
    // Where plain char is signed, byte 0x84 would be negative and match none of the cases below.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') {
      c = static_cast<char>(b - 'a' + 'A');
    } else if (b == 0x84) {
      c = static_cast<char>(0x8E);
    } else if (b == 0x94) {
      c = static_cast<char>(0x99);
    } else if (b == 0x81) {
      c = static_cast<char>(0x9A);
    }
  }
  return CountedString<255>(upper);
}

}  // namespace korlex
