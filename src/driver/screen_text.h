#ifndef KORLEX_DRIVER_SCREEN_TEXT_H_
#define KORLEX_DRIVER_SCREEN_TEXT_H_

#include <string>
#include <string_view>

namespace korlex {

// The screen form of text the user typed (an argument shown in "Invalid
// parameter : "): its bytes pass unchanged, in the terminal's own encoding,
// except the control bytes 0x01-0x1F and 0x7F, which become the glyphs
// CP437 draws for them, and the UTF-8 forms of the controls U+0080-U+009F,
// which become U+FFFD; so no argument can send a control sequence.
std::string TypedTextForScreen(std::string_view typed);

// Writes TypedTextForScreen(typed) and a line end on the screen, in order
// with the screen and message text written before it.
void ScreenWriteTyped(std::string_view typed);

}  // namespace korlex

#endif  // KORLEX_DRIVER_SCREEN_TEXT_H_
