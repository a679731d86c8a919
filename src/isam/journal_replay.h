#ifndef KORLEX_ISAM_JOURNAL_REPLAY_H_
#define KORLEX_ISAM_JOURNAL_REPLAY_H_

#include "isam/database.h"

namespace isam {

// Applies the pending journal of d (open in d->journal_file) to its index
// and data files and empties it. Called by the open after the files are
// open, the headers read and the database registered. Reports through
// IsamOk and IsamError; on failure the open fails with that error.
void ReplayJournal(IsamDatabase* d);

}  // namespace isam

#endif  // KORLEX_ISAM_JOURNAL_REPLAY_H_
