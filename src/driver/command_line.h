#ifndef KORLEX_DRIVER_COMMAND_LINE_H_
#define KORLEX_DRIVER_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dates/dates.h"
#include "driver/options.h"

namespace korlex {

// The usage title and the twelve option lines, in order.
const std::vector<std::string_view>& UsageLines();
// The three lines of the help banner.
const std::vector<std::string_view>& BannerLines();
// Writes the usage text through `write_line`: an empty line, the title, an
// empty line, the option lines and an empty line.
void WriteUsageText(void (*write_line)(std::string_view));

// The path rule: splits `argument` into a directory part (up to and with
// the last `\` or `/`, or a leading drive prefix such as `C:`), a name and an
// extension (from the last "." after the directory part). No directory part:
// the argument itself. A directory part and a trailing `\` or `/`: the argument
// followed by `default_name`. A directory part with an extension: the argument
// itself. Otherwise the argument, the separator it used last (`\` or `/`)
// and `default_name`.
std::string ApplyPathRule(std::string_view argument,
                          std::string_view default_name);

// True when `argument` is a switch: it begins with "/" and the text up to
// its second "/" (all of it when there is none) does not name an existing
// directory.
bool IsSwitch(std::string_view argument);

// Reads the arguments (without the program name) into `options`, with
// `today` as the day /A counts from. Returns nothing for a valid command
// line, or the message the usage text must show ("To many files",
// "Invalid parameter : " and the argument as typed). Never ends the
// program, so tests can call it.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args,
                                          DayNumber today, Options* options);

// Writes the message (when not empty), the usage text and ends the program
// with exit code 1.
[[noreturn]] void ShowUsage(std::string_view message);
// When the first argument is exactly "/?": clears the screen, writes the
// banner and the usage text and ends with exit code 1. Otherwise nothing.
void ShowHelp(const std::vector<std::string>& args);
// Fills RunOptions() from the arguments; a bad command line ends in
// ShowUsage.
void ParseCommandLine(const std::vector<std::string>& args);

}  // namespace korlex

#endif  // KORLEX_DRIVER_COMMAND_LINE_H_
