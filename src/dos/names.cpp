#include "dos/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace dos {
namespace {

bool EqualIgnoringAsciiCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size() || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return i == b.size();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `directory` whose name equals `name` ignoring ASCII case, the
// first in byte order when several do; empty when none does.
std::string FindIgnoringCase(const std::string& directory,
                             const std::string& name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string();
  std::string best;
  while (const struct dirent* entry = ::readdir(dir)) {
    if (!EqualIgnoringAsciiCase(entry->d_name, name)) continue;
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) {
      best = entry->d_name;
    }
  }
  ::closedir(dir);
  return best;
}

}  // namespace

std::string ResolvePath(const std::string& dos_path) {
  std::string path = dos_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // Walk the components; `result` is always the resolved prefix: the
  // directory to search for the next component.
  std::string result;
  size_t i = 0;
  bool lookup = true;  // false once a component was not found
  while (i < path.size()) {
    if (path[i] == '/') {
      result += '/';
      ++i;
      continue;
    }
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string component = path.substr(i, end - i);
    std::string chosen = component;
    if (lookup && component != "." && component != "..") {
      if (!Exists(result + component)) {
        const std::string match = FindIgnoringCase(result, component);
        if (match.empty()) {
          lookup = false;
        } else {
          chosen = match;
        }
      }
    }
    result += chosen;
    i = end;
  }
  return result;
}

std::optional<FileId> IdentifyFile(const std::string& dos_path) {
  struct stat st;
  if (::stat(ResolvePath(dos_path).c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

bool DirectoryOfPathExists(const std::string& linux_path) {
  const size_t slash = linux_path.find_last_of('/');
  std::string directory;
  if (slash == std::string::npos) {
    directory = ".";
  } else if (slash == 0) {
    directory = "/";
  } else {
    directory = linux_path.substr(0, slash);
  }
  struct stat st;
  return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace dos
