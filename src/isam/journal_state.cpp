/*
 * Tells from its length whether a journal is idle, in shared form or pending, and reads two bytes
 * only at the shared length.
 */
#include "isam/journal_state.h"

#include "isam/bytes.h"

namespace isam {

int64_t SharedJournalSize(int index_count, int highest_station) {
  // Widened before the additions; 8 indexes and station 10 give (9 / 8 + 1) x 11 + 3 = 25.
  return ((int64_t{index_count} + 1) / 8 + 1) * (int64_t{highest_station} + 1) +
         3;
}

JournalState ClassifyJournal(IsamFile& journal, int index_count,
                             int highest_station) {
  int64_t length = 0;
  if (!FileLength(journal, length)) return JournalState::kPending;
  if (length == 1) return JournalState::kIdle;
  if (length == SharedJournalSize(index_count, highest_station)) {
    uint8_t type[2];
    if (!ReadAt(journal, 1, 2, type)) return JournalState::kPending;
    if (GetU16(type) == kJournalEndRecord) return JournalState::kSharedForm;
  }
  return JournalState::kPending;
}

}  // namespace isam
