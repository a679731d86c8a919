#ifndef KORLEX_DOS_NAMES_H_
#define KORLEX_DOS_NAMES_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace dos {

// ASCII letter case alone: every other byte (a code page's letters too) is
// left as it is.
inline bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline char AsciiLower(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char AsciiUpper(char c) {
  return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Turns a DOS path into the Linux path to use: `\` becomes `/`, and every
// component that does not exist under its exact name is looked up in its
// directory ignoring ASCII letter case (the first match in byte order wins).
// A component with no match is kept as typed, so a file to be created gets
// the name the user typed. A drive prefix ("C:") is kept as typed. Paths are
// never cut.
std::string ResolvePath(const std::string& dos_path);

// The device and inode of an existing file, for telling whether two paths
// name the same file.
struct FileId {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FileId&, const FileId&) = default;
};
std::optional<FileId> IdentifyFile(const std::string& dos_path);

// True when the directory part of `linux_path` exists (ENOENT -> 2, else 3).
bool DirectoryOfPathExists(const std::string& linux_path);

}  // namespace dos

#endif  // KORLEX_DOS_NAMES_H_
