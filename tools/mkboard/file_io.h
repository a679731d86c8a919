// Small POSIX file helpers of mkboard: whole writes, positioned writes and a
// buffered sequential writer. Each returns an error text, empty on success.
#ifndef KORLEX_TOOLS_MKBOARD_FILE_IO_H_
#define KORLEX_TOOLS_MKBOARD_FILE_IO_H_

#include <cstdint>
#include <string>

namespace mkboard {

// An open file, closed by the destructor (errors of that close are lost:
// call Close() to see them).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or truncates path; truncate false opens an existing file and
  // keeps its contents.
  std::string Open(const std::string& path, bool truncate = true);
  // Writes at offset; does not move the sequential position.
  std::string WriteAt(int64_t offset, const void* data, size_t size);
  // Appends through a buffer; Flush or Close writes it out.
  std::string Append(const void* data, size_t size);
  std::string Flush();
  std::string Resize(int64_t length);
  std::string Close();

 private:
  std::string Error(const char* what) const;

  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  int64_t position_ = 0;  // where the buffer starts in the file
};

}  // namespace mkboard

#endif  // KORLEX_TOOLS_MKBOARD_FILE_IO_H_
