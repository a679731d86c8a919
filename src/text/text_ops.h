#ifndef KORLEX_TEXT_TEXT_OPS_H_
#define KORLEX_TEXT_TEXT_OPS_H_

#include <cstdint>
#include <string_view>

#include "text/counted_string.h"

namespace korlex {

// `text` padded with blanks on the right to exactly `width` characters; a
// longer text keeps its first `width` characters. A width below 0 counts as
// 0, one above 255 as 255.
CountedString<255> PadTo(std::string_view text, int width);

// `text` without its trailing blanks (0x20 only; other bytes stay), cut to
// 255 characters.
CountedString<255> TrimRight(std::string_view text);
// `text` without its leading and trailing blanks (0x20 only), uncut.
std::string_view TrimBlanks(std::string_view text);

// The decimal text of `value`: "-" for a negative number, no leading zeros,
// no fill. Every 32-bit value (and every 64-bit one) fits.
CountedString<255> NumberText(int64_t value);
// The same text made at the end of `room`, without an allocation.
std::string_view DecimalText(int64_t value, char (&room)[24]);

// "a" to "z" become "A" to "Z", and the CP437 letters 0x84, 0x94 and 0x81
// (a, o and u with diaeresis) become 0x8E, 0x99 and 0x9A; every other byte
// stays. Cut to 255 characters.
CountedString<255> UpperCaseText(std::string_view text);

}  // namespace korlex

#endif  // KORLEX_TEXT_TEXT_OPS_H_
