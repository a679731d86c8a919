#ifndef KORLEX_FUZZ_FUZZ_SUPPORT_H_
#define KORLEX_FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: a scratch directory for the database files,
// the engine started once on a small heap (so that the page cache has to
// replace pages all the time), the walk that reads everything an open
// database holds, and the fixed board of the journal target.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "isam/isam.h"
#include "tools/mkboard/board.h"

namespace korlex::fuzz {

// Prints `what` on standard error and aborts.
[[noreturn]] void Die(const char* what);

// A fresh directory (under /dev/shm when it exists), removed at exit.
const std::string& ScratchDir();
// Creates or replaces a file with `bytes`; aborts when it cannot.
void PutFile(const std::string& path, std::string_view bytes);
std::string GetFile(const std::string& path);
void RemoveFile(const std::string& path);

// Starts the engine once, on a heap with room for twelve page buffers.
void StartEngine();
// Aborts when the heap holds more than the page pool or a file of the
// scratch directory stayed open: what an open and close took must come back.
void CheckNothingLeft();

// Walks every key of every index of an open database from its first key to
// its last, reads each record it names, finds keys again (the ones met and
// `probe`), reads records by number around the edges, and aborts when a
// walk does not end within the bound that `index_bytes` sets (no index of
// that size holds more items).
void ReadEverything(isam::IsamDatabase* db, int64_t index_bytes,
                    std::string_view probe);

// The board the journal target replays its journals on, and from which its
// seeds are made: 30 entries, the six standard indexes with at most four
// items a page (trees three levels deep), two free records.
std::string WriteFixedBoard(const std::string& dir,
                            mkboard::BoardResult* result);

// The layout of one input of the open target: a 32-bit little-endian length
// and the data file, a 32-bit length and the index file, then the journal
// (no journal file when this part is empty). Lengths beyond the input are
// cut to what is there.
struct OpenInput {
  std::string_view data;
  std::string_view index;
  std::string_view journal;
};
OpenInput SplitOpenInput(const uint8_t* bytes, size_t size);
std::string JoinOpenInput(std::string_view data, std::string_view index,
                          std::string_view journal);

}  // namespace korlex::fuzz

#endif  // KORLEX_FUZZ_FUZZ_SUPPORT_H_
