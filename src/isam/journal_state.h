#ifndef KORLEX_ISAM_JOURNAL_STATE_H_
#define KORLEX_ISAM_JOURNAL_STATE_H_

#include <cstdint>

#include "isam/file_access.h"

namespace isam {

// The type of the record that ends a journal.
inline constexpr uint16_t kJournalEndRecord = 2000;

enum class JournalState {
  kIdle,        // exactly one byte: nothing to do
  kSharedForm,  // Z bytes beginning (after the first) with an end record
  kPending,     // anything else, the empty file included: to be replayed
};

// Z = ((n + 1) div 8 + 1) x (s + 1) + 3 for n indexes and highest station
// number s.
int64_t SharedJournalSize(int index_count, int highest_station);

// Classifies an open journal by its length (and, at length Z, the UInt16 at
// offset 1). A failed length or read reports the file layer's code and
// returns kPending.
JournalState ClassifyJournal(IsamFile& journal, int index_count,
                             int highest_station);

}  // namespace isam

#endif  // KORLEX_ISAM_JOURNAL_STATE_H_
