#ifndef KORLEX_DOS_CONSOLE_H_
#define KORLEX_DOS_CONSOLE_H_

#include <string>
#include <string_view>

namespace dos {

// Both streams are buffers of the process, unlocked: one thread at a time
// writes them (the listing's writer while it runs, the main thread else).
//
// MessageOutput: the program's messages on standard output, as built
// (ASCII), lines ending in LF. Buffered; a failed write is ignored and
// leaves no pending result.
void MessageWriteLine(std::string_view text);
void MessageFlush();

// The screen: standard error. Every byte is shown as the character CP437
// draws for it (0x80-0xFF as their Unicode characters, control bytes
// 0x01-0x1F and 0x7F as their glyphs, 0x00 as a blank), encoded as UTF-8,
// lines ending in LF. Buffered; failures are ignored.
void ScreenWriteLine(std::string_view cp437);
// A line already in the terminal's encoding (text the user typed, made safe
// by the caller): its bytes go out as they stand, in order with the rest.
void ScreenWriteTerminalLine(std::string_view bytes);
void ScreenFlush();
// A line (at most 255 bytes, in the terminal's encoding) written at once,
// after what the two streams hold, from a buffer on the stack: for the end
// of a run that has no memory left for a stream to grow.
void ScreenWriteLineAtOnce(std::string_view bytes);
// ESC [H ESC [2J, only when standard error is a terminal.
void ScreenClear();
// ESC [0m when standard error is a terminal; flushes the screen either way.
void ScreenNormalAttribute();

// The UTF-8 form of CP437 bytes, as the screen shows them.
std::string Cp437ToUtf8(std::string_view cp437);
// The CP437 form of UTF-8 text when it is valid UTF-8 and every character
// has a CP437 form; otherwise false (and `out` untouched).
bool Utf8ToCp437(std::string_view utf8, std::string* out);

}  // namespace dos

#endif  // KORLEX_DOS_CONSOLE_H_
