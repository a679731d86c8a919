#ifndef KORLEX_ISAM_FILE_ACCESS_H_
#define KORLEX_ISAM_FILE_ACCESS_H_

// The engine's file access layer: every byte between the engine and its
// files passes through these calls, which reach the system only through
// dos::CurrentEnv(). Each call reports through IsamOk and IsamError and does
// not reset them first; each returns IsamOk-like success as a bool.

#include <cstdint>
#include <string>

#include "dos/env.h"

namespace isam {

// One file of a database. Paths are kept whole: nothing is cut.
struct IsamFile {
  dos::Handle handle = dos::kNoHandle;
  std::string path;
};

// Transfers larger than this are made in pieces of this size.
inline constexpr int64_t kTransferPiece = 65520;
// The greatest file position; a position beyond it reads nothing.
inline constexpr int64_t kMaxPosition = 2147483647;

// handle := -1; path := name.
void SetFileName(IsamFile& file, const std::string& name);
// Creates the file or empties an existing one. With a `model_path` the new
// file is named and permitted like that existing file (the journal of a
// data file).
bool FileCreate(IsamFile& file, const std::string& model_path = {});
// Opens read-only or read/write; not shared takes the file's lock. When
// `held_elsewhere` is given it tells whether the open was refused because
// another program holds the file's lock.
bool FileOpen(IsamFile& file, bool read_only, bool shared,
              bool* held_elsewhere = nullptr);
// Gives the handle back; the handle is -1 afterwards even when the close
// reported an error (the descriptor is gone either way).
bool FileClose(IsamFile& file);
bool FileDelete(IsamFile& file);
bool FileSeek(IsamFile& file, int64_t position);
// The length; the position is left at the end of the file.
bool FileLength(IsamFile& file, int64_t& length);
// Reads up to n bytes at the position; `got` receives the count.
bool FileRead(IsamFile& file, void* buffer, uint32_t n, uint32_t& got);
// As FileRead, but fewer than n bytes is 10070. The rest of the n bytes of
// `buffer` is zero after a short read.
bool FileReadExact(IsamFile& file, void* buffer, uint32_t n);
// Writes n bytes at the position (fewer stored: 10075); n = 0 cuts the file
// at the position.
bool FileWrite(IsamFile& file, const void* buffer, uint32_t n);
// Seek and read `length` bytes in pieces of at most 65520. A position
// outside 0..2^31-1 or a negative length is a short read (10070). On any
// failure the bytes of `buffer` not read are zero.
bool ReadAt(IsamFile& file, int64_t position, int64_t length, void* buffer);
// Seek and write `length` bytes in pieces; length 0 cuts the file at the
// position. A position outside 0..2^31-1 or a negative length is 10075.
bool WriteAt(IsamFile& file, int64_t position, int64_t length,
             const void* buffer);
// Forces the file's written data to disk. Returns true when the file stayed
// open, false when it had to be closed and opened again (positioned at its
// start then); IsamOk tells whether it worked.
bool IsamFlush(IsamFile& file);

// Splits a database name: leading and trailing blanks removed; the text
// before the first ';' and the text after it, or the whole name twice.
void SplitDatabaseName(const std::string& name, std::string& first,
                       std::string& rest);
// The data part and the index part of a database name: the first part of
// the name, and the first part of the rest (anything after a second ";" is
// ignored). A name without ";" names the same path for both.
void SplitDatabaseParts(const std::string& name, std::string& data_part,
                        std::string& index_part);
// `path` with its extension (after the last '.', when no '\' or '/' follows
// it) replaced by, or extended with, `extension`. Nothing is cut.
std::string BuildFileName(const std::string& path,
                          const std::string& extension);

}  // namespace isam

#endif  // KORLEX_ISAM_FILE_ACCESS_H_
