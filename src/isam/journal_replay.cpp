// Interim replay: a pending journal holds changes that the database files
// do not have yet, so the open must not go on without applying them. Until
// the replay is built, such an open fails with 10180 and the journal stays
// as it is.

#include "isam/journal_replay.h"

#include "isam/engine_state.h"

namespace isam {

void ReplayJournal(IsamDatabase*) { Fail(kErrJournal); }

}  // namespace isam
