#ifndef KORLEX_ISAM_NAVIGATION_H_
#define KORLEX_ISAM_NAVIGATION_H_

// Key navigation: the descent to a search pair, on the KeyPosition of one
// index.

#include "isam/database.h"

namespace isam {

// Descends from the root to (key, record). On finding the pair, `record`
// := the entry's record number and the position rests on it; otherwise the
// position rests on the greatest entry before the pair (or on none) and
// IsamOk is false with IsamError 0. A failed page request returns at once
// with its error and the position not valid. The walk check restarts from
// the search pair.
bool LocateKey(IsamDatabase* d, int k, const IsamKey& key,
               RecordNumber& record);

}  // namespace isam

#endif  // KORLEX_ISAM_NAVIGATION_H_
