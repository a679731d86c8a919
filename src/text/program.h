#ifndef KORLEX_TEXT_PROGRAM_H_
#define KORLEX_TEXT_PROGRAM_H_

#include <string_view>

namespace korlex {

// The program's identity, in one place: the help banner, --version and the
// listing header all take it from here.
inline constexpr std::string_view kProgramName = "KORLEX";
inline constexpr std::string_view kProgramVersion = "2.0";
// "KORLEX 2.0", as --version prints it.
inline constexpr std::string_view kProgramNameAndVersion = "KORLEX 2.0";
// What the program does, in one short phrase (at most 60 characters).
inline constexpr std::string_view kProgramPurpose =
    "File listing generator for bulletin-board file databases";
// A longer line on what it writes (at most 75 characters).
inline constexpr std::string_view kProgramDescription =
    "Lists the downloadable files of each file area in a plain-text file";

}  // namespace korlex

#endif  // KORLEX_TEXT_PROGRAM_H_
